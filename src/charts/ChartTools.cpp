/*
 * Draws and drives the chart's overlay tools. TChartTool holds the chart, tag and pen that the
 * tools share. TChartCursor keeps its position as a value on the bottom axis (vertical style) or
 * the left axis (horizontal style), optionally snapped to the points of the series FSnap. It moves
 * by mouse drags or StepPoint and is converted to pixels on each draw, so it follows zooming and
 * panning. TChartColorBand fills the plot between two axis values.
 */
#include "ChartTools.h"

#include "Chart.h"
#include "ChartSeries.h"

#include <cmath>

TChartTool::TChartTool(TChart* Chart, const QString& Layer, int Tag)
    : QCPLayerable(Chart, Layer), FChart(Chart), FTag(Tag), FPen(Qt::black, 1) {}

void TChartTool::applyDefaultAntialiasingHint(QCPPainter* Painter) const {
    // Tools pass false as their own preference, so they are drawn smooth only if the chart forces
    // antialiasing for items (QCP::aeItems).
    applyAntialiasingHint(Painter, false, QCP::aeItems);
}

QColor TChartTool::ShownPenColor() const {
    return FChart->Monochrome() ? QColor(Qt::black) : FPen.color();
}

TChartCursor::TChartCursor(TChart* Chart, TCursorStyle Style, int Tag)
    : TChartTool(Chart, TChart::ToolsLayer, Tag), FStyle(Style) {}

QCPAxis* TChartCursor::Axis() const {
    return FStyle == TCursorStyle::Vertical ? FChart->xAxis : FChart->yAxis;
}

int TChartCursor::PointIndex() const {
    if (FSnap == nullptr)
        return -1;
    if (FStyle == TCursorStyle::Vertical)
        return FSnap->IndexOfX(FValue);
    for (int i = 0; i < FSnap->Count(); ++i) {
        if (FSnap->YValue(i) == FValue)
            return i;
    }
    return -1;
}

double TChartCursor::Pixel() const {
    return Axis()->coordToPixel(FValue);
}

void TChartCursor::MoveToPixel(double Pixel) {
    const double v = Axis()->pixelToCoord(Pixel);
    // Without a snap series, or with an empty one, the cursor takes the raw axis value.
    if (FSnap == nullptr || FSnap->Count() == 0) {
        FValue = v;
        return;
    }
    if (FStyle == TCursorStyle::Vertical) {
        FValue = FSnap->XValue(FSnap->NearestIndex(v));
        return;
    }
    // Horizontal cursors snap to the nearest y; ties keep the earlier point.
    int best = 0;
    for (int i = 1; i < FSnap->Count(); ++i) {
        if (std::fabs(FSnap->YValue(i) - v) < std::fabs(FSnap->YValue(best) - v))
            best = i;
    }
    FValue = FSnap->YValue(best);
}

bool TChartCursor::StepPoint(int Step) {
    if (FSnap == nullptr || FSnap->Count() == 0 || FStyle != TCursorStyle::Vertical)
        return false;
    // Points need not be in X order (a mirrored distribution runs right to
    // left): look for the neighbour by value.
    const bool placed = std::isfinite(FValue);
    // Step 2 seeks the largest x, -2 the smallest, 1 the next larger than the cursor and -1 the
    // next smaller. An unplaced cursor takes the smallest x for 1 and the largest for -1, and any
    // other step finds nothing. With x 10, 30, 20 and the cursor at 20, Step 1 picks 30.
    int best = -1;
    for (int i = 0; i < FSnap->Count(); ++i) {
        const double x = FSnap->XValue(i);
        const double b = best >= 0 ? FSnap->XValue(best) : 0.0;
        bool better = false;
        // A cursor not placed yet starts from the end opposite the step.
        if (Step == 2 || (Step == -1 && !placed))
            better = best < 0 || x > b;
        else if (Step == -2 || (Step == 1 && !placed))
            better = best < 0 || x < b;
        else if (Step == 1)
            better = x > FValue && (best < 0 || x < b);
        else if (Step == -1)
            better = x < FValue && (best < 0 || x > b);
        if (better)
            best = i;
    }
    // Returns false when no point qualifies or the cursor is already there, so the caller knows
    // nothing moved.
    if (best < 0 || FSnap->XValue(best) == FValue)
        return false;
    FValue = FSnap->XValue(best);
    return true;
}

