// The receiver's side of the protocol, over loopback against the real program.
#include "BandPlan.h"
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace simtest;

namespace {

// Each interval is the stamp of a frame minus the stamp of the frame before it. n frames give n−1
// intervals, so zero or one frame gives an empty vector.
std::vector<int64_t> Intervals(const std::vector<QByteArray>& frames) {
    std::vector<int64_t> d;
    for (size_t i = 1; i < frames.size(); ++i) {
        d.push_back(StampOf(frames[i]) - StampOf(frames[i - 1]));
    }
    return d;
}

// The frame period on the receiver's clock: the shortest interval between two frames. (A
// receiver process starved of CPU may skip frames, but it never stamps them off its grid.)
int64_t Period(const std::vector<QByteArray>& frames) {
    std::vector<int64_t> d = Intervals(frames);
    // Returns -1 when there are fewer than two frames. For stamps 0, 50 and 150 the intervals are
    // 50 and 100, so the period is 50.
    return d.empty() ? -1 : *std::min_element(d.begin(), d.end());
}

// Computes the standard reflected CRC-32 one bit at a time. It uses polynomial 0xEDB88320, starts
// from all ones and complements the result, which gives the same value as zlib's crc32.
uint32_t Crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // Shifts one bit out of the low end, and folds in the polynomial only when that bit
            // was set.
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    return ~crc;
}

// All tests in the suite share one simulator process, created once and held in the static members.
// Each test gets a fresh client, and it records logMark so that its log checks see only the lines
// written since it began.
class Session : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // "--verbose" makes the program log the messages that TearDown and the log checks search
        // for.
        sim = std::make_unique<SimProcess>(std::vector<std::string>{"--listen", "127.0.0.1:0", "--verbose"});
    }
    static void TearDownTestSuite() { sim.reset(); }
    void SetUp() override {
        ASSERT_NE(sim->Port(), 0) << "vantor-sim did not start: " << SimProcess::Binary();
        // Marks where this test's part of the shared log starts. TearDown and the tests that
        // search the log pass this offset or take a substring from it.
        logMark = sim->Log().size();
        client = std::make_unique<SimClient>(sim->Port());
        ASSERT_TRUE(client->Ok());
    }
    void TearDown() override {
        // Destroying the client closes the connection. The wait searches only from logMark, so an
        // earlier test's disconnect line cannot satisfy it.
        client.reset();
        // The receiver notices the closed connection before the next test connects.
        ASSERT_TRUE(sim->WaitForLog("client disconnected", 10000, logMark));
    }
    // Sends a request that is always answered and waits for its answer: everything the
    // receiver sent before that answer is then in Pending().
    void Sentinel() {
        // The tests call this only after a successful Authorize.
        client->Send(MakeRmtGetNV());
        QByteArray p;
        while (client->Next(p)) {
            if (IdOf(p) == ID_RES_RMT_GET_NV) {
                return;
            }
            // Every other packet that arrives before the answer is kept in before. before is never
            // cleared, so within one test it gathers the packets from every call.
            before.push_back(p);
        }
        // FAIL() returns from this void function, so the failure is reported and the helper ends
        // here.
        FAIL() << "no answer to the set-up request";
    }
    RES_RMT_GET_PAR_BASIC NextBasic() {
        QByteArray p;
        // Skips other packets until a basic frame arrives, then decodes its payload with Rec.
        EXPECT_TRUE(client->NextOf(ID_RES_RMT_GET_PAR_BASIC, p));
        return Rec<RES_RMT_GET_PAR_BASIC>(p);
    }
    // The first basic frame after the receiver has applied a change.
    RES_RMT_GET_PAR_BASIC BasicAfterSentinel() {
        // Running Sentinel first means the basic frames sent before the change was applied end up
        // in before and are never returned here.
        Sentinel();
        return NextBasic();
    }

    // These are static inline so that every test in the suite, and the fixtures derived from it,
    // use the same process and log offset.
    static inline std::unique_ptr<SimProcess> sim;
    static inline size_t logMark = 0;
    std::unique_ptr<SimClient> client;
    std::vector<QByteArray> before;
};

