#pragma once
// Moving around a trace chart: zoom, span, centring on the data, the jog
// bars and automatic fitting. The operator's zooming is not limited: it
// works whether or not data lie in view. Automatic fitting keeps a minimal
// span, because a flat trace (a silent channel, or nothing drawn yet) has an
// extent of zero width and an axis of zero width has no pixel scale.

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
// The narrowest axis automatic fitting gives, in axis units: wide enough
// for the three decimals of the axis labels to tell the ticks apart.
inline constexpr double MinimalAutoSpan = 0.01;

// Fits the axes to the data: the left axis with 10 % room at both ends, the
// bottom axis exactly, or with 10 % room too when PadX. An axis narrower
// than MinimalAutoSpan (or than what double precision can still divide at
// that magnitude) is widened to it around the data's middle; an extent that
// is not a number leaves the axes as they are.
void AutoZoomChart(TChart& Chart, const TDataExtent& Extent, bool PadX);
