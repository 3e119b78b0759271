// The whole program on a fleet: one vantor-sim process serving N receivers
// with basic frames every 100 ms, a store with N devices, all connected from
// the main window; 10 device windows shown on the FM graph page (eleven
// history series redrawn every frame tick), the rest hidden. Reported per
// run: threads, CPU share of one core, resident memory per connected device,
// and the lag of the UI event loop (how late a 10 ms precise timer fires,
// p50 and p99) while the frames flow.
//
//   bench_fleet_program                                      # N = 100, 300, 1000
//   bench_fleet_program --benchmark_filter='Fleet/300/'
#include "FleetRig.h"
#include "ProcessProbes.h"
#include "WidgetBenchMain.h"

#include <QTest>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kShown = 10;
constexpr int kMeasureMs = 10000;
long long gLastReport = -1;

void BM_Fleet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    SimFleet sim;
    if (!sim.Start(count)) {
        state.SkipWithError("vantor-sim did not start its receivers");
        return;
    }
    TFleetProgram program;
    const bool started = program.Start(FleetStore(count, [&](int d, TDeviceConfig& c) {
        c.TCPIP = 0x7F000001;
        c.TCPPort = sim.Ports[static_cast<size_t>(d)];
    }));
    if (!started) {
        state.SkipWithError("the program did not start on the fleet");
        return;
    }
    const int threads0 = ThreadCount();
    const long rss0 = RssKiB();
    for (int i = 0; i < count; ++i)
        program.ViewAndConnect(i, i < kShown, dpFMGraph);
    QElapsedTimer connecting;
    connecting.start();
    // Progress on stderr, so a fleet that does not get there shows how far it got.
    const bool flowing = QTest::qWaitFor(
        [&] {
            const int n = program.CountFlowing();
            if (connecting.elapsed() / 10000 != gLastReport) {
                gLastReport = connecting.elapsed() / 10000;
                std::fprintf(stderr, "%lld s: %d of %d measuring\n",
                             static_cast<long long>(connecting.elapsed() / 1000), n, count);
            }
            return n == count;
        },
        300000);
    state.counters["flowing"] = program.CountFlowing();
    state.counters["s_to_all_flowing"] = static_cast<double>(connecting.elapsed()) * 1e-3;
    if (!flowing) {
        state.SkipWithError("not every receiver's measurements came within 5 minutes");
    } else {
        LoopLagProbe lag;
        for (auto _ : state) {
            lag.Start();
            const double cpu0 = CpuSeconds();
            const double simCpu0 = ProcessCpuSeconds(sim.Pid());
            QElapsedTimer wall;
            wall.start();
            QTest::qWait(kMeasureMs);
            const double cpu = CpuSeconds() - cpu0;
            const double simCpu = ProcessCpuSeconds(sim.Pid()) - simCpu0;
            const double seconds = static_cast<double>(wall.elapsed()) * 1e-3;
            lag.Stop();
            state.SetIterationTime(seconds);
            state.counters["threads"] = ThreadCount();
            state.counters["threads_added"] = ThreadCount() - threads0;
            state.counters["cpu_pct_of_core"] = 100.0 * cpu / seconds;
            state.counters["sim_cpu_pct_of_core"] = 100.0 * simCpu / seconds;
            state.counters["rss_MiB"] = static_cast<double>(RssKiB()) / 1024.0;
            state.counters["KiB_per_device"] = static_cast<double>(RssKiB() - rss0) / count;
            state.counters["lag_p50_ms"] = lag.Percentile(0.50);
            state.counters["lag_p99_ms"] = lag.Percentile(0.99);
            state.counters["still_flowing"] = program.CountFlowing();
        }
    }
    program.Session->CleanUp();
}

BENCHMARK(BM_Fleet)->Arg(100)->Arg(300)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
