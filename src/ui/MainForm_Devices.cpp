// The device flows of the main window and its answers to the device manager.
#include "AlarmConsole.h"
#include "ConnectionWatchdog.h"
#include "DeviceManagerAdaptor.h"
#include "DeviceTreeModel.h"
#include "MainForm.h"
#include "Map.h"
#include "MapBalloon.h"
#include "lang.h"

#include <QTreeView>

// The group list is filled in the manager's own order, so an entry's index in the combo box is the
// manager's index for that group. That is why FindGroup's result can serve as the preselection: a
// group row is found by the group itself, a device row by its config's GID.
void TMainForm::PrepareDialog(TEditDeviceForm& Dialog, const TSelectionData& Sel) const {
    std::vector<TGroupEntry> groups;
    for (int i = 0; i < FDMgr.GroupCount(); ++i)
        groups.push_back({FDMgr.Group(i)->Name(), FDMgr.Group(i)});
    Dialog.SetGroups(groups);
    // This stays -1 when no group row or device with a config is selected, or when FindGroup finds
    // nothing; Qt's setCurrentIndex(-1) then leaves the combo box with no selection.
    int preselect = -1;
    if (Sel.Level == 0 && Sel.Group != nullptr)
        preselect = FDMgr.FindGroup(Sel.Group);
    else if (Sel.Level == 1 && Sel.Device != nullptr && Sel.Device->Config() != nullptr)
        preselect = FDMgr.FindGroup(Sel.Device->Config()->GID);
    Dialog.cbGroups->setCurrentIndex(preselect);
}

// Returns the group picked in the dialog, or else makes a new one from the dialog's text. The
// store must accept it first; only then does the manager take ownership of it. If the store is
// full, the error is shown and nullptr is returned, and both callers stop there.
TDeviceGroup* TMainForm::DialogGroup(const TEditDeviceForm& Dialog, bool ClearActiveFirst) {
    if (TDeviceGroup* g = Dialog.SelectedGroup())
        return g;
    if (ClearActiveFirst)
        FMap->SetActiveItem(nullptr);
    auto group = std::make_unique<TDeviceGroup>(0, Dialog.GroupText(), 0);
    if (!FDM.AddGroup(*group)) {
        ShowError(lang::tr("No more groups can be stored (at most %1).").arg(STORE_MAX_GROUPS));
        return nullptr;
    }
    // The pointer is taken before the move, because `group` is empty afterwards.
    TDeviceGroup* g = group.get();
    FDMgr.AddGroup(std::move(group));
    return g;
}

// Text fields are cut to fit: the alias to ALIAS_MAX, the password to PASSWORD_MAX, and the USB
// serial and COM name to 16 characters. A 20-character COM name keeps only its first 16. Each
// checkbox becomes 1 or 0.
void TMainForm::WriteDialogFields(const TEditDeviceForm& Dialog, TDeviceConfig& Config, int32_t GID) const {
    Config.Name.SetText(Dialog.Alias().left(TEditDeviceForm::ALIAS_MAX));
    Config.GID = GID;
    Config.Password.SetText(Dialog.Password().left(TEditDeviceForm::PASSWORD_MAX));
    Config.USBEnabled = Dialog.cbEnableUSB->isChecked() ? 1 : 0;
    Config.USBDefault = Dialog.cbDefUSB->isChecked() ? 1 : 0;
    Config.USBSerial.SetText(Dialog.USBSerial().left(16));
    Config.COMEnabled = Dialog.cbEnableCOM->isChecked() ? 1 : 0;
    Config.COMDefault = Dialog.cbDefCOM->isChecked() ? 1 : 0;
    Config.COMName.SetText(Dialog.COMName().left(16));
    Config.TCPEnabled = Dialog.cbEnableTCP->isChecked() ? 1 : 0;
    Config.TCPDefault = Dialog.cbDefTCP->isChecked() ? 1 : 0;
    Config.TCPIP = Dialog.IPValue();
    Config.TCPPort = Dialog.Port();
}

