#pragma once
// Wire records of the receiver protocol: the payloads carried inside a frame
// (see VantorParser.h for the frame itself).
//
// Every record is little-endian and laid out byte for byte as the receiver
// firmware lays it out, so the structs are packed and their size and every
// field offset is checked at compile time. Enumerations travel as one byte
// holding the ordinal; the closing *_COUNT member is never sent.
//
// Received payloads are read only through ReadRecord()/ReadResponseHeader(),
// which refuse a payload shorter than the record instead of reading past its
// end. Commands are built from the constant *_TEMPLATE records, which already
// hold the right CommandID, Len and Flags = 0.
//
// Fields of packed records may sit at odd addresses: read them by value (copy
// into a local) and never bind one to a reference or a typed pointer, which is
// undefined behaviour the sanitizer reports (std::min/std::max, QList::append,
// test macros such as EXPECT_EQ all take references).

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "VantorEnums.h"

// ---------------------------------------------------------------------------
// Command identifiers
// ---------------------------------------------------------------------------

// Client to receiver.
inline constexpr uint16_t ID_RMT_GET_FW_VER = 0x01;
inline constexpr uint16_t ID_RMT_GET_NV = 0x02;
inline constexpr uint16_t ID_RMT_GET_NVC = 0x03;
inline constexpr uint16_t ID_RMT_SET_PAR_BASIC = 0x04;
inline constexpr uint16_t ID_RMT_GET_AUTHORIZE = 0x05;
inline constexpr uint16_t ID_RMT_GET_FORBID = 0x07;
inline constexpr uint16_t ID_RMT_SET_FREQ = 0x81;
inline constexpr uint16_t ID_RMT_SET_FFT = 0x82;
inline constexpr uint16_t ID_RMT_SET_SCOPE = 0x83;
inline constexpr uint16_t ID_RMT_SET_SWITCHES = 0x84;

// Receiver to client. Answers carry the identifier of the command they answer.
inline constexpr uint16_t ID_RES_RMT_GET_FW_VER = 0x01;
inline constexpr uint16_t ID_RES_RMT_GET_NV = 0x02;
inline constexpr uint16_t ID_RES_RMT_GET_NVC = 0x03;
inline constexpr uint16_t ID_RES_RMT_GET_AUTHORIZE = 0x05;
inline constexpr uint16_t ID_RES_RMT_SET_FREQ = 0x81;
inline constexpr uint16_t ID_RES_RMT_SET_FFT = 0x82;   // header only: acknowledges RMT_SET_FFT
inline constexpr uint16_t ID_RES_RMT_SET_SCOPE = 0x83; // header only: acknowledges RMT_SET_SCOPE
inline constexpr uint16_t ID_RES_RMT_PER_SIGNAL = 0x41;
inline constexpr uint16_t ID_RES_RMT_GET_PAR_BASIC = 0x42;
inline constexpr uint16_t ID_RES_RMT_PER_RDS = 0x43;
// Header-only records the receiver sends that the client reads and discards.
inline constexpr uint16_t ID_RES_RMT_DISCARD_FD = 0xFD;
inline constexpr uint16_t ID_RES_RMT_DISCARD_FE = 0xFE;

#pragma pack(push, 1)

// ---------------------------------------------------------------------------
// Headers
// ---------------------------------------------------------------------------

struct TCommandHeader {
    uint16_t CommandID; // command identifier
    uint16_t Len;       // total length of the command record, header included
    uint16_t Flags;     // always 0 in the commands this client sends
};
static_assert(sizeof(TCommandHeader) == 6);
static_assert(offsetof(TCommandHeader, CommandID) == 0);
static_assert(offsetof(TCommandHeader, Len) == 2);
static_assert(offsetof(TCommandHeader, Flags) == 4);

struct TResponseHeader {
    uint16_t CommandID; // the only field the dispatch looks at
    uint16_t Len;       // not used by the client
    uint16_t Flags;     // not interpreted by the client
    int64_t TimeStamp;  // the receiver's time stamp of the record
};
static_assert(sizeof(TResponseHeader) == 14);
static_assert(offsetof(TResponseHeader, CommandID) == 0);
static_assert(offsetof(TResponseHeader, Len) == 2);
static_assert(offsetof(TResponseHeader, Flags) == 4);
static_assert(offsetof(TResponseHeader, TimeStamp) == 6);

