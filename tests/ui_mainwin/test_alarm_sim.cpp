// The alarms fed by real receivers: devices connected from the tree to the
// simulator, their windows never shown. A link that drops raises "Link lost"
// in the tree; a disconnect the operator asks for raises nothing; a receiver
// kept connected is brought back and its "Link lost" clears; a station that
// changes its PI code or loses RDS raises those.
#include "AlarmConsole.h"
#include "AlarmFeed.h"
#include "AlarmLogCsv.h"
#include "ConnectionWatchdog.h"
#include "DeviceForm.h"
#include "FleetAlarms.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>

using namespace mwtest;

namespace {

TAlarmSettings QuickLinkSettings() {
    TAlarmSettings s = DefaultAlarmSettings();
    s.Timing[static_cast<size_t>(TAlarmKind::LinkLost)] = TAlarmTiming{0, 0};
    return s;
}

struct AlarmSim : ::testing::Test {
    TFleetAlarms alarms{QuickLinkSettings()};
    std::unique_ptr<Sim> sim = std::make_unique<Sim>(2);
    Rig rig;
    TDev* first = nullptr;
    TDev* second = nullptr;

    void SetUp() override {
        ASSERT_EQ(sim->Ports.size(), 2);
        rig.Form->SetFleetAlarms(&alarms);
        rig.Form->AlarmConsole()->SetNotifier({});
        TDeviceGroup* g = rig.AddGroup(QStringLiteral("Sim"));
        first = rig.AddDevice(TcpDevice(QStringLiteral("Sim One"), g, sim->Ports[0]));
        second = rig.AddDevice(TcpDevice(QStringLiteral("Sim Two"), g, sim->Ports[1]));
    }
    QString AlarmText(const TDev* Device) {
        return rig.Model().IndexOf(Device, TDeviceTreeModel::colAlarm).data(Qt::DisplayRole).toString();
    }
    // Connected from the tree, as the operator does; its window stays hidden.
    void ConnectFromTree(TDev* Device) {
        rig.Select(Device);
        rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    }
    // Measurements are coming: the session showed a basic frame.
    bool WaitReceiving(TDev* Device) {
        return QTest::qWaitFor(
            [Device] {
                auto* form = FormOf(Device->ExistingForm());
                return Device->LastStatus() == stConnected && form != nullptr && !form->isVisible() &&
                       dynamic_cast<TDeviceForm*>(form)->Session().HasLastBasic();
            },
            20000);
    }
};

TEST_F(AlarmSim, ALinkThatDropsRaisesLinkLostAndAnOperatorsDisconnectRaisesNothing) {
    ConnectFromTree(first);
    ConnectFromTree(second);
    ASSERT_TRUE(WaitReceiving(first));
    ASSERT_TRUE(WaitReceiving(second));
    EXPECT_EQ(AlarmText(first), QString());

    // The operator ends the second link: forgotten, never lost.
    rig.Select(second);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    ASSERT_TRUE(QTest::qWaitFor([this] { return second->LastStatus() == stDisconnected; }, 20000));

    // The receivers go away under the first link.
    sim.reset();
    EXPECT_TRUE(QTest::qWaitFor([this] { return AlarmText(first) == QStringLiteral("Link lost"); }, 20000))
        << AlarmText(first).toStdString();
    EXPECT_EQ(alarms.Worst(first->ID()), TAlarmSeverity::Critical);
    EXPECT_EQ(AlarmText(second), QString());
    EXPECT_EQ(alarms.Worst(second->ID()), TAlarmSeverity::None);
    EXPECT_EQ(rig.Model()
                  .IndexOf(rig.GroupNamed(QStringLiteral("Sim")), TDeviceTreeModel::colAlarm)
                  .data(Qt::DisplayRole)
                  .toString(),
              QStringLiteral("Link lost"));
    for (const TFleetAlarmEvent& e : alarms.Log())
        EXPECT_NE(e.DeviceID, second->ID()) << "the operator's disconnect raised an alarm";
}

// Connecting is not lost: a receiver that answers at once raises no "Link
// lost" however short its raise time, on its first connect and on the next.
TEST_F(AlarmSim, AReceiverThatAnswersAtOnceIsNeverLost) {
    const TAlarmFeed& feed = rig.Form->AlarmConsole()->Feed();
    const auto receiving = [&] { return feed.Sense(first) == TLinkSense::Receiving; };
    ConnectFromTree(first);
    ASSERT_TRUE(QTest::qWaitFor(receiving, 20000));
    rig.Select(first);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger(); // the operator's disconnect
    ASSERT_TRUE(QTest::qWaitFor([this] { return first->LastStatus() == stDisconnected; }, 20000));
    ConnectFromTree(first);
    ASSERT_TRUE(QTest::qWaitFor(receiving, 20000));
    for (const TFleetAlarmEvent& e : alarms.Log())
        EXPECT_NE(e.Event.Kind, TAlarmKind::LinkLost)
            << AlarmChangeText(e.Event.Change).toStdString() << " at " << e.Event.UtcMs;
    EXPECT_EQ(alarms.Worst(first->ID()), TAlarmSeverity::None);
}

// One simulated receiver playing Scenario, in the tree of a main window
// whose alarms judge by Settings; not yet connected.
struct ScenarioStation {
    ScenarioStation(const char* Scenario, const TAlarmSettings& Settings, const QString& Name,
                    const QStringList& Extra = {})
        : alarms(Settings) {
        const QString file = dir.filePath(QStringLiteral("faults.scenario"));
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) &&
                    f.write(Scenario) == static_cast<qint64>(qstrlen(Scenario)));
        f.close();
        sim = std::make_unique<TSimProcess>(1, QStringList{QStringLiteral("--scenario"), file} + Extra);
        EXPECT_EQ(sim->Ports.size(), 1);
        rig.Form->SetFleetAlarms(&alarms);
        rig.Form->AlarmConsole()->SetNotifier({});
        TDeviceGroup* g = rig.AddGroup(QStringLiteral("Sim"));
        dev = rig.AddDevice(TcpDevice(Name, g, sim->Ports.empty() ? 0 : sim->Ports[0]));
    }
    QTemporaryDir dir;
    TFleetAlarms alarms;
    std::unique_ptr<TSimProcess> sim;
    Rig rig;
    TDev* dev = nullptr;
};

