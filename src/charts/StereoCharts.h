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
#include "TraceChart.h"

// How the plot draws the current block of points.
enum class TLRDrawMode : int {
    Cloud = 0, // one pixel per point
    Path = 1,  // the points joined in their order of arrival
    Star = 2,  // a ray from the origin to every point
};

// The L/R plot: a jog chart like the trace pages' (jog bars, mouse zoom and
// pan, the left axis title box, the banner and the logo request) with the
// stereo series, their drawing modes and the zero cross.
class TStereoPlot : public TJogChart {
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

private:
    void AfterDraw(TChartCanvas& Canvas);
    void DrawZeroCross(TChartCanvas& Canvas) const;

    TLRDrawMode FMode = TLRDrawMode::Cloud;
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
