// What a receiver tells the fleet's alarms through the feed, without a
// network: a device whose connection states and packets the test raises, a
// headless session whose frames and retunes it emits, and a process tick and
// alarm clock of the test's own.
#include "AlarmFeed.h"
#include "ReceiverSession.h"
#include "alarm_test_support.h"

#include <gtest/gtest.h>

using namespace mwtest;

namespace {

// A device whose connection events the test raises itself.
struct TBareDev : TDev {
    using TDev::OnPacket;
    using TDev::OnStatus;
};

constexpr uint32_t FEED_ID = 5;

struct AlarmFeed : ::testing::Test {
    int64_t mono = 1000;
    TProcessTick tick{[this] { return mono; }, false};
    TFakeAlarms fake;
    TBareDev dev;
    TReceiverSession session{nullptr, TSessionKind::Headless};
    TAlarmFeed feed{fake.Alarms, &tick};

    void SetUp() override {
        TAlarmSettings s = fake.Alarms.Settings();
        s.Timing[static_cast<size_t>(TAlarmKind::LinkLost)] = TAlarmTiming{1000, 0};
        fake.Alarms.SetSettings(s);
        dev.SetID(FEED_ID);
        TDeviceConfig c = fake.Config;
        c.Name.SetText(QStringLiteral("Tx Feed"));
        dev.SetConfig(c);
        dev.SetSilent(false);
        session.SetDevice(&dev);
        feed.Watch(&dev);
        feed.WatchSession(&session);
    }
    void TearDown() override { session.SetDevice(nullptr); }

    void Status(TConnStatus S) { dev.OnStatus(nullptr, S); }
    // A basic frame of the station, on its frequency or another (kHz).
    void Frame(bool Rds = true, int32_t FrequencyKHz = 0) {
        RES_RMT_GET_PAR_BASIC f = StationFrame(Rds);
        if (FrequencyKHz > 0)
            f.Frequency = FrequencyKHz;
        emit session.BasicFrameShown(f);
    }
    void Rds(uint16_t PI, const char* PS = "") {
        RES_RMT_PER_RDS rec{};
        rec.Header.CommandID = ID_RES_RMT_PER_RDS;
        rec.Header.Len = sizeof(rec);
        rec.RDSBasic.PI = PI;
        qstrncpy(rec.RDSBasic.PS, PS, sizeof(rec.RDSBasic.PS));
        TChange change;
        change.Data = RecordBytes(rec);
        dev.OnPacket(&change, 1);
    }
    // Time passes on both clocks; the process tick serves what is due.
    void Elapse(int64_t Ms) {
        for (int64_t t = 0; t < Ms; t += TProcessTick::PERIOD_MS) {
            fake.Now += TProcessTick::PERIOD_MS;
            mono += TProcessTick::PERIOD_MS;
            tick.Serve();
        }
    }
    [[nodiscard]] bool Active(TAlarmKind Kind) const {
        for (TAlarmKind k : fake.Alarms.Active(FEED_ID))
            if (k == Kind)
                return true;
        return false;
    }
    // Connected and receiving, as after the first frame of a link.
    void Up() {
        dev.Connect();
        Status(stConnected);
        Frame();
    }
};

TEST_F(AlarmFeed, ALinkThatFailsRaisesLinkLostOnTheProcessTickAfterItsRaiseTime) {
    EXPECT_FALSE(feed.Ticking()); // nothing wanted connected: no tick
    Up();
    EXPECT_TRUE(feed.Ticking());
    EXPECT_EQ(fake.Alarms.Log().size(), 0U);
    Status(stSocketError); // the session tidies up with a disconnect of its own
    Status(stDisconnected);
    Elapse(900);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost));
    Elapse(200);
    EXPECT_TRUE(Active(TAlarmKind::LinkLost));
    EXPECT_EQ(fake.Alarms.Log().back().DeviceName, QStringLiteral("Tx Feed"));
    // Back: the first frame of the new link clears it.
    Up();
    Elapse(TAlarmFeed::TICK_MS);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost));
}

// A link that stays open but carries no measurements leaves the station
// unwatched as a dropped one does: lost after the silence, back with the
// next frame.
TEST_F(AlarmFeed, ALinkWithoutFramesForTheSilenceIsLost) {
    Up();
    Elapse(TAlarmFeed::SILENCE_MS - 1000);
    Frame();
    Elapse(TAlarmFeed::SILENCE_MS - 500);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost)) << "frames kept coming";
    Elapse(500 + 1100); // the silence, then LinkLost's raise time here
    EXPECT_TRUE(Active(TAlarmKind::LinkLost));
    Frame();
    Elapse(TAlarmFeed::TICK_MS);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost));
}

// Connecting is no outage: the session fills its buffers before the first
// frame. A link that brings no frame at all is lost from its connect.
TEST_F(AlarmFeed, ALinkIsConnectingUntilItsFirstFrameAndLostWhenNoneComesWithinTheSilence) {
    TAlarmSettings s = fake.Alarms.Settings();
    s.Timing[static_cast<size_t>(TAlarmKind::LinkLost)] = TAlarmTiming{0, 0};
    fake.Alarms.SetSettings(s);
    dev.Connect();
    Status(stConnected);
    EXPECT_EQ(feed.Sense(&dev), TLinkSense::Connecting);
    Elapse(TAlarmFeed::SILENCE_MS - 500);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost)) << "connecting is not lost";
    Frame();
    EXPECT_EQ(feed.Sense(&dev), TLinkSense::Receiving);
    Elapse(1000);
    EXPECT_TRUE(fake.Alarms.Log().empty());

    // Connected anew (another link of the same receiver), and silent.
    dev.Connect();
    Status(stConnected);
    Elapse(TAlarmFeed::SILENCE_MS - 500);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost));
    Elapse(600);
    ASSERT_TRUE(Active(TAlarmKind::LinkLost));
    EXPECT_EQ(feed.Sense(&dev), TLinkSense::Lost);
    // Counted from the connect that never brought a frame.
    EXPECT_GE(fake.Alarms.Log().back().Event.Value, TAlarmFeed::SILENCE_MS / 1000.0);
}

