// The simulator's building blocks in-process: RDS coding, call letters, the transmitter chain,
// the spectrum analyzer, the line model, and the receiver driven by a test clock.
#include "Air.h"
#include "BandPlan.h"
#include "FftAnalyzer.h"
#include "Link.h"
#include "RdsEncoder.h"
#include "SimReceiver.h"
#include "StationSynth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

using namespace vsim;

namespace {

// Pi, spelled out locally for the test sine in the spectrum test.
constexpr double kPi = 3.14159265358979323846;

// Remainder of a polynomial over GF(2) divided by the RDS generator x^10+x^8+x^7+x^5+x^4+x^3+1.
uint32_t Remainder26(uint32_t block) {
    // Long division over GF(2): each set bit from 25 down to 10 is cleared by XOR with the
    // generator shifted so that its x^10 term lines up with that bit. What remains in bits 0..9 is
    // the remainder; it is zero exactly when the block is a multiple of the generator.
    for (int bit = 25; bit >= 10; --bit) {
        if (block & (1u << bit)) {
            block ^= 0x5B9u << (bit - 10);
        }
    }
    return block;
}

TEST(Rds, BlocksAreCodewordsPlusTheirOffset) {
    // Offset words paired index by index with the kinds below, in the order A, B, C, C', D.
    const uint16_t offsets[] = {0x0FC, 0x198, 0x168, 0x350, 0x1B4};
    const RdsOffset kinds[] = {RdsOffset::A, RdsOffset::B, RdsOffset::C, RdsOffset::Cprime, RdsOffset::D};
    for (uint32_t info : {0x0000u, 0xC8F7u, 0x8000u, 0x0001u, 0x1234u, 0xFFFFu}) {
        for (int k = 0; k < 5; ++k) {
            const uint32_t block = RdsBlock(static_cast<uint16_t>(info), kinds[k]);
            // The 16 information bits sit above the 10 check bits.
            EXPECT_EQ(block >> 10, info);
            // Without its offset word, every block is a multiple of the generator.
            EXPECT_EQ(Remainder26(block ^ offsets[k]), 0u) << std::hex << info;
            // A decoder detects every single-bit error.
            for (int bit = 0; bit < 26; ++bit) {
                // Flipping any single one of the 26 bits must leave a nonzero remainder.
                EXPECT_NE(Remainder26((block ^ offsets[k]) ^ (1u << bit)), 0u);
            }
        }
    }
    // The code is linear.
    EXPECT_EQ(RdsCheckword(0x8001), RdsCheckword(0x8000) ^ RdsCheckword(0x0001));
}

struct CallCase {
    const char* call;
    uint16_t pi;
};
class CallSign : public ::testing::TestWithParam<CallCase> {};
// The K prefix starts at 0x1000 and the W prefix at 0x54A8, and the three letters act as base-26
// digits. For example, KSFW is 0x1000 + (S=18)*676 + (F=5)*26 + (W=22) = 0x4020. Four-letter calls
// after KZZZ continue straight on from W.
TEST_P(CallSign, GivesTheRbdsPi) {
    EXPECT_EQ(CallSignToPI(GetParam().call), GetParam().pi);
}
// KHTS-FM shows that the -FM suffix is ignored: H=7, T=19, S=18 on top of the K base. KGO and WGN
// show that three-letter calls get values far above the four-letter range. CBC (no K or W) and
// K1AB (a digit) give 0.
INSTANTIATE_TEST_SUITE_P(Letters, CallSign,
                         ::testing::Values(CallCase{"KAAA", 0x1000}, CallCase{"KZZZ", 0x54A7},
                                           CallCase{"WAAA", 0x54A8}, CallCase{"WZZZ", 0x994F},
                                           CallCase{"KSFW", 0x4020}, CallCase{"KGO", 0x9954},
                                           CallCase{"WGN", 0x9972},
                                           CallCase{"KHTS-FM", 0x1000 + 7 * 676 + 19 * 26 + 18},
                                           CallCase{"CBC", 0}, CallCase{"K1AB", 0}));

// Day 0 is 17 November 1858; the leap day in 2024 checks the February handling.
TEST(Rds, ModifiedJulianDays) {
    EXPECT_EQ(ModifiedJulianDay(1858, 11, 17), 0);
    EXPECT_EQ(ModifiedJulianDay(2000, 1, 1), 51544);
    EXPECT_EQ(ModifiedJulianDay(2024, 2, 29), 60369);
}

// 200 groups from one station's encoder are decoded by hand: PI must be in block 1 of every group,
// and PTY and the TP flag in block 2 of every group. PS is rebuilt from the two characters each
// type-0 group carries, radio text from the four each type-2 group carries, and AF codes are
// collected from block 3 of the type-0 groups.
TEST(Rds, GroupsCarryPsRadioTextAndAlternativeFrequencies) {
    const Station& st = *FindStation(93400); // method B AF list, EON, TP
    RdsEncoder enc(st);
    std::string ps(8, '?');
    std::string rt(64, '?');
    std::map<int, int> types;
    std::vector<uint8_t> afCodes;
    for (int i = 0; i < 200; ++i) {
        const auto g = enc.BuildGroup();
        EXPECT_EQ(g[0], st.eu.pi);
        EXPECT_EQ((g[1] >> 5) & 0x1F, st.eu.pty);
        EXPECT_EQ((g[1] >> 10) & 1, 1) << "TP";
        const int type = g[1] >> 12;
        ++types[type];
        if (type == 0) {
            const int seg = g[1] & 3;
            ps[static_cast<size_t>(2 * seg)] = static_cast<char>(g[3] >> 8);
            ps[static_cast<size_t>(2 * seg + 1)] = static_cast<char>(g[3] & 0xFF);
            afCodes.push_back(static_cast<uint8_t>(g[2] >> 8));
            afCodes.push_back(static_cast<uint8_t>(g[2] & 0xFF));
        } else if (type == 2) {
            const size_t seg = g[1] & 0xF;
            rt[4 * seg] = static_cast<char>(g[2] >> 8);
            rt[4 * seg + 1] = static_cast<char>(g[2] & 0xFF);
            rt[4 * seg + 2] = static_cast<char>(g[3] >> 8);
            rt[4 * seg + 3] = static_cast<char>(g[3] & 0xFF);
        }
    }
    // PS is space-padded to eight characters.
    EXPECT_EQ(ps, (st.eu.ps + "        ").substr(0, 8));
    // The radio text is followed by a carriage return, which ends the message.
    EXPECT_EQ(rt.substr(0, st.eu.rtA.size() + 1), st.eu.rtA + "\r");
    EXPECT_GT(types[0], 0);
    EXPECT_GT(types[2], 0);
    EXPECT_GT(types[14], 0) << "EON";
    // The encoder's own per-type counters must account for all 200 groups using only types 0, 2, 4
    // and 14.
    EXPECT_EQ(enc.GroupsA()[0] + enc.GroupsA()[2] + enc.GroupsA()[14] + enc.GroupsA()[4], 200u);
    for (int32_t f : st.afKHz) {
        EXPECT_NE(std::find(afCodes.begin(), afCodes.end(), FreqToAFCode(f)), afCodes.end()) << f;
    }
    // The AF list also carries a count code: 224 plus the number of alternative frequencies.
    EXPECT_NE(std::find(afCodes.begin(), afCodes.end(), 224 + st.afKHz.size()), afCodes.end())
        << "AF count code";
}

// Over 15 s of synthesized signal after a 3 s pre-roll, the per-block statistics must reproduce
// the station's configured MPX power, pilot and RDS injection and stay within its peak deviation.
TEST(Transmitter, HoldsMpxPowerPeakDeviationAndInjections) {
    const Station& st = *FindStation(87600);
    StationSynth syn(st, 5);
    syn.AdvanceTo(3LL * kMpxRate); // settling pre-roll
    double sum = 0, pilot = 0;
    float peak = 0, rds = 0;
    int n = 0;
    // 15 s on air, read one second at a time (the station keeps about five seconds of blocks).
    for (int second = 4; second <= 18; ++second) {
        // Blocks are read one second at a time, since older blocks are discarded; `first` is where
        // the previous second ended.
        const int64_t first = syn.Position() / kBlockSamples;
        syn.AdvanceTo(second * static_cast<int64_t>(kMpxRate));
        for (int64_t b = first; b < syn.Position() / kBlockSamples; ++b) {
            const BlockStats* s = syn.Block(b);
            ASSERT_NE(s, nullptr);
            sum += s->sumSq;
            pilot += s->pilotKHz;
            peak = std::max({peak, s->maxPos, s->maxNeg});
            rds = std::max(rds, s->rdsPeak);
            ++n;
        }
    }
    // MPX power in dBr is 10*log10 of the mean squared deviation over all samples read, relative
    // to kMpxPowerRefKHz2.
    EXPECT_NEAR(10 * std::log10(sum / (n * kBlockSamples) / kMpxPowerRefKHz2), st.mpxPowerDbr, 1.0);
    EXPECT_NEAR(pilot / n, st.pilotKHz, 0.05);
    EXPECT_LE(peak, st.peakDevKHz + 0.5);
    // The peak may fall short of the configured deviation by up to 8 kHz but exceed it by no more
    // than 0.5 kHz.
    EXPECT_GT(peak, st.peakDevKHz - 8);
    EXPECT_NEAR(rds, st.rdsKHz, 0.05);
    double hist = 0;
    for (float h : syn.IfHistogram()) {
        hist += h;
    }
    // The IF histogram is a distribution, so its bins sum to 1.
    EXPECT_NEAR(hist, 1.0, 1e-3);
}

// 101 whole cycles in 1024 samples put the sine exactly on bin 101, so each window's gain
// correction must give back amplitude 10. Bin 300, far from the tone, must stay almost empty.
TEST(Spectrum, SineReadsItsAmplitudeInEveryWindow) {
    SpectrumAnalyzer fft(1024);
    std::vector<float> x(1024);
    for (int i = 0; i < 1024; ++i) {
        x[static_cast<size_t>(i)] = static_cast<float>(10.0 * std::sin(2 * kPi * 101 * i / 1024.0));
    }
    std::vector<double> amp;
    for (Window w : {Window::Hamming, Window::Hann, Window::Blackman, Window::Rect}) {
        fft.Amplitudes(x.data(), w, amp);
        // 1024 real samples give 513 bins, from 0 up to and including Nyquist.
        ASSERT_EQ(amp.size(), 513u);
        EXPECT_NEAR(amp[101], 10.0, 0.15);
        EXPECT_LT(amp[300], 0.05);
    }
}

// A 100-byte periodic frame is offered every 10 ms (10 kB/s), far more than 9600 baud carries. The
// test expects about 960 bytes a second, about 4800 over five seconds, with the surplus frames
// dropped whole and the queue kept to roughly a second of bytes plus one frame.
TEST(LinkModel, BaudRateBoundsTheBytesPerSecond) {
    FaultOptions f;
    f.baud = 9600;
    Link link(f, 1);
    link.Reset(0);
    const QByteArray frame(100, 'x');
    size_t sent = 0;
    for (int64_t t = 0; t <= 5000; t += 10) {
        link.Submit(frame, true, t);
        const size_t n = link.Writable(t);
        link.Consume(n, t);
        sent += n;
    }
    EXPECT_NEAR(static_cast<double>(sent), 960.0 * 5, 200.0);
    EXPECT_GT(link.framesDropped, 0u) << "frames that do not fit are skipped";
    EXPECT_LE(link.Queued(), 960u + 100u);
}

// With a 300 ms burst interval, bytes leave only at multiples of 300 ms. A frame queued at 10 ms
// is held until 300. An answer queued at 310 waits for the burst at 600, not just for 300 ms to
// pass.
TEST(LinkModel, BurstReleasesOnlyAtBurstTimes) {
    FaultOptions f;
    f.burstMs = 300;
    Link link(f, 1);
    link.Reset(0);
    link.Submit(QByteArray(50, 'a'), true, 10);
    EXPECT_EQ(link.Writable(100), 0u);
    EXPECT_EQ(link.NextEvent(100), 300);
    EXPECT_EQ(link.Writable(300), 50u);
    link.Consume(50, 300);
    link.Submit(QByteArray(20, 'b'), false, 310);
    EXPECT_EQ(link.Writable(590), 0u) << "answers wait for the burst too";
    EXPECT_EQ(link.Writable(600), 20u);
}

// drop=1.0 discards every periodic frame but never an answer. silentAfter=1.0 stops queuing
// anything from the one-second mark on, so the answer at 1000 ms leaves the count at 10.
TEST(LinkModel, SilenceAndAnswersAreKeptApart) {
    FaultOptions f;
    f.drop = 1.0;
    f.silentAfter = 1.0;
    Link link(f, 1);
    link.Reset(0);
    link.Submit(QByteArray(10, 'p'), true, 0);
    EXPECT_EQ(link.Queued(), 0u) << "periodic frame dropped";
    link.Submit(QByteArray(10, 'a'), false, 0);
    EXPECT_EQ(link.Queued(), 10u) << "answers are never dropped";
    link.Submit(QByteArray(10, 'a'), false, 1000);
    EXPECT_EQ(link.Queued(), 10u) << "silent after one second";
}

// Twice the backlog limit in unread answers must leave the queue at or under kMaxBacklog and raise
// Overflowing. Reset clears both the queue and the flag.
TEST(LinkModel, AnswersNobodyReadsStopAtTheBacklogAndReportIt) {
    Link link(FaultOptions{}, 1);
    link.Reset(0);
    const QByteArray answer(666, 'a');
    for (size_t i = 0; i < 2 * Link::kMaxBacklog / 666; ++i) {
        link.Submit(answer, false, 0);
    }
    EXPECT_TRUE(link.Overflowing());
    EXPECT_LE(link.Queued(), Link::kMaxBacklog) << "memory stays bounded until the client is dropped";
    link.Reset(1);
    EXPECT_FALSE(link.Overflowing());
    EXPECT_EQ(link.Queued(), 0u);
}

TEST(MpxPower, IntegratesOverTheLastSixtySeconds) {
    MpxPowerMeter m;
    // With nothing added, the meter reads -99.9.
    EXPECT_DOUBLE_EQ(m.Dbr(0), -99.9);
    // 60 s of a sine deviating +-19 kHz: 0 dBr.
    for (int64_t t = 1000; t <= 60000; t += 1000) {
        // Each call adds one second: a squared-deviation sum of ref*1000 over 1000 samples, which
        // is a mean of exactly the reference, so 0 dBr.
        m.Add(t, kMpxPowerRefKHz2 * 1000, 1000);
    }
    EXPECT_NEAR(m.Dbr(60000), 0.0, 1e-9);
    // Then 30 s at +3 dBr: the window holds half of each.
    for (int64_t t = 61000; t <= 90000; t += 1000) {
        m.Add(t, 2 * kMpxPowerRefKHz2 * 1000, 1000);
    }
    // After 90 s the 60 s window holds 30 s at the reference and 30 s at twice it, a mean of 1.5
    // times the reference: 10*log10(1.5), about 1.76 dBr.
    EXPECT_NEAR(m.Dbr(90000), 10 * std::log10(1.5), 1e-9);
    // A minute later only the louder part is left, then nothing.
    EXPECT_NEAR(m.Dbr(120000), 10 * std::log10(2.0), 0.05);
    // Past 150 s every added second has left the window, so the meter is back at its -99.9 floor.
    EXPECT_DOUBLE_EQ(m.Dbr(150001), -99.9);
}

// A receiver driven by a test clock, talking through the frame sink.
class ClockedReceiver : public ::testing::Test {
protected:
    // Each test starts on a receiver that is already authorized with the password "0000". Frames
    // the receiver emits go through a real protocol parser into `packets`, which is then emptied,
    // so the handshake answers are not seen by the tests.
    void SetUp() override {
        rx = std::make_unique<SimReceiver>(air, ReceiverConfig{}, now);
        rx->SetFrameSink([this](const QByteArray& frame, bool) { parser.OnData(frame); });
        parser.SetOnPacket([this](const TChange* c, int n) {
            for (int i = 0; i < n; ++i) {
                packets.push_back(c[i].Data);
            }
        });
        rx->StartSession(now);
        Command(MakeRmtGetFwVer());
        TResponseHeader h{};
        ASSERT_TRUE(ReadResponseHeader(packets.back(), h));
        Command(MakeRmtGetAuthorize(AuthDigest(h.TimeStamp, "0000")));
        ASSERT_TRUE(rx->Authorized());
        packets.clear();
    }
    void Command(const QByteArray& payload) {
        const QByteArray f = VantorFrame(payload);
        // Feeds one whole framed request at the current test time; any answers arrive in `packets`
        // synchronously through the sink.
        rx->Feed(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<int>(f.size()), now);
    }
    void RunFor(int64_t ms) {
        const int64_t end = now + ms;
        while (now < end) {
            // Jumps straight to the receiver's next due time, but always by at least 1 ms so the
            // loop progresses, and never past `end`.
            now = std::min(end, std::max(now + 1, rx->NextDue()));
            rx->Tick(now);
        }
    }
    // Only packets that parse as the basic-parameters answer are decoded; all others are skipped.
    std::vector<RES_RMT_GET_PAR_BASIC> Basics() const {
        std::vector<RES_RMT_GET_PAR_BASIC> out;
        for (const QByteArray& p : packets) {
            RES_RMT_GET_PAR_BASIC b{};
            TResponseHeader h{};
            if (ReadResponseHeader(p, h) && h.CommandID == ID_RES_RMT_GET_PAR_BASIC && ReadRecord(p, b)) {
                out.push_back(b);
            }
        }
        return out;
    }

