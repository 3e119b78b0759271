// The history charts drawn from what a device window collects from the
// receiver simulator: real frames through the real connection, parser,
// timing buffer and value collectors. Screenshots go to the test output
// folder for people to look at.

#include "HistoryRedraw.h"
#include "chart_test_support.h"
#include "form_test_support.h"

#include "Freq.h"

#include <gtest/gtest.h>

using namespace formtest;

namespace {

TEST(ChartsSim, HistoriesOfASimulatedStation) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim TCP"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.show();
    f.btnConnect->click();
    // Ten seconds of statistics after the three buffering seconds, and a
    // few MPX power values.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return f.Statistics(fmcMPX).ValueCounter() >= 100 &&
                   f.Statistics(fmcMPXPower).ValueCounter() >= 3;
        },
        60000))
        << rig.Statuses().join(QLatin1Char('|')).toStdString();

    const TDeviceConfig& config = *rig.Dev().Config();
    const double uf = config.UnitFactor > 0 ? config.UnitFactor : 1.0;
    TFMGraphChart fm;
    TDeviationChart dev;
    TPowerChart power;
    fm.ApplyConfig(config);
    dev.ApplyConfig(config);
    power.ApplyConfig(config);
    dev.SetUnits(f.Units());
    dev.SetRestPosition(config.MPXMin / uf);
    THistoryRedraw::TCollectors c{};
    for (int ch = 0; ch < fmcCount; ++ch)
        c[static_cast<size_t>(ch)] = &f.Statistics(ch);
    THistoryRedraw redraw(&fm, &dev, &power, c);
    redraw.Request(hgAll);
    const THistoryTexts texts = redraw.Flush({true, true, true}, QDateTime::currentMSecsSinceEpoch());
    ASSERT_TRUE(texts.DeviationInfo.has_value());
    EXPECT_TRUE(texts.DeviationInfo->startsWith(QStringLiteral("Total: \u00B1")));

    // Every visible quantity has a line; the FM graph spans at least its window.
    for (int ch = 0; ch < 11; ++ch)
        EXPECT_GT(fm.SeriesOf(ch)->Count(), 50) << ch;
    EXPECT_GE(fm.BottomRange().size(), 60.0 - 1e-6);

    // A processed programme: most samples well inside the licence, the
    // distribution falling to a few per cent at 75 kHz.
    const TValueCollector& mpx = f.Statistics(fmcMPX);
    EXPECT_LT(mpx.GetAverage(), 75.0);
    const TDevPart* at75 = mpx.FindDev(config.MPXMin / uf);
    ASSERT_NE(at75, nullptr);
    EXPECT_LT(at75->Overshoot, 50.0);
    // MPX power of a processed programme sits near 0 dBr.
    EXPECT_NEAR(f.Statistics(fmcMPXPower).GetAverage(), 0.0, 6.0);

    LayOut(fm, QSize(760, 330));
    LayOut(dev, QSize(760, 330));
    LayOut(power, QSize(760, 330));
    EXPECT_TRUE(fm.RenderImage().save(ChartTestOutput(QStringLiteral("sim-fm-graph.png"))));
    EXPECT_TRUE(dev.RenderImage().save(ChartTestOutput(QStringLiteral("sim-mpx-deviation.png"))));
    EXPECT_FALSE(power.BalloonBox().isEmpty());
    EXPECT_TRUE(power.RenderImage().save(ChartTestOutput(QStringLiteral("sim-mpx-power.png"))));
    dev.SetTotal(false);
    redraw.Request(hgDeviation);
    EXPECT_TRUE(
        redraw.Flush({false, true, false}, QDateTime::currentMSecsSinceEpoch()).DeviationInfo.has_value());
    LayOut(dev, QSize(760, 330));
    EXPECT_TRUE(dev.RenderImage().save(ChartTestOutput(QStringLiteral("sim-mpx-deviation-posneg.png"))));
}

} // namespace
