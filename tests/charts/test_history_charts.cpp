// The FM graph, MPX deviation and MPX power charts drawn from real value
// collectors: axis ranges, point counts and colours, cursor positions, the
// texts, and the pixels where the read-outs must be.

#include "ChartAxisFormat.h"
#include "ChartDrawing.h"
#include "Freq.h"
#include "HistoryChartViews.h"
#include "TColor.h"
#include "chart_test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Every sample time is an offset from this fixed start, so axis keys, cursor times and measuring
// times come out the same on every run.
const int64_t T0 = QDateTime(QDate(2026, 5, 4), QTime(10, 0)).toMSecsSinceEpoch();

// Samples every Step ms for Duration ms from T0, values from F(t).
template <typename F> void Feed(TValueCollector& C, int64_t Duration, int64_t Step, F Value) {
    // Samples fall at offsets 0, Step, 2·Step and so on, stopping below Duration. For example,
    // 40000 ms at 100 ms steps gives 400 samples, the last at 39900. The offset is also passed as
    // the first argument of AddValue.
    for (int64_t t = 0; t < Duration; t += Step)
        C.AddValue(static_cast<uint32_t>(t), 0, T0 + t, Value(t));
}

// Both edges of R are included because the loops run to bottom() and right(). Each pixel counts
// only when Rgb(Img, x, y) equals C exactly.
int CountColour(const QImage& Img, const QRect& R, QRgb C) {
    int n = 0;
    for (int y = R.top(); y <= R.bottom(); ++y)
        for (int x = R.left(); x <= R.right(); ++x)
            n += Rgb(Img, x, y) == C ? 1 : 0;
    return n;
}

// Each of the 11 collectors gets 40 s of samples at 100 ms in a 120 s window. Channel ch is a
// sawtooth from 5·ch to 5·ch + 9.9, so channel 3 runs from 15 to 24.9.
TEST(FMGraphChart, FortySecondsInATwoMinuteWindow) {
    std::array<TValueCollector, 11> c;
    std::array<const TValueCollector*, 11> ptrs{};
    for (int ch = 0; ch < 11; ++ch) {
        c[static_cast<size_t>(ch)].SetWindowSpan(120000);
        Feed(c[static_cast<size_t>(ch)], 40000, 100,
             [ch](int64_t t) { return ch * 5.0 + (t % 1000) / 100.0; });
        ptrs[static_cast<size_t>(ch)] = &c[static_cast<size_t>(ch)];
    }
    TFMGraphChart chart;
    chart.Rebuild(ptrs);
    // The bottom axis starts at the first sample and spans the whole window, not just the 40 s of
    // data.
    EXPECT_DOUBLE_EQ(chart.BottomRange().lower, MsToKey(T0));
    EXPECT_DOUBLE_EQ(chart.BottomRange().upper, MsToKey(T0 + 120000));
    for (int ch = 0; ch < 11; ++ch) {
        // 40000 / 100 = 400 points per channel, and each series is tagged with its channel number.
        ASSERT_EQ(chart.SeriesOf(ch)->Count(), 400) << ch;
        EXPECT_EQ(chart.SeriesOf(ch)->Tag(), ch);
    }
    // The curves fill the left third of the plot.
    LayOut(chart);
    // Point 399 is the sample at T0 + 39900.
    const double lastPx = chart.xAxis->coordToPixel(chart.SeriesOf(0)->XValue(399));
    const QRect plot = chart.PlotRect();
    // 39.9 / 120 ≈ 0.3325, so the 0.01 tolerance covers the last 100 ms that has no sample.
    EXPECT_NEAR((lastPx - plot.left()) / plot.width(), 1.0 / 3, 0.01);
    EXPECT_EQ(chart.LeftRange().lower, -60);
    EXPECT_EQ(chart.LeftRange().upper, 100);
    // Scaling by 0.75 stretches the left axis top from 100 to 100 / 0.75 ≈ 133.33. Only the upper
    // limit is checked.
    chart.SetUnitFactor(0.75);
    EXPECT_NEAR(chart.LeftRange().upper, 133.33, 0.01);
}

