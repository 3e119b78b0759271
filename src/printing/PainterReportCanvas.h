#pragma once
// A report page (drawn in points, 1/72 inch, origin top left) onto a
// QPainter: the preview's image and the printer alike. The painter's
// transformation maps points to its device; the canvas never looks at the
// device's resolution, so the preview shows what the printer prints.
//
// Text is laid out at a fixed large pixel size and scaled down, without
// hinting: widths measured here are the widths drawn at any scale.

#include "ReportCanvas.h"

#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QPainter;

class TPainterReportCanvas final : public TReportCanvas {
public:
    // Monochrome: every colour goes onto the page as its grey.
    explicit TPainterReportCanvas(QPainter& Painter, bool Monochrome = false);

    void Text(double X, double Y, double Size, bool Bold, const QString& Text, TReportColour C = {}) override;
    [[nodiscard]] double TextWidth(double Size, bool Bold, const QString& Text) const override;
    void Line(double X1, double Y1, double X2, double Y2, double Width, TReportColour C = {}) override;
    void Rect(double X, double Y, double W, double H, TReportColour Fill) override;
    void Polyline(const std::vector<QPointF>& Points, double Width, TReportColour C) override;

    // The colour a report colour is drawn in (grey when monochrome).
    [[nodiscard]] QColor ColourOf(TReportColour C) const;

private:
    QPainter& FPainter;
    bool FMonochrome;
};

// The sans-serif face of report pages, at Size points.
[[nodiscard]] QFont ReportPageFont(double Size, bool Bold);

// What a report page is made of in the preview: its size in points and what
// draws it (the report layout, onto any canvas).
struct TReportDrawing {
    QSizeF SizePt{595.0, 842.0}; // A4 portrait
    std::function<void(TReportCanvas&)> Draw;
};

// Draws the page fitted into Area (keeping its proportions, centred, on
// white) and returns where it went.
QRectF DrawReportDrawing(QPainter& Painter, const TReportDrawing& Drawing, const QRectF& Area,
                         bool Monochrome);