// ---------------------------------------------------------------------------
// Commands (client to receiver)
// ---------------------------------------------------------------------------

struct RMT_GET_FW_VER {
    TCommandHeader Header;
};
static_assert(sizeof(RMT_GET_FW_VER) == 6);

struct RMT_GET_NV {
    TCommandHeader Header;
};
static_assert(sizeof(RMT_GET_NV) == 6);

struct RMT_GET_NVC {
    TCommandHeader Header;
};
static_assert(sizeof(RMT_GET_NVC) == 6);

struct RMT_SET_PAR_BASIC {
    TCommandHeader Header;
    uint8_t Loop; // period of the basic frames in units of 50 ms; 0 stops them
};
static_assert(sizeof(RMT_SET_PAR_BASIC) == 7);
static_assert(offsetof(RMT_SET_PAR_BASIC, Loop) == 6);

struct RMT_GET_AUTHORIZE {
    TCommandHeader Header;
    uint8_t digest[16];
};
static_assert(sizeof(RMT_GET_AUTHORIZE) == 22);
static_assert(offsetof(RMT_GET_AUTHORIZE, digest) == 6);

struct RMT_GET_FORBID {
    TCommandHeader Header;
};
static_assert(sizeof(RMT_GET_FORBID) == 6);

struct RMT_SET_FREQ {
    TCommandHeader Header;
    int32_t Frequency; // kHz
};
static_assert(sizeof(RMT_SET_FREQ) == 10);
static_assert(offsetof(RMT_SET_FREQ, Frequency) == 6);

struct RMT_SET_FFT {
    TCommandHeader Header;
    E_ATT ATT;
    E_SCA SCA;
    E_FFTWIN FFTWindow;
    E_SRC Source;
    E_REFRESH RefreshRate;
};
static_assert(sizeof(RMT_SET_FFT) == 11);
static_assert(offsetof(RMT_SET_FFT, ATT) == 6);
static_assert(offsetof(RMT_SET_FFT, SCA) == 7);
static_assert(offsetof(RMT_SET_FFT, FFTWindow) == 8);
static_assert(offsetof(RMT_SET_FFT, Source) == 9);
static_assert(offsetof(RMT_SET_FFT, RefreshRate) == 10);

struct RMT_SET_SCOPE {
    TCommandHeader Header;
    E_ATT swATT;
    E_SCA SCA;
    E_SRC Source;
    E_REFRESH RefreshRate;
};
static_assert(sizeof(RMT_SET_SCOPE) == 10);
static_assert(offsetof(RMT_SET_SCOPE, swATT) == 6);
static_assert(offsetof(RMT_SET_SCOPE, SCA) == 7);
static_assert(offsetof(RMT_SET_SCOPE, Source) == 8);
static_assert(offsetof(RMT_SET_SCOPE, RefreshRate) == 9);

struct RMT_SET_SWITCHES {
    TCommandHeader Header;
    int32_t Frequency; // kHz
    E_DMPH Deemphasis;
    E_SCA SCA;
    E_SWSTEREO swStereo;
    E_SINPUT Input;
    E_ATT swATT;
    E_RDSMODE RBDSMode;
};
static_assert(sizeof(RMT_SET_SWITCHES) == 16);
static_assert(offsetof(RMT_SET_SWITCHES, Frequency) == 6);
static_assert(offsetof(RMT_SET_SWITCHES, Deemphasis) == 10);
static_assert(offsetof(RMT_SET_SWITCHES, SCA) == 11);
static_assert(offsetof(RMT_SET_SWITCHES, swStereo) == 12);
static_assert(offsetof(RMT_SET_SWITCHES, Input) == 13);
static_assert(offsetof(RMT_SET_SWITCHES, swATT) == 14);
static_assert(offsetof(RMT_SET_SWITCHES, RBDSMode) == 15);

