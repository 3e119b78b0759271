// The tree's alarms: each receiver's worst active alarm, and each group's
// worst over its receivers, in the alarm column and as a sign beside the
// name (the alias of a receiver, the name of a group), where the eye is even
// when the alarm column lies beyond the tree's right edge.
#include "AlarmPresentation.h"
#include "DeviceTreeModel.h"
#include "FleetAlarms.h"
#include "lang.h"

namespace {

QString TreeDeviceName(const TDev* Device) {
    return Device->Config() != nullptr ? Device->Config()->Name.Text() : QString();
}

QVariant TreeIconOrNothing(const QIcon& Icon) {
    return Icon.isNull() ? QVariant() : QVariant(Icon);
}

// "Tx Hill; alarm: Link lost (critical)", "North [2]; alarms: ..."; the
// name alone without alarms.
QString NameWithAlarms(const QString& Name, const QString& Alarms, bool Several) {
    if (Alarms.isEmpty())
        return Name;
    return Name + QStringLiteral("; ") +
           (Several ? lang::tr("alarms: %1").arg(Alarms) : lang::tr("alarm: %1").arg(Alarms));
}

} // namespace

void TDeviceTreeModel::SetFleetAlarms(const TFleetAlarms* Alarms) {
    FAlarms = Alarms;
    if (!FNodes.empty())
        emit dataChanged(index(0, 0), index(static_cast<int>(FNodes.size()) - 1, colAlarm));
    for (size_t i = 0; i < FNodes.size(); ++i) {
        const QModelIndex group = index(static_cast<int>(i), 0);
        const int rows = rowCount(group);
        if (rows > 0)
            emit dataChanged(index(0, 0, group), index(rows - 1, colAlarm, group));
    }
}

void TDeviceTreeModel::AlarmsChanged(const TDev* Device) {
    const QModelIndex cell = IndexOf(Device, colAlarm);
    if (!cell.isValid())
        return;
    // The row from its first cell (the name's sign) to the alarm column.
    emit dataChanged(cell.siblingAtColumn(0), cell);
    const QModelIndex group = cell.parent();
    emit dataChanged(group.siblingAtColumn(0), group.siblingAtColumn(colAlarm));
}

std::vector<uint32_t> TDeviceTreeModel::NodeDeviceIDs(const TGroupNode& Node) {
    std::vector<uint32_t> ids;
    ids.reserve(Node.Devices.size());
    for (const TDev* dev : Node.Devices)
        ids.push_back(dev->ID());
    return ids;
}

QString TDeviceTreeModel::DeviceAlarmDetail(const TDev* Device, const QString& Separator) const {
    return FAlarms != nullptr ? AlarmDetailLines(*FAlarms, Device->ID()).join(Separator) : QString();
}

QVariant TDeviceTreeModel::DeviceAlarmData(const TDev* Device, int Role) const {
    if (FAlarms == nullptr)
        return Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole ? QVariant(QString()) : QVariant();
    switch (Role) {
    case Qt::DisplayRole:
        return WorstAlarmTitle(*FAlarms, Device->ID());
    case Qt::AccessibleTextRole:
        return DeviceAlarmDetail(Device, QStringLiteral("; "));
    case Qt::ToolTipRole: {
        const QString tip = DeviceAlarmDetail(Device, QStringLiteral("\n"));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    case Qt::DecorationRole:
        return TreeIconOrNothing(AlarmLookIcon(AlarmLookOf(*FAlarms, Device->ID())));
    default:
        return {};
    }
}

QVariant TDeviceTreeModel::DeviceNameAlarmData(const TDev* Device, int Role) const {
    const QString name = TreeDeviceName(Device);
    if (FAlarms == nullptr)
        return Role == Qt::AccessibleTextRole ? QVariant(name) : QVariant();
    switch (Role) {
    case Qt::AccessibleTextRole:
        return NameWithAlarms(name, ActiveAlarmsText(*FAlarms, Device->ID()),
                              FAlarms->Active(Device->ID()).size() > 1);
    case Qt::ToolTipRole: {
        const QString tip = DeviceAlarmDetail(Device, QStringLiteral("\n"));
        return tip.isEmpty() ? QVariant() : QVariant(name + QLatin1Char('\n') + tip);
    }
    case Qt::DecorationRole:
        return TreeIconOrNothing(AlarmLookIcon(AlarmLookOf(*FAlarms, Device->ID())));
    default:
        return {};
    }
}

QString TDeviceTreeModel::GroupAlarmsText(const TGroupNode& Node, const QString& Separator) const {
    // Every receiver of the group with an alarm, and its alarms.
    QStringList lines;
    if (FAlarms == nullptr)
        return {};
    for (const TDev* dev : Node.Devices) {
        if (FAlarms->Worst(dev->ID()) == TAlarmSeverity::None)
            continue;
        lines << TreeDeviceName(dev) + QStringLiteral(": ") + ActiveAlarmsText(*FAlarms, dev->ID());
    }
    return lines.join(Separator);
}

QVariant TDeviceTreeModel::GroupAlarmData(const TGroupNode& Node, int Role) const {
    if (FAlarms == nullptr)
        return Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole ? QVariant(QString()) : QVariant();
    if (Role == Qt::AccessibleTextRole)
        return GroupAlarmsText(Node, QStringLiteral("; "));
    if (Role == Qt::ToolTipRole) {
        const QString tip = GroupAlarmsText(Node, QStringLiteral("\n"));
        return tip.isEmpty() ? QVariant() : QVariant(tip);
    }
    if (Role == Qt::DecorationRole)
        return TreeIconOrNothing(AlarmLookIcon(AlarmLookOf(*FAlarms, NodeDeviceIDs(Node))));
    if (Role != Qt::DisplayRole)
        return {};
    // The group's worst receiver names the group's alarm: the first of
    // equals with a new alarm of that severity, else the first of equals.
    const TDev* named = nullptr;
    TAlarmLook namedLook;
    for (const TDev* dev : Node.Devices) {
        const TAlarmLook look = AlarmLookOf(*FAlarms, dev->ID());
        const int s = static_cast<int>(look.Severity);
        const int n = static_cast<int>(namedLook.Severity);
        if (s > n || (s == n && s > 0 && namedLook.Acknowledged && !look.Acknowledged)) {
            named = dev;
            namedLook = look;
        }
    }
    return named != nullptr ? WorstAlarmTitle(*FAlarms, named->ID()) : QString();
}

QVariant TDeviceTreeModel::GroupNameAlarmData(const TGroupNode& Node, const QString& Name, int Role) const {
    if (FAlarms == nullptr)
        return Role == Qt::AccessibleTextRole ? QVariant(Name) : QVariant();
    switch (Role) {
    case Qt::AccessibleTextRole: {
        size_t active = 0;
        for (const TDev* dev : Node.Devices)
            active += FAlarms->Active(dev->ID()).size();
        return NameWithAlarms(Name, GroupAlarmsText(Node, QStringLiteral("; ")), active > 1);
    }
    case Qt::DecorationRole:
        return TreeIconOrNothing(AlarmLookIcon(AlarmLookOf(*FAlarms, NodeDeviceIDs(Node))));
    default:
        return {};
    }
}
