// Redraw groups 1, 2 and 4: once per flush, only for the chart on show,
// and a deviation text that cannot be read holds nothing else up. Also the
// keyboard and screen-reader side of the cursors.

#include "HistoryRedraw.h"
#include "chart_test_support.h"

#include <gtest/gtest.h>

namespace {

const int64_t kRedrawT0 = QDateTime(QDate(2026, 5, 4), QTime(10, 0)).toMSecsSinceEpoch();

// There are 12 collectors, and 1 to 3 count deviation with limits 75 and 80. Each gets 50 samples
// (0 to 4900 ms) from 70 to 79.9, so the power chart shows 50 points once drawn.
struct RedrawFixture {
    std::array<TValueCollector, 12> c;
    TFMGraphChart fm;
    TDeviationChart dev;
    TPowerChart power;
    std::unique_ptr<THistoryRedraw> redraw;
    RedrawFixture() {
        THistoryRedraw::TCollectors ptrs{};
        for (size_t i = 0; i < 12; ++i)
            ptrs[i] = &c[i];
        for (int ch : {1, 2, 3}) {
            c[static_cast<size_t>(ch)].SetCalcDeviation(true);
            c[static_cast<size_t>(ch)].SetDevMin(75);
            c[static_cast<size_t>(ch)].SetDevMax(80);
        }
        for (size_t i = 0; i < 12; ++i)
            for (int64_t t = 0; t < 5000; t += 100)
                c[i].AddValue(static_cast<uint32_t>(t), 0, kRedrawT0 + t,
                              70.0 + static_cast<double>(t % 1000) / 100.0);
        dev.SetRestPosition(75);
        redraw = std::make_unique<THistoryRedraw>(&fm, &dev, &power, ptrs);
    }
};

// Requests are the masks passed to Request, one call each. Shown says which of the FM, deviation
// and power charts is on show. Drawn is the expected DrawCounts and Pending the expected leftover
// after one flush.
struct TRedrawCase {
    const char* Name;
    std::vector<int> Requests;
    THistoryShown Shown;
    std::array<int, 3> Drawn;
    int Pending;
};

class RedrawGroups : public ::testing::TestWithParam<TRedrawCase> {};

TEST_P(RedrawGroups, DrawsDueGroupsOfChartsOnShow) {
    const TRedrawCase& k = GetParam();
    RedrawFixture f;
    for (int r : k.Requests)
        f.redraw->Request(r);
    (void)f.redraw->Flush(k.Shown, kRedrawT0 + 5000);
    EXPECT_EQ(f.redraw->DrawCounts(), k.Drawn);
    EXPECT_EQ(f.redraw->Pending(), k.Pending);
}

// Requesting 255 with only the FM graph shown draws it once and leaves 6 pending, matching bits 2
// and 4 of the hidden charts. With nothing shown, 7 stays pending. Bits 8, 16 and 128 draw nothing
// and leave nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, RedrawGroups,
    ::testing::Values(TRedrawCase{"AllAskedFMGraphShown", {255}, {true, false, false}, {1, 0, 0}, 6},
                      TRedrawCase{"ManyFramesOneDraw", {1, 1, 1, 1, 1}, {true, false, false}, {1, 0, 0}, 0},
                      TRedrawCase{"PowerPerFrameOneDraw", {4, 4, 4}, {false, false, true}, {0, 0, 1}, 0},
                      TRedrawCase{"HiddenWindowDrawsNothing", {255}, {false, false, false}, {0, 0, 0}, 7},
                      TRedrawCase{"MainPageBitsIgnored", {8, 16, 128}, {true, true, true}, {0, 0, 0}, 0},
                      TRedrawCase{"DeviationAndPower", {2, 4}, {false, true, true}, {0, 1, 1}, 0}),
    [](const ::testing::TestParamInfo<TRedrawCase>& I) { return std::string(I.param.Name); });