// A receiver kept connected: its link drops, "Link lost" stands while the
// watchdog tries again (each try a line of the log), and clears with the
// first measurements of the link it brought back.
TEST(AlarmSimWatchdog, AKeptConnectedReceiverIsBroughtBackAndItsLinkLostClears) {
    ScenarioStation station("5s  *  link drop  for 4s\n", QuickLinkSettings(), QStringLiteral("Kept"));
    ASSERT_EQ(station.sim->Ports.size(), 1);
    Rig& rig = station.rig;
    TFleetAlarms& alarms = station.alarms;
    TDev* dev = station.dev;
    rig.Form->Watchdog()->SetKeepConnected(dev, true);
    rig.Select(dev);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    const auto logged = [&](TAlarmChange Change) {
        for (const TFleetAlarmEvent& e : alarms.Log())
            if (e.DeviceID == dev->ID() && e.Event.Kind == TAlarmKind::LinkLost && e.Event.Change == Change)
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return logged(TAlarmChange::Raised); }, 30000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return logged(TAlarmChange::Cleared); }, 60000));
    EXPECT_TRUE(logged(TAlarmChange::Reconnecting)) << "the watchdog's tries are lines of the log";
    // The handshake of the link it brought back is that link's own: nothing
    // the dropped link left unsent spoils it into a "wrong password".
    EXPECT_FALSE(logged(TAlarmChange::GaveUp));
    EXPECT_EQ(alarms.Worst(dev->ID()), TAlarmSeverity::None);
    EXPECT_EQ(rig.Model().IndexOf(dev, TDeviceTreeModel::colAlarm).data(Qt::DisplayRole).toString(),
              QString());
}

// The log's lines of one receiver and alarm kind.
std::vector<TFleetAlarmEvent> LinesOf(const TFleetAlarms& Alarms, const TDev* Device, TAlarmKind Kind,
                                      TAlarmChange Change) {
    std::vector<TFleetAlarmEvent> lines;
    for (const TFleetAlarmEvent& e : Alarms.Log())
        if (e.DeviceID == Device->ID() && e.Event.Kind == Kind && e.Event.Change == Change)
            lines.push_back(e);
    return lines;
}

bool LinkLostStands(const TFleetAlarms& Alarms, const TDev* Device) {
    const std::vector<TAlarmKind> active = Alarms.Active(Device->ID());
    return std::find(active.begin(), active.end(), TAlarmKind::LinkLost) != active.end();
}

