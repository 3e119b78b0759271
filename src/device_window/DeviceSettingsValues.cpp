/*
 * Converts between a stored device record and what the settings dialog shows, and copies the
 * dialog's fields between records. DeviceSettingsViewOf turns a record into shown units: presets
 * in MHz, refresh codes as selector entries one lower, thresholds divided by the unit factor.
 * ApplyChangedSettings goes the other way and writes only the fields whose controls differ from
 * the view first shown. CopyChangedDialogFields then moves into a record only the fields that
 * differ from the one the dialog opened with. ApplyPageDefaults resets one page from
 * GetDefaultDeviceConfig, and DeviceSettingsPageForTab picks the page to open for a window tab.
 */
#include "DeviceSettingsValues.h"

#include "SessionTypes.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

// The Values entries each page shows, and with them resets.
constexpr int kCommonVisualsEntries[] = {17, 18, 19, 20, VV_LINE_WIDTH};
// Each list names the Values indexes that ApplyPageDefaults resets for its page, so it must match
// the swatches and check boxes that page builds.
constexpr int kFMGraphEntries[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
constexpr int kMPXPowerEntries[] = {11};
constexpr int kOscilloscopeEntries[] = {12, 13, 14, 15, 16, 22, 27};
constexpr int kStereoEntries[] = {23, 24, 25, 26};

// N is deduced from the array, so each call copies the whole list; whole entries are copied,
// colour and visibility together.
template <size_t N> void CopyEntries(TDeviceConfig& To, const TDeviceConfig& From, const int (&Entries)[N]) {
    for (int i : Entries)
        To.Values[i] = From.Values[i];
}

int32_t FreqKHz(double MHz) {
    // The edit shows hundredths of a MHz, so the product lies next to a whole
    // number of kHz: rounding keeps 87.1 at 87100 where cutting the
    // fraction would give 87099.
    const double kHz = std::nearbyint(MHz * 1000.0);
    // The negated test also catches NaN, which fails both comparisons; NaN or a product beyond
    // int32 gives 0, because converting such a double to an integer is undefined.
    if (!(kHz >= std::numeric_limits<int32_t>::min() && kHz <= std::numeric_limits<int32_t>::max()))
        return 0;
    return static_cast<int32_t>(kHz);
}

} // namespace

double DeviceSettingsUnitFactor(const TDeviceConfig& Config) {
    const double uf = Config.UnitFactor;
    return (std::isfinite(uf) && uf > 0) ? uf : 1.0;
}

TDeviceSettingsView DeviceSettingsViewOf(const TDeviceConfig& Config, double UF) {
    TDeviceSettingsView v;
    v.UsePS = Config.UsePSForPreset != 0;
    for (int k = 0; k < PRESET_COUNT; ++k) {
        // Freq is stored in kHz, so 87500 shows as 87.5.
        v.PresetMHz[k] = Config.Presets[k].Freq / 1000.0;
        v.Alias[k] = Config.Presets[k].Caption.Text();
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i)
        v.Colours[i] = i == VV_LINE_WIDTH ? 0 : Config.Values[i].Color;
    for (int i = 0; i < DS_VISIBLE_COUNT; ++i)
        v.Visible[i] = Config.Values[i].Visible != 0;
    v.LedTheme = Config.LEDTheme;
    // Refresh codes start at 1 and selector entries at 0, so code 3 shows as entry 2;
    // ApplyChangedSettings adds the 1 back.
    v.RefreshB = Config.RefreshRateB - 1;
    v.RefreshS = Config.RefreshRateS - 1;
    // Only percent units divide: with a factor of 0.75, a stored 60 shows as 80. With a factor of
    // exactly 1, the stored kHz are shown as they are.
    const double div = ConvertsUnits(UF) ? UF : 1.0;
    v.MPXMin = Config.MPXMin / div;
    v.MPXMax = Config.MPXMax / div;
    v.PILOTMin = Config.PILOTMin / div;
    v.PILOTMax = Config.PILOTMax / div;
    v.RFLow = Config.RFLow;
    v.LineWidth = Config.Values[VV_LINE_WIDTH].Color;
    return v;
}

