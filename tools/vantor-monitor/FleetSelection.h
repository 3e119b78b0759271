#pragma once
// Which receivers of a device store this monitor takes.
//
// The store is read, never written: the desktop program owns it and replaces
// it whole (a new file renamed over the old), so a read sees either the old
// store or the new one. A damaged store gives the devices read before the
// damage; the monitor runs with those and says what was wrong.
#include "DeviceConfig.h"
#include "DeviceStore.h"
#include "FleetShard.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

// One receiver to monitor, with the labels its metrics carry.
struct TMonitorTarget {
    uint32_t ID = 0;
    QString Name;
    QString Group; // empty when the device's group is not in the store
    TDeviceConfig Config{};
};

struct TFleetSelection {
    std::vector<TMonitorTarget> Targets;
    // Lines for the log: devices left out and why, groups asked for that the
    // store does not hold, records mended or lost while reading.
    QStringList Notes;
    // Why the store was not read whole (the targets are what was read).
    QString StoreError;
    // The part of the store this selection was made from.
    TFleetShard Shard;
    // The groups asked for (empty: every group).
    QStringList Groups;
    // The store file read, and why it could not be read at all (there is no
    // such file, it is not readable, a link to nowhere); empty when it was
    // read, if perhaps not whole (then StoreError says why).
    QString StorePath;
    QString StoreProblem;
    // The store's devices, and of those the ones enabled, in any group or shard.
    int StoreDevices = 0;
    int EnabledDevices = 0;
    // The store's map picture (a BMP file; empty when it holds none).
    QByteArray Map;
};

// Why the selection gives the monitor nothing to watch, naming the store
// file and the groups and shard that matched nothing; empty when it holds a
// receiver.
[[nodiscard]] QString NothingToWatch(const TFleetSelection& Fleet);

// An enabled device has a connection its configuration makes usable.
[[nodiscard]] bool DeviceEnabled(const TDeviceConfig& Config);

// Picks the enabled devices of the named groups (every group when Groups is
// empty; a device whose group is missing from the store is then taken too)
// whose IDs fall into Shard: a device is taken when it passes both.
[[nodiscard]] TFleetSelection SelectFleet(const TStoreContent& Content, const QStringList& Groups,
                                          const TFleetShard& Shard = {});

// Reads the store of ConfDir read-only and selects from it.
[[nodiscard]] TFleetSelection ReadFleet(const QString& ConfDir, const QStringList& Groups,
                                        const TFleetShard& Shard = {});
