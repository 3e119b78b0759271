// The trace pages of a device window without a receiver: the enable rules of
// their selectors, the zoom buttons and jog bars, the axis titles per
// source, the trigger, colours from the configuration, what a hidden window
// draws, and what assistive technology reads.
#include "form_test_support.h"

#include "StereoPage.h"
#include "TColor.h"
#include "TraceChart.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QWheelEvent>

#include <functional>
#include <utility>

using namespace formtest;

namespace {

// The three trace pages that share one layout and are looped over by name; the stereo page has its
// own widgets and is looked up on its own where a test needs it.
constexpr const char* kPages[] = {"OscPage", "MpxPage", "FFTPage"};

// A time-domain frame of one source: sample i is S(i), scaled so that a
// sample of 1000 reads ScaleRef.
RES_RMT_PER_SIGNAL TimeFrame(E_SRC Source, float ScaleRef, const std::function<int(int)>& S) {
    // Value-initialised, so every field the test does not set is zero. With SRate 256 the sample
    // index maps to time as index/256, so the last of the 1024 samples lands at 1023/256 ≈ 3.996
    // on the bottom axis.
    RES_RMT_PER_SIGNAL f{};
    f.Header.CommandID = ID_RES_RMT_PER_SIGNAL;
    f.IsFFT = 0;
    f.Source = Source;
    f.SrcRef = 1000;
    f.ScaleRef = ScaleRef;
    f.SRate = 256;
    f.SigLength = 1024;
    // S must stay within int16_t. For example, S(i) = i - 512 gives -512 .. 511, which with
    // ScaleRef 100 reads -51.2 .. 51.1.
    for (int i = 0; i < 1024; ++i)
        f.SignalS[i] = static_cast<int16_t>(S(i));
    return f;
}

// A window whose pages take clicks (a disconnected window keeps them off).
class PageRig : public ::testing::Test {
protected:
    // rig is declared before f, so it is built first and f binds to a form that already exists.
    PageRig() : rig(BaseConfig(QStringLiteral("Traces"))), f(rig.Form()) { f.EnableForm(true); }
    [[nodiscard]] TTracePage* Page(const char* Name) { return Find<TTracePage>(f, Name); }
    template <class T> T* On(const char* PageName, const char* Name) { return FindOn<T>(f, PageName, Name); }

