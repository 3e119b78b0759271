/*
 * Tests for TValueCollector, which stores incoming samples by the receiver's own millisecond
 * counter and derives several things from them. Each sample updates the min/max/average statistics
 * and a history whose absolute times are anchored to the first arrival. Samples close in time
 * merge, and the history is trimmed in batches. When deviation counting is switched on, a
 * distribution keyed by values rounded to hundredths is also updated. That distribution is seeded
 * with 0 and both limits on the first value, and its overshoot percentages are recomputed as
 * samples and limit changes arrive. The history and distribution are read back through FMArray,
 * DevArray, PosFirstLeast and Remove.
 */
#include "ValueCollector.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Arrival time passed with each value; the first value makes it TimeAnchor, and later absolute
// times are this plus the receiver-clock offset.
constexpr int64_t T0 = 1'700'000'000'000;

struct TRoundCase {
    double In;
    double Out;
};

class RoundHundredthTest : public ::testing::TestWithParam<TRoundCase> {};

// 0.125 and 0.375 are exact in binary, so they are true ties: 0.125 goes down to 0.12 and 0.375 up
// to 0.38, and negative ties behave the same way.
TEST_P(RoundHundredthTest, TiesGoToTheEvenHundredth) {
    EXPECT_EQ(TValueCollector::RoundHundredth(GetParam().In), GetParam().Out) << GetParam().In;
}

INSTANTIATE_TEST_SUITE_P(Cases, RoundHundredthTest,
                         ::testing::Values(TRoundCase{75.004, 75.00}, TRoundCase{0.125, 0.12},
                                           TRoundCase{0.375, 0.38}, TRoundCase{0.625, 0.62},
                                           TRoundCase{0.875, 0.88}, TRoundCase{-0.125, -0.12},
                                           TRoundCase{74.996, 75.00}, TRoundCase{80.0, 80.0},
                                           TRoundCase{0.0, 0.0}));

// 0.125 and 0.375 become new points 0.12 and 0.38, while 75.004 rounds onto the seeded lower
// limit, so the five points are 0, 0.12, 0.38, 75 and 80.
TEST(ValueCollector, DistributionRoundsTiesToTheEvenHundredth) {
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(75);
    c.SetDevMax(80);
    c.AddValue(0, 0, T0, 0.125);
    c.AddValue(100, 0, T0, 0.375);
    c.AddValue(200, 0, T0, 75.004);
    ASSERT_NE(c.FindDev(0.12), nullptr);
    EXPECT_EQ(c.FindDev(0.12)->Count, 1u);
    ASSERT_NE(c.FindDev(0.38), nullptr);
    EXPECT_EQ(c.FindDev(0.38)->Count, 1u);
    EXPECT_EQ(c.FindDev(0.13), nullptr);
    EXPECT_EQ(c.FindDev(75.0)->Count, 1u);
    EXPECT_EQ(c.Deviation().size(), 5u);
}

// The single sample of 80 is at or above every point, including the seed at 0, so every overshoot
// is 100%.
TEST(ValueCollector, FirstValueSeedsZeroAndBothLimits) {
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(75);
    c.SetDevMax(80);
    c.AddValue(0, 0, T0, 80.0);
    const auto& d = c.Deviation();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].Value, 0.0);
    EXPECT_EQ(d[0].Count, 0u);
    EXPECT_EQ(d[1].Value, 75.0);
    EXPECT_EQ(d[1].Count, 0u);
    EXPECT_EQ(d[2].Value, 80.0);
    EXPECT_EQ(d[2].Count, 1u);
    for (const auto& e : d) {
        EXPECT_DOUBLE_EQ(e.Overshoot, 100.0);
    }
}

// 75.001 rounds to 75.00 and is counted only in the first of the two equal points.
TEST(ValueCollector, EqualLimitsKeepBothSeedsAndCountTheFirst) {
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(75);
    c.SetDevMax(75);
    c.AddValue(0, 0, T0, 75.001);
    const auto& d = c.Deviation();
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1].Value, 75.0);
    EXPECT_EQ(d[2].Value, 75.0);
    EXPECT_EQ(d[1].Count, 1u);
    EXPECT_EQ(d[2].Count, 0u);
}

