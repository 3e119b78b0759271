#include "StereoCharts.h"

#include "ChartColors.h"
#include "ChartDrawing.h"
#include "ChartNavigation.h"
#include "TColor.h"

#include <QScrollBar>
#include <QStyle>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// A screen position as a whole pixel, held near the plot: a zero far outside
// the view (after zooming in on a corner) must not overflow an int.
int PixelNear(double Pixel, int Low, int High) {
    if (!std::isfinite(Pixel))
        return Low - 10;
    return static_cast<int>(std::lround(std::clamp(Pixel, Low - 10.0, High + 10.0)));
}

void SetSeriesPoints(TChartSeries& Series, const TSeriesPoints& Points) {
    Series.SetPoints(std::vector<double>(Points.X.begin(), Points.X.end()),
                     std::vector<double>(Points.Y.begin(), Points.Y.end()));
}

// The smallest span an axis that follows the data is given: a silent channel
// has no extent, and an axis of no width cannot convert values to pixels.
constexpr double kMinSpan = 1e-6;

} // namespace

QRect DrawLeftAxisTitleBox(TChartCanvas& Canvas, const QString& Title) {
    if (Title.isEmpty())
        return {};
    QPainter& p = Canvas.Painter;
    const QCPAxis* axis = Canvas.Chart.yAxis;
    const QFontMetrics labels(axis->tickLabelFont());
    int labelWidth = 0;
    for (const QString& s : axis->tickVectorLabels())
        labelWidth = std::max(labelWidth, labels.horizontalAdvance(s));
    p.setFont(axis->labelFont());
    const QFontMetrics fm = p.fontMetrics();
    const int titleWidth = fm.horizontalAdvance(Title);
    QRect area(0, Canvas.PlotRect.top(), std::max(labelWidth, titleWidth), fm.height());
    area.translate(4, 4);
    const QRect outer = area.adjusted(-4, -4, 4, 4);
    p.fillRect(outer, Qt::black);
    p.fillRect(area.adjusted(-3, -3, 3, 3), Canvas.Monochrome ? QColor(Qt::white) : ReadoutFill);
    p.setPen(Qt::black);
    p.drawText(area.left() + (area.width() - titleWidth) / 2, area.top() + fm.ascent(), Title);
    return outer;
}

// ---------------------------------------------------------------------------
// The L/R plot
// ---------------------------------------------------------------------------

TStereoPlot::TStereoPlot(QWidget* Parent) : THistoryChart(Parent) {
    setObjectName(QStringLiteral("chLR"));
    srLRPath = AddSeries(TSeriesKind::Line, LR_TAG_PATH);
    srLRStar = AddSeries(TSeriesKind::Line, LR_TAG_STAR);
    srLRMax = AddSeries(TSeriesKind::Line, LR_TAG_ENVELOPE);
    SetDrawMode(TLRDrawMode::Cloud);
    SetZoomPan(true);
    SetMargins(0, 10, 5, 5);
    SetBottomFormat(QStringLiteral("#,##0.### %"));
    SetLeftRange(-100, 100);
    SetBottomRange(-100, 100);
    FJogH = MakeJogBar(Qt::Horizontal);
    FJogV = MakeJogBar(Qt::Vertical);
    // The bars lie inside the chart at its bottom and right edges; the plot
    // and its axis labels keep out of their way.
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    plotLayout()->setAutoMargins(QCP::msNone);
    plotLayout()->setMargins(QMargins(0, 0, bar, bar));
    SetDescription(QStringLiteral("Stereo Measure"),
                   QStringLiteral("Left channel across against right channel up, in percent, one point per "
                                  "pair of samples, with the envelope of all points since the last reset"));
    AddAfterDraw([this](TChartCanvas& Canvas) { AfterDraw(Canvas); });
}

void TStereoPlot::ApplyConfig(const TDeviceConfig& Config) {
    UpdateChart(*this, Config.Values, VISUAL_VALUE_COUNT - 1);
    const QColor points = TColorToQColor(Config.Values[23].Color);
    srLRPath->SetColor(points);
    srLRStar->SetColor(points);
    srLRMax->SetColor(TColorToQColor(Config.Values[24].Color));
    Repaint();
}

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
    for (TChartSeries* s : Series()) {
        if (s->Tag() >= 0 && s->Tag() < static_cast<int>(Points.size()))
            SetSeriesPoints(*s, Points[static_cast<size_t>(s->Tag())]);
        else
            s->Clear();
    }
}

void TStereoPlot::SetLeftAxisTitle(const QString& Title) {
    if (Title == FTitle)
        return;
    FTitle = Title;
    RepaintOverlays();
}

QScrollBar* TStereoPlot::JogBar(Qt::Orientation Axis) const {
    return Axis == Qt::Horizontal ? FJogH : FJogV;
}

