// The figures of a report: a day and a month of two small days worked out by
// hand, a period without data, and the deviation units.
#include "ComplianceFigures.h"
#include "ComplianceFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// NaN equals NaN here: "no value" is a figure too.
void ExpectFigure(double Actual, double Expected, const char* What) {
    // A NaN expectation needs its own check, because NaN compares unequal to everything, itself
    // included, so EXPECT_NEAR would fail on it; a non-NaN actual is printed in the message.
    if (std::isnan(Expected)) {
        EXPECT_TRUE(std::isnan(Actual)) << What << ": " << Actual;
    } else {
        // The 1e-9 tolerance absorbs the rounding of quotients such as the share 2.0 / 6 or the
        // pilot mean (6 x 6800 + 3 x 7000) / 9 = 6866.67 Hz.
        EXPECT_NEAR(Actual, Expected, 1e-9) << What;
    }
}

// Holds the expected figures of one period, which the cases below fill by position, so every
// initializer must keep the field order. LeftOutMs, MsOver, Up, Lost, Valid, Period and SilenceMs
// are milliseconds.
struct TFiguresCase {
    const char* What;
    QDate First, Last;
    int DaysWithData;
    uint64_t Frames, ValidFrames, LeftOutFrames;
    int64_t LeftOutMs;
    double PeakHz, D99Hz, D999Hz;
    uint64_t Over;
    double Share;
    int64_t MsOver;
    double LimitHz;
    double MaxMPX;
    QDateTime Worst;
    int MPXOver, MPXMeasured;
    double MPXLimit;
    double PilotMin, PilotMean, PilotMax, RFMin, RFMedian, MpathMedian, MpathMax;
    int64_t Up, Lost, Valid, Period;
    double Floor;
    bool RBDS;
    int Identities;
    int64_t SilenceMs;
    double SilenceDb;
};

constexpr int64_t FigHour = 3'600'000;
constexpr int64_t FigDay = 24 * FigHour;
// This is the expected value of every figure that a period without valid frames cannot have.
const double FigNone = std::nan("");

} // namespace

