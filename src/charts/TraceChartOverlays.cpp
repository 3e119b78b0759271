// What a trace chart draws over its finished plot: the owner's logo
// request, the trigger line's label, the two markers with their names,
// balloons and header read-outs, the difference between them, the left axis
// title box and the buffering banner, in that order.
#include "ChartDrawing.h"
#include "TraceChart.h"

#include <QTimer>

#include <cmath>

void TTraceChart::AfterDraw(TChartCanvas& Canvas) {
    if (OnPainted)
        OnPainted(this);
    FTriggerLabel = QRect();
    if (FTrigger != nullptr)
        DrawTriggerLabel(Canvas);

    // A marker reads the first series of its trace that holds points; a
    // marker whose trace is empty (the trigger trace while no trigger is
    // set, for instance) is switched off and reads nothing, even while its
    // box stays ticked.
    const std::array<TChartSeries*, 2> series = {FindSerie(FSnapTag[0]), FindSerie(FSnapTag[1])};
    // Two balloons face away from each other: the left marker's to the left.
    const bool left1 = FMarkerOn[0] && FMarkerOn[1] && FMarkers[0]->Value() <= FMarkers[1]->Value();
    bool activity = false;
    int headerX = 0;
    const QStringList before = FHeaders;
    FHeaders.clear();
    for (int i = 0; i < 2; ++i) {
        const auto k = static_cast<size_t>(i);
        FReadouts[k] = TMarkerReadout{};
        const bool shown = FMarkerOn[k] && series[k] != nullptr;
        if (FMarkers[k]->Active() != shown) {
            FMarkers[k]->SetActive(shown);
            activity = true;
        }
        if (shown)
            DrawMarker(Canvas, i, series[k], i == 0 ? left1 : !left1, headerX);
    }
    FDeltaShown = FReadouts[0].Shown && FReadouts[1].Shown;
    if (FDeltaShown) {
        WriteHeader(Canvas,
                    QString::asprintf("Delta X:%.3f, Delta Y:%.3f",
                                      std::fabs(FReadouts[0].X - FReadouts[1].X),
                                      std::fabs(FReadouts[0].Y - FReadouts[1].Y)),
                    headerX);
    }
    // The header line needs room above the plot while a marker reads out.
    const int top = FReadouts[0].Shown || FReadouts[1].Shown ? 25 : 10;
    const bool relayout = top != Margins().top();
    if (relayout)
        SetTopMargin(top);

    DrawTitleBox(Canvas);
    DrawBanner(Canvas);

    if (Canvas.Tag != TagScreen)
        return;
    SetReadoutText(FHeaders.join(QStringLiteral("; ")));
    if (FHeaders != before)
        emit ReadoutsChanged();
    FollowUp(relayout, activity);
}

void TTraceChart::DrawTriggerLabel(TChartCanvas& Canvas) {
    const double level = FTrigger->Value();
    if (!std::isfinite(level))
        return;
    FTriggerLabel = DrawMarkerName(Canvas, QString::asprintf("Trigger: %.3f", level), FTrigger, false);
}

void TTraceChart::DrawMarker(TChartCanvas& Canvas, int Index, TChartSeries* Series, bool OnLeft,
                             int& HeaderX) {
    const auto k = static_cast<size_t>(Index);
    TChartCursor* m = FMarkers[k];
    TMarkerReadout& r = FReadouts[k];
    r.Shown = true;
    r.X = m->Value();
    r.Y = InterpolateLineSeries(*Series, 0, Series->LastVisibleIndex(), r.X);
    r.BalloonOnLeft = OnLeft;
    // Marker 1 names itself at the top of the plot, marker 2 at the bottom.
    r.Name = DrawMarkerName(Canvas, QStringLiteral("MKR %1 on %2").arg(Index + 1).arg(FSnapText[k]), m,
                            Index == 0);
    r.Balloon = DrawMarkerBalloon(Canvas, m, QString::asprintf("X:%.3f, Y:%.3f", r.X, r.Y), OnLeft, r.Y);
    WriteHeader(Canvas, QString::asprintf("Marker%d: X=%.3f, Y=%.3f", Index + 1, r.X, r.Y), HeaderX);
}

void TTraceChart::WriteHeader(TChartCanvas& Canvas, const QString& Text, int& HeaderX) {
    QPainter& p = Canvas.Painter;
    p.setFont(font());
    p.setPen(Canvas.Monochrome ? QColor(Qt::black) : AxisColor());
    p.drawText(HeaderX + 2, 2 + p.fontMetrics().ascent(), Text);
    HeaderX += p.fontMetrics().horizontalAdvance(Text) + 15;
    FHeaders << Text;
}

void TTraceChart::FollowUp(bool Relayout, bool Overlays) {
    if (!Relayout && !Overlays)
        return;
    // The lines were drawn before this hook decided; one more pass shows
    // them as decided. A second pass decides nothing new, so this settles.
    FFollowUpRelayout = FFollowUpRelayout || Relayout;
    if (FFollowUpQueued)
        return;
    FFollowUpQueued = true;
    QTimer::singleShot(0, this, [this] {
        const bool relayout = FFollowUpRelayout;
        FFollowUpQueued = false;
        FFollowUpRelayout = false;
        if (relayout)
            Repaint();
        else
            RepaintOverlays();
    });
}
