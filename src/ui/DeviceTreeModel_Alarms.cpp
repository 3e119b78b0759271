// The tree's alarm column: each receiver's worst active alarm, and each
// group's worst over its receivers.
#include "AlarmPresentation.h"
#include "DeviceTreeModel.h"
#include "FleetAlarms.h"

void TDeviceTreeModel::SetFleetAlarms(const TFleetAlarms* Alarms) {
    FAlarms = Alarms;
    if (!FNodes.empty())
        emit dataChanged(index(0, colAlarm), index(static_cast<int>(FNodes.size()) - 1, colAlarm));
    for (size_t i = 0; i < FNodes.size(); ++i) {
        const QModelIndex group = index(static_cast<int>(i), 0);
        const int rows = rowCount(group);
        if (rows > 0)
            emit dataChanged(index(0, colAlarm, group), index(rows - 1, colAlarm, group));
    }
}

void TDeviceTreeModel::AlarmsChanged(const TDev* Device) {
    const QModelIndex cell = IndexOf(Device, colAlarm);
    if (!cell.isValid())
        return;
    emit dataChanged(cell, cell);
    const QModelIndex group = cell.parent().siblingAtColumn(colAlarm);
    emit dataChanged(group, group);
}

QVariant TDeviceTreeModel::DeviceAlarmData(const TDev* Device, int Role) const {
    if (FAlarms == nullptr)
        return Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole ? QVariant(QString()) : QVariant();
    switch (Role) {
    case Qt::DisplayRole:
        return WorstAlarmTitle(*FAlarms, Device->ID());
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole:
        return ActiveAlarmsText(*FAlarms, Device->ID());
    case Qt::DecorationRole: {
        const QIcon icon = AlarmSeverityIcon(FAlarms->Worst(Device->ID()));
        return icon.isNull() ? QVariant() : QVariant(icon);
    }
    default:
        return {};
    }
}

QVariant TDeviceTreeModel::GroupAlarmData(const TGroupNode& Node, int Role) const {
    if (FAlarms == nullptr)
        return Role == Qt::DisplayRole || Role == Qt::AccessibleTextRole ? QVariant(QString()) : QVariant();
    if (Role == Qt::AccessibleTextRole || Role == Qt::ToolTipRole) {
        // Every receiver of the group with an alarm, and its alarms.
        QStringList lines;
        for (const TDev* dev : Node.Devices) {
            if (FAlarms->Worst(dev->ID()) == TAlarmSeverity::None)
                continue;
            const QString name = dev->Config() != nullptr ? dev->Config()->Name.Text() : QString();
            lines << name + QStringLiteral(": ") + ActiveAlarmsText(*FAlarms, dev->ID());
        }
        if (Role == Qt::AccessibleTextRole)
            return lines.join(QStringLiteral("; "));
        return lines.isEmpty() ? QVariant() : QVariant(lines.join(QLatin1Char('\n')));
    }
    if (Role != Qt::DisplayRole && Role != Qt::DecorationRole)
        return {};
    // The group's worst receiver names the group's alarm; the first of equals.
    const TDev* worst = nullptr;
    TAlarmSeverity severity = TAlarmSeverity::None;
    for (const TDev* dev : Node.Devices) {
        const TAlarmSeverity s = FAlarms->Worst(dev->ID());
        if (static_cast<int>(s) > static_cast<int>(severity)) {
            severity = s;
            worst = dev;
            if (s == TAlarmSeverity::Critical)
                break;
        }
    }
    if (Role == Qt::DisplayRole)
        return worst != nullptr ? WorstAlarmTitle(*FAlarms, worst->ID()) : QString();
    const QIcon icon = AlarmSeverityIcon(severity);
    return icon.isNull() ? QVariant() : QVariant(icon);
}
