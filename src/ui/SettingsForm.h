#pragma once
// The application settings dialog: what a double-click on a device does, the
// language, where the map sits beside the device tree, whether device names
// are shown on the map, and the fleet's alarm settings.
//
// The main window creates it per use: PopulateSettings with its configuration
// record (and PopulateAlarmSettings with the alarms' settings), SetPage(0), a
// modal show, CollectSettings into the same record (CollectAlarmSettings into
// the same settings) only after "OK". The record reaches the disk at
// shut-down; the alarm settings are applied and written at once.

#include "Alarm.h"
#include "AppConfigFile.h"
#include "CustomSettingsForm.h"

#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QRadioButton;

class TSettingsForm : public TCustomSettingsFormOf<TConfigData> {
    Q_OBJECT
public:
    // Page tags.
    enum : int { pgGeneral = 0, pgMap = 1, pgAlarms = 2 };

    explicit TSettingsForm(QWidget* Parent = nullptr);

    void PopulateSettings(const TConfigData& Settings) override;
    void CollectSettings(TConfigData& Settings) override;
    // On "Alarms" the alarm settings take their defaults; on any other page
    // every control of "General" and "Map" does.
    void DefaultSettings(int Tag) override;
    using TCustomSettingsForm::SetPage;

    // The "Alarms" page (SettingsForm_Alarms.cpp): times in seconds, the
    // overshoot share in percent. It shows the defaults until populated.
    void PopulateAlarmSettings(const TAlarmSettings& Settings);
    // A box still showing what the field of Settings would show leaves that
    // field as it is, so "OK" on an untouched page changes nothing, not even
    // a hand-written value finer than the box shows.
    void CollectAlarmSettings(TAlarmSettings& Settings) const;
    // Takes the page out of the tree and the tabs, for a window without alarms.
    void HideAlarmsPage();

    QComboBox* cbDeviceDblClick = nullptr;
    QComboBox* cbLanguages = nullptr;
    QRadioButton* rbMapBottom = nullptr;
    QRadioButton* rbMapRight = nullptr;
    QCheckBox* cbMapHideNames = nullptr;
    // Per alarm kind, in TAlarmKind order.
    std::array<QDoubleSpinBox*, ALARM_KIND_COUNT> sbAlarmRaise{};
    std::array<QDoubleSpinBox*, ALARM_KIND_COUNT> sbAlarmClear{};
    QDoubleSpinBox* sbOvershootShare = nullptr;  // percent
    QDoubleSpinBox* sbOvershootWindow = nullptr; // seconds
    QDoubleSpinBox* sbMPXPowerLimit = nullptr;   // dBr
    QDoubleSpinBox* sbNotifyInterval = nullptr;  // seconds
    // The dead bands, audio levels, the lost link's window and the repeat of
    // notifications, in the order of AlarmNumberKeys().
    std::vector<QDoubleSpinBox*> sbAlarmNumbers;
    // The vantor.ini key of each of sbAlarmNumbers.
    [[nodiscard]] static std::vector<const char*> AlarmNumberKeys();

private:
    [[nodiscard]] QWidget* BuildAlarmsPage();
    // Checks "Right" for 0, "Bottom" for 1 and neither for any other value.
    void ShowSplitDirection(int32_t Direction);
};
