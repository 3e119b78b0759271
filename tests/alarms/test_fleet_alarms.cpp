// What the fleet's alarms do beyond one kind's raise and clear: hysteresis on
// a dancing level, retunes against PI changes, stale values while the link is
// down, forgetting a receiver, acknowledgements and the log.
#include "AlarmRig.h"

#include <gtest/gtest.h>

namespace {

RES_RMT_GET_PAR_BASIC WithRF(uint16_t TenthsDbuv) {
    RES_RMT_GET_PAR_BASIC f = SoundFrame();
    f.rf_lvl = TenthsDbuv;
    return f;
}

// A level dancing on the threshold raises one alarm, and a short return
// above it does not clear it.
TEST(FleetAlarms, LevelDancingOnTheThresholdRaisesOnce) {
    TAlarmRig rig;
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    // Below and above RF Low (20 dBuV) by a tenth, never long enough either way.
    for (int i = 0; i < 30; ++i) {
        rig.Feed(3000, WithRF(199));
        rig.Feed(3000, WithRF(200));
    }
    EXPECT_EQ(rig.Count(TAlarmKind::RFLow, TAlarmChange::Raised), 0);
    rig.Feed(11000, WithRF(199));
    ASSERT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    for (int i = 0; i < 30; ++i) {
        rig.Feed(3000, WithRF(200));
        rig.Feed(3000, WithRF(199));
    }
    EXPECT_EQ(rig.Count(TAlarmKind::RFLow, TAlarmChange::Raised), 1);
    EXPECT_EQ(rig.Count(TAlarmKind::RFLow, TAlarmChange::Cleared), 0);
    rig.Feed(11000, WithRF(200));
    EXPECT_EQ(rig.Count(TAlarmKind::RFLow, TAlarmChange::Cleared), 1);
    EXPECT_EQ(rig.Alarms.Log().size(), 2u);
}

// A retune learns the station's PI again; another PI on the same frequency
// is another programme.
TEST(FleetAlarms, RetuneRelearnsThePIWhereAChangeRaises) {
    struct TRetuneCase {
        const char* Name;
        bool Told;            // the session says it retuned
        int32_t FrequencyKHz; // of the frames that carry the other PI
        bool Raises;
    };
    const TRetuneCase cases[] = {
        {"same frequency, no retune", false, 98500, true},
        {"retune told", true, 98500, false},
        {"new frequency in the frames", false, 101100, false},
    };
    for (const TRetuneCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAlarmRig rig;
        rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
        rig.Feed(3000, SoundFrame());
        if (c.Told)
            rig.Alarms.OnRetune(RIG_ID);
        RES_RMT_GET_PAR_BASIC f = SoundFrame();
        f.Frequency = c.FrequencyKHz;
        rig.Feed(60000, f, 0x5678);
        EXPECT_EQ(rig.IsActive(TAlarmKind::PIChanged), c.Raises);
        EXPECT_EQ(rig.Count(TAlarmKind::PIChanged, TAlarmChange::Raised), c.Raises ? 1 : 0);
    }
}

// An active PI change belongs to the station it was raised on: a retune
// clears it at once.
TEST(FleetAlarms, RetuneClearsWhatWasLearnedOfTheOldStation) {
    TAlarmRig rig;
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    rig.Feed(3000, SoundFrame());
    RES_RMT_GET_PAR_BASIC mono = SoundFrame();
    mono.dev_flags.stereo = SWSTEREO_FMONO;
    mono.dev_flags.rds = RDSSTATUS_NO;
    rig.Feed(20000, mono);
    ASSERT_TRUE(rig.IsActive(TAlarmKind::PilotLost));
    ASSERT_TRUE(rig.IsActive(TAlarmKind::RDSLost));
    rig.Alarms.OnRetune(RIG_ID);
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
    // The new station is mono without RDS: nothing to lose.
    rig.Feed(60000, mono);
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
}

// While the link is down the last readings are stale: the measurement alarms
// clear at once, none raises from frames that still trickle in, and only
// LinkLost speaks for the receiver.
TEST(FleetAlarms, NoMeasurementAlarmWhileTheLinkIsDown) {
    TAlarmRig rig;
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    RES_RMT_GET_PAR_BASIC bad = SoundFrame();
    bad.rf_lvl = 100;
    bad.pilot_lvl = 900;
    bad.mpx_power_lvl = 30;
    rig.Feed(70000, bad);
    ASSERT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    ASSERT_TRUE(rig.IsActive(TAlarmKind::PilotLimit));
    ASSERT_TRUE(rig.IsActive(TAlarmKind::MPXPowerHigh));

    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), false);
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
    EXPECT_EQ(rig.Count(TAlarmChange::Cleared), 3);
    rig.Feed(5 * 60 * 1000, bad);
    EXPECT_EQ(rig.Alarms.Active(RIG_ID), std::vector<TAlarmKind>{TAlarmKind::LinkLost});

    // Back: the faults are judged afresh, each after its raise time again.
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    rig.Feed(11000, bad);
    EXPECT_FALSE(rig.IsActive(TAlarmKind::MPXPowerHigh));
    EXPECT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    EXPECT_FALSE(rig.IsActive(TAlarmKind::LinkLost));
}

