/*
 * Checks the RDS decoding helpers and the whole-record decoder against hand-worked values.
 * ExpectedCallSign restates the RBDS call-letter rule on its own, and one test compares
 * PIToUsCallSign with it for all 65536 PI codes, while a parameterized suite pins the boundary and
 * exception cases. Record builds one zeroed RES_RMT_PER_RDS with every field set. Later tests copy
 * it, change one field and run DecodeRds, passing a previous TRdsTexts page where the decoder may
 * keep older text. The small lookups (GetBits, GetDI, AF2Freq and the name tables) are tested
 * first on their own.
 */
#include "RdsDecode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// An independent statement of the RBDS call-letter rule.
const std::map<int, std::string>& Exceptions() {
    // Function-local static, so the table is built once and shared by every lookup; its keys are
    // codes after the A and AF rewrites in ExpectedCallSign, not raw PI values.
    static const std::map<int, std::string> m = {
        {0x3AD, "CKGE"},  {0x4020, "KSFW"},   {0x6346, "WFNY"}, {0x673C, "WHAY"}, {0x67AE, "WHFI"},
        {0x6AF6, "WILQ"}, {0x6B20, "WING"},   {0x6EDA, "WJXY"}, {0x9950, "KEX"},  {0x9951, "KFH"},
        {0x9952, "KFI"},  {0x9953, "KGA"},    {0x9954, "KGO"},  {0x9955, "KGU"},  {0x9956, "KGW"},
        {0x9957, "KGY"},  {0x9958, "KID"},    {0x9959, "KIT"},  {0x995A, "KJR"},  {0x995B, "KLO"},
        {0x995C, "KLZ"},  {0x995D, "KMA"},    {0x995E, "KMJ"},  {0x995F, "KNX"},  {0x9960, "KOA"},
        {0x9964, "KQV"},  {0x9965, "KSL"},    {0x9966, "KUJ"},  {0x9967, "KVI"},  {0x9968, "KWG"},
        {0x996B, "KYW"},  {0x996D, "WBZ"},    {0x996E, "WDZ"},  {0x996F, "WEW"},  {0x9971, "WGL"},
        {0x9972, "WGN"},  {0x9973, "WGR"},    {0x9975, "WHA"},  {0x9976, "WHB"},  {0x9977, "WHK"},
        {0x9978, "WHO"},  {0x997A, "WIP"},    {0x997B, "WJR"},  {0x997C, "WKY"},  {0x997D, "WLS"},
        {0x997E, "WLW"},  {0x9981, "WOC"},    {0x9983, "WOL"},  {0x9984, "WOR"},  {0x9988, "WWJ"},
        {0x9989, "WWL"},  {0x9990, "KDB"},    {0x9991, "KGB"},  {0x9992, "KOY"},  {0x9993, "KPQ"},
        {0x9994, "KSD"},  {0x9995, "KUT"},    {0x9996, "KXL"},  {0x9997, "KXO"},  {0x9999, "WBT"},
        {0x999A, "WGH"},  {0x999B, "WGY"},    {0x999C, "WHP"},  {0x999D, "WIL"},  {0x999E, "WMC"},
        {0x999F, "WMT"},  {0x99A0, "WOI"},    {0x99A1, "WOW"},  {0x99A2, "WRR"},  {0x99A3, "WSB"},
        {0x99A4, "WSM"},  {0x99A5, "KBW"},    {0x99A6, "KCY"},  {0x99A7, "KDF"},  {0x99AA, "KHQ"},
        {0x99AB, "KOB"},  {0x99B3, "WIS"},    {0x99B4, "WJW"},  {0x99B5, "WJZ"},  {0x99B9, "WRC"},
        {0xC006, "CBCK"}, {0xC008, "CJBC-1"}, {0xCB27, "CBLJ"}, {0xCB29, "CBEB"}, {0xCB2A, "CBLG"},
        {0xCB2C, "CBQT"}, {0xCB41, "CBA-FM"}, {0xCB42, "CBCT"}, {0xCB4D, "CBHM"},
    };
    return m;
}