// A receiver kept connected whose link stays open but falls silent: the
// watchdog ends the link itself and connects it again, and the new link
// brings nothing either. The station is unwatched all along, so "Link lost"
// raises and stands through the watchdog's own disconnects and reconnects.
TEST(AlarmSimWatchdog, AKeptConnectedReceiverWhoseLinkFallsSilentRaisesLinkLostAndKeepsIt) {
    // The simulator keeps a silent client however long it stays: the
    // watchdog's silence ends the link, nothing else.
    ScenarioStation station("2s  *  link silent  for 90s\n", QuickLinkSettings(),
                            QStringLiteral("Kept Silent"),
                            {QStringLiteral("--idle-timeout"), QStringLiteral("0")});
    ASSERT_EQ(station.sim->Ports.size(), 1);
    Rig& rig = station.rig;
    TFleetAlarms& alarms = station.alarms;
    TDev* dev = station.dev;
    TConnectionWatchdog* watchdog = rig.Form->Watchdog();
    int reconnects = 0;
    QObject::connect(watchdog, &TConnectionWatchdog::ReconnectStarted, rig.Form.get(),
                     [&](TDev* Device, int /*Attempt*/) { reconnects += Device == dev ? 1 : 0; });
    watchdog->SetKeepConnected(dev, true);
    rig.Select(dev);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger();

    ASSERT_TRUE(QTest::qWaitFor([&] { return reconnects >= 1; }, 40000)) << "the watchdog never reconnected";
    EXPECT_TRUE(LinkLostStands(alarms, dev)) << "the watchdog's own disconnect forgot the receiver";
    // The reconnected link brings no frame: lost again from its connect,
    // which the watchdog sees as well and tries once more.
    ASSERT_TRUE(QTest::qWaitFor([&] { return reconnects >= 2; }, 40000));
    EXPECT_TRUE(LinkLostStands(alarms, dev));
    EXPECT_EQ(LinesOf(alarms, dev, TAlarmKind::LinkLost, TAlarmChange::Raised).size(), 1U);
    EXPECT_TRUE(LinesOf(alarms, dev, TAlarmKind::LinkLost, TAlarmChange::Cleared).empty());
    EXPECT_EQ(rig.Model().IndexOf(dev, TDeviceTreeModel::colAlarm).data(Qt::DisplayRole).toString(),
              QStringLiteral("Link lost"));
}

// A link that never brings a frame is lost from its connect: "Link lost"
// raises after the silence and counts the time since the connect.
TEST(AlarmSimWatchdog, ALinkThatNeverBringsAFrameIsLostFromItsConnect) {
    ScenarioStation station("0s  *  link silent  for 90s\n", QuickLinkSettings(), QStringLiteral("Mute"),
                            {QStringLiteral("--idle-timeout"), QStringLiteral("0")});
    ASSERT_EQ(station.sim->Ports.size(), 1);
    TFleetAlarms& alarms = station.alarms;
    TDev* dev = station.dev;
    station.rig.Select(dev);
    const int64_t connectedMs = QDateTime::currentMSecsSinceEpoch();
    station.rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !LinesOf(alarms, dev, TAlarmKind::LinkLost, TAlarmChange::Raised).empty(); }, 40000));
    const TAlarmEvent raised = LinesOf(alarms, dev, TAlarmKind::LinkLost, TAlarmChange::Raised).front().Event;
    // The time lost is the time since the connect, not since the silence
    // was noticed.
    EXPECT_GE(raised.Value, TAlarmFeed::SILENCE_MS / 1000.0 - 0.5);
    EXPECT_GE(raised.Value, (raised.UtcMs - connectedMs) / 1000.0 - 1.0);
    EXPECT_TRUE(LinkLostStands(alarms, dev));
}

TEST(AlarmSimStation, AStationThatChangesItsPIOrLosesRdsRaisesThoseInTheTree) {
    // The simulated programme's MPX power sits about its limit: that alarm
    // keeps its minute.
    TAlarmSettings settings = ImmediateAlarmSettings();
    settings.Timing[static_cast<size_t>(TAlarmKind::MPXPowerHigh)] =
        DefaultAlarmSettings().Timing[static_cast<size_t>(TAlarmKind::MPXPowerHigh)];
    ScenarioStation station("repeat 6s\n"
                            "1s  *  pi 0x54A9  for 2s\n"
                            "4s  *  rds off    for 2s\n",
                            settings, QStringLiteral("Sim Station"));
    ASSERT_EQ(station.sim->Ports.size(), 1);
    Rig& rig = station.rig;
    TFleetAlarms& alarms = station.alarms;
    TDev* dev = station.dev;
    // Each alarm raised, as the tree's alarm cell read it out at that moment.
    QStringList shown;
    QObject::connect(&alarms, &TFleetAlarms::Changed, rig.Form.get(), [&](const TFleetAlarmEvent& e) {
        if (e.DeviceID != dev->ID() || e.Event.Change != TAlarmChange::Raised)
            return;
        const QString title = AlarmKindTitle(e.Event.Kind);
        const QString cell =
            rig.Model().IndexOf(dev, TDeviceTreeModel::colAlarm).data(Qt::AccessibleTextRole).toString();
        shown << (cell.contains(title) ? title : QStringLiteral("%1 (not in the tree: %2)").arg(title, cell));
    });
    rig.Select(dev);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return shown.contains(QStringLiteral("RDS PI changed")) &&
                   shown.contains(QStringLiteral("RDS lost"));
        },
        30000))
        << shown.join(QStringLiteral(", ")).toStdString();
    ASSERT_NE(dev->ExistingForm(), nullptr);
    EXPECT_FALSE(FormOf(dev->ExistingForm())->isVisible());
    EXPECT_FALSE(shown.contains(QStringLiteral("Link lost")));
}

