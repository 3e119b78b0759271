// What the day statistics of the compliance reports cost the monitor's main
// thread, in process, at a fleet's size: a frame into its receiver's day (the
// keeper's lookup, the day check and the counts), the same into a bare day
// object, and the save of every receiver's day (the keeper's flush, to real
// files in a temporary folder).
//
// Counters: ns_per_frame; for a round of saves: the main thread's time in
// all, its longest tick, the writer's time until all is on disk, and the
// whole fleet saved at once (what a stop does).
//
//   bench_statistics
//   bench_statistics --benchmark_filter='Flush'
#include "DayStatistics.h"
#include "StatisticsKeeper.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

namespace {

constexpr int64_t kStatsBenchDayMs = 1'765'584'000'000; // 2025-12-13T00:00:00Z

TBasicValues StatsBenchFrame(int I) {
    TBasicValues v;
    v.RFLevelDbuv = 60.0 + (I % 7);
    v.MultipathRatio = 0.02;
    v.DeviationHz = 60'000.0 + 100.0 * (I % 173);
    v.PilotHz = 6'800.0;
    v.Stereo = true;
    v.MPXPowerDbr = -0.4;
    v.AudioSumDb = -12.0;
    return v;
}

struct TStatsBenchFleet {
    explicit TStatsBenchFleet(int Count) {
        Keeper = std::make_unique<TStatisticsKeeper>(
            Dir.path(), [](const QString&) {}, [this] { return NowMs; });
        for (int i = 1; i <= Count; ++i)
            Keeper->AddReceiver(static_cast<uint32_t>(i), QStringLiteral("Receiver %1").arg(i), true);
    }
    QTemporaryDir Dir;
    int64_t NowMs = kStatsBenchDayMs + 12 * 3'600'000;
    std::unique_ptr<TStatisticsKeeper> Keeper;
};

// A frame of the fleet's, round the receivers, 400 ms apart for each.
void BM_KeeperFrame(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    TStatsBenchFleet fleet(count);
    const TStatisticsLimits limits{75'000, 20, 0};
    int i = 0;
    for (auto _ : State) {
        fleet.NowMs += 400 / count + 1;
        fleet.Keeper->TakeFrame(static_cast<uint32_t>(i % count + 1), StatsBenchFrame(i), limits);
        ++i;
    }
    State.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(State.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_KeeperFrame)->Arg(1000)->Arg(10000);

// The day object alone: what a frame costs without the keeper around it.
void BM_DayFrame(benchmark::State& State) {
    TDayStatistics day(QDateTime::fromMSecsSinceEpoch(kStatsBenchDayMs, Qt::UTC).date());
    int64_t now = kStatsBenchDayMs;
    int i = 0;
    for (auto _ : State) {
        now += 1;
        day.AddFrame(now, StatsBenchFrame(i++), 75'000, 20, 0);
    }
    State.counters["ns_per_frame"] = benchmark::Counter(
        static_cast<double>(State.iterations()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DayFrame);

// A busy day written out as text, and a copy of it (what the main thread
// hands to the writer).
void BM_DaySerialize(benchmark::State& State) {
    TDayStatistics day(QDateTime::fromMSecsSinceEpoch(kStatsBenchDayMs, Qt::UTC).date());
    for (int i = 0; i < 86'400; ++i)
        day.AddFrame(kStatsBenchDayMs + 1000 * int64_t(i), StatsBenchFrame(i * 7), 75'000, 20, 0);
    for (auto _ : State)
        benchmark::DoNotOptimize(day.Serialize());
}
BENCHMARK(BM_DaySerialize);

void BM_DayCopy(benchmark::State& State) {
    TDayStatistics day(QDateTime::fromMSecsSinceEpoch(kStatsBenchDayMs, Qt::UTC).date());
    for (int i = 0; i < 86'400; ++i)
        day.AddFrame(kStatsBenchDayMs + 1000 * int64_t(i), StatsBenchFrame(i * 7), 75'000, 20, 0);
    for (auto _ : State) {
        TDayStatistics copy = day;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_DayCopy);

// Every receiver's day saved once, as the timer does it over a minute: the
// main thread's work per tick (the text of a sixtieth of the fleet), the
// writer's time for the round, and the whole save at a stop.
void BM_KeeperSaveRound(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    TStatsBenchFleet fleet(count);
    const TStatisticsLimits limits{75'000, 20, 0};
    for (int f = 0; f < 200; ++f) {
        fleet.NowMs += 400;
        for (int r = 1; r <= count; ++r)
            fleet.Keeper->TakeFrame(static_cast<uint32_t>(r), StatsBenchFrame(f * 31 + r), limits);
    }
    fleet.Keeper->Flush(); // the files and folders exist, as after the first minute
    double longestTickMs = 0, mainMs = 0, writerMs = 0, stopMs = 0;
    for (auto _ : State) {
        QElapsedTimer round;
        round.start();
        for (int tick = 0; tick < TStatisticsKeeper::FlushSlices; ++tick) {
            QElapsedTimer t;
            t.start();
            fleet.Keeper->SaveNextSlice();
            const double ms = static_cast<double>(t.nsecsElapsed()) * 1e-6;
            longestTickMs = std::max(longestTickMs, ms);
            mainMs += ms;
        }
        fleet.Keeper->WaitForSaves();
        writerMs += static_cast<double>(round.nsecsElapsed()) * 1e-6;
        QElapsedTimer stop;
        stop.start();
        fleet.Keeper->Flush();
        stopMs += static_cast<double>(stop.nsecsElapsed()) * 1e-6;
        State.SetIterationTime(static_cast<double>(round.nsecsElapsed()) * 1e-9);
    }
    const double n = static_cast<double>(State.iterations());
    State.counters["main_ms_per_round"] = mainMs / n;
    State.counters["longest_tick_ms"] = longestTickMs;
    State.counters["writer_ms_per_round"] = writerMs / n;
    State.counters["whole_save_ms"] = stopMs / n;
}
BENCHMARK(BM_KeeperSaveRound)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
