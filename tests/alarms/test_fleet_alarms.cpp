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

// Each level enters its condition at its trigger and leaves it only past its
// reset level: a reading dancing on the trigger raises once and stays raised,
// and clears only once it is clear of the dead band.
TEST(FleetAlarms, EachLevelHasADeadBand) {
    struct TBandCase {
        const char* Name;
        TAlarmKind Kind;
        void (*Set)(RES_RMT_GET_PAR_BASIC& Frame, double Value);
        double Faulty; // past the trigger
        double InBand; // back over the trigger, within the dead band
        double Clear;  // out of the dead band
    };
    const TBandCase cases[] = {
        {"RF around RF Low 20 dBuV", TAlarmKind::RFLow,
         [](RES_RMT_GET_PAR_BASIC& f, double v) { f.rf_lvl = static_cast<uint16_t>(v * 10); }, 19, 21, 22.5},
        {"pilot around PILOT Max 7.5 kHz", TAlarmKind::PilotLimit,
         [](RES_RMT_GET_PAR_BASIC& f, double v) { f.pilot_lvl = static_cast<uint16_t>(v * 100); }, 7.55, 7.4,
         7.2},
        {"MPX power around 0 dBr", TAlarmKind::MPXPowerHigh,
         [](RES_RMT_GET_PAR_BASIC& f, double v) { f.mpx_power_lvl = static_cast<int16_t>(v * 10); }, 0.3,
         -0.3, -1},
        {"L+R around -40 dB", TAlarmKind::AudioSilence,
         [](RES_RMT_GET_PAR_BASIC& f, double v) {
             f.lpr_lvl = static_cast<int16_t>(v * 100);
             f.left_lvl = f.right_lvl = static_cast<int16_t>((v + 2) * 100);
         },
         -41, -38, -30},
    };
    for (const TBandCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAlarmRig rig;
        rig.Config.PILOTMin = 7.5; // no warning band in the way
        rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
        RES_RMT_GET_PAR_BASIC faulty = SoundFrame(), inBand = SoundFrame(), clear = SoundFrame();
        c.Set(faulty, c.Faulty);
        c.Set(inBand, c.InBand);
        c.Set(clear, c.Clear);
        const int64_t raiseMs = DefaultAlarmSettings().Timing[static_cast<size_t>(c.Kind)].RaiseMs;
        // Past the trigger and back into the band, each for a tenth of the
        // raise time: every crossing used to start the raise time anew.
        for (int64_t t = 0; t < 3 * raiseMs; t += raiseMs / 5) {
            rig.Feed(raiseMs / 10, faulty);
            rig.Feed(raiseMs / 10, inBand);
        }
        EXPECT_EQ(rig.Count(c.Kind, TAlarmChange::Raised), 1);
        EXPECT_EQ(rig.Count(c.Kind, TAlarmChange::Cleared), 0);
        rig.Feed(60000, inBand);
        EXPECT_TRUE(rig.IsActive(c.Kind)) << "cleared inside the dead band";
        rig.Feed(60000, clear);
        EXPECT_FALSE(rig.IsActive(c.Kind));
        EXPECT_EQ(rig.Count(c.Kind, TAlarmChange::Raised), 1);
    }
}

// The raise time counts the time a condition held against the time it
// lapsed: a fault that holds most of the time raises, however often it
// lapses for a moment; one that holds less than half the time never does.
TEST(FleetAlarms, RaiseTimeCountsHeldTimeAgainstLapses) {
    struct TShareCase {
        int64_t FaultMs;
        int64_t SoundMs;
        bool Raises;
    };
    const TShareCase cases[] = {{2100, 900, true}, {900, 2100, false}, {1000, 1100, false}};
    for (const TShareCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FaultMs << " ms fault, " << c.SoundMs << " ms sound");
        TAlarmRig rig;
        rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
        for (int i = 0; i < 40; ++i) {
            rig.Feed(c.FaultMs, WithRF(150));
            rig.Feed(c.SoundMs, WithRF(300));
        }
        EXPECT_EQ(rig.Count(TAlarmKind::RFLow, TAlarmChange::Raised), c.Raises ? 1 : 0);
    }
}

