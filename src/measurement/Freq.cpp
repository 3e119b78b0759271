/*
 * Converts between the tuner's frequency units (kHz, MHz and 10 kHz display units), snaps
 * frequencies to the band's grid within FREQ_MIN_KHZ..FREQ_MAX_KHZ, and scales a basic measurement
 * record into display levels. Each rounding from a double goes through RoundHalfEven, which maps
 * NaN to 0 and saturates instead of overflowing the int64 cast.
 */
#include "Freq.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <limits>

int64_t RoundHalfEven(double v) {
    if (std::isnan(v)) {
        return 0;
    }
    // The default rounding mode of the FPU is round-half-even.
    const double r = std::nearbyint(v);
    constexpr double lo = static_cast<double>(std::numeric_limits<int64_t>::min());
    // Kept just below the int64 maximum, which as a double is 2^63 and would overflow the cast.
    constexpr double hi = 9.2e18;
    if (r <= lo) {
        return std::numeric_limits<int64_t>::min();
    }
    if (r >= hi) {
        return static_cast<int64_t>(hi);
    }
    return static_cast<int64_t>(r);
}

int32_t validateFreq(int32_t kHz, int mode) {
    int64_t f = kHz;
    // The % truncates toward zero, so a positive value snaps down to the 50 kHz grid: 98765 gives
    // 98750, and mode 1 then gives 98700.
    f -= f % 50;
    if (mode == 1) {
        f -= f % 100;
    } else if (mode == 2) {
        f -= f % 10;
    }
    return static_cast<int32_t>(std::clamp<int64_t>(f, FREQ_MIN_KHZ, FREQ_MAX_KHZ));
}

int32_t validateFreq(int mode, double MHz) {
    // Example: 98.7654 MHz rounds to 98765 kHz and snaps to 98750.
    const int64_t kHz = RoundHalfEven(MHz * 1000.0);
    // Anything outside the int range is far outside the band; clamp first so
    // the snapping works on a value that fits.
    const auto clamped = static_cast<int32_t>(std::clamp<int64_t>(kHz, 0, FREQ_MAX_KHZ * 10));
    return validateFreq(clamped, mode);
}

int32_t PresetTuningKHz(int32_t storedKHz) {
    return validateFreq(storedKHz, 0);
}

QString FREQFORMAT(int n) {
    return QStringLiteral("%3.") + QString::number(n) + QStringLiteral("f");
}

QString FREQDISPLAYFORMAT(int n) {
    // n = 2 gives "#.00"; a negative n gives "#.".
    return QStringLiteral("#.") + QString(std::max(n, 0), QLatin1Char('0'));
}

double Int2Freq(int32_t units10kHz) {
    return units10kHz / 100.0;
}

int32_t Freq2Int(double MHz) {
    const int64_t v = RoundHalfEven(MHz * 100.0);
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

int32_t ValidateDisplayFreq(double MHz) {
    int64_t v = RoundHalfEven(MHz * 100.0);
    // Works in 10 kHz units, so 5 is the 50 kHz grid: 98.77 MHz gives 9877, snapped to 9875.
    v -= v % 5;
    return static_cast<int32_t>(std::clamp<int64_t>(v, FREQ_MIN_KHZ / 10, FREQ_MAX_KHZ / 10));
}

double UnitFactorFor(E_RDSMODE mode) {
    return mode == RDSMODE_RBDS ? 0.75 : 1.0;
}

QString UnitTextFor(E_RDSMODE mode) {
    return mode == RDSMODE_RBDS ? QStringLiteral("%") : QStringLiteral("kHz");
}

int FMC2I(int channel) {
    static constexpr std::array<int, fmcCount> map = {3, 0, 1, 2, 5, 6, 7, 8, 4, 9, 10, 11};
    // Channels outside the table give -1 instead of an index.
    if (channel < 0 || channel >= fmcCount) {
        return -1;
    }
    return map[static_cast<size_t>(channel)];
}

// rfLvl is divided by 200 and halves round to even, so 500 gives 2.5 and 2 bars, while 700 gives
// 3.5 and 4 bars.
int RFBarsFor(uint16_t rfLvl) {
    // 110 dBuV and more would round to 6 and up: part numbers of the grey
    // pictures or of none, that is the picture without signal.
    return static_cast<int>(std::min<int64_t>(RoundHalfEven(rfLvl / 10.0 / 20.0), RF_BARS_MAX));
}

TBasicLevels ScaleBasic(const RES_RMT_GET_PAR_BASIC& rec, double unitFactor) {
    TBasicLevels out;
    auto& v = out.Values;
    v[fmcRF] = rec.rf_lvl / 10.0;
    // MPX, its peaks and the pilot are divided by UnitFactorFor's factor, so under RBDS a raw 300
    // becomes 40.
    v[fmcMPX] = rec.mpx_lvl / 10.0 / unitFactor;
    v[fmcMPXPos] = rec.mpxp_lvl / 10.0 / unitFactor;
    v[fmcMPXNeg] = rec.mpxn_lvl / 10.0 / unitFactor;
    v[fmcLeft] = rec.left_lvl / 100.0;
    v[fmcRight] = rec.right_lvl / 100.0;
    v[fmcLPR] = rec.lpr_lvl / 100.0;
    v[fmcLMR] = rec.lmr_lvl / 100.0;
    v[fmcMultipath] = rec.mpath_lvl;
    v[fmcPilot] = rec.pilot_lvl / 100.0 / unitFactor;
    v[fmcSCA] = rec.sca_lvl / 100.0;
    v[fmcMPXPower] = rec.mpx_power_lvl / 10.0;
    out.FrequencyKHz = rec.Frequency;
    // Integer division to 10 kHz units truncates: 98765 becomes 9876.
    out.DisplayFreq = rec.Frequency / 10;
    out.RFBars = RFBarsFor(rec.rf_lvl);
    out.Quality = rec.dev_flags.quality;
    out.StereoLit = rec.dev_flags.stereo == 1;
    out.RDSLit = rec.dev_flags.rds == 1;
    return out;
}

QString LevelLabel(int channel, double value) {
    return QString::asprintf(channel == fmcMultipath ? "%.0f" : "%.1f", value);
}
