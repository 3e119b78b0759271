// Cost of the Main page's meters and of the front panel, per frame.
//
//   bench_meters                 (offscreen platform unless QT_QPA_PLATFORM is set)

#include "LedBarMeter.h"
#include "MultiDisplay.h"
#include "TwoStateIndicator.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// A Main-page meter: 130 cells over 396 rows, a scale with marks every 10,
// red/green bands.
std::unique_ptr<TLedMatrix> MainPageMeter(QWidget* parent) {
    auto m = std::make_unique<TLedMatrix>(parent);
    m->setGeometry(0, 0, 90, 396);
    m->SetNumCells(130);
    m->SetCellW(20);
    m->SetMax(100);
    m->SetUnits(QStringLiteral("dBµV"));
    (void)m->SetColorsAt({0, 20}, {RGBToTColor(0), RGBToTColor(0xFF0000), RGBToTColor(0x00FF00)});
    FillScale(m.get(), 10);
    return m;
}

// One value change: the picture painted anew and, when the window is on
// screen, copied to it at once.
void BM_MeterSetValue(benchmark::State& state) {
    const bool onScreen = state.range(0) != 0;
    const int theme = static_cast<int>(state.range(1));
    QWidget window;
    window.resize(120, 420);
    auto m = MainPageMeter(&window);
    SetLedTheme(m.get(), theme);
    if (onScreen) {
        window.show();
        QApplication::processEvents();
    }
    double v = 0;
    for (auto _ : state) {
        v = v >= 99 ? 1 : v + 7.3; // every call moves the bar
        m->SetValue(v);
    }
    state.SetLabel(std::string(onScreen ? "on screen" : "window not shown") + ", theme " +
                   std::to_string(theme));
}
BENCHMARK(BM_MeterSetValue)->Args({0, 0})->Args({1, 0})->Args({1, 3})->Unit(benchmark::kMicrosecond);

// Eleven meters as one basic frame updates them.
void BM_MainPageFrame(benchmark::State& state) {
    QWidget window;
    window.resize(1000, 420);
    std::vector<std::unique_ptr<TLedMatrix>> meters;
    for (int i = 0; i < 11; ++i) {
        meters.push_back(MainPageMeter(&window));
        meters.back()->move(90 * i, 0);
    }
    window.show();
    QApplication::processEvents();
    double v = 0;
    for (auto _ : state) {
        v = v >= 99 ? 1 : v + 7.3;
        for (auto& m : meters) {
            m->SetValue(v);
        }
    }
}
BENCHMARK(BM_MainPageFrame)->Unit(benchmark::kMicrosecond);

// A full front-panel update: new frequency and every indicator changed.
void BM_FrontPanelUpdate(benchmark::State& state) {
    QWidget window;
    window.resize(300, 60);
    TImage image(&window);
    image.resize(291, 52);
    image.Canvas().fill(Qt::black);
    TMultiDisplay md;
    md.AddArea(&image, 1, 4);
    md.SetEnabled(true);
    window.show();
    QApplication::processEvents();
    int k = 0;
    for (auto _ : state) {
        k ^= 1;
        md.SetFreq(k ? 9990 : 10410);
        md.SetStereo(k);
        md.SetRDS(k);
        md.SetRF(k ? 4 : 2);
        md.SetDMPH(k ? 1 : 2);
        md.SetInput(k);
        md.SetAtt(k ? 0 : 3);
        md.SetQuality(k ? 1 : 2);
        QApplication::processEvents(); // the image shows the new picture
    }
}
BENCHMARK(BM_FrontPanelUpdate)->Unit(benchmark::kMicrosecond);

// The same values again: what feeding the panel with every frame costs.
void BM_FrontPanelUnchanged(benchmark::State& state) {
    TImage image;
    image.resize(291, 52);
    TMultiDisplay md;
    md.AddArea(&image, 1, 4);
    md.SetEnabled(true);
    md.SetFreq(9990);
    for (auto _ : state) {
        md.SetFreq(9990);
        md.SetStereo(false);
        md.SetRF(0);
        md.SetQuality(0);
    }
}
BENCHMARK(BM_FrontPanelUnchanged);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
