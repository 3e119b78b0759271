#pragma once
// The application settings dialog: what a double-click on a device does, the
// language, where the map sits beside the device tree and whether device
// names are shown on the map.
//
// The main window creates it per use: PopulateSettings with its configuration
// record, SetPage(0), a modal show, CollectSettings into the same record only
// after "OK". The record reaches the disk at shut-down.

#include "AppConfigFile.h"
#include "CustomSettingsForm.h"

class QCheckBox;
class QComboBox;
class QRadioButton;

class TSettingsForm : public TCustomSettingsFormOf<TConfigData> {
    Q_OBJECT
public:
    // Page tags.
    enum : int { pgGeneral = 0, pgMap = 1 };

    explicit TSettingsForm(QWidget* Parent = nullptr);

    void PopulateSettings(const TConfigData& Settings) override;
    void CollectSettings(TConfigData& Settings) override;
    // Whatever page is active, every control takes its default.
    void DefaultSettings(int Tag) override;
    using TCustomSettingsForm::SetPage;

    QComboBox* cbDeviceDblClick = nullptr;
    QComboBox* cbLanguages = nullptr;
    QRadioButton* rbMapBottom = nullptr;
    QRadioButton* rbMapRight = nullptr;
    QCheckBox* cbMapHideNames = nullptr;

private:
    // Checks "Right" for 0, "Bottom" for 1 and neither for any other value.
    void ShowSplitDirection(int32_t Direction);
};
