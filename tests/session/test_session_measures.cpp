// What the session measures survives what does not concern it: a change of
// the basic period keeps the statistics and traces, the MPX power history
// starts again with the first frame after a reset, and the RDS clock time
// reads the local offset the receiver decoded, as the simulator sends it.
#include "SessionTestSupport.h"
#include "SimWait.h"

#include "Air.h"
#include "BandPlan.h"
#include "RdsEncoder.h"
#include "SimReceiver.h"

#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <ostream>
#include <string>

using namespace sessiontest;

namespace {

class MeasuresBasicStream : public BasicFrameStream {
public:
    explicit MeasuresBasicStream(FakeReceiver& rx) : BasicFrameStream(rx, 7'000'000) {
        Record.mpx_power_lvl = -5;
    }
};

// The measurements a reset would empty, taken at one moment.
struct MeasuresSnapshot {
    int64_t anchor = 0;
    uint32_t counted = 0;
    size_t deviationEntries = 0;
    size_t powerValues = 0;
    int64_t powerAnchor = 0;
    int averaged = 0;
    bool group0A = false;

    static MeasuresSnapshot Of(TReceiverSession& s) {
        MeasuresSnapshot m;
        m.anchor = s.Statistics(fmcMPX).TimeAnchor();
        m.counted = s.Statistics(fmcMPX).ValueCounter();
        m.deviationEntries = s.Statistics(fmcMPX).Deviation().size();
        m.powerValues = s.Statistics(fmcMPXPower).Values().size();
        m.powerAnchor = s.Statistics(fmcMPXPower).TimeAnchor();
        m.averaged = s.Collector().AvgThrCnt();
        m.group0A = s.RdsTexts().GroupsA[0];
        return m;
    }
    bool operator==(const MeasuresSnapshot&) const = default;
    friend void PrintTo(const MeasuresSnapshot& m, std::ostream* os) {
        *os << "{anchor " << m.anchor << ", counted " << m.counted << ", deviation entries "
            << m.deviationEntries << ", power values " << m.powerValues << ", power anchor " << m.powerAnchor
            << ", averaged " << m.averaged << ", group 0A " << m.group0A << "}";
    }
};

} // namespace

// A slow spell raises the basic period and the link keeping up lowers it
// again: neither step empties the deviation distribution, the level and MPX
// power histories, the spectrum's running traces or the group detector.
TEST(SessionMeasures, AChangeOfTheBasicPeriodKeepsTheStatisticsAndTraces) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    SessionRig rig(TcpConfig(QStringLiteral("Sim periods"), sim.Port));
    TReceiverSession& s = rig.Session();
    s.ShowPage(dpRFSpectrum);
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return s.Statistics(fmcMPX).ValueCounter() >= 10 && !s.Statistics(fmcMPXPower).Values().empty() &&
                   s.Collector().AvgThrCnt() >= 3 && s.RdsTexts().GroupsA[0];
        },
        kWait))
        << rig.History();
    TTimeredBuffer* basic = s.BasicBuffer();
    ASSERT_EQ(basic->FrameRate(), 100);
    TFrameInfo dry;
    dry.ShowFrame = SHOW_RAN_DRY;

    const MeasuresSnapshot before = MeasuresSnapshot::Of(s);
    s.OnRateUp(basic, &dry); // as the buffer raises it when its queue runs dry
    ASSERT_EQ(basic->FrameRate(), 200);
    EXPECT_EQ(MeasuresSnapshot::Of(s), before) << "a longer period empties nothing";
    EXPECT_FALSE(s.IsBuffering()) << "the statistics keep taking values";
    s.OnRateDn(basic, &dry); // as the buffer raises it once the link keeps up
    ASSERT_EQ(basic->FrameRate(), 100);
    EXPECT_EQ(MeasuresSnapshot::Of(s), before) << "stepping back down empties nothing";
    EXPECT_FALSE(s.IsBuffering());

    // The measurement goes on from where it was.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return s.Statistics(fmcMPX).ValueCounter() > before.counted + 5; }, kWait))
        << rig.History();
    EXPECT_EQ(s.Statistics(fmcMPX).TimeAnchor(), before.anchor);
    EXPECT_GE(s.Collector().AvgThrCnt(), before.averaged);
}

// After a reset (here a retune) the MPX power history starts with the next
// frame shown, even when the power reads as before: it does not stay empty
// for the ten seconds an unchanged value otherwise waits.
TEST(SessionMeasures, MpxPowerStartsAgainWithTheFirstFrameAfterAReset) {
    FakeReceiver rx;
    SessionRig rig(TcpConfig(QStringLiteral("Power"), rx.Port()));
    TReceiverSession& s = rig.Session();
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.Authenticated() == asAuth; }, kWait)) << rig.History();
    MeasuresBasicStream stream(rx);
    stream.Start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !s.Statistics(fmcMPXPower).Values().empty(); }, kWait))
        << rig.History();

    int shownSinceRetune = -1;
    std::optional<size_t> powerAtSecondFrame;
    QObject::connect(&s, &TReceiverSession::Retuned, [&] { shownSinceRetune = 0; });
    QObject::connect(&s, &TReceiverSession::BasicFrameShown, [&] {
        if (shownSinceRetune < 0)
            return;
        // The first frame shown is the one that retuned; the next tick's
        // frames come after the reset.
        if (++shownSinceRetune == 2)
            powerAtSecondFrame = s.Statistics(fmcMPXPower).Values().size();
    });
    stream.Record.Frequency = 101300;
    ASSERT_TRUE(QTest::qWaitFor([&] { return powerAtSecondFrame.has_value(); }, kWait)) << rig.History();
    EXPECT_GE(*powerAtSecondFrame, 1u) << "the unchanged power is taken at once after the reset";
    EXPECT_DOUBLE_EQ(s.Statistics(fmcMPXPower).GetMax(), -0.5);
}

