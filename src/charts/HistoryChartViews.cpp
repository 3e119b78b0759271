/*
 * Implements the base of the history charts and the FM graph and MPX power charts. The base keeps
 * the banner text and blink phase and draws them from each chart's after-draw hook. Each hook
 * first calls the owner's OnPainted, then draws the chart's own read-out if it has one, then the
 * banner. The Rebuild methods load collector histories through ApplyFMArray and repaint, and
 * ApplyConfig takes colours and visibility from the device configuration. SetSpanMinutes only
 * rewrites the description text.
 */
#include "HistoryChartViews.h"

#include "ChartColors.h"
#include "ChartDrawing.h"
#include "Freq.h"
#include "HistoryCharts.h"
#include "TColor.h"

#include <QDateTime>
#include <QTimer>

#include <cmath>

THistoryChart::THistoryChart(QWidget* Parent) : TChart(Parent) {
    // The history charts follow the data: the operator neither zooms nor pans.
    SetZoomPan(false);
}

void THistoryChart::SetBanner(const QString& Text, bool Inverse) {
    // Returns early when nothing visible would change: the same text, and either no text or the
    // same phase. An empty banner ignores Inverse, so clearing it in either phase repaints once.
    if (Text == FBanner && (Text.isEmpty() || Inverse == FBannerInverse))
        return;
    FBanner = Text;
    FBannerInverse = Inverse;
    // The banner lies in the after-draw layer: blinking does not redraw the
    // thousands of points beneath it.
    RepaintOverlays();
}

void THistoryChart::DrawBanner(TChartCanvas& Canvas) const {
    if (!FBanner.isEmpty())
        DrawCenterBanner(Canvas.Painter, Canvas.PlotRect, FBannerInverse, FBanner);
}

// ---------------------------------------------------------------------------
// FM graph
// ---------------------------------------------------------------------------

TFMGraphChart::TFMGraphChart(QWidget* Parent) : THistoryChart(Parent) {
    setObjectName(QStringLiteral("chSpectrum"));
    // Each series' Tag is its channel 0..10. ApplyConfig maps that Tag to a configuration entry,
    // and Rebuild uses the channel to pick the collector.
    for (int ch = 0; ch < 11; ++ch)
        FSeries[static_cast<size_t>(ch)] = AddSeries(TSeriesKind::FastLine, ch);
    SetLeftRange(-60, 100);
    SetBottomDateTime(QStringLiteral("hh:mm:ss"));
    SetMargins(0, 10, 5, 5);
    SetSpanMinutes(1);
    AddAfterDraw([this](TChartCanvas& Canvas) {
        if (OnPainted)
            OnPainted(this);
        DrawBanner(Canvas);
    });
}

void TFMGraphChart::SetUnitFactor(double UnitFactor) {
    // Only the top of the axis scales: a factor of 0.75 gives a top of 133.33, while the bottom
    // stays at -60.
    SetLeftRange(-60, 100 / UnitFactor);
    Repaint();
}

void TFMGraphChart::ApplyConfig(const TDeviceConfig& Config) {
    for (TChartSeries* s : Series()) {
        // The entry is found through each series' own Tag, so the order of Series() does not
        // matter.
        const TVisualValue& v = Config.Values[FMC2I(s->Tag())];
        s->SetColor(TColorToQColor(v.Color));
        s->SetActive(v.Visible != 0);
    }
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    Repaint();
}

void TFMGraphChart::Rebuild(const std::array<const TValueCollector*, 11>& Collectors) {
    for (int ch = 0; ch < 11; ++ch) {
        // A null collector leaves its series as it was last drawn.
        if (const TValueCollector* c = Collectors[static_cast<size_t>(ch)])
            ApplyFMArray(*this, ch, *c);
    }
    Repaint();
}

void TFMGraphChart::SetSpanMinutes(int Minutes) {
    SetDescription(
        QStringLiteral("FM Graph"),
        QStringLiteral("History of RF level, MPX, MPX positive and negative deviation, left, right, "
                       "L+R, L-R, multipath, pilot and SCA over the last %1 min")
            .arg(Minutes));
}

// ---------------------------------------------------------------------------
// MPX power
// ---------------------------------------------------------------------------