TEST_F(Session, RightPasswordAuthorizesAndSetUpIsAnswered) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtGetNV());
    QByteArray p;
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_GET_NV, p));
    // The size is checked before Rec reinterprets the bytes as the record.
    ASSERT_EQ(p.size(), static_cast<qsizetype>(sizeof(RES_RMT_GET_NV)));
    const auto nv = Rec<RES_RMT_GET_NV>(p);
    // The unary plus makes a plain value copy, so EXPECT_EQ, which takes its arguments by
    // reference, does not bind to the record's field itself. 98500 is the frequency the receiver
    // starts on.
    EXPECT_EQ(+nv.NV.Frequency, 98500);
    EXPECT_EQ(nv.NV.IPAddr[0], 127);
    // The record reports the loopback address and the same port the client connected to.
    EXPECT_EQ(+nv.NV.RemoteIPPort, sim->Port());
}

TEST_F(Session, WrongPasswordMismatchesAndNothingButAuthorizationIsAnswered) {
    EXPECT_FALSE(client->Authorize("1234"));
    client->Send(MakeRmtGetNV());
    client->Send(MakeRmtSetParBasic(50));
    client->Send(MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_HANN, SRC_MPX, REFRESH_100));
    client->Send(MakeRmtSetFreq(93100));
    // The firmware request is always answered; nothing may come before its answer.
    client->Send(MakeRmtGetFwVer());
    QByteArray p;
    // Next takes the very first packet, not the first one of a given kind, so any answer to the
    // four earlier commands would show up here instead of the firmware reply.
    ASSERT_TRUE(client->Next(p));
    EXPECT_EQ(IdOf(p), ID_RES_RMT_GET_FW_VER);
    // The substring from logMark holds only this test's lines, so messages from earlier tests
    // cannot match.
    const std::string log = sim->Log().substr(logMark);
    EXPECT_NE(log.find("wrong password"), std::string::npos);
    EXPECT_NE(log.find("RMT_SET_PAR_BASIC ignored: not authorized"), std::string::npos);
    EXPECT_NE(log.find("RMT_SET_FREQ ignored: not authorized"), std::string::npos);
}

// No Authorize is called here, so this shows that firmware requests are answered without
// authorization.
TEST_F(Session, FirmwareVersionCarriesTextsAndTheReceiverClock) {
    client->Send(MakeRmtGetFwVer());
    QByteArray a, b;
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_GET_FW_VER, a));
    ASSERT_EQ(a.size(), static_cast<qsizetype>(sizeof(RES_RMT_GET_FW_VER)));
    const auto fw = Rec<RES_RMT_GET_FW_VER>(a);
    EXPECT_GT(std::strlen(fw.Ver), 0u);
    // A length below the buffer size proves a terminating NUL lies inside the array.
    EXPECT_LT(strnlen(fw.Ver, sizeof(fw.Ver)), sizeof(fw.Ver));
    EXPECT_GT(std::strlen(fw.Date), 0u);
    EXPECT_GT(std::strlen(fw.Time), 0u);
    client->Send(MakeRmtGetFwVer());
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_GET_FW_VER, b));
    EXPECT_GT(StampOf(a), 0);
    // A second request answered later must carry a receiver-clock stamp no earlier than the first.
    EXPECT_GE(StampOf(b), StampOf(a));
}

