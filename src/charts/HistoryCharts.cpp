/*
 * Loads collector data into every series that has a given Tag. ApplyFMArray converts the history's
 * millisecond times to axis keys and sets the bottom axis to the view's window. ApplyDevArray
 * rebuilds each distribution point by point, each point in its class colour.
 */
#include "HistoryCharts.h"

#include "ChartAxisFormat.h"
#include "TColor.h"

void ApplyFMArray(TChart& Chart, int Tag, const THistoryView& View) {
    if (!View.Valid) {
        // An emptied history (a reset): the curves measured before go now,
        // not when the first new value comes; the time axis stays.
        for (TChartSeries* s : Chart.SeriesByTag(Tag))
            s->Clear();
        return;
    }
    Chart.SetBottomRange(MsToKey(View.AxisFrom), MsToKey(View.AxisTo));
    // Time and Value are parallel arrays; x takes Time's length, so SetPoints pairs them by index.
    std::vector<double> x(View.Time.size());
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = MsToKey(View.Time[i]);
    for (TChartSeries* s : Chart.SeriesByTag(Tag))
        s->SetPoints(x, View.Value);
}

void ApplyDevArray(TChart& Chart, int Tag, const std::vector<TDevPoint>& Points) {
    // The array is indexed by the TDevColour value cast to int, so its order must match that value
    // order.
    const QColor classes[] = {TColorToQColor(static_cast<TColor>(DevColourValue(TDevColour::Green))),
                              TColorToQColor(static_cast<TColor>(DevColourValue(TDevColour::Yellow))),
                              TColorToQColor(static_cast<TColor>(DevColourValue(TDevColour::Red)))};
    for (TChartSeries* s : Chart.SeriesByTag(Tag)) {
        // Each series is emptied and refilled from scratch; Reserve sizes it for the whole
        // distribution.
        s->Clear();
        s->Reserve(Points.size());
        for (const TDevPoint& p : Points)
            s->AddXY(p.X, p.Y, classes[static_cast<int>(p.Colour)]);
    }
}
