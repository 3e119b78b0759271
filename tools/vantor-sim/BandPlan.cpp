/*
 * Defines the simulated band plan and its lookups. BuildPlan starts each station with Make and
 * then sets its own options. It fills in every RBDS PI from the call letters afterwards and sorts
 * the plan by frequency. The plan is built once, on the first call, and stored in a function-local
 * static, so the spans and pointers these functions return stay valid for the rest of the process.
 * FindStation and NearestStation scan that plan linearly. CallSignToPI and FreqToAFCode work out
 * codes from their input alone.
 */
#include "BandPlan.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vsim {
namespace {

Station Make(int32_t f, double level, double mpath, ProgrammeKind kind) {
    Station s;
    s.freqKHz = f;
    s.levelDbuV = level;
    s.multipathPct = mpath;
    s.kind = kind;
    return s;
}

std::vector<Station> BuildPlan() {
    std::vector<Station> plan;
    using PK = ProgrammeKind;

    {
        // The identity fields are pi, ps, pty, rtA and rtB, in that order. The us pi written here
        // as 0 is replaced by the loop after all stations are added.
        Station s = Make(87600, 68.0, 4, PK::Music);
        s.mpxPowerDbr = 1.5;
        s.afKHz = {88100, 89400, 103200};
        s.eu = {0xC201, "CITY FM", 10, "CITY FM - the hits of today and yesterday",
                "Now playing: Summer Lights - The Harbour Band"};
        s.callSign = "KCTY";
        s.us = {0, "KCTY-FM", 9, "KCTY - Top 40 all day", "Now playing: Summer Lights - The Harbour Band"};
        plan.push_back(s);
    }
    {
        Station s = Make(88900, 55.0, 8, PK::Mixed);
        s.mpxPowerDbr = -1.0;
        s.peakDevKHz = 72;
        s.eu = {0xC3A2, "JAZZ 889", 24, "Jazz 88.9 - round midnight, every night",
                "Now playing: Blue Corner - Trio Nocturne"};
        s.callSign = "WJZZ";
        s.us = {0, "WJZZ", 14, "WJZZ smooth jazz", "Now playing: Blue Corner - Trio Nocturne"};
        plan.push_back(s);
    }
    {
        Station s = Make(90200, 72.0, 3, PK::Speech);
        s.mpxPowerDbr = -2.5;
        s.peakDevKHz = 70;
        s.tp = true;
        s.eu = {0xC4B3, "NEWS 24", 1, "NEWS 24 - news, weather and traffic around the clock",
                "Next bulletin at the top of the hour"};
        s.callSign = "KNWS";
        s.us = {0, "KNWS", 1, "KNWS all news radio", "Traffic and weather together on the eights"};
        plan.push_back(s);
    }
    {
        Station s = Make(91500, 61.0, 6, PK::Music);
        s.mpxPowerDbr = -4.0;
        s.peakDevKHz = 68;
        s.dynamicPty = false;
        s.eu = {0xC5C4, "KLASSIK", 14, "Klassik 91.5 - concert hall at home",
                "Now playing: Symphony No. 4, second movement"};
        s.callSign = "WCLS";
        s.us = {0, "WCLS", 15, "WCLS classical 91.5", "Now playing: Symphony No. 4, second movement"};
        plan.push_back(s);
    }
    {
        // Loud rock station: over the MPX power limit and slightly over-deviating.
        Station s = Make(93100, 80.0, 2, PK::Music);
        // mpxPowerDbr is in dB relative to kMpxPowerRefKHz2, so 3.5 is above the 0 dBr reference.
        s.mpxPowerDbr = 3.5;
        s.peakDevKHz = 78;
        s.eu = {0xC6D5, "ROCK 931", 11, "ROCK 93.1 - turn it up",
                "Now playing: Thunder Road Trip - Static Wolves"};
        s.callSign = "KRCK";
        s.us = {0, "KRCK", 5, "KRCK rocks", "Now playing: Thunder Road Trip - Static Wolves"};
        plan.push_back(s);
    }
    {
        Station s = Make(93400, 45.0, 18, PK::Mixed);
        s.mpxPowerDbr = -0.5;
        s.tp = true;
        s.eon = true;
        s.afKHz = {94700, 99200, 101300, 105900};
        s.afMethodB = true;
        s.eu = {0xC7E6, "REGIO 1", 3, "REGIO 1 - your region, your radio",
                "Traffic: roadworks on the ring road, expect delays"};
        s.callSign = "WREG";
        s.us = {0, "WREG", 2, "WREG community information",
                "Traffic: roadworks on the ring road, expect delays"};
        plan.push_back(s);
    }
    {
        // Small mono community station without RDS.
        Station s = Make(96300, 38.0, 25, PK::Speech);
        // A station with no stereo and no RDS also gets zero pilot, RDS and 38 kHz injection, so
        // nothing of those is generated for it.
        s.stereo = false;
        s.rds = false;
        s.ct = false;
        s.mpxPowerDbr = -3.0;
        s.pilotKHz = 0;
        s.rdsKHz = 0;
        s.residual38KHz = 0;
        // WGN has a code in the three-letter table, but the loop below still gives it us.pi 0
        // because rds is false.
        s.callSign = "WGN";
        plan.push_back(s);
    }
    {
        Station s = Make(98500, 88.0, 1, PK::Music);
        s.mpxPowerDbr = 0.5;
        s.tp = true;
        s.afKHz = {89700, 95100, 102800};
        s.eu = {0xC8F7, "HITS 985", 10, "HITS 98.5 - more music, less talk",
                "Now playing: Paper Planes at Dawn - Mira Vale"};
        s.callSign = "KHTS";
        s.us = {0, "KHTS", 9, "KHTS hit music", "Now playing: Paper Planes at Dawn - Mira Vale"};
        plan.push_back(s);
    }
    {
        Station s = Make(98800, 63.0, 5, PK::Speech);
        s.mpxPowerDbr = -1.5;
        s.eu = {0xC908, "SPORT FM", 4, "SPORT FM - live from every ground", "Half time: 1 - 1"};
        s.callSign = "WSPT";
        s.us = {0, "WSPT", 3, "WSPT sports talk", "Half time: 1 - 1"};
        plan.push_back(s);
    }
    {
        Station s = Make(102400, 66.0, 7, PK::Music);
        s.mpxPowerDbr = -0.5;
        s.dynamicPty = true;
        s.eu = {0xCA19, "HEIMAT", 26, "HEIMAT 102.4 - songs from home",
                "Now playing: Over the Hill - The Valley Singers"};
        s.callSign = "KFLK";
        s.us = {0, "KFLK", 10, "KFLK country and folk", "Now playing: Over the Hill - The Valley Singers"};
        plan.push_back(s);
    }
    {
        // Very strong local transmitter: overloads the input without the attenuator.
        Station s = Make(104800, 104.0, 1, PK::Music);
        s.mpxPowerDbr = 2.0;
        s.sca67 = true;
        s.scaKHz = 5.0;
        s.peakDevKHz = 75;
        s.eu = {0xCB2A, "DANCE", 10, "DANCE 104.8 - non stop",
                "Now playing: Neon Rain (club mix) - DJ Kestrel"};
        s.callSign = "KGO";
        s.us = {0, "KGO-FM", 7, "KGO-FM dance", "Now playing: Neon Rain (club mix) - DJ Kestrel"};
        plan.push_back(s);
    }
    {
        // Weak, distant station with a lot of multipath.
        Station s = Make(106600, 30.0, 32, PK::Mixed);
        s.mpxPowerDbr = -1.0;
        s.ct = false;
        s.eu = {0xCC3B, "CAMPUS", 9, "CAMPUS radio - by students, for everyone", "Up next: the late show"};
        s.callSign = "KCMP";
        s.us = {0, "KCMP", 23, "KCMP college radio", "Up next: the late show"};
        plan.push_back(s);
    }
    {
        Station s = Make(107700, 70.0, 4, PK::Mixed);
        s.mpxPowerDbr = 0.0;
        s.tp = true;
        s.eon = true;
        s.afKHz = {87900, 91100, 97300, 100600, 104100};
        s.eu = {0xCD4C, "ANTENNE", 9, "ANTENNE - the best mix", "Weather: sunny spells, 21 degrees"};
        s.callSign = "WANT";
        s.us = {0, "WANT", 7, "WANT adult hits", "Weather: sunny spells, 70 degrees"};
        plan.push_back(s);
    }
    for (Station& s : plan) {
        // The RBDS PI comes from the call letters, and stations without RDS get 0. For KCTY: C=2,
        // T=19, Y=24, so n = (2*26+19)*26+24 = 1870, and 0x1000 + 1870 = 0x174E.
        s.us.pi = s.rds ? CallSignToPI(s.callSign) : 0;
    }
    // Sorting keeps BandPlan() in ascending order whatever order the blocks above push their
    // stations in.
    std::sort(plan.begin(), plan.end(),
              [](const Station& a, const Station& b) { return a.freqKHz < b.freqKHz; });
    return plan;
}

Station BuildStudio() {
    // A frequency of 0 marks the MPX input. The studio is not part of BuildPlan's PI loop, so its
    // RBDS PI is computed here directly.
    Station s = Make(0, 0.0, 0, ProgrammeKind::Music);
    s.mpxPowerDbr = 0.0;
    s.peakDevKHz = 75;
    s.eu = {0xC1F0, "STUDIO", 10, "Studio feed at the MPX input", "Encoder output, line 1"};
    s.callSign = "WSTU";
    s.us = {CallSignToPI("WSTU"), "WSTU", 9, "Studio feed at the MPX input", "Encoder output, line 1"};
    return s;
}

const std::vector<Station>& Plan() {
    // The plan is built on the first call only. C++ guarantees this function-local static is
    // initialized exactly once, even if several threads make that first call.
    static const std::vector<Station> plan = BuildPlan();
    return plan;
}

} // namespace

