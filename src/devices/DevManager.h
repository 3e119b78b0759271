#pragma once
// Every device and device group of the running system.
//
// `TDevManager` owns the devices and the groups and tells its observers about
// every change: the device tree follows the detailed update events, the map
// rebuilds its items on the general change event. It also hands its own
// device listeners (status, action, packet, data tap) to every device it
// receives, so one observer sees the statuses of all devices.
//
// Groups are plain named entries; which group a device belongs to is the GID
// of the device's configuration, not something the group knows.
//
// UI thread only.

#include "Dev.h"
#include "DeviceStore.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TDevManager;

class TDeviceGroup : public IStoreGroup {
public:
    TDeviceGroup() = default;
    TDeviceGroup(int32_t DBID, const QString& Name, int32_t SubPos)
        : FDBID(DBID), FName(Name), FSubPos(SubPos) {}

    [[nodiscard]] int32_t DBID() const override { return FDBID; }
    void SetDBID(int32_t Value) override { FDBID = Value; }
    [[nodiscard]] QString Name() const override { return FName; }
    void SetName(const QString& Value) { FName = Value; }
    [[nodiscard]] int32_t SubPos() const override { return FSubPos; }
    void SetSubPos(int32_t Value) override { FSubPos = Value; }

private:
    int32_t FDBID = 0;
    QString FName;
    int32_t FSubPos = 0;
};

enum TDevMgrUpdateAction : int32_t {
    duaDevRemove = 0, // device; raised before the device is freed
    duaDevAppend = 1, // device; raised after the device was added
    duaDevEdit = 2,   // device; an existing device was updated
    duaGrpAppend = 3, // group; raised after the group was added
    duaGrpRemove = 4, // group; raised before the group is freed
};

using TDevMgrChangeEvent = std::function<void(TDevManager* Sender)>;
using TDevMgrUpdateEvent =
    std::function<void(TDevManager* Sender, TDev* Device, TDevMgrUpdateAction Action, TDeviceGroup* Group)>;

class TDevManager {
public:
    TDevManager() = default;
    // Removes every device (ending their connections) and every group.
    ~TDevManager();

    TDevManager(const TDevManager&) = delete;
    TDevManager& operator=(const TDevManager&) = delete;

    // Devices. A device handed to AddDevice or UpdateDevice that the manager
    // does not hold yet belongs to the manager from then on, together with
    // whatever connection it has when it is removed.
    void AddDevice(TDev* Device);
    void AddDevice(std::unique_ptr<TDev> Device) { AddDevice(Device.release()); }
    // Announces an edit of a held device; adds one that is not held.
    void UpdateDevice(TDev* Device);
    // Frees the device (closing its window) and then its connection, whose
    // threads have ended when this returns. Nothing for a device not held.
    void RemoveDevice(TDev* Device);
    // Removes every device, then every group; one change event at the end.
    void ClearDevices();
    [[nodiscard]] int FindDevice(const TDev* Device) const;
    // Null for an index outside 0 .. Count-1.
    [[nodiscard]] TDev* Device(int Index) const;
    [[nodiscard]] int Count() const { return static_cast<int>(FDevices.size()); }

    // Groups, owned as devices are.
    void AddGroup(TDeviceGroup* Group);
    void AddGroup(std::unique_ptr<TDeviceGroup> Group) { AddGroup(Group.release()); }
    // Devices whose GID names the group are left as they are.
    void RemoveGroup(TDeviceGroup* Group);
    // Index of the first group with this store identifier, or -1.
    [[nodiscard]] int FindGroup(int32_t DBID) const;
    [[nodiscard]] int FindGroup(const TDeviceGroup* Group) const;
    [[nodiscard]] TDeviceGroup* Group(int Index) const;
    [[nodiscard]] int GroupCount() const { return static_cast<int>(FGroups.size()); }

    // The Silent value every added device receives; setting it also sets it
    // on every current device.
    [[nodiscard]] bool Silent() const { return FSilent; }
    void SetSilent(bool Value);

    [[nodiscard]] const TDevMgrChangeEvent& OnChange() const { return FOnChange; }
    void SetOnChange(TDevMgrChangeEvent Handler) { FOnChange = std::move(Handler); }
    [[nodiscard]] const TDevMgrUpdateEvent& OnUpdate() const { return FOnUpdate; }
    void SetOnUpdate(TDevMgrUpdateEvent Handler) { FOnUpdate = std::move(Handler); }

    // Listeners handed to every device as it is added.
    [[nodiscard]] const TDeviceDataEvent& OnDeviceData() const { return FOnDeviceData; }
    void SetOnDeviceData(TDeviceDataEvent Tap) { FOnDeviceData = std::move(Tap); }
    [[nodiscard]] const TDeviceStatusListener& OnDeviceStatus() const { return FOnDeviceStatus; }
    void SetOnDeviceStatus(const TDeviceStatusListener& L) { FOnDeviceStatus = L; }
    template <class T, class U> void SetOnDeviceStatus(T* Obj, void (U::*Method)(TDev*, TConnStatus)) {
        FOnDeviceStatus = TDeviceStatusListener::Of(Obj, Method);
    }
    [[nodiscard]] const TDeviceActionListener& OnDeviceAction() const { return FOnDeviceAction; }
    void SetOnDeviceAction(const TDeviceActionListener& L) { FOnDeviceAction = L; }
    template <class T, class U> void SetOnDeviceAction(T* Obj, void (U::*Method)(TDev*, TdAction)) {
        FOnDeviceAction = TDeviceActionListener::Of(Obj, Method);
    }
    [[nodiscard]] const TDevicePacketListener& OnDevicePacket() const { return FOnDevicePacket; }
    void SetOnDevicePacket(const TDevicePacketListener& L) { FOnDevicePacket = L; }
    template <class T, class U>
    void SetOnDevicePacket(T* Obj, void (U::*Method)(TDev*, const TChange*, int)) {
        FOnDevicePacket = TDevicePacketListener::Of(Obj, Method);
    }

private:
    void RaiseChange() {
        if (FOnChange)
            FOnChange(this);
    }
    void RaiseUpdate(TDev* Device, TDevMgrUpdateAction Action, TDeviceGroup* Group) {
        if (FOnUpdate)
            FOnUpdate(this, Device, Action, Group);
    }
    // Announces the removal and frees the device, then its connection.
    // False when an observer took the device out of the list meanwhile.
    bool DestroyDevice(TDev* Device);

    std::vector<std::unique_ptr<TDev>> FDevices;
    std::vector<std::unique_ptr<TDeviceGroup>> FGroups;
    bool FSilent = false;
    TDevMgrChangeEvent FOnChange;
    TDevMgrUpdateEvent FOnUpdate;
    TDeviceDataEvent FOnDeviceData;
    TDeviceStatusListener FOnDeviceStatus;
    TDeviceActionListener FOnDeviceAction;
    TDevicePacketListener FOnDevicePacket;
};
