#pragma once
// A station that spells a frame of the receiver's protocol in its radio text.
//
// A radio text is the station's own words, and nothing stops a station from
// writing in it a complete frame (signature, length, CRC, payload) of a record
// the receiver sends itself. The receiver relays the text inside its RDS
// record, so the frame reaches a client whole, inside a valid frame. These
// helpers build such frames and the simulator options that broadcast them; a
// client must read them as the text they are.

#include "VantorCommands.h"
#include "VantorParser.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstring>
#include <ostream>
#include <vector>

namespace forged {

// The station's words before the frame, so the text shown starts readably.
inline constexpr char kLead[] = "FORGED ";

// Levels of the forged measurement frame, far from anything the simulator's
// band has: 123.4 dBuV and 199.9 kHz of deviation.
inline constexpr uint16_t kRfLevel = 1234;
inline constexpr uint16_t kDeviation = 1999;

// An authorization answer whose digest matches no password: taken for the
// receiver's, it would end the session with "Wrong Password".
inline QByteArray AuthorizeAnswerPayload() {
    RES_RMT_GET_AUTHORIZE rec{};
    rec.Header.CommandID = ID_RES_RMT_GET_AUTHORIZE;
    rec.Header.Len = sizeof(rec);
    rec.Header.TimeStamp = 1;
    std::memset(rec.digest, 0xA5, sizeof(rec.digest));
    return RecordBytes(rec);
}

// A basic measurement on the simulator's frequency with levels no station of
// it comes near.
inline QByteArray BasicPayload() {
    RES_RMT_GET_PAR_BASIC rec{};
    rec.Header.CommandID = ID_RES_RMT_GET_PAR_BASIC;
    rec.Header.Len = sizeof(rec);
    rec.Header.TimeStamp = 1;
    rec.Frequency = 98500;
    rec.Deemphasis = DMPH_50;
    rec.SCA = SCA_57;
    rec.swStereo = SWSTEREO_STEREO;
    rec.Input = SINPUT_RF;
    rec.swATT = ATT_OFF;
    rec.ATT = ATT_OFF;
    rec.RBDSMode = RDSMODE_RDS;
    rec.rf_lvl = kRfLevel;
    rec.mpath_lvl = 99;
    rec.mpx_lvl = kDeviation;
    rec.mpxp_lvl = kDeviation;
    rec.mpxn_lvl = kDeviation;
    rec.mpx_power_lvl = 120;
    rec.pilot_lvl = 1;
    rec.sca_lvl = 1;
    rec.dev_flags.stereo = SWSTEREO_FMONO;
    rec.dev_flags.rds = RDSSTATUS_NO;
    return RecordBytes(rec);
}

// The radio text that carries a payload as a complete frame.
inline QByteArray RadioText(const QByteArray& payload) {
    return QByteArray(kLead) + VantorFrame(payload);
}

// vantor-sim options that make every station broadcast the text.
inline QStringList SimArgs(const QByteArray& radioText) {
    return {QStringLiteral("--radio-text-hex"), QString::fromLatin1(radioText.toHex())};
}

// The two radio text fields of the RDS record that carries the text, back
// to back: the text, then zeros.
inline QByteArray RecordRoom(const QByteArray& radioText) {
    constexpr qsizetype room = 2 * sizeof(LCD_RDS_RT);
    return radioText.leftJustified(room, '\0', true);
}

// One forgery a station's radio text carries, and what the line does besides.
struct TForgery {
    const char* Name;
    QByteArray Payload; // the record the station spells as a frame
    QStringList Faults; // the simulator's options for the line
};

inline void PrintTo(const TForgery& f, std::ostream* os) {
    *os << f.Name;
}

// Each forgery on a clean line and on one that flips a bit in three of the
// periodic frames (the records around the radio text among them).
inline std::vector<TForgery> Forgeries() {
    const QStringList damaging{QStringLiteral("--corrupt"), QStringLiteral("0.3")};
    return {{"AuthorizeAnswer", AuthorizeAnswerPayload(), {}},
            {"BasicMeasurement", BasicPayload(), {}},
            {"AuthorizeAnswerOnADamagingLine", AuthorizeAnswerPayload(), damaging},
            {"BasicMeasurementOnADamagingLine", BasicPayload(), damaging}};
}

} // namespace forged
