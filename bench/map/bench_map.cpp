// The map view with a large map and a large fleet:
//   bench_map          (offscreen platform unless QT_QPA_PLATFORM is set)
//
// BM_MapPaint/<zoom>      one paint of a 1280 x 800 view over a 2800 x 2500
//                         24-bit map (a 21 MB BMP) with 200 named markers, the
//                         view scrolled a little further on every paint
// BM_MapPaintGray/<zoom>  the same showing the grey copy
// BM_MapPaintNewMarkers   a paint right after every marker took a look never
//                         seen before (every picture painted anew)
// BM_ManagerChange1000/<zoom>/<cold>
//                         one change of a device manager holding 1000 devices:
//                         all markers rebuilt, then the one repaint it costs;
//                         cold: no picture of a marker that looks alike is
//                         kept (as on the first fill at start-up)
// BM_LoadMap              reading the 21 MB map and making its grey copy
#include "DevManager.h"
#include "DeviceManagerAdaptor.h"
#include "Map.h"
#include "NamedMapItem.h"

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <QApplication>
#include <QBuffer>
#include <QPainter>
#include <QRandomGenerator>

#include <memory>

namespace {

constexpr int MAP_W = 2800;
constexpr int MAP_H = 2500;
constexpr int VIEW_W = 1280;
constexpr int VIEW_H = 800;

// A site plan: flat areas, roads and some texture, stored as a 24-bit BMP.
const QByteArray& MapStream() {
    static const QByteArray bytes = [] {
        QImage image(MAP_W, MAP_H, QImage::Format_RGB32);
        image.fill(QColor(226, 236, 214));
        QPainter p(&image);
        QRandomGenerator rng(7);
        for (int i = 0; i < 400; ++i)
            p.fillRect(int(rng.bounded(MAP_W)), int(rng.bounded(MAP_H)), 40 + int(rng.bounded(200)),
                       40 + int(rng.bounded(200)), QColor::fromHsv(int(rng.bounded(360)), 60, 220));
        p.setPen(QPen(QColor(250, 250, 250), 9));
        for (int i = 0; i < 60; ++i)
            p.drawLine(int(rng.bounded(MAP_W)), 0, int(rng.bounded(MAP_W)), MAP_H);
        p.end();
        QByteArray out;
        QBuffer buffer(&out);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "BMP");
        return out;
    }();
    return bytes;
}

std::unique_ptr<TMap> MakeMap() {
    auto map = std::make_unique<TMap>();
    map->FlashTimer()->stop();
    map->resize(VIEW_W, VIEW_H);
    map->LoadFromStream(MapStream());
    return map;
}

// 200 named markers spread over the whole map, so that at 100 % some are in
// view and at 20 % all are.
void AddMarkers(TMap& map, int count) {
    auto items = std::make_unique<TMapItemIterator>();
    QRandomGenerator rng(11);
    for (int i = 0; i < count; ++i) {
        auto* item = new TNamedMapItem;
        item->SetX(20 + int(rng.bounded(MAP_W - 40)));
        item->SetY(20 + int(rng.bounded(MAP_H - 40)));
        item->SetName(QStringLiteral("Receiver %1").arg(i));
        item->SetShowName(true);
        item->SetColor(i % 3 == 0 ? MARKER_LIME : i % 3 == 1 ? MARKER_RED : MARKER_AQUA);
        items->AddItem(item);
    }
    map.SetItemIterator(std::move(items));
}

void PaintLoop(benchmark::State& state, bool gray) {
    auto map = MakeMap();
    AddMarkers(*map, 200);
    map->SetZoom(static_cast<int>(state.range(0)));
    map->SetGrayScale(gray);
    int step = 0;
    for (auto _ : state) {
        // Panning: a new part of the map on every paint, both flash phases.
        map->SetZoomX(100 + (step % 50) * 7);
        map->SetZoomY(80 + (step % 50) * 5);
        map->DoFlash();
        map->Paint();
        benchmark::DoNotOptimize(map->Bitmap().constBits());
        ++step;
    }
}

void BM_MapPaint(benchmark::State& state) {
    PaintLoop(state, false);
}
BENCHMARK(BM_MapPaint)->Arg(100)->Arg(20)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_MapPaintGray(benchmark::State& state) {
    PaintLoop(state, true);
}
BENCHMARK(BM_MapPaintGray)->Arg(100)->Arg(20)->Unit(benchmark::kMillisecond);

void BM_MapPaintNewMarkers(benchmark::State& state) {
    auto map = MakeMap();
    AddMarkers(*map, 200);
    map->SetZoom(20);
    TMapItemIterator* items = map->ItemIterator();
    TColor colour = 0;
    for (auto _ : state) {
        ++colour;
        for (int i = 0; i < items->Count(); ++i)
            static_cast<TNamedMapItem*>(items->Item(i))->SetColor(colour);
        map->Paint();
        benchmark::DoNotOptimize(map->Bitmap().constBits());
    }
}
BENCHMARK(BM_MapPaintNewMarkers)->Unit(benchmark::kMillisecond);

void BM_ManagerChange1000(benchmark::State& state) {
    TDevManager manager;
    manager.SetSilent(false);
    QRandomGenerator rng(5);
    for (int i = 0; i < 1000; ++i) {
        auto config = std::make_unique<TDeviceConfig>();
        GetDefaultDeviceConfig(*config);
        config->Name.SetText(QStringLiteral("Receiver %1").arg(i));
        config->MapX = 20 + int(rng.bounded(MAP_W - 40));
        config->MapY = 20 + int(rng.bounded(MAP_H - 40));
        config->Locked = 0;
        auto dev = std::make_unique<TDev>();
        dev->SetConfig(std::move(config));
        manager.AddDevice(std::move(dev));
    }
    auto map = MakeMap();
    map->SetZoom(static_cast<int>(state.range(0)));
    auto adaptor = std::make_unique<TDeviceManagerAdaptor>(&manager);
    // As the main window makes them.
    adaptor->SetOnCreateItem([](TDev* dev) {
        auto item = std::make_unique<TNamedMapItem>();
        item->SetX(dev->Config()->MapX);
        item->SetY(dev->Config()->MapY);
        item->SetLocked(dev->Config()->Locked != 0);
        item->SetShowName(true);
        item->SetName(dev->Config()->Name.Text());
        item->SetColor(MARKER_AQUA);
        return std::unique_ptr<TMapItem>(std::move(item));
    });
    adaptor->Refill();
    map->SetItemIterator(std::move(adaptor));
    map->Paint();
    TDev* first = manager.Device(0);
    const bool cold = state.range(1) != 0;
    for (auto _ : state) {
        if (cold)
            TNamedMapItem::ClearPictureCache();
        manager.UpdateDevice(first); // every marker freed and made anew
        map->Paint();                // the one repaint the change asks for
        benchmark::DoNotOptimize(map->Bitmap().constBits());
    }
    map.reset(); // before the manager it mirrors
}
BENCHMARK(BM_ManagerChange1000)
    ->Args({100, 0})
    ->Args({20, 0})
    ->Args({100, 1})
    ->Args({20, 1})
    ->Unit(benchmark::kMillisecond);

void BM_LoadMap(benchmark::State& state) {
    auto map = std::make_unique<TMap>();
    map->FlashTimer()->stop();
    map->resize(VIEW_W, VIEW_H);
    const QByteArray& stream = MapStream();
    state.counters["map_MB"] = double(stream.size()) / 1e6;
    for (auto _ : state) {
        map->LoadFromStream(stream);
        benchmark::DoNotOptimize(map->MapImageBW().constBits());
    }
}
BENCHMARK(BM_LoadMap)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
