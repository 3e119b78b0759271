/*
 * A dialog that edits a TDeviceConfig on seven tabbed pages. Building the pages, layout and
 * FormCreate run in the constructor. PopulateSettings then turns the record into a view through
 * its unit factor, remembers both the record (FBase) and what the controls ended up showing
 * (FShown). Collected writes back only what differs between that baseline and the current view, so
 * untouched fields keep their exact stored values. The MPX and pilot threshold edits switch
 * between kHz and percent ranges depending on the factor. EditDeviceSettings drives the call
 * order: populate, choose page, run, and collect only on acceptance.
 */
#include "DeviceSettingsForm.h"

#include "Accessibility.h"
#include "Balloon.h"
#include "ColorSwatch.h"
#include "LedBarMeter.h"
#include "SettingsPreviewChart.h"
#include "TColor.h"
#include "VantorEnums.h"
#include "lang.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

// Threshold ranges in kHz; in percent units they are converted, rounded
// inwards to the shown tenth so that nothing entered leaves the kHz range.
constexpr double kMPXLow = 10, kMPXHigh = 120;
constexpr double kPilotLow = 1, kPilotHigh = 15;

// The small epsilon stops a product that is already a whole number of tenths, give or take
// rounding, from being pushed one tenth up. With a factor of 0.75, the kHz low of 10 gives 13.33…,
// shown as 13.4, so no percent value entered can fall below 10 kHz.
double CeilTenth(double v) {
    return std::ceil(v * 10 - 1e-9) / 10;
}
// Mirrors CeilTenth, rounding down so the upper limit stays inside the kHz range. For example, 120
// / 0.75 = 160 stays 160.
double FloorTenth(double v) {
    return std::floor(v * 10 + 1e-9) / 10;
}

// QColorDialog returns an invalid colour when cancelled, which becomes nullopt here.
std::optional<QColor> AskColour(QWidget* Parent, const QColor& Initial) {
    const QColor c = QColorDialog::getColor(Initial, Parent, lang::tr("Color"));
    if (!c.isValid())
        return std::nullopt;
    return c;
}

} // namespace

TDeviceSettingsForm::TDeviceSettingsForm(QWidget* Parent)
    : TCustomSettingsFormOf<TDeviceConfig>(Parent), FColorChooser(AskColour) {
    setWindowTitle(lang::tr("Settings"));
    setAccessibleName(lang::tr("Device settings"));
    resize(640, 440);

    auto* tree = new QTreeWidget(this);
    tree->setAccessibleName(lang::tr("Settings pages"));
    auto* pages = new QTabWidget(this);
    pages->setAccessibleName(lang::tr("Device settings pages"));
    pages->setUsesScrollButtons(true);
    // The tab order matters. FormCreate tags the pages by their position, and ShowError brings
    // forward the Thresholds page by its index.
    pages->addTab(BuildPresetsPage(), lang::tr("Presets"));
    pages->addTab(BuildCommonVisualsPage(), lang::tr("Common Visuals"));
    pages->addTab(BuildFMGraphPage(), lang::tr("FM Graph"));
    pages->addTab(BuildMPXPowerPage(), lang::tr("MPX Power"));
    pages->addTab(BuildOscilloscopePage(), lang::tr("Oscilloscope"));
    pages->addTab(BuildStereoPage(), lang::tr("Stereo Measure"));
    pages->addTab(BuildThresholdsPage(), lang::tr("Thresholds"));

    LayoutFramework();
    FormCreate();
}

