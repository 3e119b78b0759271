// Each kind raises after its condition has held for its raise time and clears
// once the condition has been gone for its clear time, on the device's own
// thresholds. One table, one procedure: sound frames, then the fault, then
// sound frames again.
#include "AlarmRig.h"

#include <gtest/gtest.h>

#include <ostream>

namespace {

struct TKindCase {
    const char* Name;
    TAlarmKind Kind;
    // Makes a sound frame (and its PI) faulty; null: the fault is the link lost.
    void (*Fault)(RES_RMT_GET_PAR_BASIC& Frame, uint16_t& PI);
    double Value; // the value the raise carries
    // How long after the frames are sound again the condition itself is gone
    // (the overshoot's share remembers a whole minute).
    int64_t GoneAfterMs = 0;
    // The PS the faulty frames carry; null: the station's own.
    const char* FaultPS = nullptr;
};

const TKindCase kCases[] = {
    {"LinkLost", TAlarmKind::LinkLost, nullptr, 30.0},
    {"RFLow", TAlarmKind::RFLow, [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.rf_lvl = 199; }, 19.9},
    {"Overshoot", TAlarmKind::Overshoot, [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.mpx_lvl = 750; },
     // 3 s of sound frames, then 5.1 s over the limit, all in the window.
     51.0 / 81.0, 60000},
    {"PilotLimit", TAlarmKind::PilotLimit, [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.pilot_lvl = 750; },
     7500},
    {"PilotWarning", TAlarmKind::PilotWarning, [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.pilot_lvl = 700; },
     7000},
    {"PilotLost", TAlarmKind::PilotLost,
     [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) {
         f.pilot_lvl = 0;
         f.dev_flags.stereo = SWSTEREO_FMONO;
     },
     0},
    {"MPXPowerHigh", TAlarmKind::MPXPowerHigh,
     [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.mpx_power_lvl = 1; }, 0.1},
    {"PIChanged", TAlarmKind::PIChanged, [](RES_RMT_GET_PAR_BASIC&, uint16_t& pi) { pi = 0x5678; }, 0x5678},
    {"RDSLost", TAlarmKind::RDSLost,
     [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.dev_flags.rds = RDSSTATUS_NO; }, 0},
    {"PSChanged", TAlarmKind::PSChanged, [](RES_RMT_GET_PAR_BASIC&, uint16_t&) {}, 0, 0, "OTHER FM"},
    // Dead air: every channel at the receiver's floor.
    {"AudioSilence", TAlarmKind::AudioSilence,
     [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) { f.left_lvl = f.right_lvl = f.lpr_lvl = f.lmr_lvl = -9000; },
     -90.0},
    // The left channel gone: L+R and L-R both carry the right one alone.
    {"AudioChannelLost", TAlarmKind::AudioChannelLost,
     [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) {
         f.left_lvl = -9000;
         f.lpr_lvl = f.lmr_lvl = -1700;
     },
     -90.0},
    // One channel inverted: L+R and L-R swap.
    {"AudioPhaseInverted", TAlarmKind::AudioPhaseInverted,
     [](RES_RMT_GET_PAR_BASIC& f, uint16_t&) {
         f.lpr_lvl = -2400;
         f.lmr_lvl = -1350;
     },
     10.5},
};

// Failures name the case, not its bytes.
void PrintTo(const TKindCase& Case, std::ostream* Out) {
    *Out << Case.Name;
}

class AlarmKind : public ::testing::TestWithParam<TKindCase> {};

// The time of the first log line of the kind and change at or after From; -1 when none.
int64_t FirstAt(const TAlarmRig& Rig, TAlarmKind Kind, TAlarmChange Change) {
    for (const TFleetAlarmEvent& e : Rig.Alarms.Log())
        if (e.Event.Kind == Kind && e.Event.Change == Change)
            return e.Event.UtcMs;
    return -1;
}

TEST_P(AlarmKind, RaisesAfterItsRaiseTimeAndClearsAfterItsClearTime) {
    const TKindCase& c = GetParam();
    const TAlarmTiming timing = DefaultAlarmSettings().Timing[static_cast<size_t>(c.Kind)];
    TAlarmRig rig;
    // The station's PS is known; nothing else of it yet (it is learnt).
    TExpectedIdentity expected;
    expected.PS = QString::fromLatin1(SOUND_PS);
    rig.Alarms.SetExpected(RIG_ID, expected);
    rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    rig.Feed(3000, SoundFrame());
    ASSERT_TRUE(rig.Alarms.Active(RIG_ID).empty());

    const int64_t faultAt = rig.Now;
    RES_RMT_GET_PAR_BASIC faulty = SoundFrame();
    uint16_t faultyPI = SOUND_PI;
    if (c.Fault == nullptr)
        rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), false);
    else
        c.Fault(faulty, faultyPI);
    const auto fault = [&](int64_t Ms) {
        if (c.Fault == nullptr)
            rig.Idle(Ms);
        else
            rig.Feed(Ms, faulty, faultyPI, c.FaultPS != nullptr ? c.FaultPS : SOUND_PS);
    };
    fault(timing.RaiseMs - FRAME_MS);
    EXPECT_FALSE(rig.IsActive(c.Kind)) << "raised before its time";
    fault(2 * FRAME_MS);
    ASSERT_TRUE(rig.IsActive(c.Kind));
    const int64_t raisedAt = FirstAt(rig, c.Kind, TAlarmChange::Raised);
    EXPECT_GE(raisedAt - faultAt, timing.RaiseMs);
    EXPECT_LE(raisedAt - faultAt, timing.RaiseMs + FRAME_MS);
    EXPECT_NEAR(rig.Alarms.Log().back().Event.Value, c.Value, 1e-9);
    EXPECT_EQ(rig.Alarms.Log().back().DeviceID, RIG_ID);
    // Nothing else: one fault, one alarm.
    EXPECT_EQ(rig.Alarms.Active(RIG_ID), std::vector<TAlarmKind>{c.Kind});
    fault(10 * 60 * 1000);
    EXPECT_EQ(rig.Count(c.Kind, TAlarmChange::Raised), 1);

    const int64_t soundAt = rig.Now;
    if (c.Fault == nullptr)
        rig.Alarms.OnLink(RIG_ID, QStringLiteral("Hill"), true);
    rig.Feed(c.GoneAfterMs + timing.ClearMs - 1000, SoundFrame());
    EXPECT_TRUE(rig.IsActive(c.Kind)) << "cleared before its time";
    rig.Feed(2000, SoundFrame());
    EXPECT_FALSE(rig.IsActive(c.Kind));
    const int64_t clearedAt = FirstAt(rig, c.Kind, TAlarmChange::Cleared);
    EXPECT_GE(clearedAt - soundAt, c.GoneAfterMs + timing.ClearMs - 1000);
    EXPECT_EQ(rig.Count(TAlarmChange::Raised), 1);
    EXPECT_EQ(rig.Count(TAlarmChange::Cleared), 1);
    EXPECT_EQ(rig.Alarms.Worst(RIG_ID), TAlarmSeverity::None);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, AlarmKind, ::testing::ValuesIn(kCases),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// The keys are what vantor.ini and the monitor's kind label spell; the
