#include "SettingsPreviewChart.h"

#include "lang.h"

#include <cmath>

TSettingsPreviewChart::TSettingsPreviewChart(QWidget* Parent) : QCustomPlot(Parent) {
    setAccessibleName(lang::tr("Chart colours preview"));
    setAccessibleDescription(
        lang::tr("A sample trace with a cursor and a colour band, in the chart colours being edited"));
    setInteractions({});
    xAxis->setRange(0, 100);
    yAxis->setRange(0, 100);
    axisRect()->setAutoMargins(QCP::msLeft | QCP::msBottom);
    axisRect()->setMargins(QMargins(0, 6, 8, 0));

    // The band lies on the background layer, behind the grid, the trace and the axes.
    ChartTool2 = new QCPItemRect(this);
    ChartTool2->setLayer(QStringLiteral("background"));
    ChartTool2->topLeft->setTypeX(QCPItemPosition::ptAxisRectRatio);
    ChartTool2->bottomRight->setTypeX(QCPItemPosition::ptAxisRectRatio);
    ChartTool2->topLeft->setCoords(0, 70);
    ChartTool2->bottomRight->setCoords(1, 30);
    ChartTool2->setPen(Qt::NoPen);

    srMPX = addGraph();
    QVector<double> x(101);
    QVector<double> y(101);
    for (int i = 0; i <= 100; ++i) {
        x[i] = i;
        y[i] = 50 + 28 * std::sin(i * 0.11) * std::cos(i * 0.031) + 8 * std::sin(i * 0.9);
    }
    srMPX->setData(x, y, true);

    ChartTool1 = new QCPItemStraightLine(this);
    ChartTool1->point1->setCoords(62, 0);
    ChartTool1->point2->setCoords(62, 1);

    SetBackground(Qt::black);
    SetGridColour(Qt::white);
    SetCursorColour(Qt::green);
    SetAxisColour(Qt::white);
    SetLineWidth(1);
}

void TSettingsPreviewChart::SetBackground(const QColor& Colour) {
    FBackground = Colour;
    setBackground(QBrush(Colour));
    axisRect()->setBackground(QBrush(Colour));
    replot(rpQueuedReplot);
}

void TSettingsPreviewChart::SetGridColour(const QColor& Colour) {
    for (QCPAxis* a : {xAxis, yAxis})
        a->grid()->setPen(QPen(Colour, 0, Qt::DotLine));
    replot(rpQueuedReplot);
}

void TSettingsPreviewChart::SetCursorColour(const QColor& Colour) {
    ChartTool1->setPen(QPen(Colour, 2));
    QColor band = Colour;
    band.setAlphaF(0.2);
    ChartTool2->setBrush(band);
    replot(rpQueuedReplot);
}

void TSettingsPreviewChart::SetAxisColour(const QColor& Colour) {
    for (QCPAxis* a : {xAxis, yAxis}) {
        a->setBasePen(QPen(Colour));
        a->setTickPen(QPen(Colour));
        a->setSubTickPen(QPen(Colour));
        a->setTickLabelColor(Colour);
        a->setLabelColor(Colour);
    }
    replot(rpQueuedReplot);
}

void TSettingsPreviewChart::SetLineWidth(int Width) {
    srMPX->setPen(QPen(Qt::red, Width));
    replot(rpQueuedReplot);
}