void TDeviceSettingsForm::FormCreate() {
    // Every page carries its place in the page order, counting from 1.
    for (int i = 0; i < Fpc()->count(); ++i)
        SetPageTag(Fpc()->widget(i), i + 1);
    // Preset edits accept 87 to 108 with two decimals, and aliases are at most eight characters.
    // Accessible names are taken from the preset label so that each pair is announced together.
    for (int k = 0; k < PRESET_COUNT; ++k) {
        edAlias[k]->setMaxLength(8);
        edPreset[k]->setRange(87, 108);
        edPreset[k]->setDecimals(2);
        edPreset[k]->setSingleStep(0.1);
        lbPreset[k]->setText(lang::tr("Preset") + QStringLiteral(" %1").arg(k + 1));
        edPreset[k]->setAccessibleName(lbPreset[k]->text());
        edAlias[k]->setAccessibleName(lbPreset[k]->text() + lang::tr(" alias"));
    }
    for (QComboBox* rate : {cbRefreshRateB, cbRefreshRateS}) {
        rate->clear();
        // Items are added for each code from REFRESH_100 to REFRESH_1000, so an item's index
        // counts from REFRESH_100.
        for (int code = REFRESH_100; code <= REFRESH_1000; ++code)
            rate->addItem(lang::tr(REFRESH_NAMES[code]));
        rate->setCurrentIndex(0);
    }
    CreateBalloon();
    // This is a starting state only. PopulateSettings sets the units again from the record's
    // factor.
    SetThresholdUnits(1.0);
    // Both connections give a live preview, changing the sample meter and chart before anything is
    // stored.
    connect(cbLedTheme, &QComboBox::currentIndexChanged, this, &TDeviceSettingsForm::cbLedThemeChange);
    connect(edLineWidth, &QSpinBox::valueChanged, this, &TDeviceSettingsForm::edLineWidthChange);
}

// The balloon holds an error icon and stays for 5000 ms. Its caption and text are filled in by
// ShowError.
void TDeviceSettingsForm::CreateBalloon() {
    FBalloon = new TBalloon(this);
    FBalloon->SetAlignV(blnTop);
    FBalloon->SetAlignH(blnCenter);
    FBalloon->SetCaption(QString());
    FBalloon->LoadIcon(QStringLiteral(":/ERROR"));
    FInfoLabel = new QLabel;
    FBalloon->Adopt(FInfoLabel);
    FBalloon->SetDuration(5000);
}

void TDeviceSettingsForm::SetThresholdUnits(double Factor) {
    const bool percent = ConvertsUnits(Factor);
    const QString unit = percent ? QStringLiteral("%") : lang::tr("kHz");
    for (QLabel* l : lbUnits) {
        l->setText(unit);
        l->setAccessibleName(unit);
    }
    // Whole kHz for the MPX thresholds; in percent a tenth, so that a stored
    // kHz value shows close to what it is.
    for (QDoubleSpinBox* e : {edThrMPXMin, edThrMPXMax}) {
        e->setDecimals(percent ? 1 : 0);
        e->setSingleStep(1);
        // In percent units the limits are the kHz limits divided by the factor and rounded
        // inwards. In kHz they are used as they stand.
        e->setRange(percent ? CeilTenth(kMPXLow / Factor) : kMPXLow,
                    percent ? FloorTenth(kMPXHigh / Factor) : kMPXHigh);
        e->setSuffix(QString());
    }
    for (QDoubleSpinBox* e : {edThrPILOTMin, edThrPILOTMax}) {
        e->setDecimals(1);
        e->setSingleStep(0.1);
        e->setRange(percent ? CeilTenth(kPilotLow / Factor) : kPilotLow,
                    percent ? FloorTenth(kPilotHigh / Factor) : kPilotHigh);
    }
    const QString suffix = QStringLiteral(" (") + unit + QLatin1Char(')');
    edThrMPXMin->setAccessibleName(lang::tr("MPX Min") + suffix);
    edThrMPXMax->setAccessibleName(lang::tr("MPX Max") + suffix);
    edThrPILOTMin->setAccessibleName(lang::tr("PILOT Min") + suffix);
    edThrPILOTMax->setAccessibleName(lang::tr("PILOT Max") + suffix);
}

