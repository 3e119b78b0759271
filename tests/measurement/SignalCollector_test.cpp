/*
 * Checks TSignalCollector, which turns RES_RMT_PER_SIGNAL frames into scaled traces and keeps
 * derived traces across frames. Normalize scales one frame into a TSignal and reports whether it
 * could; a frame it refuses leaves the traces that Update keeps unchanged. Update refreshes the
 * raw trace, minimum, maximum and average, the trigger search and, for interleaved left/right
 * frames, a point cloud and its convex envelope. ApplySignal turns a chosen set of traces into
 * chart points and grows the MinX..MaxY extent, restarting it when the set changes. Some setters
 * restart the traces, seen as LastSource becoming SRC_COUNT, and Reset empties envelope and
 * extent.
 */
#include "SignalCollector.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Builds a zeroed frame of 1024 samples at SRate 256 and SigLength 1024; sample(i) fills each
// slot, and a null function leaves every sample at zero.
std::unique_ptr<RES_RMT_PER_SIGNAL> Frame(E_SRC src, uint8_t isFFT, float srcRef, float scaleRef,
                                          const std::function<int(int)>& sample = nullptr) {
    auto f = std::make_unique<RES_RMT_PER_SIGNAL>();
    std::memset(f.get(), 0, sizeof(RES_RMT_PER_SIGNAL));
    f->Header.CommandID = ID_RES_RMT_PER_SIGNAL;
    f->IsFFT = isFFT;
    f->Source = src;
    f->SrcRef = srcRef;
    f->ScaleRef = scaleRef;
    f->SRate = 256;
    f->SigLength = 1024;
    for (int i = 0; i < 1024; ++i) {
        const int s = sample ? sample(i) : 0;
        // Any nonzero IsFFT, including the invalid 2 used below, writes the unsigned spectrum
        // array; zero writes the signed time array.
        if (isFFT) {
            f->SignalU[i] = static_cast<uint16_t>(s);
        } else {
            f->SignalS[i] = static_cast<int16_t>(s);
        }
    }
    return f;
}

// One row of the normalization table: a frame, the collector's settings and
// hand-computed values at a few indices.
struct TNormCase {
    const char* Name;
    E_SRC Source;
    uint8_t IsFFT;
    // These go into the frame; AGC lands in AGCGain.
    float SrcRef, ScaleRef, AGC;
    // ATT, UnitsMod and Convert are collector settings, applied before Normalize.
    int ATT;
    double UnitsMod;
    bool Convert;
    int Sample;    // every sample holds this value
    size_t Length; // values stored
    double V;      // expected value of every sample
    double X0, X1; // expected x of the first two values
};

class NormalizeTest : public ::testing::TestWithParam<TNormCase> {};

// Every sample is equal, so checking the first and last value checks the scale of all of them; x
// and value arrays must have the same length.
TEST_P(NormalizeTest, ScalesEveryKindAndSource) {
    const auto& p = GetParam();
    TSignalCollector sc;
    sc.SetConvertUnits(p.Convert);
    sc.SetUnitsMod(p.UnitsMod);
    sc.SetATT(p.ATT);
    auto f = Frame(p.Source, p.IsFFT, p.SrcRef, p.ScaleRef, [&](int) { return p.Sample; });
    f->AGCGain = p.AGC;
    TSignal out;
    ASSERT_TRUE(sc.Normalize(*f, out));
    ASSERT_EQ(out.SignalV.size(), p.Length);
    ASSERT_EQ(out.SignalX.size(), p.Length);
    EXPECT_NEAR(out.SignalV.front(), p.V, 1e-9);
    EXPECT_NEAR(out.SignalV.back(), p.V, 1e-9);
    EXPECT_NEAR(out.SignalX[0], p.X0, 1e-9);
    EXPECT_NEAR(out.SignalX[1], p.X1, 1e-9);
}