// A new device is built in steps: its config is zeroed, then given the defaults, then given the
// dialog's fields. It is placed at the map's ZoomX/ZoomY and starts unlocked. The store must
// accept it before the manager takes it; if the store is full, the device and its config are freed
// with their unique_ptrs.
void TMainForm::NewDevice() {
    const TSelectionData sel = GetSelectionData();
    TEditDeviceForm dialog(this, FPorts);
    dialog.SetEditMode(demNew);
    PrepareDialog(dialog, sel);
    if (dialog.exec() != QDialog::Accepted)
        return;
    TDeviceGroup* group = DialogGroup(dialog, false);
    if (group == nullptr)
        return;
    auto dev = std::make_unique<TDev>();
    auto config = std::make_unique<TDeviceConfig>();
    // Zeroing first means any field that GetDefaultDeviceConfig and the dialog leave alone is 0.
    std::memset(static_cast<void*>(config.get()), 0, sizeof(TDeviceConfig));
    GetDefaultDeviceConfig(*config);
    WriteDialogFields(dialog, *config, group->DBID());
    config->MapX = FMap->ZoomX();
    config->MapY = FMap->ZoomY();
    config->Locked = 0;
    dev->SetConfig(std::move(config));
    PrepareDevice(*dev);
    FMap->SetActiveItem(nullptr);
    if (!FDM.AddDevice(*dev)) {
        ShowError(lang::tr("No more devices can be stored (at most %1).").arg(STORE_MAX_DEVICES));
        return;
    }
    // The pointer is kept before the device is moved into the manager; the later steps work
    // through it.
    TDev* added = dev.get();
    FDMgr.AddDevice(std::move(dev));
    SetKeepConnected(added, dialog.cbKeepConnected->isChecked());
    ActivateMarkerOf(added);
    UpdateActions();
}