// Templates: copy one, fill the fields after the header, send its bytes.
inline constexpr RMT_GET_FW_VER RMT_GET_FW_VER_TEMPLATE{{ID_RMT_GET_FW_VER, sizeof(RMT_GET_FW_VER), 0}};
inline constexpr RMT_GET_NV RMT_GET_NV_TEMPLATE{{ID_RMT_GET_NV, sizeof(RMT_GET_NV), 0}};
inline constexpr RMT_GET_NVC RMT_GET_NVC_TEMPLATE{{ID_RMT_GET_NVC, sizeof(RMT_GET_NVC), 0}};
inline constexpr RMT_SET_PAR_BASIC RMT_SET_PAR_BASIC_TEMPLATE{
    {ID_RMT_SET_PAR_BASIC, sizeof(RMT_SET_PAR_BASIC), 0}, 0};
inline constexpr RMT_GET_AUTHORIZE RMT_GET_AUTHORIZE_TEMPLATE{
    {ID_RMT_GET_AUTHORIZE, sizeof(RMT_GET_AUTHORIZE), 0}, {}};
inline constexpr RMT_GET_FORBID RMT_GET_FORBID_TEMPLATE{{ID_RMT_GET_FORBID, sizeof(RMT_GET_FORBID), 0}};
inline constexpr RMT_SET_FREQ RMT_SET_FREQ_TEMPLATE{{ID_RMT_SET_FREQ, sizeof(RMT_SET_FREQ), 0}, 0};
inline constexpr RMT_SET_FFT RMT_SET_FFT_TEMPLATE{
    {ID_RMT_SET_FFT, sizeof(RMT_SET_FFT), 0}, ATT_OFF, SCA_38, FFTWIN_HAMM, SRC_IF, REFRESH_OFF};
inline constexpr RMT_SET_SCOPE RMT_SET_SCOPE_TEMPLATE{
    {ID_RMT_SET_SCOPE, sizeof(RMT_SET_SCOPE), 0}, ATT_OFF, SCA_38, SRC_IF, REFRESH_OFF};
inline constexpr RMT_SET_SWITCHES RMT_SET_SWITCHES_TEMPLATE{
    {ID_RMT_SET_SWITCHES, sizeof(RMT_SET_SWITCHES), 0},
    0,
    DMPH_FLAT,
    SCA_38,
    SWSTEREO_FMONO,
    SINPUT_RF,
    ATT_OFF,
    RDSMODE_RDS};

// ---------------------------------------------------------------------------
// Receiver set-up and calibration
// ---------------------------------------------------------------------------

// The receiver's stored set-up.
struct R_NV {
    uint8_t IPAddr[4]; // first octet first
    uint8_t MaskAddr[4];
    uint8_t GWAddr[4];
    uint8_t DNSAddr[4];
    uint8_t TFTPAddr[4];
    uint8_t AnalogL;
    uint8_t AnalogR;
    uint8_t HDL;
    uint8_t HDR;
    uint8_t PhonesL;
    uint8_t PhonesR;
    uint8_t LCDBright;
    uint8_t LCDContrast;
    uint8_t LEDBrightB;
    uint8_t LEDBrightG;
    uint8_t LCDInvert;
    uint8_t TimeFormat;
    uint8_t DateFormat;
    char AccessCode[5]; // guards the receiver's protected front-panel menus
    uint8_t ProtectedMenus;
    E_RS232_BPS RS232Baud;
    uint8_t RS232Databits;
    uint8_t RS232Stopbits;
    E_RS232_FLOW RS232Flow;
    E_RS232_PARITY RS232Parity;
    uint8_t CommsActive;
    uint8_t reserved45[3];
    int32_t Frequency; // kHz
    uint8_t SNMP_Flags;
    uint8_t TrapsAddr[4];
    char Community[12];
    uint8_t reserved69;
    uint16_t AgentPort;
    uint16_t TrapsPort;
    uint16_t LocationID;
    uint8_t RemoteIPEnabled;
    uint8_t reserved77;
    uint16_t RemoteIPPort;
};
static_assert(sizeof(R_NV) == 80);
static_assert(offsetof(R_NV, IPAddr) == 0);
static_assert(offsetof(R_NV, MaskAddr) == 4);
static_assert(offsetof(R_NV, GWAddr) == 8);
static_assert(offsetof(R_NV, DNSAddr) == 12);
static_assert(offsetof(R_NV, TFTPAddr) == 16);
static_assert(offsetof(R_NV, AnalogL) == 20);
static_assert(offsetof(R_NV, AnalogR) == 21);
static_assert(offsetof(R_NV, HDL) == 22);
static_assert(offsetof(R_NV, HDR) == 23);
static_assert(offsetof(R_NV, PhonesL) == 24);
static_assert(offsetof(R_NV, PhonesR) == 25);
static_assert(offsetof(R_NV, LCDBright) == 26);
static_assert(offsetof(R_NV, LCDContrast) == 27);
static_assert(offsetof(R_NV, LEDBrightB) == 28);
static_assert(offsetof(R_NV, LEDBrightG) == 29);
static_assert(offsetof(R_NV, LCDInvert) == 30);
static_assert(offsetof(R_NV, TimeFormat) == 31);
static_assert(offsetof(R_NV, DateFormat) == 32);
static_assert(offsetof(R_NV, AccessCode) == 33);
static_assert(offsetof(R_NV, ProtectedMenus) == 38);
static_assert(offsetof(R_NV, RS232Baud) == 39);
static_assert(offsetof(R_NV, RS232Databits) == 40);
static_assert(offsetof(R_NV, RS232Stopbits) == 41);
static_assert(offsetof(R_NV, RS232Flow) == 42);
static_assert(offsetof(R_NV, RS232Parity) == 43);
static_assert(offsetof(R_NV, CommsActive) == 44);
static_assert(offsetof(R_NV, Frequency) == 48);
static_assert(offsetof(R_NV, SNMP_Flags) == 52);
static_assert(offsetof(R_NV, TrapsAddr) == 53);
static_assert(offsetof(R_NV, Community) == 57);
static_assert(offsetof(R_NV, AgentPort) == 70);
static_assert(offsetof(R_NV, TrapsPort) == 72);
static_assert(offsetof(R_NV, LocationID) == 74);
static_assert(offsetof(R_NV, RemoteIPEnabled) == 76);
static_assert(offsetof(R_NV, RemoteIPPort) == 78);

