// What a fleet of device windows costs: N windows, each connected to its own
// simulated receiver (one vantor-sim process serving N receivers) with basic
// frames every 100 ms, of which `shown` are on screen and the rest hidden.
// Reported per run: the program's threads, its CPU share of one core, the
// memory each window adds, and the lag of the UI event loop (how late a 10 ms
// precise timer fires, p50 and p99) while the frames flow, and the
// process's widgets: top-level ones (what the toolkit's walks over windows
// visit) and all of them.
//
// IdleFleet: N device windows of devices that are not connected, all hidden:
// what the windows cost the UI thread while nothing arrives (their periodic
// work alone), their widgets and their memory.
//
//   bench_fleet                                  # N = 10 and N = 100 (10 shown), idle N = 1000
//   bench_fleet --benchmark_filter=Fleet/100/10
//   bench_fleet --benchmark_filter=IdleFleet/1000
#include "DeviceForm.h"
#include "FleetMeasure.h"
#include "SimulatedDevice.h"
#include "VantorParser.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace {

// Top-level widgets and all widgets, in total and per window.
void CountWidgets(benchmark::State& state, int count) {
    const auto tops = static_cast<double>(QApplication::topLevelWidgets().size());
    const auto all = static_cast<double>(QApplication::allWidgets().size());
    state.counters["top_levels"] = tops;
    state.counters["top_levels_per_window"] = tops / count;
    state.counters["widgets_per_window"] = all / count;
}

struct FleetWindow {
    std::unique_ptr<TDev> Dev;
    TDeviceForm* Form = nullptr;
};

void BM_Fleet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const int shown = static_cast<int>(state.range(1));
    SimFleet sim;
    if (!sim.Start(count)) {
        state.SkipWithError("vantor-sim did not start its receivers");
        return;
    }
    const int threads0 = ThreadCount();
    const long rss0 = RssKiB();
    std::vector<FleetWindow> fleet;
    for (int i = 0; i < count; ++i) {
        FleetWindow w;
        w.Dev = MakeSimulatedDevice(sim.Ports[static_cast<size_t>(i)], QStringLiteral("Fleet %1").arg(i));
        w.Form = static_cast<TDeviceForm*>(FormOf(w.Dev->ExistingForm()));
        if (i < shown)
            w.Form->show();
        w.Dev->Connect();
        fleet.push_back(std::move(w));
    }
    const bool flowing = QTest::qWaitFor(
        [&] {
            return std::all_of(fleet.begin(), fleet.end(), [](const FleetWindow& w) {
                return w.Form->Session().HasLastBasic() && w.Form->PagesEnabled();
            });
        },
        120000);
    if (!flowing) {
        state.SkipWithError("not every window reached its first frame");
    } else {
        for (auto _ : state)
            MeasureFleetWindow(state, 10000, sim, threads0, rss0, count, "KiB_per_window");
        CountWidgets(state, count);
    }
    for (FleetWindow& w : fleet)
        w.Dev->Disconnect();
    for (FleetWindow& w : fleet) {
        w.Dev.reset();
    }
}

BENCHMARK(BM_Fleet)->Args({10, 10})->Args({100, 10})->Iterations(1)->UseManualTime()->Unit(
    benchmark::kMillisecond);

void BM_IdleFleet(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const long rss0 = RssKiB();
    std::vector<std::unique_ptr<TDev>> fleet;
    fleet.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        fleet.push_back(MakeSimulatedDevice(static_cast<quint16>(1 + i), QStringLiteral("Idle %1").arg(i)));
    // Whatever the windows set up once (first paints, deferred calls) is
    // done before the measuring starts.
    QTest::qWait(500);
    for (auto _ : state) {
        LoopLagProbe lag;
        lag.Start();
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(5000);
        const double cpu = CpuSeconds() - cpu0;
        const double seconds = static_cast<double>(wall.elapsed()) * 1e-3;
        lag.Stop();
        state.SetIterationTime(seconds);
        state.counters["cpu_pct_of_core"] = 100.0 * cpu / seconds;
        state.counters["lag_p50_ms"] = lag.Percentile(0.50);
        state.counters["lag_p99_ms"] = lag.Percentile(0.99);
        state.counters["KiB_per_window"] = static_cast<double>(RssKiB() - rss0) / count;
        CountWidgets(state, count);
    }
    fleet.clear();
}

BENCHMARK(BM_IdleFleet)->Arg(1000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
