// The trace charts: jog bars, automatic fitting of flat traces, the two
// markers with their balloons, headers and switching off, the trigger
// label, the left axis title box, and the IF spectrum's points.
#include "chart_test_support.h"

#include "ChartDrawing.h"
#include "ChartNavigation.h"
#include "TraceChart.h"

#include <QScrollBar>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

// A chart laid out at 600 x 400 with a ramp y = 2x on the source trace
// (x = 0 .. 100) and the axes over it.
class TraceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        for (int x = 0; x <= 100; ++x)
            Chart.Trace(stRAW)->AddXY(x, 2.0 * x);
        Chart.SetBottomRange(0, 100);
        Chart.SetLeftRange(0, 200);
        LayOut(Chart);
    }
    void Draw() { (void)Chart.RenderImage(); }
    [[nodiscard]] double PixelOf(double X) const { return Chart.xAxis->coordToPixel(X); }

    TTraceChart Chart{true};
};

TEST_F(TraceFixture, JogDragMovesTheAxisAndTheThumbSpringsBack) {
    QSignalSpy jogged(&Chart, &TJogChart::Jogged);
    QScrollBar* h = Chart.HorizontalJog();
    EXPECT_EQ(h->value(), TJogChart::JogRest);
    EXPECT_EQ(h->pageStep(), TJogChart::JogPage);
    // Dragging the thumb 10 positions to the right moves 0..100 by 20.
    h->setSliderDown(true);
    h->setValue(TJogChart::JogRest + 10);
    EXPECT_DOUBLE_EQ(Chart.BottomRange().lower, -20);
    EXPECT_DOUBLE_EQ(Chart.BottomRange().upper, 80);
    // Letting go puts the thumb back in the middle without moving the axis.
    h->setSliderDown(false);
    EXPECT_EQ(h->value(), TJogChart::JogRest);
    EXPECT_DOUBLE_EQ(Chart.BottomRange().lower, -20);
    EXPECT_DOUBLE_EQ(Chart.BottomRange().upper, 80);
    EXPECT_EQ(jogged.count(), 1);

    // The vertical bar moves the left axis with the drag.
    QScrollBar* v = Chart.VerticalJog();
    Chart.SetLeftRange(0, 100);
    v->setSliderDown(true);
    v->setValue(TJogChart::JogRest + 10);
    v->setSliderDown(false);
    EXPECT_DOUBLE_EQ(Chart.LeftRange().lower, 20);
    EXPECT_DOUBLE_EQ(Chart.LeftRange().upper, 120);

    // A click on an arrow is a whole scroll: one position, then back.
    Chart.SetBottomRange(0, 100);
    h->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(h->value(), TJogChart::JogRest);
    EXPECT_DOUBLE_EQ(Chart.BottomRange().lower, -2);
    EXPECT_EQ(jogged.count(), 3);
}

// A flat trace, or nothing drawn at all, has an extent of zero width:
// fitting must still give axes with a pixel scale.
struct TFlatCase {
    const char* Name;
    TDataExtent Extent;
    bool PadX;
};

class FlatAutoZoom : public ::testing::TestWithParam<TFlatCase> {};

TEST_P(FlatAutoZoom, KeepsAMinimalSpanAroundTheData) {
    const TFlatCase& c = GetParam();
    TTraceChart chart(false);
    LayOut(chart);
    chart.SetBottomRange(-5, 5);
    chart.SetLeftRange(-5, 5);
    AutoZoomChart(chart, c.Extent, c.PadX);
    for (const QCPRange r : {chart.BottomRange(), chart.LeftRange()})
        EXPECT_GE(r.size(), MinimalAutoSpan * (1 - 1e-9)) << c.Name; // up to rounding
    EXPECT_NEAR(chart.BottomRange().center(), (c.Extent.MinX + c.Extent.MaxX) / 2, 1e-6) << c.Name;
    EXPECT_NEAR(chart.LeftRange().center(), (c.Extent.MinY + c.Extent.MaxY) / 2, 1e-6) << c.Name;
    // Values convert to pixels inside the plot and back again.
    const QRect plot = chart.PlotRect();
    const double px = chart.xAxis->coordToPixel(c.Extent.MinX);
    const double py = chart.yAxis->coordToPixel(c.Extent.MaxY);
    ASSERT_TRUE(std::isfinite(px) && std::isfinite(py)) << c.Name;
    EXPECT_GE(px, plot.left());
    EXPECT_LE(px, plot.right() + 1);
    EXPECT_GE(py, plot.top());
    EXPECT_LE(py, plot.bottom() + 1);
    EXPECT_NEAR(chart.xAxis->pixelToCoord(px), c.Extent.MinX,
                std::max(1e-9, std::fabs(c.Extent.MinX) * 1e-9));
}