    Air air{9};
    int64_t now = 1000;
    std::unique_ptr<SimReceiver> rx;
    TpaVantor parser;
    std::vector<QByteArray> packets;
};

// With a 1000 ms period, 12 s gives at least eleven answers. mpx_power_lvl is in tenths of a dB,
// so it is divided by 10 before comparing with the station's dBr.
TEST_F(ClockedReceiver, MpxPowerIntegratesSinceTuning) {
    Command(MakeRmtSetFreq(98500));
    Command(MakeRmtSetParBasic(1000));
    RunFor(12000);
    const auto basics = Basics();
    ASSERT_GE(basics.size(), 11u);
    EXPECT_NEAR(basics.back().mpx_power_lvl / 10.0, FindStation(98500)->mpxPowerDbr, 1.0);
    // Stamps follow the receiver's own clock, one per period.
    EXPECT_EQ(basics[10].Header.TimeStamp - basics[9].Header.TimeStamp, 1000);
}

// Answers from the first station are discarded at the retune. The answers after it must carry the
// new frequency, its RF level (in tenths of dBuV) and its RDS.
TEST_F(ClockedReceiver, RetuningRestartsTheMeasurementsAndRdsFollowsTheStation) {
    Command(MakeRmtSetParBasic(100));
    RunFor(1500);
    Command(MakeRmtSetFreq(107700));
    packets.clear();
    RunFor(2500);
    const auto basics = Basics();
    ASSERT_FALSE(basics.empty());
    EXPECT_EQ(+basics.back().Frequency, 107700);
    EXPECT_NEAR(basics.back().rf_lvl / 10.0, FindStation(107700)->levelDbuV, 2.0);
    RES_RMT_PER_RDS last{};
    int rdsFrames = 0;
    for (const QByteArray& p : packets) {
        RES_RMT_PER_RDS r{};
        TResponseHeader h{};
        if (ReadResponseHeader(p, h) && h.CommandID == ID_RES_RMT_PER_RDS && ReadRecord(p, r)) {
            ++rdsFrames;
            EXPECT_EQ(+r.RDSBasic.PI, FindStation(107700)->eu.pi);
            // Bits 6 and 7 of the RDS flags both set mean EON is on.
            EXPECT_EQ((r.RDSBasic.Flags >> 6) & 3, 3) << "EON on";
            last = r;
        }
    }
    ASSERT_GE(rdsFrames, 2) << "about one RDS frame a second";
    EXPECT_EQ(last.RDSStat.GroupsAReceived & (1u << 14), 1u << 14) << "14A seen since tuning";
    // Bits 0 and 2 of the group mask are groups 0A and 2A.
    EXPECT_EQ(last.RDSStat.GroupsAReceived & 0x5, 0x5) << "0A and 2A seen since tuning";
}

TEST_F(ClockedReceiver, HandshakeSurvivesRequestsSplitAcrossBlocks) {
    // The firmware request and the start of the authorization arrive in one block.
    const QByteArray fw = VantorFrame(MakeRmtGetFwVer());
    // Six bytes that the later `rest`, the authorization frame from its seventh byte on, completes
    // into one whole request.
    const QByteArray head = QByteArray("\xDE\xC0\xAD\xDE\x16\x00", 6);
    const QByteArray first = fw + head;
    rx->Feed(reinterpret_cast<const uint8_t*>(first.constData()), static_cast<int>(first.size()), now);
    // Only the firmware answer comes out; the partial authorization frame waits for the rest of
    // its bytes.
    ASSERT_EQ(packets.size(), 1u);
    TResponseHeader h{};
    ASSERT_TRUE(ReadResponseHeader(packets.back(), h));
    EXPECT_FALSE(rx->Authorized()) << "a new handshake withdraws the authorization";
    const QByteArray rest = VantorFrame(MakeRmtGetAuthorize(AuthDigest(h.TimeStamp, "0000"))).mid(6);
    rx->Feed(reinterpret_cast<const uint8_t*>(rest.constData()), static_cast<int>(rest.size()), now);
    EXPECT_TRUE(rx->Authorized());
}

TEST_F(ClockedReceiver, RequestCutOffByAPauseIsForgotten) {
    const QByteArray nv = VantorFrame(MakeRmtGetNV());
    // Only nine bytes of the request are fed; the two-second gap that follows must make the
    // receiver discard them, so the next frame is parsed from its own first byte.
    rx->Feed(reinterpret_cast<const uint8_t*>(nv.constData()), 9, now); // header and one payload byte
    now += 2000;
    const QByteArray fw = VantorFrame(MakeRmtGetFwVer());
    rx->Feed(reinterpret_cast<const uint8_t*>(fw.constData()), static_cast<int>(fw.size()), now);
    ASSERT_EQ(packets.size(), 1u);
    TResponseHeader h{};
    ASSERT_TRUE(ReadResponseHeader(packets.back(), h));
    EXPECT_EQ(h.CommandID, ID_RES_RMT_GET_FW_VER);
}

TEST_F(ClockedReceiver, EveryFirmwareAnswerCarriesAFreshStamp) {
    // Requests within one millisecond still get stamps of their own: a stamp takes one
    // authorization attempt, so handing one out twice would give a second attempt.
    for (int i = 0; i < 3; ++i) {
        Command(MakeRmtGetFwVer());
    }
    ASSERT_EQ(packets.size(), 3u);
    for (size_t i = 1; i < packets.size(); ++i) {
        TResponseHeader a{}, b{};
        ASSERT_TRUE(ReadResponseHeader(packets[i - 1], a));
        ASSERT_TRUE(ReadResponseHeader(packets[i], b));
        EXPECT_GT(+b.TimeStamp, +a.TimeStamp);
    }
}

// After a wrong digest, the firmware answer, which hands out the next stamp, is held until one
// second has passed. At 999 ms it has not come and by 1001 ms exactly one has, even though it was
// asked for twice. A fresh stamp from that answer then authorizes normally.
TEST_F(ClockedReceiver, AWrongPasswordHoldsTheNextHandshakeBackForASecond) {
    auto firmwareAnswers = [this] {
        return std::count_if(packets.begin(), packets.end(), [](const QByteArray& p) {
            TResponseHeader h{};
            return ReadResponseHeader(p, h) && h.CommandID == ID_RES_RMT_GET_FW_VER;
        });
    };
    Command(MakeRmtGetFwVer());
    TResponseHeader h{};
    ASSERT_TRUE(ReadResponseHeader(packets.back(), h));
    Command(MakeRmtGetAuthorize(AuthDigest(h.TimeStamp, "9999")));
    EXPECT_FALSE(rx->Authorized());
    packets.clear();
    Command(MakeRmtGetFwVer());
    Command(MakeRmtGetFwVer()); // asking again does not hurry it
    RunFor(999);
    EXPECT_EQ(firmwareAnswers(), 0) << "a guess a second at most";
    RunFor(2);
    EXPECT_EQ(firmwareAnswers(), 1);
    ASSERT_TRUE(ReadResponseHeader(packets.back(), h));
    Command(MakeRmtGetAuthorize(AuthDigest(h.TimeStamp, "0000")));
    EXPECT_TRUE(rx->Authorized());
}

TEST_F(ClockedReceiver, LineNoiseNeverAuthorizesNorStartsStreams) {
    // Restarting the session drops the authorization that SetUp gained, so the noise starts from a
    // stranger's session.
    rx->EndSession();
    rx->StartSession(now);
    Rng rng(77);
    std::vector<uint8_t> noise(4096);
    for (int block = 0; block < 256; ++block) {
        for (uint8_t& b : noise) {
            b = static_cast<uint8_t>(rng.Next());
        }
        // Now and then a valid-looking frame header in the noise.
        if (block % 8 == 0) {
            // The frame signature is put into every eighth block, so the parser also meets frames
            // that start validly but go on as noise.
            std::memcpy(noise.data() + 100, VANTOR_SIGNATURE_BYTES, 4);
        }
        rx->Feed(noise.data(), static_cast<int>(noise.size()), now);
        now += 10;
        rx->Tick(now);
    }
    EXPECT_FALSE(rx->Authorized());
    // NextDue at its maximum means nothing is scheduled, so no stream was started.
    EXPECT_EQ(rx->NextDue(), std::numeric_limits<int64_t>::max()) << "nothing streams";
}

// With the attenuator off, the station on 104800 overloads the front end. With ATT_AUTO the
// receiver reports the automatic setting, picks 20 dB and clears the overload flag.
TEST_F(ClockedReceiver, AutomaticAttenuatorAvoidsOverload) {
    Command(MakeRmtSetSwitches(104800, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_OFF, RDSMODE_RDS));
    Command(MakeRmtSetParBasic(100));
    RunFor(300);
    auto basics = Basics();
    ASSERT_FALSE(basics.empty());
    EXPECT_EQ(basics.back().dev_flags.rf_too_hi, TOOHI_OVERLOAD);
    Command(MakeRmtSetSwitches(104800, DMPH_50, SCA_57, SWSTEREO_STEREO, SINPUT_RF, ATT_AUTO, RDSMODE_RDS));
    packets.clear();
    RunFor(300);
    basics = Basics();
    ASSERT_FALSE(basics.empty());
    EXPECT_EQ(basics.back().swATT, ATT_AUTO);
    EXPECT_EQ(basics.back().ATT, ATT_20DB);
    EXPECT_EQ(basics.back().dev_flags.rf_too_hi, TOOHI_NORMAL);
}

} // namespace
