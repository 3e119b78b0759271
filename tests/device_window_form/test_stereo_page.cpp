// The "Stereo Measure" page on its own: a page drawing from a trace
// collector fed with stereo frames built here, as the device window feeds it.
#include "StereoPage.h"

#include "ChartDrawing.h"
#include "TColor.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <set>

namespace {

// A stereo frame of 512 pairs whose values read as percent (references 1),
// sampled at 96 kHz.
std::unique_ptr<RES_RMT_PER_SIGNAL> StereoFrame(const std::function<int(int)>& Left,
                                                const std::function<int(int)>& Right) {
    auto f = std::make_unique<RES_RMT_PER_SIGNAL>();
    *f = RES_RMT_PER_SIGNAL{};
    f->IsFFT = 0;
    f->Source = SRC_LRMEASURE;
    f->SrcRef = 1.0f;
    f->ScaleRef = 1.0f;
    f->SRate = 96;
    for (int j = 0; j < 512; ++j) {
        f->SignalS[2 * j] = static_cast<int16_t>(Left(j));
        f->SignalS[2 * j + 1] = static_cast<int16_t>(Right(j));
    }
    return f;
}

// Points on an ellipse tilted towards the diagonal: a stereo programme whose
// channels are partly alike, with peaks of about Amplitude.
std::unique_ptr<RES_RMT_PER_SIGNAL> Programme(int Amplitude) {
    const auto at = [Amplitude](int j, double phase) {
        return static_cast<int>(std::lround(Amplitude * std::sin(j * 0.0491 + phase)));
    };
    return StereoFrame([at](int j) { return at(j, 0.0); }, [at](int j) { return at(j, 0.7); });
}

std::unique_ptr<RES_RMT_PER_SIGNAL> Constant(int Left, int Right) {
    return StereoFrame([Left](int) { return Left; }, [Right](int) { return Right; });
}

QRgb Rgb(const QImage& Image, int X, int Y) {
    return Image.pixel(X, Y) & 0x00FFFFFFu;
}

// A page with a collector of its own, laid out and on the (offscreen)
// screen; "Reset" and "Max" redraw at once as in the window.
struct StereoRig {
    TSignalCollector Collector;
    TStereoPage Page;
    TDeviceConfig Config{};

    StereoRig() {
        GetDefaultDeviceConfig(Config);
        Page.SetCollector(&Collector);
        Page.ApplyConfig(Config);
        QObject::connect(&Page, &TStereoPage::RedrawWanted, &Page, [this] { Page.ShowFrame(false); });
        Page.resize(800, 600);
        Page.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&Page));
    }
    void Feed(const RES_RMT_PER_SIGNAL& Frame) {
        Collector.Update(Frame);
        Page.ShowFrame(false);
    }
    TStereoPlot& Plot() { return *Page.Plot(); }
    template <class T> T* Control(const char* Name) {
        T* c = Page.findChild<T*>(QString::fromLatin1(Name));
        EXPECT_NE(c, nullptr) << Name;
        return c;
    }
};

void ExpectRange(const QCPRange& Range, double Lower, double Upper, const char* What) {
    EXPECT_NEAR(Range.lower, Lower, 1e-9) << What;
    EXPECT_NEAR(Range.upper, Upper, 1e-9) << What;
}

} // namespace

