#include "Air.h"

namespace vsim {

Air::Air(uint64_t seed) {
    for (const Station& s : BandPlan()) {
        FStations.push_back(
            std::make_unique<StationSynth>(s, seed * 1000003 + static_cast<uint64_t>(s.freqKHz)));
    }
    FNoiseStation.stereo = false;
    FNoiseStation.rds = false;
    FNoiseStation.ct = false;
    FNoiseStation.pilotKHz = 0;
    FNoiseStation.rdsKHz = 0;
    FNoiseStation.residual38KHz = 0;
    FNoise = std::make_unique<StationSynth>(FNoiseStation, seed * 31 + 7, true);
    FStudio = std::make_unique<StationSynth>(StudioFeed(), seed * 37 + 11);
}

StationSynth& Air::Synth(const Station& station) {
    const auto plan = BandPlan();
    const size_t i = static_cast<size_t>(&station - plan.data());
    return i < FStations.size() ? *FStations[i] : *FStudio;
}

} // namespace vsim
