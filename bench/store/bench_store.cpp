// Start-up and shut-down cost of a large store: 1000 devices and a 20 MB map.
#include "Cp1252Text.h"
#include "DeviceConfig.h"
#include "DeviceStore.h"
#include "ZlibStream.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cstring>

namespace {

constexpr int kDevices = 1000;
constexpr int kGroups = 50;
constexpr int kMapWidth = 2800;
constexpr int kMapHeight = 2500; // 24-bit: 21 MB of pixels

// A 24-bit BMP that deflates about as a scanned map does: flat areas, roads
// and labels, and a little sensor noise.
QByteArray MapImage() {
    // 2800 pixels of 3 bytes give 8,400 bytes per row, a multiple of 4, so the rows need none of
    // the padding BMP rows must have.
    const int stride = kMapWidth * 3;
    // A 14-byte file header plus a 40-byte info header make 54 bytes, followed by 8,400 × 2,500 =
    // 21,000,000 bytes of pixels; all other header fields stay zero.
    QByteArray bmp(54 + stride * kMapHeight, '\0');
    char* p = bmp.data();
    p[0] = 'B';
    p[1] = 'M';
    qToLittleEndian<uint32_t>(static_cast<uint32_t>(bmp.size()), p + 2);
    qToLittleEndian<uint32_t>(54, p + 10);
    qToLittleEndian<uint32_t>(40, p + 14);
    qToLittleEndian<int32_t>(kMapWidth, p + 18);
    qToLittleEndian<int32_t>(kMapHeight, p + 22);
    qToLittleEndian<uint16_t>(1, p + 26);
    qToLittleEndian<uint16_t>(24, p + 28);
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed makes the same image on every run; the top
    // 8 bits are returned.
    auto rnd = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 24;
    };
    for (int y = 0; y < kMapHeight; ++y) {
        unsigned char* row = reinterpret_cast<unsigned char*>(p + 54 + y * stride);
        for (int x = 0; x < kMapWidth; ++x) {
            // Blocks of 160 × 120 pixels get an area index 0 to 4, so red runs 180 to 240 and blue
            // 160 to 200 in steps.
            const int area = ((x / 160) * 7 + (y / 120) * 13) % 5;
            unsigned char r = static_cast<unsigned char>(180 + area * 15), g = 200,
                          b = static_cast<unsigned char>(160 + area * 10);
            // White roads 3 pixels wide every 97 columns and every 89 rows.
            if (x % 97 < 3 || y % 89 < 3) { // roads
                r = g = b = 255;
            }
            // One pixel in eight, on average, has the low bit of red flipped.
            const unsigned noise = rnd() & 7;
            if (noise == 0) {
                r = static_cast<unsigned char>(r ^ 1);
            }
            // BMP stores each pixel as blue, green, red.
            row[x * 3] = b;
            row[x * 3 + 1] = g;
            row[x * 3 + 2] = r;
        }
    }
    return bmp;
}

TStoreContent BigStore() {
    TStoreContent c;
    for (int i = 1; i <= kDevices; ++i) {
        TDeviceConfig cfg;
        // Zeroing before the defaults leaves every byte GetDefaultDeviceConfig does not set at
        // zero in the serialized bytes.
        std::memset(&cfg, 0, sizeof cfg);
        GetDefaultDeviceConfig(cfg);
        // i % 50 plus 1 keeps GID within 1 to 50; for example, i = 50 gives 1.
        cfg.GID = 1 + i % kGroups;
        cfg.Name.SetText(QStringLiteral("Receiver %1").arg(i));
        cfg.Password.SetText(QStringLiteral("pw%1").arg(i * 7919));
        cfg.TCPIP = 0x0A000000u + static_cast<uint32_t>(i);
        cfg.TCPPort = 5000;
        // The modulo keeps positions inside the map: i = 1000 gives 37,000 % 2,800 = 600 and
        // 53,000 % 2,500 = 500.
        cfg.MapX = (i * 37) % kMapWidth;
        cfg.MapY = (i * 53) % kMapHeight;
        // The second field runs 999 down to 0, the opposite order to the first.
        c.Devices.push_back({i, kDevices - i, DeviceConfigToBytes(cfg)});
    }
    for (int i = 1; i <= kGroups; ++i) {
        c.Groups.push_back({i, i, QStringLiteral("Region %1").arg(i).toLatin1()});
    }
    c.Map = MapImage();
    return c;
}

const TStoreContent& Content() {
    // Built once on the first call and shared by every benchmark, so building 1000 configs and the
    // map is not timed.
    static const TStoreContent kContent = BigStore();
    return kContent;
}

void BM_WriteStore(benchmark::State& state) {
    // The temporary directory and the store file in it are removed when dir goes out of scope.
    QTemporaryDir dir;
    const QString path = StoreFilePath(dir.path());
    for (auto _ : state) {
        // Each iteration overwrites the same file; a non-empty string is an error and ends the
        // run.
        const QString error = WriteStoreFile(path, Content());
        if (!error.isEmpty()) {
            state.SkipWithError(error.toLocal8Bit().constData());
            return;
        }
    }
    // The counter reports the size of the file written last.
    state.counters["file_MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
}

void BM_LoadStore(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = StoreFilePath(dir.path());
    // The file is written once before the loop, so only reading is timed.
    if (!WriteStoreFile(path, Content()).isEmpty()) {
        state.SkipWithError("cannot write the store");
        return;
    }
    for (auto _ : state) {
        TStoreContent c;
        const TStoreReadResult r = ReadStoreFile(path, c);
        // Checking the device count as well catches a read that reports success but holds fewer
        // devices.
        if (!r.Ok() || c.Devices.size() != kDevices) {
            state.SkipWithError("store did not load");
            return;
        }
        benchmark::DoNotOptimize(c.Map.data());
    }
}

// The parts: compression alone and parsing alone.
void BM_Compress(benchmark::State& state) {
    // Serialized once outside the loop, so only compression is timed.
    const QByteArray plain = SerializeStore(Content());
    for (auto _ : state) {
        QByteArray packed;
        benchmark::DoNotOptimize(ZCompress(plain, packed));
    }
    // Throughput is counted against the uncompressed size.
    state.SetBytesProcessed(state.iterations() * plain.size());
}

void BM_Decompress(benchmark::State& state) {
    QByteArray packed;
    // Compressed once outside the loop, so only decompression is timed.
    if (!ZCompress(SerializeStore(Content()), packed)) {
        state.SkipWithError("compression failed");
        return;
    }
    for (auto _ : state) {
        QByteArray plain;
        benchmark::DoNotOptimize(ZDecompress(packed, plain, STORE_MAX_BYTES).Ok());
    }
}

void BM_ParseAndSort(benchmark::State& state) {
    const QByteArray plain = SerializeStore(Content());
    for (auto _ : state) {
        TStoreContent c;
        benchmark::DoNotOptimize(ParseStore(plain, c).Ok());
        // Each iteration parses into a fresh TStoreContent, so the sort always starts from the
        // parsed order.
        SortAndRenumber(c);
    }
}

} // namespace

// Compression runs on every core: CPU time is that of the whole process, and
// the wall-clock time is what the operator waits at shut-down.
BENCHMARK(BM_LoadStore)->Unit(benchmark::kMillisecond)->UseRealTime();
// Process CPU time sums every thread, so with compression spread over cores it can exceed the
// wall-clock time.
BENCHMARK(BM_WriteStore)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
BENCHMARK(BM_Compress)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();
// Without UseRealTime, Google Benchmark reports the main thread's CPU time here.
BENCHMARK(BM_Decompress)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndSort)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