// Rewrites A-prefixed codes, then looks the code up in the exception table, and otherwise spells K
// or W letters; a code outside both letter ranges gives "----".
std::string ExpectedCallSign(int pi) {
    // Always four uppercase digits with leading zeros, so the prefix checks below see the same
    // positions: 0x3AD becomes "03AD".
    std::string hex = QString::asprintf("%04X", pi).toStdString();
    // AFxx becomes xx00: 0xAF21 gives "2100" = 8448, and 8448 − 4096 = 4352 = 6·676 + 11·26 + 10,
    // which spells KGLK.
    if (hex.substr(0, 2) == "AF") {
        hex = hex.substr(2, 2) + "00";
    }
    // Axyz drops the A and puts a zero after its next digit: 0xA123 gives "1023" = 4131, n = 35 =
    // 0·676 + 1·26 + 9, so KABJ. This runs after the AF rewrite, so a rewritten code that starts
    // with A is rewritten again.
    if (hex[0] == 'A') {
        hex = std::string(1, hex[1]) + "0" + hex.substr(2);
    }
    // The exception table is consulted before the ranges, so an entry overrides whatever the
    // arithmetic would spell.
    const int code = std::stoi(hex, nullptr, 16);
    if (const auto it = Exceptions().find(code); it != Exceptions().end()) {
        return it->second;
    }
    // K from 0x1000, W from 0x54A8; the rest is a three-digit base-26 number.
    static const std::string letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::string out;
    int n;
    // Each range holds 26³ = 17576 codes: 0x1000 gives KAAA and 0x54A7 gives n = 17575, KZZZ;
    // 0x54A8 starts W at WAAA and 0x994F ends it at WZZZ.
    if (code >= 4096 && code <= 21671) {
        out = "K";
        n = code - 4096;
    } else if (code >= 21672 && code <= 39247) {
        out = "W";
        n = code - 21672;
    } else {
        return "----";
    }
    // n is read as three base-26 digits, most significant first, each indexing the alphabet.
    out += letters[static_cast<size_t>(n / (26 * 26))];
    out += letters[static_cast<size_t>(n / 26 % 26)];
    out += letters[static_cast<size_t>(n % 26)];
    return out;
}

