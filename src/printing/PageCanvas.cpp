#include "PageCanvas.h"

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

TCanvasLayout DrawCanvas(QPainter& Painter, const TPreviewPage& Page, const TCanvasParams& P) {
    TCanvasLayout out;
    Painter.save();
    // 1. The page in the target.
    out.Page = FitArea(P.PageArea, P.Target);
    if (out.Page.isEmpty()) {
        Painter.restore();
        return out;
    }
    if (P.Shadow) {
        Painter.fillRect(out.Page.translated(5, 5), Qt::black);
        Painter.fillRect(out.Page, Qt::white);
        Painter.setPen(QPen(Qt::black, 0));
        Painter.setBrush(Qt::NoBrush);
        Painter.drawRect(out.Page.adjusted(0, 0, -1, -1));
    }

    // 2. Margins, scaled with the page.
    const double scale = double(out.Page.width()) / P.PageArea.width();
    auto px = [&](double MM, int Dpi) { return static_cast<int>(std::lround(MMToPixels(MM, Dpi) * scale)); };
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

    // The header and the legend are laid out on the sheet and that sheet is
    // fitted (from the top left) into the inner area.
    const QSizeF sheet(P.PhysicalPage);
    const double fit = std::min(out.Inner.width() / sheet.width(), out.Inner.height() / sheet.height());
    const double mm = P.YResolution / 25.4; // sheet pixels per millimetre
    const double band = 10.0 * mm * scale;  // the 10 mm bands, on the target

    // 3. Header.
    const QFont header = HeaderFont(P.YResolution);
    const QRectF headerBox(0, 0, sheet.width(), sheet.height());
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRectF used = QFontMetricsF(header).boundingRect(headerBox, flags, Page.Finfo);
    Painter.save();
    Painter.translate(out.Inner.topLeft());
    Painter.scale(fit, fit);
    Painter.setFont(header);
    Painter.setPen(Qt::black);
    Painter.drawText(headerBox, flags, Page.Finfo);
    Painter.restore();
    out.Header = QRectF(out.Inner.left() + used.left() * fit, out.Inner.top() + used.top() * fit,
                        used.width() * fit, used.height() * fit);

    // 4. Legend, colour output only.
    double legendHeight = 0.0;
    if (!P.Monochrome && !Page.Flegend.isEmpty()) {
        const QFont legend = LegendFont(P.YResolution);
        const QFontMetricsF m(legend);
        const std::vector<TLegendCell> cells =
            LayOutLegend(Page.Flegend, m, out.Inner.width() / fit, mm, legendHeight);
        // Two rows of a long legend start higher, so the band never leaves the inner area.
        const double top = out.Inner.bottom() - std::max(band, legendHeight * fit);
        Painter.save();
        Painter.translate(out.Inner.left(), top);
        Painter.scale(fit, fit);
        Painter.setFont(legend);
        for (size_t i = 0; i < cells.size(); ++i) {
            const TLegend& e = Page.Flegend[static_cast<qsizetype>(i)];
            // A thin black frame keeps light colours (yellow, white) visible on paper.
            Painter.setPen(QPen(Qt::black, 0));
            Painter.setBrush(PaperColour(e.Color));
            Painter.drawRect(cells[i].Swatch);
            Painter.drawText(cells[i].Caption, e.Caption);
        }
        Painter.restore();
        out.Legend = QRectF(out.Inner.left(), top, out.Inner.width(), legendHeight * fit);
    }

    // 5. The chart between the bands; a header or legend taller than its band
    // pushes the chart back rather than drawing over it.
    const double top = std::max(band, out.Header.height() + mm * scale);
    const double bottom = P.Monochrome ? 0.0 : std::max(band, legendHeight * fit);
    out.ChartArea = QRectF(out.Inner).adjusted(0, top, 0, -bottom);
    const QPicture& picture = P.Monochrome ? Page.Fmfg : Page.Fmf;
    if (!Page.ChartSize.isEmpty() && out.ChartArea.height() > 0) {
        out.Chart = FitAreaF(QSizeF(Page.ChartSize), out.ChartArea);
        Painter.save();
        Painter.setClipRect(out.Chart);
        Painter.translate(out.Chart.topLeft());
        Painter.scale(out.Chart.width() / Page.ChartSize.width(),
                      out.Chart.height() / Page.ChartSize.height());
        // A picture played on a device of another resolution scales itself
        // by the ratio of the two; the fit above already did all the scaling.
        if (const QPaintDevice* device = Painter.device(); device != nullptr)
            Painter.scale(double(picture.logicalDpiX()) / device->logicalDpiX(),
                          double(picture.logicalDpiY()) / device->logicalDpiY());
        Painter.drawPicture(0, 0, picture);
        Painter.restore();
    }
    Painter.restore();
    return out;
}
