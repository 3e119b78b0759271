#pragma once
// The small chart of the device settings dialog that previews the chart
// colours: a red sample trace, a cursor line and a colour band from 30 to 70
// behind it, on the background, grid and axis colours being edited.
//
// A chart like every other of the program, so that the preview shows the
// colours exactly as the live charts will draw them.

#include "Chart.h"

#include <QColor>

class TSettingsPreviewChart : public TChart {
    Q_OBJECT
public:
    explicit TSettingsPreviewChart(QWidget* Parent = nullptr);

    void SetBackground(const QColor& Colour);
    // The grid lines of both axes.
    void SetGridColour(const QColor& Colour);
    // The cursor's pen and the colour band (80 % transparent).
    void SetCursorColour(const QColor& Colour);
    // Axis lines, ticks and labels of both axes.
    void SetAxisColour(const QColor& Colour);
    // Pen width of the sample trace.
    void SetLineWidth(int Width);

    TChartSeries* srMPX = nullptr;
    TChartCursor* ChartTool1 = nullptr;    // the cursor
    TChartColorBand* ChartTool2 = nullptr; // the colour band

    // Values the chart shows, for tests.
    [[nodiscard]] QColor Background() const { return BackColor(); }
    [[nodiscard]] QColor GridColour() const { return GridColor(); }
    [[nodiscard]] QColor AxisColour() const { return AxisColor(); }
    [[nodiscard]] int LineWidth() const { return srMPX->LineWidth(); }
};