void ApplyChangedSettings(TDeviceConfig& Config, const TDeviceSettingsView& Shown,
                          const TDeviceSettingsView& Now, double UF) {
    if (Now.UsePS != Shown.UsePS)
        Config.UsePSForPreset = Now.UsePS ? 1 : 0;
    for (int k = 0; k < PRESET_COUNT; ++k) {
        // Exact double compare: Shown is the view read back from the controls right after they
        // were filled, so any rounding a control did is already in it, and only an operator edit
        // makes the two differ.
        if (Now.PresetMHz[k] != Shown.PresetMHz[k])
            Config.Presets[k].Freq = FreqKHz(Now.PresetMHz[k]);
        if (Now.Alias[k] != Shown.Alias[k])
            Config.Presets[k].Caption.SetText(Now.Alias[k]);
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i)
        if (i != VV_LINE_WIDTH && Now.Colours[i] != Shown.Colours[i])
            Config.Values[i].Color = Now.Colours[i];
    for (int i = 0; i < DS_VISIBLE_COUNT; ++i)
        if (Now.Visible[i] != Shown.Visible[i])
            Config.Values[i].Visible = Now.Visible[i] ? 1 : 0;
    if (Now.LedTheme != Shown.LedTheme)
        Config.LEDTheme = Now.LedTheme;
    if (Now.RefreshB != Shown.RefreshB)
        Config.RefreshRateB = Now.RefreshB + 1;
    if (Now.RefreshS != Shown.RefreshS)
        Config.RefreshRateS = Now.RefreshS + 1;
    // A changed threshold goes back by multiplying: entering 80 with a factor of 0.75 stores 60.
    // An unchanged one returns the stored value itself, so its exact bits survive.
    const double mul = ConvertsUnits(UF) ? UF : 1.0;
    // (The record is packed: its fields are read and written by value, never by reference.)
    auto threshold = [mul](double stored, double shown, double now) {
        return now != shown ? now * mul : stored;
    };
    Config.MPXMin = threshold(Config.MPXMin, Shown.MPXMin, Now.MPXMin);
    Config.MPXMax = threshold(Config.MPXMax, Shown.MPXMax, Now.MPXMax);
    Config.PILOTMin = threshold(Config.PILOTMin, Shown.PILOTMin, Now.PILOTMin);
    Config.PILOTMax = threshold(Config.PILOTMax, Shown.PILOTMax, Now.PILOTMax);
    if (Now.RFLow != Shown.RFLow)
        Config.RFLow = Now.RFLow;
    if (Now.LineWidth != Shown.LineWidth)
        Config.Values[VV_LINE_WIDTH].Color = Now.LineWidth;
}

void CopyDialogFields(TDeviceConfig& To, const TDeviceConfig& From) {
    To.UsePSForPreset = From.UsePSForPreset;
    for (int k = 0; k < PRESET_COUNT; ++k)
        To.Presets[k] = From.Presets[k];
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i)
        To.Values[i] = From.Values[i];
    To.LEDTheme = From.LEDTheme;
    To.RefreshRateB = From.RefreshRateB;
    To.RefreshRateS = From.RefreshRateS;
    To.MPXMin = From.MPXMin;
    To.MPXMax = From.MPXMax;
    To.PILOTMin = From.PILOTMin;
    To.PILOTMax = From.PILOTMax;
    To.RFLow = From.RFLow;
}

