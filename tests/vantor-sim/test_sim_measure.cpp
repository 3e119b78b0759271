// What the simulated receiver measures, decoded the way the client decodes it, against the
// band plan.
#include "BandPlan.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace simtest;

namespace {

// Parallel arrays: x[i] is the bin frequency (kHz) or sample time, and v[i] is the value at that
// point.
struct Trace {
    std::vector<double> x, v;
};

// Spectrum frames as the client normalizes them: IF in dBuV around the tuned frequency
// (att = attenuation in use, dB), everything else in dBr.
Trace DecodeSpectrum(const RES_RMT_PER_SIGNAL& s, double att = 0) {
    Trace t;
    // IF keeps bins 68 to 955 (888 bins), MPX and pilot keep the lower half (0 to 511, 512 bins),
    // and any other source keeps all 1024.
    int first = 0, last = 1023;
    if (s.Source == SRC_IF) {
        first = 68;
        last = 955;
    } else if (s.Source == SRC_MPX || s.Source == SRC_PILOT) {
        last = 511;
    }
    for (int i = first; i <= last; ++i) {
        const double u = s.SignalU[i];
        // Adding 1 to the raw bin keeps log10 finite when a bin reads zero.
        double v = 20 * std::log10((u + 1) / s.SrcRef) + s.ScaleRef;
        // With SRate 1024 and SigLength 1024, bin i lies at i kHz; for IF it is shifted by half
        // the rate, so bin 68 lands at 68 - 512 = -444 kHz from the tuned frequency.
        double x = static_cast<double>(s.SRate) / s.SigLength * i;
        if (s.Source == SRC_IF) {
            // The AGC gain and attenuation are added back so that IF levels are absolute dBuV
            // rather than levels after the gain stage.
            v += s.AGCGain + att;
            x -= s.SRate / 2.0;
        }
        t.x.push_back(x);
        t.v.push_back(v);
    }
    return t;
}

// Time frames as the client normalizes them (kHz, % or uV by source), without unit conversion.
Trace DecodeScope(const RES_RMT_PER_SIGNAL& s, double att = 0) {
    Trace t;
    for (int i = 0; i < 1024; ++i) {
        // Scales the raw sample by SrcRef and ScaleRef; an IF sample is further multiplied by the
        // linear gain 10^((att+AGCGain)/20) and by 10.
        double v = s.SignalS[i] / s.SrcRef * s.ScaleRef;
        if (s.Source == SRC_IF) {
            v *= std::pow(10.0, (att + s.AGCGain) / 20.0) * 10.0;
        }
        // Time is the sample index over SRate; the scope test expects 192 samples per millisecond,
        // so x is in ms.
        t.x.push_back(static_cast<double>(i) / s.SRate);
        t.v.push_back(v);
    }
    return t;
}

// Largest value with x in [lo, hi], and its x through at if given; the first of equal maxima wins,
// and an empty range returns -1e9 with at left untouched.
double MaxIn(const Trace& t, double lo, double hi, double* at = nullptr) {
    double best = -1e9;
    for (size_t i = 0; i < t.x.size(); ++i) {
        if (t.x[i] >= lo && t.x[i] <= hi && t.v[i] > best) {
            best = t.v[i];
            if (at) {
                *at = t.x[i];
            }
        }
    }
    return best;
}

// Power sum of the 1 kHz IF bins between lo and hi, dBuV.
double PowerIn(const Trace& t, double lo, double hi) {
    // Bins are summed as linear power: two bins at 60 dBuV give about 63 dBuV. A range holding no
    // bin returns log10(0), which is minus infinity.
    double p = 0;
    for (size_t i = 0; i < t.x.size(); ++i) {
        if (t.x[i] >= lo && t.x[i] <= hi) {
            p += std::pow(10.0, t.v[i] / 10.0);
        }
    }
    return 10 * std::log10(p);
}

// One simulator serves the whole suite through the static sim; each test opens a fresh authorized
// session on it, so any switch a test changes stays in effect for later tests unless the test
// restores it.
class Measure : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--listen", "127.0.0.1:0"});
    }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_NE(sim->Port(), 0);
        // The receiver may still be closing the previous test's session.
        for (int attempt = 0; attempt < 50; ++attempt) {
            // Retries up to 50 times, replacing the client each time, until a connection is open
            // and authorization succeeds.
            client = std::make_unique<SimClient>(sim->Port());
            if (client->Ok() && client->Authorize("0000")) {
                return;
            }
        }
        FAIL() << "could not open a session";
    }
    // Requests either a spectrum or a scope trace, waits for the acknowledgement of that request
    // and then for the first periodic signal frame, and decodes that frame.
    RES_RMT_PER_SIGNAL Signal(bool fft, E_SRC source, E_FFTWIN window = FFTWIN_HANN) {
        client->Send(fft ? MakeRmtSetFFT(ATT_OFF, SCA_57, window, source, REFRESH_100)
                         : MakeRmtSetScope(ATT_OFF, SCA_57, source, REFRESH_100));
        QByteArray p;
        EXPECT_TRUE(client->NextOf(fft ? ID_RES_RMT_SET_FFT : ID_RES_RMT_SET_SCOPE, p));
        EXPECT_TRUE(client->NextOf(ID_RES_RMT_PER_SIGNAL, p));
        return Rec<RES_RMT_PER_SIGNAL>(p);
    }

    static inline std::unique_ptr<SimProcess> sim;
    std::unique_ptr<SimClient> client;
};

