/*
 * Draws the MPX deviation distribution either as one total area or as a positive and a negative
 * area, each with a vertical cursor that snaps to its area's points and rests at the configured
 * lower limit. Apply loads the collectors' distributions into the active series, parks each cursor
 * that is not on a point at the rest value, and returns the information text. The replot that
 * follows runs AfterDraw, which draws a horizontal line and a boxed read-out at each cursor's
 * point. FRest is shared by Apply, SetRestPosition and DrawReadout, and the negative cursor always
 * uses its negation because that series is drawn at -Value.
 */
#include "ChartColors.h"
#include "ChartDrawing.h"
#include "HistoryChartViews.h"
#include "HistoryCharts.h"

#include <cmath>
#include <limits>
#include <tuple>

namespace {

// Every number in the read-outs and texts has exactly one decimal: 75.04 gives "75.0".
QString Fixed1(double V) {
    return QString::number(V, 'f', 1);
}

} // namespace

TDeviationChart::TDeviationChart(QWidget* Parent) : THistoryChart(Parent) {
    setObjectName(QStringLiteral("chMPXDev"));
    srMPXDev = AddSeries(TSeriesKind::Area, 1);
    srMPXDevPos = AddSeries(TSeriesKind::Area, 2);
    srMPXDevNeg = AddSeries(TSeriesKind::Area, 3);
    // Each cursor snaps to its own area and has Tag 1, so the configuration gives it the cursor
    // colour.
    auto cursor = [this](TChartSeries* Series, const char* Name) {
        TChartCursor* c = AddCursor(TCursorStyle::Vertical, 1);
        c->setObjectName(QString::fromLatin1(Name));
        c->SetPen(QPen(QColor(0x00, 0xFF, 0xFF), 1));
        c->SetSnapSeries(Series);
        // Not placed yet: the first draw puts it at the limit.
        c->SetValue(std::numeric_limits<double>::quiet_NaN());
        return c;
    };
    MPXToolV = cursor(srMPXDev, "MPXToolV");
    MPXToolVP = cursor(srMPXDevPos, "MPXToolVP");
    MPXToolVN = cursor(srMPXDevNeg, "MPXToolVN");
    // Tag 1 lets the configuration recolour the read-out pens as well, so the lines follow the
    // cursor colour.
    MPXToolH = AddPenTool(1);
    MPXToolH->SetPen(QPen(QColor(0x00, 0xFF, 0xFF), 1));
    MPXToolHP = AddPenTool(1);
    MPXToolHP->SetPen(QPen(QColor(0x00, 0xFF, 0xFF), 1));
    SetLeftRange(0, 100);
    SetLeftFormat(QStringLiteral("#,##0.###%"));
    SetBottomRange(0, 130);
    SetUnits(QStringLiteral("kHz"));
    SetMargins(0, 10, 5, 5);
    // Must run after the series and cursors exist because it toggles them; even though FTotal
    // starts true, the call is still needed to deactivate the positive and negative set.
    SetTotal(true);
    // The hook runs after each paint, so the read-outs, the zero bar and the banner lie over the
    // areas.
    AddAfterDraw([this](TChartCanvas& Canvas) { AfterDraw(Canvas); });
}

// Only one set is active: the total series with its cursor, or the positive and negative series
// with their two cursors. Apply and AfterDraw branch on FTotal, so they feed and read only that
// set.
void TDeviationChart::SetTotal(bool Total) {
    FTotal = Total;
    srMPXDev->SetActive(Total);
    MPXToolV->SetActive(Total);
    srMPXDevPos->SetActive(!Total);
    srMPXDevNeg->SetActive(!Total);
    MPXToolVP->SetActive(!Total);
    MPXToolVN->SetActive(!Total);
    SetDescription(
        QStringLiteral("MPX Deviation"),
        Total ? QStringLiteral("Share of samples, in %, whose total MPX deviation reached each value "
                               "since the measurement began; green within the lower limit, yellow up "
                               "to the upper limit, red beyond")
              : QStringLiteral("Share of samples, in %, whose positive (right) and negative (left) MPX "
                               "deviation reached each value since the measurement began; green within "
                               "the lower limit, yellow up to the upper limit, red beyond"));
    Repaint();
}