void CopyChangedDialogFields(TDeviceConfig& To, const TDeviceConfig& Opened, const TDeviceConfig& Edited) {
    // The record is packed: its fields are read and written by value. The
    // thresholds compare by their bits, so that an unchanged value that is
    // not a number (a damaged record) is no change either.
    auto sameBits = [](double a, double b) {
        // Comparing bits also makes +0 and -0 count as different values.
        return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
    };
    if (Edited.UsePSForPreset != Opened.UsePSForPreset)
        To.UsePSForPreset = Edited.UsePSForPreset;
    for (int k = 0; k < PRESET_COUNT; ++k) {
        if (Edited.Presets[k].Freq != Opened.Presets[k].Freq)
            To.Presets[k].Freq = Edited.Presets[k].Freq;
        // Captions compare by their stored bytes rather than their text.
        if (Edited.Presets[k].Caption.Bytes() != Opened.Presets[k].Caption.Bytes())
            To.Presets[k].Caption = Edited.Presets[k].Caption;
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i) {
        // Colour and visibility are compared apart, so a colour edit does not overwrite a
        // visibility the record took meanwhile.
        if (Edited.Values[i].Color != Opened.Values[i].Color)
            To.Values[i].Color = Edited.Values[i].Color;
        if (Edited.Values[i].Visible != Opened.Values[i].Visible)
            To.Values[i].Visible = Edited.Values[i].Visible;
    }
    if (Edited.LEDTheme != Opened.LEDTheme)
        To.LEDTheme = Edited.LEDTheme;
    if (Edited.RefreshRateB != Opened.RefreshRateB)
        To.RefreshRateB = Edited.RefreshRateB;
    if (Edited.RefreshRateS != Opened.RefreshRateS)
        To.RefreshRateS = Edited.RefreshRateS;
    if (!sameBits(Edited.MPXMin, Opened.MPXMin))
        To.MPXMin = Edited.MPXMin;
    if (!sameBits(Edited.MPXMax, Opened.MPXMax))
        To.MPXMax = Edited.MPXMax;
    if (!sameBits(Edited.PILOTMin, Opened.PILOTMin))
        To.PILOTMin = Edited.PILOTMin;
    if (!sameBits(Edited.PILOTMax, Opened.PILOTMax))
        To.PILOTMax = Edited.PILOTMax;
    if (!sameBits(Edited.RFLow, Opened.RFLow))
        To.RFLow = Edited.RFLow;
}

void ApplyPageDefaults(TDeviceConfig& Config, int Page) {
    // d starts as a copy of Config before the defaults are written into it; only the fields named
    // in the chosen case go back into Config.
    TDeviceConfig d = Config;
    GetDefaultDeviceConfig(d);
    switch (Page) {
    case dsPresets:
        Config.UsePSForPreset = d.UsePSForPreset;
        for (int k = 0; k < PRESET_COUNT; ++k)
            Config.Presets[k] = d.Presets[k];
        break;
    case dsCommonVisuals:
        Config.LEDTheme = d.LEDTheme;
        CopyEntries(Config, d, kCommonVisualsEntries);
        break;
    case dsFMGraph:
        CopyEntries(Config, d, kFMGraphEntries);
        break;
    case dsMPXPower:
        CopyEntries(Config, d, kMPXPowerEntries);
        break;
    case dsOscilloscope:
        CopyEntries(Config, d, kOscilloscopeEntries);
        // Both refresh codes reset with this page, so "Default" on the FM Graph page leaves its
        // refresh selector as it was.
        Config.RefreshRateS = d.RefreshRateS;
        Config.RefreshRateB = d.RefreshRateB;
        break;
    case dsStereoMeasure:
        CopyEntries(Config, d, kStereoEntries);
        break;
    case dsThresholds:
        // Defaults are copied in stored units, whatever unit factor the record has.
        Config.MPXMin = d.MPXMin;
        Config.MPXMax = d.MPXMax;
        Config.PILOTMin = d.PILOTMin;
        Config.PILOTMax = d.PILOTMax;
        Config.RFLow = d.RFLow;
        break;
    default:
        // Everything the dialog edits. The unit factor follows the receiver's
        // RDS mode rather than the operator, so it stays.
        CopyDialogFields(Config, d);
        break;
    }
}

int DeviceSettingsPageForTab(int TabIndex) {
    switch (TabIndex) {
    case dpFMGraph:
        return dsFMGraph;
    case dpMPXDeviation:
        return dsThresholds;
    case dpMPXPower:
        return dsMPXPower;
    case dpOscilloscope:
    // The two spectrum tabs share the Oscilloscope page with the oscilloscope tab, and the
    // deviation tab opens Thresholds.
    case dpMPXSpectrum:
    case dpRFSpectrum:
        return dsOscilloscope;
    case dpStereo:
        return dsStereoMeasure;
    default: // Main, RDS, and anything else: the presets
        return dsPresets;
    }
}
