// How many simulated receivers one process serves on one core.
//
// In process (sockets excluded, framing included): N receivers spread over the band plan, driven
// through one second of receiver time per iteration. BM_MpxSpectrum, BM_IfSpectrum and
// BM_StereoMeasure stream basic frames and a signal frame every 100 ms, in 10 ms steps over all
// receivers; BM_BasicFrames streams basic frames every 400 ms and RDS frames every second, as a
// monitored fleet asks, with the receivers' schedules spread over the period as their clients'
// connections spread them, each receiver looked at only when it is due (as the server does).
//
// The real program (BM_ServeFleet/N/period): vantor-sim started with N receivers, N loopback
// clients in this process that each authorize, tune to a station of the band plan (in turn) and
// ask for basic frames every `period` ms; once every client streams and a few seconds have
// passed, measured over a window of --window_s seconds (default 10): the simulator's CPU in % of
// one core (/proc/PID/stat, user + system), the frames the clients received per second against
// what N clients at that period should get, the gaps between two basic frames of one client as
// they arrived (median, 99th and 99.9th percentile, largest), and this process's own CPU (the
// clients share the machine with the simulator).
//
//   bench_vantor_sim --benchmark_filter=BM_ServeFleet/10000 --window_s=30
#include "Air.h"
#include "BandPlan.h"
#include "FleetClients.h"
#include "OpenFileLimit.h"
#include "SimReceiver.h"
#include "WakeQueue.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace vsim;

struct Farm {
    Air air{1};
    std::vector<std::unique_ptr<SimReceiver>> receivers;
    WakeQueue wakes;
    int64_t now = 1000;
    size_t bytes = 0;

    // source SRC_COUNT: basic frames every periodMs (and RDS) only, the sessions set up at
    // moments spread over one period.
    Farm(int n, E_SRC source, bool fft, int periodMs = 100) {
        const auto plan = BandPlan();
        for (int i = 0; i < n; ++i) {
            ReceiverConfig cfg;
            cfg.seed = static_cast<uint64_t>(i + 1);
            auto rx = std::make_unique<SimReceiver>(air, cfg, now);
            // Hand-shake through a parser, as a client would; then count what streams.
            TpaVantor parser;
            int64_t stamp = 0;
            rx->SetFrameSink([&](const QByteArray& frame, bool) { parser.OnData(frame); });
            parser.SetOnPacket([&](const TChange* c, int) {
                TResponseHeader h{};
                if (ReadResponseHeader(c[0].Data, h) && h.CommandID == ID_RES_RMT_GET_FW_VER) {
                    stamp = h.TimeStamp;
                }
            });
            const bool basicOnly = source == SRC_COUNT;
            const int64_t at = basicOnly ? now + static_cast<int64_t>(i) * periodMs / n : now;
            auto cmd = [&](const QByteArray& p) {
                const QByteArray f = VantorFrame(p);
                rx->Feed(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<int>(f.size()), at);
            };
            rx->StartSession(at);
            cmd(MakeRmtGetFwVer());
            cmd(MakeRmtGetAuthorize(AuthDigest(stamp, "0000")));
            cmd(MakeRmtSetFreq(plan[static_cast<size_t>(i) % plan.size()].freqKHz));
            cmd(MakeRmtSetParBasic(periodMs));
            if (!basicOnly) {
                cmd(fft ? MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_HANN, source, REFRESH_100)
                        : MakeRmtSetScope(ATT_OFF, SCA_57, source, REFRESH_100));
            }
            rx->SetFrameSink(
                [this](const QByteArray& frame, bool) { bytes += static_cast<size_t>(frame.size()); });
            receivers.push_back(std::move(rx));
        }
    }

    // One second of receiver time, each receiver looked at when it is due, as the server's wake
    // queue does.
    void RunSecondWhenDue() {
        if (wakes.Held() == 0) {
            wakes.Resize(receivers.size());
            for (size_t i = 0; i < receivers.size(); ++i) {
                wakes.Schedule(i, receivers[i]->NextDue());
            }
        }
        const int64_t end = now + 1000;
        size_t i = 0;
        for (int64_t t = wakes.Next(); t <= end; t = wakes.Next()) {
            while (wakes.PopDue(t, i)) {
                receivers[i]->Tick(t);
                wakes.Schedule(i, receivers[i]->NextDue());
            }
        }
        now = end;
    }

    // One second of receiver time, in 10 ms steps over every receiver.
    void RunSecond() {
        for (int step = 0; step < 100; ++step) {
            now += 10;
            for (auto& rx : receivers) {
                rx->Tick(now);
            }
        }
    }
};