TPowerChart::TPowerChart(QWidget* Parent) : THistoryChart(Parent) {
    setObjectName(QStringLiteral("chMPXPower"));
    srMPXPower = AddSeries(TSeriesKind::FastLine, 11);
    // With Tag 0 the configuration's cursor colour does not apply; ApplyConfig sets this pen's
    // colour from value entry 11 instead.
    tlMPXPower = AddCursor(TCursorStyle::Vertical, 0);
    tlMPXPower->setObjectName(QStringLiteral("tlMPXPower"));
    tlMPXPower->SetPen(QPen(Qt::red, 2));
    tlMPXPower->SetSnapSeries(srMPXPower);
    SetLeftRange(-12, 12);
    SetBottomDateTime(QStringLiteral("hh:nn"));
    SetMargins(0, 10, 5, 5);
    SetSpanMinutes(15);
    AddAfterDraw([this](TChartCanvas& Canvas) { AfterDraw(Canvas); });
}

void TPowerChart::ApplyConfig(const TDeviceConfig& Config) {
    const TVisualValue& v = Config.Values[FMC2I(11)];
    srMPXPower->SetColor(TColorToQColor(v.Color));
    srMPXPower->SetActive(v.Visible != 0);
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    QPen pen = tlMPXPower->Pen();
    // Only the colour changes, so the 2 px width set at construction stays.
    pen.setColor(TColorToQColor(Config.Values[11].Color));
    tlMPXPower->SetPen(pen);
    Repaint();
}

void TPowerChart::Rebuild(const TValueCollector& Collector) {
    ApplyFMArray(*this, 11, Collector);
    // After new data moves the time window, a cursor left of its start jumps to the start.
    if (BottomRange().lower > tlMPXPower->Value())
        tlMPXPower->SetValue(BottomRange().lower);
    Repaint();
}

void TPowerChart::SetSpanMinutes(int Minutes) {
    SetDescription(
        QStringLiteral("MPX Power"),
        QStringLiteral("MPX power in dBr over the last %1 min, with a cursor that reads out a value")
            .arg(Minutes));
}

// Static, so a label can be built without a chart; both values are shown with one decimal.
QString TPowerChart::PowerText(double Current, double Average, int64_t ElapsedMs) {
    return QStringLiteral("Current:%1 dBr, Average:%2 dBr, Measure Time:%3")
        .arg(QString::number(Current, 'f', 1), QString::number(Average, 'f', 1), MeasureTimeText(ElapsedMs));
}

void TPowerChart::AfterDraw(TChartCanvas& Canvas) {
    FBalloon = QRect();
    QString readout;
    if (OnPainted)
        OnPainted(this);
    // Old data scrolled out to the left: the cursor follows the window.
    if (BottomRange().lower > tlMPXPower->Value()) {
        tlMPXPower->SetValue(BottomRange().lower);
        // Its line was drawn before this hook; show it where it is now.
        if (Canvas.Tag == TagScreen)
            QTimer::singleShot(0, this, [this] { RepaintOverlays(); });
    }
    if (srMPXPower->Count() > 0) {
        // The balloon needs a point at the cursor's key; a cursor between points gets no balloon
        // and an empty screen-reader text.
        const int i = srMPXPower->IndexOfX(tlMPXPower->Value());
        if (i >= 0) {
            const double v = srMPXPower->YValue(i);
            // The cursor's key is treated as seconds since the epoch, and multiplying by 1000
            // gives the milliseconds that QDateTime takes.
            const QString time = QDateTime::fromMSecsSinceEpoch(std::llround(tlMPXPower->Value() * 1000.0))
                                     .toString(QStringLiteral("hh:mm:ss"));
            const QString text =
                QStringLiteral(" %1 - %2 %3 ").arg(time, QString::number(v, 'f', 1), QStringLiteral("dBr"));
            FBalloon = DrawMarkerBalloon(Canvas, tlMPXPower, text, false, v);
            readout = QStringLiteral("Cursor at") + text;
        }
    }
    // Only the screen canvas updates the accessible text, so drawing on any other canvas leaves it
    // as it is.
    if (Canvas.Tag == TagScreen)
        SetReadoutText(readout);
    DrawBanner(Canvas);
}
