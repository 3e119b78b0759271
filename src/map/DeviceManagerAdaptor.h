#pragma once
// The marker collection that mirrors the device manager: marker i always
// belongs to device i of the manager.
//
// Every change of the manager rebuilds the markers, in device order, through
// the creation callback (which makes a fresh marker per device); the map
// forgets the old markers before they are freed. A marker takes the colour of
// its device's connection state when it is made, and follows every later
// state of the device: lime when connected, red when the link failed or
// ended, aqua otherwise.
//
// Only this unit talks to the device manager and the devices: it reads the
// device list, each device's last connection state, and listens to the
// manager's change event and each device's status event.
//
// UI thread only.

#include "MapItem.h"

#include "Conn.h"
#include "DeviceConfig.h"

#include <functional>
#include <memory>
#include <vector>

class TDev;
class TDevManager;

// The colour of a marker for a connection state.
[[nodiscard]] TColor MarkerStatusColor(TConnStatus Status);

// Makes the marker of one device; null makes none.
using TCreateDeviceItemEvent = std::function<std::unique_ptr<TMapItem>(TDev* Device)>;

class TDeviceManagerAdaptor : public TMapItemIterator {
public:
    // Takes the manager's change event and builds the markers (none until a
    // creation callback is set).
    explicit TDeviceManagerAdaptor(TDevManager* DeviceManager);
    // Gives the manager's change event back and stops listening to devices.
    ~TDeviceManagerAdaptor() override;

    // The manager mirrored; null once the manager has been freed or another
    // observer has taken its change event.
    [[nodiscard]] TDevManager* DeviceManager() const { return FDeviceManager; }

    [[nodiscard]] const TCreateDeviceItemEvent& OnCreateItem() const { return FOnCreateDeviceItem; }
    void SetOnCreateItem(TCreateDeviceItemEvent Handler) { FOnCreateDeviceItem = std::move(Handler); }

    // Frees the markers and makes one per device of the manager, in order.
    void Refill();
    void OnManagerChange() { Refill(); }

    // The device of a marker, or null.
    [[nodiscard]] TDev* DeviceOf(const TMapItem* Item) const;
    // The marker of a device, or null.
    [[nodiscard]] TMapItem* ItemOf(const TDev* Device) const;

    // Colours the device's marker for the state (and names the state for
    // assistive technology).
    void ApplyStatus(TDev* Device, TConnStatus Status);

private:
    struct TManagerHook;
    struct TStatusSink;
    friend struct TManagerHook;

    void ManagerLetGo();
    void ListenTo(TDev* Device);
    void StopListening();

    TDevManager* FDeviceManager = nullptr;
    TManagerHook* FHook = nullptr;
    std::shared_ptr<TStatusSink> FSink;
    TCreateDeviceItemEvent FOnCreateDeviceItem;
    // The device of each marker, in collection order.
    std::vector<TDev*> FItemDevices;
};
