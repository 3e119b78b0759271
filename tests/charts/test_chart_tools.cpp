// Cursors the mouse drags, navigation, interpolation and the read-out
// drawings shared by the charts.

#include "ChartDrawing.h"
#include "ChartNavigation.h"
#include "chart_test_support.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A shown (off-screen) chart 0..100 x 0..10 with a series at every 10.
struct ToolChart : ::testing::Test {
    // The fixture's points run from (0,0) to (100,10) in steps of 10; the chart is shown off
    // screen so it takes mouse events and replots.
    TChart chart;
    TChartSeries* series = nullptr;
    void SetUp() override {
        chart.setAttribute(Qt::WA_DontShowOnScreen);
        chart.SetBottomRange(0, 100);
        chart.SetLeftRange(0, 10);
        series = chart.AddSeries(TSeriesKind::Line, 0);
        for (int x = 0; x <= 100; x += 10)
            series->AddXY(x, x / 10.0);
        chart.resize(600, 400);
        chart.show();
        chart.replot(QCustomPlot::rpImmediateRefresh);
    }
    // Converts data coordinates to widget pixels, rounded to the nearest pixel.
    QPoint At(double X, double Y) const {
        return {static_cast<int>(std::lround(chart.xAxis->coordToPixel(X))),
                static_cast<int>(std::lround(chart.yAxis->coordToPixel(Y)))};
    }
    // The drag is a single move between press and release, so cursors must handle it in one step.
    void Drag(const QPoint& From, const QPoint& To) {
        QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, From);
        QTest::mouseMove(&chart, To);
        QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, To);
    }
};

// Dropped at 47, the cursor snaps to 50, which is 3 away against 7 from 40, and that point is
// index 5; Changed fires once for the whole drag.
TEST_F(ToolChart, DraggedCursorSnapsToTheNearestPoint) {
    TChartCursor* c = chart.AddCursor(TCursorStyle::Vertical, 1);
    c->SetSnapSeries(series);
    c->SetValue(20);
    chart.replot(QCustomPlot::rpImmediateRefresh);
    QSignalSpy changed(c, &TChartCursor::Changed);
    Drag(At(20, 5), At(47, 5));
    EXPECT_DOUBLE_EQ(c->Value(), 50);
    EXPECT_TRUE(c->OnPoint());
    EXPECT_EQ(c->PointIndex(), 5);
    EXPECT_EQ(changed.count(), 1);
}

// With no snap series the value follows the pixel, and 0.05 allows for rounding to whole pixels.
TEST_F(ToolChart, CursorWithoutSnapFollowsTheMouse) {
    TChartCursor* h = chart.AddCursor(TCursorStyle::Horizontal, 1);
    h->SetValue(2);
    chart.replot(QCustomPlot::rpImmediateRefresh);
    Drag(At(50, 2), At(50, 7.5));
    EXPECT_NEAR(h->Value(), 7.5, 0.05);
    EXPECT_FALSE(h->OnPoint());
}

// An inactive cursor must ignore the drag and keep its value of 30.
TEST_F(ToolChart, InactiveCursorIsNotGrabbed) {
    TChartCursor* c = chart.AddCursor(TCursorStyle::Vertical, 1);
    c->SetValue(30);
    c->SetActive(false);
    chart.replot(QCustomPlot::rpImmediateRefresh);
    Drag(At(30, 5), At(60, 5));
    EXPECT_DOUBLE_EQ(c->Value(), 30);
}