TEST_F(Session, CalibrationRecordIsComplete) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtGetNVC());
    QByteArray p;
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_GET_NVC, p));
    ASSERT_EQ(p.size(), static_cast<qsizetype>(sizeof(RES_RMT_GET_NVC)));
    const auto nvc = Rec<RES_RMT_GET_NVC>(p);
    EXPECT_GT(strnlen(nvc.NVC.SerialNum, sizeof(nvc.NVC.SerialNum)), 0u);
    const auto* bytes = reinterpret_cast<const uint8_t*>(&nvc.NVC);
    // The checksum is computed over every byte of R_NVC after the first four and compared with the
    // CRC32 field.
    EXPECT_EQ(+nvc.NVC.CRC32, Crc32(bytes + 4, sizeof(R_NVC) - 4));
}

TEST_F(Session, BasicFramesStartRetimeAndStop) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> fast;
    ASSERT_TRUE(client->Collect(ID_RES_RMT_GET_PAR_BASIC, 8, fast));
    // Period takes the smallest interval, so a skipped frame does not hide the 50 ms period.
    EXPECT_EQ(Period(fast), 50);
    for (int64_t d : Intervals(fast)) {
        EXPECT_EQ(d % 50, 0) << "frames are stamped on the receiver's 50 ms grid";
    }

    client->Send(MakeRmtSetParBasic(200));
    // Sentinel drains the frames still sent at 50 ms, so the collected frames all come after the
    // change to 200 ms.
    Sentinel();
    std::vector<QByteArray> slow;
    ASSERT_TRUE(client->Collect(ID_RES_RMT_GET_PAR_BASIC, 5, slow));
    EXPECT_EQ(Period(slow), 200);
    for (int64_t d : Intervals(slow)) {
        EXPECT_EQ(d % 200, 0);
    }

    client->Send(MakeRmtSetParBasic(0));
    Sentinel();
    // 600 ms is longer than three of the last 200 ms periods, which is long enough for any frame
    // of a stream still running to turn up in Pending.
    client->Pump(600);
    for (const QByteArray& p : client->Pending()) {
        EXPECT_NE(IdOf(p), ID_RES_RMT_GET_PAR_BASIC) << "basic frames after Loop 0";
        EXPECT_NE(IdOf(p), ID_RES_RMT_PER_RDS) << "RDS frames after the streams stopped";
    }
}

TEST_F(Session, FrequencyIsAppliedAnsweredAndEchoed) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtSetParBasic(50));
    client->Send(MakeRmtSetFreq(93100));
    QByteArray p;
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_SET_FREQ, p));
    EXPECT_EQ(+Rec<RES_RMT_SET_FREQ>(p).Frequency, 93100);
    EXPECT_EQ(+BasicAfterSentinel().Frequency, 93100);

    // Outside the band: ignored, the receiver stays where it is.
    client->Send(MakeRmtSetFreq(120000));
    EXPECT_EQ(+BasicAfterSentinel().Frequency, 93100);
    // The ack for 93100 was taken by NextOf before any Sentinel ran, so a SET_FREQ packet here
    // could only answer the out-of-band 120000.
    for (const QByteArray& b : before) {
        EXPECT_NE(IdOf(b), ID_RES_RMT_SET_FREQ);
    }
    client->Send(MakeRmtSetFreq(98500));
    EXPECT_EQ(+BasicAfterSentinel().Frequency, 98500);
}

// Each case gives the switches to send and what the basic frame must report back. attInUse is the
// attenuator the receiver reports as in use, and it differs from swAtt when the switch is
// automatic.
struct SwitchCase {
    const char* name;
    int32_t freq;
    E_DMPH dmph;
    E_SCA sca;
    E_SWSTEREO stereo;
    E_SINPUT input;
    E_ATT swAtt;
    E_RDSMODE rds;
    E_ATT attInUse;
    double rfDbuV; // expected level after the attenuator; < 0: no RF (MPX input)
};

