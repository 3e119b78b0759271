/*
 * Paints read-out boxes over a finished chart and interpolates series values for them. Every box
 * goes through DrawReadoutBox, which fills a frame and a background and then writes the text. The
 * balloon and cursor-name helpers place that box from a cursor's position and pen colour, and use
 * black on white when the canvas is monochrome.
 */
#include "ChartDrawing.h"

#include <cmath>

namespace {

QSize TextExtent(const QPainter& Painter, const QString& Text) {
    const QFontMetrics fm = Painter.fontMetrics();
    return {fm.horizontalAdvance(Text), fm.height()};
}

void WriteText(QPainter& Painter, const QPoint& TopLeft, const QString& Text, const QColor& Color) {
    Painter.setPen(Color);
    // drawText takes a baseline, so adding the ascent makes TopLeft the top of the text.
    Painter.drawText(TopLeft.x(), TopLeft.y() + Painter.fontMetrics().ascent(), Text);
}

} // namespace

QRect DrawReadoutBox(QPainter& Painter, const QRect& Box, const QString& Text, const QColor& Frame,
                     const QColor& Fill, const QColor& TextColor) {
    const QRect outer = Box.adjusted(-4, -4, 4, 4);
    Painter.fillRect(outer, Frame);
    // Filling this one pixel smaller than the outer box leaves a 1-pixel frame in Frame around a
    // 3-pixel margin of Fill.
    Painter.fillRect(Box.adjusted(-3, -3, 3, 3), Fill);
    WriteText(Painter, Box.topLeft(), Text, TextColor);
    return outer;
}

QRect DrawMarkerBalloon(TChartCanvas& Canvas, const TChartCursor* Cursor, const QString& Text, bool OnLeft,
                        double Y) {
    if (Cursor == nullptr)
        return {};
    QPainter& p = Canvas.Painter;
    p.setFont(Canvas.Chart.font());
    const int x = static_cast<int>(std::lround(Canvas.XToPixel(Cursor->Value())));
    const int yp = static_cast<int>(std::lround(Canvas.YToPixel(Y)));
    const QColor colour = Canvas.Monochrome ? QColor(Qt::black) : Cursor->Pen().color();
    const QColor fill = Canvas.Monochrome ? QColor(Qt::white) : ReadoutFill;
    p.fillRect(QRect(x - 2, yp - 2, 4, 4), colour);
    p.setPen(QPen(colour, 1));
    const int tipX = OnLeft ? x - 30 : x + 30;
    p.drawLine(x, yp, tipX, yp - 30);
    const QSize ext = TextExtent(p, Text);
    // On the left the box's right edge ends at the tip, on the right its left edge starts there;
    // its bottom edge meets the tip's height.
    const int left = OnLeft ? tipX - ext.width() : tipX;
    const QRect box(QPoint(left, yp - 30 - ext.height()), ext);
    return DrawReadoutBox(p, box, Text, colour, fill, Qt::black);
}

QRect DrawMarkerName(TChartCanvas& Canvas, const QString& Text, const TChartCursor* Cursor, bool AtTop) {
    if (Cursor == nullptr)
        return {};
    QPainter& p = Canvas.Painter;
    p.setFont(Canvas.Chart.font());
    const QSize ext = TextExtent(p, Text);
    const QRect plot = Canvas.PlotRect;
    const int at = static_cast<int>(std::lround(Cursor->Pixel()));
    QRect box;
    if (Cursor->Style() == TCursorStyle::Vertical) {
        // plot.bottom() + 1 - height puts the label's last row on the plot's last row, since a
        // QRect's bottom is top + height - 1.
        const int top = AtTop ? plot.top() : plot.bottom() + 1 - ext.height();
        box = QRect(QPoint(at - ext.width() / 2, top), ext);
    } else {
        box = QRect(QPoint(plot.left(), at - ext.height() / 2), ext);
    }
    const QColor colour = Canvas.Monochrome ? QColor(Qt::black) : Cursor->Pen().color();
    const QColor fill = Canvas.Monochrome ? QColor(Qt::white) : ReadoutFill;
    return DrawReadoutBox(p, box, Text, colour, fill, Qt::black);
}

QRect DrawCenterBanner(QPainter& Painter, const QRect& Rect, bool Inverse, const QString& Text) {
    QFont f = Painter.font();
    f.setPointSize(24);
    f.setBold(true);
    Painter.setFont(f);
    const QSize ext = TextExtent(Painter, Text);
    // Centres the text: a 100-pixel label in a 400-pixel rect starts 150 pixels in.
    const QPoint topLeft(Rect.left() + (Rect.width() - ext.width()) / 2,
                         Rect.top() + (Rect.height() - ext.height()) / 2);
    const QRect box(topLeft, ext);
    const QColor a = Inverse ? QColor(0xFF, 0, 0) : QColor(0xFF, 0xFF, 0xFF);
    const QColor b = Inverse ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xFF, 0, 0);
    // The fill is one pixel smaller than the outer box, leaving a 1-pixel frame in colour A.
    const QRect outer = box.adjusted(-11, -11, 11, 11);
    Painter.fillRect(outer, a);
    Painter.fillRect(box.adjusted(-10, -10, 10, 10), b);
    WriteText(Painter, box.topLeft(), Text, a);
    return outer;
}

double InterpolateLineSeries(const TChartSeries& Series, int First, int Last, double X) {
    const int count = Series.Count();
    if (First < 0 || Last < 0 || count < 2)
        return 0.0;
    Last = std::min(Last, count - 1);
    int k = First;
    // k becomes the first index from First whose x lies above X, so the scan expects x to rise.
    // With x 0, 10, 20 and X 15, k is 2.
    while (k <= Last && Series.XValue(k) <= X)
        ++k;
    // Clamping k makes an X outside the points extrapolate: X -5 uses points 0 and 1, and X 30
    // uses points 1 and 2.
    if (k < 1)
        k = 1;
    else if (k >= count)
        k = count - 1;
    const double x0 = Series.XValue(k - 1), y0 = Series.YValue(k - 1);
    const double x1 = Series.XValue(k), y1 = Series.YValue(k);
    if (x1 == x0)
        return 0.0;
    return y0 + (X - x0) * (y1 - y0) / (x1 - x0);
}
