// Frame parser throughput on the receiver's steady traffic: basic frames
// (59-byte payload), signal traces (2081) and RDS frames (287) in equal numbers,
// as a receiver sends them at equal refresh rates, fed in 4 KiB blocks as the
// connection delivers them; the same traffic with line noise; the worst streams
// of false signatures. Also the CRC routine on its own.

#include "VantorCommands.h"
#include "VantorParser.h"

#include <benchmark/benchmark.h>

#include <map>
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

// The same traffic as a noisy serial line delivers it: a stray DE in front of
// every third frame, and in front of every thirtieth a header whose length was
// corrupted (to 0xFFFF, longer than any record; or to 1,024, which holds the
// frames behind it until its CRC fails). Each frame behind the noise comes out
// with the next one, which begins right at its end.
const Traffic& NoisyTraffic(const QByteArray& badHeader) {
    static std::map<QByteArray, Traffic> made;
    auto [it, isNew] = made.try_emplace(badHeader);
    if (!isNew) {
        return it->second;
    }
    it->second = [&] {
        Traffic out;
        std::mt19937 rng(1);
        const QByteArray stray("\xDE", 1);
        for (int i = 0; i < 400; ++i) {
            if (i % 10 == 0) {
                out.Bytes += badHeader;
            }
            out.Bytes += stray;
            out.Bytes +=
                VantorFrame(RandomPayload(rng, sizeof(RES_RMT_GET_PAR_BASIC), ID_RES_RMT_GET_PAR_BASIC));
            out.Bytes += VantorFrame(RandomPayload(rng, sizeof(RES_RMT_PER_SIGNAL), ID_RES_RMT_PER_SIGNAL));
            out.Bytes += VantorFrame(RandomPayload(rng, sizeof(RES_RMT_PER_RDS), ID_RES_RMT_PER_RDS));
            out.Frames += 3;
        }
        return out;
    }();
    return it->second;
}

const QByteArray LengthFFFF("\xDE\xC0\xAD\xDE\xFF\xFF\x00\x00", 8);
const QByteArray Length1024("\xDE\xC0\xAD\xDE\x00\x04\x00\x00", 8);

// The real frames after a flood: out of step behind it, they come out as a run
// that passes the end of every false frame around them.
void AppendRun(Traffic& out, std::mt19937& rng) {
    const qsizetype start = out.Bytes.size();
    while (out.Bytes.size() - start <= 8 + static_cast<qsizetype>(sizeof(RES_RMT_PER_SIGNAL))) {
        out.Bytes += VantorFrame(RandomPayload(rng, sizeof(RES_RMT_GET_PAR_BASIC), ID_RES_RMT_GET_PAR_BASIC));
        ++out.Frames;
    }
}

// "DE C0 AD" over and over is a signature every three bytes, each announcing a
// 44 KiB payload. That length is longer than any record, so none of them opens
// a frame (when every signature did, this was the worst case: about 15,000
// false frames open at once). The real frames at the end must still be found.
const Traffic& HostileTraffic() {
    static const Traffic t = [] {
        Traffic out;
        std::mt19937 rng(3);
        for (int i = 0; i < 300000; ++i) {
            out.Bytes += QByteArray("\xDE\xC0\xAD", 3);
        }
        AppendRun(out, rng);
        return out;
    }();
    return t;
}

// The worst stream of plausible false frames: "DE C0 AD DE 00 08" over and
// over is a signature every six bytes announcing 2,048 bytes, so about 340
// false frames are open at any time and one ends every six bytes. The real
// frames at the end wait for them and are found when their run passes the
// last one's end.
const Traffic& PlausibleHostileTraffic() {
    static const Traffic t = [] {
        Traffic out;
        std::mt19937 rng(3);
        for (int i = 0; i < 150000; ++i) {
            out.Bytes += QByteArray("\xDE\xC0\xAD\xDE\x00\x08", 6);
        }
        AppendRun(out, rng);
        return out;
    }();
    return t;
}

void Parse(benchmark::State& state, const Traffic& t, bool byteWise) {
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
    Parse(state, MixedTraffic(), false);
}
BENCHMARK(BM_ParseMixed4K);

void BM_ParseMixed4K_ByteWise(benchmark::State& state) {
    Parse(state, MixedTraffic(), true);
}
BENCHMARK(BM_ParseMixed4K_ByteWise);

void BM_ParseNoisy4K(benchmark::State& state) {
    Parse(state, NoisyTraffic(LengthFFFF), false);
}
BENCHMARK(BM_ParseNoisy4K);

void BM_ParseNoisyPlausibleLength4K(benchmark::State& state) {
    Parse(state, NoisyTraffic(Length1024), false);
}
BENCHMARK(BM_ParseNoisyPlausibleLength4K);

void BM_ParseHostile4K(benchmark::State& state) {
    Parse(state, HostileTraffic(), false);
}
BENCHMARK(BM_ParseHostile4K);

void BM_ParsePlausibleHostile4K(benchmark::State& state) {
    Parse(state, PlausibleHostileTraffic(), false);
}
BENCHMARK(BM_ParsePlausibleHostile4K);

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
