// The main window with receivers served by the simulator: connecting from
// the tree, the double-click that opens and connects, and screenshots of a
// fleet for people to look at.
#include "mainwin_test_support.h"

#include <QSplitter>
#include <QTcpServer>

using namespace mwtest;

namespace {

bool WaitStatus(TDev* Device, TConnStatus Status) {
    return QTest::qWaitFor([Device, Status] { return Device->LastStatus() == Status; }, 20000);
}

TEST(MainFormSim, DoubleClickSettingTwoOnAConnectedDeviceOpensItsWindowOnly) {
    Sim sim;
    ASSERT_EQ(sim.Ports.size(), 1);
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("Sim"));
    TDev* dev = rig.AddDevice(TcpDevice(QStringLiteral("Sim Tx"), g, sim.Ports[0], 100, 100));
    rig.Select(dev);
    QAction* connect = rig.Form->Action(TMainForm::acConnectDevice);
    EXPECT_EQ(connect->text(), QStringLiteral("&Connect Device"));
    connect->trigger();
    ASSERT_TRUE(WaitStatus(dev, stConnected));
    EXPECT_EQ(rig.Cell(rig.Model().IndexOf(dev), TDeviceTreeModel::colStatus), QStringLiteral("Connected"));
    EXPECT_EQ(connect->text(), QStringLiteral("Dis&connect Device"));
    EXPECT_EQ(rig.Form->Adaptor()->ItemOf(dev) != nullptr, true);
    EXPECT_EQ(static_cast<TNamedMapItem*>(rig.Form->Adaptor()->ItemOf(dev))->Color(), MARKER_LIME);
    ASSERT_NE(dev->ExistingForm(), nullptr);
    EXPECT_FALSE(FormOf(dev->ExistingForm())->isVisible());

    rig.Config.DEV_DblClick = 2;
    rig.Form->DeviceDoubleClicked(dev);
    EXPECT_TRUE(QTest::qWaitFor([dev] { return FormOf(dev->ExistingForm())->isVisible(); }, 5000));
    // Still the same live link: no disconnect, no second connect.
    QTest::qWait(0);
    EXPECT_TRUE(dev->Connected());
    EXPECT_EQ(dev->LastStatus(), stConnected);

    connect->trigger();
    ASSERT_TRUE(WaitStatus(dev, stDisconnected));
    EXPECT_EQ(connect->text(), QStringLiteral("&Connect Device"));
}

TEST(MainFormSim, DoubleClickSettingTwoConnectsADisconnectedDevice) {
    Sim sim;
    ASSERT_EQ(sim.Ports.size(), 1);
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("Sim"));
    TDev* dev = rig.AddDevice(TcpDevice(QStringLiteral("Sim Tx"), g, sim.Ports[0], 100, 100));
    rig.Config.DEV_DblClick = 2;
    rig.Form->DeviceDoubleClicked(dev);
    EXPECT_TRUE(WaitStatus(dev, stConnected));
    EXPECT_TRUE(FormOf(dev->ExistingForm())->isVisible());
}

// A fleet for the eye: three groups on a site plan, two receivers live, one
// whose link is refused, and the rest never connected.
TEST(MainFormSim, ScreenshotsOfAFleet) {
    Sim sim(2);
    ASSERT_EQ(sim.Ports.size(), 2);
    QTemporaryDir pictures;
    const QString plan = pictures.filePath(QStringLiteral("plan.png"));
    ASSERT_TRUE(SitePlan(900, 700).save(plan));
    Rig rig;
    ASSERT_TRUE(rig.Form->NewMapFromFile(plan));
    TDeviceGroup* north = rig.AddGroup(QStringLiteral("North Site"));
    TDeviceGroup* city = rig.AddGroup(QStringLiteral("City Transmitters"));
    rig.AddGroup(QStringLiteral("Spare Receivers"));
    TDev* live1 = rig.AddDevice(TcpDevice(QStringLiteral("Hill Top 98.5"), north, sim.Ports[0], 120, 90));
    TDev* live2 = rig.AddDevice(TcpDevice(QStringLiteral("Harbour 101.2"), city, sim.Ports[1], 330, 260));
    // A port nobody listens on: refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    TDev* dead = rig.AddDevice(TcpDevice(QStringLiteral("Old Mill 94.1"), north, deadPort, 200, 330));
    TDeviceConfig usb = DeviceConfig(QStringLiteral("Tower Annex"), city->DBID());
    usb.USBEnabled = 1;
    usb.USBDefault = 1;
    usb.USBSerial.SetText(QStringLiteral("FT2232A"));
    usb.MapX = 480;
    usb.MapY = 150;
    rig.AddDevice(usb);
    rig.AddDevice(TcpDevice(QStringLiteral("Station Square"), city, 1234, 560, 380));
    for (TDev* d : {live1, live2, dead}) {
        rig.Select(d);
        rig.Form->ConnectDevice();
    }
    ASSERT_TRUE(WaitStatus(live1, stConnected));
    ASSERT_TRUE(WaitStatus(live2, stConnected));
    ASSERT_TRUE(QTest::qWaitFor([dead] { return dead->LastStatus() >= stDisconnected; }, 20000));
    rig.Config.APP_MapSplitDir = 0;
    rig.Config.APP_MapSplitW = 420;
    rig.Form->PopulateSettings();
    rig.Tree().expandAll();
    rig.Select(live2);
    rig.Form->Map()->DoFlash();
    if (rig.Form->Map()->Flash())
        rig.Form->Map()->DoFlash(); // the colour phase, not the white one
    QApplication::processEvents();
    const QImage shot = rig.Form->grab().toImage();
    EXPECT_TRUE(shot.save(OutputPath(QStringLiteral("mainwin_fleet.png"))));
    // The live markers show lime, the refused one red.
    const auto markerColour = [&rig](TDev* d) {
        return static_cast<TNamedMapItem*>(rig.Form->Adaptor()->ItemOf(d))->Color();
    };
    EXPECT_EQ(markerColour(live1), MARKER_LIME);
    EXPECT_EQ(markerColour(dead), MARKER_RED);

    // The tree above the map, and the balloon of a hovered marker.
    rig.Config.APP_MapSplitDir = 1;
    rig.Config.APP_MapSplitH = 200;
    rig.Form->PopulateSettings();
    TMap* map = rig.Form->Map();
    MapHover(*map, map->ItemViewPos(rig.Form->Adaptor()->ItemOf(live1)));
    QApplication::processEvents();
    EXPECT_TRUE(rig.Form->grab().toImage().save(OutputPath(QStringLiteral("mainwin_fleet_vertical.png"))));
    EXPECT_TRUE(rig.Form->MapBalloon()->Balloon()->grab().toImage().save(
        OutputPath(QStringLiteral("mainwin_balloon.png"))));

    // The edit dialog of a device whose bridge is not plugged in.
    rig.Select(rig.DeviceNamed(QStringLiteral("Tower Annex")));
    WhenModal([](QWidget* w) {
        QApplication::processEvents();
        EXPECT_TRUE(w->grab().toImage().save(OutputPath(QStringLiteral("mainwin_edit_device.png"))));
        qobject_cast<QDialog*>(w)->reject();
    });
    rig.Form->EditDevice();
}

} // namespace
