/*
 * Chooses, from a device store's content, the receivers this monitor connects to, and says what it
 * left out. ReadFleet checks the store file itself, has the store's reader fill a TStoreContent
 * and passes it to SelectFleet. SelectFleet filters each device by shard, readable configuration,
 * group and enabled connection, in that order, collecting Notes and whole-store counts on the way.
 * NothingToWatch turns a selection's StoreProblem, or its empty Targets, into the one line to
 * report.
 */
#include "FleetSelection.h"

#include "ConnectionChoice.h"
#include "Cp1252Text.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

bool DeviceEnabled(const TDeviceConfig& Config) {
    return KindFromConfig(Config) != TConnKind::None;
}

TFleetSelection SelectFleet(const TStoreContent& Content, const QStringList& Groups,
                            const TFleetShard& Shard) {
    TFleetSelection out;
    out.Shard = Shard;
    out.Groups = Groups;
    out.StoreDevices = static_cast<int>(Content.Devices.size());
    // Group names are decoded from CP1252 once; two groups of one name both map to it, so asking
    // for that name takes the devices of either.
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
        // Counted over the whole store before the shard test, so every monitor reports the same
        // EnabledDevices; a record whose configuration cannot be decoded is not counted as
        // enabled.
        if (TDeviceConfig c{}; DeviceConfigFromBytes(d.Config, c) && DeviceEnabled(c))
            ++out.EnabledDevices;
        // Another shard's devices are another monitor's to report on, a
        // record that cannot be read included.
        if (!InShard(t.ID, Shard))
            continue;
        if (!DeviceConfigFromBytes(d.Config, t.Config)) {
            out.Notes << QStringLiteral("device %1: its configuration cannot be read; left out").arg(d.ID);
            continue;
        }
        t.Name = t.Config.Name.Text();
        // A GID the store does not hold gives an empty Group, and such a device then passes only
        // when no groups were asked for.
        t.Group = groupNames.value(t.Config.GID);
        const bool inGroup =
            Groups.isEmpty() || (groupNames.contains(t.Config.GID) && Groups.contains(t.Group));
        if (!inGroup)
            continue;
        // Only devices of this shard and these groups get a note for being disabled, so the notes
        // stay about this monitor's share.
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
    const QString path = StoreFilePath(ConfDir);
    // Looked at before the store's reader, which takes a missing file for an
    // empty store (as the desktop does on its first start).
    QString problem;
    {
        QFile file(path);
        if (!QFileInfo::exists(path))
            problem = QStringLiteral("there is no such file");
        else if (QFileInfo(path).isDir())
            problem = QStringLiteral("it is a folder, not a file");
        else if (!file.open(QIODevice::ReadOnly))
            problem = QStringLiteral("it cannot be read: %1").arg(file.errorString());
    }
    TStoreContent content;
    const TStoreReadResult read = ReadStoreFile(path, content);
    // Selection runs whatever the file check found, so the counts and notes are filled either way.
    TFleetSelection out = SelectFleet(content, Groups, Shard);
    out.StorePath = path;
    out.StoreProblem = problem;
    // The reader's own error becomes the problem only when nothing at all came out; a store read
    // in part keeps its targets, with StoreProblem empty and StoreError set.
    if (problem.isEmpty() && !read.Ok() && content.Devices.empty() && content.Groups.empty())
        out.StoreProblem = read.Error;
    out.StoreError = read.Error;
    out.Map = content.Map;
    // Each of the reader's notes is prepended, which puts all of them ahead of the selection's own
    // notes.
    for (const QString& note : read.Notes)
        out.Notes.prepend(note);
    return out;
}

QString NothingToWatch(const TFleetSelection& Fleet) {
    // A store problem is reported even when the target list is not empty.
    if (!Fleet.StoreProblem.isEmpty())
        return QStringLiteral("device store %1: %2").arg(Fleet.StorePath, Fleet.StoreProblem);
    if (!Fleet.Targets.empty())
        return {};
    QStringList selection;
    if (!Fleet.Groups.isEmpty())
        selection << QStringLiteral("group(s) \"%1\"").arg(Fleet.Groups.join(QStringLiteral("\", \"")));
    // A split of three ways, this monitor the second, shows as "shard 2/3"; a single shard is the
    // whole store and is not named.
    if (Fleet.Shard.Count > 1)
        selection << QStringLiteral("shard %1/%2").arg(Fleet.Shard.Index).arg(Fleet.Shard.Count);
    const QString held = QStringLiteral("it holds %1 device(s), %2 of them enabled")
                             .arg(Fleet.StoreDevices)
                             .arg(Fleet.EnabledDevices);
    if (selection.isEmpty())
        return QStringLiteral("device store %1 holds no enabled receiver (%2)").arg(Fleet.StorePath, held);
    return QStringLiteral("device store %1: %2 select no enabled receiver (%3)")
        .arg(Fleet.StorePath, selection.join(QStringLiteral(" and ")), held);
}
