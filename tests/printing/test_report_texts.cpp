// What each report page says: header stamp, legends per page and signal
// page kind, the page range and the margin limits.
#include "printing_test_support.h"

#include "PrintJob.h"
#include "PrinterParams.h"
#include "TColor.h"

#include <QLocale>

using namespace printtest;

// The expected stamp is built with the system locale's long date and time formats, so it holds on
// any machine locale; the frequency always shows two decimals, so 98.5 becomes "98.50".
TEST(ReportTexts, StampHasFrequencyLongDateAndLongTime) {
    const QDateTime at(QDate(2026, 12, 13), QTime(9, 5, 7));
    const QLocale l = QLocale::system();
    EXPECT_EQ(ReportStamp(98.5, at), QStringLiteral("Freq: 98.50 MHz, ") +
                                         l.toString(at.date(), QLocale::LongFormat) + QStringLiteral(", ") +
                                         l.toString(at.time(), QLocale::LongFormat));
    // Three places before the point at most: 107.9 keeps its width.
    EXPECT_TRUE(ReportStamp(107.9, at).startsWith(QStringLiteral("Freq: 107.90 MHz, ")));
    // Every line of the header ends in a newline, the last one too: {"A","B"} gives "A\nB\n".
    EXPECT_EQ(HeaderText({QStringLiteral("A"), QStringLiteral("B")}), QStringLiteral("A\nB\n"));
}

TEST(ReportTexts, FMGraphLegendListsTheVisibleQuantitiesInTheirColours) {
    TDeviceConfig c = DefaultConfig();
    // Eleven quantities are made visible and index 1 is then hidden, so ten captions are expected,
    // in index order.
    for (int i = 0; i < 11; ++i)
        c.Values[i].Visible = 1;
    c.Values[1].Visible = 0; // MPX Pos hidden
    c.Values[0].Color = QColorToTColor(QColor(0x12, 0x34, 0x56));
    // The unit passed here appears only on MPX, MPX Neg, MULTIPATH and PILOT; the other captions
    // keep fixed units.
    const QList<TLegend> l = FMGraphLegend(c, QStringLiteral("%"));
    QStringList captions;
    for (const TLegend& e : l)
        captions << e.Caption;
    EXPECT_EQ(captions,
              (QStringList{"MPX [%]", "MPX Neg [%]", QStringLiteral("RF [dBµV]"), "MULTIPATH [%]",
                           "LEFT [dB]", "RIGHT [dB]", "L+R [dB]", "L-R [dB]", "PILOT [%]", "SCA [kHz]"}));
    // The colour is stored as a TColor and must come back unchanged as a QColor in the first
    // legend entry.
    EXPECT_EQ(l.front().Color, QColor(0x12, 0x34, 0x56));
}

TEST(ReportTexts, DeviationLegendShowsTheLimitsInTheWindowsUnit) {
    TDeviceConfig c = DefaultConfig();
    c.MPXMin = 75.0;
    c.MPXMax = 77.4;
    struct Case {
        double Factor;
        const char* Units;
        QStringList Captions;
    };
    // The kHz limits are divided by Factor: 75.0 / 0.75 = 100.0 and 77.4 / 0.75 = 103.2. The outer
    // captions put a space before the unit and the middle range does not.
    const Case cases[] = {
        {1.0, "kHz", {"<75.0 kHz", "75.0kHz - 77.4kHz", ">77.4 kHz"}},
        {0.75, "%", {"<100.0 %", "100.0% - 103.2%", ">103.2 %"}},
    };
    for (const Case& k : cases) {
        const QList<TLegend> l = DeviationLegend(c, k.Factor, QString::fromLatin1(k.Units));
        ASSERT_EQ(l.size(), 3);
        // The legend colours are green below the range, yellow within it and red above it.
        EXPECT_EQ(l[0].Color, QColor(0x00, 0x80, 0x00));
        EXPECT_EQ(l[1].Color, QColor(0xFF, 0xFF, 0x00));
        EXPECT_EQ(l[2].Color, QColor(0xFF, 0x00, 0x00));
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(l[i].Caption, k.Captions[i]) << k.Units;
    }
}

