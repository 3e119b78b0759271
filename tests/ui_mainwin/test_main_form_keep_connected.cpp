// "Keep connected" in the main window: the Edit Device checkbox and the
// setting beside the store across restarts and deletion, the watchdog's word
// in the tree's reconnect column beside the link's status, and Connect all /
// Disconnect all for a group of simulated receivers.
#include "AppConfigFile.h"
#include "ClosedPort.h"
#include "ConnectionWatchdog.h"
#include "DeviceStore.h"
#include "KeepConnectedSetting.h"
#include "mainwin_test_support.h"

#include <QFile>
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

QByteArray KeepConnectedFileBytes(const QString& Path) {
    QFile f(Path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool KeepConnectedWriteBytes(const QString& Path, const QByteArray& Bytes) {
    QFile f(Path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(Bytes) == Bytes.size();
}

// A store that cannot be read whole lacks devices that still exist: their
// settings stay in vantor.ini, which is not even written, and are there again
// once the store is back.
TEST(MainFormKeepConnected, AStoreNotReadWholeDropsNoSetting) {
    QTemporaryDir base;
    ASSERT_TRUE(base.isValid());
    std::set<uint32_t> ids;
    {
        Rig rig(base.path());
        TDeviceGroup* g = rig.AddGroup(QStringLiteral("Hills"));
        ids.insert(rig.AddDevice(QStringLiteral("North"), g)->ID());
        ids.insert(rig.AddDevice(QStringLiteral("South"), g)->ID());
    }
    ASSERT_EQ(ids.size(), 2u);
    for (uint32_t id : ids)
        ASSERT_EQ(WriteKeepConnected(base.path(), id, true), QString());
    const QByteArray ini = KeepConnectedFileBytes(ConfigFilePath(base.path()));
    const QByteArray store = KeepConnectedFileBytes(StoreFilePath(base.path()));
    ASSERT_FALSE(store.isEmpty());

    struct TCase {
        const char* What;
        std::function<bool(const QString& StorePath, const QString& Folder)> Make;
    };
    const TCase cases[] = {
        {"a link to a disk that is not mounted",
         [](const QString& StorePath, const QString& Folder) {
             return QFile::link(Folder + QStringLiteral("/unmounted/vantor.dev"), StorePath);
         }},
        {"a damaged store",
         [](const QString& StorePath, const QString&) {
             return KeepConnectedWriteBytes(StorePath, QByteArray("not a store at all, just text"));
         }},
        {"a store cut short after its first records",
         [&store](const QString& StorePath, const QString&) {
             return KeepConnectedWriteBytes(StorePath, store.left(store.size() / 2));
         }},
    };
    for (const TCase& c : cases) {
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString storePath = StoreFilePath(folder.path());
        ASSERT_TRUE(KeepConnectedWriteBytes(ConfigFilePath(folder.path()), ini)) << c.What;
        ASSERT_TRUE(c.Make(storePath, folder.path())) << c.What;
        {
            Rig rig(folder.path());
            EXPECT_FALSE(rig.DM->OpenResult().Ok()) << c.What << ": the store was read whole";
            EXPECT_LT(rig.Mgr->Count(), 2) << c.What;
            EXPECT_EQ(KeepConnectedFileBytes(ConfigFilePath(folder.path())).toStdString(), ini.toStdString())
                << c.What << ": vantor.ini was written at start-up";
            rig.DM->DiscardDB(); // the files stay as they are
        }
        std::set<uint32_t> kept;
        EXPECT_EQ(ReadKeepConnected(folder.path(), kept), QString()) << c.What;
        EXPECT_EQ(kept, ids) << c.What;

        // The disk is back (or the store mended): every device is kept connected.
        ASSERT_TRUE(QFile::remove(storePath)) << c.What;
        ASSERT_TRUE(KeepConnectedWriteBytes(storePath, store)) << c.What;
        Rig rig(folder.path());
        ASSERT_EQ(rig.Mgr->Count(), 2) << c.What;
        for (int i = 0; i < rig.Mgr->Count(); ++i)
            EXPECT_TRUE(rig.Form->Watchdog()->KeepConnected(rig.Mgr->Device(i))) << c.What;
    }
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
    EXPECT_EQ(connectAll->text(), QStringLiteral("&Connect All"));
    EXPECT_EQ(disconnectAll->text(), QStringLiteral("D&isconnect All"));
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
