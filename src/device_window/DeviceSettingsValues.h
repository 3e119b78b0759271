#pragma once
// What the device settings dialog shows of a TDeviceConfig, field by field
// and in the units it shows them, and the way back.
//
// The dialog writes back only what the operator changed: a field whose
// control still shows what the dialog put there keeps its stored value to
// the last bit. A control rounds and limits what it shows (a threshold of
// 80 kHz reads 106.7 % in percent units, a damaged record's out-of-range
// number is shown at the range's end), so converting the shown value back
// would change stored values that nobody touched.
//
// GUI-free, so the conversions are testable without a dialog.

#include "DeviceConfig.h"

#include <QString>

#include <array>

// Pages of the dialog, by the number each carries (also its preselection).
enum TDeviceSettingsPage : int {
    dsPresets = 1,
    dsCommonVisuals = 2,
    dsFMGraph = 3,
    dsMPXPower = 4,
    dsOscilloscope = 5,
    dsStereoMeasure = 6,
    dsThresholds = 7
};

// The FM Graph entries (0..10) have a visibility check box.
constexpr int DS_VISIBLE_COUNT = 11;

struct TDeviceSettingsView {
    bool UsePS = false;
    std::array<double, PRESET_COUNT> PresetMHz{};
    std::array<QString, PRESET_COUNT> Alias;
    // Colour of every entry as #00BBGGRR; entry 21 (the line width) unused.
    std::array<TColor, VISUAL_VALUE_COUNT> Colours{};
    std::array<bool, DS_VISIBLE_COUNT> Visible{};
    int LedTheme = 0;    // selector entry
    int RefreshB = 0;    // selector entry: code - 1
    int RefreshS = 0;    // selector entry: code - 1
    double MPXMin = 0;   // shown units: kHz, or percent when the unit factor is not 1
    double MPXMax = 0;   // ..
    double PILOTMin = 0; // ..
    double PILOTMax = 0; // ..
    double RFLow = 0;    // dBuV
    int LineWidth = 1;   // entry 21

    bool operator==(const TDeviceSettingsView&) const = default;
};

// The unit factor the dialog converts with: the record's, or 1 when the
// record holds no usable factor (0, negative, not a number), as the device
// window reads it.
[[nodiscard]] double DeviceSettingsUnitFactor(const TDeviceConfig& Config);
// The unit factor converts (percent units) unless it is exactly 1.
[[nodiscard]] inline bool ConvertsUnits(double UF) {
    return UF != 1.0;
}

// The view of a record, before any control has limited or rounded it.
[[nodiscard]] TDeviceSettingsView DeviceSettingsViewOf(const TDeviceConfig& Config, double UF);

// Writes into `Config` every field whose shown value differs between `Shown`
// (what the dialog put into its controls) and `Now` (what they hold now).
// Preset frequencies are rounded to whole kHz, aliases cut to 8 characters,
// thresholds multiplied by UF when it converts.
void ApplyChangedSettings(TDeviceConfig& Config, const TDeviceSettingsView& Shown,
                          const TDeviceSettingsView& Now, double UF);

// Copies the fields the dialog edits (presets, "Use PS", every Values entry,
// LED theme, both refresh codes, the five thresholds) from `From`; identity,
// connections, map place, spans and the unit factor stay as they are.
void CopyDialogFields(TDeviceConfig& To, const TDeviceConfig& From);

// Copies from `Edited` only the dialog's fields that differ from `Opened`
// (the record the dialog was filled from): what the operator changed. A
// field the record took meanwhile, such as a signal period a slow link
// raised while the dialog was open, stays in `To`.
void CopyChangedDialogFields(TDeviceConfig& To, const TDeviceConfig& Opened, const TDeviceConfig& Edited);

// Replaces the fields of one page with their defaults; any page number
// outside 1..7 restores every default. The basic refresh code, though shown
// on the FM Graph page, goes back to its default with the Oscilloscope page.
void ApplyPageDefaults(TDeviceConfig& Config, int Page);

// The dialog page that matches a tab of the device window (a TDevicePage).
[[nodiscard]] int DeviceSettingsPageForTab(int TabIndex);
