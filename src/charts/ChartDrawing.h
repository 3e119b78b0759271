#pragma once
// Read-outs drawn over a finished chart from an after-draw hook, shared by
// the history charts and the trace charts: the pointer balloon at a cursor,
// the label at a cursor line, the blinking centred banner, and the value of
// a line series between its points.

#include "Chart.h"

#include <QString>

// Pale yellow of the read-out boxes (#FFFFDD).
inline const QColor ReadoutFill(0xFF, 0xFF, 0xDD);

// A pointer balloon at (cursor's X, Y): a 4-pixel square on the point, a
// 30-pixel diagonal up to the left or right, and the text in a box framed in
// the cursor's colour whose lower corner meets the diagonal. Returns the
// outer box drawn (empty when nothing was drawn).
QRect DrawMarkerBalloon(TChartCanvas& Canvas, const TChartCursor* Cursor, const QString& Text, bool OnLeft,
                        double Y);

// The label of a cursor line: centred on a vertical cursor and touching the
// plot's top (AtTop) or bottom edge, or at the plot's left edge centred on a
// horizontal cursor. Returns the outer box drawn.
QRect DrawMarkerName(TChartCanvas& Canvas, const QString& Text, const TChartCursor* Cursor, bool AtTop);

// The centred banner: 24 point bold text in a box of colour B framed in
// colour A, written in A; A white and B red, swapped when Inverse (callers
// swap every 500 ms so that it blinks). Returns the outer box drawn.
QRect DrawCenterBanner(QPainter& Painter, const QRect& Rect, bool Inverse, const QString& Text);

// Text in a read-out box: the box grown by 4 filled in Frame, grown by 3
// filled in Fill, the text in Text at the box's top-left. Box is the text's
// own extent. Returns the outer box.
QRect DrawReadoutBox(QPainter& Painter, const QRect& Box, const QString& Text, const QColor& Frame,
                     const QColor& Fill, const QColor& TextColor);

// The value of a line series at X, found between the points First..Last:
// linear between the two points around X (the first two or last two when X
// lies outside); 0 with fewer than two points, a negative index or two
// points at the same X.
[[nodiscard]] double InterpolateLineSeries(const TChartSeries& Series, int First, int Last, double X);
