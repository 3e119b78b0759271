#include "DevManager.h"

#include <algorithm>

TDevManager::~TDevManager() {
    ClearDevices();
}

int TDevManager::FindDevice(const TDev* Device) const {
    for (size_t i = 0; i < FDevices.size(); ++i) {
        if (FDevices[i].get() == Device)
            return static_cast<int>(i);
    }
    return -1;
}

TDev* TDevManager::Device(int Index) const {
    if (Index < 0 || Index >= Count())
        return nullptr;
    return FDevices[static_cast<size_t>(Index)].get();
}

void TDevManager::AddDevice(TDev* Device) {
    if (Device == nullptr || FindDevice(Device) >= 0)
        return;
    FDevices.emplace_back(Device);
    Device->SetSilent(FSilent);
    Device->SetOnDeviceData(FOnDeviceData);
    // Registration toggles on the device: each listener is handed over once,
    // when the device arrives.
    if (FOnDeviceStatus.Fn)
        Device->SetOnDeviceStatus(FOnDeviceStatus);
    if (FOnDeviceAction.Fn)
        Device->SetOnDeviceAction(FOnDeviceAction);
    if (FOnDevicePacket.Fn)
        Device->SetOnDevicePacket(FOnDevicePacket);
    RaiseUpdate(Device, duaDevAppend, nullptr);
    RaiseChange();
}

void TDevManager::UpdateDevice(TDev* Device) {
    if (Device == nullptr)
        return;
    if (FindDevice(Device) < 0) {
        AddDevice(Device);
        return;
    }
    RaiseUpdate(Device, duaDevEdit, nullptr);
    RaiseChange();
}

bool TDevManager::DestroyDevice(TDev* Device) {
    RaiseUpdate(Device, duaDevRemove, nullptr);
    const int index = FindDevice(Device);
    if (index < 0)
        return false;
    // Out of the list before anything is freed: while the link leaves its loop,
    // the UI thread serves the loop's last hand-overs, and nothing reachable
    // through the manager may point at a freed device meanwhile.
    std::unique_ptr<TDev> owned = std::move(FDevices[static_cast<size_t>(index)]);
    FDevices.erase(FDevices.begin() + index);
    // Closes the window, then takes the link off its loop and frees the
    // connection; its pending hand-overs reach no listener of the device or
    // its window any more.
    owned.reset();
    return true;
}

void TDevManager::RemoveDevice(TDev* Device) {
    if (Device == nullptr || FindDevice(Device) < 0)
        return;
    if (DestroyDevice(Device))
        RaiseChange();
}

void TDevManager::ClearDevices() {
    while (!FDevices.empty())
        (void)DestroyDevice(FDevices.front().get());
    while (!FGroups.empty()) {
        TDeviceGroup* group = FGroups.front().get();
        RaiseUpdate(nullptr, duaGrpRemove, group);
        const int index = FindGroup(group);
        if (index >= 0)
            FGroups.erase(FGroups.begin() + index);
    }
    RaiseChange();
}

void TDevManager::SetSilent(bool Value) {
    FSilent = Value;
    for (const auto& device : FDevices)
        device->SetSilent(Value);
}

void TDevManager::AddGroup(TDeviceGroup* Group) {
    if (Group == nullptr || FindGroup(Group) >= 0)
        return;
    FGroups.emplace_back(Group);
    RaiseUpdate(nullptr, duaGrpAppend, Group);
    RaiseChange();
}

void TDevManager::RemoveGroup(TDeviceGroup* Group) {
    if (Group == nullptr || FindGroup(Group) < 0)
        return;
    RaiseUpdate(nullptr, duaGrpRemove, Group);
    const int index = FindGroup(Group);
    if (index >= 0)
        FGroups.erase(FGroups.begin() + index);
    RaiseChange();
}

int TDevManager::FindGroup(int32_t DBID) const {
    for (size_t i = 0; i < FGroups.size(); ++i) {
        if (FGroups[i]->DBID() == DBID)
            return static_cast<int>(i);
    }
    return -1;
}

int TDevManager::FindGroup(const TDeviceGroup* Group) const {
    for (size_t i = 0; i < FGroups.size(); ++i) {
        if (FGroups[i].get() == Group)
            return static_cast<int>(i);
    }
    return -1;
}

TDeviceGroup* TDevManager::Group(int Index) const {
    if (Index < 0 || Index >= GroupCount())
        return nullptr;
    return FGroups[static_cast<size_t>(Index)].get();
}