// The fixture comes from Session, so these cases share its process and get a fresh client and
// teardown each.
class SwitchEcho : public Session, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchEcho, ReceiverAppliesAndEchoesSwitches) {
    const SwitchCase& c = GetParam();
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtSetParBasic(50));
    client->Send(MakeRmtSetSwitches(c.freq, c.dmph, c.sca, c.stereo, c.input, c.swAtt, c.rds));
    // The receiver runs the 50 ms stream together with the switch change, so the first frame after
    // the sentinel already reflects every switch.
    const RES_RMT_GET_PAR_BASIC b = BasicAfterSentinel();
    EXPECT_EQ(+b.Frequency, c.freq);
    EXPECT_EQ(b.Deemphasis, c.dmph);
    EXPECT_EQ(b.SCA, c.sca);
    EXPECT_EQ(b.swStereo, c.stereo);
    EXPECT_EQ(b.Input, c.input);
    EXPECT_EQ(b.swATT, c.swAtt);
    EXPECT_EQ(b.ATT, c.attInUse);
    EXPECT_EQ(b.RBDSMode, c.rds);
    // With the MPX input there is no RF path, so both RF and multipath levels must read zero.
    if (c.rfDbuV < 0) {
        EXPECT_EQ(+b.rf_lvl, 0);
        EXPECT_EQ(+b.mpath_lvl, 0);
    } else {
        // rf_lvl is compared after dividing by ten. For example, 680 reads as 68.0, and any value
        // from 655 to 705 passes the 68.0 case.
        EXPECT_NEAR(b.rf_lvl / 10.0, c.rfDbuV, 2.5);
    }
    if (c.stereo == SWSTEREO_FMONO) {
        // In forced mono both channels must match exactly and L−R must read -9000.
        EXPECT_EQ(+b.left_lvl, +b.right_lvl);
        EXPECT_EQ(+b.lmr_lvl, -9000);
        EXPECT_EQ(b.dev_flags.stereo, SWSTEREO_FMONO);
    }
    // Back to the defaults for the next case.
    client->Send(
        MakeRmtSetSwitches(98500, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_OFF, RDSMODE_RDS));
    // Waiting for the sentinel makes sure the defaults are applied before TearDown disconnects.
    Sentinel();
}

// AutoOnStrongStation shows the automatic attenuator picking 20 dB on 104800. MpxInput uses -1 to
// select the no-RF checks.
INSTANTIATE_TEST_SUITE_P(
    Cases, SwitchEcho,
    ::testing::Values(SwitchCase{"MonoAtt20Rbds", 98500, DMPH_75, SCA_38, SWSTEREO_FMONO, SINPUT_RF, ATT_20DB,
                                 RDSMODE_RBDS, ATT_20DB, 68.0},
                      SwitchCase{"AutoOnStrongStation", 104800, DMPH_FLAT, SCA_57, SWSTEREO_STEREO, SINPUT_RF,
                                 ATT_AUTO, RDSMODE_RDS, ATT_20DB, 84.0},
                      SwitchCase{"Att30", 90200, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_30DB,
                                 RDSMODE_RDS, ATT_30DB, 42.0},
                      SwitchCase{"MpxInput", 90200, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_MPXIN, ATT_OFF,
                                 RDSMODE_RDS, ATT_OFF, -1}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.name); });

TEST_F(Session, RbdsModeCarriesUsCallSignPi) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtSetParBasic(100));
    QByteArray p;
    // The default RDS mode must carry this PI value.
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_PER_RDS, p));
    EXPECT_EQ(+Rec<RES_RMT_PER_RDS>(p).RDSBasic.PI, 0xC8F7);

    client->Send(
        MakeRmtSetSwitches(98500, DMPH_75, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_OFF, RDSMODE_RBDS));
    // The sentinel makes the next RDS frame one sent after RBDS mode took effect. The PI is then
    // derived from the call sign, and the PS shows it.
    Sentinel();
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_PER_RDS, p));
    const auto rds = Rec<RES_RMT_PER_RDS>(p);
    EXPECT_EQ(+rds.RDSBasic.PI, vsim::CallSignToPI("KHTS"));
    EXPECT_EQ(std::string(rds.RDSBasic.PS), "KHTS");
    // The test restores RDS mode and 50 µs de-emphasis so that later tests start from the
    // defaults.
    client->Send(
        MakeRmtSetSwitches(98500, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_OFF, RDSMODE_RDS));
    Sentinel();
}

