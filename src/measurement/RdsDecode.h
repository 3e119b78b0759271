#pragma once
// Decoding of the receiver's periodic RDS record into the texts of the RDS
// page. The page only displays a TRdsTexts; every rule about what a field
// shows lives here.

#include "VantorCommands.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

// (value AND mask) shifted down so the mask's lowest set bit lands on bit 0.
[[nodiscard]] uint32_t GetBits(uint32_t value, uint32_t mask);

// Text of one decoder-identification bit of the 4-bit DI value: item 0
// dynamic PTY (d3), 1 compression (d2), 2 artificial head (d1), 3 stereo (d0).
// Any other item leaves result unchanged.
void GetDI(uint32_t DI, int item, QString& result);
[[nodiscard]] QString GetDI(uint32_t DI, int item);

// Text of an alternative-frequency code: "" for 0, the frequency in MHz
// ("%3.1f") for 1..204, "Filler" for 205, "No AF exists" for 224, the number
// of AFs that follow for 225..249, "LF/MF follows" for 250; the codes left
// (206..223, 251..255) are unassigned and read "Unassigned code N".
[[nodiscard]] QString AF2Freq(uint8_t code);
// Text of the code after "LF/MF follows": a long-wave frequency for 1..15
// (153 kHz on, 9 kHz steps), a medium-wave one for 16..135 (531 kHz on), ""
// for 0, else unassigned.
[[nodiscard]] QString AFLFMFText(uint8_t code);

// The local time offset of the clock time, as the 4A group carries it: half
// hours in bits 0-4, bit 5 set west of Greenwich. "+1:00", "-5:00", "+5:30".
[[nodiscard]] QString LocalOffsetText(uint8_t offset);

// RBDS call letters of a PI code, "----" when the code has none.
[[nodiscard]] QString PIToUsCallSign(uint16_t PI);

// Programme type names by PTY in RDS and in RBDS mode. A PTY outside 0..31
// has no name; it shows as its number.
[[nodiscard]] QString PTYName(uint8_t pty, E_RDSMODE mode);

// "Mon".."Sun" for 1..7 and "Jan".."Dec" for 1..12; other values show as
// their number.
[[nodiscard]] QString DayOfWeekName(int weekday);
[[nodiscard]] QString MonthName(int month);

// What the RDS page shows.
struct TRdsTexts {
    QString PS;
    QString PI;
    QString PICaption = QStringLiteral("PI");
    QString PTY;
    QString TA;
    QString TP;
    QString MS;
    QString DI;
    QString DIText;
    QString EON;
    QString BER;
    QString RTA;
    QString RTB;
    QString AFTotal;
    QString AFMethod;
    QStringList AFList;
    QString Day;
    QString DayOfWeek;
    QString Month;
    QString Year;
    QString Hour;
    QString Minutes;
    QString Offset;
    // Group detector: bit n of GroupsAReceived / GroupsBReceived.
    std::array<bool, 16> GroupsA{};
    std::array<bool, 16> GroupsB{};

    // The page after the window's Clear: every field empty, the AF total
    // "not transmitted" and the AF method "unknown". The group indicators are
    // switched off by the window's Reset, which Cleared() also reflects.
    [[nodiscard]] static TRdsTexts Cleared();

    bool operator==(const TRdsTexts&) const = default;
};

// The page's texts after showing rec, decoded in the given RDS mode, starting
// from the texts it showed before (fields without a defined text, and the
// clock while no clock time has been received, keep their previous value).
[[nodiscard]] TRdsTexts DecodeRds(const RES_RMT_PER_RDS& rec, E_RDSMODE mode, const TRdsTexts& previous);