// Time x: i / SRate ms (SRate 256). Spectrum x: SRate / SigLength * i = 0.25 i,
// for IF minus SRate / 2 from bin 68 on.
INSTANTIATE_TEST_SUITE_P(
    Rows, NormalizeTest,
    ::testing::Values(
        // 10^((2*10 - 20)/20) * 500 / 1000 * 50 * 10 = 250 uV
        TNormCase{"TimeIF", SRC_IF, 0, 1000, 50, -20, 2, 1, true, 500, 1024, 250.0, 0.0, 1.0 / 256},
        // 10^((10 + 10)/20) = 10 -> 2500 uV
        TNormCase{"TimeIFGain", SRC_IF, 0, 1000, 50, 10, 1, 1, true, 500, 1024, 2500.0, 0.0, 1.0 / 256},
        // 500 / 1000 * 75 / 0.75 = 50 %
        TNormCase{"TimeMPXConverted", SRC_MPX, 0, 1000, 75, 0, 0, 0.75, true, 500, 1024, 50.0, 0, 1.0 / 256},
        TNormCase{"TimePilotConverted", SRC_PILOT, 0, 1000, 75, 0, 0, 0.75, true, -500, 1024, -50.0, 0,
                  1.0 / 256},
        TNormCase{"TimeMPXNotConverted", SRC_MPX, 0, 1000, 75, 0, 0, 0.75, false, 500, 1024, 37.5, 0,
                  1.0 / 256},
        // SCA never converts
        TNormCase{"TimeSCA", SRC_SCA, 0, 1000, 75, 0, 0, 0.75, true, 500, 1024, 37.5, 0, 1.0 / 256},
        TNormCase{"TimeLeft", SRC_LEFT, 0, 200, 10, 5, 3, 1, true, -100, 1024, -5.0, 0, 1.0 / 256},
        // 20 log10((999 + 1) / 1000) - 20 + 2*10 + 5 = 5 dBuV
        TNormCase{"SpectrumIF", SRC_IF, 1, 1000, 5, -20, 2, 1, true, 999, 888, 5.0, 0.25 * 68 - 128,
                  0.25 * 69 - 128},
        // 20 log10((99 + 1) / 1) - 10 = 30 dBr
        TNormCase{"SpectrumMPX", SRC_MPX, 1, 1, -10, 7, 3, 1, true, 99, 512, 30.0, 0.0, 0.25},
        TNormCase{"SpectrumPilot", SRC_PILOT, 1, 1, -10, 7, 3, 0.75, true, 99, 512, 30.0, 0.0, 0.25},
        // a bin of 0 counts as 1: 20 log10(1 / 1) + 20 = 20
        TNormCase{"SpectrumSCAZeroBin", SRC_SCA, 1, 1, 20, 0, 0, 1, true, 0, 1024, 20.0, 0.0, 0.25},
        TNormCase{"SpectrumLMR", SRC_LMR, 1, 1, -10, 0, 0, 1, true, 9, 1024, 10.0, 0.0, 0.25}),
    [](const auto& info) { return std::string(info.param.Name); });

// IsFFT 2 is neither time nor spectrum: Normalize refuses it, and Update keeps the previous raw
// trace, source and type.
TEST(SignalCollector, UnknownFrameKindChangesNothing) {
    TSignalCollector sc;
    auto f = Frame(SRC_LEFT, 0, 1, 1, [](int i) { return i; });
    sc.Update(*f);
    const auto before = sc.Signal(stRAW).SignalV;
    auto g = Frame(SRC_MPX, 2, 1, 1, [](int) { return 7; });
    TSignal out;
    EXPECT_FALSE(sc.Normalize(*g, out));
    sc.Update(*g);
    EXPECT_EQ(sc.Signal(stRAW).SignalV, before);
    EXPECT_EQ(sc.LastSource(), SRC_LEFT);
    EXPECT_EQ(sc.LastType(), 0);
}

