// The "Stereo Measure" page end to end against the receiver simulator: live
// pairs on the plot and the strip, the envelope, a mono programme, the
// freeze, a hidden window, and a screenshot.
#include "SimWait.h"
#include "form_test_support.h"

#include "StereoPage.h"

#include <QCheckBox>
#include <QPushButton>
#include <QToolButton>

using namespace formtest;

namespace {

// The series' points, to see whether a chart was filled again.
std::vector<double> Points(const TChartSeries& Series) {
    std::vector<double> v;
    for (int i = 0; i < Series.Count(); ++i) {
        v.push_back(Series.XValue(i));
        v.push_back(Series.YValue(i));
    }
    return v;
}

// Counts the signal frames the session shows.
struct FrameCounter {
    int Count = 0;
    explicit FrameCounter(TReceiverSession& Session) {
        QObject::connect(&Session, &TReceiverSession::SignalFrameShown, &Session,
                         [this](const RES_RMT_PER_SIGNAL&) { ++Count; });
    }
    bool WaitFor(int More) {
        const int until = Count + More;
        return QTest::qWaitFor([&] { return Count >= until; }, kWait);
    }
};

// Every drawn point lies inside or on the envelope (clockwise, vertical axis
// up: every point is right of or on each edge).
void ExpectInsideEnvelope(const TChartSeries& Envelope, const TChartSeries& Cloud) {
    ASSERT_GE(Envelope.Count(), 4);
    for (int i = 0; i < Cloud.Count(); ++i) {
        for (int k = 0; k + 1 < Envelope.Count(); ++k) {
            const double ex = Envelope.XValue(k + 1) - Envelope.XValue(k);
            const double ey = Envelope.YValue(k + 1) - Envelope.YValue(k);
            const double px = Cloud.XValue(i) - Envelope.XValue(k);
            const double py = Cloud.YValue(i) - Envelope.YValue(k);
            ASSERT_LE(ex * py - ey * px, 1e-3) << "point " << i << " outside edge " << k;
        }
    }
}

} // namespace

