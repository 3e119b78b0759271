#pragma once
// The device settings dialog: the display part of one receiver's
// configuration, on seven pages (presets, common visuals, FM graph, MPX
// power, oscilloscope, stereo measure, thresholds).
//
// The device window creates one per click of "Settings": PopulateSettings
// with the device's configuration, SetPage with the page that matches the
// window's tab, a modal show, and after "OK" CollectSettings into the same
// configuration (EditDeviceSettings does all of this). Swatches and edits are
// scratch state until then; "Default" resets the page on show and keeps what
// the other pages hold.
//
// Thresholds show in the receiver's units: kHz, or percent of 75 kHz when the
// configuration's unit factor says so. Only fields the operator changed are
// written back (DeviceSettingsValues.h), so "OK" on an untouched dialog leaves
// the record as it was, byte for byte.

#include "CustomSettingsForm.h"
#include "DeviceConfig.h"
#include "DeviceSettingsValues.h"

#include <QColor>

#include <array>
#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QSpinBox;
class TBalloon;
class TColorSwatch;
class TLedMatrix;
class TSettingsPreviewChart;

class TDeviceSettingsForm : public TCustomSettingsFormOf<TDeviceConfig> {
    Q_OBJECT
public:
    explicit TDeviceSettingsForm(QWidget* Parent = nullptr);

    void PopulateSettings(const TDeviceConfig& Config) override;
    void CollectSettings(TDeviceConfig& Config) override;
    // The fields of that page take their defaults; the other pages keep what
    // they show.
    void DefaultSettings(int Page) override;
    using TCustomSettingsForm::SetPage;

    // How a swatch asks for a colour: the colour dialog, preset to the
    // swatch's colour; no value when the operator cancels. Replaceable, so a
    // test can answer without a modal dialog.
    using TColorChooser = std::function<std::optional<QColor>(QWidget* Parent, const QColor& Initial)>;
    void SetColorChooser(TColorChooser Chooser) { FColorChooser = std::move(Chooser); }
    // A swatch was clicked: choose a colour for it; the chart preview follows
    // the four chart colours at once.
    void ColorButtonClick(int Entry);

    // The swatch of a Values entry; null for the line width (21).
    [[nodiscard]] TColorSwatch* Swatch(int Entry) const { return FSwatches[static_cast<size_t>(Entry)]; }
    // The unit factor the thresholds are shown with.
    [[nodiscard]] double UnitFactorShown() const { return UF; }
    // What the controls show now, in shown units.
    [[nodiscard]] TDeviceSettingsView ReadView() const;

    // "Presets"
    std::array<QLabel*, PRESET_COUNT> lbPreset{};
    std::array<QDoubleSpinBox*, PRESET_COUNT> edPreset{};
    std::array<QLineEdit*, PRESET_COUNT> edAlias{};
    QCheckBox* cbUsePS = nullptr;
    // "Common Visuals"
    QComboBox* cbLedTheme = nullptr;
    TLedMatrix* LedMatrix1 = nullptr;
    TSettingsPreviewChart* Chart1 = nullptr;
    QSpinBox* edLineWidth = nullptr;
    // "FM Graph": check boxes of Values entries 0..10, and the basic refresh.
    std::array<QCheckBox*, DS_VISIBLE_COUNT> cbVisible{};
    QComboBox* cbRefreshRateB = nullptr;
    // "Oscilloscope"
    QComboBox* cbRefreshRateS = nullptr;
    // "Thresholds"
    QDoubleSpinBox* edThrMPXMin = nullptr;
    QDoubleSpinBox* edThrMPXMax = nullptr;
    QDoubleSpinBox* edThrPILOTMin = nullptr;
    QDoubleSpinBox* edThrPILOTMax = nullptr;
    QSpinBox* edRFLow = nullptr;
    // The unit labels after MPX Min, MPX Max, PILOT Min, PILOT Max.
    std::array<QLabel*, 4> lbUnits{};

    // The error balloon and the text inside it.
    TBalloon* FBalloon = nullptr;
    QLabel* FInfoLabel = nullptr;

protected:
    // Refuses a minimum above its maximum, pointing the error balloon at it.
    [[nodiscard]] bool FormClose() override;

private:
    // DeviceSettingsForm_Pages.cpp: one builder per page.
    QWidget* BuildPresetsPage();
    QWidget* BuildCommonVisualsPage();
    QWidget* BuildFMGraphPage();
    QWidget* BuildMPXPowerPage();
    QWidget* BuildOscilloscopePage();
    QWidget* BuildStereoPage();
    QWidget* BuildThresholdsPage();
    // A swatch for a Values entry with its caption beside it, at (Row, Column)
    // and the column after it.
    TColorSwatch* AddSwatch(QGridLayout* Grid, int Row, int Column, int Entry, const QString& Caption);

    void FormCreate();
    void CreateBalloon();
    // Edits' decimals, ranges and unit labels for a unit factor.
    void SetThresholdUnits(double Factor);
    void ShowView(const TDeviceSettingsView& View);
    // The record as the dialog would store it now.
    [[nodiscard]] TDeviceConfig Collected() const;
    void ShowError(QWidget* At, const QString& Text);
    void ApplyPreviewColours();
    void cbLedThemeChange(int Index);
    void edLineWidthChange(int Width);

    std::array<TColorSwatch*, VISUAL_VALUE_COUNT> FSwatches{};
    TColorChooser FColorChooser;
    // The record last populated from, and what the controls showed right
    // after: CollectSettings writes the difference.
    TDeviceConfig FBase{};
    TDeviceSettingsView FShown;
    double UF = 1.0;
};

// Opens the dialog over `Parent` on page `Page`, filled from `Config`. On "OK"
// (with the thresholds in order) writes the dialog's values into `Config` and
// returns true; otherwise `Config` is left alone and false returned.
[[nodiscard]] bool EditDeviceSettings(QWidget* Parent, TDeviceConfig& Config, int Page);
