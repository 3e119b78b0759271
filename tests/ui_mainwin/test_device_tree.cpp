// The device tree: the connections text, group counts, colours, the
// "Ungrouped" node and what the tree tells assistive technology.
#include "mainwin_test_support.h"

using namespace mwtest;

namespace {

// Each case sets all three connection kinds, and the expected text lists only the enabled ones
// that can work, in the order USB, COM, TCP, with a star on the default. In the first case USB is
// enabled, default and has serial FT1A, so it gives "USB*", while TCP is enabled but at address 0
// and is left out. In the last case the USB default flag is set on a disabled USB with no serial,
// so it adds nothing, and only the enabled TCP default with a nonzero address shows, as "TCP*".
TEST(ConnectionsText, EnabledAndUsableConnectionsInOrder) {
    struct Case {
        const char* Name;
        bool Usb, UsbDef;
        const char* Serial;
        bool Com, ComDef;
        const char* Port;
        bool Tcp, TcpDef;
        uint32_t Ip;
        const char* Text;
    };
    // The second case yields an empty string because all three are unusable: USB is disabled, COM
    // is enabled with no port name, and TCP is enabled (even as default) at address 0.
    const Case cases[] = {
        {"USB default, TCP at address 0", true, true, "FT1A", false, false, "", true, false, 0, "USB*"},
        {"nothing usable", false, false, "FT1A", true, false, "", true, true, 0, ""},
        {"all three, COM default", true, false, "FT1A", true, true, "ttyS0", true, false, 0x0A000001,
         "USB, COM*, TCP"},
        {"TCP default only", false, true, "", false, false, "", true, true, 0x7F000001, "TCP*"},
    };
    for (const Case& c : cases) {
        // Only the connection fields are overwritten below, so each case starts from the same
        // helper-built config named "x".
        TDeviceConfig config = DeviceConfig(QStringLiteral("x"), 0);
        config.USBEnabled = c.Usb;
        config.USBDefault = c.UsbDef;
        config.USBSerial.SetText(QString::fromLatin1(c.Serial));
        config.COMEnabled = c.Com;
        config.COMDefault = c.ComDef;
        config.COMName.SetText(QString::fromLatin1(c.Port));
        config.TCPEnabled = c.Tcp;
        config.TCPDefault = c.TcpDef;
        config.TCPIP = c.Ip;
        EXPECT_EQ(ConnectionsText(config), QString::fromLatin1(c.Text)) << c.Name;
    }
}

// The status column follows the link's statuses in order; a failed attempt
// or link keeps saying why, not the "Disconnected" that closes it.
TEST(DeviceTree, StatusColumnKeepsTheFailureThatEndedTheLink) {
    // Statuses are fed in order and Shown is the text expected after the last one.
    struct Case {
        const char* Name;
        std::vector<TConnStatus> Statuses;
        const char* Shown;
    };
    // Traced through the cases: a failure (Refused, Timeout, Socket Error, Disconnected from
    // Device) stays shown through the NotConnected, Disconnecting and Disconnected that follow it.
    // A later failure replaces an earlier one, so UnableToConnect then ConnectTimeout shows
    // "Connection Timeout". A fresh stConnecting clears the kept failure, and a plain operator
    // disconnect shows "Disconnected".
    const Case cases[] = {
        {"refused, then the session's own disconnect",
         {stConnecting, stConnectionRefused, stNotConnected, stDisconnected, stNotConnected, stDisconnecting,
          stDisconnected},
         "Connection Refused"},
        {"attempts run out",
         {stConnecting, stUnableToConnect, stConnectTimeout, stNotConnected, stDisconnected},
         "Connection Timeout"},
        {"a live link fails",
         {stConnecting, stConnected, stSocketError, stDisconnecting, stDisconnected},
         "Socket Error"},
        {"the receiver goes",
         {stConnected, stDisconnectedFromDevice, stDisconnected},
         "Disconnected from Device"},
        {"the operator ends a live link",
         {stConnecting, stConnected, stDisconnecting, stDisconnected},
         "Disconnected"},
        {"a new attempt after a refusal", {stConnectionRefused, stDisconnected, stConnecting}, "Connecting"},
        {"connected after a refusal",
         {stConnectionRefused, stDisconnected, stConnecting, stConnected},
         "Connected"},
        {"a refusal after a lost link",
         {stSocketError, stDisconnected, stConnecting, stConnectionRefused, stDisconnected},
         "Connection Refused"},
    };
    // One rig and one group serve all cases, and each case adds its own device, so no status from
    // an earlier case carries into the next.
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        TDev* dev = rig.AddDevice(QString::fromLatin1(c.Name), g);
        for (const TConnStatus s : c.Statuses)
            rig.Model().DeviceStatus(dev, s);
        const QModelIndex cell = rig.Model().IndexOf(dev, TDeviceTreeModel::colStatus);
        EXPECT_EQ(cell.data(Qt::DisplayRole).toString().toStdString(), c.Shown);
        // The accessible text must match the display text exactly, failure reasons included.
        EXPECT_EQ(cell.data(Qt::AccessibleTextRole).toString().toStdString(), c.Shown);
    }
}