// A straight line a*x + b.
struct R_LINEQU {
    float a;
    float b;
};
static_assert(sizeof(R_LINEQU) == 8);
static_assert(offsetof(R_LINEQU, a) == 0);
static_assert(offsetof(R_LINEQU, b) == 4);

struct R_POINT {
    float X;
    float Y;
};
static_assert(sizeof(R_POINT) == 8);
static_assert(offsetof(R_POINT, X) == 0);
static_assert(offsetof(R_POINT, Y) == 4);

// The receiver's calibration set.
struct R_NVC {
    uint32_t CRC32;
    char SerialNum[16];
    uint8_t EtherAddr[6];
    uint16_t rf_too_high;
    float rf_agc_start;
    R_LINEQU rf_equ;
    R_POINT rf_agc_points[48];
    float LMRGain;
    float LPROffset;
    float LMROffset;
    float LMRGainMPX;
    float LPROffsetMPX;
    float LMROffsetMPX;
    R_POINT mpx_points[5];
    R_LINEQU SEquMPXZoom;
    R_LINEQU SEquPilot;
    R_LINEQU SEquSCA38;
    R_LINEQU SEquSCA57;
    R_LINEQU SEquAudioL;
    R_LINEQU SEquAudioH;
    R_LINEQU SEquHDAudioL;
    R_LINEQU SEquHDAudioH;
    float AudioTP;
    float HDAudioTP;
    float HDLeftOffsetDB;
    float HDRightOffsetDB;
    R_LINEQU PEquMPX;
    R_LINEQU PEquPilot;
    R_LINEQU PEquSCA38;
    R_LINEQU PEquSCA57;
    float LeftDBRef;
    float RightDBRef;
    float HDLeftDBRef;
    float HDRightDBRef;
    uint16_t HDAudioLowRect;
    R_LINEQU BEquMod;
    R_LINEQU BEquAudio;
    R_LINEQU BEquHDAudio;
    uint8_t reserved642[2];
    float MPXDACGain;
    float AudioDACGain;
};
static_assert(sizeof(R_NVC) == 652);
static_assert(offsetof(R_NVC, CRC32) == 0);
static_assert(offsetof(R_NVC, SerialNum) == 4);
static_assert(offsetof(R_NVC, EtherAddr) == 20);
static_assert(offsetof(R_NVC, rf_too_high) == 26);
static_assert(offsetof(R_NVC, rf_agc_start) == 28);
static_assert(offsetof(R_NVC, rf_equ) == 32);
static_assert(offsetof(R_NVC, rf_agc_points) == 40);
static_assert(offsetof(R_NVC, LMRGain) == 424);
static_assert(offsetof(R_NVC, LPROffset) == 428);
static_assert(offsetof(R_NVC, LMROffset) == 432);
static_assert(offsetof(R_NVC, LMRGainMPX) == 436);
static_assert(offsetof(R_NVC, LPROffsetMPX) == 440);
static_assert(offsetof(R_NVC, LMROffsetMPX) == 444);
static_assert(offsetof(R_NVC, mpx_points) == 448);
static_assert(offsetof(R_NVC, SEquMPXZoom) == 488);
static_assert(offsetof(R_NVC, SEquPilot) == 496);
static_assert(offsetof(R_NVC, SEquSCA38) == 504);
static_assert(offsetof(R_NVC, SEquSCA57) == 512);
static_assert(offsetof(R_NVC, SEquAudioL) == 520);
static_assert(offsetof(R_NVC, SEquAudioH) == 528);
static_assert(offsetof(R_NVC, SEquHDAudioL) == 536);
static_assert(offsetof(R_NVC, SEquHDAudioH) == 544);
static_assert(offsetof(R_NVC, AudioTP) == 552);
static_assert(offsetof(R_NVC, HDAudioTP) == 556);
static_assert(offsetof(R_NVC, HDLeftOffsetDB) == 560);
static_assert(offsetof(R_NVC, HDRightOffsetDB) == 564);
static_assert(offsetof(R_NVC, PEquMPX) == 568);
static_assert(offsetof(R_NVC, PEquPilot) == 576);
static_assert(offsetof(R_NVC, PEquSCA38) == 584);
static_assert(offsetof(R_NVC, PEquSCA57) == 592);
static_assert(offsetof(R_NVC, LeftDBRef) == 600);
static_assert(offsetof(R_NVC, RightDBRef) == 604);
static_assert(offsetof(R_NVC, HDLeftDBRef) == 608);
static_assert(offsetof(R_NVC, HDRightDBRef) == 612);
static_assert(offsetof(R_NVC, HDAudioLowRect) == 616);
static_assert(offsetof(R_NVC, BEquMod) == 618);
static_assert(offsetof(R_NVC, BEquAudio) == 626);
static_assert(offsetof(R_NVC, BEquHDAudio) == 634);
static_assert(offsetof(R_NVC, MPXDACGain) == 644);
static_assert(offsetof(R_NVC, AudioDACGain) == 648);