TDeviceSettingsView TDeviceSettingsForm::ReadView() const {
    TDeviceSettingsView v;
    v.UsePS = cbUsePS->isChecked();
    for (int k = 0; k < PRESET_COUNT; ++k) {
        v.PresetMHz[k] = edPreset[k]->value();
        v.Alias[k] = edAlias[k]->text();
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i)
        v.Colours[i] = FSwatches[i] != nullptr ? QColorToTColor(FSwatches[i]->Colour()) : 0;
    for (int i = 0; i < DS_VISIBLE_COUNT; ++i)
        v.Visible[i] = cbVisible[i]->isChecked();
    v.LedTheme = cbLedTheme->currentIndex();
    v.RefreshB = cbRefreshRateB->currentIndex();
    v.RefreshS = cbRefreshRateS->currentIndex();
    v.MPXMin = edThrMPXMin->value();
    v.MPXMax = edThrMPXMax->value();
    v.PILOTMin = edThrPILOTMin->value();
    v.PILOTMax = edThrPILOTMax->value();
    v.RFLow = edRFLow->value();
    v.LineWidth = edLineWidth->value();
    return v;
}

void TDeviceSettingsForm::ShowView(const TDeviceSettingsView& v) {
    cbUsePS->setChecked(v.UsePS);
    for (int k = 0; k < PRESET_COUNT; ++k) {
        // The spin boxes clamp values to their ranges, which SetThresholdUnits must have set
        // beforehand.
        edPreset[k]->setValue(v.PresetMHz[k]);
        edAlias[k]->setText(v.Alias[k]);
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i)
        if (FSwatches[i] != nullptr)
            FSwatches[i]->SetColour(TColorToQColor(v.Colours[i]));
    for (int i = 0; i < DS_VISIBLE_COUNT; ++i)
        cbVisible[i]->setChecked(v.Visible[i]);
    cbLedTheme->setCurrentIndex(v.LedTheme);
    cbRefreshRateB->setCurrentIndex(v.RefreshB);
    cbRefreshRateS->setCurrentIndex(v.RefreshS);
    edThrMPXMin->setValue(v.MPXMin);
    edThrMPXMax->setValue(v.MPXMax);
    edThrPILOTMin->setValue(v.PILOTMin);
    edThrPILOTMax->setValue(v.PILOTMax);
    // A damaged record's number is shown at the edit's limits (and kept unless changed).
    edRFLow->setValue(std::isfinite(v.RFLow) ? static_cast<int>(std::lround(std::clamp(v.RFLow, -1e6, 1e6)))
                                             : 0);
    edLineWidth->setValue(v.LineWidth);
}

void TDeviceSettingsForm::PopulateSettings(const TDeviceConfig& Config) {
    TCustomSettingsFormOf<TDeviceConfig>::PopulateSettings(Config);
    FBase = Config;
    UF = DeviceSettingsUnitFactor(Config);
    // The units and ranges are set before ShowView. Otherwise the values would be clamped to the
    // previous ranges.
    SetThresholdUnits(UF);
    ShowView(DeviceSettingsViewOf(Config, UF));
    // What the controls made of it (limited to their ranges, rounded to
    // their decimals) is the baseline for what the operator changes.
    FShown = ReadView();
    ApplyPreviewColours();
    SetLedTheme(LedMatrix1, Config.LEDTheme);
    Chart1->SetLineWidth(edLineWidth->value());
}

TDeviceConfig TDeviceSettingsForm::Collected() const {
    TDeviceConfig c = FBase;
    // Only fields whose view differs from FShown are written over FBase, converted with the same
    // factor they were shown with.
    ApplyChangedSettings(c, FShown, ReadView(), UF);
    return c;
}

void TDeviceSettingsForm::CollectSettings(TDeviceConfig& Config) {
    TCustomSettingsFormOf<TDeviceConfig>::CollectSettings(Config);
    // Only the fields the dialog edits; the unit factor, which the receiver's
    // RDS mode may have changed meanwhile, stays as the record has it.
    CopyDialogFields(Config, Collected());
}

