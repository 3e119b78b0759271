#include "FleetSelection.h"

#include "ConnectionChoice.h"
#include "Cp1252Text.h"

#include <QHash>
#include <QSet>

bool DeviceEnabled(const TDeviceConfig& Config) {
    return KindFromConfig(Config) != TConnKind::None;
}

TFleetSelection SelectFleet(const TStoreContent& Content, const QStringList& Groups,
                            const TFleetShard& Shard) {
    TFleetSelection out;
    out.Shard = Shard;
    QHash<int32_t, QString> groupNames;
    QSet<QString> known;
    for (const TGroupDescr& g : Content.Groups) {
        const QString name = FromCp1252(g.Name);
        groupNames.insert(g.ID, name);
        known.insert(name);
    }
    for (const QString& wanted : Groups)
        if (!known.contains(wanted))
            out.Notes << QStringLiteral("the store has no group \"%1\"").arg(wanted);

    for (const TDeviceDescr& d : Content.Devices) {
        TMonitorTarget t;
        t.ID = static_cast<uint32_t>(d.ID);
        // Another shard's devices are another monitor's to report on, a
        // record that cannot be read included.
        if (!InShard(t.ID, Shard))
            continue;
        if (!DeviceConfigFromBytes(d.Config, t.Config)) {
            out.Notes << QStringLiteral("device %1: its configuration cannot be read; left out").arg(d.ID);
            continue;
        }
        t.Name = t.Config.Name.Text();
        t.Group = groupNames.value(t.Config.GID);
        const bool inGroup =
            Groups.isEmpty() || (groupNames.contains(t.Config.GID) && Groups.contains(t.Group));
        if (!inGroup)
            continue;
        if (!DeviceEnabled(t.Config)) {
            out.Notes << QStringLiteral("device \"%1\" (ID %2): no connection enabled; left out")
                             .arg(t.Name)
                             .arg(t.ID);
            continue;
        }
        out.Targets.push_back(t);
    }
    return out;
}

TFleetSelection ReadFleet(const QString& ConfDir, const QStringList& Groups, const TFleetShard& Shard) {
    TStoreContent content;
    const TStoreReadResult read = ReadStoreFile(StoreFilePath(ConfDir), content);
    TFleetSelection out = SelectFleet(content, Groups, Shard);
    out.StoreError = read.Error;
    for (const QString& note : read.Notes)
        out.Notes.prepend(note);
    return out;
}