// DrawMarkerBalloon returns the box it drew; the true argument puts it left of the cursor and
// false puts it right.
TEST_F(ToolChart, MarkerBalloonGeometry) {
    TChartCursor* c = chart.AddCursor(TCursorStyle::Vertical, 0);
    c->SetPen(QPen(QColor(0, 0, 255), 1));
    c->SetValue(50);
    QRect left, right;
    chart.AddAfterDraw([&](TChartCanvas& cv) {
        left = DrawMarkerBalloon(cv, c, QStringLiteral("X:50"), true, 5);
        right = DrawMarkerBalloon(cv, c, QStringLiteral("X:50"), false, 5);
    });
    const QImage img = chart.RenderImage();
    const QPoint p = At(50, 5);
    // Right of the cursor: the box starts 30 px right, its bottom 30 px up,
    // both grown by 4; on the left it ends 30 px left of the cursor.
    EXPECT_EQ(right.left(), p.x() + 30 - 4);
    EXPECT_EQ(right.bottom() + 1, p.y() - 30 + 4);
    EXPECT_EQ(left.right() + 1, p.x() - 30 + 4);
    EXPECT_EQ(left.bottom() + 1, p.y() - 30 + 4);
    // Frame in the cursor colour, pale yellow inside, the 4-pixel square on the point.
    EXPECT_EQ(Rgb(img, right.left(), right.center().y()), 0x0000FFu);
    EXPECT_EQ(Rgb(img, right.left() + 2, right.center().y()), Rgb(ReadoutFill));
    EXPECT_EQ(Rgb(img, p.x() - 2, p.y() - 2), 0x0000FFu);
    EXPECT_EQ(Rgb(img, p.x() + 1, p.y() + 1), 0x0000FFu);
    // Monochrome: black frame, white inside.
    chart.SetMonochrome(true);
    const QImage mono = chart.RenderImage();
    EXPECT_EQ(Rgb(mono, right.left(), right.center().y()), 0x000000u);
    EXPECT_EQ(Rgb(mono, right.left() + 2, right.center().y()), 0xFFFFFFu);
}

// The name boxes reach 4 px beyond the plot's top or bottom edge and are centred on the vertical
// cursor's X; for a horizontal cursor the box reaches 4 px left of the plot and is centred on its
// Y.
TEST_F(ToolChart, MarkerNameAtTopAndBottomAndAtHorizontalCursor) {
    TChartCursor* v = chart.AddCursor(TCursorStyle::Vertical, 0);
    v->SetValue(40);
    TChartCursor* h = chart.AddCursor(TCursorStyle::Horizontal, 1);
    h->SetValue(3);
    QRect top, bottom, side;
    chart.AddAfterDraw([&](TChartCanvas& cv) {
        top = DrawMarkerName(cv, QStringLiteral("MKR 1 on Source"), v, true);
        bottom = DrawMarkerName(cv, QStringLiteral("MKR 2 on Source"), v, false);
        side = DrawMarkerName(cv, QStringLiteral("Trigger: 3.000"), h, true);
    });
    (void)chart.RenderImage();
    const QRect plot = chart.PlotRect();
    EXPECT_EQ(top.top() + 4, plot.top());
    EXPECT_EQ(bottom.bottom() + 1 - 4, plot.bottom() + 1);
    EXPECT_NEAR(top.center().x(), At(40, 0).x(), 1);
    EXPECT_EQ(side.left() + 4, plot.left());
    EXPECT_NEAR(side.center().y(), At(0, 3).y(), 1);
}