TEST(ComplianceFigures, DayAndMonthOfKnownDays) {
    using namespace fixture;
    // Day B comes first in the vector, yet the December case takes its limits, floor, mode and
    // silence level from day B as the later date, so the aggregation goes by date, not by vector
    // position.
    const std::vector<TDayStatistics> days = {MakeDayB(), MakeDayA()}; // any order
    // Day B's deviations of 20, 90 and 20 kHz against its 80 kHz limit give one frame over, a
    // share of 1/3; its one minute at +2 dBr is over the 1 dBr limit. December counts 3 frames
    // over, not 2: day A's 75 kHz frame stays over although day B's 80 kHz is the month's limit,
    // so each frame meets its own day's limit. The empty week keeps its 7-day period while every
    // count is 0.
    const TFiguresCase cases[] = {
        // Valid deviations 60, 75, 80, 50, 74.9, 40 kHz: 75 and 80 at or over
        // the limit; the 99th percentile is the 6th of 6.
        {"day A",
         DayA,
         DayA,
         1,
         8,
         6,
         2,
         2000,
         80000,
         80000,
         80000,
         2,
         2.0 / 6,
         2000,
         75000,
         1.5,
         QDateTime(DayA, QTime(10, 0), Qt::UTC),
         1,
         2,
         0,
         6800,
         6800,
         6800,
         50,
         50,
         0.05,
         0.05,
         3 * FigHour,
         FigHour / 2,
         6000,
         FigDay,
         30,
         false,
         1,
         2000,
         -40},
        // The frame over the limit is the second, so it brings its second.
        {"day B",
         DayB,
         DayB,
         1,
         3,
         3,
         0,
         0,
         90000,
         90000,
         90000,
         1,
         1.0 / 3,
         1000,
         80000,
         2.0,
         QDateTime(DayB, QTime(0, 0), Qt::UTC),
         1,
         1,
         1,
         7000,
         7000,
         7000,
         60,
         60,
         0.10,
         0.10,
         FigHour,
         0,
         2000,
         FigDay,
         35,
         true,
         2,
         1000,
         -45},
        // Nine valid frames; RF 50 six times and 60 three times: the median is
        // the 5th, 50; the pilot mean (6 x 6800 + 3 x 7000) / 9; the limits,
        // floor, mode and silence level are the later day's; "RADIO 1" at the
        // start of day B is no change.
        {"December",
         QDate(2026, 12, 1),
         QDate(2026, 12, 31),
         2,
         11,
         9,
         2,
         2000,
         90000,
         90000,
         90000,
         3,
         3.0 / 9,
         3000,
         80000,
         2.0,
         QDateTime(DayB, QTime(0, 0), Qt::UTC),
         2,
         3,
         1,
         6800,
         (6 * 6800 + 3 * 7000) / 9.0,
         7000,
         50,
         50,
         0.05,
         0.10,
         4 * FigHour,
         FigHour / 2,
         8000,
         31 * FigDay,
         35,
         true,
         2,
         3000,
         -45},
        {"a week without data",
         QDate(2026, 12, 1),
         QDate(2026, 12, 7),
         0,
         0,
         0,
         0,
         0,
         FigNone,
         FigNone,
         FigNone,
         0,
         FigNone,
         0,
         FigNone,
         FigNone,
         QDateTime(),
         0,
         0,
         FigNone,
         FigNone,
         FigNone,
         FigNone,
         FigNone,
         FigNone,
         FigNone,
         FigNone,
         0,
         0,
         0,
         7 * FigDay,
         FigNone,
         false,
         0,
         0,
         FigNone},
    };
    // Every case reads the same two days, and only First and Last choose which of them fall in the
    // period.
    for (const TFiguresCase& c : cases) {
        SCOPED_TRACE(c.What);
        const TComplianceFigures f = FiguresOf(days, c.First, c.Last);
        EXPECT_EQ(f.First, c.First);
        EXPECT_EQ(f.Last, c.Last);
        EXPECT_EQ(f.DaysWithData, c.DaysWithData);
        EXPECT_EQ(f.Frames, c.Frames);
        EXPECT_EQ(f.ValidFrames, c.ValidFrames);
        EXPECT_EQ(f.LeftOutFrames, c.LeftOutFrames);
        EXPECT_EQ(f.LeftOutMs, c.LeftOutMs);
        ExpectFigure(f.PeakDeviationHz, c.PeakHz, "peak");
        ExpectFigure(f.Deviation99Hz, c.D99Hz, "99th percentile");
        ExpectFigure(f.Deviation999Hz, c.D999Hz, "99.9th percentile");
        EXPECT_EQ(f.FramesOverLimit, c.Over);
        ExpectFigure(f.ShareOverLimit, c.Share, "share over");
        EXPECT_EQ(f.MsOverLimit, c.MsOver);
        ExpectFigure(f.DeviationLimitHz, c.LimitHz, "deviation limit");
        ExpectFigure(f.MaxMPXPowerDbr, c.MaxMPX, "max MPX power");
        EXPECT_EQ(f.WorstMPXMinute, c.Worst);
        EXPECT_EQ(f.MPXMinutesOverLimit, c.MPXOver);
        EXPECT_EQ(f.MPXMinutesMeasured, c.MPXMeasured);
        ExpectFigure(f.MPXPowerLimitDbr, c.MPXLimit, "MPX limit");
        ExpectFigure(f.PilotMinHz, c.PilotMin, "pilot min");
        ExpectFigure(f.PilotMeanHz, c.PilotMean, "pilot mean");
        ExpectFigure(f.PilotMaxHz, c.PilotMax, "pilot max");
        ExpectFigure(f.RFMinDbuv, c.RFMin, "RF min");
        ExpectFigure(f.RFMedianDbuv, c.RFMedian, "RF median");
        ExpectFigure(f.MultipathMedian, c.MpathMedian, "multipath median");
        ExpectFigure(f.MultipathMax, c.MpathMax, "multipath max");
        EXPECT_EQ(f.LinkUpMs, c.Up);
        EXPECT_EQ(f.LinkLostMs, c.Lost);
        EXPECT_EQ(f.ValidMs, c.Valid);
        EXPECT_EQ(f.PeriodMs, c.Period);
        ExpectFigure(f.ValidityFloorDbuv, c.Floor, "validity floor");
        EXPECT_EQ(f.RBDS, c.RBDS);
        EXPECT_EQ(int(f.Identities.size()), c.Identities);
        EXPECT_EQ(f.AudioSilenceMs, c.SilenceMs);
        ExpectFigure(f.AudioSilenceDb, c.SilenceDb, "audio silence level");
        // None of these periods has enough identity changes to set IdentitiesCut.
        EXPECT_FALSE(f.IdentitiesCut);
        // Left-out frames enter no bin, so the 1 kHz bins add up to the valid frames, not to all
        // frames: 6 of 8 for day A.
        uint64_t histogramTotal = 0;
        for (uint64_t n : f.Histogram1kHz) {
            histogramTotal += n;
        }
        EXPECT_EQ(histogramTotal, c.ValidFrames);
    }
}