// A limit moved after the distributions were seeded reads at once; only a
// distribution without any sample yet has no point at the limit: no
// deviation text then, but the power chart is still drawn after it.
TEST(RedrawGroups, MissingReferenceSkipsOnlyTheDeviationText) {
    RedrawFixture f;
    // The limit moves on collector 1 alone, and the total text follows it.
    f.c[1].SetDevMin(76.5);
    f.redraw->Request(2);
    const std::optional<QString> moved =
        f.redraw->Flush({false, true, false}, kRedrawT0 + 5000).DeviationInfo;
    ASSERT_TRUE(moved.has_value());
    EXPECT_TRUE(moved->startsWith(QStringLiteral("Total: \u00B176.5 kHz - Overshoot:")))
        << moved->toStdString();

    // With collector 1 empty, the deviation chart is still drawn a second time but with no points
    // and no text. The power chart in the same flush keeps its 50 points.
    f.c[1].Clear();
    f.redraw->Request(2 | 4);
    const THistoryTexts texts = f.redraw->Flush({true, true, true}, kRedrawT0 + 5000);
    EXPECT_FALSE(texts.DeviationInfo.has_value());
    EXPECT_EQ(f.redraw->DrawCounts(), (std::array<int, 3>{0, 2, 1}));
    EXPECT_EQ(f.dev.srMPXDev->Count(), 0);
    EXPECT_EQ(f.power.srMPXPower->Count(), 50);
    // With a sample again, the text is there again.
    f.c[1].AddValue(0, 0, kRedrawT0, 80.0);
    f.redraw->Request(2);
    EXPECT_TRUE(f.redraw->Flush({false, true, false}, kRedrawT0 + 5000).DeviationInfo.has_value());
}

TEST(RedrawGroups, HiddenPageDrawsWhenShown) {
    RedrawFixture f;
    // A request for a hidden chart stays pending until a flush finds that chart on show.
    f.redraw->Request(4);
    (void)f.redraw->Flush({true, false, false}, kRedrawT0);
    EXPECT_EQ(f.power.srMPXPower->Count(), 0);
    (void)f.redraw->Flush({false, false, true}, kRedrawT0);
    EXPECT_EQ(f.power.srMPXPower->Count(), 50);
    EXPECT_EQ(f.redraw->Pending(), 0);
}

TEST(ChartKeyboard, ArrowsStepTheCursorFromPointToPoint) {
    TChart chart;
    TChartSeries* s = chart.AddSeries(TSeriesKind::Area, 3);
    // A mirrored distribution: points run from right to left.
    for (double x : {0.0, -10.0, -20.0, -75.0})
        s->AddXY(x, 50);
    TChartCursor* c = chart.AddCursor(TCursorStyle::Vertical, 1);
    c->SetSnapSeries(s);
    c->SetValue(-20);
    QTest::keyClick(&chart, Qt::Key_Right);
    EXPECT_DOUBLE_EQ(c->Value(), -10);
    QTest::keyClick(&chart, Qt::Key_Left);
    QTest::keyClick(&chart, Qt::Key_Left);
    EXPECT_DOUBLE_EQ(c->Value(), -75);
    QTest::keyClick(&chart, Qt::Key_Left); // nothing further left
    EXPECT_DOUBLE_EQ(c->Value(), -75);
    QTest::keyClick(&chart, Qt::Key_End);
    EXPECT_DOUBLE_EQ(c->Value(), 0);
    c->SetActive(false);
    QTest::keyClick(&chart, Qt::Key_Home);
    EXPECT_DOUBLE_EQ(c->Value(), 0);
}

TEST(ChartReadout, ScreenReaderHearsWhatTheBoxesShow) {
    RedrawFixture f;
    f.redraw->Request(hgAll);
    (void)f.redraw->Flush({true, true, true}, kRedrawT0 + 5000);
    LayOut(f.power, QSize(700, 400));
    // The cursor reads the first sample: 70.0 at the start of the data.
    EXPECT_TRUE(
        f.power.accessibleDescription().startsWith(QStringLiteral("MPX power in dBr over the last 15 min")));
    EXPECT_TRUE(f.power.accessibleDescription().contains(QStringLiteral("Cursor at 10:00:00 - 70.0 dBr")))
        << f.power.accessibleDescription().toStdString();
    LayOut(f.dev, QSize(700, 400));
    // The deviation cursor reads at its rest position of 75.
    EXPECT_TRUE(f.dev.ReadoutText().startsWith(QStringLiteral("Cursor at 75.0 kHz - ")))
        << f.dev.ReadoutText().toStdString();
    // Switching to Pos/Neg applies group 2 again.
    f.dev.SetTotal(false);
    f.redraw->Request(hgDeviation);
    (void)f.redraw->Flush({false, true, false}, kRedrawT0 + 5000);
    LayOut(f.dev, QSize(700, 400));
    EXPECT_TRUE(f.dev.ReadoutText().contains(QStringLiteral("Pos: 75.0 kHz")));
    EXPECT_TRUE(f.dev.ReadoutText().contains(QStringLiteral("Neg: -75.0 kHz")));
}

} // namespace