// A frame the collector cannot scale (a broken reference, no sample rate)
// must not poison the traces: the average and extremes would otherwise keep
// infinities until the next reset.
TEST(SignalCollector, UnscalableFramesAreDropped) {
    struct Broken {
        const char* Name;
        std::function<void(RES_RMT_PER_SIGNAL&)> Spoil;
    };
    // Each case spoils one field of an otherwise valid IF spectrum frame.
    const Broken cases[] = {
        {"zero reference", [](RES_RMT_PER_SIGNAL& f) { f.SrcRef = 0.0f; }},
        {"NaN reference", [](RES_RMT_PER_SIGNAL& f) { f.SrcRef = std::nanf(""); }},
        {"infinite scale", [](RES_RMT_PER_SIGNAL& f) { f.ScaleRef = INFINITY; }},
        {"no sample rate", [](RES_RMT_PER_SIGNAL& f) { f.SRate = 0; }},
        {"no transform length", [](RES_RMT_PER_SIGNAL& f) { f.SigLength = 0; }},
        {"IF gain not a number", [](RES_RMT_PER_SIGNAL& f) { f.AGCGain = std::nanf(""); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSignalCollector sc;
        auto good = Frame(SRC_IF, 1, 1, 1, [](int i) { return i; });
        sc.Update(*good);
        // After a single frame the maximum equals the average, so one snapshot checks both.
        const auto before = sc.Signal(stAverage).SignalV;
        auto bad = Frame(SRC_IF, 1, 1, 1, [](int i) { return i; });
        c.Spoil(*bad);
        TSignal out;
        EXPECT_FALSE(sc.Normalize(*bad, out));
        sc.Update(*bad);
        EXPECT_EQ(sc.Signal(stAverage).SignalV, before);
        EXPECT_EQ(sc.Signal(stMaximum).SignalV, before);
    }
    // The IF gain only scales IF frames; an MPX scope frame does not read it.
    TSignalCollector sc;
    auto mpx = Frame(SRC_MPX, 0, 1, 1, [](int) { return 3; });
    mpx->AGCGain = std::nanf("");
    TSignal out;
    EXPECT_TRUE(sc.Normalize(*mpx, out));
    // A time trace has no transform length to read either.
    mpx->AGCGain = 0.0f;
    mpx->SigLength = 0;
    EXPECT_TRUE(sc.Normalize(*mpx, out));
}

// With depth index 1 the average is a running mean for six frames, then exponential with weight
// 1/7: 10..60 average 35, and 70 moves it to 35 + 35/7 = 40. Minimum and maximum cover all nine
// frames.
TEST(SignalCollector, AverageIsThePlainMeanThenExponential) {
    TSignalCollector sc;
    sc.SetAvgThr(1); // "5"
    double mean = 0.0;
    for (int k = 1; k <= 9; ++k) {
        const int v = k * 10;
        auto f = Frame(SRC_LEFT, 0, 1, 1, [&](int) { return v; });
        sc.Update(*f);
        if (k <= 6) {
            mean += (v - mean) / k;
        } else {
            mean += (v - mean) / 7.0;
        }
        EXPECT_NEAR(sc.Signal(stAverage).SignalV[3], mean, 1e-9) << k;
    }
    EXPECT_EQ(sc.Signal(stMaximum).SignalV[0], 90.0);
    EXPECT_EQ(sc.Signal(stMinimum).SignalV[0], 10.0);
}

TEST(SignalCollector, OffStillSmoothsWithAThird) {
    TSignalCollector sc;
    // Depth 0 still averages: three zero frames and then 90 give 0 + 90/3 = 30.
    sc.SetAvgThr(0);
    for (int v : {0, 0, 0, 90}) {
        auto f = Frame(SRC_LEFT, 0, 1, 1, [&](int) { return v; });
        sc.Update(*f);
    }
    EXPECT_NEAR(sc.Signal(stAverage).SignalV[0], 30.0, 1e-9);
}

// Same source, but spectrum frames followed by a time frame: the change of kind alone restarts
// minimum, maximum and average from the new raw trace.
TEST(SignalCollector, ANewFrameKindRestartsTheTraces) {
    TSignalCollector sc;
    for (int v : {5, 50, 20}) {
        auto f = Frame(SRC_MPX, 1, 1, 0, [&](int) { return v; });
        sc.Update(*f);
    }
    auto f = Frame(SRC_MPX, 0, 1, 1, [](int i) { return i % 7; });
    sc.Update(*f);
    EXPECT_EQ(sc.LastType(), 0);
    for (int k : {stMinimum, stMaximum, stAverage}) {
        EXPECT_EQ(sc.Signal(k).SignalV, sc.Signal(stRAW).SignalV) << k;
    }
}

TEST(SignalCollector, SettingsThatRestartTheTraces) {
    TSignalCollector sc;
    auto f = Frame(SRC_LEFT, 0, 1, 1, [](int) { return 5; });
    sc.Update(*f);
    sc.Update(*f);
    // AvgThrCnt counts the frames folded into the average.
    EXPECT_EQ(sc.AvgThrCnt(), 2);
    // A new depth zeroes the count but keeps LastSource, so the other traces go on.
    sc.SetAvgThr(1);
    EXPECT_EQ(sc.AvgThrCnt(), 0);
    EXPECT_EQ(sc.LastSource(), SRC_LEFT); // only the average restarts
    sc.SetAvgThr(1);
    // 17 is refused and the depth stays 1.
    sc.SetAvgThr(17); // no such depth
    EXPECT_EQ(sc.AvgThr(), 1);
    // Switching the trigger on restarts every trace; setting the same value again after a frame
    // does not.
    sc.SetUseTrigger(true);
    EXPECT_EQ(sc.LastSource(), SRC_COUNT);
    sc.Update(*f);
    sc.SetUseTrigger(true);
    EXPECT_EQ(sc.LastSource(), SRC_LEFT);
    // A new UnitsMod restarts the traces while conversion is on.
    sc.SetUnitsMod(0.75);
    EXPECT_EQ(sc.LastSource(), SRC_COUNT);
    sc.Update(*f);
    sc.SetConvertUnits(false);
    sc.SetUnitsMod(1.0);
    EXPECT_EQ(sc.LastSource(), SRC_LEFT); // stored, but nothing to restart
    EXPECT_EQ(sc.UnitsMod(), 1.0);
}

// -100 before sample 100, +100 up to 611, -100 from 612 on.
int Pulse(int i) {
    return (i >= 100 && i < 612) ? 100 : -100;
}

// At level 0 the pulse rises at 100 (DirU) and falls at 612 (DirD), and the rising trigger starts
// at the rise because a fall follows it. In falling mode the fall at 612 has no rise after it, so
// no start is found.
TEST(SignalCollector, RiseTriggerNeedsAFallingCrossingAfterIt) {
    TSignalCollector sc;
    sc.SetTriggerValue(0);
    sc.SetTriggerDir(trgdRise);
    auto f = Frame(SRC_LEFT, 0, 1, 1, Pulse);
    sc.Update(*f);
    EXPECT_EQ(sc.TriggerStart(), 100);
    EXPECT_EQ(sc.DirU(), 100);
    EXPECT_EQ(sc.DirD(), 612);

    sc.SetTriggerDir(trgdFall);
    sc.Update(*f);
    EXPECT_EQ(sc.TriggerStart(), -1);
}

TEST(SignalCollector, FallTriggerNeedsARisingCrossingAfterIt) {
    TSignalCollector sc;
    sc.SetTriggerValue(0);
    sc.SetTriggerDir(trgdFall);
    // The mirror case: a fall at 200, a rise at 500, so the start is the fall.
    auto f = Frame(SRC_LEFT, 0, 1, 1, [](int i) { return (i >= 200 && i < 500) ? -50 : 50; });
    sc.Update(*f);
    EXPECT_EQ(sc.TriggerStart(), 200);
}

// The crossings lie 612 − 100 = 512 apart and must be more than TriggerX apart; the closing step,
// 100 to −100, is 200 and must exceed TriggerY. The second run still fails on the step alone, and
// 511 with 199 pass both.
TEST(SignalCollector, TriggerDistanceAndStepLimits) {
    TSignalCollector sc;
    sc.SetTriggerValue(0);
    auto f = Frame(SRC_LEFT, 0, 1, 1, Pulse);
    sc.SetTriggerX(512); // crossings exactly 512 apart are too close
    sc.Update(*f);
    EXPECT_EQ(sc.TriggerStart(), -1);
    sc.SetTriggerX(511);
    sc.SetTriggerY(200); // the closing step is 200, not more
    sc.Update(*f);
    EXPECT_EQ(sc.TriggerStart(), -1);
    sc.SetTriggerY(199);
    sc.Update(*f);
    EXPECT_EQ(sc.TriggerStart(), 100);
}

TEST(SignalCollector, RisingByLessThanOneUnitPerSampleNeverTriggers) {
    TSignalCollector sc;
    sc.SetTriggerValue(0);
    // Half a display unit per sample up through the level, then a sharp fall.
    auto f = Frame(SRC_LEFT, 0, 2, 1, [](int i) { return i < 600 ? i - 300 : -1000; });
    sc.Update(*f);
    EXPECT_EQ(sc.DirU(), 0);
    EXPECT_EQ(sc.TriggerStart(), -1);
}

TEST(SignalCollector, TriggerTraceIsAlignedOnTheTriggerPoint) {
    TSignalCollector sc;
    sc.SetTriggerValue(0);
    sc.SetUseTrigger(true);
    auto flat = Frame(SRC_LEFT, 0, 1, 1, [](int) { return 7; });
    // This flat frame also leaves 7 in every trigger slot, which shows up in the next frame's
    // tail.
    sc.Update(*flat);
    // No crossing: the trigger trace is the source.
    EXPECT_EQ(sc.TriggerStart(), -1);
    EXPECT_EQ(sc.Signal(stTrigger).SignalV, sc.Signal(stRAW).SignalV);

    auto f = Frame(SRC_LEFT, 0, 1, 1, Pulse);
    sc.Update(*f);
    ASSERT_EQ(sc.TriggerStart(), 100);
    // From start 100 the samples shift to index 0: trig[k] is sample k + 100, so trig[511] is
    // sample 611 and trig[923] is sample 1023.
    const auto& trig = sc.Signal(stTrigger).SignalV;
    EXPECT_EQ(trig[0], 100.0);
    EXPECT_EQ(trig[511], 100.0);
    EXPECT_EQ(trig[512], -100.0);
    EXPECT_EQ(trig[923], -100.0);
    EXPECT_EQ(trig[924], 7.0); // the tail keeps the previous frame
    EXPECT_EQ(trig[1023], 7.0);
    // The average follows the aligned part only.
    const auto& avg = sc.Signal(stAverage).SignalV;
    // On the aligned part the second frame is averaged with weight 1/2; past it the first frame's
    // 7 stays.
    EXPECT_NEAR(avg[0], (7.0 + 100.0) / 2, 1e-9);
    EXPECT_NEAR(avg[923], (7.0 - 100.0) / 2, 1e-9);
    EXPECT_EQ(avg[924], 7.0);

    // Trigger and average yield 923 points, one fewer than the 924 aligned values, while the raw
    // trace yields all 1024.
    const auto pts = sc.ApplySignal(SigBit(stTrigger) | SigBit(stAverage) | SigBit(stRAW));
    EXPECT_EQ(pts[stTrigger].X.size(), 1024 - 100 - 1);
    EXPECT_EQ(pts[stAverage].X.size(), 1024 - 100 - 1);
    EXPECT_EQ(pts[stRAW].X.size(), 1024);
}

TEST(SignalCollector, ApplySignalFillsOnlyTheSetAndTracksBounds) {
    TSignalCollector sc;
    auto f = Frame(SRC_LEFT, 0, 1, 1, [](int i) { return 10 + i % 5; });
    sc.Update(*f);
    // Bits 6 and 7 are requested yet come back empty, as does the unrequested minimum.
    const TSignalSet set = SigBit(stRAW) | SigBit(stMaximum) | SigBit(6) | SigBit(7);
    auto pts = sc.ApplySignal(set);
    EXPECT_EQ(pts[stRAW].X.size(), 1024);
    EXPECT_EQ(pts[stMaximum].Y.size(), 1024);
    EXPECT_TRUE(pts[stMinimum].X.isEmpty());
    EXPECT_TRUE(pts[6].X.isEmpty());
    EXPECT_TRUE(pts[7].X.isEmpty());
    // x is time: index 256 at SRate 256 is 1.0.
    EXPECT_EQ(pts[stRAW].X[256], 1.0);
    // The bounds always contain the origin.
    EXPECT_EQ(sc.MinY(), 0.0);
    EXPECT_EQ(sc.MaxY(), 14.0);
    EXPECT_EQ(sc.MinX(), 0.0);
    EXPECT_DOUBLE_EQ(sc.MaxX(), 1023.0 / 256);

    // A lower frame with the same set cannot shrink MaxY; a different set starts the extent again
    // from the new points.
    auto g = Frame(SRC_LEFT, 0, 1, 1, [](int) { return 3; });
    sc.Update(*g);
    (void)sc.ApplySignal(set); // same set: bounds keep growing
    EXPECT_EQ(sc.MaxY(), 14.0);
    (void)sc.ApplySignal(SigBit(stRAW)); // another set: bounds restart
    EXPECT_EQ(sc.MaxY(), 3.0);
}

TEST(SignalCollector, ZoomRangeAddsTheMargin) {
    // The margin is 10% of the span 40, added at both ends: −10 − 4 and 30 + 4.
    const auto r = ZoomRange(-10, 30, 0.1);
    EXPECT_DOUBLE_EQ(r.Min, -14.0);
    EXPECT_DOUBLE_EQ(r.Max, 34.0);
}

// --- stereo measure ---

// Left and right interleaved: pair j is (left(j), right(j)).
std::unique_ptr<RES_RMT_PER_SIGNAL> StereoFrame(const std::function<int(int)>& left,
                                                const std::function<int(int)>& right) {
    // Sample 2j holds left(j) and sample 2j + 1 holds right(j), so 1024 samples make 512 pairs.
    return Frame(SRC_LRMEASURE, 0, 1, 1, [&](int i) { return i % 2 == 0 ? left(i / 2) : right(i / 2); });
}

// Shoelace area of the polygon whose vertices are the hull indices into c, taken in order and
// closed back to the first.
double Area(const std::vector<TVec2>& c, const std::vector<int32_t>& h) {
    double a = 0;
    for (size_t i = 0; i < h.size(); ++i) {
        const TVec2& p = c[static_cast<size_t>(h[i])];
        const TVec2& q = c[static_cast<size_t>(h[(i + 1) % h.size()])];
        a += double(p.X) * q.Y - double(q.X) * p.Y;
    }
    return std::abs(a) / 2;
}

TEST(SignalCollectorStereo, EnvelopeAccumulatesOverFrames) {
    TSignalCollector sc;
    // Left spans −10..10 and right −5..5, and the test expects the hull to be that 20 by 10
    // rectangle.
    auto f1 = StereoFrame([](int j) { return j % 21 - 10; }, [](int j) { return j % 11 - 5; });
    sc.Update(*f1);
    ASSERT_EQ(sc.Coords().size(), 512u);
    const auto hull1 = sc.CHull();
    ASSERT_GE(hull1.size(), 3u);
    const double a1 = Area(sc.Coords(), hull1);
    EXPECT_DOUBLE_EQ(a1, 20.0 * 10.0);

    // A smaller frame cannot shrink the envelope.
    auto f2 = StereoFrame([](int j) { return j % 3 - 1; }, [](int j) { return j % 5 - 2; });
    sc.Update(*f2);
    // The next frame's pairs join the previous hull's points only, so the cloud is 512 plus the
    // old hull and the hull alone carries history.
    EXPECT_EQ(sc.Coords().size(), 512u + hull1.size());
    EXPECT_DOUBLE_EQ(Area(sc.Coords(), sc.CHull()), a1);

    // A wider one enlarges it.
    auto f3 = StereoFrame([](int j) { return j == 7 ? 40 : 0; }, [](int) { return 0; });
    sc.Update(*f3);
    EXPECT_GT(Area(sc.Coords(), sc.CHull()), a1);

    // After a reset the first frame's envelope is its own hull.
    sc.Reset();
    EXPECT_TRUE(sc.CHull().empty());
    sc.Update(*f2);
    EXPECT_EQ(sc.Coords().size(), 512u);
    EXPECT_DOUBLE_EQ(Area(sc.Coords(), sc.CHull()), 2.0 * 4.0);
}

TEST(SignalCollectorStereo, MonoSignalGivesASegment) {
    TSignalCollector sc;
    // Equal channels put every pair on the diagonal, so the hull degenerates to its two ends, or
    // three collinear points, starting at −20.
    auto f = StereoFrame([](int j) { return j % 41 - 20; }, [](int j) { return j % 41 - 20; });
    sc.Update(*f);
    const auto& h = sc.CHull();
    ASSERT_GE(h.size(), 2u);
    ASSERT_LE(h.size(), 3u);
    for (const int32_t i : h) {
        const TVec2& p = sc.Coords()[static_cast<size_t>(i)];
        EXPECT_EQ(p.X, p.Y);
    }
    EXPECT_EQ(sc.Coords()[static_cast<size_t>(h.front())].X, -20.0f);
}

TEST(SignalCollectorStereo, SilentLeftChannelGivesAVerticalSegment) {
    TSignalCollector sc;
    // Left is always 0, so the hull is the two ends of the line x = 0, bottom first.
    auto f = StereoFrame([](int) { return 0; }, [](int j) { return j % 9 - 4; });
    sc.Update(*f);
    const auto& h = sc.CHull();
    ASSERT_EQ(h.size(), 2u);
    EXPECT_EQ(sc.Coords()[static_cast<size_t>(h[0])].Y, -4.0f);
    EXPECT_EQ(sc.Coords()[static_cast<size_t>(h[1])].Y, 4.0f);
}

TEST(SignalCollectorStereo, ChartPointsPerTag) {
    TSignalCollector sc;
    // Left alternates 10 and −6 by pair; right cycles −1, 0, 1, 2.
    auto f = StereoFrame([](int j) { return j % 2 == 0 ? 10 : -6; }, [](int j) { return j % 4 - 1; });
    sc.Update(*f);

    // The star alone does not touch the extent.
    auto pts = sc.ApplySignal(SigBit(LR_TAG_STAR));
    // The star interleaves the origin with each pair, 1024 points for 512 pairs: point 1 is pair
    // 0, (10, −1).
    ASSERT_EQ(pts[LR_TAG_STAR].X.size(), 1024);
    EXPECT_EQ(pts[LR_TAG_STAR].X[0], 0.0);
    EXPECT_EQ(pts[LR_TAG_STAR].Y[0], 0.0);
    EXPECT_EQ(pts[LR_TAG_STAR].X[1], 10.0);
    EXPECT_EQ(pts[LR_TAG_STAR].Y[1], -1.0);
    EXPECT_EQ(sc.MaxX(), 0.0);
    EXPECT_EQ(sc.MinY(), 0.0);

    const TSignalSet set =
        SigBit(LR_TAG_PATH) | SigBit(LR_TAG_LEFT) | SigBit(LR_TAG_RIGHT) | SigBit(LR_TAG_STAR);
    pts = sc.ApplySignal(set);
    // The path is the pairs themselves; left and right plot one channel against the time of its
    // own sample, 2j / 256 for pair j.
    EXPECT_EQ(pts[LR_TAG_PATH].X.size(), 512);
    EXPECT_EQ(pts[LR_TAG_PATH].X[1], -6.0);
    EXPECT_EQ(pts[LR_TAG_PATH].Y[1], 0.0);
    EXPECT_TRUE(pts[LR_TAG_ENVELOPE].X.isEmpty());
    ASSERT_EQ(pts[LR_TAG_LEFT].X.size(), 512);
    EXPECT_DOUBLE_EQ(pts[LR_TAG_LEFT].X[1], 2.0 / 256); // time of sample 2
    EXPECT_EQ(pts[LR_TAG_LEFT].Y[1], -6.0);
    EXPECT_EQ(pts[LR_TAG_RIGHT].Y[3], 2.0);
    // MaxY is 2, not left's 10, so the left and right traces do not widen the extent here; the
    // path's −6..10 by −1..2 does.
    EXPECT_EQ(sc.MinX(), -6.0);
    EXPECT_EQ(sc.MaxX(), 10.0);
    EXPECT_EQ(sc.MinY(), -1.0);
    EXPECT_EQ(sc.MaxY(), 2.0);

    // Ticking "Max": the closed envelope, and the extent restarts once.
    pts = sc.ApplySignal(set | SigBit(LR_TAG_ENVELOPE));
    const auto& env = pts[LR_TAG_ENVELOPE];
    // The envelope is the hull closed by repeating its first vertex.
    ASSERT_EQ(env.X.size(), static_cast<qsizetype>(sc.CHull().size() + 1));
    EXPECT_EQ(env.X.front(), env.X.back());
    EXPECT_EQ(env.Y.front(), env.Y.back());
    EXPECT_EQ(sc.MinX(), -6.0);
    EXPECT_EQ(sc.MaxY(), 2.0);
}

TEST(SignalCollectorStereo, ResetEmptiesEnvelopeAndExtent) {
    TSignalCollector sc;
    auto f = StereoFrame([](int j) { return j % 5; }, [](int j) { return -(j % 3); });
    sc.Update(*f);
    (void)sc.ApplySignal(SigBit(LR_TAG_PATH) | SigBit(LR_TAG_ENVELOPE));
    EXPECT_NE(sc.MaxX(), 0.0);
    // Reset empties hull and extent but keeps the last frame's pairs, which the redraw below still
    // plots.
    sc.Reset();
    EXPECT_TRUE(sc.CHull().empty());
    EXPECT_EQ(sc.MaxX(), 0.0);
    EXPECT_EQ(sc.MinY(), 0.0);
    // A redraw before the next frame still draws the pairs, not a time trace.
    const auto pts = sc.ApplySignal(SigBit(LR_TAG_PATH) | SigBit(LR_TAG_ENVELOPE) | SigBit(LR_TAG_LEFT));
    EXPECT_EQ(pts[LR_TAG_PATH].X.size(), 512);
    EXPECT_TRUE(pts[LR_TAG_ENVELOPE].X.isEmpty());
    EXPECT_EQ(pts[LR_TAG_LEFT].X.size(), 512);
}

} // namespace
