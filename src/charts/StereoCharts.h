#pragma once
// The two charts of the stereo measure: the L/R plot (left channel across,
// right channel up, one point per pair of simultaneous samples) with the
// envelope of everything received since the last reset, and the channel
// strip under it (both channels against time).
//
// Each chart is filled from the trace collector's point lists by series tag
// and draws its own overlays after every paint: the plot its zero cross, the
// "L" and "R" letters and the left axis title box; the strip its legend.

#include "DeviceConfig.h"
#include "HistoryChartViews.h"
#include "SignalCollector.h"

#include <QString>

class QScrollBar;

// How the plot draws the current block of points.
enum class TLRDrawMode : int {
    Cloud = 0, // one pixel per point
    Path = 1,  // the points joined in their order of arrival
    Star = 2,  // a ray from the origin to every point
};

// The left axis title in a box at the chart's top left: the area spans the
// wider of the left axis labels and the title, from the top of the axis
// down by the title's height, 4 pixels in from the corner; framed in black,
// filled pale yellow (white in monochrome), the title centred in black.
// Returns the outer box drawn.
QRect DrawLeftAxisTitleBox(TChartCanvas& Canvas, const QString& Title);

// The L/R plot. Built on the window's chart with the logo request and the
// blinking banner (THistoryChart); unlike the history charts it takes the
// mouse for zooming and panning and carries two jog bars inside.
class TStereoPlot : public THistoryChart {
    Q_OBJECT
public:
    explicit TStereoPlot(QWidget* Parent = nullptr);

    TChartSeries* srLRPath = nullptr; // Tag 0: the points, a cloud or a path
    TChartSeries* srLRStar = nullptr; // Tag 3: rays from the origin
    TChartSeries* srLRMax = nullptr;  // Tag 4: the envelope's outline

    // Colours from the configuration: chart colours, entry 23 for the
    // points and rays, 24 for the envelope.
    void ApplyConfig(const TDeviceConfig& Config);
    void SetDrawMode(TLRDrawMode Mode);
    [[nodiscard]] TLRDrawMode DrawMode() const { return FMode; }
    // Every series emptied, then each filled from the points of its tag.
    void Fill(const TSignalPoints& Points);

    // The title drawn in the box at the top left ("%").
    void SetLeftAxisTitle(const QString& Title);
    [[nodiscard]] const QString& LeftAxisTitle() const { return FTitle; }

    // The jog bars: range 0..100 with a page of 20, resting at 40.
    [[nodiscard]] QScrollBar* JogBar(Qt::Orientation Axis) const;
    static constexpr int JogHalf = 50;
    static constexpr int JogPage = 20;
    static constexpr int JogRest = JogHalf - JogPage / 2;

    // The title box of the last draw (tests).
    [[nodiscard]] QRect TitleBox() const { return FTitleBox; }

signals:
    // The operator moved the view with a jog bar or the mouse.
    void Navigated();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

private:
    void AfterDraw(TChartCanvas& Canvas);
    void DrawZeroCross(TChartCanvas& Canvas) const;
    QScrollBar* MakeJogBar(Qt::Orientation Axis);
    void Jog(Qt::Orientation Axis, int Position);
    void PlaceJogBars();

    TLRDrawMode FMode = TLRDrawMode::Cloud;
    QString FTitle;
    QRect FTitleBox;
    QScrollBar* FJogH = nullptr;
    QScrollBar* FJogV = nullptr;
    // Where each bar's thumb was before the event being handled.
    int FJogFromH = JogRest;
    int FJogFromV = JogRest;
    bool FSpringing = false;
};

// The channel strip: the left and the right channel against time, with a
// colour key at the top and bottom left.
class TStereoChannels : public THistoryChart {
    Q_OBJECT
public:
    explicit TStereoChannels(QWidget* Parent = nullptr);

    TChartSeries* srLRL = nullptr; // Tag 1
    TChartSeries* srLRR = nullptr; // Tag 2

    // Chart colours, entry 25 for the left and 26 for the right channel.
    void ApplyConfig(const TDeviceConfig& Config);
    // Both series from the points of their tags; the axes follow the data.
    void Fill(const TSignalPoints& Points);

private:
    void AfterDraw(TChartCanvas& Canvas);
};
