// The chart layer itself: axis formats, series found by tag, per-point
// colours, the after-draw hook, queued and hidden repaints, monochrome and
// the print capture, colouring from a configuration.

#include "ChartAxisFormat.h"
#include "ChartColors.h"
#include "TColor.h"
#include "chart_test_support.h"

#include <QPainter>
#include <QSet>

#include <cmath>

#include <gtest/gtest.h>

namespace {

// Format is the pattern string, Value the input and Expected the exact text.
struct TFormatCase {
    const char* Format;
    double Value;
    const char* Expected;
};

class NumberFormat : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(NumberFormat, FormatsAsTheWindowsWriteIt) {
    const TFormatCase& c = GetParam();
    EXPECT_EQ(TNumberFormat::Parse(QString::fromUtf8(c.Format)).Format(c.Value),
              QString::fromUtf8(c.Expected));
}

// The cases show grouping with commas, at most three decimals with trailing zeros dropped, and the
// suffix kept with or without a space. Rounding to three places can carry: 999.9999 gives "1,000
// kHz" and 99.9996 gives "100 %". -0.0001 rounds to "0" with no minus sign, and
// 0.30000000000000004 loses its float noise. "0.00" forces two decimals, so 3 becomes "3.00". "%"
// appends the sign without scaling, so 50 becomes "50%".
INSTANTIATE_TEST_SUITE_P(
    Cases, NumberFormat,
    ::testing::Values(TFormatCase{"#,##0.### kHz", 1234.5, "1,234.5 kHz"},
                      TFormatCase{"#,##0.### kHz", 75, "75 kHz"},
                      TFormatCase{"#,##0.### kHz", -130, "-130 kHz"}, TFormatCase{"#,##0.###%", 50, "50%"},
                      TFormatCase{"#,##0.###%", 0.12345, "0.123%"}, TFormatCase{"#,##0.###%", -0.0001, "0%"},
                      TFormatCase{"#,##0.### %", 99.9996, "100 %"},
                      TFormatCase{"#,##0.###", -1234567.25, "-1,234,567.25"}, TFormatCase{"0.00", 3, "3.00"},
                      TFormatCase{"#,##0.### ms", 0.30000000000000004, "0.3 ms"},
                      TFormatCase{"#,##0.### kHz", 999.9999, "1,000 kHz"}));

// "nn" becomes Qt's "mm" for minutes, and an existing "mm" is left as it is.
TEST(ClockFormat, MinutesAreWrittenN) {
    EXPECT_EQ(ClockFormatToQt(QStringLiteral("hh:nn")), QStringLiteral("hh:mm"));
    EXPECT_EQ(ClockFormatToQt(QStringLiteral("hh:nn:ss")), QStringLiteral("hh:mm:ss"));
    EXPECT_EQ(ClockFormatToQt(QStringLiteral("hh:mm:ss")), QStringLiteral("hh:mm:ss"));
}

// On 0..2000 and 0..100 the default layout is expected to place ticks at 1000 and 40, which must
// carry the formatted labels.
TEST(ChartAxes, TickLabelsUseTheFormat) {
    TChart chart;
    chart.SetBottomFormat(QStringLiteral("#,##0.### kHz"));
    chart.SetLeftFormat(QStringLiteral("#,##0.###%"));
    chart.SetBottomRange(0, 2000);
    chart.SetLeftRange(0, 100);
    LayOut(chart);
    const QVector<QString> bottom = chart.xAxis->tickVectorLabels();
    ASSERT_FALSE(bottom.isEmpty());
    EXPECT_TRUE(bottom.contains(QStringLiteral("1,000 kHz"))) << bottom.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(chart.yAxis->tickVectorLabels().contains(QStringLiteral("40%")))
        << chart.yAxis->tickVectorLabels().join(QLatin1Char('|')).toStdString();
}

// The axis works in local time because t0 is built as local time, so 12:05 must appear among the
// labels of a 15-minute window.
TEST(ChartAxes, ClockAxisShowsLocalTime) {
    TChart chart;
    chart.SetBottomDateTime(QStringLiteral("hh:nn"));
    const QDateTime t0(QDate(2026, 3, 1), QTime(12, 0));
    // The key is derived from epoch milliseconds through MsToKey.
    chart.SetBottomRange(MsToKey(t0.toMSecsSinceEpoch()), MsToKey(t0.addSecs(15 * 60).toMSecsSinceEpoch()));
    LayOut(chart);
    const QVector<QString> labels = chart.xAxis->tickVectorLabels();
    EXPECT_TRUE(labels.contains(QStringLiteral("12:05"))) << labels.join(QLatin1Char('|')).toStdString();
    // Without seconds in the format every tick is on a whole minute (a
    // 150 s step would label 12:02:30 as "12:02").
    for (int width : {300, 700, 1500}) {
        // Three widths change the tick density; at each one every tick must fall on a multiple of
        // 60 keys and no label may repeat.
        LayOut(chart, QSize(width, 300));
        for (double t : chart.xAxis->tickVector())
            EXPECT_EQ(std::fmod(t, 60.0), 0.0) << width << " " << t;
        const QVector<QString> l = chart.xAxis->tickVectorLabels();
        EXPECT_EQ(QSet<QString>(l.begin(), l.end()).size(), l.size())
            << l.join(QLatin1Char('|')).toStdString();
    }
}

// SeriesByTag returns every series with that tag in the order added, and an unknown tag gives an
// empty list.
TEST(ChartSeries, FoundByTag) {
    TChart chart;
    TChartSeries* a = chart.AddSeries(TSeriesKind::FastLine, 3);
    TChartSeries* b = chart.AddSeries(TSeriesKind::Line, 3);
    chart.AddSeries(TSeriesKind::Area, 4);
    EXPECT_EQ(chart.SeriesByTag(3), (std::vector<TChartSeries*>{a, b}));
    EXPECT_TRUE(chart.SeriesByTag(7).empty());
    // FindSerie wants points: the empty first series is passed over.
    EXPECT_EQ(chart.FindSerie(3), nullptr);
    b->AddXY(1, 2);
    EXPECT_EQ(chart.FindSerie(3), b);
    // Once the earlier series a has a point it wins over b, so FindSerie picks the first series in
    // order that has points.
    a->AddXY(0, 0);
    EXPECT_EQ(chart.FindSerie(3), a);
}

// A point without its own colour takes the series colour whether it was added before or after a
// coloured point.
TEST(ChartSeries, PointColoursAndLookups) {
    TChart chart;
    TChartSeries* s = chart.AddSeries(TSeriesKind::Line, 0);
    s->SetColor(Qt::blue);
    s->AddXY(0, 1);
    s->AddXY(10, 2, Qt::red);
    s->AddXY(20, 3);
    EXPECT_EQ(s->PointColor(0), QColor(Qt::blue)); // added before the first own colour
    EXPECT_EQ(s->PointColor(1), QColor(Qt::red));
    EXPECT_EQ(s->PointColor(2), QColor(Qt::blue));
    // IndexOfX needs an exact X, so 10.0001 gives -1.
    EXPECT_EQ(s->IndexOfX(10), 1);
    EXPECT_EQ(s->IndexOfX(10.0001), -1);
    // At 14 the point at 10 is 4 away and the one at 20 is 6 away, giving index 1; -100 lies
    // before every point and gives index 0.
    EXPECT_EQ(s->NearestIndex(14), 1);
    EXPECT_EQ(s->NearestIndex(-100), 0);
    chart.SetBottomRange(0, 15);
    // With the range 0..15 the points at 0 and 10 are visible and 20 is not, so the last visible
    // index is 1.
    EXPECT_EQ(s->LastVisibleIndex(), 1);
    // SetPoints replaces the points and drops the per-point colours.
    s->SetPoints({1, 2}, {3, 4});
    EXPECT_FALSE(s->HasPointColors());
    EXPECT_EQ(s->Count(), 2);
}

// An area whose segments take the colour of the point they lead to: the
// fill under each segment shows that colour.
TEST(ChartSeries, AreaSegmentsTakeTheColourOfTheirEndPoint) {
    // A white background and white grid mean any other pixel sampled below comes from the area
    // fill.
    TChart chart;
    chart.SetBackColor(Qt::white);
    chart.SetGridColor(Qt::white);
    chart.SetBottomRange(0, 30);
    chart.SetLeftRange(0, 100);
    TChartSeries* s = chart.AddSeries(TSeriesKind::Area, 1);
    s->AddXY(0, 80, Qt::green);
    s->AddXY(10, 80, Qt::green);
    s->AddXY(20, 80, Qt::yellow);
    s->AddXY(30, 80, Qt::red);
    LayOut(chart);
    const QImage img = chart.RenderImage();
    // Sampling at value 40, under the line at 80, midway in each segment: x 5 lies in the segment
    // ending at the green point, 15 in the one ending at yellow, and 25 in the one ending at red.
    const int y = static_cast<int>(chart.yAxis->coordToPixel(40));
    EXPECT_EQ(Rgb(img, static_cast<int>(chart.xAxis->coordToPixel(5)), y), Rgb(QColor(Qt::green)));
    EXPECT_EQ(Rgb(img, static_cast<int>(chart.xAxis->coordToPixel(15)), y), Rgb(QColor(Qt::yellow)));
    EXPECT_EQ(Rgb(img, static_cast<int>(chart.xAxis->coordToPixel(25)), y), Rgb(QColor(Qt::red)));
    // Above the line: the background.
    EXPECT_EQ(Rgb(img, static_cast<int>(chart.xAxis->coordToPixel(25)),
                  static_cast<int>(chart.yAxis->coordToPixel(95))),
              Rgb(QColor(Qt::white)));
}

// Hooks must run after the plot is drawn, in the order they were added, with Canvas() pointing at
// the live canvas only during the call and null afterwards.
TEST(ChartDrawing, AfterDrawHooksRunInOrderWithTheCanvas) {
    TChart chart;
    chart.SetBottomRange(0, 100);
    chart.SetLeftRange(-10, 10);
    std::vector<int> order;
    QRect plotSeen;
    double x50 = 0, y0 = 0, backX = 0;
    bool canvasDuring = false;
    chart.AddAfterDraw([&](TChartCanvas& c) {
        order.push_back(1);
        plotSeen = c.PlotRect;
        x50 = c.XToPixel(50);
        y0 = c.YToPixel(0);
        backX = c.PixelToX(x50);
        canvasDuring = chart.Canvas() == &c;
        c.Painter.fillRect(QRect(c.PlotRect.topLeft(), QSize(5, 5)), Qt::magenta);
    });
    chart.AddAfterDraw([&](TChartCanvas&) { order.push_back(2); });
    LayOut(chart);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_TRUE(canvasDuring);
    EXPECT_EQ(chart.Canvas(), nullptr);
    EXPECT_EQ(plotSeen, chart.PlotRect());
    // right()+1 is used because QRect::right is inclusive; 50 is the middle of 0..100 and 0 the
    // middle of -10..10, so both land on the plot's centre within a pixel.
    EXPECT_NEAR(x50, (plotSeen.left() + plotSeen.right() + 1) / 2.0, 1.0);
    EXPECT_NEAR(y0, (plotSeen.top() + plotSeen.bottom() + 1) / 2.0, 1.0);
    // PixelToX must invert XToPixel exactly.
    EXPECT_DOUBLE_EQ(backX, 50);
    // What the hook paints lands in images and pictures alike.
    const QImage img = chart.RenderImage();
    EXPECT_EQ(Rgb(img, plotSeen.left() + 2, plotSeen.top() + 2), Rgb(QColor(Qt::magenta)));
    // The black fill means magenta at that pixel can only come from the played picture.
    QImage fromPicture(chart.size(), QImage::Format_RGB32);
    fromPicture.fill(Qt::black);
    QPainter p(&fromPicture);
    chart.CapturePicture().play(&p);
    p.end();
    EXPECT_EQ(Rgb(fromPicture, plotSeen.left() + 2, plotSeen.top() + 2), Rgb(QColor(Qt::magenta)));
}

// Any number of repaint requests in one pass cost one replot, and a chart
// that is not on screen draws nothing until it is shown.
TEST(ChartRepaint, QueuedAndSkippedWhileHidden) {
    TChart chart;
    chart.resize(400, 300);
    // The widget is not shown yet, so the two Repaint calls must not replot.
    chart.setAttribute(Qt::WA_DontShowOnScreen);
    QCoreApplication::processEvents();
    const int created = chart.ReplotCount();
    chart.Repaint();
    chart.Repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(chart.ReplotCount(), created);
    chart.show();
    // Showing must bring a replot; processEvents then flushes any further queued one before the
    // count is read.
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.ReplotCount() >= 1; }));
    QCoreApplication::processEvents();
    const int shown = chart.ReplotCount();
    for (int i = 0; i < 5; ++i)
        chart.Repaint();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.ReplotCount() > shown; }));
    QCoreApplication::processEvents();
    // Five requests in one pass must cost exactly one replot.
    EXPECT_EQ(chart.ReplotCount(), shown + 1);
    chart.hide();
    const int hidden = chart.ReplotCount();
    chart.Repaint();
    chart.RepaintOverlays();
    QCoreApplication::processEvents();
    // While hidden, neither Repaint nor RepaintOverlays may replot; showing again must bring at
    // least one.
    EXPECT_EQ(chart.ReplotCount(), hidden);
    chart.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return chart.ReplotCount() > hidden; }));
}

