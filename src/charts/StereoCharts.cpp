/*
 * Builds the two charts of the stereo page and fills them from the trace collector's point lists.
 * The L/R plot is a jog chart with three line series, each matched to a point list by its tag;
 * SetDrawMode decides whether the point series shows as a cloud or a path, or gives way to the
 * star series. The channel strip is a history chart with a left and a right series, and each Fill
 * resizes its axes to their data. ApplyConfig sets colours from configuration entries and
 * repaints. Each chart registers an after-draw hook in its constructor that draws its overlays and
 * calls the owner's OnPainted.
 */
#include "StereoCharts.h"

#include "ChartColors.h"
#include "ChartDrawing.h"
#include "TColor.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A screen position as a whole pixel, held near the plot: a zero far outside
// the view (after zooming in on a corner) must not overflow an int.
int PixelNear(double Pixel, int Low, int High) {
    // A non-finite pixel goes 10 pixels before the low edge, so a line drawn there is clipped out
    // of view.
    if (!std::isfinite(Pixel))
        return Low - 10;
    // Clamp before rounding. With a plot from 40 to 600, a pixel of 1e12 becomes 610: still
    // outside the clip, and an int can hold it.
    return static_cast<int>(std::lround(std::clamp(Pixel, Low - 10.0, High + 10.0)));
}

// Copies a point list's X and Y into new vectors for the series; both charts' Fill use it.
void SetSeriesPoints(TChartSeries& Series, const TSeriesPoints& Points) {
    Series.SetPoints(std::vector<double>(Points.X.begin(), Points.X.end()),
                     std::vector<double>(Points.Y.begin(), Points.Y.end()));
}

// The smallest span an axis that follows the data is given: a silent channel
// has no extent, and an axis of no width cannot convert values to pixels.
constexpr double kMinSpan = 1e-6;

} // namespace

// ---------------------------------------------------------------------------
// The L/R plot
// ---------------------------------------------------------------------------

TStereoPlot::TStereoPlot(QWidget* Parent) : TJogChart(Parent) {
    setObjectName(QStringLiteral("chLR"));
    HorizontalJog()->setObjectName(QStringLiteral("scrlbLRH"));
    VerticalJog()->setObjectName(QStringLiteral("scrlbLRV"));
    // Fill looks up each series' points by its tag, so these tag constants decide which point list
    // each series shows.
    srLRPath = AddSeries(TSeriesKind::Line, LR_TAG_PATH);
    srLRStar = AddSeries(TSeriesKind::Line, LR_TAG_STAR);
    srLRMax = AddSeries(TSeriesKind::Line, LR_TAG_ENVELOPE);
    // Only SetDrawMode sets the series' visibility flags, so the starting mode must go through it
    // even though FMode already starts as Cloud.
    SetDrawMode(TLRDrawMode::Cloud);
    SetBottomFormat(QStringLiteral("#,##0.### %"));
    // Fixed ranges of ±100 %; unlike the channel strip's, this chart's Fill never changes them.
    SetLeftRange(-100, 100);
    SetBottomRange(-100, 100);
    SetDescription(QStringLiteral("Stereo Measure"),
                   QStringLiteral("Left channel across against right channel up, in percent, one point per "
                                  "pair of samples, with the envelope of all points since the last reset"));
    AddAfterDraw([this](TChartCanvas& Canvas) { AfterDraw(Canvas); });
}

void TStereoPlot::ApplyConfig(const TDeviceConfig& Config) {
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    // The points and the rays share entry 23, so switching to or from Star keeps one colour.
    const QColor points = TColorToQColor(Config.Values[23].Color);
    srLRPath->SetColor(points);
    srLRStar->SetColor(points);
    srLRMax->SetColor(TColorToQColor(Config.Values[24].Color));
    Repaint();
}

// Cloud means the path series is active, with no line and a point size of 1. Path keeps it active
// with its line shown and a point size of 0. Star turns it off and shows the star series instead.
void TStereoPlot::SetDrawMode(TLRDrawMode Mode) {
    FMode = Mode;
    // The point series is filled in every mode (the extent follows it); only
    // how it shows changes.
    srLRPath->SetActive(Mode != TLRDrawMode::Star);
    srLRPath->SetLineVisible(Mode == TLRDrawMode::Path);
    srLRPath->SetPointSize(Mode == TLRDrawMode::Cloud ? 1 : 0);
    srLRStar->SetActive(Mode == TLRDrawMode::Star);
    Repaint();
}

void TStereoPlot::Fill(const TSignalPoints& Points) {
    // Each series takes the list at its tag. A negative tag, or one past the end of Points,
    // empties the series instead of indexing out of range.
    for (TChartSeries* s : Series()) {
        if (s->Tag() >= 0 && s->Tag() < static_cast<int>(Points.size()))
            SetSeriesPoints(*s, Points[static_cast<size_t>(s->Tag())]);
        else
            s->Clear();
    }
}

void TStereoPlot::AfterDraw(TChartCanvas& Canvas) {
    // The axes' own marks first, then the logo, and the banner over all.
    DrawZeroCross(Canvas);
    DrawTitleBox(Canvas);
    // The logo comes before the banner so that the banner lies over it.
    if (OnPainted)
        OnPainted(this);
    DrawBanner(Canvas);
}

