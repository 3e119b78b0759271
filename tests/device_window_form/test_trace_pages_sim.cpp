// The trace pages end to end against the receiver simulator: every source of
// every page reaches its chart with the points its kind gives, what a
// broadcast engineer looks for is where it belongs (pilot, stereo
// subcarrier, RDS; the tuned channel and its neighbours), freezing holds the
// picture, and screenshots of the three pages.
#include "form_test_support.h"

#include "TraceChart.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>

#include <algorithm>
#include <cmath>

using namespace formtest;

namespace {

constexpr int kTraceWait = 30000;

QString ScreenshotPath(const QString& File) {
    // Beside the test output, in the build folder's "screenshots".
    const QDir out(OutputPath(QStringLiteral(".")).chopped(2));
    const QString dir = QDir::cleanPath(out.absoluteFilePath(QStringLiteral("../screenshots")));
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + File;
}

// A screenshot once the chart has drawn two more frames in full, with room
// for the marker headers above the plot.
void SaveShot(TDeviceForm& f, const TTraceChart& Chart, const QString& File) {
    const int replots = Chart.ReplotCount();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return Chart.ReplotCount() >= replots + 2 && Chart.PlotRect().top() >= Chart.Margins().top(); },
        kTraceWait));
    EXPECT_TRUE(f.grab().toImage().save(ScreenshotPath(File)));
}

// Points a trace of this page and source holds: spectra of the IF 888, of
// MPX and pilot 512, of the other sources 1024; time traces 1024.
int PointsOf(TTraceKind Kind, E_SRC Source) {
    if (Kind == TTraceKind::Oscilloscope)
        return 1024;
    if (Source == SRC_IF)
        return 888;
    return Source == SRC_MPX || Source == SRC_PILOT ? 512 : 1024;
}

// The largest value of a trace between two X.
double PeakIn(const TChartSeries& S, double From, double To) {
    double peak = -1e9;
    for (int i = 0; i < S.Count(); ++i)
        if (S.XValue(i) >= From && S.XValue(i) <= To)
            peak = std::max(peak, S.YValue(i));
    return peak;
}

// The middle value of a trace between two X: its floor there.
double MedianIn(const TChartSeries& S, double From, double To) {
    std::vector<double> v;
    for (int i = 0; i < S.Count(); ++i)
        if (S.XValue(i) >= From && S.XValue(i) <= To)
            v.push_back(S.YValue(i));
    if (v.empty())
        return 0;
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
}

struct TPageCase {
    int Page;
    const char* Name;
    int Tag; // the trace the page draws by default
};

constexpr TPageCase kPages[] = {{dpOscilloscope, "OscPage", stRAW},
                                {dpMPXSpectrum, "MpxPage", stAverage},
                                {dpRFSpectrum, "FFTPage", stAverage}};

class TracePagesSim : public ::testing::Test {
protected:
    TracePagesSim() : rig(TcpConfig(QStringLiteral("Sim traces"), sim.Port)), f(rig.Form()) {
        f.resize(1000, 680);
        f.show();
        Find<QPushButton>(f, "btnConnect")->click();
    }

    // Waits until the page draws frames of this source.
    bool WaitForTrace(TTracePage* Page, E_SRC Source, int Tag) {
        const int points = PointsOf(Page->Kind(), Source);
        const uint8_t kind = Page->Kind() == TTraceKind::Oscilloscope ? 0 : 1;
        return QTest::qWaitFor(
            [&] {
                const TSignalCollector& c = rig.Session().Collector();
                const int n = Page->Chart()->Trace(Tag)->Count();
                // A triggered trace starts at the trigger point.
                const bool full = Tag == stTrigger ? n > 0 && n <= points : n == points;
                return c.LastSource() == Source && c.LastType() == kind && full;
            },
            kTraceWait);
    }

    Sim sim{QStringList()};
    Rig rig;
    TDeviceForm& f;
};

TEST_F(TracePagesSim, EverySourceOfEveryPageReachesItsChart) {
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();
    for (const TPageCase& p : kPages) {
        f.SetCurrentPage(p.Page);
        auto* page = Find<TTracePage>(f, p.Name);
        auto* list = FindOn<QComboBox>(f, p.Name, "cbSRC");
        for (int entry = 0; entry < list->count(); ++entry) {
            if (entry > 0) {
                list->setCurrentIndex(entry);
                emit list->activated(entry);
            }
            const E_SRC src = page->SourceOf(entry);
            ASSERT_TRUE(WaitForTrace(page, src, p.Tag))
                << p.Name << " " << list->itemText(entry).toStdString() << ": "
                << page->Chart()->Trace(p.Tag)->Count() << " points, source "
                << rig.Session().Collector().LastSource();
            // Fitted to what was drawn, with a scale to draw it on.
            const TTraceChart* chart = page->Chart();
            EXPECT_GT(chart->LeftRange().size(), 0) << p.Name << " " << entry;
            EXPECT_NEAR(chart->BottomRange().lower, page->Extent().MinX, 1e-9) << p.Name << " " << entry;
            EXPECT_NEAR(chart->BottomRange().upper, page->Extent().MaxX, 1e-9) << p.Name << " " << entry;
        }
    }
}

