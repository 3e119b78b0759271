/*
 * Changes a chart's axis ranges directly: each function reads the current ranges and sets new
 * ones. Only AutoZoomChart goes through SetFittedRange, which enforces the minimal span.
 */
#include "ChartNavigation.h"

#include <algorithm>
#include <cmath>

namespace {

// Sets an automatic axis range, never narrower than the minimal span.
void SetFittedRange(QCPAxis* Axis, double Lower, double Upper) {
    if (!std::isfinite(Lower) || !std::isfinite(Upper))
        return;
    // Halving before adding keeps the sum of two huge bounds from overflowing.
    const double mid = Lower / 2 + Upper / 2;
    // A flat trace at 5 gets 4.995..5.005; around 1e9 the span becomes 1.
    const double least = std::max(MinimalAutoSpan, std::fabs(mid) * 1e-9);
    if (Upper - Lower < least) {
        Lower = mid - least / 2;
        Upper = mid + least / 2;
    }
    Axis->setRange(Lower, Upper);
}

void Grow(QCPAxis* Axis, double Fraction) {
    const QCPRange r = Axis->range();
    // A negative Fraction moves both ends inward: a span of 100 with -0.1 becomes 80.
    const double d = (r.upper - r.lower) * Fraction;
    Axis->setRange(r.lower - d, r.upper + d);
}

} // namespace

void ZoomChart(TChart& Chart, bool In) {
    Grow(Chart.xAxis, In ? -0.1 : 0.1);
    Grow(Chart.yAxis, In ? -0.1 : 0.1);
}

void SpanChart(TChart& Chart, Qt::Orientation Axis, bool Narrow) {
    Grow(Axis == Qt::Horizontal ? Chart.xAxis : Chart.yAxis, Narrow ? -0.1 : 0.1);
}

void CenterChart(TChart& Chart, const TDataExtent& Extent) {
    const QCPRange x = Chart.xAxis->range();
    const QCPRange y = Chart.yAxis->range();
    // A range of 0..100 with an extent of 20..40 gives dX 40 and a new range of -20..80.
    const double dX = ((x.upper - x.lower) - (Extent.MaxX - Extent.MinX)) / 2;
    const double dY = ((y.upper - y.lower) - (Extent.MaxY - Extent.MinY)) / 2;
    Chart.xAxis->setRange(Extent.MinX - dX, Extent.MaxX + dX);
    Chart.yAxis->setRange(Extent.MinY - dY, Extent.MaxY + dY);
}

void JogChart(TChart& Chart, Qt::Orientation Axis, int Delta, int Half) {
    // Half is the divisor below, so a bar without a half range moves nothing.
    if (Half <= 0)
        return;
    QCPAxis* a = Axis == Qt::Horizontal ? Chart.xAxis : Chart.yAxis;
    const QCPRange r = a->range();
    // Span 100, Delta 5 and Half 50 move the axis by 10.
    const double step = (r.upper - r.lower) * Delta / Half;
    if (Axis == Qt::Horizontal)
        a->setRange(r.lower - step, r.upper - step);
    else
        a->setRange(r.lower + step, r.upper + step);
}

void AutoZoomChart(TChart& Chart, const TDataExtent& Extent, bool PadX) {
    const double h = Extent.MaxY - Extent.MinY;
    SetFittedRange(Chart.yAxis, Extent.MinY - 0.1 * h, Extent.MaxY + 0.1 * h);
    const double w = PadX ? Extent.MaxX - Extent.MinX : 0.0;
    SetFittedRange(Chart.xAxis, Extent.MinX - 0.1 * w, Extent.MaxX + 0.1 * w);
}
