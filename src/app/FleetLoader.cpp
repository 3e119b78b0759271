/*
 * Turns the store's group and device records into the device manager's groups and devices. Each
 * step is reported through the optional progress callback, and device records whose stored
 * configuration bytes cannot be decoded are counted.
 */
#include "FleetLoader.h"

#include "AppVersion.h"
#include "Cp1252Text.h"
#include "DevManager.h"
#include "DeviceStore.h"

int LoadFleet(const TDM& dm, TDevManager& manager, const std::function<void(TDev&)>& prepare,
              const std::function<void(const char* step)>& progress) {
    if (progress) {
        progress(STARTUP_TEXT_GROUPS);
    }
    for (int i = 0; i < dm.GroupCount(); ++i) {
        const TGroupDescr* g = dm.Group(i);
        manager.AddGroup(std::make_unique<TDeviceGroup>(g->ID, FromCp1252(g->Name), g->SubPos));
    }
    if (progress) {
        progress(STARTUP_TEXT_DEVICES);
    }
    int unusable = 0;
    for (int i = 0; i < dm.DeviceCount(); ++i) {
        const TDeviceDescr* d = dm.Device(i);
        auto dev = std::make_unique<TDev>();
        dev->SetID(static_cast<uint32_t>(d->ID));
        dev->SetSubPos(d->SubPos);
        auto config = std::make_unique<TDeviceConfig>();
        // The store has already padded or cut a record of another length, so
        // this fails only for a record it could not mend.
        if (!DeviceConfigFromBytes(d->Config, *config)) {
            // A record that fails to decode still becomes a device, with default settings, so the
            // fleet keeps its count and order.
            GetDefaultDeviceConfig(*config);
            ++unusable;
        }
        dev->SetConfig(std::move(config));
        // prepare runs before AddDevice, so each device is set up before the manager holds it.
        if (prepare) {
            prepare(*dev);
        }
        manager.AddDevice(std::move(dev));
    }
    return unusable;
}