// Every drawing mode fills the point series, shown or not, so the extent and
// the automatic axes come out the same in all three.
TEST(StereoPage, EveryDrawModeFillsThePointsAndZoomsAlike) {
    struct ModeCase {
        TLRDrawMode Mode;
        bool PathShown;
        bool LineShown;
        int PointSize;
    };
    const ModeCase cases[] = {{TLRDrawMode::Cloud, true, false, 1},
                              {TLRDrawMode::Path, true, true, 0},
                              {TLRDrawMode::Star, false, false, 0}};
    std::optional<QCPRange> across;
    std::optional<QCPRange> up;
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.Mode));
        StereoRig rig;
        rig.Control<QComboBox>("cbxLRDraw")->setCurrentIndex(static_cast<int>(c.Mode));
        EXPECT_EQ(rig.Page.DrawMode(), c.Mode);
        rig.Feed(*Programme(40));
        TStereoPlot& plot = rig.Plot();
        EXPECT_EQ(plot.srLRPath->Active(), c.PathShown);
        EXPECT_EQ(plot.srLRPath->LineVisible(), c.LineShown);
        EXPECT_EQ(plot.srLRPath->PointSize(), c.PointSize);
        EXPECT_EQ(plot.srLRStar->Active(), c.Mode == TLRDrawMode::Star);
        ASSERT_EQ(plot.srLRPath->Count(), 512);
        // The rays: the origin, then the point, for every pair.
        ASSERT_EQ(plot.srLRStar->Count(), 1024);
        for (int j = 0; j < 512; j += 97) {
            EXPECT_EQ(plot.srLRStar->XValue(2 * j), 0.0);
            EXPECT_EQ(plot.srLRStar->YValue(2 * j), 0.0);
            EXPECT_EQ(plot.srLRStar->XValue(2 * j + 1), plot.srLRPath->XValue(j));
            EXPECT_EQ(plot.srLRStar->YValue(2 * j + 1), plot.srLRPath->YValue(j));
        }
        EXPECT_EQ(rig.Page.Channels()->srLRL->Count(), 512);
        EXPECT_EQ(rig.Page.Channels()->srLRR->YValue(5), plot.srLRPath->YValue(5));
        if (!across) {
            across = plot.BottomRange();
            up = plot.LeftRange();
        }
        ExpectRange(plot.BottomRange(), across->lower, across->upper, "bottom axis");
        ExpectRange(plot.LeftRange(), up->lower, up->upper, "left axis");
    }
}

// "Max" shows the envelope of everything since the last "Reset"; the
// envelope accumulates whether or not it is shown.
TEST(StereoPage, MaxShowsTheAccumulatedEnvelopeAndResetStartsItAfresh) {
    StereoRig rig;
    TStereoPlot& plot = rig.Plot();
    auto* max = rig.Control<QCheckBox>("cbLRMax");
    ASSERT_FALSE(max->isChecked());

    rig.Feed(*Programme(30));
    EXPECT_EQ(plot.srLRMax->Count(), 0) << "unticked: nothing shown";
    EXPECT_GT(rig.Collector.CHull().size(), 3u) << "but the envelope accumulates";
    rig.Feed(*Programme(50));

    // Ticking shows at once the envelope of both frames, closed, and the
    // extent starts again from what is drawn now.
    max->setChecked(true);
    const int hull = static_cast<int>(rig.Collector.CHull().size());
    ASSERT_EQ(plot.srLRMax->Count(), hull + 1);
    EXPECT_EQ(plot.srLRMax->XValue(0), plot.srLRMax->XValue(hull));
    EXPECT_EQ(plot.srLRMax->YValue(0), plot.srLRMax->YValue(hull));
    const auto widest = [&] {
        double m = 0;
        for (int i = 0; i < plot.srLRMax->Count(); ++i)
            m = std::max(m, plot.srLRMax->XValue(i));
        return m;
    };
    EXPECT_EQ(widest(), 50.0);
    EXPECT_EQ(rig.Collector.MaxX(), 50.0);

    // A quieter frame leaves the outline as it was (a corner in the middle
    // of an edge may go); a louder one widens it.
    const auto corners = [&] {
        std::set<std::pair<double, double>> c;
        for (int i = 0; i < plot.srLRMax->Count(); ++i)
            c.insert({plot.srLRMax->XValue(i), plot.srLRMax->YValue(i)});
        return c;
    };
    const std::set<std::pair<double, double>> before = corners();
    const QCPRange extent(rig.Collector.MinY(), rig.Collector.MaxY());
    rig.Feed(*Programme(10));
    const std::set<std::pair<double, double>> after = corners();
    EXPECT_GE(after.size(), before.size() - 2);
    EXPECT_TRUE(std::includes(before.begin(), before.end(), after.begin(), after.end()));
    EXPECT_EQ(rig.Collector.MinY(), extent.lower);
    EXPECT_EQ(rig.Collector.MaxY(), extent.upper);
    rig.Feed(*Programme(70));
    EXPECT_EQ(widest(), 70.0);

    // The extent holds what was drawn since the series last changed; "Max"
    // unticked starts it afresh from the frame on show.
    rig.Feed(*Programme(20));
    EXPECT_EQ(rig.Collector.MaxX(), 70.0);
    max->setChecked(false);
    EXPECT_EQ(plot.srLRMax->Count(), 0);
    EXPECT_EQ(rig.Collector.MaxX(), 20.0);
    max->setChecked(true);
    EXPECT_EQ(widest(), 70.0);

    // "Reset" empties the envelope and the extent at once; the next frame's
    // envelope is that frame's alone.
    rig.Control<QPushButton>("btnResetLRMax")->click();
    EXPECT_TRUE(rig.Collector.CHull().empty());
    EXPECT_EQ(plot.srLRMax->Count(), 0);
    rig.Feed(*Programme(20));
    EXPECT_EQ(widest(), 20.0);
    EXPECT_EQ(rig.Collector.MaxX(), 20.0);
}

