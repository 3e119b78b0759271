// The desktop notifications of the fleet's alarms, with the alarms on a fake
// clock fed directly: a raise that was told is told again when it clears, a
// critical alarm nobody acknowledged is told again while it stands, and
// neither an alarm held back nor a receiver forgotten or accepted as normal
// makes news.
#include "AlarmConsole.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

using namespace mwtest;

namespace {

struct AlarmNotify : ::testing::Test {
    TFakeAlarms fake;
    Rig rig;
    TDeviceGroup* north = nullptr;
    TDev* hill = nullptr;
    TDev* mast = nullptr;
    std::vector<TNote> notes;

    void SetUp() override {
        north = rig.AddGroup(QStringLiteral("North"));
        hill = rig.AddDevice(QStringLiteral("Tx Hill"), north);
        mast = rig.AddDevice(QStringLiteral("Tx Mast"), north);
        rig.Form->SetFleetAlarms(&fake.Alarms);
        Console().SetNotifier([this](uint32_t /*DeviceID*/, const QString& Title, const QString& Text,
                                     TAlarmSeverity Severity) {
            notes.push_back({Title, Text, Severity});
        });
    }
    TAlarmConsole& Console() { return *rig.Form->AlarmConsole(); }
    static QString NameOf(const TDev* Device) { return Device->Config()->Name.Text(); }
    [[nodiscard]] int64_t RepeatMs() const { return fake.Alarms.Settings().NotifyRepeatMs; }
    // Time passes on the alarms' clock and the console looks for repeats.
    void Pass(int64_t Ms) {
        fake.Advance(Ms);
        Console().TellRepeats();
    }
    [[nodiscard]] QStringList Texts() const {
        QStringList texts;
        for (const TNote& n : notes)
            texts << n.Text;
        return texts;
    }
};

TEST_F(AlarmNotify, ARaiseThatWasToldIsToldAgainWhenItClears) {
    fake.LoseLink(hill->ID(), NameOf(hill));
    fake.Receive(hill->ID(), NameOf(hill));
    ASSERT_EQ(notes.size(), 2U) << Texts().join('\n').toStdString();
    EXPECT_EQ(notes[1].Title, QStringLiteral("Alarm cleared: Link lost"));
    EXPECT_EQ(notes[1].Text, QStringLiteral("Tx Hill: Link lost cleared"));
    EXPECT_EQ(notes[1].Severity, TAlarmSeverity::None);

    // Flapping within the notification interval: the raises are not told,
    // so neither are their clears.
    for (int i = 0; i < 3; ++i) {
        fake.LoseLink(hill->ID(), NameOf(hill));
        fake.Receive(hill->ID(), NameOf(hill));
    }
    EXPECT_EQ(notes.size(), 2U) << Texts().join('\n').toStdString();
}

TEST_F(AlarmNotify, AnUnacknowledgedCriticalAlarmIsToldAgainEveryRepeatWhileItStands) {
    ASSERT_GT(RepeatMs(), 0);
    fake.LoseLink(hill->ID(), NameOf(hill));
    fake.LoseRds(mast->ID(), NameOf(mast)); // a warning: never repeated
    ASSERT_EQ(notes.size(), 2U);
    Pass(RepeatMs() - 1000);
    EXPECT_EQ(notes.size(), 2U);
    Pass(1000);
    ASSERT_EQ(notes.size(), 3U) << Texts().join('\n').toStdString();
    EXPECT_EQ(notes[2].Title, QStringLiteral("Critical alarm: Link lost"));
    EXPECT_EQ(
        notes[2].Text,
        QStringLiteral("Tx Hill: Link lost, standing since 2026-12-10 10:00:00 UTC and not acknowledged"));
    EXPECT_EQ(notes[2].Severity, TAlarmSeverity::Critical);
    // The process tick looks for repeats by itself.
    fake.Advance(RepeatMs());
    EXPECT_TRUE(QTest::qWaitFor([this] { return notes.size() == 4U; }, 10000)) << notes.size();
    // Acknowledged: not told again.
    fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::LinkLost);
    Pass(3 * RepeatMs());
    EXPECT_EQ(notes.size(), 4U);
    // A repeat time of zero: never told again.
    fake.Receive(hill->ID(), NameOf(hill));
    TAlarmSettings s = fake.Alarms.Settings();
    s.NotifyRepeatMs = 0;
    s.NotifyIntervalMs = 0;
    fake.Alarms.SetSettings(s);
    fake.LoseLink(mast->ID(), NameOf(mast));
    const size_t told = notes.size();
    Pass(24 * 3600 * 1000);
    EXPECT_EQ(notes.size(), told);
}

