#pragma once
// Drawing one report page, the same for the preview and the printer: the
// page scaled into the target, the margins, the header text at the top, the
// colour legend at the bottom and the chart picture fitted between them.
//
// Sizes on paper are worked out in printer pixels of the physical sheet and
// scaled with the page, so the preview shows what the printer prints.

#include "PreviewPage.h"

#include <QMarginsF>
#include <QRect>
#include <QRectF>
#include <QSize>

class QPainter;

struct TCanvasParams {
    QRect Target;        // where to draw, in the painter's coordinates
    QSize PageArea;      // printer pixels: the sheet (preview) or the printable area (printing)
    QSize PhysicalPage;  // printer pixels: the sheet the header and legend are laid out on
    QMarginsF MarginsMM; // left, top, right, bottom, measured from the page area
    int XResolution = 0; // printer dots per inch
    int YResolution = 0;
    bool Shadow = false;  // the preview's sheet with its shadow and frame
    bool Outline = false; // the margins as a dashed line
    bool Monochrome = false;
};

// Where DrawCanvas put things, in the painter's coordinates.
struct TCanvasLayout {
    QRect Page;
    QRect Inner;
    QRectF Header;    // the header text's extent
    QRectF Legend;    // empty without legend
    QRectF ChartArea; // the space the chart (or a report page) may take
    QRectF Chart;     // where the chart (or the report page) was drawn
};

// Source scaled into Target keeping its aspect ratio, centred.
[[nodiscard]] QRect FitArea(QSize Source, const QRect& Target);
[[nodiscard]] QRectF FitAreaF(QSizeF Source, const QRectF& Target);

// Draws the page and tells where its parts went.
TCanvasLayout DrawCanvas(QPainter& Painter, const TPreviewPage& Page, const TCanvasParams& Params);

// The fonts of the printed page at a printer resolution, in printer pixels.
[[nodiscard]] QFont HeaderFont(int Dpi);
[[nodiscard]] QFont LegendFont(int Dpi);