// A 3-px red line runs across at value 5, and rounding y takes the pixel row nearest its centre.
TEST(ChartPrinting, MonochromeDrawsBlackOnWhite) {
    TChart chart;
    chart.SetBackColor(Qt::black);
    chart.SetBottomRange(0, 10);
    chart.SetLeftRange(0, 10);
    TChartSeries* s = chart.AddSeries(TSeriesKind::FastLine, 0);
    s->SetColor(Qt::red);
    s->SetLineWidth(3);
    s->SetPoints({0, 10}, {5, 5});
    LayOut(chart);
    const int y = static_cast<int>(std::lround(chart.yAxis->coordToPixel(5)));
    const int x = static_cast<int>(chart.xAxis->coordToPixel(5));
    EXPECT_EQ(Rgb(chart.RenderImage(), x, y), Rgb(QColor(Qt::red)));
    chart.SetMonochrome(true);
    const QImage mono = chart.RenderImage();
    // Monochrome draws the line black and the background white; 20 px above the line is
    // background.
    EXPECT_EQ(Rgb(mono, x, y), Rgb(QColor(Qt::black)));
    EXPECT_EQ(Rgb(mono, x, y - 20), Rgb(QColor(Qt::white)));
    chart.SetMonochrome(false);
    // Turning monochrome off restores the black screen background, so monochrome does not
    // overwrite the stored back colour.
    EXPECT_EQ(chart.BackColor(), QColor(Qt::black));
    EXPECT_EQ(Rgb(chart.RenderImage(), x, y - 20), Rgb(QColor(Qt::black)));
}

