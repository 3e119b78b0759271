#include "PreviewPage.h"

#include "Chart.h"

void TPreviewPage::AssignChart(TChart& Chart) {
    TChartPrintCapture capture = Chart.CaptureForPrint();
    Fmf = capture.Color;
    Fmfg = capture.Mono;
    ChartSize = capture.Size;
}

void TPreviewPage::addLegend(const QColor& Color, const QString& Caption) {
    Flegend.append(TLegend{Color, Caption});
}

void TPreviewPage::setInfo(const QString& Text) {
    Finfo = Text;
    FdefInfo = Text;
}
