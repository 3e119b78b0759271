/*
 * Tests for the tuner's frequency and meter helpers. They check snapping and clamping of kHz
 * values through validateFreq, conversion to and from 10 kHz display units, the format strings,
 * the deviation units chosen by RDS mode, RF bar counts and the FMC2I channel map. They also check
 * how ScaleBasic turns one raw basic-parameter record into scaled meter values and panel flags.
 */
#include "Freq.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One case: a kHz input and a mode, and the kHz value expected back. For example, 87990 in mode 0
// drops to 87950, 98550 in mode 1 to 98500, and 98570 in mode 2 to 98550. Anything outside 87000
// to 108000 clamps to the nearer edge, even the int32 extremes.
struct TValidateCase {
    int32_t KHz;
    int Mode;
    int32_t Expected;
};

class ValidateFreqTest : public ::testing::TestWithParam<TValidateCase> {};

TEST_P(ValidateFreqTest, SnapsDownAndClamps) {
    const auto& p = GetParam();
    EXPECT_EQ(validateFreq(p.KHz, p.Mode), p.Expected) << p.KHz << " mode " << p.Mode;
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidateFreqTest,
                         ::testing::Values(TValidateCase{87990, 0, 87950}, TValidateCase{108040, 1, 108000},
                                           TValidateCase{86000, 0, 87000}, TValidateCase{86000, 1, 87000},
                                           TValidateCase{86000, 2, 87000}, TValidateCase{98550, 1, 98500},
                                           TValidateCase{98570, 2, 98550}, TValidateCase{108100, 0, 108000},
                                           TValidateCase{-98570, 0, 87000},
                                           TValidateCase{INT32_MAX, 0, 108000},
                                           TValidateCase{INT32_MIN, 1, 87000},
                                           TValidateCase{100000, 0, 100000}));

// The MHz form first rounds to whole kHz. So 98.5499999 becomes 98550, which mode 0 keeps, while
// mode 1 still drops 98.55 to 98500. Infinite-looking values and NaN clamp to the band edges.
TEST(Freq, ValidateFromMHzRoundsToWholeKHzFirst) {
    EXPECT_EQ(validateFreq(0, 98.5), 98500);
    EXPECT_EQ(validateFreq(0, 98.5499999), 98550); // 98549.9999 rounds to 98550
    EXPECT_EQ(validateFreq(1, 98.55), 98500);
    EXPECT_EQ(validateFreq(0, 1e30), 108000);
    EXPECT_EQ(validateFreq(0, -1e30), 87000);
    EXPECT_EQ(validateFreq(0, std::nan("")), 87000);
}

// The argument sets the number of decimals: the printf pattern gets it after the point, and the
// display pattern gets that many zeros.
TEST(Freq, Formats) {
    EXPECT_EQ(FREQFORMAT(2), QStringLiteral("%3.2f"));
    EXPECT_EQ(FREQFORMAT(1), QStringLiteral("%3.1f"));
    EXPECT_EQ(FREQDISPLAYFORMAT(2), QStringLiteral("#.00"));
    EXPECT_EQ(FREQDISPLAYFORMAT(0), QStringLiteral("#."));
}

TEST(Freq, DisplayUnits) {
    // Display units are tens of kHz, so 98.55 MHz is 9855. ValidateDisplayFreq snaps and clamps
    // the same way, to 8700 through 10800.
    EXPECT_DOUBLE_EQ(Int2Freq(9855), 98.55);
    EXPECT_EQ(Freq2Int(98.55), 9855);
    EXPECT_EQ(Freq2Int(87.0), 8700);
    EXPECT_EQ(Freq2Int(0.125), 12); // a tie goes to the even unit
    EXPECT_EQ(ValidateDisplayFreq(98.57), 9855);
    EXPECT_EQ(ValidateDisplayFreq(120.0), 10800);
    EXPECT_EQ(ValidateDisplayFreq(80.0), 8700);
}

TEST(Freq, DeviationUnits) {
    EXPECT_EQ(UnitFactorFor(RDSMODE_RDS), 1.0);
    EXPECT_EQ(UnitFactorFor(RDSMODE_RBDS), 0.75);
    EXPECT_EQ(UnitTextFor(RDSMODE_RDS), QStringLiteral("kHz"));
    EXPECT_EQ(UnitTextFor(RDSMODE_RBDS), QStringLiteral("%"));
}

struct TBarsCase {
    uint16_t Rf;
    int Bars;
};

class RFBarsTest : public ::testing::TestWithParam<TBarsCase> {};

// rf_lvl / 10 / 20 to the nearest bar, ties to even, and never more than
// the five bars the front panel has a picture for: a stronger signal is not
// shown as the picture without bars.
TEST_P(RFBarsTest, RoundsHalfToEvenUpToTheStrongestPicture) {
    EXPECT_EQ(RFBarsFor(GetParam().Rf), GetParam().Bars) << GetParam().Rf;
}

