/*
 * Produces one station's RDS bit stream. NextBit drains a 104-bit buffer of four 26-bit blocks;
 * when it is empty, BuildGroup chooses the next group type and its builder fills four 16-bit words
 * from the Station and the rolling segment counters. RdsBlock then appends each word's checkword
 * combined with its offset word. Bits leave most significant first and differentially encoded,
 * group types are counted as they are built, and the clock can be replaced so 4A content is
 * predictable.
 */
#include "RdsEncoder.h"

#include <string>

namespace vsim {
namespace {

constexpr uint16_t kOffsetWords[] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};

std::time_t SystemClock() {
    return std::time(nullptr);
}

// Positions past the end of the name are sent as spaces, so a short PS is padded to eight
// characters.
uint8_t PsChar(const std::string& ps, size_t i) {
    return i < ps.size() ? static_cast<uint8_t>(ps[i]) : ' ';
}

} // namespace

// Long division over GF(2): each set bit from 25 down to 10 is cancelled by the shifted
// polynomial, leaving a 10-bit remainder. Example: info 1 gives reg 0x400, one step XORs 0x5B9 and
// leaves 0x1B9.
uint16_t RdsCheckword(uint16_t info) {
    // Remainder of info * x^10 divided by x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1.
    constexpr uint32_t kPoly = 0x5B9;
    uint32_t reg = static_cast<uint32_t>(info) << 10;
    for (int bit = 25; bit >= 10; --bit) {
        if (reg & (1u << bit)) {
            reg ^= kPoly << (bit - 10);
        }
    }
    return static_cast<uint16_t>(reg & 0x3FF);
}

uint32_t RdsBlock(uint16_t info, RdsOffset offset) {
    // The information word fills bits 25..10 and the checkword XOR offset word fills bits 9..0;
    // RdsOffset indexes kOffsetWords in declaration order.
    const uint16_t check = RdsCheckword(info) ^ kOffsetWords[static_cast<int>(offset)];
    return (static_cast<uint32_t>(info) << 10) | check;
}

int32_t ModifiedJulianDay(int year, int month, int day) {
    // Days from the civil date (proleptic Gregorian) to 1858-11-17.
    const int a = (14 - month) / 12;
    const int y = year + 4800 - a;
    const int m = month + 12 * a - 3;
    const int32_t jdn = day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 - 32045;
    return jdn - 2400001;
}

RdsEncoder::RdsEncoder(const Station& station) : FStation(station), FClock(&SystemClock) {}

void RdsEncoder::SetTextB(bool textB) {
    // Changing the text restarts the radio text at segment 0.
    if (textB != FTextB) {
        FTextB = textB;
        FRtSegment = 0;
    }
}

uint16_t RdsEncoder::Block2(int type, bool versionB, uint16_t low5) const {
    // Type in bits 15..12, version in bit 11, TP in bit 10, PTY in bits 9..5 and the group's own
    // five bits below.
    return static_cast<uint16_t>((type << 12) | (versionB ? 0x0800 : 0) | (FStation.tp ? 0x0400 : 0) |
                                 ((FStation.eu.pty & 0x1F) << 5) | (low5 & 0x1F));
}

std::array<uint16_t, 4> RdsEncoder::Group0A() {
    const int seg = FPsSegment;
    FPsSegment = (FPsSegment + 1) % 4;
    // Decoder identification: segment 0 carries d3 (dynamic PTY), segment 3 carries d0 (stereo).
    const int di = (FStation.dynamicPty ? 8 : 0) | (FStation.stereo ? 1 : 0);
    const int diBit = (di >> (3 - seg)) & 1;
    const uint16_t low = static_cast<uint16_t>((FTA ? 0x10 : 0) | (FMusic ? 0x08 : 0) | (diBit << 2) | seg);
    // Alternative frequencies, method A: the count code first, then the frequencies in pairs.
    uint16_t af = 0xE0CD; // "no AF" code and filler
    if (!FStation.afKHz.empty()) {
        std::vector<uint8_t> codes;
        // Example: two AFs give codes {226, f1, f2, 205}, sent as (226, f1) and (f2, 205) in
        // alternate 0A groups. Taking FAfIndex modulo pairs keeps it valid if the list changes
        // length.
        codes.push_back(static_cast<uint8_t>(224 + FStation.afKHz.size()));
        for (int32_t f : FStation.afKHz) {
            codes.push_back(FreqToAFCode(f));
        }
        if (codes.size() % 2) {
            codes.push_back(205);
        }
        const size_t pairs = codes.size() / 2;
        const size_t p = static_cast<size_t>(FAfIndex) % pairs;
        FAfIndex = static_cast<int>((p + 1) % pairs);
        af = static_cast<uint16_t>((codes[2 * p] << 8) | codes[2 * p + 1]);
    }
    const std::string& ps = FStation.eu.ps;
    const uint16_t chars =
        static_cast<uint16_t>((PsChar(ps, 2 * seg) << 8) | PsChar(ps, 2 * static_cast<size_t>(seg) + 1));
    return {FStation.eu.pi, Block2(0, false, low), af, chars};
}

