// What the web console costs the monitor, in process, per receiver: the
// snapshot the main loop makes four times a second (every receiver changed,
// or none), /api/fleet's body, a frame into the history, and the memory of
// the history, the builder's state and one snapshot.
//
// Counters: ns_per_receiver (the work of one snapshot or page divided by the
// receivers), bytes_per_receiver (heap the part holds, from malloc's own
// count), page_kib (/api/fleet's body).
//
//   bench_web_console
//   bench_web_console --benchmark_filter='Snapshot'
#include "FleetAlarms.h"
#include "WebConsoleHistory.h"
#include "WebConsoleSnapshot.h"

#include "RdsDecode.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

size_t BenchHeapBytes() {
    return mallinfo2().uordblks;
}

RES_RMT_GET_PAR_BASIC BenchFrame(uint16_t Rf) {
    RES_RMT_GET_PAR_BASIC r{};
    r.Frequency = 98700;
    r.rf_lvl = Rf;
    r.mpath_lvl = 3;
    r.mpx_lvl = 740;
    r.mpxp_lvl = 731;
    r.mpxn_lvl = 702;
    r.pilot_lvl = 675;
    r.left_lvl = -1234;
    r.right_lvl = -1101;
    r.lpr_lvl = -900;
    r.lmr_lvl = -2500;
    r.mpx_power_lvl = -15;
    r.dev_flags.rds = RDSSTATUS_YES;
    return r;
}

RES_RMT_PER_RDS BenchRds() {
    RES_RMT_PER_RDS r{};
    r.RDSBasic.PI = 0xC201;
    std::memcpy(r.RDSBasic.PS, "RADIO 1 ", 8);
    std::memcpy(r.RDSTextA.RT, "Now playing: a song of some length, as stations send", 52);
    return r;
}

// A fleet of Count receivers, all receiving with RDS.
std::unique_ptr<TSnapshotBuilder> BenchFleet(int Count) {
    auto b = std::make_unique<TSnapshotBuilder>();
    const RES_RMT_PER_RDS rds = BenchRds();
    for (int i = 1; i <= Count; ++i) {
        TMonitorTarget t;
        t.ID = static_cast<uint32_t>(i);
        t.Name = QStringLiteral("Receiver %1").arg(i);
        t.Group = QStringLiteral("Group %1").arg(i % 20);
        b->Add(t);
        b->SetLink(t.ID, TLinkState::Connecting);
        b->ShowFrame(t.ID, BenchFrame(600));
        b->SetLink(t.ID, TLinkState::Receiving);
        b->TakeRds(t.ID, rds);
    }
    return b;
}

void BM_Snapshot(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    const bool changed = State.range(1) != 0;
    const size_t before = BenchHeapBytes();
    std::unique_ptr<TSnapshotBuilder> b = BenchFleet(count);
    std::shared_ptr<const TConsoleSnapshot> last = b->Build(0, nullptr, nullptr);
    const size_t held = BenchHeapBytes() - before;
    uint16_t rf = 600;
    int64_t now = 0;
    for (auto _ : State) {
        if (changed) {
            State.PauseTiming();
            ++rf;
            for (int i = 1; i <= count; ++i)
                b->ShowFrame(static_cast<uint32_t>(i), BenchFrame(rf));
            State.ResumeTiming();
        }
        now += 250;
        last = b->Build(now, nullptr, last.get());
        benchmark::DoNotOptimize(last);
    }
    State.counters["ns_per_receiver"] =
        benchmark::Counter(static_cast<double>(State.iterations()) * count / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The builder's state and one snapshot whose views are all new.
    State.counters["bytes_per_receiver"] = static_cast<double>(held) / count;
}
BENCHMARK(BM_Snapshot)
    ->ArgsProduct({{1000, 10000}, {0, 1}})
    ->ArgNames({"receivers", "changed"})
    ->Unit(benchmark::kMillisecond);

// Every receiver with its link lost for a minute: each has an alarm the
// snapshot looks at again (held or not) every time.
void BM_SnapshotAlarms(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    std::unique_ptr<TSnapshotBuilder> b = BenchFleet(count);
    int64_t clock = 1'800'000'000'000;
    TFleetAlarms alarms(DefaultAlarmSettings(), [&clock] { return clock; });
    for (int i = 1; i <= count; ++i) {
        alarms.OnLink(static_cast<uint32_t>(i), QStringLiteral("r"), TLinkSense::Receiving);
        alarms.OnLink(static_cast<uint32_t>(i), QStringLiteral("r"), TLinkSense::Lost);
        b->SetLink(static_cast<uint32_t>(i), TLinkState::Waiting);
    }
    clock += 60000;
    alarms.Tick();
    std::shared_ptr<const TConsoleSnapshot> last = b->Build(0, &alarms, nullptr);
    if (last->Counts.Alarm != count)
        State.SkipWithError("the alarms did not raise");
    int64_t now = 0;
    for (auto _ : State) {
        now += 250;
        last = b->Build(now, &alarms, last.get());
        benchmark::DoNotOptimize(last);
    }
    State.counters["ns_per_receiver"] =
        benchmark::Counter(static_cast<double>(State.iterations()) * count / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SnapshotAlarms)->Arg(10000)->ArgName("receivers")->Unit(benchmark::kMillisecond);

void BM_FleetPage(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    std::unique_ptr<TSnapshotBuilder> b = BenchFleet(count);
    const std::shared_ptr<const TConsoleSnapshot> snap = b->Build(0, nullptr, nullptr);
    size_t size = 0;
    for (auto _ : State) {
        std::string body;
        body.reserve(snap->Receivers.size() * 260 + 256);
        TJsonWriter w(body);
        w.BeginObject().Key("rows").BeginArray();
        for (const auto& v : snap->Receivers)
            AppendRowJson(w, *v);
        w.EndArray().EndObject();
        size = body.size();
        benchmark::DoNotOptimize(body);
    }
    State.counters["ns_per_receiver"] =
        benchmark::Counter(static_cast<double>(State.iterations()) * count / 1e9,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    State.counters["page_kib"] = static_cast<double>(size) / 1024.0;
}
BENCHMARK(BM_FleetPage)->Arg(10000)->ArgName("receivers")->Unit(benchmark::kMillisecond);

void BM_HistoryFrame(benchmark::State& State) {
    const int count = static_cast<int>(State.range(0));
    TConsoleHistory history;
    const TMeterValues values = MeterValuesOf(BasicValuesOf(BenchFrame(600)));
    const size_t before = BenchHeapBytes();
    for (int i = 1; i <= count; ++i)
        history.AddFrame(static_cast<uint32_t>(i), 0, values);
    const size_t held = BenchHeapBytes() - before;
    // Every receiver a frame each 100 ms, in turn.
    int64_t ms = 0;
    uint32_t id = 0;
    for (auto _ : State) {
        if (id == static_cast<uint32_t>(count)) {
            id = 0;
            ms += 100;
        }
        history.AddFrame(++id, ms, values);
    }
    State.counters["bytes_per_receiver"] = static_cast<double>(held) / count;
}
BENCHMARK(BM_HistoryFrame)->Arg(10000)->ArgName("receivers");

} // namespace

BENCHMARK_MAIN();
