#pragma once
// Shared helpers of the chart tests.

#include "Chart.h"
#include "TestOutput.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QString>
#include <QTest>

// Where screenshots go: $VANTOR_TEST_OUTPUT, else the current folder.
inline QString ChartTestOutput(const QString& Name) {
    return TestOutputFile(Name);
}

// Lays the chart out at this size (axis rect, pixel conversion) without
// showing it: a hidden widget gets no resize event, so the plot's viewport
// is set here as showing it would.
inline void LayOut(TChart& Chart, QSize Size = QSize(600, 400)) {
    Chart.resize(Size);
    Chart.setViewport(QRect(QPoint(0, 0), Size));
    Chart.replot(QCustomPlot::rpImmediateRefresh);
}

inline QRgb Rgb(const QImage& Image, int X, int Y) {
    return Image.pixel(X, Y) & 0x00FFFFFFu;
}

inline QRgb Rgb(const QColor& C) {
    return C.rgb() & 0x00FFFFFFu;
}
