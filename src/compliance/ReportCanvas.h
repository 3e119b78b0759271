#pragma once
// What a report page is drawn on, in points (1/72 inch), origin top left, an
// A4 page (595 x 842): the PDF writer and (on the desktop) a QPainter. The
// layout asks the canvas for text widths, so a page fits whatever the fonts.
#include <QPointF>
#include <QString>

#include <cstdint>
#include <vector>

struct TReportColour {
    uint8_t R = 0, G = 0, B = 0;
};

class TReportCanvas {
public:
    static constexpr double PageWidth = 595;
    static constexpr double PageHeight = 842;

    virtual ~TReportCanvas() = default;
    // Y is the baseline. Bold: the bold face of the same family.
    virtual void Text(double X, double Y, double Size, bool Bold, const QString& Text,
                      TReportColour C = {}) = 0;
    [[nodiscard]] virtual double TextWidth(double Size, bool Bold, const QString& Text) const = 0;
    virtual void Line(double X1, double Y1, double X2, double Y2, double Width, TReportColour C = {}) = 0;
    virtual void Rect(double X, double Y, double W, double H, TReportColour Fill) = 0;
    virtual void Polyline(const std::vector<QPointF>& Points, double Width, TReportColour C) = 0;
};