// A receiver that refuses the password ends the link itself: that is a
// link refused, not the operator's disconnect, and "Link lost" stands.
TEST(AlarmSimWatchdog, AReceiverThatRefusesThePasswordIsALostLink) {
    TSimProcess sim(1, {QStringLiteral("--password"), QStringLiteral("secret")});
    ASSERT_EQ(sim.Ports.size(), 1);
    TFleetAlarms alarms(QuickLinkSettings());
    Rig rig;
    rig.Form->SetFleetAlarms(&alarms);
    rig.Form->AlarmConsole()->SetNotifier({});
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("Sim"));
    TDev* dev = rig.AddDevice(TcpDevice(QStringLiteral("Locked"), g, sim.Ports[0]));
    rig.Select(dev);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    // The session ends the link once the receiver has refused the password.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !dev->Connected() &&
                   alarms.Active(dev->ID()) == std::vector<TAlarmKind>{TAlarmKind::LinkLost};
        },
        20000))
        << alarms.Log().size() << " lines in the alarm log";
    for (const TFleetAlarmEvent& e : alarms.Log())
        EXPECT_NE(e.Event.Change, TAlarmChange::Cleared) << AlarmKindKey(e.Event.Kind);
}

// Programme audio faults on air: dead air, one channel gone, one channel's
// polarity inverted. Each raises its own alarm in the tree and clears when
// the programme is back; the link stays up throughout.
TEST(AlarmSimStation, ProgrammeAudioFaultsRaiseAndClearTheirAlarms) {
    TAlarmSettings settings = DefaultAlarmSettings();
    for (const TAlarmKind kind :
         {TAlarmKind::AudioSilence, TAlarmKind::AudioChannelLost, TAlarmKind::AudioPhaseInverted})
        settings.Timing[static_cast<size_t>(kind)] = TAlarmTiming{1000, 1000};
    ScenarioStation station("repeat 15s\n"
                            "1s   *  audio silence       for 4s\n"
                            "6s   *  audio left off      for 4s\n"
                            "11s  *  audio phase invert  for 3s\n",
                            settings, QStringLiteral("Sim Audio"));
    ASSERT_EQ(station.sim->Ports.size(), 1);
    Rig& rig = station.rig;
    TFleetAlarms& alarms = station.alarms;
    TDev* dev = station.dev;
    // The audio alarms raised (as the tree read them out) and cleared.
    QStringList raised, cleared;
    QObject::connect(&alarms, &TFleetAlarms::Changed, rig.Form.get(), [&](const TFleetAlarmEvent& e) {
        if (e.DeviceID != dev->ID())
            return;
        const QString title = AlarmKindTitle(e.Event.Kind);
        if (e.Event.Change == TAlarmChange::Raised) {
            const QString cell =
                rig.Model().IndexOf(dev, TDeviceTreeModel::colAlarm).data(Qt::AccessibleTextRole).toString();
            raised << (cell.contains(title) ? title
                                            : QStringLiteral("%1 (not in the tree: %2)").arg(title, cell));
        } else if (e.Event.Change == TAlarmChange::Cleared) {
            cleared << title;
        }
    });
    rig.Select(dev);
    rig.Form->Action(TMainForm::acConnectDevice)->trigger();
    const QStringList audio{QStringLiteral("Audio silence"), QStringLiteral("Audio channel lost"),
                            QStringLiteral("Audio phase inverted")};
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return std::all_of(audio.begin(), audio.end(),
                               [&](const QString& t) { return raised.contains(t) && cleared.contains(t); });
        },
        60000))
        << "raised: " << raised.join(QStringLiteral(", ")).toStdString()
        << "; cleared: " << cleared.join(QStringLiteral(", ")).toStdString();
    EXPECT_FALSE(raised.contains(QStringLiteral("Link lost")));
}

} // namespace