// After a reset the collectors are empty: the curves measured before go at
// once, not when the first new values come; the time axis stays where it was.
TEST(FMGraphChart, EmptyCollectorsEmptyTheChart) {
    std::array<TValueCollector, 11> c;
    std::array<const TValueCollector*, 11> ptrs{};
    for (size_t i = 0; i < 11; ++i) {
        Feed(c[i], 10000, 100, [](int64_t) { return 50.0; });
        ptrs[i] = &c[i];
    }
    TFMGraphChart chart;
    chart.Rebuild(ptrs);
    ASSERT_EQ(chart.SeriesOf(4)->Count(), 100);
    // Keep the axis from the filled rebuild to compare after the collectors are cleared.
    const QCPRange axis = chart.BottomRange();
    for (TValueCollector& one : c)
        one.Clear();
    // The rebuild after Clear must empty every series at once, without waiting for a new value.
    chart.Rebuild(ptrs);
    for (int ch = 0; ch < 11; ++ch)
        EXPECT_EQ(chart.SeriesOf(ch)->Count(), 0) << ch;
    EXPECT_EQ(chart.BottomRange(), axis);

    TValueCollector power;
    // Samples at 0, 11, 22, 33, 44 and 55 s give six points before the clear.
    Feed(power, 60000, 11000, [](int64_t) { return -1.0; });
    TPowerChart powerChart;
    powerChart.Rebuild(power);
    ASSERT_GT(powerChart.srMPXPower->Count(), 0);
    power.Clear();
    powerChart.Rebuild(power);
    EXPECT_EQ(powerChart.srMPXPower->Count(), 0);
}

TEST(FMGraphChart, SeriesColouredAndShownFromTheirValuesEntry) {
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    // Only channel 7's Values entry is hidden, so its series alone must come out inactive.
    config.Values[FMC2I(7)].Visible = 0;
    TFMGraphChart chart;
    chart.ApplyConfig(config);
    for (int ch = 0; ch < 11; ++ch) {
        const TVisualValue& v = config.Values[FMC2I(ch)];
        EXPECT_EQ(chart.SeriesOf(ch)->Color(), TColorToQColor(v.Color)) << ch;
        EXPECT_EQ(chart.SeriesOf(ch)->Active(), v.Visible != 0) << ch;
    }
    // The plot background takes the colour of Values entry 17, not of any channel's entry.
    EXPECT_EQ(chart.BackColor(), TColorToQColor(config.Values[17].Color));
    chart.SetSpanMinutes(3);
    EXPECT_EQ(chart.accessibleName(), QStringLiteral("FM Graph"));
    EXPECT_TRUE(chart.accessibleDescription().contains(QStringLiteral("3 min")));
}

TEST(FMGraphChart, BannerBlinksOverThePlot) {
    TFMGraphChart chart;
    LayOut(chart);
    // The normal banner paints well over 2000 pure red pixels in the plot. The inverse form paints
    // fewer, and an empty text paints none.
    chart.SetBanner(QStringLiteral("Buffering..."), false);
    const QImage on = chart.RenderImage();
    const QRect plot = chart.PlotRect();
    EXPECT_GT(CountColour(on, plot, 0xFF0000u), 2000);
    chart.SetBanner(QStringLiteral("Buffering..."), true);
    const QImage inverse = chart.RenderImage();
    EXPECT_LT(CountColour(inverse, plot, 0xFF0000u), CountColour(on, plot, 0xFF0000u));
    chart.SetBanner(QString(), false);
    EXPECT_EQ(CountColour(chart.RenderImage(), plot, 0xFF0000u), 0);
}

// Collectors 1, 2 and 3 as the window sets them up.
struct DeviationFixture : ::testing::Test {
    // Each collector is set to count deviation with lower limit 75 and upper limit 80, and the
    // cursors rest at 75.
    TValueCollector total, pos, neg;
    TDeviationChart chart;
    void SetUp() override {
        for (TValueCollector* c : {&total, &pos, &neg}) {
            c->SetCalcDeviation(true);
            c->SetDevMin(75);
            c->SetDevMax(80);
        }
        chart.SetRestPosition(75);
        chart.resize(700, 400);
    }
    // All three collectors get a sample at the same offset, so total, positive and negative stay
    // in step.
    void Add(int64_t T, double Total, double Pos, double Neg) {
        total.AddValue(static_cast<uint32_t>(T), 0, T0 + T, Total);
        pos.AddValue(static_cast<uint32_t>(T), 0, T0 + T, Pos);
        neg.AddValue(static_cast<uint32_t>(T), 0, T0 + T, Neg);
    }
};

