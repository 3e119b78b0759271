/*
 * Builds a page's contents from a live chart: series too pale for white paper turn dark grey only
 * while the chart captures its colour and monochrome pictures, and are then restored. The page
 * also holds its legend and header text.
 */
#include "PreviewPage.h"

#include "Chart.h"

#include <utility>
#include <vector>

QColor PaperColour(const QColor& Colour) {
    return Colour.lightnessF() >= 0.94 ? QColor(0x60, 0x60, 0x60) : Colour;
}

void TPreviewPage::AssignChart(TChart& Chart) {
    std::vector<std::pair<TChartSeries*, QColor>> recoloured;
    for (TChartSeries* s : Chart.Series()) {
        const QColor paper = PaperColour(s->Color());
        if (paper != s->Color()) {
            recoloured.emplace_back(s, s->Color());
            s->SetColor(paper);
        }
    }
    // The capture is taken while the swapped colours are on. They are put back straight after, and
    // the chart is repainted only if a series was changed.
    TChartPrintCapture capture = Chart.CaptureForPrint();
    for (const auto& [series, colour] : recoloured)
        series->SetColor(colour);
    if (!recoloured.empty())
        Chart.Repaint();
    Fmf = capture.Color;
    Fmfg = capture.Mono;
    ChartSize = capture.Size;
}

void TPreviewPage::addLegend(const QColor& Color, const QString& Caption) {
    Flegend.append(TLegend{Color, Caption});
}

QString TPreviewPage::Caption() const {
    return IsReport() ? Title : Finfo.section(QLatin1Char('\n'), 0, 0);
}

void TPreviewPage::setInfo(const QString& Text) {
    Finfo = Text;
    FdefInfo = Text;
}