QScrollBar* TStereoPlot::MakeJogBar(Qt::Orientation Axis) {
    auto* bar = new QScrollBar(Axis, this);
    const bool across = Axis == Qt::Horizontal;
    bar->setObjectName(across ? QStringLiteral("scrlbLRH") : QStringLiteral("scrlbLRV"));
    bar->setAccessibleName(across ? QStringLiteral("Move left or right") : QStringLiteral("Move up or down"));
    // 0..100 with a page of 20: the thumb's position runs 0..80.
    bar->setRange(0, 2 * JogHalf - JogPage);
    bar->setPageStep(JogPage);
    bar->setSingleStep(1);
    bar->setValue(JogRest);
    bar->setCursor(Qt::ArrowCursor);
    connect(bar, &QScrollBar::valueChanged, this, [this, Axis](int Position) { Jog(Axis, Position); });
    // The end of a drag: the thumb springs back to the middle, so the next
    // drag starts from there; the view stays where the drag left it.
    connect(bar, &QScrollBar::sliderReleased, this, [this, Axis] { Jog(Axis, JogBar(Axis)->value()); });
    return bar;
}

void TStereoPlot::Jog(Qt::Orientation Axis, int Position) {
    if (FSpringing)
        return;
    int& from = Axis == Qt::Horizontal ? FJogFromH : FJogFromV;
    const int delta = Position - from;
    from = Position;
    if (delta != 0) {
        JogChart(*this, Axis, delta, JogHalf);
        emit Navigated();
        Repaint();
    }
    QScrollBar* bar = JogBar(Axis);
    // A click on an arrow or beside the thumb ends its scroll at once; a
    // drag ends when the thumb is let go.
    if (!bar->isSliderDown()) {
        FSpringing = true;
        bar->setValue(JogRest);
        FSpringing = false;
        from = JogRest;
    }
}

void TStereoPlot::PlaceJogBars() {
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    FJogH->setGeometry(0, height() - bar, std::max(width() - bar, 0), bar);
    FJogV->setGeometry(width() - bar, 0, bar, std::max(height() - bar, 0));
}

void TStereoPlot::resizeEvent(QResizeEvent* Event) {
    THistoryChart::resizeEvent(Event);
    PlaceJogBars();
}

void TStereoPlot::wheelEvent(QWheelEvent* Event) {
    THistoryChart::wheelEvent(Event);
    emit Navigated();
}

void TStereoPlot::mouseMoveEvent(QMouseEvent* Event) {
    THistoryChart::mouseMoveEvent(Event);
    if ((Event->buttons() & Qt::LeftButton) != 0)
        emit Navigated();
}

void TStereoPlot::AfterDraw(TChartCanvas& Canvas) {
    DrawZeroCross(Canvas);
    FTitleBox = DrawLeftAxisTitleBox(Canvas, FTitle);
    if (OnPainted)
        OnPainted(this);
    DrawBanner(Canvas);
}

void TStereoPlot::DrawZeroCross(TChartCanvas& Canvas) const {
    QPainter& p = Canvas.Painter;
    const QRect plot = Canvas.PlotRect;
    const QColor axis = Canvas.Monochrome ? QColor(Qt::black) : AxisColor();
    const int x0 = PixelNear(Canvas.XToPixel(0.0), plot.left(), plot.right());
    const int y0 = PixelNear(Canvas.YToPixel(0.0), plot.top(), plot.bottom());
    p.save();
    p.setClipRect(plot);
    p.fillRect(QRect(x0 - 1, plot.top(), 2, plot.height()), axis);
    p.fillRect(QRect(plot.left(), y0 - 1, plot.width(), 2), axis);
    p.setFont(font());
    const QFontMetrics fm = p.fontMetrics();
    p.setPen(axis);
    p.drawText(x0 + 3, plot.top() + fm.ascent(), QStringLiteral("R"));
    const int lw = fm.horizontalAdvance(QStringLiteral("L"));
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
    if (!std::isfinite(minX) || !std::isfinite(maxX) || !std::isfinite(minY) || !std::isfinite(maxY))
        return;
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
    const int b = (th - 10) / 2;
    const auto key = [&](const TChartSeries* s) {
        if (!Canvas.Monochrome)
            return s->Color();
        const int g = qGray(s->Color().rgb());
        return QColor(g, g, g);
    };
    const QColor text = Canvas.Monochrome ? QColor(Qt::black) : AxisColor();
    const int bottom = plot.bottom() + 1;
    p.fillRect(QRect(plot.left(), plot.top() + b, 10, 10), key(srLRL));
    p.fillRect(QRect(plot.left(), bottom - b - 10, 10, 10), key(srLRR));
    p.setPen(text);
    p.drawText(plot.left() + 15, plot.top() + fm.ascent(), left);
    p.drawText(plot.left() + 15, bottom - th + fm.ascent(), right);
    if (OnPainted)
        OnPainted(this);
}
