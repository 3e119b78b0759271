#pragma once
// The logo that device windows ask the main window to put on their charts:
// the raster logo at its natural size on screen, the vector logo 70 pixels
// wide on paper, both in the top-right corner of the plotting rectangle.

#include <QPainter>
#include <QRect>

// The chart tags the logo knows; any other tag draws nothing.
constexpr int CHART_TAG_SCREEN = 0;
constexpr int CHART_TAG_PRINT = 1;

// Where the logo goes for a plotting rectangle; empty for an unknown tag.
[[nodiscard]] QRect ChartLogoRect(const QRect& PlotRect, int Tag);
// Draws the logo into that place.
void DrawChartLogo(QPainter& Painter, const QRect& PlotRect, int Tag);