TEST(ValueCollector, OvershootCountsSamplesAtOrAboveEachValue) {
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(75);
    c.SetDevMax(80);
    uint32_t t = 0;
    // Every sample is 100 ms apart, so none merge; rounded, the values are 80, 70, 75, 80, 75.
    for (double v : {80.0, 70.0, 75.0, 79.996, 74.999}) {
        c.AddValue(t, 0, T0 + t, v);
        t += 100;
    }
    // 74.999 and 75.0 fall together; 79.996 counts as 80.00.
    const auto& d = c.Deviation();
    ASSERT_EQ(d.size(), 4u);
    const std::vector<double> values = {0, 70, 75, 80};
    const std::vector<uint32_t> counts = {0, 1, 2, 2};
    // Overshoot is the share of all five samples at or above a point: at 75 it is four of five
    // (80%), and at 80 it is two of five (40%).
    const std::vector<double> overshoot = {100, 100, 80, 40};
    for (size_t i = 0; i < d.size(); ++i) {
        EXPECT_EQ(d[i].Value, values[i]);
        EXPECT_EQ(d[i].Count, counts[i]);
        EXPECT_DOUBLE_EQ(d[i].Overshoot, overshoot[i]);
    }
    // The first point's tIncrement holds the number of samples counted, here five.
    EXPECT_EQ(d[0].tIncrement, 5u);
    ASSERT_NE(c.FindDev(75.0), nullptr);
    EXPECT_EQ(c.FindDev(75.0)->Count, 2u);
    // FindDev matches only existing points, so 76 gives nothing.
    EXPECT_EQ(c.FindDev(76.0), nullptr);
}

// A limit changed while the distribution is being counted can be read at
// once: the distribution gets a point there (no samples of its own) holding
// the share of the samples counted so far that reached it.
TEST(ValueCollector, ALimitChangedAfterSeedingHasItsPointAtOnce) {
    struct Case {
        const char* what;
        bool lower; // the lower limit changes, else the upper one
        double limit;
        double overshoot; // % of the five samples at or above the limit
        size_t entries;   // size of the distribution afterwards
    };
    // The five samples below are 70, 75, 80, 86 and 90. Raising the lower limit to 85 adds a point
    // whose overshoot is 40% (86 and 90). Moving it onto 80 reuses the existing point, giving 60%
    // and no new entry. A limit of 85/0.75 is not a whole hundredth, yet FindDev with that same
    // value still finds its point.
    const Case cases[] = {
        {"lower raised between samples", true, 85, 40, 7},
        {"lower onto a sample", true, 80, 60, 6},
        {"lower below every sample", true, 60, 100, 7},
        {"lower above every sample", true, 95, 0, 7},
        {"upper raised", false, 88, 20, 7},
        {"lower between two hundredths", true, 85.0 / 0.75, 0, 7},
    };
    for (const Case& c : cases) {
        TValueCollector col;
        col.SetCalcDeviation(true);
        col.SetDevMin(75);
        col.SetDevMax(80);
        uint32_t t = 0;
        for (double v : {70.0, 75.0, 80.0, 86.0, 90.0}) {
            col.AddValue(t, 0, T0 + t, v);
            t += 100;
        }
        // Six points: the seed 0, 70, the seeded limits 75 and 80 (each holding one sample), 86
        // and 90.
        ASSERT_EQ(col.Deviation().size(), 6u);
        if (c.lower)
            col.SetDevMin(c.limit);
        else
            col.SetDevMax(c.limit);
        const TDevPart* at = col.FindDev(c.limit);
        ASSERT_NE(at, nullptr) << c.what;
        EXPECT_DOUBLE_EQ(at->Overshoot, c.overshoot) << c.what;
        EXPECT_EQ(col.Deviation().size(), c.entries) << c.what;
        // Still ascending, and no sample was added or lost.
        uint32_t samples = 0;
        for (size_t i = 0; i < col.Deviation().size(); ++i) {
            samples += col.Deviation()[i].Count;
            if (i > 0) {
                EXPECT_LT(col.Deviation()[i - 1].Value, col.Deviation()[i].Value) << c.what;
            }
        }
        EXPECT_EQ(samples, 5u) << c.what;
        EXPECT_DOUBLE_EQ(col.Deviation().front().Overshoot, 100.0) << c.what;
        // The old limit keeps its point, and later samples count as before.
        ASSERT_NE(col.FindDev(c.lower ? 75.0 : 80.0), nullptr) << c.what;
        col.AddValue(t, 0, T0 + t, 120.0);
        // The sample of 120 lies above every new limit, so the point's count rises by one out of
        // six. For a lower limit of 85 that gives (2 + 1) / 6 = 50%.
        EXPECT_DOUBLE_EQ(col.FindDev(c.limit)->Overshoot, (c.overshoot * 5 / 100 + 1) / 6 * 100) << c.what;
    }
    // Before the first value there is nothing to put a point into: the first
    // value seeds the limits as they are then.
    TValueCollector fresh;
    fresh.SetCalcDeviation(true);
    fresh.SetDevMin(75);
    fresh.SetDevMin(85);
    // Setting a limit before any value adds no point; only the limit in force at the first value
    // is seeded.
    EXPECT_TRUE(fresh.Deviation().empty());
    fresh.AddValue(0, 0, T0, 90.0);
    ASSERT_NE(fresh.FindDev(85), nullptr);
    EXPECT_EQ(fresh.FindDev(75), nullptr);
}