TEST_F(Measure, KnownStationLevelsMatchItsBandPlanEntry) {
    // The tests assume the receiver starts tuned to 98500 kHz, and they compare against that
    // station's band plan entry.
    const vsim::Station& st = *vsim::FindStation(98500);
    client->Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> frames;
    ASSERT_TRUE(client->Collect(ID_RES_RMT_GET_PAR_BASIC, 40, frames));
    double maxDev = 0;
    for (const QByteArray& f : frames) {
        const auto b = Rec<RES_RMT_GET_PAR_BASIC>(f);
        // rf_lvl is in tenths of dBuV, pilot_lvl and sca_lvl in hundredths of kHz, and mpx_lvl in
        // tenths of kHz. The unary + promotes narrow fields so that gtest prints them as numbers.
        EXPECT_NEAR(b.rf_lvl / 10.0, st.levelDbuV, 2.0);
        EXPECT_LE(+b.mpath_lvl, st.multipathPct + 5);
        EXPECT_NEAR(b.pilot_lvl / 100.0, st.pilotKHz, 0.25);
        EXPECT_NEAR(b.sca_lvl / 100.0, st.rdsKHz, 0.3) << "SCA at 57 kHz reads the RDS injection";
        EXPECT_LE(b.mpx_lvl / 10.0, st.peakDevKHz + 1.0)
            << "the processor's limiter holds the peak deviation";
        EXPECT_EQ(+b.mpx_lvl, std::max(+b.mpxp_lvl, +b.mpxn_lvl));
        EXPECT_LT(+b.lmr_lvl, +b.lpr_lvl) << "music is mostly in the middle";
        EXPECT_EQ(b.dev_flags.stereo, SWSTEREO_STEREO);
        EXPECT_EQ(b.dev_flags.rds, RDSSTATUS_YES);
        EXPECT_EQ(b.dev_flags.quality, QUALITY_HI);
        EXPECT_EQ(b.dev_flags.rf_agc, AGC_YES);
        maxDev = std::max(maxDev, b.mpx_lvl / 10.0);
    }
    // Taken over all 40 frames at 50 ms, roughly two seconds, because a single frame need not
    // catch a peak.
    EXPECT_GT(maxDev, st.peakDevKHz - 12.0) << "a processed pop station reaches its peak deviation";
    // MPX power over the two seconds measured so far; the programme's loudness is held to its target.
    EXPECT_NEAR(Rec<RES_RMT_GET_PAR_BASIC>(frames.back()).mpx_power_lvl / 10.0, st.mpxPowerDbr, 2.5);

    QByteArray p;
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_PER_RDS, p));
    const auto rds = Rec<RES_RMT_PER_RDS>(p);
    EXPECT_EQ(+rds.RDSBasic.PI, st.eu.pi);
    EXPECT_EQ(std::string(rds.RDSBasic.PS), st.eu.ps);
    EXPECT_EQ(rds.RDSBasic.PTY, st.eu.pty);
    // Two-bit fields where 2 means on: bits 2-3 hold TP and bits 4-5 hold music; bit 8 is the DI
    // stereo flag.
    EXPECT_EQ((rds.RDSBasic.Flags >> 2) & 3, 2) << "TP on";
    EXPECT_EQ((rds.RDSBasic.Flags >> 4) & 3, 2) << "music";
    EXPECT_EQ((rds.RDSBasic.Flags >> 8) & 1, 1) << "DI stereo";
    ASSERT_EQ(rds.RDSAFList.Total, st.afKHz.size());
    for (size_t i = 0; i < st.afKHz.size(); ++i) {
        // AF codes count 100 kHz steps above 87.5 MHz: code 1 decodes to (1+875)*100 = 87600 kHz.
        EXPECT_EQ((rds.RDSAFList.AFList[i].Frequency + 875) * 100, st.afKHz[i]);
    }
    // The mask 0x5 tests bits 0 and 2, which stand for groups 0A and 2A.
    EXPECT_EQ(rds.RDSStat.GroupsAReceived & 0x5, 0x5) << "groups 0A and 2A received";
    const std::string rt = rds.RDSTextA.RT;
    // Radio text may still be incomplete, so the received text only has to be a prefix of the
    // station's full text.
    EXPECT_EQ(st.eu.rtA.compare(0, rt.size(), rt), 0) << "radio text builds up from the start: " << rt;
}