TEST(StereoPageSim, LiveStereoProgrammeDrawsTheCloudTheEnvelopeAndTheChannels) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    Rig rig(TcpConfig(QStringLiteral("Sim stereo"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.show();
    auto* page = Find<TStereoPage>(f, "StereoPage");
    ASSERT_NE(page, nullptr);
    TStereoPlot& plot = *page->Plot();
    TStereoChannels& strip = *page->Channels();
    FrameCounter frames(rig.Session());
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();

    f.SetCurrentPage(dpStereo);
    FindOn<QCheckBox>(f, "StereoPage", "cbLRMax")->setChecked(true);
    // The first seconds of the stream blink the buffering banner; then the
    // pairs arrive.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return plot.Banner().startsWith(QStringLiteral("Buffering")); }, kWait));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return plot.Banner().isEmpty() && plot.srLRPath->Count() == 512 && plot.srLRMax->Count() > 4; },
        kWait))
        << rig.History();
    EXPECT_EQ(rig.Session().LastSignalCmdScope().Source, SRC_LRMEASURE);
    ASSERT_TRUE(frames.WaitFor(10));

    // A stereo programme: the channels differ, so the cloud is no line.
    int apart = 0;
    for (int j = 0; j < plot.srLRPath->Count(); ++j)
        apart += std::abs(plot.srLRPath->XValue(j) - plot.srLRPath->YValue(j)) > 1.0 ? 1 : 0;
    EXPECT_GT(apart, 100);
    ExpectInsideEnvelope(*plot.srLRMax, *plot.srLRPath);
    // The strip shows the same pairs against time.
    ASSERT_EQ(strip.srLRL->Count(), 512);
    EXPECT_EQ(strip.srLRL->YValue(100), plot.srLRPath->XValue(100));
    EXPECT_EQ(strip.srLRR->YValue(100), plot.srLRPath->YValue(100));
    EXPECT_GT(strip.srLRL->XValue(511), strip.srLRL->XValue(0));
    // Auto zoom: the extent with 10 % room, the origin in view.
    const TSignalCollector& c = rig.Session().Collector();
    const double w = c.MaxX() - c.MinX();
    EXPECT_NEAR(plot.BottomRange().lower, c.MinX() - 0.1 * w, 1e-6);
    EXPECT_NEAR(plot.BottomRange().upper, c.MaxX() + 0.1 * w, 1e-6);
    EXPECT_TRUE(plot.LeftRange().contains(0.0));
    EXPECT_GT(w, 10.0) << "a programme swings more than 10 %";

    // Let the envelope gather a few seconds of programme, then look.
    ASSERT_TRUE(frames.WaitFor(20));
    ASSERT_TRUE(QTest::qWaitFor([&] { return plot.ReplotCount() > 0; }, kWait));
    EXPECT_TRUE(f.grab().toImage().save(OutputPath(QStringLiteral("device_form_stereo.png"))));
    EXPECT_TRUE(plot.grab().toImage().save(OutputPath(QStringLiteral("device_form_stereo_plot.png"))));

    // Frozen: frames keep coming, the charts keep their content.
    Find<QPushButton>(f, "btnFreeze")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Freezed(); }, kWait));
    const std::vector<double> frozen = Points(*plot.srLRPath);
    const std::vector<double> frozenLeft = Points(*strip.srLRL);
    const QCPRange frozenAxis = plot.BottomRange();
    ASSERT_TRUE(frames.WaitFor(5));
    EXPECT_EQ(Points(*plot.srLRPath), frozen);
    EXPECT_EQ(Points(*strip.srLRL), frozenLeft);
    EXPECT_EQ(plot.BottomRange(), frozenAxis);
    Find<QPushButton>(f, "btnFreeze")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Points(*plot.srLRPath) != frozen; }, kWait));

    // A hidden window draws nothing; shown again, it draws the latest frame.
    f.hide();
    QCoreApplication::processEvents(); // a replot queued before hiding
    const int replots = plot.ReplotCount();
    const std::vector<double> hidden = Points(*plot.srLRPath);
    ASSERT_TRUE(frames.WaitFor(5));
    EXPECT_EQ(plot.ReplotCount(), replots);
    EXPECT_EQ(Points(*plot.srLRPath), hidden);
    f.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return plot.ReplotCount() > replots; }, kWait));
    EXPECT_NE(Points(*plot.srLRPath), hidden);
}

// A mono programme puts every pair on the diagonal: the envelope shrinks to
// the segment between the extreme points (at most one more point of it).
TEST(StereoPageSim, MonoProgrammeGivesAnEnvelopeOnTheDiagonal) {
    Sim sim({});
    Rig rig(TcpConfig(QStringLiteral("Sim mono"), sim.Port));
    TDeviceForm& f = rig.Form();
    f.show();
    TStereoPlot& plot = *Find<TStereoPage>(f, "StereoPage")->Plot();
    Find<QPushButton>(f, "btnConnect")->click();
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();
    Find<QToolButton>(f, "swMono")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Switches().Stereo == SWSTEREO_FMONO; }, kWait));
    f.SetCurrentPage(dpStereo);
    FindOn<QCheckBox>(f, "StereoPage", "cbLRMax")->setChecked(true);
    const auto onDiagonal = [&] {
        for (int j = 0; j < plot.srLRPath->Count(); ++j)
            if (plot.srLRPath->XValue(j) != plot.srLRPath->YValue(j))
                return false;
        return plot.srLRPath->Count() == 512;
    };
    ASSERT_TRUE(QTest::qWaitFor(onDiagonal, kWait));
    FindOn<QPushButton>(f, "StereoPage", "btnResetLRMax")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return plot.srLRMax->Count() >= 2 && onDiagonal(); }, kWait));
    const std::vector<int32_t>& hull = rig.Session().Collector().CHull();
    EXPECT_GE(hull.size(), 2u);
    EXPECT_LE(hull.size(), 3u);
    for (int i = 0; i < plot.srLRMax->Count(); ++i)
        EXPECT_EQ(plot.srLRMax->XValue(i), plot.srLRMax->YValue(i)) << i;
}