// A group's cell reads "Name [count]", and an empty group still shows "[0]".
TEST(DeviceTree, GroupCountsFollowRemovals) {
    Rig rig;
    TDeviceGroup* north = rig.AddGroup(QStringLiteral("North"));
    TDeviceGroup* south = rig.AddGroup(QStringLiteral("South"));
    TDev* a = rig.AddDevice(QStringLiteral("Tx A"), north);
    rig.AddDevice(QStringLiteral("Tx B"), north);
    rig.AddDevice(QStringLiteral("Tx C"), north);
    EXPECT_EQ(rig.GroupCell(north), QStringLiteral("North [3]"));
    EXPECT_EQ(rig.GroupCell(south), QStringLiteral("South [0]"));
    rig.Select(a);
    // The Ok answer is arranged before RemoveDevice, so any confirmation box it raises is answered
    // Ok instead of waiting.
    AnswerMessage(QMessageBox::Ok);
    rig.Form->RemoveDevice();
    EXPECT_EQ(rig.GroupCell(north), QStringLiteral("North [2]"));
    // The device manager's count drops as well, so the removal reaches the stored devices and not
    // only the tree's count.
    EXPECT_EQ(rig.DM->DeviceCount(), 2);
}

// Device rows leave column 0 empty and show alias, status and connections in columns 1 to 3. Group
// rows are the reverse: only column 0 has text.
TEST(DeviceTree, CellsColoursAndFonts) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDeviceConfig c = DeviceConfig(QStringLiteral("Tx A"), g->DBID());
    c.TCPEnabled = 1;
    c.TCPIP = 0x0A000001;
    TDev* dev = rig.AddDevice(c);
    const QModelIndex gi = rig.Model().IndexOf(g);
    const QModelIndex di = rig.Model().IndexOf(dev);
    EXPECT_EQ(rig.Cell(di, 0), QString());
    EXPECT_EQ(rig.Cell(di, 1), QStringLiteral("Tx A"));
    // No status has been reported yet, so the status cell shows "Unknown".
    EXPECT_EQ(rig.Cell(di, 2), QStringLiteral("Unknown"));
    // TCP is enabled with a nonzero address but is not the default, so it shows without a star.
    EXPECT_EQ(rig.Cell(di, 3), QStringLiteral("TCP"));
    for (int col = 1; col < 4; ++col)
        EXPECT_EQ(rig.Cell(gi, col), QString());
    EXPECT_TRUE(gi.data(Qt::FontRole).value<QFont>().bold());
    EXPECT_EQ(gi.data(Qt::BackgroundRole).value<QColor>(), QColor(0xF0, 0xFF, 0xFF));
    // Column 1 of a group row and column 3 of a device row share the same shaded background, which
    // is a different colour from the group's own cell in column 0.
    EXPECT_EQ(gi.siblingAtColumn(1).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF9, 0xF9, 0xF9));
    EXPECT_EQ(di.siblingAtColumn(3).data(Qt::BackgroundRole).value<QColor>(), QColor(0xF9, 0xF9, 0xF9));
    // The status column returns no background at all, so the view's own base colour shows through
    // there.
    EXPECT_FALSE(di.siblingAtColumn(2).data(Qt::BackgroundRole).isValid());
    // Readable cells: the same texts reach assistive technology.
    EXPECT_EQ(di.siblingAtColumn(1).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Tx A"));
    // A group's accessible text includes its count, just like its display text.
    EXPECT_EQ(gi.data(Qt::AccessibleTextRole).toString(), QStringLiteral("North [1]"));
    EXPECT_EQ(rig.Model().headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Connections"));
}

// The store holds group 1 "North", plus "Kept" in group 1 and "Lost" in group 42, which does not
// exist.
TEST(DeviceTree, DeviceOfAMissingGroupShowsUngroupedAndIsNotWritten) {
    QTemporaryDir dir;
    {
        // A store written elsewhere: a device whose group does not exist.
        TStoreContent content;
        content.Groups.push_back({1, 0, QByteArrayLiteral("North")});
        TDeviceConfig lost = DeviceConfig(QStringLiteral("Lost"), 42);
        TDeviceConfig kept = DeviceConfig(QStringLiteral("Kept"), 1);
        content.Devices.push_back({1, 0, DeviceConfigToBytes(kept)});
        content.Devices.push_back({2, 1, DeviceConfigToBytes(lost)});
        ASSERT_EQ(WriteStoreFile(StoreFilePath(dir.path()), content), QString());
    }
    Rig rig(dir.path());
    // Two top-level rows appear: North first, then the "Ungrouped" node at row 1.
    ASSERT_EQ(rig.Model().rowCount(), 2);
    const QModelIndex ungrouped = rig.Model().index(1, 0);
    EXPECT_TRUE(rig.Model().IsUngroupedNode(ungrouped));
    EXPECT_EQ(rig.Cell(ungrouped, 0), QStringLiteral("Ungrouped [1]"));
    EXPECT_EQ(rig.NamesUnder(ungrouped), QStringList{QStringLiteral("Lost")});
    // A device of it can be chosen; no group action applies to the node.
    rig.Tree().setCurrentIndex(ungrouped);
    // None of the group actions applies while the Ungrouped node is current.
    EXPECT_FALSE(rig.Form->Action(TMainForm::acRemoveGroup)->isEnabled());
    EXPECT_FALSE(rig.Form->Action(TMainForm::acEditGroup)->isEnabled());
    EXPECT_FALSE(rig.Form->Action(TMainForm::acMoveDownGroup)->isEnabled());
    rig.Select(rig.GroupNamed(QStringLiteral("North")));
    // Move-down stays off even for North, because the only row below it is the Ungrouped node, not
    // a real group.
    EXPECT_FALSE(rig.Form->Action(TMainForm::acMoveDownGroup)->isEnabled());
    // The restart reloads from the same store directory, so the GID checked below shows what was
    // kept on disk.
    rig.Restart();
    // Nothing was written for it: it is still ungrouped after a restart.
    TDev* lost = rig.DeviceNamed(QStringLiteral("Lost"));
    ASSERT_NE(lost, nullptr);
    // The unary plus turns GID into a plain arithmetic value before EXPECT_EQ, which takes its
    // arguments by reference.
    EXPECT_EQ(+lost->Config()->GID, 42);
    EXPECT_TRUE(rig.Model().IsUngroupedNode(rig.Model().IndexOf(lost).parent()));

    // Editing it into a group moves it there and drops the "Ungrouped" node.
    rig.Select(lost);
    // EditDevice opens the dialog modally, so the handler has to be registered first. The group
    // box starts empty because group 42 has no name to show, and index 0 picks North, the only
    // group.
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TEditDeviceForm*>(w);
        ASSERT_NE(dlg, nullptr);
        EXPECT_EQ(dlg->cbGroups->currentText(), QString());
        dlg->cbGroups->setCurrentIndex(0);
        dlg->accept();
    });
    rig.Form->EditDevice();
    // Once the device moves, the empty Ungrouped node is dropped, leaving North alone with both
    // devices.
    EXPECT_EQ(rig.Model().rowCount(), 1);
    EXPECT_EQ(rig.NamesUnder(rig.Model().index(0, 0)),
              (QStringList{QStringLiteral("Kept"), QStringLiteral("Lost")}));
    EXPECT_EQ(+lost->Config()->GID, 1);
}

} // namespace