TEST(ReportTexts, SignalPageLegendAndHeaderFollowTheOpenPage) {
    const TDeviceConfig c = DefaultConfig();
    struct Case {
        TSignalReportKind Kind;
        bool SourceTicked;
        QStringList Legend;
        QStringList Header;
    };
    const QString H = QStringLiteral("Freq: 98.50 MHz, d, t");
    // Only the oscilloscope adds Trigger and leaves WIN out of its header. The MPX spectrum lists
    // Source even when it is unticked, while the RF spectrum drops it. The stereo page has no
    // legend, and its header is H alone.
    const Case cases[] = {
        {TSignalReportKind::Oscilloscope,
         true,
         {"Source", "Average", "Min", "Max", "Trigger"},
         {"Oscilloscope", "ATT=20 dB, SCA=57 kHz, SRC=MPX, " + H}},
        {TSignalReportKind::MPXSpectrum,
         false,
         {"Source", "Average", "Min", "Max"},
         {"MPX Spectrum", "ATT=20 dB, SCA=57 kHz, WIN=Hann, SRC=MPX, " + H}},
        {TSignalReportKind::RFSpectrum,
         true,
         {"Source", "Average", "Min", "Max"},
         {"RF Spectrum", "ATT=20 dB, SCA=57 kHz, WIN=Hann, SRC=MPX, " + H}},
        {TSignalReportKind::RFSpectrum,
         false,
         {"Average", "Min", "Max"},
         {"RF Spectrum", "ATT=20 dB, SCA=57 kHz, WIN=Hann, SRC=MPX, " + H}},
        {TSignalReportKind::StereoMeasure, true, {}, {"Stereo Measure", H}},
    };
    for (const Case& k : cases) {
        TSignalReportState s;
        s.Kind = k.Kind;
        s.Attenuator = ATT_20DB;
        s.Sca = SCA_57;
        s.Source = SRC_MPX;
        s.Window = FFTWIN_HANN;
        s.SourceTicked = k.SourceTicked;
        QStringList legend;
        for (const TLegend& e : SignalLegend(c, s))
            legend << e.Caption;
        EXPECT_EQ(legend, k.Legend) << k.Header.front().toStdString();
        EXPECT_EQ(SignalHeader(s, H), k.Header);
    }
    // The legend takes the trace colours of the configuration.
    TSignalReportState osc;
    const QList<TLegend> l = SignalLegend(c, osc);
    EXPECT_EQ(l[0].Color, TColorToQColor(c.Values[14].Color));
    EXPECT_EQ(l[3].Color, TColorToQColor(c.Values[22].Color));
    EXPECT_EQ(l[4].Color, TColorToQColor(c.Values[27].Color));
}

TEST(ReportTexts, RangeSwapsAndHoldsToThePages) {
    struct Case {
        int From, To, Count, WantFrom, WantTo;
    };
    // Pages count from 1. A reversed range is swapped (3..1 becomes 1..3), and both ends are
    // clamped to the page count: 0..9 over 4 pages gives 1..4, and 5..5 over 3 pages gives 3..3.
    const Case cases[] = {
        {1, 3, 3, 1, 3}, {3, 1, 3, 1, 3}, {2, 2, 4, 2, 2}, {0, 9, 4, 1, 4}, {5, 5, 3, 3, 3}};
    for (const Case& k : cases) {
        const TPrintRange r = NormalizeRange(k.From, k.To, k.Count);
        EXPECT_EQ(r.From, k.WantFrom) << k.From << ".." << k.To;
        EXPECT_EQ(r.To, k.WantTo) << k.From << ".." << k.To;
    }
}

TEST(ReportTexts, MarginLimitsRunFromTheUnprintableBorderToAThirdOfTheSheet) {
    TPrinterParams p;
    p.X_resolution = 600;
    p.Y_resolution = 600;
    p.PageRect = QRect(0, 0, 4960, 7016); // A4 at 600 dpi
    p.Margins = QMargins(100, 120, 80, 140);
    const TMarginLimits left = MarginLimits(p, TMarginSide::Left);
    // Limits are in millimetres, pixels * 25.4 / dpi: 100 px at 600 dpi is about 4.23 mm. The
    // maximum is a third of the sheet, 4960 px wide, so about 69.99 mm.
    EXPECT_NEAR(left.Min, 100 * 25.4 / 600, 1e-9);
    EXPECT_NEAR(left.Max, 4960 * 25.4 / 600 / 3, 1e-9);
    EXPECT_NEAR(MarginLimits(p, TMarginSide::Right).Min, 80 * 25.4 / 600, 1e-9);
    EXPECT_NEAR(MarginLimits(p, TMarginSide::Bottom).Min, 140 * 25.4 / 600, 1e-9);
    // The top limit uses the sheet height: 7016 px gives 297.01 mm, and a third of that is 99.00
    // mm.
    EXPECT_NEAR(MarginLimits(p, TMarginSide::Top).Max, 7016 * 25.4 / 600 / 3, 1e-9);
    // 25.4 mm is one inch, so at 600 dpi it converts back to exactly 600 px.
    EXPECT_EQ(MMToPixels(25.4, 600), 600);
}
