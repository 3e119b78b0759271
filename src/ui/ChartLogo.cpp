/*
 * Places and draws the chart logo in the plot's top-right corner. ChartLogoRect computes the
 * rectangle for a tag, and DrawChartLogo draws into exactly that rectangle, so the two always
 * agree.
 */
#include "ChartLogo.h"

#include "MainPictures.h"

#include <cmath>

QRect ChartLogoRect(const QRect& PlotRect, int Tag) {
    // Right edges counted as the first pixel outside the rectangle.
    const int right = PlotRect.left() + PlotRect.width();
    if (Tag == CHART_TAG_SCREEN) {
        const QImage& logo = RasterLogo();
        // Screen: the raster logo at its own size, 10 pixels in from the right and top edges.
        return {right - 10 - logo.width(), PlotRect.top() + 10, logo.width(), logo.height()};
    }
    if (Tag == CHART_TAG_PRINT) {
        const QRect natural = VectorLogo().boundingRect();
        // Keeps the vector logo's aspect at 70 pixels wide: a 200 x 50 bounding rect gives
        // lround(17.5) = 18.
        const int h = static_cast<int>(std::lround(70.0 * natural.height() / natural.width()));
        return {right - 5 - 70, PlotRect.top() + 5, 70, h};
    }
    return {};
}

void DrawChartLogo(QPainter& Painter, const QRect& PlotRect, int Tag) {
    const QRect r = ChartLogoRect(PlotRect, Tag);
    if (r.isEmpty())
        return;
    if (Tag == CHART_TAG_SCREEN) {
        Painter.drawImage(r.topLeft(), RasterLogo());
        return;
    }
    const QPicture& logo = VectorLogo();
    const QRect natural = logo.boundingRect();
    Painter.save();
    Painter.translate(r.topLeft());
    // Scales the picture's natural bounding size onto the computed rectangle.
    Painter.scale(double(r.width()) / natural.width(), double(r.height()) / natural.height());
    Painter.drawPicture(0, 0, logo);
    Painter.restore();
}