namespace {

// Sets the process's time zone for one scope (POSIX TZ rules, no zone files
// needed) and puts the old one back.
class MeasuresTimeZone {
public:
    explicit MeasuresTimeZone(const char* tz) {
        if (const char* old = std::getenv("TZ"))
            FOld = old;
        Set(tz);
    }
    ~MeasuresTimeZone() {
        if (FOld)
            ::setenv("TZ", FOld->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    MeasuresTimeZone(const MeasuresTimeZone&) = delete;
    MeasuresTimeZone& operator=(const MeasuresTimeZone&) = delete;
    static void Set(const char* tz) {
        ::setenv("TZ", tz, 1);
        ::tzset();
    }

private:
    std::optional<std::string> FOld;
};

// A clock for the encoder that moves half a minute a group, so the clock
// time goes out every other group.
std::time_t MeasuresSteppingClock() {
    static std::time_t t = 1'780'000'000;
    t += 30;
    return t;
}

// The clock-time fields the session shows for an offset byte as it travels
// in the receiver's record.
QString MeasuresOffsetShown(uint8_t offset) {
    RES_RMT_PER_RDS rec{};
    rec.RDSTime.isReceived = 1;
    rec.RDSTime.Offset = offset;
    return DecodeRds(rec, RDSMODE_RDS, TRdsTexts::Cleared()).Offset;
}

} // namespace

// The simulator encodes the local offset as the 4A group carries it: half
// hours in bits 0-4, bit 5 set west of Greenwich, both in the groups it puts
// on air and in the clock time its receiver reports. What the window shows
// for either is the zone the simulator ran in.
TEST(SessionMeasures, ClockTimeOffsetAsTheSimulatorEncodesIt) {
    struct Case {
        const char* tz;
        const char* shown;
    };
    const Case cases[] = {{"UTC0", "+0:00"},     {"CET-1", "+1:00"},   {"EST5", "-5:00"},
                          {"IST-5:30", "+5:30"}, {"NST3:30", "-3:30"}, {"AEST-10", "+10:00"}};
    MeasuresTimeZone restore("UTC0");

    // The groups on air.
    const vsim::Station* station = vsim::FindStation(98500);
    ASSERT_NE(station, nullptr);
    ASSERT_TRUE(station->ct);
    for (const Case& c : cases) {
        MeasuresTimeZone::Set(c.tz);
        vsim::RdsEncoder enc(*station);
        enc.SetClock(&MeasuresSteppingClock);
        std::optional<uint16_t> block4;
        for (int i = 0; i < 200 && !block4; ++i) {
            const std::array<uint16_t, 4> g = enc.BuildGroup();
            if ((g[1] >> 11) == (4 << 1)) // group type 4, version A
                block4 = g[3];
        }
        ASSERT_TRUE(block4.has_value()) << c.tz;
        EXPECT_EQ(MeasuresOffsetShown(static_cast<uint8_t>(*block4 & 0x3F)), QString::fromLatin1(c.shown))
            << c.tz;
    }

    // The receiver's decoded clock time, from a receiver run on a test clock
    // past the first minute after tuning.
    MeasuresTimeZone::Set("UTC0");
    vsim::Air air{9};
    int64_t now = 1000;
    vsim::SimReceiver receiver(air, vsim::ReceiverConfig{}, now);
    TpaVantor parser;
    std::optional<RES_RMT_PER_RDS> lastRds;
    std::optional<TResponseHeader> lastAnswer;
    parser.SetOnPacket([&](const TChange* ch, int n) {
        for (int i = 0; i < n; ++i) {
            TResponseHeader h{};
            if (!ReadResponseHeader(ch[i].Data, h))
                continue;
            lastAnswer = h;
            RES_RMT_PER_RDS r{};
            if (h.CommandID == ID_RES_RMT_PER_RDS && ReadRecord(ch[i].Data, r))
                lastRds = r;
        }
    });
    receiver.SetFrameSink([&](const QByteArray& frame, bool) { parser.OnData(frame); });
    const auto command = [&](const QByteArray& payload) {
        const QByteArray f = VantorFrame(payload);
        receiver.Feed(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<int>(f.size()), now);
    };
    const auto runFor = [&](int64_t ms) {
        const int64_t end = now + ms;
        while (now < end) {
            now = std::min(end, std::max(now + 1, receiver.NextDue()));
            receiver.Tick(now);
        }
    };
    receiver.StartSession(now);
    command(MakeRmtGetFwVer());
    ASSERT_TRUE(lastAnswer.has_value());
    command(MakeRmtGetAuthorize(AuthDigest(lastAnswer->TimeStamp, "0000")));
    ASSERT_TRUE(receiver.Authorized());
    command(MakeRmtSetParBasic(1000));
    runFor(62'000);
    for (const Case& c : cases) {
        MeasuresTimeZone::Set(c.tz);
        lastRds.reset();
        runFor(1'100); // the next RDS record, about one a second
        ASSERT_TRUE(lastRds.has_value()) << c.tz;
        ASSERT_NE(+lastRds->RDSTime.isReceived, 0) << c.tz;
        EXPECT_EQ(DecodeRds(*lastRds, RDSMODE_RDS, TRdsTexts::Cleared()).Offset, QString::fromLatin1(c.shown))
            << c.tz;
    }
}
