// "Keep connected" in the main window: the Edit Device checkbox and the
// setting beside the store across restarts and deletion, the watchdog's word
// in the tree's reconnect column beside the link's status, and Connect all /
// Disconnect all for a group of simulated receivers.
#include "ClosedPort.h"
#include "ConnectionWatchdog.h"
#include "KeepConnectedSetting.h"
#include "mainwin_test_support.h"

#include <QMenuBar>

using namespace mwtest;

namespace {

constexpr int kWait = 20000;

// Opens Edit Device on the device, reads the checkbox, sets it and answers.
bool EditKeepConnected(Rig& R, TDev* Device, std::optional<bool> Set) {
    bool was = false;
    bool named = false;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TEditDeviceForm*>(w);
        ASSERT_NE(dlg, nullptr);
        was = dlg->cbKeepConnected->isChecked();
        named = dlg->cbKeepConnected->accessibleName() == QStringLiteral("Keep connected");
        if (Set.has_value()) {
            dlg->cbKeepConnected->setChecked(*Set);
            dlg->accept();
        } else {
            dlg->reject();
        }
    });
    R.Select(Device);
    R.Form->EditDevice();
    EXPECT_TRUE(named);
    return was;
}

std::set<uint32_t> StoredIds(const Rig& R) {
    std::set<uint32_t> ids;
    EXPECT_EQ(ReadKeepConnected(R.Folder(), ids), QString());
    return ids;
}

TEST(MainFormKeepConnected, TheSettingSurvivesRestartsAndGoesWithItsDevice) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("Hills"));
    TDev* kept = rig.AddDevice(QStringLiteral("Kept"), g);
    rig.AddDevice(QStringLiteral("Plain"), g);
    EXPECT_FALSE(EditKeepConnected(rig, kept, true));
    EXPECT_TRUE(rig.Form->Watchdog()->KeepConnected(kept));
    const uint32_t id = kept->ID();
    EXPECT_EQ(StoredIds(rig), std::set<uint32_t>{id});
    // A device the store no longer holds (removed by another program) loses
    // its setting at the next start.
    const uint32_t gone = id + 100;
    ASSERT_EQ(WriteKeepConnected(rig.Folder(), gone, true), QString());

    rig.Restart();
    EXPECT_EQ(StoredIds(rig), std::set<uint32_t>{id});
    kept = rig.DeviceNamed(QStringLiteral("Kept"));
    ASSERT_NE(kept, nullptr);
    EXPECT_TRUE(rig.Form->Watchdog()->KeepConnected(kept));
    EXPECT_FALSE(rig.Form->Watchdog()->KeepConnected(rig.DeviceNamed(QStringLiteral("Plain"))));
    EXPECT_TRUE(EditKeepConnected(rig, kept, std::nullopt)) << "the dialog shows the stored setting";

    AnswerMessage(QMessageBox::Ok);
    rig.Select(kept);
    rig.Form->RemoveDevice();
    ASSERT_EQ(rig.DeviceNamed(QStringLiteral("Kept")), nullptr);
    EXPECT_TRUE(StoredIds(rig).empty());
    rig.Restart();
    EXPECT_TRUE(StoredIds(rig).empty());
    EXPECT_FALSE(rig.Form->Watchdog()->KeepConnected(rig.DeviceNamed(QStringLiteral("Plain"))));
}

