#pragma once
// The bottom area of a device window that imitates the receiver's front
// panel: the display, the frequency entry and SET, four presets with their
// store buttons, Freeze / Print / Settings / View Map, the connection selector
// and button, and the six switch groups.
//
// The panel shows what it is told and reports what the operator does through
// its signals; it keeps no state of the receiver. Assistive technology reads
// the display's elements (their own) and the lit switch of each group.
#include "Balloon.h"
#include "ConnectionChoice.h"
#include "MultiDisplay.h"
#include "SessionTypes.h"

#include <QWidget>

#include <array>
#include <memory>

class QComboBox;
class QDoubleSpinBox;
class QFocusEvent;
class QGroupBox;
class QHBoxLayout;
class QLayout;
class QPushButton;
class QToolButton;
class TImage;
struct TDeviceConfig;

class TFrontPanel : public QWidget {
    Q_OBJECT
public:
    explicit TFrontPanel(QWidget* Parent = nullptr);
    ~TFrontPanel() override;

    // The frequency field, MHz.
    [[nodiscard]] double EnteredFrequency() const;
    void ShowEnteredFrequency(int32_t KHz);
    // The operator has changed the field (typed, stepped) and neither sent
    // it (SET, Enter) nor left it since.
    [[nodiscard]] bool FrequencyBeingEdited() const { return FFrequencyEdited; }
    // The connection selector's entries and the presets of the configuration.
    void ApplyConfig(const TDeviceConfig& Config);
    void ShowLinkControls(const TLinkControls& Controls);
    void ShowConnectionKind(TConnKind Kind);
    // The display, tuning, presets, switch groups, Settings and Print.
    void SetRadioEnabled(bool Enabled);
    // Presses the button of each group that matches the echo; a value outside
    // a group presses nothing there. Sends nothing.
    void PressSwitches(const TTunerSwitches& Switches);
    // The frequency the shown frames were measured on, 10 kHz units; shown
    // even while the display is greyed out.
    void ShowTunedFrequency(int32_t DisplayFreq);
    // The frequency the receiver is on now (kHz, its newest frame or the
    // retune just sent): the frequency field shows it unless the operator is
    // editing it, and goes back to it when an edit is left unsent, so that
    // SET and the arrows start from the tuned station.
    void ShowReceiverFrequency(int32_t KHz);
    // The indicators of a basic frame (de-emphasis, input, attenuation in use,
    // RF bars, quality, stereo, RDS).
    void ShowIndicators(const RES_RMT_GET_PAR_BASIC& Record, int32_t RFBars, int32_t Quality, bool Stereo,
                        bool Rds);
    // "Freeze" or, while a freeze is requested or held, "UnFreeze".
    void ShowFreeze(bool Active);

    [[nodiscard]] TMultiDisplay& Display() { return *FDisplay; }
    [[nodiscard]] const TMultiDisplay& Display() const { return *FDisplay; }
    // The balloon of the presets' aliases, made now if it was not yet.
    [[nodiscard]] TBalloon* PresetBalloon() const { return FPresetBalloon.Get(); }

signals:
    // SET, or Enter released in the frequency field.
    void TuneRequested(double MHz);
    void PresetSelected(int Index);
    void PresetStored(int Index);
    void SwitchPressed(TSwitchButton Button);
    void FreezeClicked();
    void PrintClicked();
    void SettingsClicked();
    void MapClicked();
    void ConnectClicked();
    void ConnectionSelected(TConnKind Kind);

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    void BuildTuning(QHBoxLayout* Top);
    void BuildButtons(QHBoxLayout* Top);
    QLayout* BuildSwitchGroups();
    void UpdateSwitchGroupValues();
    // Sets the field without taking it for the operator's edit.
    void SetFieldFrequency(double MHz);
    // SET or Enter: the field's value goes to the receiver.
    void SendFrequency();
    // Focus left the field or SET for Next: an edit not sent is abandoned
    // unless focus moved between the two (a click on SET sends it).
    void LeaveFrequency(const QFocusEvent& Event, QWidget* Next);

    TImage* FDisplayImage = nullptr;
    std::unique_ptr<TMultiDisplay> FDisplay;
    QDoubleSpinBox* FFrequency = nullptr;
    bool FFrequencyEdited = false;
    bool FSettingFrequency = false;
    int32_t FReceiverKHz = 0; // 0: not known
    QPushButton* FSet = nullptr;
    std::array<QToolButton*, 4> FPresets{};
    std::array<QToolButton*, 4> FStores{};
    QPushButton* FFreeze = nullptr;
    QPushButton* FPrint = nullptr;
    QPushButton* FSettings = nullptr;
    QPushButton* FViewMap = nullptr;
    QComboBox* FConnection = nullptr;
    QPushButton* FConnect = nullptr;
    std::array<QGroupBox*, 6> FSwitchGroups{};
    std::array<QToolButton*, swCount> FSwitchButtons{};
    // Made on the first alias shown: most windows never show one.
    mutable TBalloonOnDemand FPresetBalloon{[this] { return window(); },
                                            [](TBalloon& b) {
                                                b.SetAlignV(blnTop);
                                                b.SetAlignH(blnCenter);
                                                b.SetArrowPos(blnArrowBottomRight);
                                                b.LoadIcon(QStringLiteral(":/INFO"));
                                                b.SetDuration(5000);
                                                b.SetHideNoFocus(false);
                                            }};
};