TEST_F(DeviationFixture, FirstValueGivesThreePointsAtFullOvershoot) {
    // One sample: 80 for total and positive, 75 for negative. Because 80 is at or above 75, the
    // overshoot is 100 %.
    Add(0, 80.0, 80.0, 75.0);
    // The measuring time is 5 s because the text is asked for at T0 + 5000 and the only sample
    // sits at T0.
    const std::optional<QString> text = chart.Apply(total, pos, neg, T0 + 5000);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Total: \u00B175.0 kHz - Overshoot:100.0%, Measure Time:00:00:05 "));
    ASSERT_EQ(chart.srMPXDev->Count(), 3);
    const QRgb green = 0x008000, yellow = 0xFFFF00;
    // The points lie at 0 and 75 in green and at the upper limit 80 in yellow, all at 100 %.
    const std::array<std::pair<double, QRgb>, 3> expected{{{0, green}, {75, green}, {80, yellow}}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(chart.srMPXDev->XValue(i), expected[static_cast<size_t>(i)].first);
        EXPECT_EQ(chart.srMPXDev->YValue(i), 100.0);
        EXPECT_EQ(Rgb(chart.srMPXDev->PointColor(i)), expected[static_cast<size_t>(i)].second) << i;
    }
    // Total mode draws 0 to 130 on the bottom axis and shows only MPXToolV. The positive cursor
    // and the negative series stay off.
    EXPECT_EQ(chart.BottomRange().lower, 0);
    EXPECT_EQ(chart.BottomRange().upper, 130);
    EXPECT_DOUBLE_EQ(chart.MPXToolV->Value(), 75);
    EXPECT_TRUE(chart.MPXToolV->Active());
    EXPECT_FALSE(chart.MPXToolVP->Active());
    EXPECT_FALSE(chart.srMPXDevNeg->Active());
}

TEST_F(DeviationFixture, PosNegDrawsTheNegativeSideMirroredWithTheLimitYellow) {
    Add(0, 80.0, 80.0, 75.0);
    chart.SetTotal(false);
    // Asked at T0 + 61000, the measuring time reads 00:01:01.
    const std::optional<QString> text = chart.Apply(total, pos, neg, T0 + 61000);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Pos: 75.0 kHz - Overshoot:100.0%, Neg: -75.0 kHz - Overshoot:100.0%, "
                                    "Measure Time:00:01:01 "));
    // Pos/Neg mode mirrors the axis to run from −130 to 130.
    EXPECT_EQ(chart.BottomRange().lower, -130);
    ASSERT_EQ(chart.srMPXDevNeg->Count(), 3);
    // A point exactly on the lower limit is yellow on the negative side only.
    const int at75 = chart.srMPXDevNeg->IndexOfX(-75);
    ASSERT_GE(at75, 0);
    EXPECT_EQ(Rgb(chart.srMPXDevNeg->PointColor(at75)), 0xFFFF00u);
    EXPECT_EQ(Rgb(chart.srMPXDevPos->PointColor(chart.srMPXDevPos->IndexOfX(75))), 0x008000u);
    // The negative cursor sits at the mirrored rest position, −75.
    EXPECT_DOUBLE_EQ(chart.MPXToolVN->Value(), -75);
    EXPECT_DOUBLE_EQ(chart.MPXToolVP->Value(), 75);
}