void TDeviceSettingsForm::DefaultSettings(int Page) {
    TCustomSettingsFormOf<TDeviceConfig>::DefaultSettings(Page);
    // Defaults are applied on top of what the dialog currently holds, so unsaved edits on other
    // pages survive. Repopulating also resets the baseline to the defaulted values.
    TDeviceConfig scratch = Collected();
    ApplyPageDefaults(scratch, Page);
    PopulateSettings(scratch);
}

void TDeviceSettingsForm::ApplyPreviewColours() {
    // Swatch entries 17 to 20 colour the preview chart, so a click on any of them refreshes it.
    Chart1->SetBackground(FSwatches[17]->Colour());
    Chart1->SetGridColour(FSwatches[18]->Colour());
    Chart1->SetCursorColour(FSwatches[19]->Colour());
    Chart1->SetAxisColour(FSwatches[20]->Colour());
}

void TDeviceSettingsForm::ColorButtonClick(int Entry) {
    TColorSwatch* swatch = Swatch(Entry);
    if (swatch == nullptr || !FColorChooser)
        return;
    const std::optional<QColor> chosen = FColorChooser(this, swatch->Colour());
    // A cancelled dialog or an invalid colour leaves the swatch unchanged.
    if (!chosen || !chosen->isValid())
        return;
    swatch->SetColour(chosen->toRgb());
    if (Entry >= 17 && Entry <= 20)
        ApplyPreviewColours();
}

void TDeviceSettingsForm::cbLedThemeChange(int Index) {
    SetLedTheme(LedMatrix1, Index);
}

void TDeviceSettingsForm::edLineWidthChange(int Width) {
    Chart1->SetLineWidth(Width);
}

bool TDeviceSettingsForm::FormClose() {
    // The check is made on what would be stored: a field the operator did not
    // touch keeps its stored value, whatever its edit shows rounded.
    const TDeviceConfig c = Collected();
    // Only Min greater than Max is refused, so equal values pass.
    if (c.MPXMin > c.MPXMax) {
        ShowError(edThrMPXMin, lang::tr("Maximum must be greater than Minimum"));
        return false;
    }
    if (c.PILOTMin > c.PILOTMax) {
        ShowError(edThrPILOTMin, lang::tr("Maximum must be greater than Minimum"));
        return false;
    }
    // On success any earlier error balloon is dismissed before the dialog closes.
    FBalloon->hide();
    return true;
}

void TDeviceSettingsForm::ShowError(QWidget* At, const QString& Text) {
    // The balloon points at the field, so its page is brought forward first.
    SetPage(static_cast<int>(dsThresholds));
    At->setFocus();
    FBalloon->SetCaption(lang::tr("Error"));
    FInfoLabel->setText(Text);
    FInfoLabel->adjustSize();
    FBalloon->setAccessibleName(FBalloon->Caption());
    FBalloon->setAccessibleDescription(Text);
    FInfoLabel->setAccessibleName(Text);
    FBalloon->SetAlignControl(At);
    FBalloon->ShowBalloon();
    TAccessibilityChannel& channel = TAccessibilityChannel::Current();
    // The alert is sent only while an accessibility channel is active.
    if (channel.Active()) {
        QAccessibleEvent alert(FBalloon, QAccessible::Alert);
        channel.Send(alert);
    }
}

bool EditDeviceSettings(QWidget* Parent, TDeviceConfig& Config, int Page) {
    TDeviceSettingsForm form(Parent);
    form.PopulateSettings(Config);
    form.SetPage(Page);
    // Config is written only when the dialog is accepted. Otherwise it is left as it was, and
    // false is returned.
    if (form.exec() != QDialog::Accepted)
        return false;
    form.CollectSettings(Config);
    return true;
}