// ---------------------------------------------------------------------------
// Responses (receiver to client)
// ---------------------------------------------------------------------------

struct RES_RMT_GET_FW_VER {
    TResponseHeader Header; // its TimeStamp seeds the authorization digest
    char Ver[10];
    char Date[13];
    char Time[9];
};
static_assert(sizeof(RES_RMT_GET_FW_VER) == 46);
static_assert(offsetof(RES_RMT_GET_FW_VER, Header) == 0);
static_assert(offsetof(RES_RMT_GET_FW_VER, Ver) == 14);
static_assert(offsetof(RES_RMT_GET_FW_VER, Date) == 24);
static_assert(offsetof(RES_RMT_GET_FW_VER, Time) == 37);

struct RES_RMT_GET_AUTHORIZE {
    TResponseHeader Header;
    uint8_t digest[16];
};
static_assert(sizeof(RES_RMT_GET_AUTHORIZE) == 30);
static_assert(offsetof(RES_RMT_GET_AUTHORIZE, digest) == 14);

struct RES_RMT_GET_NV {
    TResponseHeader Header;
    R_NV NV;
};
static_assert(sizeof(RES_RMT_GET_NV) == 94);
static_assert(offsetof(RES_RMT_GET_NV, NV) == 14);

struct RES_RMT_GET_NVC {
    TResponseHeader Header;
    R_NVC NVC;
};
static_assert(sizeof(RES_RMT_GET_NVC) == 666);
static_assert(offsetof(RES_RMT_GET_NVC, NVC) == 14);

