// What the periodic work of a fleet of device windows costs the UI thread:
// per device two frame timing buffers, the Main page's eleven meters and a
// status line.
//
// BM_ProcessTickServe: one serving of the process tick (fake clock), idle
// (buffers buffering, meters at rest, no blinking) and live (every buffer
// showing a frame every tick, every meter holding a peak, every status line
// blinking). The frames and values of the live case are given outside the
// timed part: it times the tick alone.
//
// BM_FleetTimers: the same objects for real on the event loop for two
// seconds, CPU time in % of one core: served by the process tick, and, for
// comparison, each with a timer of its own as before the process tick (a
// precise single-shot timer per buffer re-armed after every tick, a 2 s
// repeating timer per meter).
//
//   bench_process_tick
//   bench_process_tick --benchmark_filter=Serve/1000
#include "FrameTimingBuffer.h"
#include "LedBarMeter.h"
#include "ProcessTick.h"
#include "StatusLine.h"
#include "WidgetBenchMain.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace {

constexpr int kMeters = 11;

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One device's periodic parts. tick: nullptr for the thread's own.
struct Device {
    Device(TProcessTick* tick, const TTimeredBuffer::TClock& clock, bool ticking) {
        for (auto& b : Buffers) {
            b = std::make_unique<TTimeredBuffer>(ticking, clock, nullptr, tick);
            b->SetOnTime(
                [](TTimeredBuffer*, const TFrameInfo* i) { benchmark::DoNotOptimize(i->ShowFrame); });
        }
        for (auto& m : Meters) {
            m = std::make_unique<TLedMatrix>();
            m->resize(25, 396);
            m->SetNumCells(130);
            m->SetShowScale(false);
            m->SetMax(100);
            m->hide(); // a hidden window's meter: values noted, nothing painted
            if (tick != nullptr)
                m->SetTickSource(tick);
        }
        Status.hide();
        if (tick != nullptr)
            Status.SetTickSource(tick);
    }
    // What a window does with one basic frame: a frame for each buffer and
    // new values that leave a peak behind.
    void Frame(int64_t ts, int k) {
        const QByteArray f(59, 'x');
        for (auto& b : Buffers)
            b->AddFrame(f, ts);
        for (auto& m : Meters)
            m->SetValue(k % 2 == 0 ? 90 : 10);
    }
    std::unique_ptr<TTimeredBuffer> Buffers[2];
    std::unique_ptr<TLedMatrix> Meters[kMeters];
    TStatusLine Status;
};

void BM_ProcessTickServe(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool live = state.range(1) != 0;
    int64_t now = 1'700'000'000'000;
    TProcessTick tick([&] { return now; }, false);
    const TTimeredBuffer::TClock clock{[&] { return now; }, [&] { return now; }};
    std::vector<std::unique_ptr<Device>> fleet;
    for (int i = 0; i < count; ++i)
        fleet.push_back(std::make_unique<Device>(&tick, clock, true));
    if (live)
        for (auto& d : fleet)
            d->Status.Show(QStringLiteral("Connection Lost!"), Qt::red, Qt::yellow, true);
    int64_t ts = 500000;
    int k = 0;
    // Past the buffering, so a live buffer shows a frame on every tick.
    for (int i = 0; i < 20; ++i, ++k, ts += 100) {
        if (live)
            for (auto& d : fleet)
                d->Frame(ts, k);
        now += TProcessTick::PERIOD_MS;
        tick.Serve();
    }
    for (auto _ : state) {
        if (live) {
            state.PauseTiming();
            for (auto& d : fleet)
                d->Frame(ts, k);
            ++k;
            ts += 100;
            state.ResumeTiming();
        }
        now += TProcessTick::PERIOD_MS;
        tick.Serve();
    }
    state.counters["jobs"] = tick.Registered();
    state.counters["scheduled_after"] = tick.Scheduled();
    state.counters["ns_per_device"] =
        benchmark::Counter(static_cast<double>(count),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ProcessTickServe)
    ->ArgNames({"devices", "live"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Unit(benchmark::kMicrosecond);

// The old way: each buffer and meter with its own timer, doing the same work.
struct OwnTimers {
    explicit OwnTimers(Device& d) {
        for (auto& b : d.Buffers) {
            auto* t = new QTimer;
            t->setTimerType(Qt::PreciseTimer);
            t->setSingleShot(true);
            TTimeredBuffer* buffer = b.get();
            QObject::connect(t, &QTimer::timeout, [buffer, t] {
                buffer->Tick();
                buffer->ServeClear();
                t->start(TTimeredBuffer::TICK_MS);
            });
            t->start(TTimeredBuffer::TICK_MS);
            Timers.emplace_back(t);
        }
        for (auto& m : d.Meters) {
            auto* t = new QTimer;
            t->setInterval(2000);
            TLedMatrix* meter = m.get();
            QObject::connect(t, &QTimer::timeout, [meter] { meter->PeakOff(); });
            t->start();
            Timers.emplace_back(t);
        }
    }
    std::vector<std::unique_ptr<QTimer>> Timers;
};

void BM_FleetTimers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const bool processTick = state.range(1) != 0;
    const TTimeredBuffer::TClock clock = TTimeredBuffer::SystemClock();
    std::vector<std::unique_ptr<Device>> fleet;
    std::vector<std::unique_ptr<OwnTimers>> timers;
    for (int i = 0; i < count; ++i) {
        // The process tick serves the buffers made ticking; the old way ticks
        // buffers made still, from timers of their own.
        fleet.push_back(std::make_unique<Device>(nullptr, clock, processTick));
        if (!processTick)
            timers.push_back(std::make_unique<OwnTimers>(*fleet.back()));
    }
    QTest::qWait(300);
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        QElapsedTimer wall;
        wall.start();
        QTest::qWait(2000);
        const double seconds = static_cast<double>(wall.elapsed()) * 1e-3;
        state.SetIterationTime(seconds);
        state.counters["cpu_pct_of_core"] = 100.0 * (CpuSeconds() - cpu0) / seconds;
    }
    timers.clear();
    fleet.clear();
}

BENCHMARK(BM_FleetTimers)
    ->ArgNames({"devices", "process_tick"})
    ->Args({1000, 0})
    ->Args({1000, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