void TStereoPlot::DrawZeroCross(TChartCanvas& Canvas) const {
    QPainter& p = Canvas.Painter;
    const QRect plot = Canvas.PlotRect;
    // A monochrome canvas draws the cross and the letters in black.
    const QColor axis = Canvas.Monochrome ? QColor(Qt::black) : AxisColor();
    // When zero lies off-screen, PixelNear puts it just outside the plot, where the clip hides the
    // line.
    const int x0 = PixelNear(Canvas.XToPixel(0.0), plot.left(), plot.right());
    const int y0 = PixelNear(Canvas.YToPixel(0.0), plot.top(), plot.bottom());
    p.save();
    p.setClipRect(plot);
    // Each line is 2 pixels wide, covering the pixel before the zero position and the zero
    // position itself.
    p.fillRect(QRect(x0 - 1, plot.top(), 2, plot.height()), axis);
    p.fillRect(QRect(plot.left(), y0 - 1, plot.width(), 2), axis);
    p.setFont(font());
    const QFontMetrics fm = p.fontMetrics();
    p.setPen(axis);
    p.drawText(x0 + 3, plot.top() + fm.ascent(), QStringLiteral("R"));
    const int lw = fm.horizontalAdvance(QStringLiteral("L"));
    // "L" is right-aligned 3 pixels inside the plot's last column. With plot.right() at 599 and an
    // "L" 7 pixels wide, it starts at x 590.
    p.drawText(plot.right() + 1 - 3 - lw, y0 - 3 - fm.descent(), QStringLiteral("L"));
    p.restore();
}

// ---------------------------------------------------------------------------
// The channel strip
// ---------------------------------------------------------------------------

TStereoChannels::TStereoChannels(QWidget* Parent) : THistoryChart(Parent) {
    setObjectName(QStringLiteral("chLRch"));
    srLRL = AddSeries(TSeriesKind::FastLine, LR_TAG_LEFT);
    srLRR = AddSeries(TSeriesKind::FastLine, LR_TAG_RIGHT);
    SetMargins(0, 10, 5, 5);
    SetBottomFormat(QStringLiteral("#,##0.### ms"));
    SetLeftRange(-100, 100);
    // The strip starts at 0 to 10 and keeps that until a Fill finds finite data.
    SetBottomRange(0, 10);
    SetDescription(QStringLiteral("Left and Right"),
                   QStringLiteral("Left and right channel in percent against time in milliseconds"));
    AddAfterDraw([this](TChartCanvas& Canvas) { AfterDraw(Canvas); });
}

void TStereoChannels::ApplyConfig(const TDeviceConfig& Config) {
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    srLRL->SetColor(TColorToQColor(Config.Values[25].Color));
    srLRR->SetColor(TColorToQColor(Config.Values[26].Color));
    Repaint();
}

void TStereoChannels::Fill(const TSignalPoints& Points) {
    // Points is indexed directly by the two tag constants, so it must hold lists at those
    // positions.
    SetSeriesPoints(*srLRL, Points[LR_TAG_LEFT]);
    SetSeriesPoints(*srLRR, Points[LR_TAG_RIGHT]);
    // The axes follow the data, as the strip has no zoom controls.
    double minX = std::numeric_limits<double>::infinity(), maxX = -minX;
    double minY = minX, maxY = -minX;
    for (const TChartSeries* s : {srLRL, srLRR}) {
        for (int i = 0; i < s->Count(); ++i) {
            minX = std::min(minX, s->XValue(i));
            maxX = std::max(maxX, s->XValue(i));
            minY = std::min(minY, s->YValue(i));
            maxY = std::max(maxY, s->YValue(i));
        }
    }
    // With no points, or a non-finite value, a bound stays non-finite and the axes keep their
    // previous ranges.
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return;
    // A span narrower than kMinSpan grows by kMinSpan on each side. A silent channel with every Y
    // at 0 gets −1e-6 to 1e-6.
    const auto widen = [](double& lo, double& hi) {
        if (hi - lo < kMinSpan) {
            lo -= kMinSpan;
            hi += kMinSpan;
        }
    };
    widen(minX, maxX);
    widen(minY, maxY);
    SetBottomRange(minX, maxX);
    SetLeftRange(minY, maxY);
}

void TStereoChannels::AfterDraw(TChartCanvas& Canvas) {
    QPainter& p = Canvas.Painter;
    const QRect plot = Canvas.PlotRect;
    p.setFont(font());
    const QFontMetrics fm = p.fontMetrics();
    const QString left = QStringLiteral("- Left");
    const QString right = QStringLiteral("- Right");
    const int th = fm.height();
    // This offset centres a 10-pixel key square on a text line. With a text height of 16, b is 3
    // and the square covers rows 3 to 12 of the line.
    const int b = (th - 10) / 2;
    const auto key = [&](const TChartSeries* s) {
        // On a monochrome canvas, each key shows the grey value of its series colour.
        if (!Canvas.Monochrome)
            return s->Color();
        const int g = qGray(s->Color().rgb());
        return QColor(g, g, g);
    };
    const QColor text = Canvas.Monochrome ? QColor(Qt::black) : AxisColor();
    // A QRect's bottom is inclusive, so the edge just below the plot is one further down.
    const int bottom = plot.bottom() + 1;
    p.fillRect(QRect(plot.left(), plot.top() + b, 10, 10), key(srLRL));
    p.fillRect(QRect(plot.left(), bottom - b - 10, 10, 10), key(srLRR));
    p.setPen(text);
    // The left label sits at the top and the right one at the bottom, 15 pixels in: the 10-pixel
    // square plus a 5-pixel gap.
    p.drawText(plot.left() + 15, plot.top() + fm.ascent(), left);
    p.drawText(plot.left() + 15, bottom - th + fm.ascent(), right);
    if (OnPainted)
        OnPainted(this);
}