// The limit raised from 75 to 85 kHz while the distribution is counted: the
// text and the cursors' read-outs are at the new limit at once, with the
// share of the samples so far that reached it, and the measuring time runs on.
TEST_F(DeviationFixture, ALimitChangedReadsAtTheNewLimitAtOnce) {
    // Four samples: 70, 80, 86 and 90. At limit 75, three of four reach it, giving 75 %. At limit
    // 85, only 86 and 90 do, giving 50 %.
    Add(0, 70, 70, 70);
    Add(200, 80, 80, 80);
    Add(400, 86, 86, 86);
    Add(600, 90, 90, 90);
    LayOut(chart, QSize(700, 400));
    std::optional<QString> text = chart.Apply(total, pos, neg, T0 + 1000);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Total: \u00B175.0 kHz - Overshoot:75.0%, Measure Time:00:00:01 "));
    (void)chart.RenderImage();
    EXPECT_TRUE(chart.ReadoutText().contains(QStringLiteral("75.0 kHz - 75.0%")))
        << chart.ReadoutText().toStdString();

    for (TValueCollector* c : {&total, &pos, &neg})
        c->SetDevMin(85);
    // The cursor is still at its old rest position of 75, so moving the rest to 85 takes it along.
    chart.SetRestPosition(85);
    // Asked one second later, the time runs on to 00:00:02 even though the limit changed.
    text = chart.Apply(total, pos, neg, T0 + 2000);
    ASSERT_TRUE(text.has_value()) << "the text follows the new limit at once";
    EXPECT_EQ(*text, QStringLiteral("Total: \u00B185.0 kHz - Overshoot:50.0%, Measure Time:00:00:02 "));
    (void)chart.RenderImage();
    EXPECT_DOUBLE_EQ(chart.MPXToolV->Value(), 85);
    EXPECT_FALSE(chart.ReadoutBoxes()[0].isEmpty());
    EXPECT_TRUE(chart.ReadoutText().contains(QStringLiteral("85.0 kHz - 50.0%")))
        << chart.ReadoutText().toStdString();

    chart.SetTotal(false);
    text = chart.Apply(total, pos, neg, T0 + 3000);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, QStringLiteral("Pos: 85.0 kHz - Overshoot:50.0%, Neg: -85.0 kHz - Overshoot:50.0%, "
                                    "Measure Time:00:00:03 "));
    (void)chart.RenderImage();
    EXPECT_TRUE(chart.ReadoutText().contains(QStringLiteral("Pos: 85.0 kHz - 50.0%")));
    EXPECT_TRUE(chart.ReadoutText().contains(QStringLiteral("Neg: -85.0 kHz - 50.0%")));

    // A cursor the operator moved elsewhere stays where it is.
    chart.SetTotal(true);
    (void)chart.Apply(total, pos, neg, T0 + 3000);
    // Once the cursor leaves its rest position, a new rest (80) does not move it.
    chart.MPXToolV->SetValue(70);
    chart.SetRestPosition(80);
    (void)chart.Apply(total, pos, neg, T0 + 3000);
    EXPECT_DOUBLE_EQ(chart.MPXToolV->Value(), 70);
}

TEST_F(DeviationFixture, OvershootLineAndBoxWhereTheyBelong) {
    // Three of four samples below the limit: 25 % reach 75 kHz.
    Add(0, 10, 10, 10);
    Add(200, 20, 20, 20);
    Add(400, 30, 30, 30);
    Add(600, 90, 90, 90);
    // Only the 90 sample reaches 75, so 1 of 4 gives 25 % on the left axis.
    ASSERT_TRUE(chart.Apply(total, pos, neg, T0 + 1000).has_value());
    // A pure blue pen marks which pixels belong to MPXToolH.
    chart.MPXToolH->SetPen(QPen(QColor(0x00, 0x00, 0xFF), 1));
    LayOut(chart, QSize(700, 400));
    const QImage img = chart.RenderImage();
    const QRect plot = chart.PlotRect();
    // The line is expected on the pixel row of 25 %, rounded to the nearest row.
    const int yLine = static_cast<int>(std::lround(chart.yAxis->coordToPixel(25)));
    // The line runs across the plot in the pen of MPXToolH.
    for (int x : {plot.left() + 2, plot.center().x(), plot.right() - 2})
        EXPECT_EQ(Rgb(img, x, yLine), 0x0000FFu) << x;
    const QRect box = chart.ReadoutBoxes()[0];
    ASSERT_FALSE(box.isEmpty());
    // The box's left edge is 6 px inside the plot (left + 4 equals plot left + 10), and its centre
    // sits within 1 px of the line.
    EXPECT_EQ(box.left() + 4, plot.left() + 10);
    EXPECT_NEAR(box.center().y(), yLine, 1);
    // On the line's row, the box's left edge pixel is blue. Two pixels inside its corner, the box
    // shows ReadoutFill.
    EXPECT_EQ(Rgb(img, box.left(), box.center().y()), 0x0000FFu);
    EXPECT_EQ(Rgb(img, box.left() + 2, box.top() + 2), Rgb(ReadoutFill));
    // Green under the curve left of the limit, red beyond the upper one.
    const int yLow = static_cast<int>(chart.yAxis->coordToPixel(5));
    EXPECT_EQ(Rgb(img, static_cast<int>(chart.xAxis->coordToPixel(50)), yLow), 0x008000u);
    EXPECT_EQ(Rgb(img, static_cast<int>(chart.xAxis->coordToPixel(85)), yLow), 0xFF0000u);
}

