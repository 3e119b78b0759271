#pragma once
// Drawing a value collector's history and deviation distribution on a chart.

#include "Chart.h"
#include "ValueCollector.h"

// The history window on every series with this Tag, each in its own colour,
// and the bottom axis over the window. An empty history empties the series
// and leaves the axis as it is.
void ApplyFMArray(TChart& Chart, int Tag, const THistoryView& View);
inline void ApplyFMArray(TChart& Chart, int Tag, const TValueCollector& Collector) {
    ApplyFMArray(Chart, Tag, Collector.FMArray());
}

// The distribution on every series with this Tag, each point in the colour
// of its class (green within the lower limit, yellow up to the upper, red
// beyond).
void ApplyDevArray(TChart& Chart, int Tag, const std::vector<TDevPoint>& Points);
inline void ApplyDevArray(TChart& Chart, int Tag, const TValueCollector& Collector, bool Negate) {
    ApplyDevArray(Chart, Tag, Collector.DevArray(Negate));
}
