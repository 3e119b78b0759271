#pragma once
// One page of the chart report: the chart as two scalable pictures (in
// colour, and as the chart draws itself for a monochrome printer), the
// header text the operator may edit, and the colour legend.
//
// A report page (a receiver's day report) has no chart: it holds what draws
// it in points, and the page is fitted under its header (empty unless the
// operator writes one; the report carries its own title).

#include <QColor>
#include <QList>
#include <QPicture>
#include <QSize>
#include <QString>

#include <memory>

class TChart;
struct TReportDrawing;

// A colour as it goes onto white paper: white and colours too close to it
// would vanish, so they print dark grey, in the chart and in its legend
// alike. Every other colour prints as it is.
[[nodiscard]] QColor PaperColour(const QColor& Colour);

struct TLegend {
    QColor Color;
    QString Caption;
};

class TPreviewPage {
public:
    // Captures the chart in its print colours with the printing tag (the
    // owner draws the vector logo then), in colour and in monochrome; the
    // chart looks as before afterwards. Series print in PaperColour.
    void AssignChart(TChart& Chart);
    void addLegend(const QColor& Color, const QString& Caption);
    // The text the page is created with: both the shown and the default header.
    void setInfo(const QString& Text);

    QPicture Fmf;    // colour picture
    QPicture Fmfg;   // monochrome picture
    QSize ChartSize; // the chart's size when captured (the pictures' frame)
    QString Finfo;
    QString FdefInfo;
    QList<TLegend> Flegend;
    bool FFit = true;

    // A report page: what draws it (null on a chart page), and its title.
    std::shared_ptr<const TReportDrawing> Report;
    QString Title;
    [[nodiscard]] bool IsReport() const { return Report != nullptr; }
    // What the page is called for navigation and screen readers: a report
    // page's title, a chart page's first header line.
    [[nodiscard]] QString Caption() const;
};