// A receiver that never comes up raises LinkLost; a first frame after the
// receiver said nothing of its link counts as up.
TEST(FleetAlarms, ReceiverThatNeverConnectsRaisesLinkLost) {
    TAlarmRig rig;
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), false);
    rig.Idle(31000);
    EXPECT_EQ(rig.Alarms.Active(RIG_ID), std::vector<TAlarmKind>{TAlarmKind::LinkLost});
    EXPECT_EQ(rig.Alarms.Log().back().DeviceName, QStringLiteral("Hill"));

    TAlarmRig other;
    other.Feed(20000, WithRF(100));
    EXPECT_TRUE(other.IsActive(TAlarmKind::RFLow));
}

// A receiver disconnected on purpose or deleted: its alarms clear, logged,
// and no LinkLost follows.
TEST(FleetAlarms, ForgetClearsWithoutLinkLost) {
    TAlarmRig rig;
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    rig.Feed(20000, WithRF(100));
    ASSERT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    rig.Alarms.Forget(RIG_ID);
    rig.Idle(120000);
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
    EXPECT_EQ(rig.Alarms.Worst(RIG_ID), TAlarmSeverity::None);
    EXPECT_EQ(rig.Count(TAlarmKind::RFLow, TAlarmChange::Cleared), 1);
    EXPECT_EQ(rig.Count(TAlarmKind::LinkLost, TAlarmChange::Raised), 0);
}

// The log says who, what, when (UTC) and by which value; an acknowledgement
// is logged once and leaves the alarm active; severities rank the receiver
// and the fleet.
TEST(FleetAlarms, AcknowledgeLogAndSeverities) {
    TAlarmRig rig;
    std::vector<TFleetAlarmEvent> told;
    QObject::connect(&rig.Alarms, &TFleetAlarms::Changed,
                     [&told](const TFleetAlarmEvent& e) { told.push_back(e); });
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    rig.Alarms.OnLink(RIG_ID + 1, QStringLiteral("Coast"), true);
    RES_RMT_GET_PAR_BASIC warm = SoundFrame();
    warm.pilot_lvl = 720; // in the warning band
    warm.rf_lvl = 150;    // and under RF Low
    rig.Feed(12000, warm);
    EXPECT_EQ(rig.Alarms.Active(RIG_ID),
              (std::vector<TAlarmKind>{TAlarmKind::RFLow, TAlarmKind::PilotWarning}));
    EXPECT_EQ(rig.Alarms.Worst(RIG_ID), TAlarmSeverity::Critical);
    EXPECT_EQ(rig.Alarms.Worst(RIG_ID + 1), TAlarmSeverity::None);
    EXPECT_EQ(rig.Alarms.FleetWorst(), TAlarmSeverity::Critical);

    const int64_t ackAt = rig.Now;
    rig.Alarms.Acknowledge(RIG_ID, TAlarmKind::RFLow);
    rig.Alarms.Acknowledge(RIG_ID, TAlarmKind::RFLow);        // once is enough
    rig.Alarms.Acknowledge(RIG_ID, TAlarmKind::Overshoot);    // not active
    rig.Alarms.Acknowledge(RIG_ID + 2, TAlarmKind::LinkLost); // unknown receiver
    EXPECT_TRUE(rig.Alarms.Acknowledged(RIG_ID, TAlarmKind::RFLow));
    EXPECT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    ASSERT_EQ(rig.Count(TAlarmChange::Acknowledged), 1);
    const TFleetAlarmEvent& ack = rig.Alarms.Log().back();
    EXPECT_EQ(ack.DeviceID, RIG_ID);
    EXPECT_EQ(ack.DeviceName, QStringLiteral("Hill"));
    EXPECT_EQ(ack.Event.Kind, TAlarmKind::RFLow);
    EXPECT_EQ(ack.Event.UtcMs, ackAt);
    EXPECT_DOUBLE_EQ(ack.Event.Value, 15.0);

    // A new raise wants a new acknowledgement.
    rig.Feed(11000, SoundFrame());
    rig.Feed(11000, warm);
    EXPECT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    EXPECT_FALSE(rig.Alarms.Acknowledged(RIG_ID, TAlarmKind::RFLow));

    ASSERT_EQ(told.size(), rig.Alarms.Log().size());
    for (size_t i = 0; i < told.size(); ++i) {
        EXPECT_EQ(told[i].DeviceID, rig.Alarms.Log()[i].DeviceID);
        EXPECT_EQ(told[i].Event.Change, rig.Alarms.Log()[i].Event.Change);
        EXPECT_EQ(told[i].Event.UtcMs, rig.Alarms.Log()[i].Event.UtcMs);
    }
}