// The connection watchdog ends a silent link itself and connects it again:
// that disconnect is no operator's. The receiver stays wanted and lost, its
// reconnect is watched for silence from its connect, and the operator's own
// disconnect still forgets it.
TEST_F(AlarmFeed, TheWatchdogsDisconnectKeepsTheLinkLostAndTheOperatorsForgetsIt) {
    bool pending = false;
    feed.SetReconnectPending([&](const TDev* Device) { return pending && Device == &dev; });
    Up();
    Elapse(TAlarmFeed::SILENCE_MS);
    // The watchdog judged the link silent: a reconnect is pending when it
    // disconnects.
    pending = true;
    dev.Disconnect();
    Status(stDisconnected); // the connection's word on it
    Elapse(1100);
    ASSERT_TRUE(Active(TAlarmKind::LinkLost));
    EXPECT_TRUE(feed.Wanted(&dev));
    // Its reconnect brings nothing either: the alarm stands, never cleared.
    pending = false;
    dev.Connect();
    Status(stConnected);
    Elapse(TAlarmFeed::SILENCE_MS + 1000);
    EXPECT_TRUE(Active(TAlarmKind::LinkLost));
    EXPECT_EQ(feed.Sense(&dev), TLinkSense::Lost);
    for (const TFleetAlarmEvent& e : fake.Alarms.Log())
        EXPECT_NE(e.Event.Change, TAlarmChange::Cleared) << AlarmKindTitleText(e.Event.Kind);
    // Frames again: it clears.
    Frame();
    Elapse(TAlarmFeed::TICK_MS);
    EXPECT_FALSE(Active(TAlarmKind::LinkLost));

    // The operator's disconnect of the live link, no reconnect pending.
    Frame(false); // RDS gone: a warning
    ASSERT_TRUE(Active(TAlarmKind::RDSLost));
    dev.Disconnect();
    EXPECT_FALSE(feed.Wanted(&dev));
    EXPECT_TRUE(fake.Alarms.Active(FEED_ID).empty());
}

TEST_F(AlarmFeed, TheOperatorsDisconnectForgetsAndStopsTheTick) {
    Up();
    Frame(false); // RDS gone: a warning
    ASSERT_TRUE(Active(TAlarmKind::RDSLost));
    dev.Disconnect();
    Status(stDisconnected);
    Elapse(2000);
    EXPECT_TRUE(fake.Alarms.Active(FEED_ID).empty());
    EXPECT_EQ(fake.Alarms.Log().back().Event.Change, TAlarmChange::Cleared);
    EXPECT_FALSE(feed.Ticking());
    // Nothing is fed while it is not wanted: frames of a closing link, a
    // status, an RDS frame.
    const size_t lines = fake.Alarms.Log().size();
    Frame(false);
    Status(stSocketError);
    Rds(0x9999);
    Elapse(2000);
    EXPECT_EQ(fake.Alarms.Log().size(), lines);
}

TEST_F(AlarmFeed, AFailedAttemptOfAWantedLinkCountsAsLost) {
    dev.Connect();
    Status(stConnectionRefused);
    Status(stDisconnected);
    Elapse(1100);
    EXPECT_TRUE(Active(TAlarmKind::LinkLost));
}

TEST_F(AlarmFeed, PIAndPSComeFromTheRdsFramesAndARetuneLearnsTheStationAgain) {
    Up();
    Rds(0x1234);
    Frame();
    Rds(0x5678);
    Frame();
    Elapse(100);
    EXPECT_TRUE(Active(TAlarmKind::PIChanged));
    // Tuned elsewhere: the new station's code is no change.
    emit session.Retuned(9000);
    Frame(true, 90000);
    Rds(0x5678);
    Elapse(100);
    EXPECT_FALSE(Active(TAlarmKind::PIChanged));
    // A frame too short for an RDS record is passed over.
    TChange cut;
    cut.Data = RecordBytes(RES_RMT_PER_RDS{}).left(20);
    cut.Data[0] = static_cast<char>(ID_RES_RMT_PER_RDS & 0xFF);
    cut.Data[1] = static_cast<char>(ID_RES_RMT_PER_RDS >> 8);
    dev.OnPacket(&cut, 1);
    EXPECT_FALSE(Active(TAlarmKind::PIChanged));

    // The PS goes with the PI: a station expected to send another raises.
    TExpectedIdentity expected;
    expected.PS = QStringLiteral("RADIO 1");
    fake.Alarms.SetExpected(FEED_ID, expected);
    Rds(0x5678, "RADIO 1");
    Elapse(100);
    EXPECT_FALSE(Active(TAlarmKind::PSChanged));
    Rds(0x5678, "OTHER FM");
    Elapse(100);
    EXPECT_TRUE(Active(TAlarmKind::PSChanged));
}

TEST_F(AlarmFeed, ARemovedDeviceIsForgottenAndNoLongerHeard) {
    Up();
    Status(stSocketError);
    Elapse(1100);
    ASSERT_TRUE(Active(TAlarmKind::LinkLost));
    feed.DeviceRemoved(&dev);
    EXPECT_FALSE(feed.Watches(&dev));
    EXPECT_TRUE(fake.Alarms.Active(FEED_ID).empty());
    Status(stSocketError);
    Elapse(1100);
    EXPECT_TRUE(fake.Alarms.Active(FEED_ID).empty());
}

} // namespace