struct RES_RMT_SET_FREQ {
    TResponseHeader Header;
    int32_t Frequency; // kHz
};
static_assert(sizeof(RES_RMT_SET_FREQ) == 18);
static_assert(offsetof(RES_RMT_SET_FREQ, Frequency) == 14);

struct R_SYSFLAGS {
    E_QUALITY quality;
    E_SWSTEREO stereo;
    E_RDSSTATUS rds;
    E_TOOHI rf_too_hi;
    E_TOOLOW rf_too_lo;
    E_AGC rf_agc;
};
static_assert(sizeof(R_SYSFLAGS) == 6);
static_assert(offsetof(R_SYSFLAGS, quality) == 0);
static_assert(offsetof(R_SYSFLAGS, stereo) == 1);
static_assert(offsetof(R_SYSFLAGS, rds) == 2);
static_assert(offsetof(R_SYSFLAGS, rf_too_hi) == 3);
static_assert(offsetof(R_SYSFLAGS, rf_too_lo) == 4);
static_assert(offsetof(R_SYSFLAGS, rf_agc) == 5);

// The periodic basic-measurement frame.
struct RES_RMT_GET_PAR_BASIC {
    TResponseHeader Header;
    int32_t Frequency; // kHz
    E_DMPH Deemphasis;
    E_SCA SCA;
    E_SWSTEREO swStereo;
    E_SINPUT Input;
    E_ATT swATT; // the attenuator switch setting
    E_ATT ATT;   // the attenuation in effect
    E_RDSMODE RBDSMode;
    uint16_t rf_lvl;
    uint16_t mpath_lvl;
    uint16_t mpx_lvl;
    uint16_t mpxp_lvl;
    uint16_t mpxn_lvl;
    int16_t mpx_power_lvl;
    uint16_t pilot_lvl;
    uint16_t sca_lvl;
    int16_t left_lvl;
    int16_t right_lvl;
    int16_t lpr_lvl;
    int16_t lmr_lvl;
    int16_t hd_left_lvl;
    int16_t hd_right_lvl;
    R_SYSFLAGS dev_flags;
};
static_assert(sizeof(RES_RMT_GET_PAR_BASIC) == 59);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, Header) == 0);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, Frequency) == 14);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, Deemphasis) == 18);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, SCA) == 19);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, swStereo) == 20);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, Input) == 21);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, swATT) == 22);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, ATT) == 23);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, RBDSMode) == 24);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, rf_lvl) == 25);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, mpath_lvl) == 27);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, mpx_lvl) == 29);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, mpxp_lvl) == 31);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, mpxn_lvl) == 33);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, mpx_power_lvl) == 35);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, pilot_lvl) == 37);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, sca_lvl) == 39);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, left_lvl) == 41);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, right_lvl) == 43);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, lpr_lvl) == 45);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, lmr_lvl) == 47);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, hd_left_lvl) == 49);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, hd_right_lvl) == 51);
static_assert(offsetof(RES_RMT_GET_PAR_BASIC, dev_flags) == 53);

// RDS sub-records.
struct LCD_RDS_BASIC {
    uint16_t Flags;
    uint16_t PI;
    uint16_t BER;
    uint8_t PTY;
    char PS[9];
};
static_assert(sizeof(LCD_RDS_BASIC) == 16);
static_assert(offsetof(LCD_RDS_BASIC, Flags) == 0);
static_assert(offsetof(LCD_RDS_BASIC, PI) == 2);
static_assert(offsetof(LCD_RDS_BASIC, BER) == 4);
static_assert(offsetof(LCD_RDS_BASIC, PTY) == 6);
static_assert(offsetof(LCD_RDS_BASIC, PS) == 7);

struct LCD_RDS_RT {
    char RT[65];
};
static_assert(sizeof(LCD_RDS_RT) == 65);

struct R_AFList {
    uint8_t Frequency; // an RDS AF code
    E_AFType AFType;
};
static_assert(sizeof(R_AFList) == 2);
static_assert(offsetof(R_AFList, Frequency) == 0);
static_assert(offsetof(R_AFList, AFType) == 1);

