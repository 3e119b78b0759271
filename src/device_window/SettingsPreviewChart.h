#pragma once
// The small chart of the device settings dialog that previews the chart
// colours: a red sample trace, a cursor line and a colour band from 30 to 70
// behind it, on the background, grid and axis colours being edited.
//
// Built directly on the plotting library; it needs none of the live charts'
// machinery (series by tag, dragging, printing).

#include <QColor>

#include <qcustomplot.h>

class TSettingsPreviewChart : public QCustomPlot {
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

    QCPGraph* srMPX = nullptr;
    QCPItemStraightLine* ChartTool1 = nullptr; // the cursor
    QCPItemRect* ChartTool2 = nullptr;         // the colour band

    // Values the chart shows, for tests.
    [[nodiscard]] QColor Background() const { return FBackground; }
    [[nodiscard]] QColor GridColour() const { return xAxis->grid()->pen().color(); }
    [[nodiscard]] QColor AxisColour() const { return xAxis->basePen().color(); }
    [[nodiscard]] int LineWidth() const { return srMPX->pen().width(); }

private:
    QColor FBackground;
};