// Auto zoom: 10 % room on every side of the extent, which always holds the
// origin; a silent programme still gets axes of some width.
TEST(StereoPage, AutoZoomKeepsTheOriginInViewAndAMinimalSpan) {
    struct ZoomCase {
        const char* Name;
        int Left, Right;
        double X0, X1, Y0, Y1;
    };
    // An axis without extent gets 1 % either side of the origin, and the
    // 10 % room on that.
    for (const ZoomCase& c :
         {ZoomCase{"one quadrant", 40, 30, -4, 44, -3, 33}, ZoomCase{"left only", -20, 0, -22, 2, -1.2, 1.2},
          ZoomCase{"silence", 0, 0, -1.2, 1.2, -1.2, 1.2}}) {
        SCOPED_TRACE(c.Name);
        StereoRig rig;
        rig.Feed(*Constant(c.Left, c.Right));
        ExpectRange(rig.Plot().BottomRange(), c.X0, c.X1, "bottom axis");
        ExpectRange(rig.Plot().LeftRange(), c.Y0, c.Y1, "left axis");
        // The picture can be drawn: the zero cross lies inside the plot.
        const QImage img = rig.Plot().RenderImage();
        EXPECT_FALSE(img.isNull());
        const QRect plot = rig.Plot().PlotRect();
        const double x0 = rig.Plot().xAxis->coordToPixel(0);
        EXPECT_TRUE(std::isfinite(x0));
        EXPECT_GE(x0, plot.left());
        EXPECT_LE(x0, plot.right());
    }

    // Unticked, the axes stay where they were.
    StereoRig rig;
    rig.Control<QCheckBox>("cbLRAutoFit")->setChecked(false);
    rig.Plot().SetBottomRange(-100, 100);
    rig.Feed(*Constant(40, 30));
    ExpectRange(rig.Plot().BottomRange(), -100, 100, "bottom axis");
}