// srate and sigLength are the sample rate and length expected in every signal frame for that
// source and display.
struct SignalCase {
    const char* name;
    bool fft;
    E_SRC source;
    uint16_t srate;
    uint16_t sigLength;
};

class SignalSetup : public Session, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalSetup, AcknowledgedThenStreamedThenStopped) {
    const SignalCase& c = GetParam();
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(c.fft ? MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_BLACK, c.source, REFRESH_100)
                       : MakeRmtSetScope(ATT_OFF, SCA_57, c.source, REFRESH_100));
    QByteArray ack;
    // Next, not NextOf, requires the ack to be the first packet of all. No basic stream runs here,
    // so nothing else should come before it.
    ASSERT_TRUE(client->Next(ack));
    EXPECT_EQ(IdOf(ack), c.fft ? ID_RES_RMT_SET_FFT : ID_RES_RMT_SET_SCOPE);
    std::vector<QByteArray> frames;
    ASSERT_TRUE(client->Collect(ID_RES_RMT_PER_SIGNAL, 3, frames));
    for (const QByteArray& f : frames) {
        ASSERT_EQ(f.size(), static_cast<qsizetype>(sizeof(RES_RMT_PER_SIGNAL)));
        const auto s = Rec<RES_RMT_PER_SIGNAL>(f);
        EXPECT_EQ(s.IsFFT, c.fft ? 1 : 0);
        EXPECT_EQ(s.Source, c.source);
        EXPECT_EQ(+s.SRate, c.srate);
        EXPECT_EQ(+s.SigLength, c.sigLength);
        EXPECT_GT(+s.SrcRef, 0.0f);
    }
    // With REFRESH_100, the shortest interval between signal frames must be 100 ms.
    EXPECT_EQ(Period(frames), 100);

    client->Send(c.fft ? MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_HAMM, SRC_IF, REFRESH_OFF)
                       : MakeRmtSetScope(ATT_OFF, SCA_57, SRC_IF, REFRESH_OFF));
    QByteArray p;
    // Waiting for the ack to the REFRESH_OFF set-up comes before the 500 ms pump. Frames sent
    // before it are then not in Pending, and any frame after it counts as a failure.
    ASSERT_TRUE(client->NextOf(c.fft ? ID_RES_RMT_SET_FFT : ID_RES_RMT_SET_SCOPE, p));
    client->Pump(500);
    for (const QByteArray& q : client->Pending()) {
        EXPECT_NE(IdOf(q), ID_RES_RMT_PER_SIGNAL) << "signal frame after refresh 0";
    }
}

// The FFT length depends on the source: IF, MPX and pilot use 1024 points, while SCA, left and L−R
// use 2048. Every scope case uses 1024.
INSTANTIATE_TEST_SUITE_P(Sources, SignalSetup,
                         ::testing::Values(SignalCase{"FftIf", true, SRC_IF, 1024, 1024},
                                           SignalCase{"FftMpx", true, SRC_MPX, 192, 1024},
                                           SignalCase{"FftPilot", true, SRC_PILOT, 192, 1024},
                                           SignalCase{"FftSca", true, SRC_SCA, 192, 2048},
                                           SignalCase{"FftLeft", true, SRC_LEFT, 48, 2048},
                                           SignalCase{"FftLmr", true, SRC_LMR, 48, 2048},
                                           SignalCase{"ScopeIf", false, SRC_IF, 192, 1024},
                                           SignalCase{"ScopeMpx", false, SRC_MPX, 192, 1024},
                                           SignalCase{"ScopeSca", false, SRC_SCA, 192, 1024},
                                           SignalCase{"ScopeRight", false, SRC_RIGHT, 48, 1024},
                                           SignalCase{"ScopeStereoMeasure", false, SRC_LRMEASURE, 96, 1024}),
                         [](const ::testing::TestParamInfo<SignalCase>& i) {
                             return std::string(i.param.name);
                         });