// The print capture draws with Tag 1 and print colours, then puts back
// every colour it changed and the screen tag.
TEST(ChartPrinting, CaptureUsesPrintColoursAndRestoresThem) {
    // The band and cursor are tagged 1, so they are among what the print pass recolours.
    TChart chart;
    chart.resize(500, 300);
    chart.SetBackColor(Qt::black);
    chart.SetAxisColor(Qt::white);
    chart.SetGridColor(Qt::white);
    TChartColorBand* band = chart.AddColorBand(Qt::Horizontal, 1);
    band->SetColor(Qt::blue);
    band->SetTransparency(10);
    TChartCursor* cursor = chart.AddCursor(TCursorStyle::Vertical, 1);
    cursor->SetColor(Qt::cyan);
    std::vector<std::pair<int, bool>> seen;
    QColor backDuring;
    chart.AddAfterDraw([&](TChartCanvas& c) {
        seen.emplace_back(c.Tag, c.Monochrome);
        backDuring = chart.BackColor();
    });
    TChartPrintCapture cap = chart.CaptureForPrint();
    // The capture runs the hooks twice with Tag 1, first in colour and then monochrome, and the
    // background is white while they run.
    EXPECT_EQ(seen, (std::vector<std::pair<int, bool>>{{1, false}, {1, true}}));
    EXPECT_EQ(backDuring, QColor(Qt::white));
    EXPECT_EQ(cap.Size, QSize(500, 300));
    EXPECT_FALSE(cap.Color.isNull());
    EXPECT_FALSE(cap.Mono.isNull());
    // Afterwards the tag, the monochrome flag and every colour and transparency must be back to
    // their screen values.
    EXPECT_EQ(chart.Tag(), TChart::TagScreen);
    EXPECT_FALSE(chart.Monochrome());
    EXPECT_EQ(chart.BackColor(), QColor(Qt::black));
    EXPECT_EQ(chart.AxisColor(), QColor(Qt::white));
    EXPECT_EQ(chart.GridColor(), QColor(Qt::white));
    EXPECT_EQ(band->Color(), QColor(Qt::blue));
    EXPECT_EQ(band->Transparency(), 10);
    EXPECT_EQ(cursor->Color(), QColor(Qt::cyan));
    // The picture plays back white where the screen shows black.
    QImage played(cap.Size, QImage::Format_RGB32);
    // A red fill shows that the picture covers pixel 2,2 with its own white background.
    played.fill(Qt::red);
    QPainter p(&played);
    cap.Color.play(&p);
    p.end();
    EXPECT_EQ(Rgb(played, 2, 2), Rgb(QColor(Qt::white)));
}

