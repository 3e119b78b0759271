// The cost of judging a fleet's alarms: 1,000 receivers at ten basic frames
// a second each, and the tick that raises and clears them. The frames vary
// (RF, deviation, pilot and MPX power wander around their thresholds, stereo
// and RDS drop out now and then), so conditions change from frame to frame,
// the costly path; every receiver's overshoot window is full and its
// overshoot alarm raised.
#include "DeviceConfig.h"
#include "FleetAlarms.h"
#include "VantorCommands.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

constexpr int kReceivers = 1000;
constexpr int kFrameMs = 100;

struct TFleetRig {
    TFleetRig() : Alarms(DefaultAlarmSettings(), [this] { return Now; }) {
        GetDefaultDeviceConfig(Config);
        Config.PILOTMin = 7.0;
        std::mt19937 rng(7);
        std::normal_distribution<double> rf(40, 12), dev(65, 8), pilot(700, 40), power(-20, 15),
            audio(-30, 12);
        // A pool of frames, so the loop measures the alarms, not the random numbers.
        for (int i = 0; i < 4096; ++i) {
            RES_RMT_GET_PAR_BASIC f{};
            f.Frequency = 98500;
            f.rf_lvl = static_cast<uint16_t>(std::max(0.0, rf(rng)) * 10);
            f.mpx_lvl = static_cast<uint16_t>(std::max(0.0, dev(rng)) * 10);
            f.pilot_lvl = static_cast<uint16_t>(std::max(0.0, pilot(rng)));
            f.mpx_power_lvl = static_cast<int16_t>(power(rng));
            f.dev_flags.stereo = i % 97 == 0 ? SWSTEREO_FMONO : SWSTEREO_STEREO;
            f.dev_flags.rds = i % 89 == 0 ? RDSSTATUS_NO : RDSSTATUS_YES;
            // Programme audio wandering about the silence level and in and out of phase.
            f.left_lvl = static_cast<int16_t>(audio(rng) * 100);
            f.right_lvl = static_cast<int16_t>(audio(rng) * 100);
            f.lpr_lvl = static_cast<int16_t>(audio(rng) * 100);
            f.lmr_lvl = static_cast<int16_t>(audio(rng) * 100);
            Frames.push_back(f);
        }
        for (uint32_t id = 1; id <= kReceivers; ++id)
            Alarms.OnLink(id, QStringLiteral("R%1").arg(id), true);
        // A minute of frames: every overshoot window full.
        for (int t = 0; t < 600; ++t)
            Round();
    }
    // 100 ms of the fleet: a frame and an RDS record from every receiver,
    // then a tick.
    void Round() {
        Now += kFrameMs;
        for (uint32_t id = 1; id <= kReceivers; ++id) {
            Alarms.OnBasic(id, Frames[Next++ % Frames.size()], Config);
            Alarms.OnRDS(id, Rds);
        }
        Alarms.Tick();
    }

    int64_t Now = 1'797'000'000'000;
    TDeviceConfig Config{};
    std::vector<RES_RMT_GET_PAR_BASIC> Frames;
    RES_RMT_PER_RDS Rds = [] {
        RES_RMT_PER_RDS r{};
        r.RDSBasic.PI = 0x1234;
        std::copy_n("SOUND FM", 8, r.RDSBasic.PS);
        return r;
    }();
    size_t Next = 0;
    TFleetAlarms Alarms;
};

// One receiver's basic frame and RDS record, in a fleet of 1,000.
void BM_FramePerReceiver(benchmark::State& state) {
    TFleetRig rig;
    uint32_t id = 1;
    for (auto _ : state) {
        rig.Alarms.OnBasic(id, rig.Frames[rig.Next++ % rig.Frames.size()], rig.Config);
        rig.Alarms.OnRDS(id, rig.Rds);
        if (++id > kReceivers) {
            id = 1;
            rig.Now += kFrameMs;
        }
    }
    state.counters["log"] = static_cast<double>(rig.Alarms.Log().size());
}
BENCHMARK(BM_FramePerReceiver);

// One tick over 1,000 receivers.
void BM_TickFleet(benchmark::State& state) {
    TFleetRig rig;
    for (auto _ : state) {
        rig.Now += kFrameMs;
        rig.Alarms.Tick();
    }
}
BENCHMARK(BM_TickFleet);

// One second of the fleet: 10,000 frames and ten ticks. The share of a core
// it takes is this figure divided by a second.
void BM_FleetSecond(benchmark::State& state) {
    TFleetRig rig;
    for (auto _ : state)
        for (int i = 0; i < 10; ++i)
            rig.Round();
    state.counters["log_lines"] = static_cast<double>(rig.Alarms.Log().size());
}
BENCHMARK(BM_FleetSecond)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