// The PI learnt of a station belongs to its frequency: another PI there is
// another programme, retune or not (a reconnect announces its station as a
// retune too); another frequency is another station, learnt afresh.
TEST(FleetAlarms, RetuneRelearnsThePIWhereAChangeRaises) {
    struct TRetuneCase {
        const char* Name;
        bool Told;            // the session says it retuned
        int32_t FrequencyKHz; // of the frames that carry the other PI
        bool Raises;
    };
    const TRetuneCase cases[] = {
        {"same frequency, no retune", false, 98500, true},
        {"retune told, same frequency", true, 98500, true},
        {"retune told, new frequency", true, 101100, false},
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
    mono.Frequency = 101100;
    rig.Feed(60000, mono);
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
    // Back on the first station, it is judged by what it was learnt to be.
    mono.Frequency = 98500;
    rig.Feed(20000, mono);
    EXPECT_TRUE(rig.IsActive(TAlarmKind::PilotLost));
}

// A link that drops for a few seconds again and again: the standing faults
// stay raised (stale while the link is down, never "Cleared" by a reading
// that is not there), the ones still counting keep their count, and the
// outages add up to a "Link lost".
TEST(FleetAlarms, AFlappingLinkHidesNoFault) {
    TAlarmRig rig;
    rig.Link(TLinkSense::Receiving);
    RES_RMT_GET_PAR_BASIC hot = SoundFrame();
    hot.pilot_lvl = 900;    // at its limit from the start
    hot.mpx_power_lvl = 30; // +3 dBr: a minute to raise
    rig.Feed(20000, hot);
    ASSERT_TRUE(rig.IsActive(TAlarmKind::PilotLimit));
    ASSERT_FALSE(rig.IsActive(TAlarmKind::MPXPowerHigh));

    // 45 s up, 5 s lost, for ten minutes: the MPX power's minute is reached
    // across the drops, and 30 s of outages within five minutes are a lost link.
    for (int i = 0; i < 12; ++i) {
        rig.Feed(45000, hot);
        rig.Link(TLinkSense::Lost);
        EXPECT_TRUE(rig.IsActive(TAlarmKind::PilotLimit)) << "a standing alarm cleared by a drop";
        EXPECT_TRUE(rig.Alarms.Held(RIG_ID, TAlarmKind::PilotLimit));
        EXPECT_EQ(rig.Alarms.HoldReason(RIG_ID), THoldReason::NoLink);
        rig.Idle(5000);
        rig.Link(TLinkSense::Connecting);
        rig.Link(TLinkSense::Receiving);
    }
    EXPECT_EQ(rig.Count(TAlarmKind::PilotLimit, TAlarmChange::Raised), 1);
    EXPECT_EQ(rig.Count(TAlarmKind::PilotLimit, TAlarmChange::Cleared), 0);
    EXPECT_EQ(rig.Count(TAlarmKind::MPXPowerHigh, TAlarmChange::Raised), 1);
    EXPECT_EQ(rig.Count(TAlarmKind::MPXPowerHigh, TAlarmChange::Cleared), 0);
    EXPECT_EQ(rig.Count(TAlarmKind::LinkLost, TAlarmChange::Raised), 1);
    EXPECT_TRUE(rig.IsActive(TAlarmKind::LinkLost));

    // A link that stays up longer than it did between its drops is steady:
    // "Link lost" clears (the clear time alone is not enough); the faults stand.
    rig.Feed(11000, hot);
    EXPECT_TRUE(rig.IsActive(TAlarmKind::LinkLost));
    rig.Feed(40000, hot);
    EXPECT_FALSE(rig.IsActive(TAlarmKind::LinkLost));
    EXPECT_EQ(rig.Count(TAlarmKind::LinkLost, TAlarmChange::Cleared), 1);
    EXPECT_TRUE(rig.IsActive(TAlarmKind::PilotLimit));
    EXPECT_TRUE(rig.IsActive(TAlarmKind::MPXPowerHigh));
}

// Connecting, the session filling its buffers, is not a lost link; a link
// that fails is lost from its last sign of life: the connect that never
// brought a frame, or its last frame.
TEST(FleetAlarms, ALinkIsLostWhenItFailsNotWhileItConnects) {
    TAlarmSettings quick = DefaultAlarmSettings();
    quick.Timing[static_cast<size_t>(TAlarmKind::LinkLost)] = {3000, 1000};
    {
        SCOPED_TRACE("a receiver that answers at once");
        TAlarmRig rig;
        rig.Alarms.SetSettings(quick);
        rig.Link(TLinkSense::Connecting);
        rig.Idle(4000);
        rig.Link(TLinkSense::Receiving);
        rig.Feed(10000, SoundFrame());
        EXPECT_EQ(rig.Count(TAlarmKind::LinkLost, TAlarmChange::Raised), 0);
    }
    {
        SCOPED_TRACE("a connect that stays silent");
        TAlarmRig rig;
        rig.Alarms.SetSettings(quick);
        rig.Link(TLinkSense::Connecting);
        const int64_t connectedAt = rig.Now;
        rig.Idle(2000);
        rig.Link(TLinkSense::Lost); // judged silent
        rig.Idle(1000);
        ASSERT_TRUE(rig.IsActive(TAlarmKind::LinkLost));
        EXPECT_LE(rig.Alarms.Log().back().Event.UtcMs - connectedAt, 3100);
    }
    {
        SCOPED_TRACE("a streaming link that falls silent");
        TAlarmRig rig;
        rig.Alarms.SetSettings(quick);
        rig.Link(TLinkSense::Receiving);
        rig.Feed(5000, SoundFrame());
        const int64_t lastFrame = rig.Now;
        rig.Idle(2500);
        rig.Link(TLinkSense::Lost);
        rig.Idle(600);
        ASSERT_TRUE(rig.IsActive(TAlarmKind::LinkLost));
        EXPECT_LE(rig.Alarms.Log().back().Event.UtcMs - lastFrame, 3100);
    }
}

// Below the validity floor (the device's RF Low unless its identity says
// otherwise) the readings say nothing of the station: "RF level low" alone
// is raised, the rest is held back and says why.
TEST(FleetAlarms, OneFaultOnePageBelowTheValidityFloor) {
    TAlarmRig rig;
    rig.Link(TLinkSense::Receiving);
    rig.Feed(5000, SoundFrame());
    RES_RMT_GET_PAR_BASIC faded = SoundFrame();
    faded.rf_lvl = 80; // 8 dBuV: noise
    faded.dev_flags.stereo = SWSTEREO_FMONO;
    faded.dev_flags.rds = RDSSTATUS_NO;
    faded.pilot_lvl = 0;
    faded.mpx_lvl = 900;
    faded.mpx_power_lvl = 40;
    faded.lpr_lvl = faded.left_lvl = faded.right_lvl = -9000;
    rig.Feed(5 * 60000, faded);
    EXPECT_EQ(rig.Alarms.Active(RIG_ID), std::vector<TAlarmKind>{TAlarmKind::RFLow});
    EXPECT_EQ(rig.Alarms.HoldReason(RIG_ID), THoldReason::NoReception);
    EXPECT_TRUE(rig.Alarms.Held(RIG_ID, TAlarmKind::PilotLost));
    EXPECT_TRUE(rig.Alarms.Held(RIG_ID, TAlarmKind::AudioSilence));
    EXPECT_FALSE(HoldReasonText(THoldReason::NoReception).isEmpty());

    // A floor set below the fade: the same frames are the station's faults.
    TAlarmRig low;
    TExpectedIdentity floor;
    floor.ValidityFloorDbuv = 5;
    low.Alarms.SetExpected(RIG_ID, floor);
    low.Link(TLinkSense::Receiving);
    low.Feed(5000, SoundFrame());
    low.Feed(5 * 60000, faded);
    EXPECT_TRUE(low.IsActive(TAlarmKind::PilotLost));
    EXPECT_TRUE(low.IsActive(TAlarmKind::AudioSilence));
    EXPECT_TRUE(low.IsActive(TAlarmKind::RFLow));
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
    TExpectedIdentity floor; // the readings under RF Low still count
    floor.ValidityFloorDbuv = 10;
    rig.Alarms.SetExpected(RIG_ID, floor);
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

    // A new raise wants a new acknowledgement, and an acknowledgement of the
    // old raise (a log line's) does not take the new one.
    const uint64_t oldRaise = ack.Event.RaiseId;
    EXPECT_NE(oldRaise, 0u);
    rig.Feed(11000, SoundFrame());
    rig.Feed(11000, warm);
    EXPECT_TRUE(rig.IsActive(TAlarmKind::RFLow));
    EXPECT_FALSE(rig.Alarms.Acknowledged(RIG_ID, TAlarmKind::RFLow));
    EXPECT_NE(rig.Alarms.RaiseId(RIG_ID, TAlarmKind::RFLow), oldRaise);
    rig.Alarms.Acknowledge(RIG_ID, TAlarmKind::RFLow, oldRaise);
    EXPECT_FALSE(rig.Alarms.Acknowledged(RIG_ID, TAlarmKind::RFLow));
    rig.Alarms.Acknowledge(RIG_ID, TAlarmKind::RFLow, rig.Alarms.RaiseId(RIG_ID, TAlarmKind::RFLow));
    EXPECT_TRUE(rig.Alarms.Acknowledged(RIG_ID, TAlarmKind::RFLow));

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
    TExpectedIdentity floor; // the readings under RF Low still count
    floor.ValidityFloorDbuv = 5;
    rig.Alarms.SetExpected(RIG_ID, floor);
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