// A critical alarm that is only held back (its readings do not come while
// the link is lost) is not told again; the lost link speaks for it. Stale,
// it is not told "cleared" either, until the readings show it gone.
TEST_F(AlarmNotify, AHeldBackAlarmIsNotToldAndAStaleOneNotClearedUntilItClears) {
    const QString name = NameOf(hill);
    fake.FadeOut(hill->ID(), name); // RDS lost, then RF level low (critical)
    ASSERT_EQ(notes.size(), 2U) << Texts().join('\n').toStdString();
    ASSERT_TRUE(fake.Alarms.Held(hill->ID(), TAlarmKind::RDSLost));
    fake.Alarms.OnLink(hill->ID(), name, TLinkSense::Lost);
    fake.Advance(100);
    ASSERT_TRUE(fake.Alarms.Held(hill->ID(), TAlarmKind::RFLow));
    ASSERT_EQ(notes.size(), 3U); // Link lost
    Pass(RepeatMs());
    ASSERT_EQ(notes.size(), 4U) << Texts().join('\n').toStdString();
    EXPECT_TRUE(notes[3].Text.startsWith(QStringLiteral("Tx Hill: Link lost,")))
        << notes[3].Text.toStdString();
    // The link is back, the station still weak: only Link lost clears.
    fake.Alarms.OnLink(hill->ID(), name, TLinkSense::Receiving);
    RES_RMT_GET_PAR_BASIC weak = StationFrame(false);
    weak.rf_lvl = 100;
    fake.Alarms.OnBasic(hill->ID(), weak, fake.Config);
    fake.Advance(100);
    ASSERT_EQ(notes.size(), 5U);
    EXPECT_EQ(notes[4].Text, QStringLiteral("Tx Hill: Link lost cleared"));
    // Strong again, with RDS: the stale ones clear now, and say so.
    fake.Alarms.OnBasic(hill->ID(), StationFrame(true), fake.Config);
    fake.Advance(100);
    const QStringList texts = Texts();
    EXPECT_TRUE(texts.contains(QStringLiteral("Tx Hill: RF level low cleared")))
        << texts.join('\n').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Tx Hill: RDS lost cleared")))
        << texts.join('\n').toStdString();
}

// What the operator did is no news: the receiver disconnected on purpose or
// removed, an identity accepted as normal.
TEST_F(AlarmNotify, ClearsTheOperatorCausedAreNotTold) {
    struct TCase {
        const char* What;
        std::function<void(TDev*)> Act;
    };
    const std::vector<TCase> cases = {
        {"disconnected",
         [](TDev* Device) {
             Device->Disconnect(); // not failing: the operator's
         }},
        {"accepted as normal",
         [this](TDev* Device) { (void)fake.Alarms.AcceptAsNormal(Device->ID(), TAlarmKind::RDSLost); }},
        {"removed",
         [this](TDev* Device) {
             rig.Select(Device);
             AnswerMessage(QMessageBox::Ok);
             rig.Form->RemoveDevice();
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TDev* dev = rig.AddDevice(QStringLiteral("Tx %1").arg(QLatin1String(c.What)), north);
        const uint32_t id = dev->ID();
        dev->Connect(); // wanted: the feed forgets it on the operator's disconnect
        fake.LoseRds(id, NameOf(dev));
        const size_t told = notes.size();
        ASSERT_GT(told, 0U);
        ASSERT_EQ(notes.back().Text, NameOf(dev) + QStringLiteral(": RDS lost"));
        c.Act(dev);
        EXPECT_TRUE(fake.Alarms.Active(id).empty());
        EXPECT_EQ(notes.size(), told) << notes.back().Text.toStdString();
    }
}

} // namespace
