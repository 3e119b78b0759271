#pragma once
// Enumerations of the receiver protocol and their display texts.
//
// Every enumeration travels as one byte holding its ordinal; the closing
// *_COUNT member is never sent. Included by VantorCommands.h.

#include <QString>

#include <cstddef>
#include <cstdint>

// ---------------------------------------------------------------------------
// Enumerations
// ---------------------------------------------------------------------------

enum E_RS232_BPS : uint8_t {
    RS232_BPS_9600 = 0,
    RS232_BPS_19200 = 1,
    RS232_BPS_38400 = 2,
    RS232_BPS_57600 = 3,
    RS232_BPS_115200 = 4,
    RS232_BPS_COUNT = 5
};

enum E_RS232_PARITY : uint8_t {
    RS232_PARITY_NONE = 0,
    RS232_PARITY_EVEN = 1,
    RS232_PARITY_ODD = 2,
    RS232_PARITY_COUNT = 3
};

enum E_RS232_FLOW : uint8_t {
    RS232_FLOW_NONE = 0,
    RS232_FLOW_SOFT = 1,
    RS232_FLOW_HARD = 2,
    RS232_FLOW_COUNT = 3
};

enum E_DMPH : uint8_t { DMPH_FLAT = 0, DMPH_50 = 1, DMPH_75 = 2, DMPH_COUNT = 3 };

enum E_SWSTEREO : uint8_t { SWSTEREO_FMONO = 0, SWSTEREO_STEREO = 1, SWSTEREO_COUNT = 2 };

enum E_SINPUT : uint8_t { SINPUT_RF = 0, SINPUT_MPXIN = 1, SINPUT_COUNT = 2 };

enum E_RDSMODE : uint8_t { RDSMODE_RDS = 0, RDSMODE_RBDS = 1, RDSMODE_COUNT = 2 };

enum E_RDSSTATUS : uint8_t { RDSSTATUS_NO = 0, RDSSTATUS_YES = 1, RDSSTATUS_COUNT = 2 };

enum E_ATT : uint8_t { ATT_OFF = 0, ATT_10DB = 1, ATT_20DB = 2, ATT_30DB = 3, ATT_AUTO = 4, ATT_COUNT = 5 };

enum E_SCA : uint8_t { SCA_38 = 0, SCA_57 = 1, SCA_COUNT = 2 };

enum E_FFTWIN : uint8_t {
    FFTWIN_HAMM = 0,
    FFTWIN_HANN = 1,
    FFTWIN_BLACK = 2,
    FFTWIN_RECT = 3,
    FFTWIN_COUNT = 4
};

enum E_SRC : uint8_t {
    SRC_IF = 0,
    SRC_MPX = 1,
    SRC_PILOT = 2,
    SRC_SCA = 3,
    SRC_LEFT = 4,
    SRC_RIGHT = 5,
    SRC_LPR = 6,
    SRC_LMR = 7,
    SRC_LRMEASURE = 8,
    SRC_COUNT = 9
};

// Code n > 0 means one frame every n x 100 ms.
enum E_REFRESH : uint8_t {
    REFRESH_OFF = 0,
    REFRESH_100 = 1,
    REFRESH_200 = 2,
    REFRESH_300 = 3,
    REFRESH_400 = 4,
    REFRESH_500 = 5,
    REFRESH_600 = 6,
    REFRESH_700 = 7,
    REFRESH_800 = 8,
    REFRESH_900 = 9,
    REFRESH_1000 = 10,
    REFRESH_COUNT = 11
};

enum E_QUALITY : uint8_t { QUALITY_LOW = 0, QUALITY_GOOD = 1, QUALITY_HI = 2, QUALITY_COUNT = 3 };

// The closing member keeps the firmware's spelling.
enum E_TOOHI : uint8_t { TOOHI_NORMAL = 0, TOOHI_OVERLOAD = 1, TOOHU_COUNT = 2 };

enum E_TOOLOW : uint8_t { TOOLOW_NORMAL = 0, TOOLOW_BELOW = 1, TOOLOW_COUNT = 2 };

enum E_AGC : uint8_t { AGC_NO = 0, AGC_YES = 1, AGC_COUNT = 2 };

// Type of an alternative-frequency entry; the firmware defines no closing member here.
enum E_AFType : uint8_t { AFA = 0, AFSame = 1, AFRegion = 2, AFAM = 3 };

// ---------------------------------------------------------------------------
// Display texts, indexed by ordinal; "cnt" stands at the closing member.
// The sources are UTF-8 ("50 µs"): show them through EnumText() or
// QString::fromUtf8.
// ---------------------------------------------------------------------------

inline constexpr const char* RS232_BPS_NAMES[RS232_BPS_COUNT + 1] = {"9600",  "19200",  "38400",
                                                                     "57600", "115200", "cnt"};
inline constexpr const char* RS232_PARITY_NAMES[RS232_PARITY_COUNT + 1] = {"None", "Even", "Odd", "cnt"};
inline constexpr const char* RS232_FLOW_NAMES[RS232_FLOW_COUNT + 1] = {"None", "Software", "Hardware", "cnt"};
inline constexpr const char* DMPH_NAMES[DMPH_COUNT + 1] = {"Flat", "50 µs", "75 µs", "cnt"};
inline constexpr const char* SWSTEREO_NAMES[SWSTEREO_COUNT + 1] = {"Forced Mono", "Stereo", "cnt"};
inline constexpr const char* SINPUT_NAMES[SINPUT_COUNT + 1] = {"RF", "MPX IN", "cnt"};
inline constexpr const char* RDSMODE_NAMES[RDSMODE_COUNT + 1] = {"RDS", "RBDS", "cnt"};
inline constexpr const char* RDSSTATUS_NAMES[RDSSTATUS_COUNT + 1] = {"Not Present", "Present", "cnt"};
inline constexpr const char* ATT_NAMES[ATT_COUNT + 1] = {"Off", "10 dB", "20 dB", "30 dB", "Auto", "cnt"};
inline constexpr const char* SCA_NAMES[SCA_COUNT + 1] = {"38 kHz", "57 kHz", "cnt"};
inline constexpr const char* FFTWIN_NAMES[FFTWIN_COUNT + 1] = {"Hamm", "Hann", "Black", "Rect", "cnt"};
inline constexpr const char* SRC_NAMES[SRC_COUNT + 1] = {
    "IF", "MPX", "PILOT", "SCA", "LEFT", "RIGHT", "L + R", "L - R", "STEREO MEASURE", "cnt"};
inline constexpr const char* REFRESH_NAMES[REFRESH_COUNT + 1] = {"Off",    "100 ms", "200 ms", "300 ms",
                                                                 "400 ms", "500 ms", "600 ms", "700 ms",
                                                                 "800 ms", "900 ms", "1 sec",  "cnt"};
inline constexpr const char* QUALITY_NAMES[QUALITY_COUNT + 1] = {"Low", "Good", "High", "cnt"};
inline constexpr const char* TOOHI_NAMES[TOOHU_COUNT + 1] = {"Normal", "Overload", "cnt"};
inline constexpr const char* TOOLOW_NAMES[TOOLOW_COUNT + 1] = {"Normal", "Below", "cnt"};
inline constexpr const char* AGC_NAMES[AGC_COUNT + 1] = {"No", "Yes", "cnt"};

// The text of one ordinal of a names table; an ordinal past the table (a value
// a newer firmware might send) gives an empty text instead of reading past it.
template <std::size_t N> [[nodiscard]] QString EnumText(const char* const (&table)[N], unsigned ordinal) {
    return ordinal < N ? QString::fromUtf8(table[ordinal]) : QString();
}