    Rig rig;
    TDeviceForm& f;
};

// On the oscilloscope the averaging selector is enabled only while a trigger direction is chosen.
// The average box is enabled only while averaging is not Off. Turning the trigger off resets the
// selector to entry 0 and unticks the box.
TEST_F(PageRig, OscilloscopeAveragingFollowsTheTrigger) {
    auto* trig = On<QComboBox>("OscPage", "cbTrigDir");
    auto* avg = On<QComboBox>("OscPage", "cbxAvg");
    auto* box = On<QCheckBox>("OscPage", "chkAverage");
    EXPECT_FALSE(avg->isEnabled());
    EXPECT_EQ(avg->currentIndex(), 0);
    EXPECT_FALSE(box->isEnabled());
    trig->setCurrentIndex(1); // Rise
    EXPECT_TRUE(avg->isEnabled());
    EXPECT_FALSE(box->isEnabled()) << "averaging still Off";
    avg->setCurrentIndex(2);
    EXPECT_TRUE(box->isEnabled());
    box->setChecked(true);
    trig->setCurrentIndex(0); // Off: averaging Off and disabled, the box unticked
    EXPECT_FALSE(avg->isEnabled());
    EXPECT_EQ(avg->currentIndex(), 0);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
}

// On the spectrum pages there is no trigger, so the averaging selector stays enabled. Only the box
// follows it, and entry 0 both disables and unticks the box.
TEST_F(PageRig, SpectrumAverageBoxFollowsItsOwnSelector) {
    for (const char* page : {"MpxPage", "FFTPage"}) {
        auto* avg = On<QComboBox>(page, "cbxAvg");
        auto* box = On<QCheckBox>(page, "chkAverage");
        EXPECT_TRUE(avg->isEnabled()) << page;
        avg->setCurrentIndex(4);
        EXPECT_TRUE(box->isEnabled()) << page;
        box->setChecked(true);
        avg->setCurrentIndex(0);
        EXPECT_FALSE(box->isEnabled()) << page;
        EXPECT_FALSE(box->isChecked()) << page;
    }
    // Entering a spectrum page opens on the average of twenty frames.
    f.SetCurrentPage(dpMPXSpectrum);
    EXPECT_EQ(On<QComboBox>("MpxPage", "cbxAvg")->currentIndex(), 3);
    EXPECT_TRUE(On<QCheckBox>("MpxPage", "chkAverage")->isChecked());
    EXPECT_TRUE(On<QCheckBox>("MpxPage", "chkAverage")->isEnabled());
    EXPECT_FALSE(On<QCheckBox>("MpxPage", "chkSource")->isChecked());
}

// Auto zoom fits the data and pads the left axis by 10 % of its span at each end. The data span
// 51.1 - (-51.2) = 102.3, so each end gains 10.23. The bottom axis gets no padding.
TEST_F(PageRig, ZoomButtonsTakeOverTheAxes) {
    TTracePage* page = Page("OscPage");
    TTraceChart* chart = page->Chart();
    // Left channel, -51.2 .. 51.1 % over 0 .. 3.996 ms.
    TSignalCollector c;
    c.Update(TimeFrame(SRC_LEFT, 100, [](int i) { return i - 512; }));
    page->Redraw(c, SigBit(stRAW), false);
    EXPECT_DOUBLE_EQ(chart->BottomRange().lower, 0);
    EXPECT_DOUBLE_EQ(chart->BottomRange().upper, 1023.0 / 256);
    EXPECT_NEAR(chart->LeftRange().lower, -51.2 - 10.23, 1e-9);
    EXPECT_NEAR(chart->LeftRange().upper, 51.1 + 10.23, 1e-9);

    chart->SetBottomRange(0, 100);
    chart->SetLeftRange(-50, 50);
    // Each zoom-in keeps the centre and scales both spans by 0.8: 100 × 0.8³ = 51.2, which the
    // next checks expect. The first click also clears auto zoom.
    for (int i = 0; i < 3; ++i)
        On<QPushButton>("OscPage", "btnZoomIn")->click();
    EXPECT_FALSE(page->AutoZoom());
    EXPECT_NEAR(chart->BottomRange().size(), 51.2, 1e-9);
    EXPECT_NEAR(chart->BottomRange().center(), 50, 1e-9);
    EXPECT_NEAR(chart->LeftRange().size(), 51.2, 1e-9);
    EXPECT_NEAR(chart->LeftRange().center(), 0, 1e-9);

    // The next frame leaves the axes where the operator put them.
    page->Redraw(c, SigBit(stRAW), false);
    // Auto zoom is off now, so Redraw keeps the spans the buttons set instead of refitting them to
    // the data.
    EXPECT_NEAR(chart->BottomRange().size(), 51.2, 1e-9);

    // "Center" keeps both spans around the data; here the data are wider
    // than the left axis, which is cut by the same amount at both ends.
    chart->SetBottomRange(0, 2);
    chart->SetLeftRange(-10, 10);
    On<QPushButton>("OscPage", "btnCenter")->click();
    // Centering keeps the 2 ms width around the data midpoint 1023/512, so lower = 1023/512 - 1.
    // On the left axis the data midpoint is (-51.2 + 51.1)/2 = -0.05, and the 20-wide span gives
    // -10.05 .. 9.95.
    EXPECT_NEAR(chart->BottomRange().lower, 1023.0 / 512 - 1, 1e-9);
    EXPECT_NEAR(chart->BottomRange().size(), 2, 1e-9);
    EXPECT_NEAR(chart->LeftRange().lower, -10.05, 1e-9);
    EXPECT_NEAR(chart->LeftRange().upper, 9.95, 1e-9);

    struct TSpanCase {
        const char* Button;
        double X0, X1, Y0, Y1;
    };
    // Each case starts from 0..100 on both axes with auto zoom on. The M buttons narrow one axis
    // by 10 % of its span at each end, and the P buttons widen it by the same amount. Zoom out
    // widens both axes.
    for (const TSpanCase& s :
         {TSpanCase{"btnSpanXM", 10, 90, 0, 100}, TSpanCase{"btnSpanXP", -10, 110, 0, 100},
          TSpanCase{"btnSpanYM", 0, 100, 10, 90}, TSpanCase{"btnSpanYP", 0, 100, -10, 110},
          TSpanCase{"btnZoomOut", -10, 110, -10, 110}}) {
        page->SetAutoZoom(true);
        chart->SetBottomRange(0, 100);
        chart->SetLeftRange(0, 100);
        On<QPushButton>("OscPage", s.Button)->click();
        EXPECT_FALSE(page->AutoZoom()) << s.Button;
        EXPECT_NEAR(chart->BottomRange().lower, s.X0, 1e-9) << s.Button;
        EXPECT_NEAR(chart->BottomRange().upper, s.X1, 1e-9) << s.Button;
        EXPECT_NEAR(chart->LeftRange().lower, s.Y0, 1e-9) << s.Button;
        EXPECT_NEAR(chart->LeftRange().upper, s.Y1, 1e-9) << s.Button;
    }
}

TEST_F(PageRig, AJogBarUnticksAutoZoomOnEverySignalPage) {
    auto* stereo = Find<TStereoPage>(f, "StereoPage");
    ASSERT_NE(stereo, nullptr);
    const auto setAll = [&](bool On) {
        for (const char* name : kPages)
            Page(name)->SetAutoZoom(On);
        stereo->SetAutoZoom(On);
    };
    // A bar of a trace page and one of the stereo plot: either reaches all
    // four pages.
    const std::pair<const char*, const char*> bars[] = {{"MpxPage", "scrlbV"}, {"StereoPage", "scrlbLRH"}};
    // A single step on either bar must clear auto zoom on all three trace pages and on the stereo
    // page. setAll re-enables it first, so the second bar is tested from the same state.
    for (const auto& [pageName, barName] : bars) {
        setAll(true);
        QScrollBar* bar = On<QScrollBar>(pageName, barName);
        ASSERT_NE(bar, nullptr) << barName;
        bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
        for (const char* name : kPages)
            EXPECT_FALSE(Page(name)->AutoZoom()) << barName << " on " << name;
        EXPECT_FALSE(stereo->AutoZoom()) << barName << " on the stereo page";
        // The jog bar acts as a spring: after the step it sits at JogRest again, so the next step
        // starts from the same value.
        EXPECT_EQ(bar->value(), TJogChart::JogRest) << barName;
    }
}

TEST_F(PageRig, MouseZoomAndPanHandTheAxesToTheOperator) {
    f.show();
    f.SetCurrentPage(dpRFSpectrum);
    TTracePage* page = Page("FFTPage");
    TTraceChart* chart = page->Chart();
    chart->SetBottomRange(-100, 100);
    chart->SetLeftRange(0, 80);
    chart->replot(QCustomPlot::rpImmediateRefresh);
    const QPointF centre = chart->PlotRect().center();
    // One wheel notch (angle delta 120) at the plot centre must narrow the 200-wide bottom axis
    // and hand the axes to the operator.
    QWheelEvent wheel(centre, chart->mapToGlobal(centre), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(chart, &wheel);
    EXPECT_LT(chart->BottomRange().size(), 200);
    EXPECT_FALSE(page->AutoZoom());

    page->SetAutoZoom(true);
    const QCPRange before = chart->BottomRange();
    QMouseEvent press(QEvent::MouseButtonPress, centre, chart->mapToGlobal(centre), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &press);
    // Dragging 40 px to the right pulls the data along with the cursor. The visible range
    // therefore moves to lower values while its width stays the same.
    const QPointF moved = centre + QPointF(40, 0);
    QMouseEvent move(QEvent::MouseMove, moved, chart->mapToGlobal(moved), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, moved, chart->mapToGlobal(moved), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &release);
    EXPECT_LT(chart->BottomRange().lower, before.lower) << "dragged to the right";
    EXPECT_NEAR(chart->BottomRange().size(), before.size(), 1e-9);
    EXPECT_FALSE(page->AutoZoom());
}

// The left axis title of every source of every page.
struct TTitleCase {
    const char* Page;
    int Entry;
    const char* Title;
};

TEST_F(PageRig, AxisTitlesFollowTheSourceAndMarkersReturnToZero) {
    const TTitleCase cases[] = {
        {"OscPage", 0, "µV"},  {"OscPage", 1, "kHz"}, {"OscPage", 2, "kHz"}, {"OscPage", 3, "kHz"},
        {"OscPage", 4, "%"},   {"OscPage", 5, "%"},   {"OscPage", 6, "%"},   {"OscPage", 7, "%"},
        {"MpxPage", 0, "dBr"}, {"MpxPage", 3, "dBr"}, {"MpxPage", 6, "dBr"}, {"FFTPage", 0, "dBµV"},
        {"FFTPage", 1, "dBr"}, {"FFTPage", 4, "dBr"}, {"FFTPage", 6, "dBr"},
    };
    for (const TTitleCase& c : cases) {
        TTracePage* page = Page(c.Page);
        TTraceChart* chart = page->Chart();
        page->SetAutoZoom(false);
        // A point is planted before each source change, so the count check below proves the change
        // emptied the trace.
        chart->Trace(stRAW)->AddXY(1, 1);
        chart->Marker(0)->SetValue(12);
        chart->Marker(1)->SetValue(34);
        if (chart->TriggerLine() != nullptr)
            chart->TriggerLine()->SetValue(5);
        auto* list = On<QComboBox>(c.Page, "cbSRC");
        list->setCurrentIndex(c.Entry);
        // QComboBox::setCurrentIndex does not emit activated, which Qt sends only for user
        // choices. The test emits it by hand so the page runs its source-change handling.
        emit list->activated(c.Entry);
        EXPECT_EQ(chart->AxisTitle(), QString::fromUtf8(c.Title)) << c.Page << " " << c.Entry;
        EXPECT_TRUE(page->AutoZoom()) << c.Page;
        EXPECT_EQ(chart->Trace(stRAW)->Count(), 0) << "no trace of the source before";
        EXPECT_EQ(chart->Marker(0)->Value(), 0) << c.Page;
        EXPECT_EQ(chart->Marker(1)->Value(), 0) << c.Page;
        // The trigger level is checked on every page, including those without a trigger line,
        // where it must also read zero.
        EXPECT_EQ(chart->TriggerLevel(), 0) << c.Page;
        // The session's trace entry at this page's tab index must carry the source the page now
        // shows.
        EXPECT_EQ(rig.Session().Trace(f.findChild<QTabWidget*>()->indexOf(page)).Source,
                  page->SelectedSource());
    }
    // The deviation sources read in the receiver's deviation unit.
    auto* osc = On<QComboBox>("OscPage", "cbSRC");
    osc->setCurrentIndex(1);
    emit osc->activated(1);
    // With entry 1, a deviation source, selected, AlterRBDS switches its title between % (false)
    // and kHz (true) without touching the bottom axis formats below.
    f.AlterRBDS(false);
    EXPECT_EQ(Page("OscPage")->Chart()->AxisTitle(), QStringLiteral("%"));
    f.AlterRBDS(true);
    EXPECT_EQ(Page("OscPage")->Chart()->AxisTitle(), QStringLiteral("kHz"));
    // Other pages keep their own axes.
    EXPECT_EQ(Page("OscPage")->Chart()->BottomFormat(), QStringLiteral("#,##0.### ms"));
    EXPECT_EQ(Page("FFTPage")->Chart()->BottomFormat(), QStringLiteral("#,##0.### kHz"));
}

// A trigger selection, where the trigger line lies, and where the trace
// then starts.
struct TTriggerCase {
    const char* Name;
    int Direction; // entry of the trigger selector: 1 Rise, 2 Fall
    double Level;
    bool RisesFirst; // high from 100 to 611, else low from 300 to 699
    int Start;       // expected trigger point, -1 none
};

// At ScaleRef 10 the frames read ±10. RisesFirst is high (+10) on samples 100..611, otherwise low
// (-10). The other kind is low on 300..699, otherwise high. The table expects a trigger point only
// for the crossings named in the case names. A level of 20 never crosses, so no trigger point is
// found.
TEST_F(PageRig, TriggerAlignsTheTraceOnTheLevelOfTheTriggerLine) {
    TTracePage* page = Page("OscPage");
    TTraceChart* chart = page->Chart();
    auto* trig = On<QComboBox>("OscPage", "cbTrigDir");
    const TTriggerCase cases[] = {
        {"rise then fall, Rise", 1, 0, true, 100},
        {"rise then fall, Fall: no rise follows", 2, 0, true, -1},
        {"level above the signal", 1, 20, true, -1},
        {"fall then rise, Fall", 2, 5, false, 300},
        {"fall then rise, Rise: no fall follows", 1, 5, false, -1},
    };
    for (const TTriggerCase& c : cases) {
        const bool rises = c.RisesFirst;
        // rises is captured by value, since the lambda is stored in the frame builder's
        // std::function.
        const RES_RMT_PER_SIGNAL frame = TimeFrame(SRC_LEFT, 10, [rises](int i) {
            return rises ? (i >= 100 && i < 612 ? 1000 : -1000) : (i >= 300 && i < 700 ? -1000 : 1000);
        });
        trig->setCurrentIndex(c.Direction);
        chart->TriggerLine()->SetValue(c.Level);
        TSignalCollector sc;
        // DisplaySet also configures the collector: trigger use, direction and level, as checked
        // next. It must run before Update for TriggerStart to see them.
        const TSignalSet set = page->DisplaySet(sc);
        EXPECT_TRUE(SigHas(set, stTrigger)) << c.Name;
        EXPECT_FALSE(SigHas(set, stRAW)) << c.Name;
        EXPECT_TRUE(sc.UseTrigger()) << c.Name;
        EXPECT_EQ(sc.TriggerDir(), c.Direction == 2 ? trgdFall : trgdRise) << c.Name;
        EXPECT_EQ(sc.TriggerValue(), c.Level) << c.Name;
        sc.Update(frame);
        EXPECT_EQ(sc.TriggerStart(), c.Start) << c.Name;
        page->Redraw(sc, set, false);
        const TChartSeries* t = chart->Trace(stTrigger);
        if (c.Start < 0) {
            // No trigger point: the trigger trace is the source trace.
            ASSERT_EQ(t->Count(), 1024) << c.Name;
            EXPECT_EQ(t->YValue(100), sc.Signal(stRAW).SignalV[100]) << c.Name;
        } else {
            // With a trigger point the trace starts at that sample. For example, Start 100 leaves
            // 1024 - 100 - 1 = 923 points, and point 0 equals sample 100.
            EXPECT_EQ(t->Count(), 1024 - c.Start - 1) << c.Name;
            EXPECT_EQ(t->YValue(0), sc.Signal(stRAW).SignalV[static_cast<size_t>(c.Start)]) << c.Name;
        }
        // While the trigger is on, the raw trace is not drawn at all; only the trigger trace is.
        EXPECT_EQ(chart->Trace(stRAW)->Count(), 0) << c.Name;
    }
    // Trigger off: the source trace, no trigger trace.
    trig->setCurrentIndex(0);
    TSignalCollector sc;
    const TSignalSet set = page->DisplaySet(sc);
    EXPECT_TRUE(SigHas(set, stRAW));
    EXPECT_FALSE(SigHas(set, stTrigger));
    EXPECT_FALSE(sc.UseTrigger());
}

TEST_F(PageRig, ColoursFromTheConfiguration) {
    TDeviceConfig c = *rig.Dev().Config();
    for (int e = 0; e < VISUAL_VALUE_COUNT; ++e)
        c.Values[e].Color = static_cast<TColor>(0x010000 * e + 0x000100 * (e * 3 % 256) + 7);
    // The line width is stored in the Color field of its entry; every trace and the trigger line's
    // pen are expected to be 2 wide.
    c.Values[VV_LINE_WIDTH].Color = 2;
    rig.Dev().SetConfig(c);
    auto colour = [&](int e) { return TColorToQColor(c.Values[e].Color); };
    for (const char* name : kPages) {
        TTraceChart* chart = Page(name)->Chart();
        // The configuration entry whose colour each trace tag takes, in tag order.
        const int entries[stCount] = {14, 16, 22, 15, 27};
        for (int tag = 0; tag < stCount; ++tag) {
            EXPECT_EQ(chart->Trace(tag)->Color(), colour(entries[tag])) << name << " tag " << tag;
            EXPECT_EQ(chart->Trace(tag)->LineWidth(), 2) << name;
        }
        EXPECT_EQ(chart->Marker(0)->Color(), colour(12)) << name;
        EXPECT_EQ(chart->Marker(1)->Color(), colour(13)) << name;
        EXPECT_EQ(chart->Marker(0)->Pen().style(), Qt::DashLine) << name;
        EXPECT_EQ(chart->BackColor(), colour(17)) << name;
        if (chart->TriggerLine() != nullptr) {
            EXPECT_EQ(chart->TriggerLine()->Color(), colour(27));
            EXPECT_EQ(chart->TriggerLine()->Pen().width(), 2);
        }
    }
}

TEST_F(PageRig, HiddenWindowDrawsNothingAndClearEmptiesTheTraces) {
    f.SetCurrentPage(dpOscilloscope);
    TTraceChart* chart = Page("OscPage")->Chart();
    TSignalCollector& sc = rig.Session().Collector();
    const RES_RMT_PER_SIGNAL frame = TimeFrame(SRC_IF, 10, [](int i) { return (i % 64) * 10; });
    sc.Update(frame);
    emit rig.Session().SignalFrameShown(frame);
    EXPECT_EQ(chart->Trace(stRAW)->Count(), 0) << "hidden window";

    // For three seconds after a reset the statistics buffer: the chart is
    // only repainted.
    f.show();
    // After Reset the session buffers for some seconds, so a frame then must not fill the trace.
    // The wait allows up to 10 s for buffering to end.
    rig.Session().Reset();
    sc.Update(frame);
    emit rig.Session().SignalFrameShown(frame);
    EXPECT_EQ(chart->Trace(stRAW)->Count(), 0) << "buffering";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rig.Session().IsBufferingSignal(); }, 10000));

    sc.Update(frame);
    emit rig.Session().SignalFrameShown(frame);
    EXPECT_EQ(chart->Trace(stRAW)->Count(), 1024);
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart->ReplotCount() > 0; }, 5000));

    // A frame of the spectrum kind is not the oscilloscope's.
    RES_RMT_PER_SIGNAL spectrum = frame;
    spectrum.IsFFT = 1;
    // The trace is emptied first, so a non-zero count afterwards could only come from the spectrum
    // frame.
    chart->ClearTraces();
    emit rig.Session().SignalFrameShown(spectrum);
    EXPECT_EQ(chart->Trace(stRAW)->Count(), 0);

    sc.Update(frame);
    emit rig.Session().SignalFrameShown(frame);
    EXPECT_EQ(chart->Trace(stRAW)->Count(), 1024);
    // The session's Cleared signal must empty every trace tag, not just the raw one.
    emit rig.Session().Cleared();
    for (int tag = 0; tag < stCount; ++tag)
        EXPECT_EQ(chart->Trace(tag)->Count(), 0) << tag;

    f.hide();
    // Events queued while shown are run before the baseline is taken, so only the frame sent after
    // hiding could raise the count.
    QCoreApplication::processEvents(); // what was queued while shown
    const int replots = chart->ReplotCount();
    sc.Update(frame);
    emit rig.Session().SignalFrameShown(frame);
    QCoreApplication::processEvents(); // a replot would have been queued
    EXPECT_EQ(chart->ReplotCount(), replots);
    EXPECT_EQ(chart->Trace(stRAW)->Count(), 0);
}

