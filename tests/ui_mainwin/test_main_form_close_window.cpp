// Closing a device window connected to a simulated receiver: the operator's
// disconnect. The link ends (the simulator sees its client go), the window's
// session lets go of it, and the receiver's alarms and notifications end with
// it. A device kept connected stays connected with its window closed, its
// alarms still judged.
#include "AlarmConsole.h"
#include "AlarmFeed.h"
#include "ConnectionWatchdog.h"
#include "DeviceForm.h"
#include "FleetAlarms.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QFile>
#include <QWindow>

using namespace mwtest;

namespace {

constexpr int kCloseWaitMs = 30000;

// The station loses its RDS every few seconds: a warning raised at once and
// raised again with each loss while the receiver is watched.
constexpr const char* kFlakyRds = "repeat 4s\n"
                                  "1s  *  rds off    for 2s\n";

struct TCloseCase {
    const char* Name;
    bool KeepConnected;
};

TEST(MainFormCloseWindow, ClosingTheWindowDisconnectsUnlessTheDeviceIsKeptConnected) {
    for (const TCloseCase& c : {TCloseCase{"plain", false}, TCloseCase{"kept connected", true}}) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        const QString scenario = dir.filePath(QStringLiteral("rds.scenario"));
        {
            QFile f(scenario);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            ASSERT_EQ(f.write(kFlakyRds), static_cast<qint64>(qstrlen(kFlakyRds)));
        }
        TSimProcess sim(1, {QStringLiteral("--scenario"), scenario, QStringLiteral("--verbose")}, false,
                        TSimProcess::TLog::Keep);
        ASSERT_EQ(sim.Ports.size(), 1);
        TFleetAlarms alarms(ImmediateAlarmSettings());
        Rig rig;
        rig.Form->SetFleetAlarms(&alarms);
        int notified = 0;
        rig.Form->AlarmConsole()->SetNotifier(
            [&notified](uint32_t, const QString&, const QString&, TAlarmSeverity) { ++notified; });
        TDeviceGroup* g = rig.AddGroup(QStringLiteral("Sim"));
        TDev* dev = rig.AddDevice(TcpDevice(QStringLiteral("Closing"), g, sim.Ports[0]));
        rig.Form->Watchdog()->SetKeepConnected(dev, c.KeepConnected);

        // "View Device", then the window's own Connect.
        rig.Select(dev);
        rig.Form->Action(TMainForm::acViewDevice)->trigger();
        auto* form = dynamic_cast<TDeviceForm*>(FormOf(dev->ExistingForm()));
        ASSERT_NE(form, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([form] { return form->isVisible(); }, kCloseWaitMs));
        int frames = 0;
        QObject::connect(&form->Session(), &TReceiverSession::BasicFrameShown, form,
                         [&frames](const RES_RMT_GET_PAR_BASIC&) { ++frames; });
        int raised = 0;
        QObject::connect(&alarms, &TFleetAlarms::Changed, rig.Form.get(), [&](const TFleetAlarmEvent& e) {
            raised += e.DeviceID == dev->ID() && e.Event.Change == TAlarmChange::Raised ? 1 : 0;
        });
        form->Session().ToggleConnection();
        ASSERT_TRUE(QTest::qWaitFor([&] { return raised > 0 && notified > 0; }, kCloseWaitMs))
            << "raised " << raised << ", notified " << notified;
        ASSERT_TRUE(dev->Connected());

        // The close box: the platform's request to close the window.
        ASSERT_NE(form->windowHandle(), nullptr);
        form->windowHandle()->close();
        ASSERT_TRUE(QTest::qWaitFor([form] { return !form->isVisible(); }, kCloseWaitMs));
        EXPECT_EQ(dev->ExistingForm(), static_cast<IDeviceView*>(form)) << "the window stays the device's";

        if (!c.KeepConnected) {
            EXPECT_TRUE(sim.WaitForLog(QStringLiteral("client disconnected"))) << sim.Log().toStdString();
            EXPECT_TRUE(QTest::qWaitFor([dev] { return dev->LastStatus() == stDisconnected; }, kCloseWaitMs))
                << ConnStatusName(dev->LastStatus());
            EXPECT_FALSE(dev->Connected());
            EXPECT_FALSE(form->Session().LinkInUse());
            // The operator's disconnect: the receiver's alarms are forgotten
            // and nothing more is judged or told for it.
            EXPECT_EQ(alarms.Worst(dev->ID()), TAlarmSeverity::None);
            EXPECT_EQ(rig.Model().IndexOf(dev, TDeviceTreeModel::colAlarm).data(Qt::DisplayRole).toString(),
                      QString());
            // No receiver is wanted connected: the alarms' tick ends.
            EXPECT_TRUE(QTest::qWaitFor([&rig] { return !rig.Form->AlarmConsole()->Feed().Ticking(); },
                                        kCloseWaitMs));
            EXPECT_EQ(rig.Form->Watchdog()->State(dev), TWatchState::Idle);
        } else {
            // Held by the watchdog: still the same link, still streaming,
            // still watched for alarms.
            const int framesAtClose = frames;
            EXPECT_TRUE(QTest::qWaitFor([&] { return frames > framesAtClose + 3; }, kCloseWaitMs));
            EXPECT_TRUE(dev->Connected());
            EXPECT_EQ(dev->LastStatus(), stConnected);
            EXPECT_FALSE(sim.Log().contains(QStringLiteral("client disconnected")))
                << sim.Log().toStdString();
            EXPECT_EQ(rig.Form->Watchdog()->State(dev), TWatchState::Linking);
            EXPECT_TRUE(rig.Form->AlarmConsole()->Feed().Ticking());
            const int raisedAtClose = raised;
            EXPECT_TRUE(QTest::qWaitFor([&] { return raised > raisedAtClose; }, kCloseWaitMs))
                << "the next loss of RDS is raised with the window closed";
        }
    }
}

} // namespace
