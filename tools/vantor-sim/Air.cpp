/*
 * Builds the air that every simulated receiver shares. It copies the band plan and the studio
 * feed, and when radio text is given it writes that text into each RDS station. It then creates
 * one StationSynth per plan station, one for the studio feed, and one for noise from a station
 * stripped of pilot, RDS and stereo. Synth finds a transmitter by the station's position in
 * BandPlan().
 */
#include "Air.h"

namespace vsim {
namespace {

void ApplyRadioText(Station& s, const std::string& bytes) {
    if (bytes.empty() || !s.rds) {
        return;
    }
    s.radioTextRecord = bytes.substr(0, kRadioTextRoom);
    // The groups carry what fits into the two texts on air, so a receiver decoding them hears
    // the same bytes that its record reports.
    const std::string a = s.radioTextRecord.substr(0, kRadioTextField - 1);
    const std::string b = s.radioTextRecord.size() > kRadioTextField
                              ? s.radioTextRecord.substr(kRadioTextField, kRadioTextField - 1)
                              : std::string();
    s.eu.rtA = s.us.rtA = a;
    s.eu.rtB = s.us.rtB = b;
}

} // namespace

Air::Air(uint64_t seed, const std::string& radioText)
    : FPlan(BandPlan().begin(), BandPlan().end()), FStudioStation(StudioFeed()) {
    for (Station& s : FPlan) {
        ApplyRadioText(s, radioText);
    }
    ApplyRadioText(FStudioStation, radioText);
    for (const Station& s : FPlan) {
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
    FStudio = std::make_unique<StationSynth>(FStudioStation, seed * 37 + 11);
}

void Air::SetSparseBlocks(int Blocks) {
    for (auto& s : FStations) {
        s->SetSparseBlocks(Blocks);
    }
    FNoise->SetSparseBlocks(Blocks);
    FStudio->SetSparseBlocks(Blocks);
}

StationSynth& Air::Synth(const Station& station) {
    const auto plan = BandPlan();
    // FPlan is an in-order copy of BandPlan(), so a station's index in BandPlan() is also the
    // index of its transmitter in FStations. Any index at or past FStations.size() selects the
    // studio transmitter.
    const size_t i = static_cast<size_t>(&station - plan.data());
    return i < FStations.size() ? *FStations[i] : *FStudio;
}

} // namespace vsim