TEST_F(PageRig, EveryControlIsNamedAndTheChartsReadOut) {
    for (const char* name : kPages) {
        TTracePage* page = Page(name);
        for (QWidget* w : page->findChildren<QWidget*>()) {
            // Only buttons, combo boxes, scroll bars and charts must carry an accessible name;
            // other child widgets are skipped.
            if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QComboBox*>(w) == nullptr &&
                qobject_cast<QScrollBar*>(w) == nullptr && qobject_cast<TChart*>(w) == nullptr)
                continue;
            QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
            ASSERT_NE(a, nullptr);
            EXPECT_FALSE(a->text(QAccessible::Name).trimmed().isEmpty())
                << name << " " << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
        QAccessibleInterface* chart = QAccessible::queryAccessibleInterface(page->Chart());
        EXPECT_EQ(chart->role(), QAccessible::Chart);
        EXPECT_EQ(chart->text(QAccessible::Name), page->accessibleName());
        EXPECT_FALSE(chart->text(QAccessible::Description).isEmpty());
    }
    // The markers' read-outs and their difference, as text.
    TTracePage* page = Page("FFTPage");
    TTraceChart* chart = page->Chart();
    for (int x = -100; x <= 100; ++x)
        chart->Trace(stAverage)->AddXY(x, 30 + x / 10.0);
    chart->SetBottomRange(-100, 100);
    // The index equals the tag, so both markers snap to the average trace filled above.
    On<QComboBox>("FFTPage", "cbMarkerSnap0")->setCurrentIndex(stAverage);
    On<QComboBox>("FFTPage", "cbMarkerSnap1")->setCurrentIndex(stAverage);
    chart->Marker(1)->SetValue(50);
    On<QCheckBox>("FFTPage", "chkMkr1")->setChecked(true);
    On<QCheckBox>("FFTPage", "chkMkr2")->setChecked(true);
    (void)chart->RenderImage(QSize(600, 400));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(chart);
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("Marker1: X=0.000, Y=30.000; Marker2: X=50.000, "
                                                          "Y=35.000; Delta X:50.000, Delta Y:5.000"));
    EXPECT_EQ(chart->Readouts()[0].Name.isEmpty(), false);
    EXPECT_TRUE(a->text(QAccessible::Description).contains(QStringLiteral("Marker2: X=50.000")));
}

} // namespace