// The entries set here come back as the back, grid and axis colours, and as the pen of cursors and
// bands with a nonzero tag.
TEST(ChartColours, UpdateChartFromValues) {
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    config.Values[17].Color = RGBToTColor(0x101010);
    config.Values[18].Color = RGBToTColor(0x202020);
    config.Values[19].Color = RGBToTColor(0x00FFFF);
    config.Values[20].Color = RGBToTColor(0xC0C0C0);
    config.Values[VV_LINE_WIDTH].Color = 3;
    TChart chart;
    TChartSeries* s = chart.AddSeries(TSeriesKind::FastLine, 0);
    TChartCursor* own = chart.AddCursor(TCursorStyle::Vertical, 0);
    own->SetColor(Qt::magenta);
    TChartCursor* tagged = chart.AddCursor(TCursorStyle::Horizontal, 2);
    TChartColorBand* band = chart.AddColorBand(Qt::Vertical, 1);
    // Tick labels take the axis colour too, and a Tag 0 cursor keeps its own colour.
    UpdateChart(chart, config.Values, VISUAL_VALUE_COUNT - 1);
    EXPECT_EQ(chart.BackColor(), QColor(0x10, 0x10, 0x10));
    EXPECT_EQ(chart.GridColor(), QColor(0x20, 0x20, 0x20));
    EXPECT_EQ(chart.AxisColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(chart.xAxis->tickLabelColor(), QColor(0xC0, 0xC0, 0xC0));
    EXPECT_EQ(own->Color(), QColor(Qt::magenta)); // Tag 0 keeps its colour
    EXPECT_EQ(tagged->Pen().color(), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(band->Color(), QColor(0x00, 0xFF, 0xFF));
    EXPECT_EQ(s->LineWidth(), 3);
    // A damaged width neither vanishes nor floods the plot.
    config.Values[VV_LINE_WIDTH].Color = 0;
    UpdateChart(chart, config.Values, VISUAL_VALUE_COUNT - 1);
    EXPECT_EQ(s->LineWidth(), 1);
    config.Values[VV_LINE_WIDTH].Color = 1 << 30;
    UpdateChart(chart, config.Values, VISUAL_VALUE_COUNT - 1);
    EXPECT_EQ(s->LineWidth(), 10);
}

// Each series takes the colour of the Values entry listed for its tag, and the cursors with tags 0
// and 1 take their own entries.
TEST(ChartColours, UpdateFFTChartByTag) {
    TDeviceConfig config{};
    GetDefaultDeviceConfig(config);
    TChart chart;
    std::vector<TChartSeries*> series;
    for (int tag = 0; tag < 5; ++tag)
        series.push_back(chart.AddSeries(TSeriesKind::Line, tag));
    TChartCursor* m1 = chart.AddCursor(TCursorStyle::Vertical, 0);
    TChartCursor* m2 = chart.AddCursor(TCursorStyle::Vertical, 1);
    UpdateFFTChart(chart, config);
    const int entries[] = {14, 16, 22, 15, 27};
    for (int tag = 0; tag < 5; ++tag)
        EXPECT_EQ(series[static_cast<size_t>(tag)]->Color(),
                  TColorToQColor(config.Values[entries[tag]].Color))
            << tag;
    EXPECT_EQ(m1->Color(), TColorToQColor(config.Values[12].Color));
    EXPECT_EQ(m2->Color(), TColorToQColor(config.Values[13].Color));
}

} // namespace
