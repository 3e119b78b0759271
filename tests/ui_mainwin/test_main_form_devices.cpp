// Device flows of the main window, written through a real store.
#include "mainwin_test_support.h"

using namespace mwtest;

namespace {

// Fills the edit dialog the next flow opens.
void AnswerEditDialog(std::function<void(TEditDeviceForm&)> Fill, bool Ok = true) {
    // The handler is registered before the flow that opens the modal dialog, and it takes Fill and
    // Ok by value, so it still holds them when the dialog opens after this call has returned.
    WhenModal([Fill, Ok](QWidget* w) {
        auto* dlg = qobject_cast<TEditDeviceForm*>(w);
        // If the dialog is of another kind, the failed assertion returns from the handler at once,
        // so Fill and the closing step are skipped.
        ASSERT_NE(dlg, nullptr);
        Fill(*dlg);
        // Ok closes the dialog with accept; false rejects it, the cancel path callers use to check
        // that nothing changes.
        if (Ok)
            dlg->accept();
        else
            dlg->reject();
    });
}

// North is selected among two groups, and the dialog is expected to open with North already
// chosen; the new device then carries North's store ID and becomes the selection.
TEST(MainFormDevices, NewDeviceGoesIntoThePreselectedGroup) {
    Rig rig;
    TDeviceGroup* north = rig.AddGroup(QStringLiteral("North"));
    rig.AddGroup(QStringLiteral("South"));
    rig.Select(north);
    QString preselected;
    AnswerEditDialog([&preselected](TEditDeviceForm& d) {
        preselected = d.cbGroups->currentText();
        d.edName->setText(QStringLiteral("Tx New"));
        d.edPassword->setText(QStringLiteral("secret"));
        d.cbEnableTCP->setChecked(true);
        d.cbDefTCP->setChecked(true);
        d.edIP->SetText(QStringLiteral("10.1.2.3"));
        d.edPort->setValue(80);
    });
    rig.Form->NewDevice();
    EXPECT_EQ(preselected, QStringLiteral("North"));
    TDev* dev = rig.DeviceNamed(QStringLiteral("Tx New"));
    ASSERT_NE(dev, nullptr);
    EXPECT_EQ(+dev->Config()->GID, north->DBID());
    EXPECT_EQ(+dev->Config()->TCPIP, 0x0A010203u);
    EXPECT_EQ(+dev->Config()->TCPPort, 80);
    EXPECT_EQ(dev->Config()->Password.Text(), QStringLiteral("secret"));
    EXPECT_EQ(rig.GetSelectedDevice(), dev);
    EXPECT_EQ(rig.DM->DeviceCount(), 1);
    // With TCP enabled and made the default, the fourth column of the device's row is expected to
    // read "TCP*".
    EXPECT_EQ(rig.Cell(rig.Model().IndexOf(dev), 3), QStringLiteral("TCP*"));
}

// A group name typed into the combo box that matches no group makes a new group; its cell shows
// the name and "[1]", the one device now in it.
TEST(MainFormDevices, NewDeviceWithATypedGroupMakesTheGroup) {
    Rig rig;
    AnswerEditDialog([](TEditDeviceForm& d) {
        d.cbGroups->setEditText(QStringLiteral("Brand New"));
        d.edName->setText(QStringLiteral("Tx"));
        d.edPassword->setText(QStringLiteral("1234"));
    });
    rig.Form->NewDevice();
    TDeviceGroup* g = rig.GroupNamed(QStringLiteral("Brand New"));
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(rig.DM->GroupCount(), 1);
    EXPECT_EQ(rig.GroupCell(g), QStringLiteral("Brand New [1]"));
    // Cancel makes nothing.
    AnswerEditDialog([](TEditDeviceForm& d) { d.edName->setText(QStringLiteral("Nope")); }, false);
    // The rejected dialog leaves one device in the store.
    rig.Form->NewDevice();
    EXPECT_EQ(rig.DM->DeviceCount(), 1);
}

TEST(MainFormDevices, MovingTheFirstDeviceDownSurvivesARestart) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* first = rig.AddDevice(QStringLiteral("First"), g);
    rig.AddDevice(QStringLiteral("Second"), g);
    rig.AddDevice(QStringLiteral("Third"), g);
    rig.Select(first);
    // Move Up is off for the first device of a group and Move Down is on; after one move down
    // First sits second and both are on.
    EXPECT_FALSE(rig.Form->Action(TMainForm::acMoveUpDevice)->isEnabled());
    ASSERT_TRUE(rig.Form->Action(TMainForm::acMoveDownDevice)->isEnabled());
    rig.Form->Action(TMainForm::acMoveDownDevice)->trigger();
    const QStringList moved{QStringLiteral("Second"), QStringLiteral("First"), QStringLiteral("Third")};
    EXPECT_EQ(rig.NamesUnder(rig.Model().IndexOf(g)), moved);
    EXPECT_TRUE(rig.Form->Action(TMainForm::acMoveUpDevice)->isEnabled());
    // Restart reloads from the store; North is the only group, so row 0 of the new model is it,
    // and the order read back must match.
    rig.Restart();
    EXPECT_EQ(rig.NamesUnder(rig.Model().index(0, 0)), moved);
}