TEST_F(TracePagesSim, SpectraShowWhatTheStationSendsAndScreenshots) {
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();

    // MPX spectrum: the pilot at 19 kHz stands far above the quiet band
    // below it, the stereo subcarrier's sidebands fill 23 to 53 kHz, and
    // RDS sits at 57 kHz.
    f.SetCurrentPage(dpMPXSpectrum);
    TTracePage* mpx = Find<TTracePage>(f, "MpxPage");
    ASSERT_TRUE(WaitForTrace(mpx, SRC_MPX, stAverage));
    // Twenty frames into the average.
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Collector().AvgThrCnt() > 20; }, kTraceWait));
    const TChartSeries& avg = *mpx->Chart()->Trace(stAverage);
    const double pilot = PeakIn(avg, 18.8, 19.2);
    EXPECT_GT(pilot, MedianIn(avg, 16.5, 18.3) + 20) << "pilot";
    EXPECT_NEAR(pilot, -21, 6) << "a pilot of 8 to 10 % of 75 kHz";
    EXPECT_GT(MedianIn(avg, 24, 52), MedianIn(avg, 60, 75) + 6) << "stereo sidebands";
    EXPECT_GT(PeakIn(avg, 56, 58), MedianIn(avg, 60, 75) + 10) << "RDS";
    // Markers on the pilot and on RDS, read from the average.
    FindOn<QComboBox>(f, "MpxPage", "cbMarkerSnap0")->setCurrentIndex(stAverage);
    FindOn<QComboBox>(f, "MpxPage", "cbMarkerSnap1")->setCurrentIndex(stAverage);
    mpx->Chart()->Marker(0)->SetValue(19.0);
    mpx->Chart()->Marker(1)->SetValue(57.0);
    FindOn<QCheckBox>(f, "MpxPage", "chkMkr1")->setChecked(true);
    FindOn<QCheckBox>(f, "MpxPage", "chkMkr2")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return mpx->Chart()->DeltaShown(); }, kTraceWait));
    EXPECT_TRUE(mpx->Chart()->Headers().value(0).startsWith(QStringLiteral("Marker1: X=19.000")));
    SaveShot(f, *mpx->Chart(), QStringLiteral("trace_mpx_spectrum.png"));

    // RF spectrum: the tuned channel is the strongest signal, in the middle.
    f.SetCurrentPage(dpRFSpectrum);
    TTracePage* rf = Find<TTracePage>(f, "FFTPage");
    ASSERT_TRUE(WaitForTrace(rf, SRC_IF, stAverage));
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Collector().AvgThrCnt() > 5; }, kTraceWait));
    const TChartSeries& ifAvg = *rf->Chart()->Trace(stAverage);
    EXPECT_NEAR(PeakIn(ifAvg, -100, 100), PeakIn(ifAvg, -444, 444), 1e-9) << "tuned channel strongest";
    EXPECT_GT(PeakIn(ifAvg, -100, 100), MedianIn(ifAvg, -444, 444) + 20);
    FindOn<QComboBox>(f, "FFTPage", "cbMarkerSnap0")->setCurrentIndex(stAverage);
    FindOn<QCheckBox>(f, "FFTPage", "chkMkr1")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rf->Chart()->Readouts()[0].Shown; }, kTraceWait));
    SaveShot(f, *rf->Chart(), QStringLiteral("trace_rf_spectrum.png"));

    // Oscilloscope: the MPX waveform, triggered on a rise through 0.
    f.SetCurrentPage(dpOscilloscope);
    TTracePage* osc = Find<TTracePage>(f, "OscPage");
    auto* src = FindOn<QComboBox>(f, "OscPage", "cbSRC");
    src->setCurrentIndex(1);
    emit src->activated(1);
    FindOn<QComboBox>(f, "OscPage", "cbTrigDir")->setCurrentIndex(1);
    ASSERT_TRUE(WaitForTrace(osc, SRC_MPX, stTrigger));
    EXPECT_EQ(osc->Chart()->AxisTitle(), QStringLiteral("kHz"));
    EXPECT_EQ(osc->Chart()->Trace(stRAW)->Count(), 0);
    FindOn<QCheckBox>(f, "OscPage", "chkMkr1")->setChecked(true);
    FindOn<QComboBox>(f, "OscPage", "cbMarkerSnap0")->setCurrentIndex(stTrigger);
    osc->Chart()->Marker(0)->SetValue(1.0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return osc->Chart()->Readouts()[0].Shown; }, kTraceWait));
    SaveShot(f, *osc->Chart(), QStringLiteral("trace_oscilloscope.png"));
}

TEST_F(TracePagesSim, FrozenPageKeepsItsPicture) {
    ASSERT_TRUE(WaitForReady(rig)) << rig.History();
    f.SetCurrentPage(dpRFSpectrum);
    TTracePage* rf = Find<TTracePage>(f, "FFTPage");
    ASSERT_TRUE(WaitForTrace(rf, SRC_IF, stAverage));
    FindOn<QCheckBox>(f, "FFTPage", "chkSource")->setChecked(true);
    const TChartSeries& raw = *rf->Chart()->Trace(stRAW);
    ASSERT_TRUE(QTest::qWaitFor([&] { return raw.Count() == 888; }, kTraceWait));

    Find<QPushButton>(f, "btnFreeze")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Session().Freezed(); }, kTraceWait));
    auto values = [&] {
        std::vector<double> v;
        for (int i = 0; i < raw.Count(); ++i)
            v.push_back(raw.YValue(i));
        return v;
    };
    const std::vector<double> held = values();
    // Frames go on arriving and being shown; the picture stays.
    QSignalSpy shown(&rig.Session(), &TReceiverSession::SignalFrameShown);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown.count() >= 3; }, kTraceWait));
    EXPECT_EQ(values(), held);

    Find<QPushButton>(f, "btnFreeze")->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return values() != held; }, kTraceWait));
}

} // namespace
