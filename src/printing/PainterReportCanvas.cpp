/*
 * Draws report pages, laid out in points, onto a QPainter through the TReportCanvas interface.
 * DrawReportDrawing fits the page into an area, fills it white, clips it, and scales points to the
 * device before running the page's Draw closure with a canvas. Each drawing call saves and
 * restores the painter's state, so calls do not affect each other. Text is shaped at a
 * sixteen-fold pixel size and scaled back down. In monochrome every colour becomes its grey.
 */
#include "PainterReportCanvas.h"

#include "PageCanvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPolygonF>

#include <cmath>

namespace {

// Text is shaped at this many pixels per point and scaled down by as much:
// large enough that rounding to whole pixels never shows in a width.
constexpr double kReportTextOversample = 16.0;

QPen ReportPen(const QColor& Colour, double Width) {
    // Width 0 or less: the thinnest line the device draws.
    QPen pen(Colour, Width > 0.0 ? Width : 0.0);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

} // namespace

QFont ReportPageFont(double Size, bool Bold) {
    // Helvetica, or a face with its widths: the layout is made to fit the
    // standard PDF font, and a wider face would cut the units short.
    QFont f;
    f.setFamilies({QStringLiteral("Helvetica"), QStringLiteral("Nimbus Sans"),
                   QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
    f.setStyleHint(QFont::SansSerif);
    // The pixel size is the point size times 16, so 9 pt becomes 144 px, and it is never less than
    // 1.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(Size * kReportTextOversample))));
    f.setBold(Bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    // Without kerning and hinting, a text's measured width does not depend on the scale it is
    // drawn at.
    f.setKerning(false);
    return f;
}

TPainterReportCanvas::TPainterReportCanvas(QPainter& Painter, bool Monochrome)
    : FPainter(Painter), FMonochrome(Monochrome) {}

QColor TPainterReportCanvas::ColourOf(TReportColour C) const {
    if (FMonochrome) {
        // qGray weighs the channels 11:16:5 out of 32, so pure red (255, 0, 0) becomes grey 87.
        const int grey = qGray(C.R, C.G, C.B);
        return {grey, grey, grey};
    }
    return {C.R, C.G, C.B};
}

void TPainterReportCanvas::Text(double X, double Y, double Size, bool Bold, const QString& Text,
                                TReportColour C) {
    // Writing !(Size > 0.0) also rejects NaN sizes.
    if (Text.isEmpty() || !(Size > 0.0))
        return;
    FPainter.save();
    FPainter.translate(X, Y);
    // Scaling by 1/16 undoes the oversampled font. The text's baseline starts at (X, Y).
    FPainter.scale(1.0 / kReportTextOversample, 1.0 / kReportTextOversample);
    FPainter.setFont(ReportPageFont(Size, Bold));
    FPainter.setPen(ColourOf(C));
    FPainter.drawText(QPointF(0.0, 0.0), Text);
    FPainter.restore();
}

double TPainterReportCanvas::TextWidth(double Size, bool Bold, const QString& Text) const {
    if (Text.isEmpty() || !(Size > 0.0))
        return 0.0;
    // The width is divided by the same factor as the drawing, so a measured width matches the
    // drawn one.
    return QFontMetricsF(ReportPageFont(Size, Bold)).horizontalAdvance(Text) / kReportTextOversample;
}

void TPainterReportCanvas::Line(double X1, double Y1, double X2, double Y2, double Width, TReportColour C) {
    FPainter.save();
    FPainter.setPen(ReportPen(ColourOf(C), Width));
    FPainter.drawLine(QPointF(X1, Y1), QPointF(X2, Y2));
    FPainter.restore();
}

void TPainterReportCanvas::Rect(double X, double Y, double W, double H, TReportColour Fill) {
    // Zero, negative or NaN sizes draw nothing, and the fill has no outline.
    if (!(W > 0.0) || !(H > 0.0))
        return;
    FPainter.fillRect(QRectF(X, Y, W, H), ColourOf(Fill));
}

void TPainterReportCanvas::Polyline(const std::vector<QPointF>& Points, double Width, TReportColour C) {
    // Fewer than two points draw nothing.
    if (Points.size() < 2)
        return;
    FPainter.save();
    FPainter.setPen(ReportPen(ColourOf(C), Width));
    FPainter.setBrush(Qt::NoBrush);
    FPainter.drawPolyline(QPolygonF(QList<QPointF>(Points.begin(), Points.end())));
    FPainter.restore();
}

QRectF DrawReportDrawing(QPainter& Painter, const TReportDrawing& Drawing, const QRectF& Area,
                         bool Monochrome) {
    // With no closure, an empty page size or an empty area, nothing is drawn and an empty
    // rectangle is returned.
    if (!Drawing.Draw || Drawing.SizePt.isEmpty() || Area.isEmpty())
        return {};
    const QRectF page = FitAreaF(Drawing.SizePt, Area);
    Painter.save();
    Painter.fillRect(page, Qt::white);
    Painter.setClipRect(page);
    Painter.translate(page.topLeft());
    // For example, a 595 pt wide page fitted into 297.5 px scales by 0.5.
    Painter.scale(page.width() / Drawing.SizePt.width(), page.height() / Drawing.SizePt.height());
    TPainterReportCanvas canvas(Painter, Monochrome);
    Drawing.Draw(canvas);
    Painter.restore();
    return page;
}
