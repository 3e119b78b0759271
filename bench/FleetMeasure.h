#pragma once
// The measuring window the fleet benchmarks share.
#include "EventCostProbe.h"
#include "ProcessProbes.h"

#include <QElapsedTimer>
#include <QTest>

#include <benchmark/benchmark.h>

// One measuring window of a fleet benchmark: runs the event loop for
// WindowMs and records the process's threads (all, and added since
// Threads0), its CPU and the simulator's in % of one core, resident memory
// (all, and per device since Rss0 under PerDeviceCounter), and the UI
// event-loop lag p50 and p99. The window's length is the iteration's time.
inline void MeasureFleetWindow(benchmark::State& state, int WindowMs, const SimFleet& Sim, int Threads0,
                               long Rss0, int Count, const char* PerDeviceCounter) {
    auto* events = dynamic_cast<TEventCostApplication*>(QCoreApplication::instance());
    if (events != nullptr)
        events->Restart();
    LoopLagProbe lag;
    lag.Start();
    const double cpu0 = CpuSeconds();
    const double simCpu0 = ProcessCpuSeconds(Sim.Pid());
    QElapsedTimer wall;
    wall.start();
    QTest::qWait(WindowMs);
    const double cpu = CpuSeconds() - cpu0;
    const double simCpu = ProcessCpuSeconds(Sim.Pid()) - simCpu0;
    const double seconds = static_cast<double>(wall.elapsed()) * 1e-3;
    lag.Stop();
    if (events != nullptr)
        events->Report("the measuring window");
    state.SetIterationTime(seconds);
    state.counters["threads"] = ThreadCount();
    state.counters["threads_added"] = ThreadCount() - Threads0;
    state.counters["cpu_pct_of_core"] = 100.0 * cpu / seconds;
    state.counters["sim_cpu_pct_of_core"] = 100.0 * simCpu / seconds;
    state.counters["rss_MiB"] = static_cast<double>(RssKiB()) / 1024.0;
    state.counters[PerDeviceCounter] = static_cast<double>(RssKiB() - Rss0) / Count;
    state.counters["lag_p50_ms"] = lag.Percentile(0.50);
    state.counters["lag_p99_ms"] = lag.Percentile(0.99);
}