// Only a device row whose device has a config is edited. The dialog's "Keep connected" box shows
// what the watchdog holds for this device now.
void TMainForm::EditDevice() {
    const TSelectionData sel = GetSelectionData();
    TDev* dev = sel.Level == 1 ? sel.Device : nullptr;
    if (dev == nullptr || dev->Config() == nullptr)
        return;
    TEditDeviceForm dialog(this, FPorts);
    dialog.SetEditMode(demEdit);
    PrepareDialog(dialog, sel);
    dialog.SetEditDevice(dev);
    dialog.cbKeepConnected->setChecked(FWatchdog->KeepConnected(dev));
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The dialog was modal, yet a device can still go meanwhile (a window's
    // request); look it up again.
    if (FDMgr.FindDevice(dev) < 0)
        return;
    // Passing true clears the map's active marker before a new group would be added.
    TDeviceGroup* group = DialogGroup(dialog, true);
    if (group == nullptr)
        return;
    // The dialog writes straight into the device's own config. The store and the manager are then
    // updated, and the device is handed its edited config again through SetConfig.
    WriteDialogFields(dialog, *dev->Config(), group->DBID());
    FMap->SetActiveItem(nullptr);
    FDM.UpdateDevice(*dev);
    FDMgr.UpdateDevice(dev);
    dev->SetConfig(*dev->Config());
    SetKeepConnected(dev, dialog.cbKeepConnected->isChecked());
    ActivateMarkerOf(dev);
    UpdateActions();
}

void TMainForm::RemoveDevice() {
    const TSelectionData sel = GetSelectionData();
    TDev* dev = sel.Level == 1 ? sel.Device : nullptr;
    if (dev == nullptr)
        return;
    if (!Confirm(lang::tr("Remove Device") + QStringLiteral("?\n") + lang::tr("Are You Sure?")))
        return;
    // Confirm is modal like the edit dialog, so the device is looked up again before anything is
    // removed.
    if (FDMgr.FindDevice(dev) < 0)
        return;
    FMap->SetActiveItem(nullptr);
    // The setting goes with the device, so a device stored later under the
    // same ID does not inherit it.
    SetKeepConnected(dev, false);
    // The device is removed from the store first, then from the manager.
    FDM.RemoveDevice(*dev);
    FDMgr.RemoveDevice(dev);
    UpdateActions();
}

// Moving swaps SubPos with the neighbouring row: the previous one for a negative Delta, otherwise
// the next. For example, SubPos 3 and 5 become 5 and 3. Both devices are stored, and then the tree
// node moves.
void TMainForm::MoveDevice(int Delta) {
    const TSelectionData sel = GetSelectionData();
    if (sel.Level != 1 || sel.Device == nullptr)
        return;
    TDev* other = FModel->DeviceAt(Delta < 0 ? sel.Prev : sel.Next);
    if (other == nullptr)
        return;
    const int32_t pos = sel.Device->SubPos();
    sel.Device->SetSubPos(other->SubPos());
    other->SetSubPos(pos);
    FDM.UpdateDevice(*sel.Device);
    FDM.UpdateDevice(*other);
    FModel->MoveNode(sel.Node, Delta);
    SelectDevice(sel.Device);
    UpdateActions();
}

void TMainForm::ViewDevice() {
    const TSelectionData sel = GetSelectionData();
    if (sel.Level == 1 && sel.Device != nullptr)
        ShowDeviceWindow(sel.Device);
}

void TMainForm::LockDevice() {
    const TSelectionData sel = GetSelectionData();
    if (sel.Level == 1 && sel.Device != nullptr)
        ToggleLock(sel.Device);
}

void TMainForm::ConnectDevice() {
    const TSelectionData sel = GetSelectionData();
    if (sel.Level == 1 && sel.Device != nullptr)
        ToggleConnection(sel.Device);
}

// The marker is activated first. The map centres on it only when the adaptor has an item for the
// device.
void TMainForm::LocateDevice() {
    const TSelectionData sel = GetSelectionData();
    if (sel.Level != 1 || sel.Device == nullptr)
        return;
    ActivateMarkerOf(sel.Device);
    if (TDeviceManagerAdaptor* items = Adaptor())
        if (TMapItem* item = items->ItemOf(sel.Device))
            FMap->CenterItem(item);
}

// The device is written to the store, the manager is told, and its marker becomes the active one.
void TMainForm::StoreAndAnnounce(TDev* Device) {
    FDM.UpdateDevice(*Device);
    FDMgr.UpdateDevice(Device);
    ActivateMarkerOf(Device);
}

void TMainForm::ToggleLock(TDev* Device) {
    TDeviceConfig* c = Device->Config();
    if (c == nullptr)
        return;
    // Any non-zero Locked value counts as locked and becomes 0; a 0 becomes 1.
    c->Locked = c->Locked != 0 ? 0 : 1;
    Device->SetConfig(*c);
    StoreAndAnnounce(Device);
    UpdateActions();
}

void TMainForm::ToggleConnection(TDev* Device) {
    if (Device->Connected()) {
        // The watchdog is disarmed before the link ends, so this disconnect counts as the
        // operator's, as in ConnectGroupDevices.
        FWatchdog->Disarm(Device);
        Device->Disconnect();
    } else {
        // The device's window chooses and starts the connection, so it must exist.
        (void)DeviceWindow(Device, true);
        Device->Connect();
    }
    UpdateActions();
}

void TMainForm::ShowDeviceWindow(TDev* Device) {
    if (TBaseForm* w = DeviceWindow(Device, true))
        w->ShowUp();
}

void TMainForm::DeviceDoubleClicked(TDev* Device) {
    // DEV_DblClick 0 selects the device and opens the edit dialog; 2 shows the window and
    // connects; any other value only shows the window.
    switch (FConfig.DEV_DblClick) {
    case 0:
        SelectDevice(Device);
        EditDevice();
        break;
    case 2:
        ViewAndConnect(Device);
        break;
    default:
        ShowDeviceWindow(Device);
        break;
    }
}

// It connects only when not connected, because ToggleConnection on a connected device would
// disconnect it.
void TMainForm::ViewAndConnect(TDev* Device) {
    ShowDeviceWindow(Device);
    if (!Device->Connected())
        ToggleConnection(Device);
}

// Each case keeps the watchdog, the alarm console and the tree model in step with the manager. An
// appended device is watched with its stored keep-connected setting before the model shows it and
// it is selected. UpdateActions runs after every action.
void TMainForm::OnDeviceManagerUpdate(TDevManager* /*Sender*/, TDev* Device, TDevMgrUpdateAction Action,
                                      TDeviceGroup* Group) {
    // The balloon's contents may name a device that changes or goes now.
    FMapBalloon->Hide();
    switch (Action) {
    case duaDevRemove:
        FWatchdog->Unwatch(Device);
        if (FAlarmConsole != nullptr)
            FAlarmConsole->DeviceRemoved(Device);
        FModel->DeviceRemoved(Device);
        break;
    case duaDevAppend:
        WatchDevice(Device);
        if (FAlarmConsole != nullptr)
            FAlarmConsole->DeviceAdded(Device);
        FModel->DeviceAdded(Device);
        SelectDevice(Device);
        break;
    case duaDevEdit:
        // Following the comment below, a true result means the device changed group. It then gets
        // the store's highest SubPos plus one (a maximum of 7 gives 8), which puts it after every
        // other stored device.
        if (FModel->DeviceEdited(Device)) {
            // Last in its new group, here and after the next start.
            Device->SetSubPos(FDM.GetDeviceMaxPos() + 1);
            FDM.UpdateDevice(*Device);
        }
        SelectDevice(Device);
        break;
    case duaGrpAppend:
        FModel->GroupAdded(Group);
        break;
    case duaGrpRemove:
        FModel->GroupRemoved(Group);
        break;
    }
    UpdateActions();
}

void TMainForm::OnDeviceStatus(TDev* Sender, TConnStatus Status) {
    // The marker follows the status through the adaptor; the row and the
    // connect action's caption follow here.
    FModel->DeviceStatus(Sender, Status);
    UpdateActions();
    UpdateTrayAnimation();
}