std::array<uint16_t, 4> RdsEncoder::Group2A() {
    const std::string& rt = FTextB ? FStation.eu.rtB : FStation.eu.rtA;
    // The text ends with a carriage return unless it fills all 64 characters.
    std::string text = rt.substr(0, 64);
    if (text.size() < 64) {
        text.push_back('\r');
    }
    // Four characters per segment, rounded up: "HELLO" plus the carriage return is six characters,
    // so two segments, the second padded with spaces.
    const int segments = static_cast<int>((text.size() + 3) / 4);
    // The modulo keeps the segment valid when the text gets shorter.
    const int seg = FRtSegment % segments;
    FRtSegment = (seg + 1) % segments;
    auto ch = [&](size_t i) -> uint8_t { return i < text.size() ? static_cast<uint8_t>(text[i]) : ' '; };
    const size_t base = static_cast<size_t>(seg) * 4;
    const uint16_t low = static_cast<uint16_t>((FTextB ? 0x10 : 0) | seg);
    ++FTextGroups;
    return {FStation.eu.pi, Block2(2, false, low), static_cast<uint16_t>((ch(base) << 8) | ch(base + 1)),
            static_cast<uint16_t>((ch(base + 2) << 8) | ch(base + 3))};
}

std::array<uint16_t, 4> RdsEncoder::Group4A(std::time_t now) {
    std::tm utc{};
    gmtime_r(&now, &utc);
    std::tm local{};
    localtime_r(&now, &local);
    // tm_gmtoff is the local offset from UTC in seconds; the group carries its size in half hours
    // with a separate sign bit.
    const long offsetMin = local.tm_gmtoff / 60;
    const uint32_t mjd =
        static_cast<uint32_t>(ModifiedJulianDay(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday));
    const uint32_t hour = static_cast<uint32_t>(utc.tm_hour);
    const uint32_t minute = static_cast<uint32_t>(utc.tm_min);
    // Example: −330 minutes gives halfHours 11 and the 0x20 sign bit.
    const uint32_t halfHours = static_cast<uint32_t>((offsetMin < 0 ? -offsetMin : offsetMin) / 30) & 0x1F;
    const uint16_t b2 = Block2(4, false, static_cast<uint16_t>((mjd >> 15) & 0x3));
    // The 17-bit MJD is split: its top two bits end block 2 and the rest fill block 3 above the
    // hour's top bit, whose low four bits open block 4 ahead of the minute.
    const uint16_t b3 = static_cast<uint16_t>(((mjd & 0x7FFF) << 1) | (hour >> 4));
    const uint16_t b4 =
        static_cast<uint16_t>(((hour & 0xF) << 12) | (minute << 6) | (offsetMin < 0 ? 0x20 : 0) | halfHours);
    return {FStation.eu.pi, b2, b3, b4};
}

std::array<uint16_t, 4> RdsEncoder::Group14A() {
    // Enhanced other networks: the PS of a linked programme, two characters per group.
    const int variant = FEonVariant;
    FEonVariant = (FEonVariant + 1) % 4;
    static const char* const kOther = "VERKEHR ";
    const uint16_t chars = static_cast<uint16_t>((kOther[2 * variant] << 8) | kOther[2 * variant + 1]);
    // Block 4 is the station's own PI with bit 8 flipped.
    return {FStation.eu.pi, Block2(14, false, static_cast<uint16_t>(0x10 | variant)), chars,
            static_cast<uint16_t>(FStation.eu.pi ^ 0x0100)};
}

std::array<uint16_t, 4> RdsEncoder::BuildGroup() {
    const std::time_t now = FClock();
    const long minute = static_cast<long>(now / 60);
    std::array<uint16_t, 4> g;
    int type = 0;
    // FLastCtMinute starts at −1, so the first group is never 4A; after that a 4A replaces the
    // scheduled group whenever the minute differs from the previous group's.
    if (FStation.ct && minute != FLastCtMinute && FLastCtMinute >= 0) {
        // Clock time goes out once, right at the start of each minute.
        g = Group4A(now);
        type = 4;
    } else {
        // Of every eight slots, 0, 2, 4 and 6 are 0A, 7 is 14A when the station has EON, and the
        // rest are 2A. A 4A still advances FGroupCount, shifting the pattern by one.
        const int slot = static_cast<int>(FGroupCount % 8);
        if (slot % 2 == 0) {
            g = Group0A();
        } else if (slot == 7 && FStation.eon) {
            g = Group14A();
            type = 14;
        } else {
            g = Group2A();
            type = 2;
        }
    }
    FLastCtMinute = minute;
    ++FGroupCount;
    ++FGroupsA[static_cast<size_t>(type)];
    return g;
}

int RdsEncoder::NextBit() {
    // FBitIndex starts at 104, so the first call already builds a group.
    if (FBitIndex >= 104) {
        const std::array<uint16_t, 4> g = BuildGroup();
        FBlocks = {RdsBlock(g[0], RdsOffset::A), RdsBlock(g[1], RdsOffset::B), RdsBlock(g[2], RdsOffset::C),
                   RdsBlock(g[3], RdsOffset::D)};
        FBitIndex = 0;
    }
    const int block = FBitIndex / 26;
    const int bit = 25 - FBitIndex % 26;
    ++FBitIndex;
    const int data = static_cast<int>((FBlocks[static_cast<size_t>(block)] >> bit) & 1u);
    // Differential encoding: a 1 flips the output, a 0 repeats it.
    FLastBit ^= data;
    return FLastBit;
}

} // namespace vsim
