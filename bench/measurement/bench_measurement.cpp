// Per-frame costs of the measurement core: statistics, trace updates, the
// stereo envelope.
#include "ConvexHull.h"
#include "SignalCollector.h"
#include "ValueCollector.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>

namespace {

// One deviation sample per basic frame into a collector holding a full
// three-minute history and a busy distribution.
void BM_AddValue(benchmark::State& state) {
    // Before timing, 1800 samples 100 ms apart fill the collector with 180,000 ms of history; t
    // keeps rising inside the loop, so each timed sample is newer than every earlier one.
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(75);
    c.SetDevMax(80);
    std::mt19937 rng(1);
    // Samples come from a normal distribution around 60 with a spread of 15; the fixed seed gives
    // the same sequence on every run.
    std::normal_distribution<double> dev(60.0, 15.0);
    uint32_t t = 0;
    for (int i = 0; i < 1800; ++i, t += 100) {
        c.AddValue(t, 0, 1'700'000'000'000LL, dev(rng));
    }
    for (auto _ : state) {
        c.AddValue(t, 0, 1'700'000'000'000LL, dev(rng));
        t += 100;
    }
    // Reports how many entries Deviation() holds after the last timed sample.
    state.counters["distribution"] = static_cast<double>(c.Deviation().size());
}
BENCHMARK(BM_AddValue);

std::unique_ptr<RES_RMT_PER_SIGNAL> SignalFrame(E_SRC src, uint8_t fft, int seed) {
    auto f = std::make_unique<RES_RMT_PER_SIGNAL>();
    // Zeroing the whole record first leaves every field and signal entry not set below at zero.
    std::memset(f.get(), 0, sizeof(RES_RMT_PER_SIGNAL));
    f->IsFFT = fft;
    f->Source = src;
    f->SrcRef = 1000;
    f->ScaleRef = fft ? -20.0f : 75.0f;
    f->SRate = 256;
    f->SigLength = 1024;
    std::mt19937 rng(static_cast<unsigned>(seed));
    std::uniform_int_distribution<int> noise(-200, 200);
    for (int i = 0; i < 1024; ++i) {
        if (fft) {
            // Bin 100 carries a spike: 1000 + 30000 + noise of at most 200 peaks at 31,200, inside
            // the uint16 range.
            f->SignalU[i] = static_cast<uint16_t>(1000 + noise(rng) + (i == 100 ? 30000 : 0));
        } else {
            // 8000 times a sine plus noise of at most 200 stays within plus or minus 8,200, well
            // inside int16; the seed shifts the phase, so frames 1 and 2 differ.
            f->SignalS[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05 + seed) + noise(rng));
        }
    }
    return f;
}

void BM_UpdateScope(benchmark::State& state) {
    TSignalCollector sc;
    sc.SetAvgThr(2);
    sc.SetUseTrigger(true);
    auto a = SignalFrame(SRC_MPX, 0, 1);
    auto b = SignalFrame(SRC_MPX, 0, 2);
    // Alternating between two frames with different seeds means each Update sees input unlike the
    // previous one.
    bool flip = false;
    for (auto _ : state) {
        sc.Update(flip ? *a : *b);
        flip = !flip;
        // Using TriggerStart keeps the trigger search from being optimised away.
        benchmark::DoNotOptimize(sc.TriggerStart());
    }
}
BENCHMARK(BM_UpdateScope);

void BM_UpdateFFT(benchmark::State& state) {
    TSignalCollector sc;
    sc.SetAvgThr(2);
    auto a = SignalFrame(SRC_IF, 1, 1);
    auto b = SignalFrame(SRC_IF, 1, 2);
    bool flip = false;
    for (auto _ : state) {
        sc.Update(flip ? *a : *b);
        flip = !flip;
    }
}
BENCHMARK(BM_UpdateFFT);

// The trace points of one redraw (source, min, max, average).
void BM_ApplySignalFFT(benchmark::State& state) {
    TSignalCollector sc;
    auto a = SignalFrame(SRC_MPX, 1, 1);
    // One Update before the loop gives the traces content, so the loop times only ApplySignal.
    sc.Update(*a);
    const TSignalSet set = SigBit(stRAW) | SigBit(stMinimum) | SigBit(stMaximum) | SigBit(stAverage);
    for (auto _ : state) {
        auto pts = sc.ApplySignal(set);
        benchmark::DoNotOptimize(pts);
    }
}
BENCHMARK(BM_ApplySignalFFT);

std::vector<TVec2> StereoCloud(int n, unsigned seed) {
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 30.0f);
    std::vector<TVec2> pts;
    for (int i = 0; i < n; ++i) {
        const float l = g(rng);
        // The right value is 0.7 times the left plus a smaller independent part, so the 542 points
        // form a band along a diagonal rather than a round cloud.
        pts.push_back(TVec2{l, 0.7f * l + 0.3f * g(rng)});
    }
    return pts;
}

void BM_QuickHull542(benchmark::State& state) {
    const auto pts = StereoCloud(542, 7);
    for (auto _ : state) {
        auto h = ConvexHull2D::QuickHull(pts.data(), static_cast<int32_t>(pts.size()));
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_QuickHull542)->Unit(benchmark::kMicrosecond);

// Worst realistic case: a full-scale sine pair traces an ellipse, so many
// points lie on the hull.
void BM_QuickHull542Ellipse(benchmark::State& state) {
    std::vector<TVec2> pts;
    for (int i = 0; i < 542; ++i) {
        // 542 steps of 0.0116 rad cover about 6.29 rad, just over one full turn, so the points go
        // once around the whole ellipse.
        const float a = static_cast<float>(i) * 0.0116f;
        pts.push_back(TVec2{100.0f * std::cos(a), 60.0f * std::sin(a + 0.3f)});
    }
    for (auto _ : state) {
        auto h = ConvexHull2D::QuickHull(pts.data(), static_cast<int32_t>(pts.size()));
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_QuickHull542Ellipse)->Unit(benchmark::kMicrosecond);

// One stereo frame: normalize, accumulate the envelope, produce the points
// of path, strip charts and envelope.
void BM_StereoFrame(benchmark::State& state) {
    TSignalCollector sc;
    std::vector<std::unique_ptr<RES_RMT_PER_SIGNAL>> frames;
    // Eight frames with seeds 0 to 7 are cycled through by k modulo 8.
    for (int k = 0; k < 8; ++k) {
        frames.push_back(SignalFrame(SRC_LRMEASURE, 0, k));
    }
    const TSignalSet set = SigBit(LR_TAG_PATH) | SigBit(LR_TAG_LEFT) | SigBit(LR_TAG_RIGHT) |
                           SigBit(LR_TAG_STAR) | SigBit(LR_TAG_ENVELOPE);
    size_t k = 0;
    for (auto _ : state) {
        sc.Update(*frames[k++ % frames.size()]);
        auto pts = sc.ApplySignal(set);
        benchmark::DoNotOptimize(pts);
    }
    // Reports the hull's size after the last frame.
    state.counters["hull"] = static_cast<double>(sc.CHull().size());
}
BENCHMARK(BM_StereoFrame)->Unit(benchmark::kMicrosecond);

} // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