TEST_F(Session, UnknownAndShortCommandsAreIgnored) {
    ASSERT_TRUE(client->Authorize("0000"));
    QByteArray unknown = MakeRmtGetNV();
    // 0x55 is 85, the number the log must name as unknown.
    unknown[0] = 0x55;
    client->Send(unknown);
    client->Send(QByteArray("\x01\x00", 2));
    // An out-of-range source is not a valid set-up either.
    QByteArray badFft = MakeRmtSetFFT(ATT_OFF, SCA_57, FFTWIN_HAMM, SRC_MPX, REFRESH_100);
    badFft[9] = 42;
    client->Send(badFft);
    Sentinel();
    // None of the three commands may produce any packet before the sentinel's answer.
    EXPECT_TRUE(before.empty());
    const std::string log = sim->Log().substr(logMark);
    EXPECT_NE(log.find("unknown command 85"), std::string::npos);
    EXPECT_NE(log.find("payload of 2 bytes"), std::string::npos);
    EXPECT_NE(log.find("RMT_SET_FFT ignored: value out of range"), std::string::npos);
}

TEST_F(Session, ForbidStopsStreamsAndWithdrawsAuthorization) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtSetParBasic(50));
    QByteArray p;
    // The basic stream is running before the forbid is sent.
    ASSERT_TRUE(client->NextOf(ID_RES_RMT_GET_PAR_BASIC, p));
    client->Send(MakeRmtGetForbid());
    client->Send(MakeRmtGetNV());
    client->Send(MakeRmtGetFwVer());
    // After the forbid, the set-up request is ignored: the firmware answer comes first.
    while (client->Next(p) && IdOf(p) == ID_RES_RMT_GET_PAR_BASIC) {
    }
    // The loop skips basic frames still in flight. The first packet of another kind must be the
    // firmware answer, which shows that the NV request sent after the forbid went unanswered.
    EXPECT_EQ(IdOf(p), ID_RES_RMT_GET_FW_VER);
}

TEST_F(Session, OneClientAtATime) {
    ASSERT_TRUE(client->Authorize("0000"));
    SimClient second(sim->Port());
    ASSERT_TRUE(second.Ok());
    // The second connection gets up to 100 pumps of 100 ms to be closed by the program.
    for (int i = 0; i < 100 && !second.Closed(); ++i) {
        second.Pump(100);
    }
    EXPECT_TRUE(second.Closed()) << "a second client must be turned away";
    client->Send(MakeRmtGetNV());
    QByteArray p;
    // The first client still gets an answer after the second one was turned away.
    EXPECT_TRUE(client->NextOf(ID_RES_RMT_GET_NV, p)) << "the first client keeps its session";
}

TEST_F(Session, EveryFrameCarriesAValidCrc) {
    ASSERT_TRUE(client->Authorize("0000"));
    client->Send(MakeRmtSetParBasic(50));
    client->Send(MakeRmtSetScope(ATT_OFF, SCA_57, SRC_MPX, REFRESH_100));
    std::vector<QByteArray> frames;
    ASSERT_TRUE(client->Collect(ID_RES_RMT_PER_SIGNAL, 5, frames));
    const StreamCheck c = CheckStream(client->Raw());
    EXPECT_EQ(c.badCrc, 0);
    EXPECT_EQ(c.garbageBytes, 0);
    // The stream holds at least five signal frames plus the basic frames at 50 ms, so ten or more
    // whole frames are expected.
    EXPECT_GE(c.frames, 10);
}