// alert rules match them by these words.
TEST(AlarmKinds, KeysAndSeverities) {
    const std::pair<TAlarmKind, const char*> keys[] = {
        {TAlarmKind::LinkLost, "link_lost"},
        {TAlarmKind::RFLow, "rf_low"},
        {TAlarmKind::Overshoot, "overshoot"},
        {TAlarmKind::PilotLimit, "pilot_limit"},
        {TAlarmKind::PilotWarning, "pilot_warning"},
        {TAlarmKind::PilotLost, "pilot_lost"},
        {TAlarmKind::MPXPowerHigh, "mpx_power_high"},
        {TAlarmKind::PIChanged, "pi_changed"},
        {TAlarmKind::RDSLost, "rds_lost"},
        {TAlarmKind::PSChanged, "ps_changed"},
        {TAlarmKind::AudioSilence, "audio_silence"},
        {TAlarmKind::AudioChannelLost, "audio_channel_lost"},
        {TAlarmKind::AudioPhaseInverted, "audio_phase_inverted"},
    };
    static_assert(std::size(keys) == ALARM_KIND_COUNT);
    for (const auto& [kind, key] : keys) {
        EXPECT_STREQ(AlarmKindKey(kind), key);
        EXPECT_FALSE(AlarmKindTitle(kind).isEmpty());
        EXPECT_NE(SeverityOf(kind), TAlarmSeverity::None);
    }
    EXPECT_EQ(SeverityOf(TAlarmKind::LinkLost), TAlarmSeverity::Critical);
    EXPECT_EQ(SeverityOf(TAlarmKind::PilotWarning), TAlarmSeverity::Warning);
}

} // namespace
