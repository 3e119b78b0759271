// Start-up to the shown main window, and the shut-down's two writes, with a
// large fleet: 1,000 devices in 20 groups of 50 and a 20 MB map picture. Each run
// starts from the same files, copied into a fresh configuration folder.
#include "FleetRig.h"
#include "WidgetBenchMain.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

constexpr int kDevices = 1000;
constexpr int kMapSide = 2590; // 24-bit BMP: 2590 x 2590 x 3 bytes is about 20 MB

// A map with roads, water and labels over a textured ground, so it does not
// compress to nothing.
QByteArray MapPicture() {
    QImage img(kMapSide, kMapSide, QImage::Format_RGB888);
    QRandomGenerator rng(7);
    for (int y = 0; y < kMapSide; ++y) {
        uchar* line = img.scanLine(y);
        for (int x = 0; x < kMapSide * 3; ++x)
            line[x] = static_cast<uchar>(200 + rng.bounded(24));
    }
    QPainter p(&img);
    p.setPen(QPen(QColor(80, 130, 200), 30));
    p.drawLine(0, kMapSide / 3, kMapSide, kMapSide / 2);
    p.setPen(QPen(QColor(190, 120, 60), 8));
    for (int i = 0; i < 40; ++i)
        p.drawLine(rng.bounded(kMapSide), rng.bounded(kMapSide), rng.bounded(kMapSide),
                   rng.bounded(kMapSide));
    p.end();
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "BMP");
    return bytes;
}

// The store file of the fleet, made once.
const QByteArray& StoreBytes() {
    static const QByteArray bytes = [] {
        TStoreContent content = FleetStore(kDevices, [](int d, TDeviceConfig& c) {
            c.MapX = (d * 37) % kMapSide;
            c.MapY = (d * 91) % kMapSide;
        });
        content.Map = MapPicture();
        QTemporaryDir tmp;
        const QString path = StoreFilePath(tmp.path());
        if (!WriteStoreFile(path, content).isEmpty())
            return QByteArray();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    return bytes;
}

// A fresh configuration folder holding the fleet's store.
std::unique_ptr<QTemporaryDir> FreshFolder() {
    auto dir = std::make_unique<QTemporaryDir>();
    QFile f(StoreFilePath(dir->path()));
    if (!f.open(QIODevice::WriteOnly) || f.write(StoreBytes()) != StoreBytes().size())
        return nullptr;
    return dir;
}

void BM_StartUpToShownMainWindow(benchmark::State& state) {
    if (StoreBytes().isEmpty()) {
        state.SkipWithError("the store could not be made");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = FreshFolder();
        state.ResumeTiming();
        auto session = std::make_unique<TAppSession>(QuietContext(dir->path()));
        StartUp(*session);
        state.PauseTiming();
        session->CleanUp();
        session.reset();
        dir.reset();
        state.ResumeTiming();
    }
    state.counters["store_MB"] = static_cast<double>(StoreBytes().size()) / 1e6;
}
BENCHMARK(BM_StartUpToShownMainWindow)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ShutDownWrites(benchmark::State& state) {
    if (StoreBytes().isEmpty()) {
        state.SkipWithError("the store could not be made");
        return;
    }
    bool written = true;
    for (auto _ : state) {
        state.PauseTiming();
        auto dir = FreshFolder();
        auto session = std::make_unique<TAppSession>(QuietContext(dir->path()));
        StartUp(*session);
        state.ResumeTiming();
        session->CleanUp();
        state.PauseTiming();
        written = written && session->NotWritten().isEmpty();
        session.reset();
        dir.reset();
        state.ResumeTiming();
    }
    if (!written)
        state.SkipWithError("a shut-down write failed");
}
BENCHMARK(BM_ShutDownWrites)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
