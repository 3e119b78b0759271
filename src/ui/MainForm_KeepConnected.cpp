// "Keep connected" in the main window: the watchdog over every device's
// link, its setting beside the store, its word in the tree's reconnect column,
// and Connect all / Disconnect all for a group.
#include "ConnectionWatchdog.h"
#include "DeviceForm.h"
#include "DeviceStore.h"
#include "DeviceTreeModel.h"
#include "KeepConnectedSetting.h"
#include "MainForm.h"
#include "lang.h"

void TMainForm::BuildWatchdog() {
    // A device's conversation is its window's session: the watchdog makes the
    // window (hidden) when it connects a device that has none, as the tree's
    // Connect does.
    FWatchdog = new TConnectionWatchdog(
        TReconnectPolicy{},
        [this](TDev* Device, bool Make) -> TReceiverSession* {
            auto* form = dynamic_cast<TDeviceForm*>(DeviceWindow(Device, Make));
            return form != nullptr ? &form->Session() : nullptr;
        },
        nullptr, {}, this);
    FModel->SetReconnectText([this](const TDev* Device) { return FWatchdog->StatusText(Device); });
    connect(FWatchdog, &TConnectionWatchdog::StatusTextChanged, this,
            [this](TDev* Device) { FModel->DeviceChanged(Device); });
    if (const QString error = ReadKeepConnected(FDM.ConfDir(), FKeepConnectedIDs); !error.isEmpty())
        ShowError(error);
}

void TMainForm::WatchDevice(TDev* Device) {
    FWatchdog->Watch(Device);
    FWatchdog->SetKeepConnected(Device, FKeepConnectedIDs.count(Device->ID()) != 0);
}

void TMainForm::SetKeepConnected(TDev* Device, bool On) {
    FWatchdog->SetKeepConnected(Device, On);
    const uint32_t id = Device->ID();
    if ((FKeepConnectedIDs.count(id) != 0) == On)
        return;
    if (On)
        FKeepConnectedIDs.insert(id);
    else
        FKeepConnectedIDs.erase(id);
    if (const QString error = WriteKeepConnected(FDM.ConfDir(), id, On); !error.isEmpty())
        ShowError(error);
}

void TMainForm::ForgetKeepConnectedOfMissingDevices() {
    // Only a store read whole says which devices are gone. One that could not
    // be read (damaged, or a link to a disk not mounted yet) lacks devices that
    // still exist, and their settings must be there when the store is back.
    if (!FDM.IsOpen() || !FDM.OpenResult().Ok())
        return;
    std::set<uint32_t> present;
    for (int i = 0; i < FDMgr.Count(); ++i)
        present.insert(FDMgr.Device(i)->ID());
    std::vector<uint32_t> missing;
    for (uint32_t id : FKeepConnectedIDs)
        if (present.count(id) == 0)
            missing.push_back(id);
    for (uint32_t id : missing) {
        FKeepConnectedIDs.erase(id);
        if (const QString error = WriteKeepConnected(FDM.ConfDir(), id, false); !error.isEmpty()) {
            ShowError(error);
            return;
        }
    }
}

void TMainForm::ConnectGroup() {
    ConnectGroupDevices(true);
}

void TMainForm::DisconnectGroup() {
    ConnectGroupDevices(false);
}

void TMainForm::ConnectGroupDevices(bool Connect) {
    const TSelectionData sel = GetSelectionData();
    TDeviceGroup* group = sel.Level == 0 ? sel.Group : nullptr;
    if (group == nullptr)
        return;
    // Collected first: connecting makes windows, whose listeners may change
    // what the manager reports meanwhile.
    std::vector<TDev*> devices;
    for (int i = 0; i < FDMgr.Count(); ++i) {
        TDev* dev = FDMgr.Device(i);
        if (dev->Config() != nullptr && dev->Config()->GID == group->DBID())
            devices.push_back(dev);
    }
    for (TDev* dev : devices) {
        if (FDMgr.FindDevice(dev) < 0)
            continue;
        const auto* form = dynamic_cast<const TDeviceForm*>(DeviceWindow(dev, false));
        const bool inUse = dev->Connected() || (form != nullptr && form->Session().LinkInUse());
        if (Connect) {
            if (inUse)
                continue;
            // The device's window chooses and starts the connection; a hidden
            // one stays hidden.
            (void)DeviceWindow(dev, true);
            dev->Connect();
        } else {
            // The operator's word, also for a device waiting to be connected again.
            FWatchdog->Disarm(dev);
            if (inUse)
                dev->Disconnect();
        }
    }
    UpdateActions();
}