TEST_F(DeviationFixture, PosNegReadoutsOnBothSidesOfTheZeroBar) {
    Add(0, 80, 80, 80);
    chart.SetTotal(false);
    ASSERT_TRUE(chart.Apply(total, pos, neg, T0).has_value());
    LayOut(chart, QSize(700, 400));
    const QImage img = chart.RenderImage();
    const QRect plot = chart.PlotRect();
    const int x0 = static_cast<int>(std::lround(chart.xAxis->coordToPixel(0)));
    // The two pixel columns at x = 0 near the plot top are black.
    EXPECT_EQ(Rgb(img, x0 - 1, plot.top() + 3), 0u);
    EXPECT_EQ(Rgb(img, x0, plot.top() + 3), 0u);
    // ReadoutBoxes index 0 is total, 1 is positive and 2 is negative. The positive box ends 6 px
    // inside the plot's right edge, and the negative box starts 6 px inside its left edge.
    const QRect posBox = chart.ReadoutBoxes()[1];
    const QRect negBox = chart.ReadoutBoxes()[2];
    ASSERT_FALSE(posBox.isEmpty());
    ASSERT_FALSE(negBox.isEmpty());
    EXPECT_EQ(posBox.right() + 1 - 4, plot.right() + 1 - 10);
    EXPECT_EQ(negBox.left() + 4, plot.left() + 10);
}

TEST_F(DeviationFixture, CapturedForPrintInMonochrome) {
    Add(0, 80, 80, 80);
    ASSERT_TRUE(chart.Apply(total, pos, neg, T0).has_value());
    LayOut(chart, QSize(700, 400));
    TChartPrintCapture cap = chart.CaptureForPrint();
    QImage mono(cap.Size, QImage::Format_RGB32);
    // The image is filled red first, so any pixel the Mono picture leaves unpainted counts as
    // coloured.
    mono.fill(Qt::red);
    QPainter p(&mono);
    cap.Mono.play(&p);
    p.end();
    // Grey fills and black lines only: no colour survives.
    int coloured = 0;
    // Every third pixel in each direction is checked. A pixel is grey only when red, green and
    // blue are equal.
    for (int y = 0; y < mono.height(); y += 3)
        for (int x = 0; x < mono.width(); x += 3) {
            const QColor c = mono.pixelColor(x, y);
            coloured += (c.red() != c.green() || c.green() != c.blue()) ? 1 : 0;
        }
    EXPECT_EQ(coloured, 0);
}

struct PowerFixture : ::testing::Test {
    TValueCollector power;
    TPowerChart chart;
    void SetUp() override {
        // The collector holds up to 30 min of values and the window shows 15 min of them.
        power.SetMaxArrayDuration(1800000);
        power.SetWindowSpan(900000);
        chart.resize(700, 400);
    }
};

TEST_F(PowerFixture, CursorJumpsToTheWindowAndReadsOut) {
    // Twenty minutes of values every 11 s: the window shows the last 15.
    Feed(power, 20 * 60000, 11000, [](int64_t t) { return -0.5 + (t / 11000 % 5) * 0.1; });
    chart.Rebuild(power);
    // Five minutes have scrolled out, so the axis starts after T0 and the cursor is put on its
    // first point.
    EXPECT_GT(chart.BottomRange().lower, MsToKey(T0));
    EXPECT_DOUBLE_EQ(chart.tlMPXPower->Value(), chart.BottomRange().lower);
    EXPECT_TRUE(chart.tlMPXPower->OnPoint());
    LayOut(chart, QSize(700, 400));
    (void)chart.RenderImage();
    const QRect balloon = chart.BalloonBox();
    ASSERT_FALSE(balloon.isEmpty());
    const int x = static_cast<int>(std::lround(chart.xAxis->coordToPixel(chart.tlMPXPower->Value())));
    const int i = chart.srMPXPower->IndexOfX(chart.tlMPXPower->Value());
    const int yp = static_cast<int>(std::lround(chart.yAxis->coordToPixel(chart.srMPXPower->YValue(i))));
    // The balloon sits 30 px right of and 30 px above the point, measured from 4 px inside its
    // left and bottom edges.
    EXPECT_EQ(balloon.left() + 4, x + 30);
    EXPECT_EQ(balloon.bottom() + 1 - 4, yp - 30);

    // A cursor between two points reads nothing.
    chart.tlMPXPower->SetValue(chart.tlMPXPower->Value() + 1);
    (void)chart.RenderImage();
    EXPECT_TRUE(chart.BalloonBox().isEmpty());
}