TEST(SimProgram, CustomPasswordIsChecked) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--password", "Tr4nsm1t"});
    ASSERT_NE(sim.Port(), 0);
    {
        // The inner scope destroys this client, which closes its connection before the retries
        // begin.
        SimClient c(sim.Port());
        EXPECT_FALSE(c.Authorize("0000"));
    }
    // The receiver lets the next client in once it has seen the first one go.
    for (int attempt = 0; attempt < 50; ++attempt) {
        SimClient c(sim.Port());
        if (c.Authorize("Tr4nsm1t")) {
            SUCCEED();
            return;
        }
    }
    FAIL() << "right password never accepted";
}

TEST(SimProgram, SeveralReceiversListenIndependently) {
    SimProcess sim({"--listen", "127.0.0.1:0", "--listen", "127.0.0.1:0"});
    ASSERT_EQ(sim.Ports().size(), 2u);
    // Each --listen opens its own port.
    EXPECT_NE(sim.Ports()[0], sim.Ports()[1]);
    SimClient a(sim.Ports()[0]);
    SimClient b(sim.Ports()[1]);
    ASSERT_TRUE(a.Authorize("0000"));
    ASSERT_TRUE(b.Authorize("0000"));
    a.Send(MakeRmtSetFreq(90200));
    QByteArray p;
    ASSERT_TRUE(a.NextOf(ID_RES_RMT_SET_FREQ, p));
    b.Send(MakeRmtGetNV());
    ASSERT_TRUE(b.NextOf(ID_RES_RMT_GET_NV, p));
    // The second receiver still reports the default 98500 after the first is tuned to 90200.
    EXPECT_EQ(+Rec<RES_RMT_GET_NV>(p).NV.Frequency, 98500) << "tuning one receiver leaves the other alone";
}

TEST(SimProgram, PseudoTerminalServesAReceiver) {
    SimProcess sim({"--pty"});
    // --pty opens one pseudo-terminal, and the client talks to it by path instead of by port.
    ASSERT_EQ(sim.Ptys().size(), 1u);
    SimClient c(sim.Ptys()[0]);
    ASSERT_TRUE(c.Ok());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50));
    QByteArray p;
    ASSERT_TRUE(c.NextOf(ID_RES_RMT_GET_PAR_BASIC, p));
    EXPECT_EQ(+Rec<RES_RMT_GET_PAR_BASIC>(p).Frequency, 98500);
}

TEST(SimProgram, HelpDocumentsEveryOption) {
    const std::string cmd = SimProcess::Binary() + " --help";
    // popen reads only the program's standard output, so the options must be listed there.
    FILE* f = popen(cmd.c_str(), "r");
    ASSERT_NE(f, nullptr);
    std::string text;
    char buf[256];
    while (fgets(buf, sizeof(buf), f)) {
        text += buf;
    }
    // pclose returns the exit status, which must be zero for --help.
    EXPECT_EQ(pclose(f), 0);
    for (const char* opt :
         {"--listen", "--pty", "--password", "--verbose", "--burst", "--slow", "--baud", "--corrupt",
          "--drop", "--garbage", "--disconnect-after", "--silent-after", "--idle-timeout", "--password-file",
          "VANTOR_SIM_PASSWORD", "--radio-text-hex", "--radio-text-file", "--help"}) {
        EXPECT_NE(text.find(opt), std::string::npos) << opt;
    }
    // Each of these invocations has a bad value, a missing value or a password file that does not
    // exist. Standard error is discarded, and only a nonzero exit status is checked.
    for (const char* wrong : {"--drop 7", "--idle-timeout -1", "--idle-timeout", "--password-file",
                              "--password-file /nonexistent/vantor-sim-password"}) {
        FILE* bad = popen((SimProcess::Binary() + " " + wrong + " 2>/dev/null").c_str(), "r");
        ASSERT_NE(bad, nullptr);
        EXPECT_NE(pclose(bad), 0) << wrong << " is refused";
    }
}

} // namespace