struct LCD_RDS_AFL {
    R_AFList AFList[30];
    uint8_t DeclaredAFNumber;
    uint8_t TuningFrequency;
    uint8_t Total;
    uint8_t Flags;
    uint8_t afPad;
    uint8_t lastf1;
    uint8_t lastf2;
};
static_assert(sizeof(LCD_RDS_AFL) == 67);
static_assert(offsetof(LCD_RDS_AFL, AFList) == 0);
static_assert(offsetof(LCD_RDS_AFL, DeclaredAFNumber) == 60);
static_assert(offsetof(LCD_RDS_AFL, TuningFrequency) == 61);
static_assert(offsetof(LCD_RDS_AFL, Total) == 62);
static_assert(offsetof(LCD_RDS_AFL, Flags) == 63);
static_assert(offsetof(LCD_RDS_AFL, afPad) == 64);
static_assert(offsetof(LCD_RDS_AFL, lastf1) == 65);
static_assert(offsetof(LCD_RDS_AFL, lastf2) == 66);

struct LCD_RDS_CT {
    uint16_t MJD1[4];
    uint16_t MJD[2];
    uint16_t year;
    uint8_t month;
    uint8_t day;
    uint8_t weekday;
    uint8_t dummy;
    uint8_t Hours;
    uint8_t Minutes;
    uint8_t Offset;
    uint8_t h;
    uint8_t m;
    uint8_t isReceived;
};
static_assert(sizeof(LCD_RDS_CT) == 24);
static_assert(offsetof(LCD_RDS_CT, MJD1) == 0);
static_assert(offsetof(LCD_RDS_CT, MJD) == 8);
static_assert(offsetof(LCD_RDS_CT, year) == 12);
static_assert(offsetof(LCD_RDS_CT, month) == 14);
static_assert(offsetof(LCD_RDS_CT, day) == 15);
static_assert(offsetof(LCD_RDS_CT, weekday) == 16);
static_assert(offsetof(LCD_RDS_CT, dummy) == 17);
static_assert(offsetof(LCD_RDS_CT, Hours) == 18);
static_assert(offsetof(LCD_RDS_CT, Minutes) == 19);
static_assert(offsetof(LCD_RDS_CT, Offset) == 20);
static_assert(offsetof(LCD_RDS_CT, h) == 21);
static_assert(offsetof(LCD_RDS_CT, m) == 22);
static_assert(offsetof(LCD_RDS_CT, isReceived) == 23);

struct LCD_RDS_STAT {
    uint8_t GroupsA[16];
    uint8_t GroupsB[16];
    uint16_t GroupsAReceived;
    uint16_t GroupsBReceived;
};
static_assert(sizeof(LCD_RDS_STAT) == 36);
static_assert(offsetof(LCD_RDS_STAT, GroupsA) == 0);
static_assert(offsetof(LCD_RDS_STAT, GroupsB) == 16);
static_assert(offsetof(LCD_RDS_STAT, GroupsAReceived) == 32);
static_assert(offsetof(LCD_RDS_STAT, GroupsBReceived) == 34);

// The periodic RDS frame.
struct RES_RMT_PER_RDS {
    TResponseHeader Header;
    LCD_RDS_BASIC RDSBasic;
    LCD_RDS_RT RDSTextA;
    LCD_RDS_RT RDSTextB;
    LCD_RDS_AFL RDSAFList;
    LCD_RDS_CT RDSTime;
    LCD_RDS_STAT RDSStat;
};
static_assert(sizeof(RES_RMT_PER_RDS) == 287);
static_assert(offsetof(RES_RMT_PER_RDS, RDSBasic) == 14);
static_assert(offsetof(RES_RMT_PER_RDS, RDSTextA) == 30);
static_assert(offsetof(RES_RMT_PER_RDS, RDSTextB) == 95);
static_assert(offsetof(RES_RMT_PER_RDS, RDSAFList) == 160);
static_assert(offsetof(RES_RMT_PER_RDS, RDSTime) == 227);
static_assert(offsetof(RES_RMT_PER_RDS, RDSStat) == 251);

