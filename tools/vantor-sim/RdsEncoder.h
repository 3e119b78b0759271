// RDS group generation for one station: the bit stream that rides on the 57 kHz subcarrier,
// and the count of group types sent, which a receiver turns into its group statistics.
#pragma once

#include "BandPlan.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace vsim {

// 10-bit checkword of a 16-bit information word, before the offset word is added.
[[nodiscard]] uint16_t RdsCheckword(uint16_t info);

enum class RdsOffset : uint8_t { A, B, C, Cprime, D };

// A 26-bit block: information word and checkword plus offset.
[[nodiscard]] uint32_t RdsBlock(uint16_t info, RdsOffset offset);

// Modified Julian Day of a civil date.
[[nodiscard]] int32_t ModifiedJulianDay(int year, int month, int day);

// Builds the groups of one station. Not thread-safe; each station owns one.
class RdsEncoder {
public:
    explicit RdsEncoder(const Station& station);

    // Next differentially encoded bit to transmit.
    [[nodiscard]] int NextBit();

    // Groups sent so far by type (index 0..15), version A and version B.
    [[nodiscard]] const std::array<uint64_t, 16>& GroupsA() const { return FGroupsA; }
    [[nodiscard]] const std::array<uint64_t, 16>& GroupsB() const { return FGroupsB; }
    // Number of 2A groups sent so far, and the text flag of the radio text being sent.
    [[nodiscard]] uint64_t TextGroups() const { return FTextGroups; }
    [[nodiscard]] bool TextB() const { return FTextB; }

    // Programme flags that change while on air.
    void SetMusic(bool music) { FMusic = music; }
    void SetTA(bool ta) { FTA = ta; }
    void SetTextB(bool textB);

    // Forces the clock source for the 4A groups (tests); by default the system clock.
    void SetClock(std::time_t (*clock)()) { FClock = clock; }

    // The four 16-bit information words of the next group (also used by the tests).
    [[nodiscard]] std::array<uint16_t, 4> BuildGroup();

private:
    uint16_t Block2(int type, bool versionB, uint16_t low5) const;
    std::array<uint16_t, 4> Group0A();
    std::array<uint16_t, 4> Group2A();
    std::array<uint16_t, 4> Group4A(std::time_t now);
    std::array<uint16_t, 4> Group14A();

    const Station& FStation;
    std::array<uint32_t, 4> FBlocks{};
    int FBitIndex = 104; // bits of the current group already sent (104 = need a new group)
    int FLastBit = 0;
    uint64_t FGroupCount = 0;
    int FPsSegment = 0;
    int FAfIndex = 0;
    int FRtSegment = 0;
    int FEonVariant = 0;
    bool FMusic = true;
    bool FTA = false;
    bool FTextB = false;
    long FLastCtMinute = -1;
    std::time_t (*FClock)() = nullptr;
    std::array<uint64_t, 16> FGroupsA{};
    std::array<uint64_t, 16> FGroupsB{};
    uint64_t FTextGroups = 0;
};

} // namespace vsim
