// What the history pages cost per frame tick: the FM graph rebuilt from
// eleven full three-minute histories, and the MPX deviation chart redrawn
// with three wide distributions. Each iteration refills the series from the
// collectors and replots the chart on the (offscreen) screen.

#include "HistoryChartViews.h"
#include "HistoryCharts.h"

#include <QApplication>
#include <QDateTime>

#include <benchmark/benchmark.h>

#include "WidgetBenchMain.h"

#include <cmath>

namespace {

const int64_t T0 = QDateTime(QDate(2026, 5, 4), QTime(10, 0)).toMSecsSinceEpoch();

void BM_FMGraphRebuild(benchmark::State& State) {
    // 3 min at 100 ms: 1800 points per quantity.
    std::array<TValueCollector, 11> c;
    std::array<const TValueCollector*, 11> ptrs{};
    for (int ch = 0; ch < 11; ++ch) {
        auto& col = c[static_cast<size_t>(ch)];
        col.SetWindowSpan(180000);
        for (int64_t t = 0; t < 180000; t += 100)
            col.AddValue(static_cast<uint32_t>(t), 0, T0 + t, ch * 8 - 40 + 10 * std::sin(t / 700.0 + ch));
        ptrs[static_cast<size_t>(ch)] = &col;
    }
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    TFMGraphChart chart;
    chart.ApplyConfig(config);
    for (TChartSeries* s : chart.Series())
        s->SetActive(true);
    chart.resize(760, 330);
    chart.show();
    QApplication::processEvents();
    size_t points = 0;
    for (auto _ : State) {
        chart.Rebuild(ptrs);
        chart.replot(QCustomPlot::rpImmediateRefresh);
        points = static_cast<size_t>(chart.SeriesOf(10)->Count());
    }
    State.counters["points_per_series"] = static_cast<double>(points);
}
BENCHMARK(BM_FMGraphRebuild)->Unit(benchmark::kMillisecond);

void BM_DeviationRedraw(benchmark::State& State) {
    // 3000 distinct hundredths in each distribution (0 .. 30 kHz and the
    // seeds), every one of the three series on show.
    std::array<TValueCollector, 3> c;
    for (auto& col : c) {
        col.SetCalcDeviation(true);
        col.SetDevMin(75);
        col.SetDevMax(80);
        for (int i = 0; i < 2997; ++i)
            col.AddValue(static_cast<uint32_t>(i * 200), 0, T0 + i * 200, 50.0 + i * 0.01);
    }
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    TDeviationChart chart;
    chart.ApplyConfig(config);
    chart.SetRestPosition(75);
    chart.SetTotal(false);
    chart.srMPXDev->SetActive(true);
    chart.resize(760, 330);
    chart.show();
    QApplication::processEvents();
    int points = 0;
    for (auto _ : State) {
        ApplyDevArray(chart, 1, c[0], false);
        benchmark::DoNotOptimize(chart.Apply(c[0], c[1], c[2], T0 + 600000));
        chart.replot(QCustomPlot::rpImmediateRefresh);
        points = chart.srMPXDev->Count() + chart.srMPXDevPos->Count() + chart.srMPXDevNeg->Count();
    }
    State.counters["points"] = points;
}
BENCHMARK(BM_DeviationRedraw)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunWidgetBenchmarks(argc, argv);
}
