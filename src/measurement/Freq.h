#pragma once
// Frequency units and the display scaling of the basic-measurement frame.
//
// Frequencies travel in kHz (87000..108000); the frequency edit works in MHz
// with two decimals and the front-panel display in 10 kHz units. The level
// scaling turns the raw fields of RES_RMT_GET_PAR_BASIC into the values the
// meters, labels, statistics and front panel show, so the device window only
// displays them.

#include "VantorCommands.h"

#include <QString>

#include <array>
#include <cstdint>

inline constexpr int32_t FREQ_MIN_KHZ = 87000;
inline constexpr int32_t FREQ_MAX_KHZ = 108000;

// Snaps a frequency in kHz down to the 50 kHz raster (mode 1: then down to
// 100 kHz, mode 2: to 10 kHz) and clamps it to 87000..108000.
[[nodiscard]] int32_t validateFreq(int32_t kHz, int mode);
// The same for a frequency in MHz, first rounded to whole kHz (ties to even).
[[nodiscard]] int32_t validateFreq(int mode, double MHz);

// "%3.<n>f", the printf format of a frequency in MHz with n decimals.
[[nodiscard]] QString FREQFORMAT(int n);
// "#.<n zeros>", the number-edit display format with n decimals.
[[nodiscard]] QString FREQDISPLAYFORMAT(int n);

// 10 kHz units to MHz.
[[nodiscard]] double Int2Freq(int32_t units10kHz);
// MHz to 10 kHz units, to the nearest unit (ties to even).
[[nodiscard]] int32_t Freq2Int(double MHz);
// What a preset stored at this frequency tunes to, kHz: on the raster and in
// the band. Its button's caption shows the same value.
[[nodiscard]] int32_t PresetTuningKHz(int32_t storedKHz);
// The front-panel display's own validation: MHz to 10 kHz units, snapped down
// to 50 kHz and clamped to 87.0..108.0 MHz.
[[nodiscard]] int32_t ValidateDisplayFreq(double MHz);

// ---------------------------------------------------------------------------
// Deviation units
// ---------------------------------------------------------------------------

// MPX and pilot deviation are shown in kHz in RDS mode and in percent of
// 75 kHz in RBDS mode; SCA always stays in kHz.
[[nodiscard]] double UnitFactorFor(E_RDSMODE mode);
[[nodiscard]] QString UnitTextFor(E_RDSMODE mode);

// ---------------------------------------------------------------------------
// Collector channels and basic-frame scaling
// ---------------------------------------------------------------------------

// Collector index of the twelve statistics channels; also the Tag of the
// history-chart series.
enum TFMChannel : int {
    fmcRF = 0,
    fmcMPX = 1,
    fmcMPXPos = 2,
    fmcMPXNeg = 3,
    fmcLeft = 4,
    fmcRight = 5,
    fmcLPR = 6,
    fmcLMR = 7,
    fmcMultipath = 8,
    fmcPilot = 9,
    fmcSCA = 10,
    fmcMPXPower = 11,
    fmcCount = 12
};

// Collector index -> entry of the configuration's Values array that colours
// and shows the channel's series. Out-of-range indices give -1.
[[nodiscard]] int FMC2I(int channel);

// Order in which a basic frame feeds channels 0..10 into the statistics.
inline constexpr std::array<int, 11> FMC_ADD_ORDER = {1, 2, 3, 4, 5, 6, 7, 0, 8, 9, 10};
// Order in which the Main page's meters are set.
inline constexpr std::array<int, 11> FMC_METER_ORDER = {0, 8, 1, 2, 3, 9, 10, 4, 5, 6, 7};

// Everything a basic frame shows, already scaled.
struct TBasicLevels {
    // Display value per collector index 0..11.
    std::array<double, fmcCount> Values{};
    int32_t FrequencyKHz = 0;
    int32_t DisplayFreq = 0; // front panel, 10 kHz units
    int RFBars = 0;          // front-panel RF bar count
    E_QUALITY Quality = QUALITY_LOW;
    bool StereoLit = false; // pilot detected
    bool RDSLit = false;    // RDS present
};

// Scales a basic frame for the given deviation unit factor (1 or 0.75).
[[nodiscard]] TBasicLevels ScaleBasic(const RES_RMT_GET_PAR_BASIC& rec, double unitFactor);

// Front-panel RF bars for a raw rf_lvl: rf_lvl / 10 / 20, to the nearest
// integer with ties to even, at most RF_BARS_MAX (the strongest picture).
inline constexpr int RF_BARS_MAX = 5;
[[nodiscard]] int RFBarsFor(uint16_t rfLvl);

// The value label of a channel: "%.1f", multipath "%.0f".
[[nodiscard]] QString LevelLabel(int channel, double value);

// Rounds to the nearest integer, ties to the even one, without overflowing
// the int range.
[[nodiscard]] int64_t RoundHalfEven(double v);