// Without SetCalcDeviation the seeds still appear, but the sample of 77 is counted nowhere.
TEST(ValueCollector, WithoutDeviationOnlyTheSeedsExist) {
    TValueCollector c;
    c.SetDevMin(75);
    c.SetDevMax(80);
    c.AddValue(0, 0, T0, 77.0);
    ASSERT_EQ(c.Deviation().size(), 3u);
    for (const auto& e : c.Deviation()) {
        EXPECT_EQ(e.Count, 0u);
    }
}

// The seeds 0, -5 and -10 start unsorted; adding 3 leaves them in ascending order with 3 at the
// end.
TEST(ValueCollector, UnsortedSeedsAreSortedByTheFirstNewValue) {
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(-5); // nonsense limits from a damaged configuration
    c.SetDevMax(-10);
    c.AddValue(0, 0, T0, 3.0);
    const auto& d = c.Deviation();
    ASSERT_EQ(d.size(), 4u);
    EXPECT_EQ(d[0].Value, -10.0);
    EXPECT_EQ(d[1].Value, -5.0);
    EXPECT_EQ(d[2].Value, 0.0);
    EXPECT_EQ(d[3].Value, 3.0);
    EXPECT_DOUBLE_EQ(d[3].Overshoot, 100.0);
}

struct TMergeCase {
    const char* Name;
    std::vector<uint32_t> Times;
    // 0 keeps the larger value, 1 takes the mean, and 7 keeps the older value (named KeepLarger,
    // Mean and KeepOld below).
    int Mode;
    std::vector<double> Expected;
};

class MergeTest : public ::testing::TestWithParam<TMergeCase> {};

