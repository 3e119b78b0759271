// Frame parser throughput on the receiver's steady traffic: basic frames
// (59-byte payload), signal traces (2081) and RDS frames (287) in equal numbers,
// as a receiver sends them at equal refresh rates, fed in 4 KiB blocks as the
// connection delivers them. Also the CRC routine on its own.

#include "VantorCommands.h"
#include "VantorParser.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

QByteArray RandomPayload(std::mt19937& rng, int len, uint16_t id) {
    QByteArray p(len, Qt::Uninitialized);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < len; ++i) {
        p[i] = static_cast<char>(byte(rng));
    }
    p[0] = static_cast<char>(id & 0xFF);
    p[1] = static_cast<char>(id >> 8);
    return p;
}

struct Traffic {
    QByteArray Bytes;
    int Frames = 0;
};

const Traffic& MixedTraffic() {
    static const Traffic t = [] {
        Traffic out;
        std::mt19937 rng(1);
        for (int i = 0; i < 400; ++i) {
            out.Bytes +=
                VantorFrame(RandomPayload(rng, sizeof(RES_RMT_GET_PAR_BASIC), ID_RES_RMT_GET_PAR_BASIC));
            out.Bytes += VantorFrame(RandomPayload(rng, sizeof(RES_RMT_PER_SIGNAL), ID_RES_RMT_PER_SIGNAL));
            out.Bytes += VantorFrame(RandomPayload(rng, sizeof(RES_RMT_PER_RDS), ID_RES_RMT_PER_RDS));
            out.Frames += 3;
        }
        return out;
    }();
    return t;
}

void ParseMixed(benchmark::State& state, bool byteWise) {
    const Traffic& t = MixedTraffic();
    const auto* data = reinterpret_cast<const uint8_t*>(t.Bytes.constData());
    const int size = static_cast<int>(t.Bytes.size());
    constexpr int Block = 4096;
    TpaVantor parser;
    parser.SetByteWise(byteWise);
    int64_t packets = 0;
    parser.SetOnPacket([&](const TChange* c, int n) {
        packets += n;
        benchmark::DoNotOptimize(c);
    });
    for (auto _ : state) {
        for (int pos = 0; pos < size; pos += Block) {
            parser.OnData(data + pos, std::min(Block, size - pos));
        }
    }
    if (packets != static_cast<int64_t>(state.iterations()) * t.Frames) {
        state.SkipWithError("parser lost frames");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * t.Frames);
}

void BM_ParseMixed4K(benchmark::State& state) {
    ParseMixed(state, false);
}
BENCHMARK(BM_ParseMixed4K);

void BM_ParseMixed4K_ByteWise(benchmark::State& state) {
    ParseMixed(state, true);
}
BENCHMARK(BM_ParseMixed4K_ByteWise);

void BM_getCRC(benchmark::State& state) {
    std::mt19937 rng(2);
    const QByteArray data = RandomPayload(rng, static_cast<int>(state.range(0)), 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(TpaVantor::getCRC(data, 0, static_cast<int>(data.size()) - 1));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * data.size());
}
BENCHMARK(BM_getCRC)->Arg(59)->Arg(2081);

} // namespace

BENCHMARK_MAIN();
