/*
 * Turns the receiver's periodic RDS record into the strings the RDS page shows. DecodeRds copies
 * the previous texts, then overwrites each field from the record, so a raw value with no defined
 * text (a reserved flag value, an unreceived clock time) leaves the old text in place. The helpers
 * above it turn single fields into text: GetBits extracts a masked bit field, and the lookup
 * functions map numeric codes to names, frequencies or call letters. Character fields pass through
 * FieldText, which stops at the first zero byte before converting with FromCp1252.
 */
#include "RdsDecode.h"

#include "Cp1252Text.h"

#include <algorithm>
#include <cstring>

// The shift is the number of trailing zero bits in mask; for mask 0x0F00 it is 8, so value 0x0A00
// gives 10. The loop stops at m > 1, so a mask of 0 or 1 ends at once with shift 0 and cannot spin
// forever.
uint32_t GetBits(uint32_t value, uint32_t mask) {
    uint32_t shift = 0;
    uint32_t m = mask;
    while (m > 1 && (m & 1u) == 0) {
        m >>= 1;
        ++shift;
    }
    return (value & mask) >> shift;
}

void GetDI(uint32_t DI, int item, QString& result) {
    switch (item) {
    case 0:
        result = (DI & 0x8u) ? QStringLiteral("Dynamic") : QStringLiteral("Static");
        break;
    case 1:
        result = (DI & 0x4u) ? QStringLiteral("Compressed") : QStringLiteral("Not Compressed");
        break;
    case 2:
        result = (DI & 0x2u) ? QStringLiteral("AH") : QStringLiteral("Not AH");
        break;
    case 3:
        result = (DI & 0x1u) ? QStringLiteral("STEREO") : QStringLiteral("MONO");
        break;
    default:
        break;
    }
}

QString GetDI(uint32_t DI, int item) {
    QString s;
    GetDI(DI, item, s);
    return s;
}

namespace {

QString UnassignedAFCode(uint8_t code) {
    return QStringLiteral("Unassigned code %1").arg(code);
}

} // namespace

QString AF2Freq(uint8_t code) {
    if (code == 0) {
        return QString();
    }
    // Codes step by 0.1 MHz from 87.6: code 1 gives (1 + 875) / 10 = "87.6", code 204 gives
    // "107.9". Codes 206..223 and 251..255 match no branch and reach the unassigned text.
    if (code <= 204) {
        return QString::asprintf("%3.1f", (code + 875) / 10.0);
    }
    if (code == 205) {
        return QStringLiteral("Filler");
    }
    if (code == 224) {
        return QStringLiteral("No AF exists");
    }
    if (code >= 225 && code <= 249) {
        // n counts the AFs that follow, so code 225 reads "1 AF follows" and 249 reads "25 AFs
        // follow".
        const int n = code - 224;
        return n == 1 ? QStringLiteral("1 AF follows") : QStringLiteral("%1 AFs follow").arg(n);
    }
    if (code == 250) {
        return QStringLiteral("LF/MF follows");
    }
    return UnassignedAFCode(code);
}

QString AFLFMFText(uint8_t code) {
    if (code == 0) {
        return QString();
    }
    if (code <= 15) {
        // Long wave in 9 kHz steps: code 1 is 153 kHz, code 15 is 153 + 14 * 9 = 279 kHz.
        return QStringLiteral("%1 kHz").arg(153 + (code - 1) * 9);
    }
    if (code <= 135) {
        // Medium wave: code 16 is 531 kHz, code 135 is 531 + 119 * 9 = 1602 kHz.
        return QStringLiteral("%1 kHz").arg(531 + (code - 16) * 9);
    }
    return UnassignedAFCode(code);
}

QString LocalOffsetText(uint8_t offset) {
    // Example: 0x2A has 10 half hours with the west bit set, giving "-5:00"; 0x0B gives 11 half
    // hours, "+5:30". A zero offset with the west bit set still prints "+0:00".
    const int halfHours = offset & 0x1F;
    const bool west = (offset & 0x20) != 0 && halfHours != 0;
    return QString::asprintf("%c%d:%02d", west ? '-' : '+', halfHours / 2, halfHours % 2 * 30);
}