// Settings take effect on the next judgement: a longer raise time holds back
// a raise that the default would have made.
TEST(FleetAlarms, SettingsChangeTheTimes) {
    TAlarmRig rig;
    TAlarmSettings slow = DefaultAlarmSettings();
    slow.Timing[static_cast<size_t>(TAlarmKind::RFLow)].RaiseMs = 120000;
    rig.Alarms.SetSettings(slow);
    rig.Feed(60000, WithRF(100));
    EXPECT_FALSE(rig.IsActive(TAlarmKind::RFLow));
    rig.Feed(61000, WithRF(100));
    EXPECT_TRUE(rig.IsActive(TAlarmKind::RFLow));
}

// A listener may forget the receiver it is being told about (the operator
// deletes it from the alarm's notification): the rest of the news still
// arrives, and nothing of the receiver is used after it is gone.
TEST(FleetAlarms, ListenerMayForgetTheReceiver) {
    TAlarmRig rig;
    TAlarmSettings quick = DefaultAlarmSettings();
    quick.Timing[static_cast<size_t>(TAlarmKind::RFLow)] = {0, 0};
    quick.Timing[static_cast<size_t>(TAlarmKind::PilotLimit)] = {0, 0};
    rig.Alarms.SetSettings(quick);
    std::vector<TFleetAlarmEvent> told;
    QObject::connect(&rig.Alarms, &TFleetAlarms::Changed, [&](const TFleetAlarmEvent& e) {
        told.push_back(e);
        rig.Alarms.Forget(e.DeviceID);
    });
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    RES_RMT_GET_PAR_BASIC bad = WithRF(100);
    bad.pilot_lvl = 900;
    rig.Feed(FRAME_MS, bad);
    // Both raises of the frame, then the clears of forgetting, in the order
    // they happened, to the listener and in the log alike.
    const std::vector<std::pair<TAlarmKind, TAlarmChange>> expected{
        {TAlarmKind::RFLow, TAlarmChange::Raised},
        {TAlarmKind::PilotLimit, TAlarmChange::Raised},
        {TAlarmKind::RFLow, TAlarmChange::Cleared},
        {TAlarmKind::PilotLimit, TAlarmChange::Cleared},
    };
    ASSERT_EQ(told.size(), expected.size());
    ASSERT_EQ(rig.Alarms.Log().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(told[i].Event.Kind, expected[i].first) << i;
        EXPECT_EQ(told[i].Event.Change, expected[i].second) << i;
        EXPECT_EQ(rig.Alarms.Log()[i].Event.Kind, expected[i].first) << i;
        EXPECT_EQ(rig.Alarms.Log()[i].Event.Change, expected[i].second) << i;
        EXPECT_EQ(told[i].DeviceName, QStringLiteral("Hill"));
    }
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
}

// A months-long run keeps the newest lines and forgets the oldest.
TEST(FleetAlarms, LogIsBounded) {
    TAlarmRig rig;
    TAlarmSettings quick = DefaultAlarmSettings();
    quick.Timing[static_cast<size_t>(TAlarmKind::RFLow)] = {0, 0};
    rig.Alarms.SetSettings(quick);
    for (size_t i = 0; i < TFleetAlarms::LOG_LIMIT; ++i) {
        rig.Feed(FRAME_MS, WithRF(100));
        rig.Feed(FRAME_MS, WithRF(300));
    }
    EXPECT_LE(rig.Alarms.Log().size(), TFleetAlarms::LOG_LIMIT);
    EXPECT_GT(rig.Alarms.Log().size(), TFleetAlarms::LOG_LIMIT * 8 / 10);
    EXPECT_EQ(rig.Alarms.Log().back().Event.UtcMs, rig.Now);
}

} // namespace
