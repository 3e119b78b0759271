#pragma once
// The vocabulary a receiver session and its view share: pages, switch
// buttons, the switch echo, status looks, redraw groups.
#include "VantorCommands.h"

#include <QFlags>
#include <QString>

#include <algorithm>
#include <cstdint>

enum TAuthStatus : int32_t { asNoAuth = 0, asAuth = 1, asWrongPass = 2, asTooSlow = 3 };

// The receiver's tuner settings as last echoed in a basic frame.
struct TTunerSwitches {
    bool Initialized = false;
    int32_t Frequency = 0; // kHz
    E_SINPUT Input = SINPUT_RF;
    E_ATT ATT = ATT_OFF;
    E_DMPH DMPH = DMPH_FLAT;
    E_SWSTEREO Stereo = SWSTEREO_FMONO;
    E_SCA SCA = SCA_38;
    E_RDSMODE RDS = RDSMODE_RDS;
    bool operator==(const TTunerSwitches&) const = default;
};

// The pages of a device window, in tab order.
enum TDevicePage : int {
    dpMain = 0,
    dpRDS = 1,
    dpFMGraph = 2,
    dpMPXDeviation = 3,
    dpMPXPower = 4,
    dpOscilloscope = 5,
    dpMPXSpectrum = 6,
    dpRFSpectrum = 7,
    dpStereo = 8,
    dpDebug = 9,
    dpCount = 10
};

// Pages whose chart shows the basic frames' buffering, and pages that show
// signal traces (and so keep a spectrum or scope stream running).
[[nodiscard]] constexpr bool IsBasicChartPage(int Page) {
    return Page == dpMain || Page == dpRDS || Page == dpFMGraph || Page == dpMPXDeviation ||
           Page == dpMPXPower;
}
[[nodiscard]] constexpr bool IsSignalPage(int Page) {
    return Page == dpOscilloscope || Page == dpMPXSpectrum || Page == dpRFSpectrum || Page == dpStereo;
}

// The switch buttons, in the order of the six groups, left to right.
enum TSwitchButton : int {
    swANT = 0,
    swMPX,
    swATT_OFF,
    swATT_10,
    swATT_20,
    swATT_30,
    swATT_AUTO,
    swMono,
    swStereo,
    swDMPH_OFF,
    swDMPH_50,
    swDMPH_75,
    swSCA38,
    swSCA57,
    swRDS,
    swRBDS,
    swCount
};

// How the status line looks; the view picks the colours.
enum class TStatusLook {
    Idle,     // aqua, black text
    Progress, // red, yellow text (connecting)
    Good,     // green, white text (connected, buffering, ready)
    Fault,    // red, white text
};

struct TSessionStatus {
    QString Text;
    TStatusLook Look = TStatusLook::Idle;
    bool Blink = false;
};

// The connection selector and the connect button.
struct TLinkControls {
    bool SelectorEnabled = true;
    bool ConnectEnabled = true;
    // The button offers to disconnect (a connection the window started is in use).
    bool OffersDisconnect = false;
    bool operator==(const TLinkControls&) const = default;
};

// The groups a redraw names; the view draws them in this order.
enum TRedrawGroup : int {
    rgFMGraph = 1,
    rgMPXDeviation = 2,
    rgMPXPower = 4,
    rgMainMeters = 8,
    rgRFSpectrum = 16,
    rgMPXSpectrum = 32,
    rgStereo = 64,
    rgOscilloscope = 128,
};
Q_DECLARE_FLAGS(TRedrawGroups, TRedrawGroup)
Q_DECLARE_OPERATORS_FOR_FLAGS(TRedrawGroups)
inline constexpr TRedrawGroups rgAll = TRedrawGroups::fromInt(0xFF);

// What the statistics pop-ups show: nothing yet, "Buffering", or the values.
enum class TStatisticsState { None, Buffering, Values };

// Which timing buffer an event or banner belongs to.
enum class TFrameSource { Basic, Signal };

// The source and analysis window chosen on a trace page.
struct TTraceChoice {
    E_SRC Source = SRC_IF;
    E_FFTWIN Window = FFTWIN_HAMM;
};

// A refresh code of the stored configuration (100 ms per step), held to the
// receiver's range: a damaged record must neither stop the streams nor make
// the period overflow.
[[nodiscard]] inline int RefreshCode(int32_t Code) {
    return std::clamp<int32_t>(Code, REFRESH_100, REFRESH_1000);
}
