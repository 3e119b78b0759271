#pragma once
// The three history charts of a device window: the FM graph (eleven basic
// quantities over 1 to 3 minutes), the MPX deviation distribution with its
// overshoot read-outs, and the MPX power over 15 or 30 minutes with its
// cursor read-out. Each is a chart that knows how to draw itself from the
// window's value collectors; the page around it holds the controls.

#include "Chart.h"
#include "DeviceConfig.h"
#include "ValueCollector.h"

#include <array>
#include <functional>
#include <optional>

// Common to the three: the owner's request after every paint (the owner may
// draw on the chart's Canvas()), and the blinking banner.
class THistoryChart : public TChart {
    Q_OBJECT
public:
    explicit THistoryChart(QWidget* Parent = nullptr);
    // Request 3: the chart has been painted.
    std::function<void(TChart*)> OnPainted;
    // A blinking banner over the plot ("Buffering..." after a reset,
    // "Buffering (45%)" while frames queue up), in the blink phase Inverse;
    // an empty text removes it. Repaints only when something changed.
    void SetBanner(const QString& Text, bool Inverse);
    [[nodiscard]] const QString& Banner() const { return FBanner; }

protected:
    void DrawBanner(TChartCanvas& Canvas) const;

private:
    QString FBanner;
    bool FBannerInverse = false;
};

// "FM Graph": fast lines with Tag 0..10 (the collector index), left axis
// -60..100 (100 / unit factor at the top), bottom axis the clock.
class TFMGraphChart : public THistoryChart {
    Q_OBJECT
public:
    explicit TFMGraphChart(QWidget* Parent = nullptr);
    [[nodiscard]] TChartSeries* SeriesOf(int Channel) const { return FSeries[static_cast<size_t>(Channel)]; }
    // Left axis top: 100 kHz, or 133.33 % in RBDS units.
    void SetUnitFactor(double UnitFactor);
    // Series colours and visibility from the `Values` entries, chart colours.
    void ApplyConfig(const TDeviceConfig& Config);
    // Redraw group 1: every collector 0..10 draws its history.
    void Rebuild(const std::array<const TValueCollector*, 11>& Collectors);
    // The span shown, for the description a screen reader gives.
    void SetSpanMinutes(int Minutes);

private:
    std::array<TChartSeries*, 11> FSeries{};
};

// "MPX Deviation": the distributions as areas coloured by class, the
// cursors at the configured limit and the overshoot read-outs.
class TDeviationChart : public THistoryChart {
    Q_OBJECT
public:
    explicit TDeviationChart(QWidget* Parent = nullptr);

    TChartSeries* srMPXDev = nullptr;    // Tag 1, total
    TChartSeries* srMPXDevPos = nullptr; // Tag 2, positive
    TChartSeries* srMPXDevNeg = nullptr; // Tag 3, negative, drawn at -Value
    TChartCursor* MPXToolV = nullptr;
    TChartCursor* MPXToolVP = nullptr;
    TChartCursor* MPXToolVN = nullptr;
    TChartPenTool* MPXToolH = nullptr;  // pen of the total and negative read-out lines
    TChartPenTool* MPXToolHP = nullptr; // pen of the positive read-out line

    // "Total" (true) or "Pos/Neg": which series and cursors are active.
    void SetTotal(bool Total);
    [[nodiscard]] bool Total() const { return FTotal; }
    // The deviation unit ("kHz" or "%") and the configured lower MPX limit
    // in that unit (where the cursors rest).
    void SetUnits(const QString& Units);
    [[nodiscard]] const QString& Units() const { return FUnits; }
    // A cursor resting at the old limit moves to the new one; one the
    // operator put elsewhere stays.
    void SetRestPosition(double MPXMinInUnits);
    [[nodiscard]] double RestPosition() const { return FRest; }
    // Chart colours from the configuration.
    void ApplyConfig(const TDeviceConfig& Config);

    // Redraw group 2 with collectors 1, 2, 3 at time Now (ms since the
    // epoch). Returns the information text, or nothing when the distribution
    // has no point at the lower limit (no samples since the last reset; the
    // caller keeps the text the reset left).
    [[nodiscard]] std::optional<QString> Apply(const TValueCollector& Total, const TValueCollector& Pos,
                                               const TValueCollector& Neg, int64_t Now);

    // The read-out boxes of the last draw, for tests: total / positive /
    // negative (empty when not drawn).
    [[nodiscard]] const std::array<QRect, 3>& ReadoutBoxes() const { return FBoxes; }

private:
    void AfterDraw(TChartCanvas& Canvas);
    // Returns the read-out text drawn (empty when none).
    QString DrawReadout(TChartCanvas& Canvas, TChartCursor* Cursor, TChartSeries* Series,
                        const TChartPenTool* Pen, double Rest, const QString& Prefix, int Which);

    bool FTotal = true;
    QString FUnits = QStringLiteral("kHz");
    double FRest = 0.0;
    std::array<QRect, 3> FBoxes;
};

// "MPX Power": the fast line with Tag 11, left axis -12..12 dBr, bottom axis
// "hh:nn", and the cursor tlMPXPower with its balloon read-out.
class TPowerChart : public THistoryChart {
    Q_OBJECT
public:
    explicit TPowerChart(QWidget* Parent = nullptr);
    TChartSeries* srMPXPower = nullptr;
    TChartCursor* tlMPXPower = nullptr;

    void ApplyConfig(const TDeviceConfig& Config);
    // Redraw group 4: collector 11 draws its history.
    void Rebuild(const TValueCollector& Collector);
    void SetSpanMinutes(int Minutes);
    // "Current:%.1f dBr, Average:%.1f dBr, Measure Time:hh:nn:ss".
    [[nodiscard]] static QString PowerText(double Current, double Average, int64_t ElapsedMs);
    // The balloon of the last draw (empty when none was drawn).
    [[nodiscard]] QRect BalloonBox() const { return FBalloon; }

private:
    void AfterDraw(TChartCanvas& Canvas);
    QRect FBalloon;
};
