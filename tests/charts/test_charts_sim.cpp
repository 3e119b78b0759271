// The history pages of a device window talking to the receiver simulator:
// real frames through the connection, the session's statistics and the
// pages' charts. Screenshots of the three pages go to the test output
// folder for people to look at.

#include "DeviationPage.h"
#include "FMGraphPage.h"
#include "HistoryChartViews.h"
#include "PowerPage.h"

#include "chart_test_support.h"
#include "form_test_support.h"
#include <QLabel>
#include <QRadioButton>
#include <QSlider>

#include "Freq.h"

#include <QPushButton>

#include <gtest/gtest.h>

using namespace formtest;

namespace {

constexpr int kWait = 60000;

void SaveShot(TDeviceForm& F, const QString& File) {
    QCoreApplication::processEvents();
    EXPECT_TRUE(F.grab().toImage().save(ChartTestOutput(File)));
}

TEST(ChartsSim, HistoryPagesOfASimulatedStation) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim TCP"), sim.Port));
    TDeviceForm& f = rig.Form();
    TReceiverSession& s = rig.Session();
    auto* fmPage = Find<TFMGraphPage>(f, "FMGraphPage");
    auto* devPage = Find<TDeviationPage>(f, "DeviationPage");
    auto* powerPage = Find<TPowerPage>(f, "PowerPage");
    ASSERT_TRUE(fmPage && devPage && powerPage);
    TFMGraphChart* fm = fmPage->Chart();
    TDeviationChart* dev = devPage->Chart();
    TPowerChart* power = powerPage->Chart();
    f.show();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.HasLastBasic() && f.PagesEnabled(); }, kWait))
        << rig.History();

    // FM Graph: every quantity draws once statistics flow, over a window of
    // at least the configured minute.
    f.SetCurrentPage(dpFMGraph);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->SeriesOf(fmcMPX)->Count() >= 80; }, kWait)) << rig.History();
    for (int ch = 0; ch < 11; ++ch)
        EXPECT_GT(fm->SeriesOf(ch)->Count(), 0) << ch;
    EXPECT_GE(fm->BottomRange().size(), 60.0 - 1e-6);
    EXPECT_TRUE(fm->Banner().isEmpty());
    SaveShot(f, QStringLiteral("page-fm-graph.png"));
    // A wider window is stored and drawn at once.
    Find<QSlider>(*fmPage, "tbWindowSpan")->setValue(3);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->BottomRange().size() >= 180.0 - 1e-6; }, kWait));
    EXPECT_EQ(static_cast<int>(rig.Dev().Config()->WindowSpan), 3); // a copy: the record is packed
    EXPECT_EQ(Find<QLabel>(*fmPage, "lbTimeSpan")->text(), QStringLiteral("3 min"));
    EXPECT_TRUE(fm->accessibleDescription().contains(QStringLiteral("3 min")));

    // MPX Deviation: a processed programme stays inside its licence, so
    // most samples lie well below 75 kHz and few reach it.
    f.SetCurrentPage(dpMPXDeviation);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return devPage->InfoText().startsWith(QStringLiteral("Total: \u00B1")); }, kWait));
    const TValueCollector& mpx = s.Statistics(fmcMPX);
    const TDevPart* at75 = mpx.FindDev(mpx.DevMin());
    ASSERT_NE(at75, nullptr);
    EXPECT_LT(at75->Overshoot, 50.0);
    EXPECT_LT(mpx.GetAverage(), mpx.DevMin());
    EXPECT_TRUE(devPage->InfoText().contains(QStringLiteral("Overshoot:")));
    EXPECT_GT(dev->srMPXDev->Count(), 10);
    EXPECT_DOUBLE_EQ(dev->MPXToolV->Value(), mpx.DevMin());
    SaveShot(f, QStringLiteral("page-mpx-deviation.png"));
    Find<QRadioButton>(*devPage, "rbPosNeg")->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return devPage->InfoText().startsWith(QStringLiteral("Pos: ")); }, kWait));
    EXPECT_EQ(dev->BottomRange().lower, -130);
    SaveShot(f, QStringLiteral("page-mpx-deviation-posneg.png"));

    // MPX Power: near 0 dBr for a processed programme, with the cursor's
    // balloon at the start of the window.
    f.SetCurrentPage(dpMPXPower);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return power->srMPXPower->Count() >= 2 && !power->BalloonBox().isEmpty(); }, kWait));
    EXPECT_NEAR(s.Statistics(fmcMPXPower).GetAverage(), 0.0, 6.0);
    EXPECT_TRUE(powerPage->PowerText().startsWith(QStringLiteral("Current:")));
    SaveShot(f, QStringLiteral("page-mpx-power.png"));
    Find<QSlider>(*powerPage, "tbMPXPowerWindowSpan")->setValue(2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return power->BottomRange().size() >= 1800.0 - 1e-6; }, kWait));
    EXPECT_EQ(static_cast<int>(rig.Dev().Config()->MPXPowerWindowSpan), 2);
    EXPECT_EQ(Find<QLabel>(*powerPage, "lbPowerTimeSpan")->text(), QStringLiteral("30 min"));

    // Only the page on show draws: the FM graph stays as it is while the
    // power page shows, and nothing draws while the window is hidden.
    const int fmDraws = fm->ReplotCount();
    const uint32_t before = mpx.ValueCounter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mpx.ValueCounter() >= before + 10; }, kWait));
    EXPECT_EQ(fm->ReplotCount(), fmDraws);
    f.SetCurrentPage(dpFMGraph);
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->ReplotCount() > fmDraws; }, kWait));
    f.hide();
    QCoreApplication::processEvents();
    const int hiddenDraws = fm->ReplotCount();
    const uint32_t hiddenFrom = mpx.ValueCounter();
    ASSERT_TRUE(QTest::qWaitFor([&] { return mpx.ValueCounter() >= hiddenFrom + 10; }, kWait));
    EXPECT_EQ(fm->ReplotCount(), hiddenDraws);
    f.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fm->ReplotCount() > hiddenDraws; }, kWait));
}

} // namespace