namespace {

struct TCallSignException {
    uint16_t Code;
    const char* Text;
};

// Call letters that the four-letter arithmetic does not produce: three-letter
// heritage calls, Canadian stations and a few reassigned codes.
constexpr TCallSignException CALL_SIGN_EXCEPTIONS[] = {
    {0x03AD, "CKGE"}, {0x4020, "KSFW"},   {0x6346, "WFNY"}, {0x673C, "WHAY"}, {0x67AE, "WHFI"},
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

const char* const PTY_RDS[32] = {
    "None",          "News",           "Current Affairs", "Information",      "Sport",
    "Education",     "Drama",          "Culture",         "Science",          "Varied",
    "Pop Music",     "Rock Music",     "Easy Listening",  "Light Classical",  "Serious Classical",
    "Other Music",   "Weather",        "Finance",         "Children's Progs", "Social Affairs",
    "Religion",      "Phone In",       "Travel",          "Leisure",          "Jazz Music",
    "Country Music", "National Music", "Oldies Music",    "Folk Music",       "Documentary",
    "Alarm Test",    "Alarm",
};

const char* const PTY_RBDS[32] = {
    "None",
    "News",
    "Information",
    "Sports",
    "Talk",
    "Rock",
    "Classic Rock",
    "Adult Hits",
    "Soft Rock",
    "Top 40",
    "Country",
    "Oldies",
    "Soft",
    "Nostalgia",
    "Jazz",
    "Classical",
    "Rhythm and Blues",
    "Soft R & B",
    "Foreign Language",
    "Religious Music",
    "Religious Talk",
    "Personality",
    "Public",
    "College",
    "Unassigned",
    "Unassigned",
    "Unassigned",
    "Unassigned",
    "Unassigned",
    "Weather",
    "Emergency Test",
    "Emergency",
};

const char* const DAY_NAMES[7] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const MONTH_NAMES[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Text of a zero-terminated 8-bit field of at most n bytes.
QString FieldText(const char* data, size_t n) {
    // The search is bounded by n, so a field with no zero byte uses all n bytes.
    const void* zero = std::memchr(data, 0, n);
    const size_t len = zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : n;
    return FromCp1252(data, static_cast<int>(len));
}

// The text of a two-bit switch flag, or nothing when the value has no text.
const char* SwitchText(uint32_t v) {
    // The value 3 has no text; the caller then keeps the field's previous text.
    switch (v) {
    case 0:
        return "N/A";
    case 1:
        return "OFF";
    case 2:
        return "ON";
    default:
        return nullptr;
    }
}

} // namespace

QString PIToUsCallSign(uint16_t PI) {
    uint32_t code = PI;
    // A code 0xAFxx is turned into xx00 before the lookup, e.g. 0xAF12 becomes 0x1200.
    if ((code >> 8) == 0xAF) {
        code = (code & 0xFFu) << 8;
    }
    // A code with top nibble A moves its second nibble to the top and clears the third: 0xA123
    // becomes 0x1023.
    if ((code >> 12) == 0xA) {
        code = (((code >> 8) & 0xFu) << 12) | (code & 0xFFu);
    }
    QString text = QStringLiteral("----");
    // Codes 0x1000..0x54A7 spell K plus three base-26 letters and 0x54A8..0x994F spell W plus
    // three: 0x1000 is "KAAA", 0x54A7 (offset 17575 = 26^3 - 1) is "KZZZ", 0x54A8 is "WAAA".
    if (code >= 0x1000 && code <= 0x994F) {
        uint32_t n;
        QChar first;
        if (code <= 0x54A7) {
            first = QLatin1Char('K');
            n = code - 0x1000;
        } else {
            first = QLatin1Char('W');
            n = code - 0x54A8;
        }
        text = QString(first) + QChar(u'A' + n / 676) + QChar(u'A' + (n % 676) / 26) + QChar(u'A' + n % 26);
    }
    // The table is checked after the arithmetic and wins over it, and it also names codes outside
    // that range, which would otherwise stay "----".
    for (const auto& e : CALL_SIGN_EXCEPTIONS) {
        if (e.Code == code) {
            return QString::fromLatin1(e.Text);
        }
    }
    return text;
}

QString PTYName(uint8_t pty, E_RDSMODE mode) {
    // pty is unsigned, so only values above 31 need the fallback; 0..31 index both 32-entry
    // tables.
    if (pty > 31) {
        return QString::number(pty);
    }
    return QString::fromLatin1(mode == RDSMODE_RBDS ? PTY_RBDS[pty] : PTY_RDS[pty]);
}

QString DayOfWeekName(int weekday) {
    if (weekday < 1 || weekday > 7) {
        return QString::number(weekday);
    }
    return QString::fromLatin1(DAY_NAMES[weekday - 1]);
}

QString MonthName(int month) {
    if (month < 1 || month > 12) {
        return QString::number(month);
    }
    return QString::fromLatin1(MONTH_NAMES[month - 1]);
}

// Only the three fields with non-empty texts are set; every other string stays empty and both
// group arrays stay all false.
TRdsTexts TRdsTexts::Cleared() {
    TRdsTexts t;
    t.PICaption = QStringLiteral("PI");
    t.AFTotal = QStringLiteral("not transmitted");
    t.AFMethod = QStringLiteral("unknown");
    return t;
}

TRdsTexts DecodeRds(const RES_RMT_PER_RDS& rec, E_RDSMODE mode, const TRdsTexts& previous) {
    TRdsTexts t = previous;
    const LCD_RDS_BASIC& basic = rec.RDSBasic;
    const uint32_t flags = basic.Flags;

    // PS is read only up to the size of the record field, so a PS with no terminator is never read
    // past its array.
    t.PS = FieldText(basic.PS, sizeof(basic.PS));

    if (mode == RDSMODE_RDS) {
        t.PTY = PTYName(basic.PTY, RDSMODE_RDS);
        // "%.3X" prints at least three hex digits: PI 0x0A1 shows "0A1", 0xD3C2 shows "D3C2".
        t.PI = QString::asprintf("%.3X", static_cast<unsigned>(basic.PI));
        t.PICaption = QStringLiteral("PI");
    } else {
        t.PTY = PTYName(basic.PTY, RDSMODE_RBDS);
        t.PI = PIToUsCallSign(basic.PI);
        t.PICaption = QStringLiteral("CALL");
    }

    // Flag layout as read here: TA bits 0-1, TP bits 2-3, MS bits 4-5, EON bits 6-7, DI bits 8-11.
    if (const char* s = SwitchText(GetBits(flags, 0x0003))) {
        t.TA = QString::fromLatin1(s);
    }
    if (const char* s = SwitchText(GetBits(flags, 0x000C))) {
        t.TP = QString::fromLatin1(s);
    }
    // MS value 3 has no case and keeps the previous text.
    switch (GetBits(flags, 0x0030)) {
    case 0:
        t.MS = QStringLiteral("N/A");
        break;
    case 1:
        t.MS = QStringLiteral("SPEECH");
        break;
    case 2:
        t.MS = QStringLiteral("MUSIC");
        break;
    default:
        break;
    }

    const uint32_t di = GetBits(flags, 0x0F00);
    t.DI = QString::number(di);
    // GetDI sets a text for every item 0..3, so DIText always has four comma-separated parts.
    t.DIText = GetDI(di, 0) + QStringLiteral(", ") + GetDI(di, 1) + QStringLiteral(", ") + GetDI(di, 2) +
               QStringLiteral(", ") + GetDI(di, 3);

    // Unlike TA and TP, EON shows ON for 3, and its value 2 keeps the previous text.
    switch (GetBits(flags, 0x00C0)) {
    case 0:
        t.EON = QStringLiteral("N/A");
        break;
    case 1:
        t.EON = QStringLiteral("OFF");
        break;
    case 3:
        t.EON = QStringLiteral("ON");
        break;
    default:
        break;
    }

    // BER arrives scaled by 10000: a raw 125 shows "0.0125".
    t.BER = QString::asprintf("%1.4f", basic.BER / 10000.0);

    t.RTA = FieldText(rec.RDSTextA.RT, sizeof(rec.RDSTextA.RT));
    t.RTB = FieldText(rec.RDSTextB.RT, sizeof(rec.RDSTextB.RT));

    const LCD_RDS_AFL& afl = rec.RDSAFList;
    t.AFTotal = QString::number(afl.Total);
    // Mask 2 picks bit 1 alone, so the result is only 0 or 1 and both cases set a method.
    switch (GetBits(afl.Flags, 2)) {
    case 0:
        t.AFMethod = QStringLiteral("A");
        break;
    case 1:
        t.AFMethod = QStringLiteral("B");
        break;
    default:
        break;
    }
    // The record holds 30 entries; a larger Total from a confused receiver
    // must not read past them.
    t.AFList.clear();
    // The code after "LF/MF follows" is a long- or medium-wave frequency.
    const int total = std::min<int>(afl.Total, 30);
    // lfmf is set only by a 250 that was itself read as a VHF code, and it holds for just the next
    // code. Example: 250, 5, 90 reads "LF/MF follows", "189 kHz", "96.5". A second 250 right after
    // a first is read as an LF/MF code and shows as unassigned.
    bool lfmf = false;
    for (int i = 0; i < total; ++i) {
        const uint8_t code = afl.AFList[i].Frequency;
        t.AFList.append(lfmf ? AFLFMFText(code) : AF2Freq(code));
        lfmf = !lfmf && code == 250;
    }

    const LCD_RDS_CT& ct = rec.RDSTime;
    // While no clock time has been received, the seven clock fields keep their previous texts.
    if (ct.isReceived != 0) {
        t.Day = QString::number(ct.day);
        t.DayOfWeek = DayOfWeekName(ct.weekday);
        t.Month = MonthName(ct.month);
        t.Year = QString::number(ct.year);
        t.Hour = QString::number(ct.Hours);
        t.Minutes = QString::number(ct.Minutes);
        t.Offset = LocalOffsetText(ct.Offset);
    }

    const LCD_RDS_STAT& st = rec.RDSStat;
    // Bit n of each 16-bit mask sets element n, so GroupsA[0] is bit 0 of GroupsAReceived.
    for (int n = 0; n < 16; ++n) {
        t.GroupsA[static_cast<size_t>(n)] = (st.GroupsAReceived >> n) & 1u;
        t.GroupsB[static_cast<size_t>(n)] = (st.GroupsBReceived >> n) & 1u;
    }
    return t;
}