TEST(ComplianceFigures, SeriesHistogramAndIdentities) {
    using namespace fixture;
    const std::vector<TDayStatistics> days = {MakeDayA(), MakeDayB()};
    const TComplianceFigures day = FiguresOf(days, DayA, DayA);
    // A one-day period gives one value per minute, 24 x 60, and NaN where no frame fell.
    ASSERT_EQ(day.MPXPowerSeries.size(), 1440u);
    // Index 600 is 10 x 60, the 10:00 minute. Its value is the 1.5 dBr that the minute's last
    // frame brings, not the 5 dBr of the four frames before it.
    EXPECT_DOUBLE_EQ(day.MPXPowerSeries[600], 1.5);
    // Index 690 is 11 x 60 + 30, the 11:30 minute.
    EXPECT_DOUBLE_EQ(day.MPXPowerSeries[690], -2.0);
    int measured = 0;
    for (double v : day.MPXPowerSeries) {
        measured += std::isnan(v) ? 0 : 1;
    }
    EXPECT_EQ(measured, 2);
    // The bins are 1 kHz wide and cut downwards: 74.9 kHz lands in bin 74 and 75 kHz in bin 75.
    for (int k : {40, 50, 60, 74, 75, 80}) {
        EXPECT_EQ(day.Histogram1kHz[size_t(k)], 1u) << k;
    }
    EXPECT_EQ(day.Histogram1kHz[99], 0u); // left out

    const TComplianceFigures month = FiguresOf(days, QDate(2026, 12, 1), QDate(2026, 12, 31));
    // A month period gives one value per day instead, 31 for December, at index day - 1.
    ASSERT_EQ(month.MPXPowerSeries.size(), 31u);
    EXPECT_DOUBLE_EQ(month.MPXPowerSeries[12], 1.5); // the 13th's maximum
    EXPECT_DOUBLE_EQ(month.MPXPowerSeries[19], 2.0);
    // December 1 has no data, so its value is NaN.
    EXPECT_TRUE(std::isnan(month.MPXPowerSeries[0]));
    // Day B's "RADIO 1" at 00:00:00 repeats the identity that day A ended on, so it adds no entry
    // and only two remain.
    ASSERT_EQ(month.Identities.size(), 2u);
    EXPECT_EQ(month.Identities[0].Since, QDateTime(DayA, QTime(10, 0), Qt::UTC));
    EXPECT_EQ(month.Identities[0].PI, 0xC201);
    EXPECT_EQ(month.Identities[0].PS, "RADIO 1");
    EXPECT_EQ(month.Identities[1].Since, QDateTime(DayB, QTime(0, 0, 1), Qt::UTC));
    EXPECT_EQ(month.Identities[1].PS, "NEWS");
}

TEST(ComplianceFigures, DeviationUnits) {
    struct TCase {
        double Hz;
        bool RBDS;
        double Value;
        const char* Text;
    };
    // In RBDS mode a deviation is a share of 75 kHz: 75000 Hz is 100 % and 67500 Hz is 90 %. In
    // RDS mode it stays in kHz, so 74900 Hz is 74.9. The text has one decimal, and a NaN deviation
    // reads "-".
    const TCase cases[] = {
        {75000, false, 75.0, "75.0"}, {75000, true, 100.0, "100.0"}, {67500, true, 90.0, "90.0"},
        {74900, false, 74.9, "74.9"}, {FigNone, true, FigNone, "-"},
    };
    for (const TCase& c : cases) {
        ExpectFigure(DeviationInUnit(c.Hz, c.RBDS), c.Value, c.Text);
        EXPECT_EQ(DeviationText(c.Hz, c.RBDS), QString::fromLatin1(c.Text));
    }
    EXPECT_EQ(DeviationUnit(false), "kHz");
    EXPECT_EQ(DeviationUnit(true), "%");
}
