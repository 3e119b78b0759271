// How many simulated receivers one process serves on one core: N receivers, each streaming basic
// frames every 100 ms and signal frames every 100 ms, spread over the band plan, driven through
// one second of receiver time per iteration. Framing included; sockets excluded.
#include "Air.h"
#include "BandPlan.h"
#include "SimReceiver.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace vsim;

struct Farm {
    Air air{1};
    std::vector<std::unique_ptr<SimReceiver>> receivers;
    int64_t now = 1000;
    size_t bytes = 0;

    Farm(int n, E_SRC source, bool fft) {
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
            auto cmd = [&](const QByteArray& p) {
                const QByteArray f = VantorFrame(p);
                rx->Feed(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<int>(f.size()), now);
            };
            rx->StartSession(now);
            cmd(MakeRmtGetFwVer());
            cmd(MakeRmtGetAuthorize(AuthDigest(stamp, "0000")));
            cmd(MakeRmtSetFreq(plan[static_cast<size_t>(i) % plan.size()].freqKHz));
            cmd(MakeRmtSetParBasic(100));
            cmd(fft ? MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_HANN, source, REFRESH_100)
                    : MakeRmtSetScope(ATT_OFF, SCA_57, source, REFRESH_100));
            rx->SetFrameSink(
                [this](const QByteArray& frame, bool) { bytes += static_cast<size_t>(frame.size()); });
            receivers.push_back(std::move(rx));
        }
    }

    // One second of receiver time, in the 10 ms steps of the server's loop.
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

BENCHMARK(BM_MpxSpectrum)
    ->Arg(13)
    ->Arg(100)
    ->Arg(200)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime();
BENCHMARK(BM_IfSpectrum)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_StereoMeasure)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace

BENCHMARK_MAIN();
