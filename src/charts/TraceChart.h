#pragma once
// The charts of the trace pages of a device window.
//
// TJogChart is what the charts of the four signal pages share (the three
// trace charts below and the stereo page's L/R plot): two jog bars inside
// the chart (a horizontal one along the bottom edge and a vertical one along
// the right edge) that move the axes like a jog dial and spring back to the
// middle, the operator's own mouse zooming and panning, the left axis title
// in a box at the chart's top left, the blinking buffering banner and the
// owner's request after every paint (the logo).
//
// TTraceChart is the chart of "Oscilloscope", "MPX Spectrum" and "RF
// Spectrum": five trace series with Tag 0 to 4 (source, minimum, maximum,
// average, trigger), two dashed marker cursors that snap to one of the
// traces and read out its value (with the difference when both are on), and
// on the oscilloscope the horizontal trigger line whose level the trace
// collector triggers on.

#include "Chart.h"
#include "ChartNavigation.h"
#include "DeviceConfig.h"
#include "SignalCollector.h"

#include <QString>

#include <array>
#include <functional>

class QScrollBar;

class TJogChart : public TChart {
    Q_OBJECT
public:
    // The jog bars count 0 to 100 with a page of 20, so the thumb rests in
    // the middle at 40 and a drag moves the axis by its span times the
    // positions moved over half the bar's range.
    static constexpr int JogMax = 100;
    static constexpr int JogPage = 20;
    static constexpr int JogHalf = JogMax / 2;
    static constexpr int JogRest = JogHalf - JogPage / 2;

    explicit TJogChart(QWidget* Parent = nullptr);

    [[nodiscard]] QScrollBar* HorizontalJog() const { return FJogH; }
    [[nodiscard]] QScrollBar* VerticalJog() const { return FJogV; }

    // Request 3: the chart has been painted (the owner draws its logo).
    std::function<void(TChart*)> OnPainted;

    // A blinking banner over the plot in the blink phase Inverse; an empty
    // text removes it. Repaints only when something changed.
    void SetBanner(const QString& Text, bool Inverse);
    [[nodiscard]] const QString& Banner() const { return FBanner; }

    // The left axis title, drawn in a box at the chart's top left rather
    // than along the axis, so the axis keeps its full height for labels.
    void SetAxisTitle(const QString& Title);
    [[nodiscard]] const QString& AxisTitle() const { return FAxisTitle; }
    // The title box of the last draw (empty when none was drawn).
    [[nodiscard]] QRect TitleBox() const { return FTitleBox; }

signals:
    // A jog bar moved the axes.
    void Jogged();
    // The operator zoomed or panned with the mouse.
    void Navigated();

protected:
    void resizeEvent(QResizeEvent* Event) override;
    void wheelEvent(QWheelEvent* Event) override;
    void mouseMoveEvent(QMouseEvent* Event) override;

    // The left axis title box and the banner, for the after-draw hooks.
    void DrawTitleBox(TChartCanvas& Canvas);
    void DrawBanner(TChartCanvas& Canvas) const;

private:
    void Jog(QScrollBar* Bar, Qt::Orientation Axis, int Position);
    void SpringBack(QScrollBar* Bar);

    QScrollBar* FJogH = nullptr;
    QScrollBar* FJogV = nullptr;
    QWidget* FCorner = nullptr; // between the two bars
    int FJogHPos = JogRest;
    int FJogVPos = JogRest;
    QString FBanner;
    bool FBannerInverse = false;
    QString FAxisTitle;
    QRect FTitleBox;
};

// What a marker read out in the last draw.
struct TMarkerReadout {
    bool Shown = false; // the marker's box is ticked and its trace has points
    double X = 0.0;
    double Y = 0.0;
    bool BalloonOnLeft = false;
    QRect Balloon;
    QRect Name;
};

class TTraceChart : public TJogChart {
    Q_OBJECT
public:
    static constexpr int TriggerTag = 2;

    // WithTrigger: the oscilloscope's chart, with the trigger line.
    explicit TTraceChart(bool WithTrigger, QWidget* Parent = nullptr);

    [[nodiscard]] TChartSeries* Trace(int Tag) const { return FTraces[static_cast<size_t>(Tag)]; }
    [[nodiscard]] TChartCursor* Marker(int Index) const { return FMarkers[static_cast<size_t>(Index)]; }
    // The oscilloscope's trigger line; null on the spectra.
    [[nodiscard]] TChartCursor* TriggerLine() const { return FTrigger; }
    // The level of the trigger line (0 without one).
    [[nodiscard]] double TriggerLevel() const;

    // A marker's box: the marker reads out while ticked and its trace has
    // points.
    void SetMarkerOn(int Index, bool On);
    [[nodiscard]] bool MarkerOn(int Index) const { return FMarkerOn[static_cast<size_t>(Index)]; }
    // The trace a marker reads (its series Tag) and the snap selector's text
    // for it ("Source", "Minimum", ...).
    void SetMarkerSnap(int Index, int Tag, const QString& Text);
    [[nodiscard]] int MarkerSnap(int Index) const { return FSnapTag[static_cast<size_t>(Index)]; }
    // Both markers (and the trigger line) back to 0, as a new source or
    // analysis window starts.
    void ReturnMarkers();

    // Every trace series cleared, then each filled with the points of its
    // Tag (an empty list leaves it empty).
    void ShowTraces(const TSignalPoints& Points);
    void ClearTraces();

    // Colours from the device configuration: the chart's own, the traces',
    // the markers' and the trigger line's.
    void ApplyConfig(const TDeviceConfig& Config);

    // The read-outs of the last draw, for tests and assistive technology.
    [[nodiscard]] const std::array<TMarkerReadout, 2>& Readouts() const { return FReadouts; }
    [[nodiscard]] bool DeltaShown() const { return FDeltaShown; }
    [[nodiscard]] QRect TriggerLabel() const { return FTriggerLabel; }
    // The header texts of the last draw ("Marker1: X=..., Y=..." and so on),
    // one after the other.
    [[nodiscard]] const QStringList& Headers() const { return FHeaders; }

signals:
    // What the read-outs say changed (after a draw on screen).
    void ReadoutsChanged();

private:
    void AfterDraw(TChartCanvas& Canvas);
    void DrawTriggerLabel(TChartCanvas& Canvas);
    // Marker Index reads Series: its name, its balloon and its header.
    void DrawMarker(TChartCanvas& Canvas, int Index, TChartSeries* Series, bool OnLeft, int& HeaderX);
    void WriteHeader(TChartCanvas& Canvas, const QString& Text, int& HeaderX);
    // After a draw that changed a marker's activity or the top margin, the
    // chart is drawn once more so that the lines and the plot follow.
    void FollowUp(bool Relayout, bool Overlays);

    std::array<TChartSeries*, stCount> FTraces{};
    std::array<TChartCursor*, 2> FMarkers{};
    std::array<bool, 2> FMarkerOn{};
    std::array<int, 2> FSnapTag{};
    std::array<QString, 2> FSnapText;
    TChartCursor* FTrigger = nullptr;
    std::array<TMarkerReadout, 2> FReadouts;
    bool FDeltaShown = false;
    QRect FTriggerLabel;
    QStringList FHeaders;
    bool FFollowUpQueued = false;
    bool FFollowUpRelayout = false;
};
