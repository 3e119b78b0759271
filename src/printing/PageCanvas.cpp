#include "PageCanvas.h"

#include "PainterReportCanvas.h"
#include "PrinterParams.h"

#include <QFontMetricsF>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

QFont PrintFont(QFont Font, int Dpi) {
    // 10 points on paper, in printer pixels. No hinting: the preview and the
    // printer lay the text out alike at any scale.
    Font.setPixelSize(std::max(1, static_cast<int>(std::lround(10.0 * Dpi / 72.0))));
    Font.setHintingPreference(QFont::PreferNoHinting);
    return Font;
}

// One legend entry's place in sheet pixels.
struct TLegendCell {
    QRectF Swatch;
    QPointF Caption;
};

// Lays the entries out from the left in rows no wider than Width (sheet
// pixels): swatch as high as the text, 1 mm, caption, 5 mm. Returns the
// cells and the total height through Height.
std::vector<TLegendCell> LayOutLegend(const QList<TLegend>& Entries, const QFontMetricsF& Metrics,
                                      double Width, double Mm, double& Height) {
    std::vector<TLegendCell> cells;
    const double h = Metrics.height();
    double x = 0.0, y = 0.0;
    for (const TLegend& e : Entries) {
        const double w = h + Mm + Metrics.horizontalAdvance(e.Caption);
        // A row that is full goes on below instead of running off the sheet.
        if (x > 0.0 && x + w > Width) {
            x = 0.0;
            y += h;
        }
        cells.push_back({QRectF(x, y, h, h), QPointF(x + h + Mm, y + Metrics.ascent())});
        x += w + 5.0 * Mm;
    }
    Height = Entries.isEmpty() ? 0.0 : y + h;
    return cells;
}

} // namespace

QFont HeaderFont(int Dpi) {
    return PrintFont(QFont(), Dpi);
}

QFont LegendFont(int Dpi) {
    QFont f(QStringLiteral("Arial"));
    f.setStyleHint(QFont::SansSerif);
    return PrintFont(f, Dpi);
}

QRectF FitAreaF(QSizeF Source, const QRectF& Target) {
    if (Source.isEmpty() || Target.isEmpty())
        return {Target.topLeft(), QSizeF(0, 0)};
    const QSizeF s = Source.scaled(Target.size(), Qt::KeepAspectRatio);
    return {Target.left() + (Target.width() - s.width()) / 2.0,
            Target.top() + (Target.height() - s.height()) / 2.0, s.width(), s.height()};
}

QRect FitArea(QSize Source, const QRect& Target) {
    return FitAreaF(QSizeF(Source), QRectF(Target)).toAlignedRect().intersected(Target);
}

namespace {

// What the header, legend and chart are placed by.
struct TSheetFit {
    QSizeF Sheet;       // the physical sheet, in printer pixels
    double Fit = 1.0;   // sheet pixels to target pixels (fitted into the inner area)
    double Mm = 1.0;    // sheet pixels per millimetre
    double Band = 0.0;  // the 10 mm bands, on the target
    double Scale = 1.0; // page-area pixels to target pixels
};

// 3. The header, centred and word-wrapped on the sheet, from the inner area's top.
QRectF DrawHeader(QPainter& Painter, const QString& Text, const QRect& Inner, const TSheetFit& S, int Dpi) {
    const QFont font = HeaderFont(Dpi);
    const QRectF box(QPointF(0, 0), S.Sheet);
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRectF used = QFontMetricsF(font).boundingRect(box, flags, Text);
    Painter.save();
    Painter.translate(Inner.topLeft());
    Painter.scale(S.Fit, S.Fit);
    Painter.setFont(font);
    Painter.setPen(Qt::black);
    Painter.drawText(box, flags, Text);
    Painter.restore();
    return {Inner.left() + used.left() * S.Fit, Inner.top() + used.top() * S.Fit, used.width() * S.Fit,
            used.height() * S.Fit};
}

// 4. The legend, starting a band above the inner area's bottom.
QRectF DrawLegend(QPainter& Painter, const QList<TLegend>& Entries, const QRect& Inner, const TSheetFit& S,
                  int Dpi) {
    const QFont font = LegendFont(Dpi);
    double height = 0.0;
    const std::vector<TLegendCell> cells =
        LayOutLegend(Entries, QFontMetricsF(font), Inner.width() / S.Fit, S.Mm, height);
    // Two rows of a long legend start higher, so the band never leaves the inner area.
    const double top = QRectF(Inner).bottom() - std::max(S.Band, height * S.Fit);
    Painter.save();
    Painter.translate(Inner.left(), top);
    Painter.scale(S.Fit, S.Fit);
    Painter.setFont(font);
    for (size_t i = 0; i < cells.size(); ++i) {
        const TLegend& e = Entries[static_cast<qsizetype>(i)];
        // A thin black frame keeps light colours (yellow) visible on paper.
        Painter.setPen(QPen(Qt::black, 0));
        Painter.setBrush(PaperColour(e.Color));
        Painter.drawRect(cells[i].Swatch);
        Painter.drawText(cells[i].Caption, e.Caption);
    }
    Painter.restore();
    return {double(Inner.left()), top, double(Inner.width()), height * S.Fit};
}

// 5. The chart picture fitted into its area, centred.
QRectF DrawChart(QPainter& Painter, const QPicture& Picture, QSize ChartSize, const QRectF& Area) {
    if (ChartSize.isEmpty() || Area.height() <= 0)
        return {};
    const QRectF chart = FitAreaF(QSizeF(ChartSize), Area);
    Painter.save();
    Painter.setClipRect(chart);
    Painter.translate(chart.topLeft());
    Painter.scale(chart.width() / ChartSize.width(), chart.height() / ChartSize.height());
    // A picture played on a device of another resolution scales itself
    // by the ratio of the two; the fit above already did all the scaling.
    if (const QPaintDevice* device = Painter.device(); device != nullptr)
        Painter.scale(double(Picture.logicalDpiX()) / device->logicalDpiX(),
                      double(Picture.logicalDpiY()) / device->logicalDpiY());
    Painter.drawPicture(0, 0, Picture);
    Painter.restore();
    return chart;
}

} // namespace