// A device kept connected whose receiver refuses the link: the status column
// keeps saying why the link failed, and the reconnect column beside it counts
// down to the next attempt, on screen and to a screen reader alike.
// Disconnect all is the operator's word and stops the watchdog.
TEST(MainFormKeepConnected, TheTreeShowsTheRefusalAndTheReconnectBesideIt) {
    const quint16 port = ClosedPort();
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("Far"));
    TDev* dev = rig.AddDevice(TcpDevice(QStringLiteral("Refused"), g, port));
    EXPECT_FALSE(EditKeepConnected(rig, dev, true));
    int scheduled = 0;
    QObject::connect(rig.Form->Watchdog(), &TConnectionWatchdog::ReconnectScheduled,
                     [&](TDev* d, int, int, const QString&) { scheduled += d == dev ? 1 : 0; });
    rig.Select(dev);
    rig.Form->ConnectDevice();
    const QModelIndex row = rig.Model().IndexOf(dev);
    const auto cell = [&](int Column, int Role) { return row.siblingAtColumn(Column).data(Role).toString(); };
    EXPECT_EQ(
        rig.Model().headerData(TDeviceTreeModel::colReconnect, Qt::Horizontal, Qt::DisplayRole).toString(),
        QStringLiteral("Reconnect"));
    EXPECT_EQ(rig.Model()
                  .headerData(TDeviceTreeModel::colReconnect, Qt::Horizontal, Qt::AccessibleTextRole)
                  .toString(),
              QStringLiteral("Reconnect"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return scheduled == 1; }, kWait))
        << cell(TDeviceTreeModel::colStatus, Qt::DisplayRole).toStdString();
    for (const int role : {int(Qt::DisplayRole), int(Qt::AccessibleTextRole)}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(cell(TDeviceTreeModel::colStatus, role), QStringLiteral("Connection Refused"));
        const QString reconnect = cell(TDeviceTreeModel::colReconnect, role);
        EXPECT_TRUE(reconnect.startsWith(QStringLiteral("Reconnecting in "))) << reconnect.toStdString();
        EXPECT_TRUE(reconnect.endsWith(QStringLiteral(" s (attempt 1)"))) << reconnect.toStdString();
    }
    // The tree shows the column, wide enough for the count-down.
    EXPECT_FALSE(rig.Tree().isColumnHidden(TDeviceTreeModel::colReconnect));
    EXPECT_GT(rig.Tree().columnWidth(TDeviceTreeModel::colReconnect), 100);

    rig.Select(g);
    rig.Form->Action(TMainForm::acDisconnectGroup)->trigger();
    EXPECT_EQ(rig.Form->Watchdog()->State(dev), TWatchState::Idle);
    EXPECT_EQ(cell(TDeviceTreeModel::colReconnect, Qt::DisplayRole), QString());
    EXPECT_EQ(cell(TDeviceTreeModel::colStatus, Qt::DisplayRole), QStringLiteral("Connection Refused"))
        << "the last attempt's word stands";
}

TEST(MainFormKeepConnected, ConnectAllAndDisconnectAllServeEveryDeviceOfTheGroup) {
    Sim sim(3);
    ASSERT_EQ(sim.Ports.size(), 3);
    Rig rig;
    TDeviceGroup* north = rig.AddGroup(QStringLiteral("North"));
    TDeviceGroup* south = rig.AddGroup(QStringLiteral("South"));
    const std::vector<TDev*> group = {rig.AddDevice(TcpDevice(QStringLiteral("N1"), north, sim.Ports[0])),
                                      rig.AddDevice(TcpDevice(QStringLiteral("N2"), north, sim.Ports[1]))};
    TDev* other = rig.AddDevice(TcpDevice(QStringLiteral("S1"), south, sim.Ports[2]));

    // In the group's context menu and the menu bar's Group menu, by name.
    QAction* connectAll = rig.Form->Action(TMainForm::acConnectGroup);
    QAction* disconnectAll = rig.Form->Action(TMainForm::acDisconnectGroup);
    EXPECT_EQ(connectAll->text(), QStringLiteral("Connect All"));
    EXPECT_EQ(disconnectAll->text(), QStringLiteral("Disconnect All"));
    QMenu* barGroup = nullptr;
    for (QAction* a : rig.Form->MenuBar()->actions())
        if (a->menu() != nullptr && a->menu()->accessibleName() == QStringLiteral("Group"))
            barGroup = a->menu();
    ASSERT_NE(barGroup, nullptr);
    for (QMenu* m : {barGroup, rig.Form->GroupMenu()}) {
        EXPECT_TRUE(m->actions().contains(connectAll));
        EXPECT_TRUE(m->actions().contains(disconnectAll));
    }
    rig.Select(group[0]);
    rig.Form->UpdateActions();
    EXPECT_FALSE(connectAll->isEnabled()) << "a device node is no group";

    rig.Select(north);
    rig.Form->UpdateActions();
    ASSERT_TRUE(connectAll->isEnabled());
    connectAll->trigger();
    for (TDev* d : group) {
        EXPECT_TRUE(QTest::qWaitFor([d] { return d->Connected(); }, kWait));
        ASSERT_NE(d->ExistingForm(), nullptr);
        EXPECT_FALSE(FormOf(d->ExistingForm())->isVisible()) << "connected without showing its window";
    }
    EXPECT_FALSE(other->Connected());
    EXPECT_EQ(other->ExistingForm(), nullptr);
    disconnectAll->trigger();
    for (TDev* d : group)
        EXPECT_TRUE(
            QTest::qWaitFor([d] { return d->LastStatus() == stDisconnected && !d->Connected(); }, kWait));
}

} // namespace
