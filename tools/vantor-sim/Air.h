// Everything on air at once: one transmitter chain per station of the band plan, the noise of an
// empty channel and the studio feed of the MPX input. All simulated receivers of a process hear
// the same air; a station is only synthesized while some receiver listens to it.
#pragma once

#include "BandPlan.h"
#include "FftAnalyzer.h"
#include "StationSynth.h"

#include <memory>
#include <string>
#include <vector>

namespace vsim {

// Room for chosen radio text in the receiver's RDS record: its two radio text fields (A and B,
// 65 bytes each, the last byte of each normally the terminating zero), back to back.
inline constexpr size_t kRadioTextRoom = 130;
// On air a radio text has at most 64 characters; the 65th byte of each field is the receiver's.
inline constexpr size_t kRadioTextField = 65;

class Air {
public:
    // radioText: when not empty (at most kRadioTextRoom bytes), every station with RDS, the
    // studio feed included, broadcasts these bytes as its radio text instead of its own: bytes
    // 0-63 as text A and bytes 65-128 as text B, and a receiver reports all of them, exactly
    // and at once, in its two radio text fields (the rest of the fields zero).
    explicit Air(uint64_t seed = 1, const std::string& radioText = {});

    // Absolute composite sample number at a time of the process's millisecond clock.
    [[nodiscard]] static int64_t SampleAt(int64_t ms) { return (ms + 10000) * (kMpxRate / 1000); }

    // The transmitter of a band-plan station (pointer from BandPlan()); its Info() is what the
    // station broadcasts, chosen radio text included.
    [[nodiscard]] StationSynth& Synth(const Station& station);
    [[nodiscard]] StationSynth& Noise() { return *FNoise; }
    // Every transmitter samples the air instead of making all of it (StationSynth::SetSparseBlocks).
    void SetSparseBlocks(int Blocks);
    [[nodiscard]] StationSynth& Studio() { return *FStudio; }

    // The transform engines shared by all receivers.
    [[nodiscard]] SpectrumAnalyzer& Fft1024() { return FFft1024; }
    [[nodiscard]] SpectrumAnalyzer& Fft2048() { return FFft2048; }

private:
    // The stations as broadcast: copies of the band plan with the chosen radio text applied.
    // The transmitters refer to them, so neither vector changes size after construction.
    std::vector<Station> FPlan;
    Station FStudioStation;
    std::vector<std::unique_ptr<StationSynth>> FStations;
    std::unique_ptr<StationSynth> FNoise;
    std::unique_ptr<StationSynth> FStudio;
    Station FNoiseStation;
    SpectrumAnalyzer FFft1024{1024};
    SpectrumAnalyzer FFft2048{2048};
};

} // namespace vsim
