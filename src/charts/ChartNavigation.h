#pragma once
// Moving around a trace chart: zoom, span, centring on the data, the jog
// bars and automatic fitting. No span is limited: zooming works whether or
// not data lie in view.

#include "Chart.h"

// The extent of what was drawn on a chart.
struct TDataExtent {
    double MinX = 0.0;
    double MaxX = 0.0;
    double MinY = 0.0;
    double MaxY = 0.0;
};

// Narrows (In) or widens both axes by 10 % of their span at each end.
void ZoomChart(TChart& Chart, bool In);
// The same on one axis: Qt::Horizontal the bottom axis, Qt::Vertical the left.
void SpanChart(TChart& Chart, Qt::Orientation Axis, bool Narrow);
// Keeps both spans and centres the data extent in them.
void CenterChart(TChart& Chart, const TDataExtent& Extent);
// A jog bar moved by Delta positions out of a bar whose half range is Half:
// the bottom axis moves against the drag, the left axis with it, by
// span * Delta / Half.
void JogChart(TChart& Chart, Qt::Orientation Axis, int Delta, int Half);
// Fits the axes to the data: the left axis with 10 % room at both ends, the
// bottom axis exactly, or with 10 % room too when PadX.
void AutoZoomChart(TChart& Chart, const TDataExtent& Extent, bool PadX);