std::span<const Station> BandPlan() {
    return Plan();
}

const Station& StudioFeed() {
    static const Station studio = BuildStudio();
    return studio;
}

const Station* FindStation(int32_t freqKHz) {
    for (const Station& s : Plan()) {
        if (s.freqKHz == freqKHz) {
            return &s;
        }
    }
    return nullptr;
}

const Station* NearestStation(int32_t freqKHz, int32_t maxOffsetKHz) {
    const Station* best = nullptr;
    // Starting at maxOffsetKHz + 1 means only offsets up to maxOffsetKHz are accepted. Because the
    // comparison is strict and the plan is ascending, a tie goes to the lower frequency. For 93250
    // with a limit of 200, both 93100 and 93400 are 150 away, and 93100 is returned.
    int32_t bestOff = maxOffsetKHz + 1;
    for (const Station& s : Plan()) {
        const int32_t off = std::abs(s.freqKHz - freqKHz);
        if (off < bestOff) {
            best = &s;
            bestOff = off;
        }
    }
    return best;
}

uint16_t CallSignToPI(const std::string& call) {
    static const std::pair<const char*, uint16_t> kThreeLetter[] = {
        {"KEX", 0x9950}, {"KFH", 0x9951}, {"KFI", 0x9952}, {"KGA", 0x9953}, {"KGO", 0x9954},
        {"KGU", 0x9955}, {"KGW", 0x9956}, {"KGY", 0x9957}, {"KOA", 0x9960}, {"KYW", 0x996B},
        {"WBZ", 0x996D}, {"WGN", 0x9972}, {"WJR", 0x997B}, {"WLS", 0x997D}, {"WOR", 0x9984},
    };
    // Everything from the first '-' on is dropped, so "KGO-FM" becomes "KGO". Without a '-', find
    // returns npos and the whole string is kept.
    std::string base = call.substr(0, call.find('-'));
    for (const auto& [name, pi] : kThreeLetter) {
        if (base == name) {
            return pi;
        }
    }
    // A name that is not in the table must have exactly four characters and start with K or W, or
    // it has no code.
    if (base.size() != 4 || (base[0] != 'K' && base[0] != 'W')) {
        return 0;
    }
    int n = 0;
    for (int i = 1; i < 4; ++i) {
        if (base[i] < 'A' || base[i] > 'Z') {
            return 0;
        }
        // The last three letters are read as a base-26 number from 0 to 17575. Any character
        // outside A-Z returns 0.
        n = n * 26 + (base[i] - 'A');
    }
    // K names count up from 0x1000 and W names from 0x54A8. For WJZZ: n = (9*26+25)*26+25 = 6759,
    // and 0x54A8 + 6759 = 0x6F0F.
    return static_cast<uint16_t>((base[0] == 'K' ? 0x1000 : 0x54A8) + n);
}

uint8_t FreqToAFCode(int32_t freqKHz) {
    // Only multiples of 100 kHz from 87.6 to 107.9 MHz have a code. 87600 gives (87600-87500)/100
    // = 1, and 107900 gives 204. Off-grid values such as 87650 give 0.
    if (freqKHz < 87600 || freqKHz > 107900 || freqKHz % 100 != 0) {
        return 0;
    }
    return static_cast<uint8_t>((freqKHz - 87500) / 100);
}

} // namespace vsim