void Serve(benchmark::State& state, E_SRC source, bool fft) {
    const int n = static_cast<int>(state.range(0));
    Farm farm(n, source, fft);
    farm.RunSecond(); // stations settle
    for (auto _ : state) {
        farm.RunSecond();
    }
    // Receiver-seconds served per second of CPU: how many receivers one core keeps in real time.
    state.counters["receivers_per_core"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_s"] =
        benchmark::Counter(static_cast<double>(farm.bytes), benchmark::Counter::kIsRate);
}

void BM_MpxSpectrum(benchmark::State& state) {
    Serve(state, SRC_MPX, true);
}
void BM_IfSpectrum(benchmark::State& state) {
    Serve(state, SRC_IF, true);
}
void BM_StereoMeasure(benchmark::State& state) {
    Serve(state, SRC_LRMEASURE, false);
}

void BM_BasicFrames(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    Farm farm(n, SRC_COUNT, false, 400);
    farm.RunSecondWhenDue(); // stations settle, every schedule has started
    for (auto _ : state) {
        farm.RunSecondWhenDue();
    }
    state.counters["receivers_per_core"] = benchmark::Counter(
        static_cast<double>(n) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["bytes_per_s"] =
        benchmark::Counter(static_cast<double>(farm.bytes), benchmark::Counter::kIsRate);
}

int gWindowMs = 10000;

double OwnCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double WallSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

void BM_ServeFleet(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const int periodMs = static_cast<int>(state.range(1));
    simbench::SimChild sim(n, {"--seed", "1"});
    if (static_cast<int>(sim.Ports().size()) != n) {
        state.SkipWithError(("vantor-sim did not open its receivers: " + sim.Log()).c_str());
        return;
    }
    std::vector<int32_t> stations;
    for (const Station& s : BandPlan()) {
        stations.push_back(s.freqKHz);
    }
    simbench::FleetClients clients(sim.Ports(), stations, periodMs);
    const int streaming = clients.RunUntilStreaming(300000, 10000);
    if (streaming == 0) {
        state.SkipWithError(("no client streams: " + sim.Log()).c_str());
        return;
    }
    double gapMs = 0;
    (void)clients.Measure(3000, gapMs); // the stations settle, every schedule has started
    double cpu = 0, own = 0, wall = 0;
    simbench::FleetCounts counts;
    for (auto _ : state) {
        const double cpu0 = sim.CpuSeconds();
        const double own0 = OwnCpuSeconds();
        const double t0 = WallSeconds();
        counts = clients.Measure(gWindowMs, gapMs);
        wall = WallSeconds() - t0;
        cpu = sim.CpuSeconds() - cpu0;
        own = OwnCpuSeconds() - own0;
        state.SetIterationTime(wall);
    }
    state.counters["streaming"] = streaming;
    state.counters["closed"] = clients.Closed();
    state.counters["sim_cpu_pct"] = 100.0 * cpu / wall;
    state.counters["clients_cpu_pct"] = 100.0 * own / wall;
    state.counters["frames_per_s"] = static_cast<double>(counts.frames) / wall;
    state.counters["basic_per_s"] = static_cast<double>(counts.basicFrames) / wall;
    state.counters["basic_expected_per_s"] = streaming * 1000.0 / periodMs;
    state.counters["bad_frames"] = static_cast<double>(counts.badFrames);
    state.counters["gap_p50_ms"] = clients.GapPercentileMs(0.5);
    state.counters["gap_p99_ms"] = clients.GapPercentileMs(0.99);
    state.counters["gap_p999_ms"] = clients.GapPercentileMs(0.999);
    state.counters["max_gap_ms"] = gapMs;
    state.counters["MB_per_s"] = static_cast<double>(counts.bytes) / wall / 1e6;
    const std::string log = sim.Log();
    state.counters["accept_refused"] = static_cast<double>(Occurrences(log, "cannot accept"));
    // The simulator's own word when its open-file limit leaves no room for every client.
    const size_t most = log.find("at most ");
    if (most != std::string::npos) {
        state.SetLabel(log.substr(most, log.find(';', most) - most));
    }
}

BENCHMARK(BM_MpxSpectrum)
    ->Arg(13)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_IfSpectrum)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_StereoMeasure)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_BasicFrames)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_ServeFleet)
    ->ArgNames({"N", "period"})
    ->Args({1000, 400})
    ->Args({10000, 400})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// Takes --window_s=S out of the arguments before the benchmark library sees them.
void TakeWindowOption(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--window_s=", 11) == 0 && std::atoi(argv[i] + 11) > 0) {
            gWindowMs = std::atoi(argv[i] + 11) * 1000;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
}

} // namespace

int main(int argc, char** argv) {
    TakeWindowOption(argc, argv);
    // One client per simulated receiver: ten thousand of them need more than the usual 1,024.
    (void)RaiseOpenFileLimit();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