// A new sample less than 100 ms after the second newest entry merges into that entry, and the
// newest entry is left alone. For times 0, 30 and 60, the value 3 merges with 1 (60 ms apart),
// giving {3, 2} when the larger is kept.
TEST_P(MergeTest, SamplesCloserThan100msMergeIntoTheSecondNewest) {
    const auto& p = GetParam();
    TValueCollector c;
    double v = 1.0;
    for (uint32_t t : p.Times) {
        // Every value carries the same arrival time, because only the receiver time decides the
        // merging.
        c.AddValue(t, p.Mode, T0, v);
        v += 1.0;
    }
    std::vector<double> got;
    for (const auto& e : c.Values()) {
        got.push_back(e.Value);
    }
    EXPECT_EQ(got, p.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MergeTest,
    ::testing::Values(TMergeCase{"KeepLarger", {0, 30, 60}, 0, {3.0, 2.0}},
                      TMergeCase{"Mean", {0, 30, 60}, 1, {2.0, 2.0}},
                      TMergeCase{"KeepOld", {0, 30, 60}, 7, {1.0, 2.0}},
                      TMergeCase{"Spread", {0, 300, 350}, 0, {1.0, 2.0, 3.0}},
                      TMergeCase{"Wrap", {0xFFFFFFF0u, 0xFFFFFFF8u, 0x60u}, 0, {1.0, 2.0, 3.0}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ValueCollector, StatisticsBeforeAndAfterValues) {
    TValueCollector c;
    EXPECT_EQ(c.GetMax(), 0.0);
    EXPECT_EQ(c.GetMin(), 0.0);
    EXPECT_EQ(c.GetAverage(), 0.0);
    c.AddValue(0, 0, T0, -3.0);
    c.AddValue(100, 0, T0, 5.0);
    c.AddValue(200, 0, T0, 1.0);
    EXPECT_EQ(c.GetMin(), -3.0);
    EXPECT_EQ(c.GetMax(), 5.0);
    // The mean of -3, 5 and 1 is 1; AverageReset clears only the average, while min and max keep
    // their values.
    EXPECT_DOUBLE_EQ(c.GetAverage(), 1.0);
    c.AverageReset();
    EXPECT_EQ(c.GetAverage(), 0.0);
    EXPECT_EQ(c.GetMax(), 5.0);
}

// Clear empties the history, the distribution, the statistics and both anchors, but keeps
// configuration.
TEST(ValueCollector, ClearKeepsLimitsSpansAndTheSwitch) {
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(60);
    c.SetDevMax(70);
    c.SetWindowSpan(120000);
    c.SetMaxArrayDuration(1800000);
    c.AddValue(5, 0, T0, 65.0);
    c.Clear();
    EXPECT_TRUE(c.Values().empty());
    EXPECT_TRUE(c.Deviation().empty());
    EXPECT_EQ(c.TimeAnchor(), 0);
    EXPECT_EQ(c.RelativeAnchor(), 0u);
    EXPECT_EQ(c.GetMax(), 0.0);
    EXPECT_TRUE(c.CalcDeviation());
    EXPECT_EQ(c.DevMin(), 60.0);
    EXPECT_EQ(c.DevMax(), 70.0);
    EXPECT_EQ(c.WindowSpan(), 120000);
    EXPECT_EQ(c.MaxArrayDuration(), 1800000);
}

TEST(ValueCollector, AbsoluteTimesFollowTheReceiverClock) {
    TValueCollector c;
    c.AddValue(0xFFFFFF00u, 0, T0, 1.0);
    c.AddValue(0xFFFFFFA0u, 0, T0 + 5000, 2.0); // arrival time is ignored
    c.AddValue(0x00000064u, 0, T0 + 9000, 3.0); // the receiver counter wrapped
    ASSERT_EQ(c.Values().size(), 3u);
    EXPECT_EQ(c.TimeAnchor(), T0);
    // 0xFFFFFFA0 - 0xFFFFFF00 = 0xA0 ms after the anchor.
    EXPECT_EQ(c.Values()[1].AbsoluteTime, T0 + 0xA0);
    // The offset is taken modulo 2^32: 0x64 - 0xFFFFFF00 wraps to 0x164.
    EXPECT_EQ(c.Values()[2].AbsoluteTime, T0 + 0x164);
}

// At 100 ms steps, 114 entries span 11.3 s, far beyond the kept 1000 ms, yet none are dropped
// until the 115th value; trimming happens in batches, not with every sample.
TEST(ValueCollector, HistoryIsTrimmedInBatchesOlderThanTheKeptSpan) {
    TValueCollector c;
    c.SetMaxArrayDuration(1000);
    size_t largest = 0;
    for (uint32_t k = 0; k < 115; ++k) {
        c.AddValue(k * 100, 0, T0, k);
        largest = std::max(largest, c.Values().size());
        if (k < 114) {
            EXPECT_EQ(c.Values().size(), k + 1) << k;
        }
    }
    EXPECT_EQ(largest, 114u);
    // Cut-off: the second newest (11200) - 1000 = 10200; the 102 entries
    // older than that went in one batch.
    ASSERT_EQ(c.Values().size(), 13u);
    EXPECT_EQ(c.Values().front().AbsoluteTime, T0 + 10200);
    EXPECT_EQ(c.Values().back().AbsoluteTime, T0 + 11400);
}

struct TPosCase {
    int64_t T;
    int Expected;
};

class PosFirstLeastTest : public ::testing::TestWithParam<TPosCase> {};

TEST_P(PosFirstLeastTest, FindsTheNewestEntryEarlierThanT) {
    TValueCollector c;
    c.AddValue(100, 0, T0, 1);
    c.AddValue(200, 0, T0, 2);
    c.AddValue(300, 0, T0, 3);
    c.AddValue(400, 0, T0, 4);
    // The first value at receiver time 100 is the anchor, so receiver time T maps to T0 + T - 100.
    // T = 100 returns 0, T = 200 returns 0, T = 201 returns 1, and T before the first entry or at
    // or after the newest returns -1.
    EXPECT_EQ(c.PosFirstLeast(T0 + GetParam().T - 100), GetParam().Expected) << GetParam().T;
}

INSTANTIATE_TEST_SUITE_P(Cases, PosFirstLeastTest,
                         ::testing::Values(TPosCase{50, -1}, TPosCase{100, 0}, TPosCase{150, 0},
                                           TPosCase{200, 0}, TPosCase{201, 1}, TPosCase{350, 2},
                                           TPosCase{399, 2}, TPosCase{400, -1}, TPosCase{1000, -1}));

TEST(ValueCollector, PosFirstLeastOnEmptyHistory) {
    TValueCollector c;
    EXPECT_EQ(c.PosFirstLeast(0), -1);
}

struct TRemoveCase {
    int Index;
    int Count;
    // Result: entries left after the removal, or 0 when nothing was removed.
    int Result;
    int Left;
};

class RemoveTest : public ::testing::TestWithParam<TRemoveCase> {};

TEST_P(RemoveTest, RemovesOnlyEntriesPresent) {
    TValueCollector c;
    for (uint32_t k = 0; k < 5; ++k) {
        c.AddValue(k * 100, 0, T0, k);
    }
    const auto& p = GetParam();
    EXPECT_EQ(c.Remove(p.Index, p.Count), p.Result);
    EXPECT_EQ(static_cast<int>(c.Values().size()), p.Left);
}

// The range is clipped to the existing indices. (-2, 3) covers -2 to 0, so only entry 0 goes and 4
// are left. Ranges wholly outside, and zero or negative counts, remove nothing.
INSTANTIATE_TEST_SUITE_P(Cases, RemoveTest,
                         ::testing::Values(TRemoveCase{0, 2, 3, 3}, TRemoveCase{3, 10, 3, 3},
                                           TRemoveCase{5, 1, 0, 5}, TRemoveCase{-2, 3, 4, 4},
                                           TRemoveCase{-5, 3, 0, 5}, TRemoveCase{-1, 1, 0, 5},
                                           TRemoveCase{1, 0, 0, 5}, TRemoveCase{1, -3, 0, 5},
                                           TRemoveCase{0, 5, 0, 0}, TRemoveCase{0, 1000000, 0, 0}));

TEST(ValueCollector, RemoveOnEmptyHistory) {
    TValueCollector c;
    EXPECT_EQ(c.Remove(0, 1), 0);
}

TEST(ValueCollector, HistoryViewSpansAtLeastTheWindow) {
    TValueCollector c;
    // An empty history gives an invalid view.
    EXPECT_FALSE(c.FMArray().Valid);
    c.SetWindowSpan(120000);
    for (uint32_t t = 0; t <= 40000; t += 200) {
        c.AddValue(t, 0, T0, 1.0);
    }
    const auto v = c.FMArray();
    ASSERT_TRUE(v.Valid);
    EXPECT_EQ(v.AxisFrom, T0);
    EXPECT_EQ(v.AxisTo, T0 + 120000);
    // 201 samples span only 40 s, so the axis is stretched to the full 120 s window from the first
    // sample, with every sample still included.
    EXPECT_EQ(v.Time.size(), 201u);
    EXPECT_EQ(v.Value.size(), 201u);
}

TEST(ValueCollector, HistoryViewStartsOneValueBeforeTheWindow) {
    TValueCollector c;
    c.SetWindowSpan(1000);
    for (uint32_t t = 0; t <= 5000; t += 300) {
        c.AddValue(t, 0, T0, t);
    }
    // Newest 4800; window start 3800; newest earlier than that is 3600.
    const auto v = c.FMArray();
    EXPECT_EQ(v.AxisFrom, T0 + 3600);
    EXPECT_EQ(v.AxisTo, T0 + 4800);
    EXPECT_EQ(v.Time.front(), T0 + 3600);
    EXPECT_EQ(v.Value.back(), 4800.0);
}

struct TColourCase {
    double Min, Max;
    bool Negate;
    double Value;
    TDevColour Expected;
};

class DevColourTest : public ::testing::TestWithParam<TColourCase> {};

TEST_P(DevColourTest, ColourDependsOnLimitsAndSide) {
    const auto& p = GetParam();
    TValueCollector c;
    c.SetCalcDeviation(true);
    c.SetDevMin(p.Min);
    c.SetDevMax(p.Max);
    c.AddValue(0, 0, T0, p.Value);
    const auto pts = c.DevArray(p.Negate);
    bool found = false;
    for (const auto& pt : pts) {
        // With Negate the points are mirrored, so the sample is looked up at -Value.
        if (pt.X == (p.Negate ? -p.Value : p.Value)) {
            found = true;
            EXPECT_EQ(pt.Colour, p.Expected);
        }
    }
    EXPECT_TRUE(found);
}

using C = TDevColour;
// Without Negate, a value equal to the lower limit is green, (75, 80] is yellow and above 80 is
// red. With Negate, 75 is yellow and 80 is red, yet with both limits at 75, the value 75 stays
// green.
INSTANTIATE_TEST_SUITE_P(
    Cases, DevColourTest,
    ::testing::Values(TColourCase{75, 75, false, 75, C::Green}, TColourCase{75, 75, false, 75.01, C::Red},
                      TColourCase{75, 75, true, 75, C::Green}, TColourCase{75, 80, false, 75, C::Green},
                      TColourCase{75, 80, false, 77, C::Yellow}, TColourCase{75, 80, false, 80, C::Yellow},
                      TColourCase{75, 80, false, 80.01, C::Red}, TColourCase{75, 80, true, 74.99, C::Green},
                      TColourCase{75, 80, true, 75, C::Yellow}, TColourCase{75, 80, true, 80, C::Red}));

TEST(ValueCollector, DevColourValues) {
    EXPECT_EQ(DevColourValue(TDevColour::Green), 0x008000u);
    EXPECT_EQ(DevColourValue(TDevColour::Yellow), 0x00FFFFu);
    EXPECT_EQ(DevColourValue(TDevColour::Red), 0x0000FFu);
}

TEST(ValueCollector, MeasureTimeWrapsAfter24Hours) {
    EXPECT_EQ(MeasureTimeText(0), QStringLiteral("00:00:00"));
    // 3723.999 s is truncated to 01:02:03, not rounded up.
    EXPECT_EQ(MeasureTimeText(3723999), QStringLiteral("01:02:03"));
    // 25 h 1 min 1 s wraps past 24 hours to 01:01:01, and a negative time shows as zero.
    EXPECT_EQ(MeasureTimeText((25LL * 3600 + 61) * 1000), QStringLiteral("01:01:01"));
    EXPECT_EQ(MeasureTimeText(-5000), QStringLiteral("00:00:00"));
}

} // namespace