// A cursor moves only when its value still equals the old rest value, and the negative cursor is
// compared at negated values. Example: with an old rest of 75 and a new one of 80, the total
// cursor at 75 goes to 80, the negative one at -75 goes to -80, and one dragged to 60 stays. A NaN
// cursor never compares equal, so it waits for Apply or the next draw. Nothing is repainted here.
void TDeviationChart::SetRestPosition(double MPXMinInUnits) {
    const double old = FRest;
    FRest = MPXMinInUnits;
    for (auto [c, was, rest] : {std::tuple{MPXToolV, old, FRest}, std::tuple{MPXToolVP, old, FRest},
                                std::tuple{MPXToolVN, -old, -FRest}}) {
        if (c->Value() == was)
            c->SetValue(rest);
    }
}

void TDeviationChart::SetUnits(const QString& Units) {
    FUnits = Units;
    // The unit is also appended to the bottom axis labels, not only to the read-outs.
    SetBottomFormat(QStringLiteral("#,##0.### ") + Units);
    Repaint();
}

void TDeviationChart::ApplyConfig(const TDeviceConfig& Config) {
    // No series colour is set here, because ApplyDevArray colours the areas point by point by
    // class.
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    Repaint();
}

std::optional<QString> TDeviationChart::Apply(const TValueCollector& Total, const TValueCollector& Pos,
                                              const TValueCollector& Neg, int64_t Now) {
    // The measuring time counts from the total collector's anchor, even in Pos/Neg mode.
    const QString time = MeasureTimeText(Now - Total.TimeAnchor());
    std::optional<QString> text;
    if (FTotal) {
        ApplyDevArray(*this, 1, Total, false);
        SetBottomRange(0, 130);
        // When the series has no point at DevMin, the index is negative and text stays empty.
        const int i = srMPXDev->IndexOfX(Total.DevMin());
        if (i >= 0) {
            text = QStringLiteral("Total: \u00B1") + Fixed1(Total.DevMin()) + QLatin1Char(' ') + FUnits +
                   QStringLiteral(" - Overshoot:") + Fixed1(srMPXDev->YValue(i)) +
                   QStringLiteral("%, Measure Time:") + time + QLatin1Char(' ');
        }
    } else {
        // The negative distribution is loaded negated so that it lies left of 0. That is why it is
        // looked up at -DevMin and why the axis runs symmetrically from -130 to 130.
        ApplyDevArray(*this, 2, Pos, false);
        ApplyDevArray(*this, 3, Neg, true);
        SetBottomRange(-130, 130);
        const int ip = srMPXDevPos->IndexOfX(Pos.DevMin());
        const int in = srMPXDevNeg->IndexOfX(-Neg.DevMin());
        // Both sides need a point at the limit; otherwise no text is returned at all.
        if (ip >= 0 && in >= 0) {
            text = QStringLiteral("Pos: ") + Fixed1(Pos.DevMin()) + QLatin1Char(' ') + FUnits +
                   QStringLiteral(" - Overshoot:") + Fixed1(srMPXDevPos->YValue(ip)) +
                   QStringLiteral("%, Neg: ") + Fixed1(-Neg.DevMin()) + QLatin1Char(' ') + FUnits +
                   QStringLiteral(" - Overshoot:") + Fixed1(srMPXDevNeg->YValue(in)) +
                   QStringLiteral("%, Measure Time:") + time + QLatin1Char(' ');
        }
    }
    // The cursors rest at the limit whenever they are not on a point, so the
    // replot that follows draws them where the read-outs will be.
    for (auto [c, rest] :
         {std::pair{MPXToolV, FRest}, std::pair{MPXToolVP, FRest}, std::pair{MPXToolVN, -FRest}}) {
        if (!c->OnPoint())
            c->SetValue(rest);
    }
    Repaint();
    return text;
}