TEST_F(PowerFixture, CursorLeftOfTheAxisMovesDuringTheDraw) {
    Feed(power, 60000, 11000, [](int64_t) { return 0.0; });
    chart.Rebuild(power);
    // Older data scroll out while the cursor stays where it was.
    chart.tlMPXPower->SetValue(MsToKey(T0) - 3600);
    LayOut(chart, QSize(700, 400));
    // The layout's draw pulls the cursor onto the axis's lower bound, where it lands on a point
    // and reads out.
    EXPECT_DOUBLE_EQ(chart.tlMPXPower->Value(), chart.BottomRange().lower);
    EXPECT_FALSE(chart.BalloonBox().isEmpty());
}

TEST(PowerChart, Texts) {
    // 3723000 ms is 1 h 2 min 3 s, and the average −0.26 rounds to −0.3.
    EXPECT_EQ(TPowerChart::PowerText(-0.3, -0.26, 3723000),
              QStringLiteral("Current:-0.3 dBr, Average:-0.3 dBr, Measure Time:01:02:03"));
    // 25 h of measuring time shows as 01:00:00, so the hour field wraps every 24 h.
    EXPECT_EQ(TPowerChart::PowerText(1.0, 0, 25 * 3600000LL),
              QStringLiteral("Current:1.0 dBr, Average:0.0 dBr, "
                             "Measure Time:01:00:00"));
    TPowerChart chart;
    chart.SetSpanMinutes(30);
    EXPECT_TRUE(chart.accessibleDescription().contains(QStringLiteral("30 min")));
    EXPECT_EQ(chart.BottomFormat(), QStringLiteral("hh:nn"));
    EXPECT_EQ(chart.LeftRange().lower, -12);
    EXPECT_EQ(chart.tlMPXPower->Pen().width(), 2);
}

} // namespace

namespace {

// The three charts in the configuration's default colours with a plausible
// programme, saved for people to look at.
TEST(HistoryChartScreens, SavedForLooking) {
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    std::array<TValueCollector, 11> c;
    std::array<const TValueCollector*, 11> ptrs{};
    // Channels 0 and 9 swing at a tenth of the ±4 that the other channels get. The 150 s of
    // samples overfill the 120 s window.
    const double base[11] = {62, 68, 66, 64, -12, -13, -9, -20, 3, 6.8, 0};
    for (int ch = 0; ch < 11; ++ch) {
        c[static_cast<size_t>(ch)].SetWindowSpan(120000);
        Feed(c[static_cast<size_t>(ch)], 150000, 100, [&, ch](int64_t t) {
            return base[ch] + 4 * std::sin(t / 900.0 + ch) * (ch == 0 || ch == 9 ? 0.1 : 1);
        });
        ptrs[static_cast<size_t>(ch)] = &c[static_cast<size_t>(ch)];
    }
    TFMGraphChart fm;
    fm.ApplyConfig(config);
    fm.Rebuild(ptrs);
    LayOut(fm, QSize(760, 330));
    EXPECT_TRUE(fm.RenderImage().save(ChartTestOutput(QStringLiteral("chart-fm-graph.png"))));

    TValueCollector total;
    total.SetCalcDeviation(true);
    total.SetDevMin(75);
    total.SetDevMax(80);
    // Each value is 40 + 38·x^2.5 with x from 0 to below 1. The values run from 40 to under 78 and
    // bunch near the bottom, so only a few samples pass 75.
    Feed(total, 600000, 100, [](int64_t t) {
        const double x = std::fmod(t * 0.61803398875, 1000.0) / 1000.0;
        return 40 + 38 * std::pow(x, 2.5);
    });
    TDeviationChart dev;
    dev.ApplyConfig(config);
    dev.SetRestPosition(75);
    // The same collector serves as total, positive and negative.
    ASSERT_TRUE(dev.Apply(total, total, total, T0 + 600000).has_value());
    LayOut(dev, QSize(760, 330));
    EXPECT_TRUE(dev.RenderImage().save(ChartTestOutput(QStringLiteral("chart-mpx-deviation.png"))));

    TValueCollector power;
    power.SetMaxArrayDuration(1800000);
    power.SetWindowSpan(900000);
    // A sample every 5 s for 20 min gives 240 points, swinging between −1.0 and 0.2 dBr.
    Feed(power, 20 * 60000, 5000, [](int64_t t) { return -0.4 + 0.6 * std::sin(t / 40000.0); });
    TPowerChart pw;
    pw.ApplyConfig(config);
    pw.Rebuild(power);
    LayOut(pw, QSize(760, 330));
    EXPECT_TRUE(pw.RenderImage().save(ChartTestOutput(QStringLiteral("chart-mpx-power.png"))));
}

} // namespace