double TChartCursor::selectTest(const QPointF& Pos, bool OnlySelectable, QVariant* /*Details*/) const {
    // Any query limited to selectable objects gets -1, so a cursor never takes part in selection.
    if (OnlySelectable || !visible() || (layer() != nullptr && !layer()->visible()))
        return -1;
    const QRect plot = FChart->axisRect()->rect();
    const double p = Pixel();
    double d = 0;
    if (FStyle == TCursorStyle::Vertical) {
        if (Pos.y() < plot.top() || Pos.y() > plot.bottom())
            return -1;
        d = std::fabs(Pos.x() - p);
    } else {
        if (Pos.x() < plot.left() || Pos.x() > plot.right())
            return -1;
        d = std::fabs(Pos.y() - p);
    }
    // The pixel distance is the score; beyond the chart's tolerance the click misses.
    return d <= FChart->selectionTolerance() ? d : -1;
}

void TChartCursor::draw(QCPPainter* Painter) {
    const QRect plot = FChart->axisRect()->rect();
    const double p = Pixel();
    if (!std::isfinite(p))
        return; // not placed
    QPen pen = FPen;
    pen.setColor(ShownPenColor());
    pen.setCapStyle(Qt::FlatCap);
    Painter->setPen(pen);
    if (FStyle == TCursorStyle::Vertical) {
        // The +1 accepts a line on the plot's outer edge; a cursor scrolled out of view is not
        // drawn.
        if (p < plot.left() || p > plot.right() + 1)
            return;
        Painter->drawLine(QLineF(p, plot.top(), p, plot.bottom()));
    } else {
        if (p < plot.top() || p > plot.bottom() + 1)
            return;
        Painter->drawLine(QLineF(plot.left(), p, plot.right(), p));
    }
}

void TChartCursor::mousePressEvent(QMouseEvent* Event, const QVariant& /*Details*/) {
    if (Event->button() != Qt::LeftButton) {
        Event->ignore();
        return;
    }
    // Accepting the press makes the following moves and the release come to this cursor.
    FDragging = true;
    Event->accept();
}

void TChartCursor::mouseMoveEvent(QMouseEvent* Event, const QPointF& /*StartPos*/) {
    if (!FDragging)
        return;
    const double before = FValue;
    MoveToPixel(FStyle == TCursorStyle::Vertical ? Event->position().x() : Event->position().y());
    // Snapping can leave the value unchanged; then no signal is sent and nothing is repainted.
    if (FValue != before) {
        emit Changed(this);
        FChart->RepaintOverlays();
    }
}

void TChartCursor::mouseReleaseEvent(QMouseEvent* /*Event*/, const QPointF& /*StartPos*/) {
    FDragging = false;
}

TChartColorBand::TChartColorBand(TChart* Chart, Qt::Orientation Axis, int Tag)
    : TChartTool(Chart, TChart::BandLayer, Tag), FAxis(Axis) {}

void TChartColorBand::draw(QCPPainter* Painter) {
    const QRect plot = FChart->axisRect()->rect();
    QColor c = FChart->Monochrome() ? QColor(Qt::black) : FColor;
    // FTransparency is a percentage: 30 gives alpha 0.7, and 100 makes the band invisible.
    c.setAlphaF(1.0 - FTransparency / 100.0);
    QRectF r;
    if (FAxis == Qt::Horizontal) {
        const double a = FChart->xAxis->coordToPixel(FStart);
        const double b = FChart->xAxis->coordToPixel(FEnd);
        // Start and End may come in either order; min and max sort the edges.
        r = QRectF(QPointF(std::min(a, b), plot.top()), QPointF(std::max(a, b), plot.bottom() + 1));
    } else {
        const double a = FChart->yAxis->coordToPixel(FStart);
        const double b = FChart->yAxis->coordToPixel(FEnd);
        r = QRectF(QPointF(plot.left(), std::min(a, b)), QPointF(plot.right() + 1, std::max(a, b)));
    }
    // Clipping to the plot keeps a band that reaches past the axes inside it.
    Painter->fillRect(r.intersected(QRectF(plot)), c);
}

TChartPenTool::TChartPenTool(TChart* Chart, int Tag) : TChartTool(Chart, TChart::ToolsLayer, Tag) {}
