/*
 * Builds a fixed preview chart once in its constructor: a colour band, a sample trace and a
 * cursor. Each setter then changes one colour or width and repaints at once, so the preview
 * follows every edit.
 */
#include "SettingsPreviewChart.h"

#include "lang.h"

#include <cmath>

TSettingsPreviewChart::TSettingsPreviewChart(QWidget* Parent) : TChart(Parent) {
    SetDescription(
        lang::tr("Chart colours preview"),
        lang::tr("A sample trace with a cursor and a colour band, in the chart colours being edited"));
    // Both axes run from 0 to 100, and the trace, band and cursor are all placed inside that
    // range.
    SetBottomRange(0, 100);
    SetLeftRange(0, 100);
    SetMargins(0, 6, 8, 0);
    // Nothing to operate: the cursor stays put, so keyboard focus skips it.
    setFocusPolicy(Qt::NoFocus);

    // Tag 1 like the live charts' cursor tools, which take the cursor colour.
    ChartTool2 = AddColorBand(Qt::Vertical, 1);
    ChartTool2->SetRange(30, 70);
    ChartTool2->SetTransparency(80);

    srMPX = AddSeries(TSeriesKind::Line, 0);
    srMPX->SetColor(Qt::red);
    std::vector<double> x(101);
    std::vector<double> y(101);
    for (size_t i = 0; i < x.size(); ++i) {
        const double k = static_cast<double>(i);
        x[i] = k;
        // Around the centre of 50 the swing is at most 28 + 8 = 36, so every point lies between 14
        // and 86 and stays inside the left axis.
        y[i] = 50 + 28 * std::sin(k * 0.11) * std::cos(k * 0.031) + 8 * std::sin(k * 0.9);
    }
    srMPX->SetPoints(std::move(x), std::move(y));

    ChartTool1 = AddCursor(TCursorStyle::Vertical, 1);
    // At 62 the cursor stands inside the band from 30 to 70.
    ChartTool1->SetValue(62);

    // These setters run last because SetCursorColour and SetLineWidth dereference ChartTool1,
    // ChartTool2 and srMPX, which exist only from here on.
    SetBackground(Qt::black);
    SetGridColour(Qt::white);
    SetCursorColour(Qt::green);
    SetAxisColour(Qt::white);
    SetLineWidth(1);
}

void TSettingsPreviewChart::SetBackground(const QColor& Colour) {
    SetBackColor(Colour);
    Repaint();
}

void TSettingsPreviewChart::SetGridColour(const QColor& Colour) {
    SetGridColor(Colour);
    Repaint();
}

void TSettingsPreviewChart::SetCursorColour(const QColor& Colour) {
    ChartTool1->SetPen(QPen(Colour, 2));
    ChartTool2->SetColor(Colour);
    Repaint();
}

void TSettingsPreviewChart::SetAxisColour(const QColor& Colour) {
    SetAxisColor(Colour);
    Repaint();
}

void TSettingsPreviewChart::SetLineWidth(int Width) {
    srMPX->SetLineWidth(Width);
    Repaint();
}
