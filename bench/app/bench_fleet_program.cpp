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
#include "FleetMeasure.h"
#include "FleetRig.h"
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
    // The shown windows are opened and connected; the others are connected from the
    // tree with their windows closed. (Showing and hiding a thousand windows costs the
    // toolkit one walk over every widget of the program per window activation, about
    // two minutes at N = 1000, which the operator never does and which is not the
    // fleet's cost.)
    for (int i = 0; i < count; ++i) {
        if (i < kShown)
            program.ViewAndConnect(i, true, dpFMGraph);
        else
            program.ConnectUnseen(i);
    }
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
        for (auto _ : state) {
            MeasureFleetWindow(state, kMeasureMs, sim, threads0, rss0, count, "KiB_per_device");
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
