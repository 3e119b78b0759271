// What a station is expected to be (PI with its mask, PS, stereo, RDS), kept
// beside the device store: "Accept as normal", learning, a restart, and the
// thresholds that are no usable number.
#include "AlarmRig.h"
#include "ExpectedIdentity.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A PI compared through its mask: regional variants of the station are the
// station, another programme is not.
TEST(AlarmIdentity, ExpectedPIWithItsMask) {
    struct TPICase {
        uint16_t Received;
        bool Raises;
    };
    const TPICase cases[] = {
        {0x1234, false}, {0x1534, false}, {0x1F34, false}, {0x5678, true}, {0x1235, true}};
    for (const TPICase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.Received);
        TAlarmRig rig;
        TExpectedIdentity id;
        id.PI = 0x1234;
        id.PIMask = 0xF0FF; // the regional nibble is free
        rig.Alarms.SetExpected(RIG_ID, id);
        rig.Link(TLinkSense::Receiving);
        // From the first frame: nothing is learnt over what is expected.
        rig.Feed(60000, SoundFrame(), c.Received);
        EXPECT_EQ(rig.IsActive(TAlarmKind::PIChanged), c.Raises);
    }
}

// "Accept as normal" takes what the station sends now as its identity: the
// alarm clears at once, and the stored identity judges the station after a
// restart, so a wrong PI is never learnt as the new normal.
TEST(AlarmIdentity, AcceptAsNormalIsKeptAcrossARestart) {
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    TAlarmRig rig;
    QObject::connect(&rig.Alarms, &TFleetAlarms::IdentityLearnt,
                     [&conf](uint32_t Id, const TExpectedIdentity& Identity) {
                         EXPECT_TRUE(StoreExpectedIdentity(conf.path(), Id, Identity).isEmpty());
                     });
    rig.Link(TLinkSense::Receiving);
    rig.Feed(3000, SoundFrame());
    RES_RMT_GET_PAR_BASIC mono = SoundFrame();
    mono.dev_flags.stereo = SWSTEREO_FMONO;
    mono.pilot_lvl = 0;
    rig.Feed(60000, mono, 0x5678);
    ASSERT_TRUE(rig.IsActive(TAlarmKind::PIChanged));
    ASSERT_TRUE(rig.IsActive(TAlarmKind::PilotLost));

    // The station went mono on purpose under a new code.
    for (const TAlarmKind kind : {TAlarmKind::PIChanged, TAlarmKind::PilotLost}) {
        const std::optional<TExpectedIdentity> accepted = rig.Alarms.AcceptAsNormal(RIG_ID, kind);
        ASSERT_TRUE(accepted.has_value());
        ASSERT_TRUE(StoreExpectedIdentity(conf.path(), RIG_ID, *accepted).isEmpty());
        EXPECT_FALSE(rig.IsActive(kind));
    }
    EXPECT_EQ(rig.Count(TAlarmChange::Accepted), 2);
    // A PS accepted is named on its line.
    TExpectedIdentity named = rig.Alarms.Expected(RIG_ID);
    named.PS = QStringLiteral("OTHER");
    rig.Alarms.SetExpected(RIG_ID, named);
    rig.Feed(40000, mono, 0x5678, "NEW NAME");
    ASSERT_TRUE(rig.IsActive(TAlarmKind::PSChanged));
    ASSERT_TRUE(rig.Alarms.AcceptAsNormal(RIG_ID, TAlarmKind::PSChanged).has_value());
    EXPECT_EQ(rig.Alarms.Log()[rig.Alarms.Log().size() - 2].Detail, QStringLiteral("PS \"NEW NAME\""));
    EXPECT_EQ(rig.Alarms.Expected(RIG_ID).PS, QStringLiteral("NEW NAME"));
    ASSERT_TRUE(StoreExpectedIdentity(conf.path(), RIG_ID, rig.Alarms.Expected(RIG_ID)).isEmpty());
    EXPECT_FALSE(rig.Alarms.AcceptAsNormal(RIG_ID, TAlarmKind::RFLow).has_value());
    rig.Feed(60000, mono, 0x5678, "NEW NAME");
    EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());

    // A restart: a new set of alarms reads the file. The old code on air is
    // now the wrong one, from the first frame.
    TExpectedIdentities stored;
    ASSERT_TRUE(ReadExpectedIdentities(conf.path(), stored).isEmpty());
    ASSERT_EQ(stored.count(RIG_ID), 1u);
    EXPECT_EQ(stored[RIG_ID].PI, 0x5678);
    EXPECT_EQ(stored[RIG_ID].PS, QStringLiteral("NEW NAME"));
    EXPECT_EQ(stored[RIG_ID].Stereo, TExpectation::No);
    EXPECT_EQ(stored[RIG_ID].FrequencyKHz, 98500);
    EXPECT_TRUE(stored[RIG_ID].Accepted);
    TAlarmRig restarted;
    restarted.Alarms.SetExpectedIdentities(stored);
    restarted.Link(TLinkSense::Receiving);
    restarted.Feed(60000, mono, SOUND_PI, "NEW NAME");
    EXPECT_TRUE(restarted.IsActive(TAlarmKind::PIChanged));
    EXPECT_FALSE(restarted.IsActive(TAlarmKind::PilotLost));

    // On another frequency the identity says nothing: that station is learnt.
    TAlarmRig retuned;
    retuned.Alarms.SetExpectedIdentities(stored);
    retuned.Link(TLinkSense::Receiving);
    RES_RMT_GET_PAR_BASIC other = SoundFrame();
    other.Frequency = 101100;
    retuned.Feed(60000, other, SOUND_PI);
    EXPECT_TRUE(retuned.Alarms.Active(RIG_ID).empty());
    // ... and the accepted station is kept for when the receiver is back.
    EXPECT_EQ(retuned.Alarms.Expected(RIG_ID), stored[RIG_ID]);
    retuned.Feed(60000, mono, SOUND_PI, "NEW NAME");
    EXPECT_TRUE(retuned.IsActive(TAlarmKind::PIChanged));
}

