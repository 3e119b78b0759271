#pragma once
// The chart every window of the program draws with: a plot with a bottom and
// a left axis, series found by their Tag, cursor lines, colour bands, and an
// after-draw hook where the window paints its read-outs over the finished
// chart (on screen, into an image, and into the vector pictures printing
// takes). Windows never draw on the plotting component directly.
//
// Repainting is always queued: any number of changes within one pass of the
// event loop cost one replot, and a chart that is not visible draws nothing
// until it is shown again.

#include "ChartSeries.h"
#include "ChartTools.h"

#include <qcustomplot.h>

#include <QPicture>

#include <functional>
#include <vector>

class TChart;

// What an after-draw hook paints with.
struct TChartCanvas {
    QPainter& Painter;
    const TChart& Chart;
    QRect PlotRect;
    bool Monochrome = false;
    int Tag = 0; // the chart's Tag: 0 on screen, 1 while captured for printing

    [[nodiscard]] double XToPixel(double X) const;
    [[nodiscard]] double YToPixel(double Y) const;
    [[nodiscard]] double PixelToX(double Pixel) const;
    [[nodiscard]] double PixelToY(double Pixel) const;
};

// The two pictures a printed page is made from.
struct TChartPrintCapture {
    QPicture Color;
    QPicture Mono;
    QSize Size;
};

class TChart : public QCustomPlot {
    Q_OBJECT
public:
    static const QString BandLayer;
    static const QString ToolsLayer;
    static const QString AfterDrawLayer;

    // Chart tags.
    static constexpr int TagScreen = 0;
    static constexpr int TagPrinting = 1;

    explicit TChart(QWidget* Parent = nullptr);
    ~TChart() override;

    [[nodiscard]] int Tag() const { return FTag; }
    void SetTag(int Tag) { FTag = Tag; }

    // Series and tools; the chart owns them.
    TChartSeries* AddSeries(TSeriesKind Kind, int Tag);
    [[nodiscard]] const std::vector<TChartSeries*>& Series() const { return FSeries; }
    [[nodiscard]] std::vector<TChartSeries*> SeriesByTag(int Tag) const;
    // The first series with this Tag that holds at least one point.
    [[nodiscard]] TChartSeries* FindSerie(int Tag) const;
    TChartCursor* AddCursor(TCursorStyle Style, int Tag);
    TChartColorBand* AddColorBand(Qt::Orientation Axis, int Tag);
    TChartPenTool* AddPenTool(int Tag);
    [[nodiscard]] const std::vector<TChartTool*>& Tools() const { return FTools; }

    // Axes. Formats: "hh:nn:ss" style for date-time axes (keys in seconds
    // since the epoch, see MsToKey), "#,##0.### kHz" style for numbers.
    void SetBottomDateTime(const QString& ClockFormat);
    void SetBottomFormat(const QString& NumberFormat);
    void SetLeftFormat(const QString& NumberFormat);
    [[nodiscard]] QString BottomFormat() const { return FBottomFormat; }
    [[nodiscard]] QString LeftFormat() const { return FLeftFormat; }
    void SetBottomRange(double Min, double Max);
    void SetLeftRange(double Min, double Max);
    [[nodiscard]] QCPRange BottomRange() const { return xAxis->range(); }
    [[nodiscard]] QCPRange LeftRange() const { return yAxis->range(); }
    void SetLeftTitle(const QString& Title);
    [[nodiscard]] QString LeftTitle() const { return yAxis->label(); }
    // Least space around the plot in pixels (the axis labels get what they need).
    void SetMargins(int Left, int Top, int Right, int Bottom);
    void SetTopMargin(int Top);
    [[nodiscard]] QMargins Margins() const { return FMargins; }
    // Mouse zooming and panning (trace charts); off by default.
    void SetZoomPan(bool On);
    [[nodiscard]] QRect PlotRect() const { return axisRect()->rect(); }

    // Colours of the chart itself; series and tools carry their own.
    [[nodiscard]] QColor BackColor() const { return FBack; }
    [[nodiscard]] QColor AxisColor() const { return FAxis; }
    [[nodiscard]] QColor GridColor() const { return FGrid; }
    void SetBackColor(const QColor& C);
    void SetAxisColor(const QColor& C);
    void SetGridColor(const QColor& C);
    // Black on white, as a monochrome printer shows it: lines and texts
    // black, fills in grey by their brightness.
    [[nodiscard]] bool Monochrome() const { return FMonochrome; }
    void SetMonochrome(bool On);

    // After every draw of the chart, the hooks run in the order added.
    using TAfterDraw = std::function<void(TChartCanvas&)>;
    void AddAfterDraw(TAfterDraw Hook);
    // The canvas of the draw in progress: only while the hooks run.
    [[nodiscard]] TChartCanvas* Canvas() const { return FCanvas; }

    // Queues one replot; a hidden chart replots when it is shown again.
    void Repaint();
    // Redraws only the tools and the after-draw (a cursor moved).
    void RepaintOverlays();
    // Replots drawn for the screen so far (tests: nothing redraws while hidden).
    [[nodiscard]] int ReplotCount() const { return FReplots; }

    // Renders the chart off screen at its size, or at the size given.
    [[nodiscard]] QImage RenderImage(QSize Size = QSize());
    // Vector picture of the chart as it looks now.
    [[nodiscard]] QPicture CapturePicture(QSize Size = QSize());
    // The pictures of a printed page: Tag 1, print colours (white, black
    // axes, silver grid, the first tool black), in colour and monochrome;
    // everything is restored afterwards.
    [[nodiscard]] TChartPrintCapture CaptureForPrint();

    // What a screen reader says of the chart, and the read-out it shows now
    // (appended to the description; set from after-draw hooks).
    void SetDescription(const QString& Name, const QString& Description);
    void SetReadoutText(const QString& Text);
    [[nodiscard]] const QString& ReadoutText() const { return FReadout; }

protected:
    void showEvent(QShowEvent* Event) override;
    // Left/Right (Home/End) step the first active cursor that snaps to a
    // series from point to point, so the read-outs work without a mouse.
    void keyPressEvent(QKeyEvent* Event) override;

private:
    friend class TAfterDrawLayerable;
    void RunAfterDraw(QCPPainter* Painter);
    void ApplyLook();

    int FTag = TagScreen;
    std::vector<TChartSeries*> FSeries;
    std::vector<TChartTool*> FTools;
    std::vector<TAfterDraw> FAfterDraw;
    TChartCanvas* FCanvas = nullptr;
    QString FBottomFormat;
    QString FLeftFormat;
    QMargins FMargins;
    QColor FBack = Qt::white;
    QColor FAxis = Qt::black;
    QColor FGrid = Qt::gray;
    bool FMonochrome = false;
    bool FPending = false;
    QString FDescription;
    QString FReadout;
    int FReplots = 0;
};