// The periodic signal-trace frame (oscilloscope, spectra, stereo measure).
// The 1024 samples are one block read either unsigned or signed. Read them by
// element (rec.SignalU[i]); the struct is packed, so never take the array's
// address as an aligned uint16_t*.
struct RES_RMT_PER_SIGNAL {
    TResponseHeader Header;
    uint8_t InterfaceCode;
    uint8_t IsFFT;
    E_SRC Source;
    float SrcRef;
    float ScaleRef;
    float AGCGain;
    uint16_t SRate;
    uint16_t SigLength;
    union {
        uint16_t SignalU[1024];
        int16_t SignalS[1024];
    };
};
static_assert(sizeof(RES_RMT_PER_SIGNAL) == 2081);
static_assert(offsetof(RES_RMT_PER_SIGNAL, InterfaceCode) == 14);
static_assert(offsetof(RES_RMT_PER_SIGNAL, IsFFT) == 15);
static_assert(offsetof(RES_RMT_PER_SIGNAL, Source) == 16);
static_assert(offsetof(RES_RMT_PER_SIGNAL, SrcRef) == 17);
static_assert(offsetof(RES_RMT_PER_SIGNAL, ScaleRef) == 21);
static_assert(offsetof(RES_RMT_PER_SIGNAL, AGCGain) == 25);
static_assert(offsetof(RES_RMT_PER_SIGNAL, SRate) == 29);
static_assert(offsetof(RES_RMT_PER_SIGNAL, SigLength) == 31);
static_assert(offsetof(RES_RMT_PER_SIGNAL, SignalU) == 33);
static_assert(offsetof(RES_RMT_PER_SIGNAL, SignalS) == 33);

#pragma pack(pop)

// ---------------------------------------------------------------------------
// Reading and writing records
// ---------------------------------------------------------------------------

// Copies the first sizeof(T) bytes of a received payload into out. A payload
// shorter than the record is refused (returns false, out untouched): a record
// cut short by the sender is dropped rather than half-read.
template <class T> [[nodiscard]] bool ReadRecord(const QByteArray& payload, T& out) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (payload.size() < static_cast<qsizetype>(sizeof(T))) {
        return false;
    }
    std::memcpy(&out, payload.constData(), sizeof(T));
    return true;
}

// The first 14 bytes of a received payload, which classify it.
[[nodiscard]] inline bool ReadResponseHeader(const QByteArray& payload, TResponseHeader& out) {
    return ReadRecord(payload, out);
}

// The bytes of a record as they go on the wire.
template <class T> [[nodiscard]] QByteArray RecordBytes(const T& rec) {
    static_assert(std::is_trivially_copyable_v<T>);
    return QByteArray(reinterpret_cast<const char*>(&rec), static_cast<qsizetype>(sizeof(T)));
}

// Command payloads, ready for framing. Each starts from its template.
[[nodiscard]] QByteArray MakeRmtGetFwVer();
[[nodiscard]] QByteArray MakeRmtGetNV();
[[nodiscard]] QByteArray MakeRmtGetNVC();
[[nodiscard]] QByteArray MakeRmtGetForbid();
// periodMs is the basic-frame period in milliseconds; the receiver counts in
// 50 ms units (integer division), 0 stops the frames. Periods beyond the
// one-byte range are sent as the longest period the receiver can take.
[[nodiscard]] QByteArray MakeRmtSetParBasic(int periodMs);
// digest: the 16 bytes of AuthDigest(); shorter input is zero-filled, longer cut.
[[nodiscard]] QByteArray MakeRmtGetAuthorize(const QByteArray& digest);
[[nodiscard]] QByteArray MakeRmtSetFreq(int32_t frequencyKHz);
[[nodiscard]] QByteArray MakeRmtSetFFT(E_ATT att, E_SCA sca, E_FFTWIN window, E_SRC source,
                                       E_REFRESH refresh);
[[nodiscard]] QByteArray MakeRmtSetScope(E_ATT swAtt, E_SCA sca, E_SRC source, E_REFRESH refresh);
[[nodiscard]] QByteArray MakeRmtSetSwitches(int32_t frequencyKHz, E_DMPH deemphasis, E_SCA sca,
                                            E_SWSTEREO stereo, E_SINPUT input, E_ATT swAtt,
                                            E_RDSMODE rdsMode);

// The authorization digest: MD5 over the 8 bytes of the firmware-version
// response's time stamp (least significant first) followed by the password's
// stored 8-bit characters, without terminator or length. Returns 16 bytes.
[[nodiscard]] QByteArray AuthDigest(int64_t timeStamp, const QByteArray& passwordBytes);