// Worked cases: 700 gives 3.5 and 500 gives 2.5, ties that go to 4 and 2. 900 gives 4.5, which
// stays at 4. 1100 gives 5.5, held at 5.
INSTANTIATE_TEST_SUITE_P(Cases, RFBarsTest,
                         ::testing::Values(TBarsCase{705, 4}, TBarsCase{650, 3}, TBarsCase{700, 4},
                                           TBarsCase{500, 2}, TBarsCase{0, 0}, TBarsCase{900, 4},
                                           TBarsCase{1000, 5}, TBarsCase{1099, 5}, TBarsCase{1100, 5},
                                           TBarsCase{1300, 5}, TBarsCase{1500, 5}, TBarsCase{65535, 5}));

TEST(Freq, FMC2IMapsEveryChannel) {
    // expected[i] is the index FMC2I must return for channel i. Anything outside 0 to fmcCount-1
    // gives -1.
    const int expected[] = {3, 0, 1, 2, 5, 6, 7, 8, 4, 9, 10, 11};
    for (int i = 0; i < fmcCount; ++i) {
        EXPECT_EQ(FMC2I(i), expected[i]) << i;
    }
    EXPECT_EQ(FMC2I(-1), -1);
    EXPECT_EQ(FMC2I(12), -1);
}

// The record is zeroed first so that every field not set here reads as zero.
RES_RMT_GET_PAR_BASIC Basic() {
    RES_RMT_GET_PAR_BASIC r;
    std::memset(&r, 0, sizeof r);
    r.Frequency = 98550;
    r.rf_lvl = 705;
    r.mpath_lvl = 12;
    r.mpx_lvl = 750;
    r.mpxp_lvl = 600;
    r.mpxn_lvl = 300;
    r.mpx_power_lvl = -35;
    r.pilot_lvl = 750;
    r.sca_lvl = 700;
    r.left_lvl = -1234;
    r.right_lvl = 50;
    r.lpr_lvl = -600;
    r.lmr_lvl = -6000;
    r.dev_flags.quality = QUALITY_GOOD;
    r.dev_flags.stereo = SWSTEREO_STEREO;
    r.dev_flags.rds = RDSSTATUS_NO;
    return r;
}

// Raw levels come in tenths or hundredths: rf 705 becomes 70.5, pilot 750 becomes 7.5 and left
// -1234 becomes -12.34. The RBDS factor 0.75 divides the deviations, so 75 kHz of MPX reads as 100
// percent. Multipath is left unscaled.
TEST(Freq, ScaleBasicInRdsAndRbdsUnits) {
    const auto rec = Basic();
    const auto k = ScaleBasic(rec, UnitFactorFor(RDSMODE_RDS));
    const auto p = ScaleBasic(rec, UnitFactorFor(RDSMODE_RBDS));
    EXPECT_DOUBLE_EQ(k.Values[fmcRF], 70.5);
    EXPECT_DOUBLE_EQ(k.Values[fmcMPX], 75.0);
    EXPECT_DOUBLE_EQ(p.Values[fmcMPX], 100.0);
    EXPECT_DOUBLE_EQ(k.Values[fmcMPXPos], 60.0);
    EXPECT_DOUBLE_EQ(p.Values[fmcMPXPos], 80.0);
    EXPECT_DOUBLE_EQ(p.Values[fmcMPXNeg], 40.0);
    EXPECT_DOUBLE_EQ(k.Values[fmcPilot], 7.5);
    EXPECT_DOUBLE_EQ(p.Values[fmcPilot], 10.0);
    EXPECT_DOUBLE_EQ(k.Values[fmcSCA], 7.0);
    EXPECT_DOUBLE_EQ(p.Values[fmcSCA], 7.0); // SCA stays in kHz
    EXPECT_DOUBLE_EQ(k.Values[fmcLeft], -12.34);
    EXPECT_DOUBLE_EQ(k.Values[fmcRight], 0.5);
    EXPECT_DOUBLE_EQ(k.Values[fmcLPR], -6.0);
    EXPECT_DOUBLE_EQ(k.Values[fmcLMR], -60.0);
    EXPECT_DOUBLE_EQ(k.Values[fmcMultipath], 12.0);
    EXPECT_DOUBLE_EQ(k.Values[fmcMPXPower], -3.5);
    EXPECT_EQ(k.DisplayFreq, 9855);
    EXPECT_EQ(k.FrequencyKHz, 98550);
    EXPECT_EQ(k.RFBars, 4);
    EXPECT_EQ(k.Quality, QUALITY_GOOD);
    EXPECT_TRUE(k.StereoLit);
    EXPECT_FALSE(k.RDSLit);
}

// Labels show one decimal, so -12.34 becomes -12.3. Multipath shows as a whole number.
TEST(Freq, LevelLabels) {
    EXPECT_EQ(LevelLabel(fmcLeft, -12.34), QStringLiteral("-12.3"));
    EXPECT_EQ(LevelLabel(fmcRF, 70.5), QStringLiteral("70.5"));
    EXPECT_EQ(LevelLabel(fmcMultipath, 12.0), QStringLiteral("12"));
}

} // namespace
