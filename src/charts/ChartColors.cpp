/*
 * Applies a device configuration's colour entries to a chart. UpdateChart sets the background,
 * axes, grid, tool colours and line widths, and UpdateFFTChart colours trace series and markers by
 * Tag.
 */
#include "ChartColors.h"

#include "TColor.h"

void UpdateChart(TChart& Chart, const TVisualValue* Values, int Count) {
    auto colour = [&](int Entry) { return TColorToQColor(Values[Entry].Color); };
    // Returns before touching the chart when the record does not reach the line-width entry.
    if (Count < VV_LINE_WIDTH)
        return;
    Chart.SetBackColor(colour(17));
    Chart.SetAxisColor(colour(20));
    Chart.SetGridColor(colour(18));
    for (TChartTool* t : Chart.Tools()) {
        if (t->Tag() != 0)
            t->SetColor(colour(19));
    }
    const int width = Values[VV_LINE_WIDTH].Color;
    for (TChartSeries* s : Chart.Series())
        s->SetLineWidth(width);
}

void UpdateFFTChart(TChart& Chart, const TDeviceConfig& Config) {
    auto colour = [&](int Entry) { return TColorToQColor(Config.Values[Entry].Color); };
    static constexpr int kSeriesEntry[] = {14, 16, 22, 15, 27};
    for (TChartSeries* s : Chart.Series()) {
        // Series with a Tag outside 0..4 keep their colour.
        if (s->Tag() >= 0 && s->Tag() < 5)
            s->SetColor(colour(kSeriesEntry[s->Tag()]));
    }
    for (TChartTool* t : Chart.Tools()) {
        if (t->Tag() == 0)
            t->SetColor(colour(12));
        else if (t->Tag() == 1)
            t->SetColor(colour(13));
    }
}