TEST(RdsDecode, CallSignsOverTheWhole16BitRange) {
    int mismatches = 0;
    for (int pi = 0; pi <= 0xFFFF; ++pi) {
        const std::string got = PIToUsCallSign(static_cast<uint16_t>(pi)).toStdString();
        const std::string want = ExpectedCallSign(pi);
        // Only the first ten mismatches are reported, but every one is counted, so the final check
        // fails on any of them.
        if (got != want && ++mismatches <= 10) {
            ADD_FAILURE() << std::hex << pi << ": " << got << " != " << want;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

// One expected decoding: a PI code and the exact text it must produce.
struct TCallCase {
    uint16_t PI;
    const char* Text;
};

class CallSignExamples : public ::testing::TestWithParam<TCallCase> {};

TEST_P(CallSignExamples, Decode) {
    EXPECT_EQ(PIToUsCallSign(GetParam().PI).toStdString(), GetParam().Text) << std::hex << GetParam().PI;
}

// The cases cover both ends of the K and W ranges, the codes just outside them (0x0FFF, 0x9961),
// both A-prefix rewrites and three exception entries, one of them longer than four letters.
INSTANTIATE_TEST_SUITE_P(Cases, CallSignExamples,
                         ::testing::Values(TCallCase{0x54A7, "KZZZ"}, TCallCase{0x994F, "WZZZ"},
                                           TCallCase{0x0FFF, "----"}, TCallCase{0xAF21, "KGLK"},
                                           TCallCase{0xA123, "KABJ"}, TCallCase{0x9950, "KEX"},
                                           TCallCase{0x9961, "----"}, TCallCase{0x54A8, "WAAA"},
                                           TCallCase{0x4020, "KSFW"}, TCallCase{0x1000, "KAAA"},
                                           TCallCase{0x03AD, "CKGE"}, TCallCase{0xC008, "CJBC-1"}));

// GetBits keeps the masked bits and shifts them down to bit 0: 0xABCD under 0x0F00 gives 0xB. A
// zero mask gives 0, and the top bit of a 32-bit value still comes out as 1.
TEST(RdsDecode, GetBits) {
    EXPECT_EQ(GetBits(0xABCD, 0x0F00), 0xBu);
    EXPECT_EQ(GetBits(0x00C0, 0x00C0), 3u);
    EXPECT_EQ(GetBits(0x0080, 0x00C0), 2u);
    EXPECT_EQ(GetBits(0x1234, 0), 0u);
    EXPECT_EQ(GetBits(0x0003, 0x0003), 3u);
    EXPECT_EQ(GetBits(0x80000000u, 0x80000000u), 1u);
    // Bit 1 of 0x06 is set, so mask 2 yields 1.
    EXPECT_EQ(GetBits(0x06, 2), 1u);
}

// The index picks one of four decoder-identification flags; 1 and 0xE differ in each of bits 0..3,
// so every flag is seen in both states.
TEST(RdsDecode, DecoderIdentification) {
    EXPECT_EQ(GetDI(1, 0), QStringLiteral("Static"));
    EXPECT_EQ(GetDI(1, 1), QStringLiteral("Not Compressed"));
    EXPECT_EQ(GetDI(1, 2), QStringLiteral("Not AH"));
    EXPECT_EQ(GetDI(1, 3), QStringLiteral("STEREO"));
    EXPECT_EQ(GetDI(0xE, 0), QStringLiteral("Dynamic"));
    EXPECT_EQ(GetDI(0xE, 1), QStringLiteral("Compressed"));
    EXPECT_EQ(GetDI(0xE, 2), QStringLiteral("AH"));
    EXPECT_EQ(GetDI(0xE, 3), QStringLiteral("MONO"));
    // An index past 3 leaves the caller's string as it was, which the three-argument form makes
    // visible.
    QString s = QStringLiteral("kept");
    GetDI(0xF, 4, s);
    EXPECT_EQ(s, QStringLiteral("kept"));
}

// Every AF code of the VHF table: 1..204 are frequencies, the rest are the
// filler, the count codes and the LF/MF announcement, or unassigned.
TEST(RdsDecode, AlternativeFrequencyCodes) {
    struct Case {
        int code;
        const char* text;
    };
    // Codes 1..204 read as 87.5 plus a tenth of the code, so 100 gives 97.5; 225..249 announce
    // code − 224 frequencies, so 249 announces 25. Code 0 gives an empty string.
    const Case cases[] = {
        {0, ""},
        {1, "87.6"},
        {100, "97.5"},
        {204, "107.9"},
        {205, "Filler"},
        {206, "Unassigned code 206"},
        {223, "Unassigned code 223"},
        {224, "No AF exists"},
        {225, "1 AF follows"},
        {226, "2 AFs follow"},
        {249, "25 AFs follow"},
        {250, "LF/MF follows"},
        {251, "Unassigned code 251"},
        {255, "Unassigned code 255"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AF2Freq(static_cast<uint8_t>(c.code)), QString::fromLatin1(c.text)) << c.code;
    // No code above 204 reads as a frequency.
    for (int code = 205; code <= 255; ++code)
        EXPECT_FALSE(AF2Freq(static_cast<uint8_t>(code)).contains(QLatin1Char('.'))) << code;
}

// The same PTY number names different genres in RDS and RBDS mode. Numbers beyond a table, day 0
// and month 13 come back as the plain decimal number.
TEST(RdsDecode, NameTables) {
    EXPECT_EQ(PTYName(0, RDSMODE_RDS), QStringLiteral("None"));
    EXPECT_EQ(PTYName(18, RDSMODE_RDS), QStringLiteral("Children's Progs"));
    EXPECT_EQ(PTYName(31, RDSMODE_RDS), QStringLiteral("Alarm"));
    EXPECT_EQ(PTYName(2, RDSMODE_RBDS), QStringLiteral("Information"));
    EXPECT_EQ(PTYName(17, RDSMODE_RBDS), QStringLiteral("Soft R & B"));
    for (uint8_t p = 24; p <= 28; ++p) {
        EXPECT_EQ(PTYName(p, RDSMODE_RBDS), QStringLiteral("Unassigned"));
    }
    EXPECT_EQ(PTYName(30, RDSMODE_RBDS), QStringLiteral("Emergency Test"));
    EXPECT_EQ(PTYName(40, RDSMODE_RDS), QStringLiteral("40"));
    EXPECT_EQ(DayOfWeekName(1), QStringLiteral("Mon"));
    EXPECT_EQ(DayOfWeekName(7), QStringLiteral("Sun"));
    EXPECT_EQ(DayOfWeekName(0), QStringLiteral("0"));
    EXPECT_EQ(MonthName(1), QStringLiteral("Jan"));
    EXPECT_EQ(MonthName(12), QStringLiteral("Dec"));
    EXPECT_EQ(MonthName(13), QStringLiteral("13"));
}

// Starts from an all-zero record, so every field not set here, and every text byte after the
// copied characters, is zero. Tests take a copy and change single fields.
RES_RMT_PER_RDS Record() {
    RES_RMT_PER_RDS r;
    std::memset(&r, 0, sizeof r);
    r.Header.CommandID = ID_RES_RMT_PER_RDS;
    std::memcpy(r.RDSBasic.PS, "RADIO 1", 7);
    r.RDSBasic.PI = 0x0ABC;
    r.RDSBasic.PTY = 10;
    r.RDSBasic.BER = 123;
    // TA on, TP off, music, EON on, DI 1
    r.RDSBasic.Flags = 0x0002 | (1 << 2) | (2 << 4) | (3 << 6) | (1 << 8);
    std::memcpy(r.RDSTextA.RT, "Now playing", 11);
    // With no zero byte in RT B, the decoded text must end at the field's length; the test expects
    // 65 characters.
    std::memset(r.RDSTextB.RT, 'B', sizeof r.RDSTextB.RT); // no terminator
    r.RDSAFList.Total = 3;
    r.RDSAFList.AFList[0].Frequency = 1;
    r.RDSAFList.AFList[1].Frequency = 205;
    r.RDSAFList.AFList[2].Frequency = 100;
    // Bit 1 set selects method B.
    r.RDSAFList.Flags = 0x02;
    r.RDSTime.isReceived = 1;
    r.RDSTime.year = 2026;
    r.RDSTime.month = 12;
    r.RDSTime.day = 13;
    r.RDSTime.weekday = 7;
    r.RDSTime.Hours = 4;
    r.RDSTime.Minutes = 5;
    // 5 half hours with the sign bit clear reads +2:30.
    r.RDSTime.Offset = 5;
    // Bits 0 and 15 of the A groups and bit 2 of the B groups, so both ends of the bit array are
    // checked.
    r.RDSStat.GroupsAReceived = 0x8001;
    r.RDSStat.GroupsBReceived = 0x0004;
    return r;
}

TEST(RdsDecode, ShowsEveryFieldInRdsMode) {
    const auto t = DecodeRds(Record(), RDSMODE_RDS, TRdsTexts::Cleared());
    EXPECT_EQ(t.PS, QStringLiteral("RADIO 1"));
    // The PI is printed in hex, padded to at least three digits.
    EXPECT_EQ(t.PI, QStringLiteral("ABC"));
    EXPECT_EQ(t.PICaption, QStringLiteral("PI"));
    EXPECT_EQ(t.PTY, QStringLiteral("Pop Music"));
    EXPECT_EQ(t.TA, QStringLiteral("ON"));
    EXPECT_EQ(t.TP, QStringLiteral("OFF"));
    EXPECT_EQ(t.MS, QStringLiteral("MUSIC"));
    EXPECT_EQ(t.EON, QStringLiteral("ON"));
    EXPECT_EQ(t.DI, QStringLiteral("1"));
    EXPECT_EQ(t.DIText, QStringLiteral("Static, Not Compressed, Not AH, STEREO"));
    // BER 123 prints as 123 / 10000.
    EXPECT_EQ(t.BER, QStringLiteral("0.0123"));
    EXPECT_EQ(t.RTA, QStringLiteral("Now playing"));
    EXPECT_EQ(t.RTB, QString(65, QLatin1Char('B')));
    EXPECT_EQ(t.AFTotal, QStringLiteral("3"));
    EXPECT_EQ(t.AFMethod, QStringLiteral("B"));
    // Each AF code goes through AF2Freq, so the filler code 205 stays in the list as text.
    EXPECT_EQ(t.AFList,
              (QStringList{QStringLiteral("87.6"), QStringLiteral("Filler"), QStringLiteral("97.5")}));
    EXPECT_EQ(t.Day, QStringLiteral("13"));
    EXPECT_EQ(t.DayOfWeek, QStringLiteral("Sun"));
    EXPECT_EQ(t.Month, QStringLiteral("Dec"));
    EXPECT_EQ(t.Year, QStringLiteral("2026"));
    EXPECT_EQ(t.Hour, QStringLiteral("4"));
    EXPECT_EQ(t.Minutes, QStringLiteral("5"));
    EXPECT_EQ(t.Offset, QStringLiteral("+2:30"));
    EXPECT_TRUE(t.GroupsA[0]);
    EXPECT_TRUE(t.GroupsA[15]);
    EXPECT_FALSE(t.GroupsA[1]);
    EXPECT_TRUE(t.GroupsB[2]);
    EXPECT_FALSE(t.GroupsB[0]);
}

TEST(RdsDecode, PICodeInRdsMode) {
    auto r = Record();
    // 0x0000 and 0x00F0 show the padding: leading zeros are dropped only down to three digits.
    for (const auto& [pi, text] : std::map<uint16_t, const char*>{
             {0x0ABC, "ABC"}, {0xC201, "C201"}, {0x0000, "000"}, {0x00F0, "0F0"}}) {
        r.RDSBasic.PI = pi;
        EXPECT_EQ(DecodeRds(r, RDSMODE_RDS, TRdsTexts::Cleared()).PI, QString::fromLatin1(text));
    }
}

// In RBDS mode 0x4020 comes from the exception table, the caption reads CALL, and PTY 10 takes its
// RBDS name.
TEST(RdsDecode, CallLettersAndRbdsNamesInRbdsMode) {
    auto r = Record();
    r.RDSBasic.PI = 0x4020;
    const auto t = DecodeRds(r, RDSMODE_RBDS, TRdsTexts::Cleared());
    EXPECT_EQ(t.PI, QStringLiteral("KSFW"));
    EXPECT_EQ(t.PICaption, QStringLiteral("CALL"));
    EXPECT_EQ(t.PTY, QStringLiteral("Country"));
}

// A field value with no text of its own keeps whatever text the previous page held for that field.
TEST(RdsDecode, ValuesWithoutTextKeepThePreviousText) {
    TRdsTexts prev = TRdsTexts::Cleared();
    prev.TA = QStringLiteral("prevTA");
    prev.TP = QStringLiteral("prevTP");
    prev.MS = QStringLiteral("prevMS");
    prev.EON = QStringLiteral("prevEON");
    prev.AFMethod = QStringLiteral("prevAF");
    prev.Day = QStringLiteral("prevDay");
    prev.Offset = QStringLiteral("prevOfs");
    auto r = Record();
    // TA, TP and MS are 3 and EON is 2, none of which has a text; DI is 0.
    r.RDSBasic.Flags = 0x0003 | 0x000C | 0x0030 | (2 << 6);
    r.RDSAFList.Flags = 0x04; // bit 1 clear: method A
    // With no clock time received, date and offset keep the previous page's text.
    r.RDSTime.isReceived = 0;
    const auto t = DecodeRds(r, RDSMODE_RDS, prev);
    EXPECT_EQ(t.TA, QStringLiteral("prevTA"));
    EXPECT_EQ(t.TP, QStringLiteral("prevTP"));
    EXPECT_EQ(t.MS, QStringLiteral("prevMS"));
    EXPECT_EQ(t.EON, QStringLiteral("prevEON"));
    // The method is read from bit 1 of the AF flags and replaces the previous text.
    EXPECT_EQ(t.AFMethod, QStringLiteral("A"));
    EXPECT_EQ(t.Day, QStringLiteral("prevDay"));
    EXPECT_EQ(t.Offset, QStringLiteral("prevOfs"));
}

// The code after "LF/MF follows" is a long- or medium-wave frequency: 1..15
// from 153 kHz and 16..135 from 531 kHz, in 9 kHz steps.
TEST(RdsDecode, TheCodeAfterTheLfMfAnnouncementIsAnLfMfFrequency) {
    struct Case {
        std::vector<int> codes;
        QStringList texts;
    };
    const auto L = [](std::initializer_list<const char*> t) {
        QStringList out;
        for (const char* s : t)
            out << QString::fromLatin1(s);
        return out;
    };
    // 1..15 give 153 + 9·(code − 1), so 15 is 279 kHz; 16..135 give 531 + 9·(code − 16), so 135 is
    // 1602 kHz. 136 falls outside both ranges, and 0 decodes to an empty string.
    const Case cases[] = {
        {{250, 1}, L({"LF/MF follows", "153 kHz"})},
        {{250, 15}, L({"LF/MF follows", "279 kHz"})},
        {{250, 16}, L({"LF/MF follows", "531 kHz"})},
        {{250, 135}, L({"LF/MF follows", "1602 kHz"})},
        {{250, 136}, L({"LF/MF follows", "Unassigned code 136"})},
        {{250, 0}, L({"LF/MF follows", ""})},
        {{225, 250, 16, 100}, L({"1 AF follows", "LF/MF follows", "531 kHz", "97.5"})},
        {{250, 16, 250, 1}, L({"LF/MF follows", "531 kHz", "LF/MF follows", "153 kHz"})},
        // The code after an announcement is its frequency, even a second
        // announcement; the one after that is a VHF code again.
        {{250, 250, 16}, L({"LF/MF follows", "Unassigned code 250", "89.1"})},
    };
    for (const Case& c : cases) {
        auto r = Record();
        // Total matches the case length, so only these entries are decoded.
        r.RDSAFList.Total = static_cast<uint8_t>(c.codes.size());
        for (size_t i = 0; i < c.codes.size(); ++i)
            r.RDSAFList.AFList[i].Frequency = static_cast<uint8_t>(c.codes[i]);
        EXPECT_EQ(DecodeRds(r, RDSMODE_RDS, TRdsTexts::Cleared()).AFList, c.texts)
            << c.texts.join(QLatin1Char('|')).toStdString();
    }
}

// The local time offset of the clock time: half hours in bits 0-4, bit 5 set
// west of Greenwich; the two top bits carry nothing.
TEST(RdsDecode, ClockTimeOffsetWithSignAndHalfHours) {
    struct Case {
        int offset;
        const char* text;
    };
    // 0x0B is 11 half hours, +5:30; 0x20 alone is zero with the sign bit and prints +0:00; 0xC2
    // differs from 0x02 only in the two top bits, so it still reads +1:00.
    const Case cases[] = {
        {0x00, "+0:00"},        {0x02, "+1:00"},        {0x04, "+2:00"}, {0x0B, "+5:30"},
        {0x0A | 0x20, "-5:00"}, {0x07 | 0x20, "-3:30"}, {0x20, "+0:00"}, {0x18, "+12:00"},
        {0x1F, "+15:30"},       {0x3F, "-15:30"},       {0xC2, "+1:00"}, {0x80 | 0x20 | 0x01, "-0:30"},
    };
    for (const Case& c : cases) {
        auto r = Record();
        r.RDSTime.Offset = static_cast<uint8_t>(c.offset);
        EXPECT_EQ(DecodeRds(r, RDSMODE_RDS, TRdsTexts::Cleared()).Offset, QString::fromLatin1(c.text))
            << "offset byte " << c.offset;
    }
}

TEST(RdsDecode, AfListEdges) {
    auto r = Record();
    // A zero total gives an empty list and the text "0".
    r.RDSAFList.Total = 0;
    auto t = DecodeRds(r, RDSMODE_RDS, TRdsTexts::Cleared());
    EXPECT_TRUE(t.AFList.isEmpty());
    EXPECT_EQ(t.AFTotal, QStringLiteral("0"));
    // AFTotal prints the raw 200 while the list stops at 30 entries.
    r.RDSAFList.Total = 200; // more than the record holds
    for (auto& e : r.RDSAFList.AFList) {
        e.Frequency = 50;
    }
    t = DecodeRds(r, RDSMODE_RDS, t);
    EXPECT_EQ(t.AFList.size(), 30);
    EXPECT_EQ(t.AFTotal, QStringLiteral("200"));
}

TEST(RdsDecode, EightBitTextAndFullFields) {
    auto r = Record();
    // Nine bytes, no terminator, two of them above 0x7F: the expected string shows both how those
    // bytes map to characters and that PS is used to its full length.
    std::memcpy(r.RDSBasic.PS, "\x80 Caf\xE9 !", 9); // all nine bytes used
    const auto t = DecodeRds(r, RDSMODE_RDS, TRdsTexts::Cleared());
    EXPECT_EQ(t.PS, QString::fromUtf8("\u20AC Caf\u00E9 !"));
}

TEST(RdsDecode, ClearedPage) {
    // The page before any record: placeholder words for the AF fields, empty texts and lists, no
    // groups seen.
    const auto t = TRdsTexts::Cleared();
    EXPECT_EQ(t.AFTotal, QStringLiteral("not transmitted"));
    EXPECT_EQ(t.AFMethod, QStringLiteral("unknown"));
    EXPECT_TRUE(t.PS.isEmpty());
    EXPECT_TRUE(t.AFList.isEmpty());
    for (bool g : t.GroupsA) {
        EXPECT_FALSE(g);
    }
}

} // namespace