TEST_F(Measure, MpxSpectrumShowsPilotAt19AndRdsAt57) {
    const auto s = Signal(true, SRC_MPX);
    const Trace t = DecodeSpectrum(s);
    ASSERT_EQ(t.x.size(), 512u);
    double at = 0;
    const double pilot = MaxIn(t, 16.0, 22.0, &at);
    EXPECT_NEAR(at, 19.0, 0.2);
    // 6.75 kHz of pilot deviation against 75 kHz full scale is 0.09, which is about -20.9 dBr.
    EXPECT_NEAR(pilot, 20 * std::log10(6.75 / 75.0), 3.0) << "pilot at 9 % injection";
    const double rds = MaxIn(t, 54.0, 60.0);
    const double above = MaxIn(t, 61.0, 66.0);
    EXPECT_GT(rds, above + 15.0) << "RDS sidebands stand out around 57 kHz";
    EXPECT_LT(rds, pilot);
}

TEST_F(Measure, IfSpectrumShowsTunedChannelAndNeighbour) {
    const auto s = Signal(true, SRC_IF);
    const Trace t = DecodeSpectrum(s, 0);
    ASSERT_EQ(t.x.size(), 888u);
    EXPECT_NEAR(t.x.front(), 68.0 - 512.0, 1e-9);
    // A ±130 kHz window around 0 catches the tuned channel; the same window 300 kHz higher catches
    // the neighbour at 98800 kHz.
    EXPECT_NEAR(PowerIn(t, -130, 130), vsim::FindStation(98500)->levelDbuV, 3.0);
    EXPECT_NEAR(PowerIn(t, 300 - 130, 300 + 130), vsim::FindStation(98800)->levelDbuV, 3.0);
    EXPECT_LT(MaxIn(t, -300, -200), 20.0) << "nothing on air 200-300 kHz below";
}

TEST_F(Measure, ScopeTracesCarryTheirUnits) {
    const Trace mpx = DecodeScope(Signal(false, SRC_MPX));
    // The peak is the larger magnitude of the two extremes, so negative swings count as well.
    const double peak = std::max(-*std::min_element(mpx.v.begin(), mpx.v.end()),
                                 *std::max_element(mpx.v.begin(), mpx.v.end()));
    EXPECT_LE(peak, 76.0);
    EXPECT_GE(peak, 10.0);
    const Trace pilot = DecodeScope(Signal(false, SRC_PILOT));
    EXPECT_NEAR(*std::max_element(pilot.v.begin(), pilot.v.end()), 6.75, 0.1);
    EXPECT_NEAR(pilot.x[192], 1.0, 1e-9) << "192 samples per millisecond";
    const Trace rf = DecodeScope(Signal(false, SRC_IF));
    const double amp = *std::max_element(rf.v.begin(), rf.v.end());
    // The sine peak is divided by √2 to give an RMS value in dBuV, which should follow the
    // station's RF level.
    EXPECT_NEAR(20 * std::log10(amp / std::sqrt(2.0)), 88.0, 3.0)
        << "IF carrier amplitude in uV follows the RF level";
}

TEST_F(Measure, StereoMeasurePairsFollowTheStereoSwitch) {
    // Counts sample pairs (2j, 2j+1) that differ; the test treats them as a left and right pair.
    auto pairsDiffer = [](const RES_RMT_PER_SIGNAL& s) {
        int differ = 0;
        for (int j = 0; j < 512; ++j) {
            differ += s.SignalS[2 * j] != s.SignalS[2 * j + 1] ? 1 : 0;
        }
        return differ;
    };
    EXPECT_GT(pairsDiffer(Signal(false, SRC_LRMEASURE)), 100)
        << "a stereo programme has left differing from right";
    client->Send(MakeRmtSetSwitches(98500, DMPH_50, SCA_57, SWSTEREO_FMONO, SINPUT_RF, ATT_OFF, RDSMODE_RDS));
    EXPECT_EQ(pairsDiffer(Signal(false, SRC_LRMEASURE)), 0) << "forced mono makes left equal right";
    // Stereo is switched back because the simulator is shared and later tests expect a stereo
    // decode.
    client->Send(
        MakeRmtSetSwitches(98500, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_OFF, RDSMODE_RDS));
}

TEST_F(Measure, EmptyChannelIsNoiseWithoutPilotOrRds) {
    client->Send(MakeRmtSetFreq(95500));
    client->Send(MakeRmtSetParBasic(50));
    QByteArray p;
    // The first basic frame after the frequency acknowledgement is read, so it reflects the new
    // channel.
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_SET_FREQ, p));
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_GET_PAR_BASIC, p));
    const auto b = Rec<RES_RMT_GET_PAR_BASIC>(p);
    // Below 15 dBuV RF and 1 kHz pilot; the noise deviation must exceed 30 kHz.
    EXPECT_LT(+b.rf_lvl, 150);
    EXPECT_LT(+b.pilot_lvl, 100);
    EXPECT_EQ(b.dev_flags.rds, RDSSTATUS_NO);
    EXPECT_EQ(b.dev_flags.stereo, SWSTEREO_FMONO);
    EXPECT_EQ(b.dev_flags.rf_too_lo, TOOLOW_BELOW);
    EXPECT_GT(+b.mpx_lvl, 300) << "FM noise deviates a lot";
}

} // namespace