// The frame buttons and the jog bars move the view and stop the axes
// following the data; so does the mouse.
TEST(StereoPage, NavigationUnticksAutoZoom) {
    StereoRig rig;
    TStereoPlot& plot = rig.Plot();
    auto* autoZoom = rig.Control<QCheckBox>("cbLRAutoFit");

    rig.Feed(*Constant(40, 30));
    plot.SetBottomRange(0, 100);
    plot.SetLeftRange(0, 100);
    for (int i = 0; i < 3; ++i)
        rig.Control<QPushButton>("btnLRZoomIn")->click();
    EXPECT_FALSE(autoZoom->isChecked());
    EXPECT_NEAR(plot.BottomRange().size(), 51.2, 1e-9);
    EXPECT_NEAR(plot.LeftRange().center(), 50, 1e-9);
    rig.Feed(*Constant(40, 30));
    EXPECT_NEAR(plot.BottomRange().size(), 51.2, 1e-9) << "the next frame keeps the view";

    // Jog: +10 positions on 0..100 shift the bottom axis to -20..80; letting
    // go puts the thumb back at 40 without moving the axis.
    plot.SetBottomRange(0, 100);
    autoZoom->setChecked(true);
    QScrollBar* jog = plot.HorizontalJog();
    ASSERT_EQ(jog->value(), TStereoPlot::JogRest);
    jog->setSliderDown(true);
    jog->setValue(TStereoPlot::JogRest + 10);
    ExpectRange(plot.BottomRange(), -20, 80, "after the drag");
    jog->setSliderDown(false);
    EXPECT_EQ(jog->value(), TStereoPlot::JogRest);
    ExpectRange(plot.BottomRange(), -20, 80, "after letting go");
    EXPECT_FALSE(autoZoom->isChecked());
    // The vertical bar moves the left axis with the thumb; an arrow step
    // ends its scroll at once.
    plot.SetLeftRange(0, 100);
    plot.VerticalJog()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    ExpectRange(plot.LeftRange(), 2, 102, "one step down");
    EXPECT_EQ(plot.VerticalJog()->value(), TStereoPlot::JogRest);

    // Center keeps the spans and puts the extent (0..40 across) in the middle.
    plot.SetBottomRange(100, 120);
    rig.Control<QPushButton>("btnLRCenter")->click();
    ExpectRange(plot.BottomRange(), 10, 30, "centred");

    // The mouse wheel zooms the plot, and the axes no longer follow.
    autoZoom->setChecked(true);
    const QPoint mid = plot.PlotRect().center();
    QWheelEvent wheel(mid, plot.mapToGlobal(mid), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(&plot, &wheel);
    EXPECT_FALSE(autoZoom->isChecked());
}

// While the buffering banner is due the page only repaints; a collector
// that holds no stereo frame yet fills nothing.
TEST(StereoPage, BufferingAndForeignTracesLeaveTheChartsAsTheyAre) {
    StereoRig rig;
    TStereoPlot& plot = rig.Plot();
    rig.Feed(*Constant(40, 30));
    const QCPRange shown = plot.BottomRange();
    rig.Collector.Update(*Constant(-60, 10));
    rig.Page.ShowFrame(true);
    EXPECT_EQ(plot.srLRPath->XValue(0), 40.0);
    ExpectRange(plot.BottomRange(), shown.lower, shown.upper, "bottom axis");
    rig.Page.SetBanner(QStringLiteral("Buffering..."), false);
    EXPECT_EQ(plot.Banner(), QStringLiteral("Buffering..."));

    StereoRig fresh;
    RES_RMT_PER_SIGNAL scope = *Constant(5, 5);
    scope.Source = SRC_LEFT;
    fresh.Collector.Update(scope);
    fresh.Page.ShowFrame(false);
    EXPECT_EQ(fresh.Plot().srLRPath->Count(), 0);
    EXPECT_EQ(fresh.Page.Channels()->srLRL->Count(), 0);
}

// What the charts look like: the colours of the configuration, the zero
// cross and the title box on the plot, the colour key on the strip.
TEST(StereoPage, ChartsTakeTheirColoursAndDrawTheirOverlays) {
    StereoRig rig;
    const QColor points(0x20, 0xC0, 0x40), envelope(0xE0, 0x80, 0x10), left(0x10, 0x90, 0xF0),
        right(0xF0, 0x30, 0xA0);
    rig.Config.Values[23].Color = QColorToTColor(points);
    rig.Config.Values[24].Color = QColorToTColor(envelope);
    rig.Config.Values[25].Color = QColorToTColor(left);
    rig.Config.Values[26].Color = QColorToTColor(right);
    rig.Page.ApplyConfig(rig.Config);
    TStereoPlot& plot = rig.Plot();
    TStereoChannels& strip = *rig.Page.Channels();
    EXPECT_EQ(plot.srLRPath->Color(), points);
    EXPECT_EQ(plot.srLRStar->Color(), points);
    EXPECT_EQ(plot.srLRMax->Color(), envelope);
    EXPECT_EQ(strip.srLRL->Color(), left);
    EXPECT_EQ(strip.srLRR->Color(), right);

    // One cloud point at (50, -50) on a fixed view, the others at the origin.
    rig.Control<QCheckBox>("cbLRAutoFit")->setChecked(false);
    plot.SetBottomRange(-100, 100);
    plot.SetLeftRange(-100, 100);
    rig.Feed(*StereoFrame([](int j) { return j == 0 ? 50 : 0; }, [](int j) { return j == 0 ? -50 : 0; }));
    QImage img = plot.RenderImage();
    const QRect r = plot.PlotRect();
    const int x0 = static_cast<int>(std::lround(plot.xAxis->coordToPixel(0)));
    const int y0 = static_cast<int>(std::lround(plot.yAxis->coordToPixel(0)));
    const QRgb axis = plot.AxisColor().rgb() & 0xFFFFFF;
    // Away from the grid lines and the letters.
    const int y37 = static_cast<int>(std::lround(plot.yAxis->coordToPixel(37)));
    const int x63 = static_cast<int>(std::lround(plot.xAxis->coordToPixel(-63)));
    EXPECT_EQ(Rgb(img, x0, y37), axis) << "vertical zero line";
    EXPECT_EQ(Rgb(img, x0 - 1, y37), axis);
    EXPECT_EQ(Rgb(img, x63, y0), axis) << "horizontal zero line";
    EXPECT_EQ(Rgb(img, x0 - 1, y0 - 1), axis);
    EXPECT_EQ(Rgb(img, x0 + 8, y37), plot.BackColor().rgb() & 0xFFFFFF);
    const int px = static_cast<int>(std::lround(plot.xAxis->coordToPixel(50)));
    const int py = static_cast<int>(std::lround(plot.yAxis->coordToPixel(-50)));
    EXPECT_EQ(Rgb(img, px, py), points.rgb() & 0xFFFFFF) << "the cloud's point, one crisp pixel";
    EXPECT_NE(Rgb(img, px + 1, py + 1), points.rgb() & 0xFFFFFF);
    // The title box: black frame, pale yellow inside, at the top left.
    const QRect box = plot.TitleBox();
    ASSERT_FALSE(box.isEmpty());
    EXPECT_EQ(box.left(), 0);
    EXPECT_EQ(box.top(), r.top());
    EXPECT_EQ(Rgb(img, box.left(), box.center().y()), 0u);
    EXPECT_EQ(Rgb(img, box.left() + 2, box.top() + 2), ReadoutFill.rgb() & 0xFFFFFF);

    // The strip's colour key: a square in each channel's colour at the top
    // and at the bottom of its plot.
    img = strip.RenderImage();
    const QRect s = strip.PlotRect();
    const int b = (QFontMetrics(strip.font()).height() - 10) / 2;
    EXPECT_EQ(Rgb(img, s.left() + 5, s.top() + b + 5), left.rgb() & 0xFFFFFF);
    EXPECT_EQ(Rgb(img, s.left() + 5, s.bottom() + 1 - b - 5), right.rgb() & 0xFFFFFF);
}

// A screen reader finds every control of the page by its name, the charts
// by theirs, and reads how far the channels swing.
TEST(StereoPage, ControlsAndChartsAreNamedAndTheExtentIsReadable) {
    StereoRig rig;
    for (QWidget* w : rig.Page.findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(w) == nullptr && qobject_cast<QComboBox*>(w) == nullptr &&
            qobject_cast<QAbstractSlider*>(w) == nullptr && qobject_cast<TChart*>(w) == nullptr)
            continue;
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        ASSERT_NE(a, nullptr);
        EXPECT_FALSE(a->text(QAccessible::Name).isEmpty())
            << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    for (const char* name : {"cbxLRDraw", "cbLRMax", "btnResetLRMax", "cbLRAutoFit", "btnLRZoomIn",
                             "btnLRCenter", "btnLRZoomOut", "btnLRSpanXM", "btnLRSpanXP", "btnLRSpanYM",
                             "btnLRSpanYP", "scrlbLRH", "scrlbLRV", "chLR", "chLRch"})
        EXPECT_NE(rig.Page.findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(rig.Plot().accessibleName(), QStringLiteral("Stereo Measure"));
    EXPECT_FALSE(rig.Page.Channels()->accessibleDescription().isEmpty());

    rig.Control<QCheckBox>("cbLRMax")->setChecked(true);
    rig.Feed(*Constant(40, -30));
    const QString description = rig.Plot().accessibleDescription();
    EXPECT_TRUE(
        description.contains(QStringLiteral("Left from 0.0 % to 40.0 %, right from -30.0 % to 0.0 %")))
        << description.toStdString();
    EXPECT_TRUE(description.contains(QStringLiteral("envelope with 1 corner"))) << description.toStdString();
}
