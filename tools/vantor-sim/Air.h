// Everything on air at once: one transmitter chain per station of the band plan, the noise of an
// empty channel and the studio feed of the MPX input. All simulated receivers of a process hear
// the same air; a station is only synthesized while some receiver listens to it.
#pragma once

#include "BandPlan.h"
#include "FftAnalyzer.h"
#include "StationSynth.h"

#include <memory>
#include <vector>

namespace vsim {

class Air {
public:
    explicit Air(uint64_t seed = 1);

    // Absolute composite sample number at a time of the process's millisecond clock.
    [[nodiscard]] static int64_t SampleAt(int64_t ms) { return (ms + 10000) * (kMpxRate / 1000); }

    // The transmitter of a band-plan station (pointer from BandPlan()).
    [[nodiscard]] StationSynth& Synth(const Station& station);
    [[nodiscard]] StationSynth& Noise() { return *FNoise; }
    [[nodiscard]] StationSynth& Studio() { return *FStudio; }

    // The transform engines shared by all receivers.
    [[nodiscard]] SpectrumAnalyzer& Fft1024() { return FFft1024; }
    [[nodiscard]] SpectrumAnalyzer& Fft2048() { return FFft2048; }

private:
    std::vector<std::unique_ptr<StationSynth>> FStations;
    std::unique_ptr<StationSynth> FNoise;
    std::unique_ptr<StationSynth> FStudio;
    Station FNoiseStation;
    SpectrumAnalyzer FFft1024{1024};
    SpectrumAnalyzer FFft2048{2048};
};

} // namespace vsim