QString TDeviationChart::DrawReadout(TChartCanvas& Canvas, TChartCursor* Cursor, TChartSeries* Series,
                                     const TChartPenTool* Pen, double Rest, const QString& Prefix,
                                     int Which) {
    // Parking is repeated here because a paint can come without an Apply before it.
    if (!Cursor->OnPoint())
        Cursor->SetValue(Rest);
    // A distribution without samples yet has no point at the limit: there
    // is no overshoot to read.
    const int i = Cursor->PointIndex();
    if (i < 0)
        return {};
    const double x = Cursor->Value();
    const double y = Series->YValue(i);
    const QString text = QStringLiteral(" ") + Prefix + Fixed1(x) + QLatin1Char(' ') + FUnits +
                         QStringLiteral(" - ") + Fixed1(y) + QStringLiteral("% ");
    QPainter& p = Canvas.Painter;
    p.setFont(font());
    const QRect plot = Canvas.PlotRect;
    // The line lies at the point's percentage on the left axis, and the box is centred vertically
    // on it.
    const int yLine = static_cast<int>(std::lround(Canvas.YToPixel(y)));
    const QColor colour = Canvas.Monochrome ? QColor(Qt::black) : Pen->Pen().color();
    QPen linePen = Pen->Pen();
    linePen.setColor(colour);
    linePen.setStyle(Qt::SolidLine);
    linePen.setCapStyle(Qt::FlatCap);
    p.setPen(linePen);
    // The negative read-out's line runs from the left edge to 0 only.
    const int right = Which == 2 ? static_cast<int>(std::lround(Canvas.XToPixel(0))) : plot.right() + 1;
    p.drawLine(plot.left(), yLine, right, yLine);
    const QFontMetrics fm = p.fontMetrics();
    const QSize ext(fm.horizontalAdvance(text), fm.height());
    // The positive box (Which 1) sits 10 px inside the right edge; the total and negative boxes
    // sit 10 px inside the left edge. Example: with plot.right() at 500 and a text 120 px wide,
    // left = 501 - 10 - 120 = 371.
    const int left = Which == 1 ? plot.right() + 1 - 10 - ext.width() : plot.left() + 10;
    const QRect box(QPoint(left, yLine - ext.height() / 2), ext);
    // AfterDraw cleared all three slots first, so a read-out that is not drawn this time stays
    // empty.
    FBoxes[static_cast<size_t>(Which)] =
        DrawReadoutBox(p, box, text, colour, Canvas.Monochrome ? QColor(Qt::white) : ReadoutFill, Qt::black);
    // The padding spaces are for the box only; the trimmed text goes into the screen-reader line.
    return text.trimmed();
}

void TDeviationChart::AfterDraw(TChartCanvas& Canvas) {
    // Clearing the boxes first makes ReadoutBoxes describe only this paint.
    FBoxes = {};
    QStringList readouts;
    // The owner's hook runs before the read-outs, so anything it draws lies beneath them.
    if (OnPainted)
        OnPainted(this);
    if (FTotal) {
        // Without points there is no read-out, so DrawReadout only runs on a series that has
        // points.
        if (srMPXDev->Count() > 0)
            readouts << DrawReadout(Canvas, MPXToolV, srMPXDev, MPXToolH, FRest, QString(), 0);
    } else {
        const QRect plot = Canvas.PlotRect;
        const int x0 = static_cast<int>(std::lround(Canvas.XToPixel(0)));
        // A 2 px black bar centred on x = 0 separates the negative half from the positive half.
        Canvas.Painter.fillRect(QRect(x0 - 1, plot.top(), 2, plot.height()), Qt::black);
        if (srMPXDevPos->Count() > 0)
            readouts << DrawReadout(Canvas, MPXToolVP, srMPXDevPos, MPXToolHP, FRest, QStringLiteral("Pos: "),
                                    1);
        if (srMPXDevNeg->Count() > 0)
            readouts << DrawReadout(Canvas, MPXToolVN, srMPXDevNeg, MPXToolH, -FRest, QStringLiteral("Neg: "),
                                    2);
    }
    // A cursor on no point yields an empty string, and those are dropped before joining.
    readouts.removeAll(QString());
    // What the boxes show, for a screen reader.
    if (Canvas.Tag == TagScreen)
        SetReadoutText(readouts.isEmpty()
                           ? QString()
                           : QStringLiteral("Cursor at ") + readouts.join(QStringLiteral(", ")));
    // The banner is drawn last so that it covers the read-outs.
    DrawBanner(Canvas);
}
