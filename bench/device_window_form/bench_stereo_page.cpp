// What one stereo frame costs on the "Stereo Measure" page: the trace
// collector takes the frame (512 pairs, and the envelope's hull over them
// and the previous corners), the page fills the plot and the strip from it
// and zooms to the extent, and both charts are replotted on the
// (offscreen) screen. "Max" is ticked, so the envelope is drawn too.

#include "StereoPage.h"

#include <QCheckBox>
#include <QComboBox>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <cmath>
#include <memory>
#include <vector>

namespace {

// A programme: two tones and a slower swell, the channels alike but not
// equal, peaks near 80 %; consecutive frames differ, so the envelope keeps
// meeting new points.
std::vector<std::unique_ptr<RES_RMT_PER_SIGNAL>> Programme(int Frames) {
    std::vector<std::unique_ptr<RES_RMT_PER_SIGNAL>> out;
    for (int k = 0; k < Frames; ++k) {
        auto f = std::make_unique<RES_RMT_PER_SIGNAL>();
        *f = RES_RMT_PER_SIGNAL{};
        f->Source = SRC_LRMEASURE;
        f->SrcRef = 100.0f;
        f->ScaleRef = 1.0f;
        f->SRate = 96;
        const double swell = 0.6 + 0.4 * std::sin(k * 0.37);
        for (int j = 0; j < 512; ++j) {
            const double t = (k * 512 + j) / 48.0;
            const double mid = std::sin(t * 0.9) + 0.5 * std::sin(t * 2.3 + 1.0);
            const double side = 0.35 * std::sin(t * 1.7 + 0.4);
            f->SignalS[2 * j] = static_cast<int16_t>(std::lround(5000 * swell * (mid + side)));
            f->SignalS[2 * j + 1] = static_cast<int16_t>(std::lround(5000 * swell * (mid - side)));
        }
        out.push_back(std::move(f));
    }
    return out;
}

void BM_StereoFrame(benchmark::State& State) {
    const auto frames = Programme(32);
    TSignalCollector collector;
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    TStereoPage page;
    page.SetCollector(&collector);
    page.ApplyConfig(config);
    page.findChild<QCheckBox*>(QStringLiteral("cbLRMax"))->setChecked(true);
    page.findChild<QComboBox*>(QStringLiteral("cbxLRDraw"))
        ->setCurrentIndex(static_cast<int>(State.range(0)));
    // About the size the page has in a device window.
    page.resize(990, 470);
    page.show();
    QApplication::processEvents();
    size_t i = 0;
    for (auto _ : State) {
        collector.Update(*frames[i++ % frames.size()]);
        page.ShowFrame(false);
        page.Plot()->replot(QCustomPlot::rpImmediateRefresh);
        page.Channels()->replot(QCustomPlot::rpImmediateRefresh);
    }
    State.counters["envelope_corners"] = static_cast<double>(collector.CHull().size());
    State.SetLabel(State.range(0) == 0 ? "Cloud" : State.range(0) == 1 ? "Path" : "Star");
}
BENCHMARK(BM_StereoFrame)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// The collector's part alone: scaling the pairs and the envelope's hull.
void BM_StereoCollectorUpdate(benchmark::State& State) {
    const auto frames = Programme(32);
    TSignalCollector collector;
    size_t i = 0;
    for (auto _ : State) {
        collector.Update(*frames[i++ % frames.size()]);
        benchmark::DoNotOptimize(collector.CHull().data());
    }
    State.counters["envelope_corners"] = static_cast<double>(collector.CHull().size());
}
BENCHMARK(BM_StereoCollectorUpdate)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