TEST(MainFormDevices, EditingIntoAnotherGroupMovesTheNodeToItsEnd) {
    Rig rig;
    TDeviceGroup* north = rig.AddGroup(QStringLiteral("North"));
    TDeviceGroup* south = rig.AddGroup(QStringLiteral("South"));
    TDev* mover = rig.AddDevice(QStringLiteral("Mover"), north);
    rig.AddDevice(QStringLiteral("S1"), south);
    rig.AddDevice(QStringLiteral("S2"), south);
    rig.Select(mover);
    AnswerEditDialog([](TEditDeviceForm& d) {
        EXPECT_EQ(d.cbGroups->currentText(), QStringLiteral("North"));
        EXPECT_EQ(d.Alias(), QStringLiteral("Mover"));
        // Index 1 of the group list is South, added second; the device leaves North, whose count
        // drops to 0, and is appended after S1 and S2 while staying selected.
        d.cbGroups->setCurrentIndex(1);
    });
    rig.Form->EditDevice();
    const QStringList south3{QStringLiteral("S1"), QStringLiteral("S2"), QStringLiteral("Mover")};
    EXPECT_EQ(rig.NamesUnder(rig.Model().IndexOf(south)), south3);
    EXPECT_EQ(rig.GroupCell(north), QStringLiteral("North [0]"));
    EXPECT_EQ(rig.GetSelectedDevice(), mover);
    rig.Restart();
    EXPECT_EQ(rig.NamesUnder(rig.Model().IndexOf(rig.GroupNamed(QStringLiteral("South")))), south3);
}

TEST(MainFormDevices, EditKeepsAStoredSerialOfAnUnpluggedBridge) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDeviceConfig c = DeviceConfig(QStringLiteral("Tx"), g->DBID());
    c.USBEnabled = 1;
    c.USBDefault = 1;
    c.USBSerial.SetText(QStringLiteral("FT0042A"));
    c.COMEnabled = 1;
    c.COMName.SetText(QStringLiteral("ttyUSB7"));
    c.TCPPort = 502;
    // The USB serial, COM name and TCP port are set directly in the stored config, not through the
    // dialog; renaming alone must carry all three through the dialog and a restart unchanged.
    TDev* dev = rig.AddDevice(c);
    rig.Select(dev);
    AnswerEditDialog([](TEditDeviceForm& d) { d.edName->setText(QStringLiteral("Tx renamed")); });
    rig.Form->EditDevice();
    rig.Restart();
    TDev* back = rig.DeviceNamed(QStringLiteral("Tx renamed"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->Config()->USBSerial.Text(), QStringLiteral("FT0042A"));
    EXPECT_EQ(back->Config()->COMName.Text(), QStringLiteral("ttyUSB7"));
    EXPECT_EQ(+back->Config()->TCPPort, 502);
}

// A stored device whose USB link is enabled with no bridge chosen: Edit
// Device warns about it in a balloon on the USB list, and "OK" still renames
// the device and stores it, the link as it was.
TEST(MainFormDevices, EditRenamesADeviceWhoseEnabledUsbNamesNoBridge) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDeviceConfig c = DeviceConfig(QStringLiteral("Tx"), g->DBID());
    c.USBEnabled = 1;
    c.USBDefault = 1;
    TDev* dev = rig.AddDevice(c);
    rig.Select(dev);
    QString warning;
    bool pointsAtUsb = false;
    bool stayedOpen = false;
    WhenModal([&](QWidget* w) {
        auto* dlg = qobject_cast<TEditDeviceForm*>(w);
        ASSERT_NE(dlg, nullptr);
        // The balloon is awaited for at most 5 s; if it never shows, warning stays empty and
        // pointsAtUsb false, so the checks after the flow fail instead of the handler waiting on.
        if (QTest::qWaitFor([dlg] { return dlg->WarningBalloon()->isVisible(); }, 5000)) {
            warning = dlg->LinkWarning();
            pointsAtUsb = dlg->WarningBalloon()->AlignControl() == dlg->cbUSBS;
        }
        dlg->edName->setText(QStringLiteral("Tx renamed"));
        // OK is clicked as the mouse would, so the dialog's own handling of the button runs; if it
        // refuses, the dialog is still visible and is rejected here so the flow can return.
        QTest::mouseClick(dlg->Button1, Qt::LeftButton);
        stayedOpen = dlg->isVisible();
        if (stayedOpen)
            dlg->reject();
    });
    rig.Form->EditDevice();
    EXPECT_EQ(warning, QStringLiteral("Please Specify USB Device"));
    EXPECT_TRUE(pointsAtUsb);
    EXPECT_FALSE(stayedOpen) << "OK was refused";
    EXPECT_EQ(rig.Cell(rig.Model().IndexOf(dev), TDeviceTreeModel::colAlias), QStringLiteral("Tx renamed"));
    rig.Restart();
    TDev* back = rig.DeviceNamed(QStringLiteral("Tx renamed"));
    ASSERT_NE(back, nullptr);
    // The link keeps its enabled and default flags with no serial, exactly as stored before the
    // edit.
    EXPECT_EQ(+back->Config()->USBEnabled, 1);
    EXPECT_EQ(+back->Config()->USBDefault, 1);
    EXPECT_EQ(back->Config()->USBSerial.Text(), QString());
}

