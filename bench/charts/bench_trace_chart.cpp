// What a trace page costs per frame tick: one signal frame taken into the
// collector, the five traces of 1024 points (source, minimum, maximum,
// average, trigger) handed to the chart, the axes fitted and the chart
// replotted on the (offscreen) screen with both markers reading out.

#include "ChartNavigation.h"
#include "TraceChart.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <cmath>

namespace {

// A scope frame of the SCA source: a 3 kHz tone plus some ripple, so that
// every trace differs from the others and the trigger finds a point.
RES_RMT_PER_SIGNAL ScopeFrame(int Phase) {
    RES_RMT_PER_SIGNAL f{};
    f.Header.CommandID = ID_RES_RMT_PER_SIGNAL;
    f.IsFFT = 0;
    f.Source = SRC_SCA;
    f.SrcRef = 32767;
    f.ScaleRef = 15;
    f.SRate = 192;
    f.SigLength = 1024;
    for (int i = 0; i < 1024; ++i) {
        const double t = (i + Phase) / 192.0;
        const double v = 0.6 * std::sin(2 * M_PI * 3.0 * t) + 0.05 * std::sin(2 * M_PI * 41.0 * t + Phase);
        f.SignalS[i] = static_cast<int16_t>(std::lround(v * 32767));
    }
    return f;
}

void BM_TraceUpdateAndRedraw(benchmark::State& State) {
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    TTraceChart chart(true);
    chart.ApplyConfig(config);
    chart.SetAxisTitle(QStringLiteral("kHz"));
    chart.SetBottomFormat(QStringLiteral("#,##0.### ms"));
    chart.resize(700, 480);
    chart.show();
    chart.SetMarkerOn(0, true);
    chart.SetMarkerOn(1, true);
    chart.SetMarkerSnap(1, stAverage, QStringLiteral("Average"));
    chart.Marker(0)->SetValue(1.0);
    chart.Marker(1)->SetValue(3.0);
    QApplication::processEvents();

    TSignalCollector collector;
    collector.SetUseTrigger(true);
    collector.SetTriggerValue(0);
    collector.SetAvgThr(3);
    std::array<RES_RMT_PER_SIGNAL, 8> frames;
    for (size_t k = 0; k < frames.size(); ++k)
        frames[k] = ScopeFrame(static_cast<int>(k) * 7);
    const TSignalSet all =
        SigBit(stRAW) | SigBit(stMinimum) | SigBit(stMaximum) | SigBit(stAverage) | SigBit(stTrigger);
    size_t k = 0;
    int points = 0;
    for (auto _ : State) {
        collector.Update(frames[k++ % frames.size()]);
        chart.ShowTraces(collector.ApplySignal(all));
        AutoZoomChart(chart,
                      TDataExtent{collector.MinX(), collector.MaxX(), collector.MinY(), collector.MaxY()},
                      false);
        chart.replot(QCustomPlot::rpImmediateRefresh);
        points = 0;
        for (int tag = 0; tag < stCount; ++tag)
            points += chart.Trace(tag)->Count();
    }
    State.counters["points"] = points;
}
BENCHMARK(BM_TraceUpdateAndRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