// The box is expected to be centred in the rectangle, with a white frame and a red body.
TEST(ChartBanner, CentredWithItsFrame) {
    QImage img(400, 200, QImage::Format_RGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    const QRect box = DrawCenterBanner(p, img.rect(), false, QStringLiteral("Buffering..."));
    p.end();
    EXPECT_NEAR(box.center().x(), 200, 1);
    EXPECT_NEAR(box.center().y(), 100, 1);
    EXPECT_EQ(Rgb(img, box.left(), box.center().y()), 0xFFFFFFu);  // frame A white
    EXPECT_EQ(Rgb(img, box.left() + 3, box.top() + 3), 0xFF0000u); // body B red
}

// X is the query; First and Last bound the points used.
struct TInterpolateCase {
    double X;
    int First, Last;
    double Expected;
};

class Interpolate : public ::testing::TestWithParam<TInterpolateCase> {};

TEST_P(Interpolate, LineSeriesValue) {
    TChart chart;
    TChartSeries* s = chart.AddSeries(TSeriesKind::Line, 0);
    s->AddXY(0, 0);
    s->AddXY(10, 100);
    s->AddXY(20, 50);
    s->AddXY(20, 70); // two points at one X
    const TInterpolateCase& c = GetParam();
    EXPECT_DOUBLE_EQ(InterpolateLineSeries(*s, c.First, c.Last, c.X), c.Expected);
}

// The points are (0,0), (10,100), (20,50) and (20,70). 5 gives 50 and 15 gives 75, halfway from
// 100 to 50. -10 extends the first segment with slope 10 to -100, and 10 uses the segment after
// it. At 30 the last two points share an X, giving 0. A negative bound gives 0, and a Last of 99
// is cut to the last point.
INSTANTIATE_TEST_SUITE_P(
    Cases, Interpolate,
    ::testing::Values(TInterpolateCase{5, 0, 3, 50}, TInterpolateCase{15, 0, 3, 75},
                      TInterpolateCase{-10, 0, 3, -100}, // before the first: first two points
                      TInterpolateCase{10, 0, 3, 100},   // on a point: the segment after it
                      TInterpolateCase{30, 0, 3, 0},     // last two share an X
                      TInterpolateCase{5, -1, 3, 0}, TInterpolateCase{5, 0, -1, 0},
                      TInterpolateCase{15, 0, 99, 75})); // last beyond the points is held

// An empty series and a one-point series both give 0.
TEST(Interpolate, FewerThanTwoPointsGiveZero) {
    TChart chart;
    TChartSeries* s = chart.AddSeries(TSeriesKind::Line, 0);
    EXPECT_EQ(InterpolateLineSeries(*s, 0, 0, 1), 0);
    s->AddXY(0, 5);
    EXPECT_EQ(InterpolateLineSeries(*s, 0, 0, 1), 0);
}

TEST(Navigation, ZoomSpanCentreJog) {
    TChart chart;
    chart.SetBottomRange(0, 100);
    chart.SetLeftRange(-50, 50);
    for (int i = 0; i < 3; ++i)
        ZoomChart(chart, true);
    // Each zoom-in keeps 0.8 of the span about the centre, so 100 × 0.8³ = 51.2; zooming out
    // multiplies by 1.2, not by the inverse 1.25.
    EXPECT_NEAR(chart.BottomRange().size(), 51.2, 1e-9);
    EXPECT_NEAR(chart.BottomRange().center(), 50, 1e-9);
    EXPECT_NEAR(chart.LeftRange().size(), 51.2, 1e-9);
    ZoomChart(chart, false);
    EXPECT_NEAR(chart.BottomRange().size(), 51.2 * 1.2, 1e-9);

    chart.SetBottomRange(0, 100);
    SpanChart(chart, Qt::Horizontal, false);
    // Spanning out widens 0..100 by 10 on each side.
    EXPECT_NEAR(chart.BottomRange().lower, -10, 1e-9);
    EXPECT_NEAR(chart.BottomRange().upper, 110, 1e-9);

    chart.SetBottomRange(0, 100);
    JogChart(chart, Qt::Horizontal, 10, 50);
    // With the same arguments the bottom axis moves down by 20 and the left axis moves up by 20.
    EXPECT_NEAR(chart.BottomRange().lower, -20, 1e-9);
    EXPECT_NEAR(chart.BottomRange().upper, 80, 1e-9);
    chart.SetLeftRange(0, 100);
    JogChart(chart, Qt::Vertical, 10, 50);
    EXPECT_NEAR(chart.LeftRange().lower, 20, 1e-9);

    // A data extent wider than the span: the span stays, centred on the data.
    chart.SetBottomRange(0, 100);
    chart.SetLeftRange(0, 10);
    // The data centre is 1150, and the 100-wide span is kept around it, giving 1100..1200; the
    // left span of 10 matches the data's -5..5.
    CenterChart(chart, TDataExtent{1000, 1300, -5, 5});
    EXPECT_NEAR(chart.BottomRange().lower, 1100, 1e-9);
    EXPECT_NEAR(chart.BottomRange().upper, 1200, 1e-9);
    EXPECT_NEAR(chart.LeftRange().lower, -5, 1e-9);

    AutoZoomChart(chart, TDataExtent{0, 10, 0, 100}, false);
    // The false call gives a bottom upper limit of 10 and a left lower limit of -10; with true the
    // bottom upper limit becomes 11.
    EXPECT_NEAR(chart.LeftRange().lower, -10, 1e-9);
    EXPECT_NEAR(chart.BottomRange().upper, 10, 1e-9);
    AutoZoomChart(chart, TDataExtent{0, 10, 0, 100}, true);
    EXPECT_NEAR(chart.BottomRange().upper, 11, 1e-9);
}

} // namespace