TEST(MainFormDevices, LockSwitchesCaptionPictureAndIsStored) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx"), g);
    rig.Select(dev);
    QAction* lock = rig.Form->Action(TMainForm::acLockDevice);
    EXPECT_EQ(lock->text(), QStringLiteral("&Lock Device Position"));
    // The icon's cache key stands for the picture; a different key after the trigger shows the
    // picture changed along with the caption.
    const qint64 lockedPicture = lock->icon().cacheKey();
    lock->trigger();
    EXPECT_EQ(lock->text(), QStringLiteral("Un&lock Device Position"));
    EXPECT_EQ(lock->statusTip(), QStringLiteral("Unlock Device Position"));
    EXPECT_NE(lock->icon().cacheKey(), lockedPicture);
    EXPECT_TRUE(rig.Form->Adaptor()->ItemOf(dev)->Locked());
    // Locking also makes the device's map item the active one, and the Locked flag is read back as
    // 1 after a restart.
    EXPECT_EQ(rig.Form->Map()->ActiveItem(), rig.Form->Adaptor()->ItemOf(dev));
    rig.Restart();
    EXPECT_EQ(+rig.DeviceNamed(QStringLiteral("Tx"))->Config()->Locked, 1);
}

TEST(MainFormDevices, RemoveDeviceAsksFirst) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx"), g);
    rig.Select(dev);
    QString text;
    AnswerMessage(QMessageBox::Cancel, &text);
    // Cancel on the question keeps the device; the second call, answered Ok, removes it from the
    // manager, the store and the map adaptor.
    rig.Form->RemoveDevice();
    EXPECT_EQ(text, QStringLiteral("Remove Device?\nAre You Sure?"));
    EXPECT_EQ(rig.Mgr->Count(), 1);
    AnswerMessage(QMessageBox::Ok);
    rig.Form->RemoveDevice();
    EXPECT_EQ(rig.Mgr->Count(), 0);
    EXPECT_EQ(rig.DM->DeviceCount(), 0);
    EXPECT_EQ(rig.Form->Adaptor()->Count(), 0);
}

TEST(MainFormDevices, DeviceActionsFollowTheSelection) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx"), g);
    const TMainForm::TAction deviceActions[] = {TMainForm::acEditDevice,    TMainForm::acRemoveDevice,
                                                TMainForm::acViewDevice,    TMainForm::acLockDevice,
                                                TMainForm::acConnectDevice, TMainForm::acLocateDevice};
    // Clearing the selection and updating the actions turns every device action and Edit Group
    // off, while New Device and Help stay on.
    rig.Tree().clearSelection();
    rig.Form->UpdateActions();
    for (auto a : deviceActions)
        EXPECT_FALSE(rig.Form->Action(a)->isEnabled()) << a;
    EXPECT_FALSE(rig.Form->Action(TMainForm::acEditGroup)->isEnabled());
    EXPECT_TRUE(rig.Form->Action(TMainForm::acNewDevice)->isEnabled());
    EXPECT_TRUE(rig.Form->Action(TMainForm::acHelp)->isEnabled());
    rig.Select(dev);
    for (auto a : deviceActions)
        EXPECT_TRUE(rig.Form->Action(a)->isEnabled()) << a;
    EXPECT_TRUE(rig.Form->Action(TMainForm::acEditGroup)->isEnabled());
    // With a device selected, Edit Group turns on but Remove Group stays off.
    EXPECT_FALSE(rig.Form->Action(TMainForm::acRemoveGroup)->isEnabled());
    // Every action is named for assistive technology, and so is every tool button.
    for (int a = 0; a < TMainForm::acCount; ++a)
        EXPECT_FALSE(rig.Form->Action(static_cast<TMainForm::TAction>(a))->text().isEmpty()) << a;
    // Actions are numbered 0 to acCount-1 and each must have a non-empty caption; tool buttons
    // with no default action are skipped.
    for (QToolButton* b : rig.Form->ToolBar()->findChildren<QToolButton*>())
        if (b->defaultAction() != nullptr) {
            EXPECT_FALSE(b->defaultAction()->text().isEmpty());
        }
}

TEST(MainFormDevices, DoubleClickWithSettingZeroEdits) {
    Rig rig;
    TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
    TDev* dev = rig.AddDevice(QStringLiteral("Tx"), g);
    // DEV_DblClick 0 makes a double click open the edit dialog in edit mode; the dialog is
    // rejected, and no device window is opened.
    rig.Config.DEV_DblClick = 0;
    bool edited = false;
    AnswerEditDialog([&edited](TEditDeviceForm& d) { edited = d.EditMode() == demEdit; }, false);
    rig.Form->DeviceDoubleClicked(dev);
    EXPECT_TRUE(edited);
    EXPECT_EQ(FormOf(dev->ExistingForm()), nullptr);
}

} // namespace