// What is learnt of a station is told once, so the owner can keep it.
TEST(AlarmIdentity, LearntIdentityIsToldOnce) {
    TAlarmRig rig;
    std::vector<TExpectedIdentity> told;
    QObject::connect(&rig.Alarms, &TFleetAlarms::IdentityLearnt,
                     [&told](uint32_t, const TExpectedIdentity& Identity) { told.push_back(Identity); });
    rig.Link(TLinkSense::Receiving);
    rig.Feed(30000, SoundFrame());
    ASSERT_FALSE(told.empty());
    EXPECT_LE(told.size(), 2u); // the frame's stereo and RDS, then the record's PI
    EXPECT_EQ(told.back().PI, SOUND_PI);
    EXPECT_EQ(told.back().Stereo, TExpectation::Yes);
    EXPECT_EQ(told.back().RDS, TExpectation::Yes);
    EXPECT_FALSE(told.back().Accepted);
}

// The file is written by the program but read by the monitor and may be
// edited by hand: it reads back what was written, and a bad line costs only
// that value.
TEST(AlarmIdentity, FileReadsBackAndSurvivesBadLines) {
    TExpectedIdentities all;
    TExpectedIdentity a;
    a.FrequencyKHz = 98500;
    a.PI = 0xD3C2;
    a.PIMask = 0xF0FF;
    a.PS = QStringLiteral("A=B%C 1");
    a.Stereo = TExpectation::No;
    a.RDS = TExpectation::Yes;
    a.ValidityFloorDbuv = 12.5;
    a.Accepted = true;
    all[3] = a;
    all[4000000000u] = TExpectedIdentity{};
    all[4000000000u].PI = 0x0001;
    const QByteArray text = FormatExpectedIdentities(all);
    EXPECT_EQ(ParseExpectedIdentities(text), all);

    QString notes;
    const TExpectedIdentities bad = ParseExpectedIdentities("[3]\npi=0x12345\nps=TOOLONGNAME\nstereo=maybe\n"
                                                            "validity_floor_dbuv=nan\nrds=no\n[x]\npi=0x1\n",
                                                            &notes);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad.at(3).PI, -1);
    EXPECT_TRUE(bad.at(3).PS.isEmpty());
    EXPECT_EQ(bad.at(3).Stereo, TExpectation::Learn);
    EXPECT_TRUE(std::isnan(bad.at(3).ValidityFloorDbuv));
    EXPECT_EQ(bad.at(3).RDS, TExpectation::No);
    EXPECT_EQ(notes.count(QLatin1Char('\n')), 6);
}

// A threshold that is no usable number turns its alarm off for the device,
// says so, and never makes every station faulty.
TEST(AlarmIdentity, UnusableThresholdsTurnTheirAlarmOff) {
    struct TThresholdCase {
        const char* Name;
        void (*Spoil)(TDeviceConfig& Config);
        std::vector<TAlarmKind> Off;
    };
    const TThresholdCase cases[] = {
        {"PILOT Max NaN",
         [](TDeviceConfig& c) { c.PILOTMax = std::nan(""); },
         {TAlarmKind::PilotLimit, TAlarmKind::PilotWarning}},
        {"PILOT Max 0",
         [](TDeviceConfig& c) { c.PILOTMax = 0; },
         {TAlarmKind::PilotLimit, TAlarmKind::PilotWarning}},
        {"PILOT Min NaN", [](TDeviceConfig& c) { c.PILOTMin = std::nan(""); }, {TAlarmKind::PilotWarning}},
        {"deviation limit NaN", [](TDeviceConfig& c) { c.MPXMin = std::nan(""); }, {TAlarmKind::Overshoot}},
        {"deviation limit 0", [](TDeviceConfig& c) { c.MPXMin = 0; }, {TAlarmKind::Overshoot}},
        {"RF Low NaN", [](TDeviceConfig& c) { c.RFLow = std::nan(""); }, {TAlarmKind::RFLow}},
    };
    for (const TThresholdCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TAlarmRig rig;
        c.Spoil(rig.Config);
        rig.Link(TLinkSense::Receiving);
        // A mono station without pilot, quiet, weak: nothing to alarm on
        // that a spoilt threshold may invent.
        RES_RMT_GET_PAR_BASIC mono = SoundFrame();
        mono.dev_flags.stereo = SWSTEREO_FMONO;
        mono.pilot_lvl = 0;
        mono.mpx_lvl = 500;
        rig.Feed(120000, mono);
        EXPECT_TRUE(rig.Alarms.Active(RIG_ID).empty());
        for (const TAlarmKind kind : c.Off) {
            EXPECT_NE(rig.Alarms.Unusable(RIG_ID, kind), nullptr);
            EXPECT_TRUE(rig.Alarms.UnusableText(RIG_ID).contains(AlarmKindTitle(kind)));
        }
        EXPECT_EQ(rig.Count(TAlarmChange::Disabled), static_cast<int>(c.Off.size()));
        ASSERT_FALSE(rig.Alarms.Log().empty());
        EXPECT_FALSE(rig.Alarms.Log().front().Detail.isEmpty());
        // Mended: the kind is judged again.
        GetDefaultDeviceConfig(rig.Config);
        rig.Feed(FRAME_MS, mono);
        EXPECT_EQ(rig.Count(TAlarmChange::Enabled), static_cast<int>(c.Off.size()));
        EXPECT_TRUE(rig.Alarms.UnusableText(RIG_ID).isEmpty());
    }
}

} // namespace