INSTANTIATE_TEST_SUITE_P(Cases, FlatAutoZoom,
                         ::testing::Values(TFlatCase{"nothing drawn", TDataExtent{0, 0, 0, 0}, false},
                                           TFlatCase{"nothing drawn, padded", TDataExtent{0, 0, 0, 0}, true},
                                           TFlatCase{"silent channel", TDataExtent{0, 5.33, 0, 0}, false},
                                           TFlatCase{"flat far from zero", TDataExtent{0, 5.33, 1e6, 1e6},
                                                     false},
                                           TFlatCase{"one point", TDataExtent{-111, -111, 40, 40}, false}),
                         [](const auto& Info) {
                             std::string n = Info.param.Name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

TEST_F(TraceFixture, MarkerBalloonsFaceAwayFromEachOther) {
    Chart.Marker(0)->SetValue(20);
    Chart.Marker(1)->SetValue(60);
    Chart.SetMarkerOn(0, true);
    Chart.SetMarkerOn(1, true);
    Draw();
    const auto& r = Chart.Readouts();
    ASSERT_TRUE(r[0].Shown && r[1].Shown);
    EXPECT_DOUBLE_EQ(r[0].Y, 40);
    EXPECT_DOUBLE_EQ(r[1].Y, 120);
    EXPECT_TRUE(r[0].BalloonOnLeft);
    EXPECT_FALSE(r[1].BalloonOnLeft);
    EXPECT_LT(r[0].Balloon.right(), PixelOf(20));
    EXPECT_GT(r[1].Balloon.left(), PixelOf(60));
    // Marker 1 names itself at the top of the plot, marker 2 at the bottom.
    EXPECT_LT(r[0].Name.center().y(), Chart.PlotRect().center().y());
    EXPECT_GT(r[1].Name.center().y(), Chart.PlotRect().center().y());
    EXPECT_EQ(Chart.Headers(), QStringList({"Marker1: X=20.000, Y=40.000", "Marker2: X=60.000, Y=120.000",
                                            "Delta X:40.000, Delta Y:80.000"}));
    EXPECT_TRUE(Chart.DeltaShown());
    EXPECT_EQ(Chart.Margins().top(), 25);
    EXPECT_EQ(Chart.ReadoutText(), Chart.Headers().join(QStringLiteral("; ")));

    // Marker 1 right of marker 2: its balloon goes right, marker 2's left.
    Chart.Marker(0)->SetValue(80);
    Draw();
    EXPECT_FALSE(r[0].BalloonOnLeft);
    EXPECT_TRUE(r[1].BalloonOnLeft);
    EXPECT_GT(r[0].Balloon.left(), PixelOf(80));
    EXPECT_LT(r[1].Balloon.right(), PixelOf(60));

    // Between two points the read-out is interpolated.
    Chart.Marker(0)->SetValue(12.5);
    Draw();
    EXPECT_DOUBLE_EQ(r[0].Y, 25);
}

TEST_F(TraceFixture, MarkerOnAnEmptyTraceSwitchesOff) {
    Chart.SetMarkerOn(0, true);
    Chart.SetMarkerOn(1, true);
    Chart.Marker(1)->SetValue(50);
    // "Trigger" while no trigger is set: the trace has no points.
    Chart.SetMarkerSnap(1, stTrigger, QStringLiteral("Trigger"));
    Draw();
    const auto& r = Chart.Readouts();
    EXPECT_TRUE(r[0].Shown);
    EXPECT_FALSE(r[1].Shown);
    EXPECT_FALSE(Chart.Marker(1)->Active());
    EXPECT_TRUE(Chart.MarkerOn(1)) << "the box stays ticked";
    EXPECT_FALSE(Chart.DeltaShown());
    EXPECT_EQ(Chart.Headers().size(), 1);
    EXPECT_EQ(Chart.Margins().top(), 25);

    // Neither marker reads anything: the header room goes.
    Chart.SetMarkerSnap(0, stAverage, QStringLiteral("Average"));
    Draw();
    EXPECT_FALSE(r[0].Shown);
    EXPECT_FALSE(Chart.Marker(0)->Active());
    EXPECT_TRUE(Chart.Headers().isEmpty());
    EXPECT_EQ(Chart.Margins().top(), 10);

    // The trace fills: the marker reads again, its box never changed.
    for (int x = 0; x <= 100; ++x)
        Chart.Trace(stTrigger)->AddXY(x, 7);
    Draw();
    EXPECT_TRUE(r[1].Shown);
    EXPECT_TRUE(Chart.Marker(1)->Active());
    EXPECT_DOUBLE_EQ(r[1].Y, 7);
    EXPECT_EQ(Chart.Headers().value(0), QStringLiteral("Marker2: X=50.000, Y=7.000"));

    // Unticked: off whatever its trace holds.
    Chart.SetMarkerOn(1, false);
    Draw();
    EXPECT_FALSE(r[1].Shown);
    EXPECT_FALSE(Chart.Marker(1)->Active());
}

TEST_F(TraceFixture, TriggerLabelAndTitleBoxAtTheLeft) {
    Chart.TriggerLine()->SetValue(150);
    Chart.SetAxisTitle(QStringLiteral("µV"));
    const QImage img = Chart.RenderImage();
    const QRect plot = Chart.PlotRect();
    const QRect label = Chart.TriggerLabel();
    ASSERT_FALSE(label.isEmpty());
    EXPECT_EQ(label.left(), plot.left() - 4);
    EXPECT_NEAR(label.center().y(), Chart.yAxis->coordToPixel(150), 2);

    const QRect box = Chart.TitleBox();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.left(), 0);
    EXPECT_EQ(box.top(), plot.top());
    EXPECT_GE(box.width(), plot.left() + 8) << "as wide as the axis labels";
    EXPECT_EQ(Rgb(img, box.left(), box.top()), 0u) << "black frame";
    EXPECT_EQ(Rgb(img, box.left() + 1, box.top() + 1), Rgb(ReadoutFill));

    // Moving the trigger line moves its label and its text.
    Chart.TriggerLine()->SetValue(50);
    (void)Chart.RenderImage();
    EXPECT_NEAR(Chart.TriggerLabel().center().y(), Chart.yAxis->coordToPixel(50), 2);
    // Back to 0 with the markers, as a new source starts.
    Chart.Marker(0)->SetValue(33);
    Chart.ReturnMarkers();
    EXPECT_EQ(Chart.TriggerLevel(), 0);
    EXPECT_EQ(Chart.Marker(0)->Value(), 0);
}

TEST(TraceChartPoints, IFSpectrumGives888PointsFromItsFirstBin) {
    RES_RMT_PER_SIGNAL f{};
    f.Header.CommandID = ID_RES_RMT_PER_SIGNAL;
    f.IsFFT = 1;
    f.Source = SRC_IF;
    f.SrcRef = 1;
    f.SRate = 256;
    f.SigLength = 1024;
    for (int i = 0; i < 1024; ++i)
        f.SignalU[i] = 99; // packed record: written element by element
    TSignalCollector c;
    c.Update(f);
    TTraceChart chart(false);
    chart.ShowTraces(c.ApplySignal(SigBit(stRAW) | SigBit(stMaximum)));
    ASSERT_EQ(chart.Trace(stRAW)->Count(), 888);
    EXPECT_EQ(chart.Trace(stMaximum)->Count(), 888);
    EXPECT_EQ(chart.Trace(stMinimum)->Count(), 0);
    EXPECT_DOUBLE_EQ(chart.Trace(stRAW)->XValue(0), 256.0 / 1024 * 68 - 128);
    EXPECT_DOUBLE_EQ(chart.Trace(stRAW)->XValue(887), 256.0 / 1024 * 955 - 128);
    EXPECT_DOUBLE_EQ(chart.Trace(stRAW)->YValue(0), 40); // 20 log10(100)

    // A new draw replaces the points; tags outside the set are emptied.
    chart.ShowTraces(c.ApplySignal(SigBit(stMinimum)));
    EXPECT_EQ(chart.Trace(stRAW)->Count(), 0);
    EXPECT_EQ(chart.Trace(stMinimum)->Count(), 888);
}

} // namespace