TCanvasLayout DrawCanvas(QPainter& Painter, const TPreviewPage& Page, const TCanvasParams& P) {
    TCanvasLayout out;
    // 1. The page in the target.
    out.Page = FitArea(P.PageArea, P.Target);
    if (out.Page.isEmpty())
        return out;
    Painter.save();
    if (P.Shadow) {
        Painter.fillRect(out.Page.translated(5, 5), Qt::black);
        Painter.fillRect(out.Page, Qt::white);
        Painter.setPen(QPen(Qt::black, 0));
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRect(out.Page.adjusted(0, 0, -1, -1));
    }

    // 2. Margins, scaled with the page.
    TSheetFit s;
    s.Scale = double(out.Page.width()) / P.PageArea.width();
    auto px = [&](double MM, int Dpi) {
        return static_cast<int>(std::lround(MMToPixels(MM, Dpi) * s.Scale));
    };
    out.Inner =
        out.Page
            .adjusted(px(P.MarginsMM.left(), P.XResolution), px(P.MarginsMM.top(), P.YResolution),
                      -px(P.MarginsMM.right(), P.XResolution), -px(P.MarginsMM.bottom(), P.YResolution))
            .adjusted(1, 1, -1, -1);
    if (out.Inner.width() <= 0 || out.Inner.height() <= 0) {
        Painter.restore();
        return out;
    }
    if (P.Outline) {
        Painter.setPen(QPen(Qt::black, 0, Qt::DashLine));
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRect(out.Inner);
    }

    // The header and the legend are laid out on the sheet, and the sheet is
    // fitted (from the top left) into the inner area.
    s.Sheet = QSizeF(P.PhysicalPage);
    s.Fit = std::min(out.Inner.width() / s.Sheet.width(), out.Inner.height() / s.Sheet.height());
    s.Mm = P.YResolution / 25.4;
    s.Band = 10.0 * s.Mm * s.Scale;
    out.Header = DrawHeader(Painter, Page.Finfo, out.Inner, s, P.YResolution);
    if (Page.IsReport()) {
        // A report page has no legend and needs no band: it starts under
        // whatever header the operator wrote, and takes the rest.
        const double top = Page.Finfo.trimmed().isEmpty() ? 0.0 : out.Header.height() + s.Mm * s.Scale;
        out.ChartArea = QRectF(out.Inner).adjusted(0, top, 0, 0);
        out.Chart = DrawReportDrawing(Painter, *Page.Report, out.ChartArea, P.Monochrome);
        Painter.restore();
        return out;
    }
    // The legend is for colour output only.
    if (!P.Monochrome && !Page.Flegend.isEmpty())
        out.Legend = DrawLegend(Painter, Page.Flegend, out.Inner, s, P.YResolution);

    // The chart between the bands; a header or legend taller than its band
    // pushes the chart back rather than drawing over it.
    const double top = std::max(s.Band, out.Header.height() + s.Mm * s.Scale);
    const double bottom = P.Monochrome ? 0.0 : std::max(s.Band, out.Legend.height());
    out.ChartArea = QRectF(out.Inner).adjusted(0, top, 0, -bottom);
    out.Chart = DrawChart(Painter, P.Monochrome ? Page.Fmfg : Page.Fmf, Page.ChartSize, out.ChartArea);
    Painter.restore();
    return out;
}
