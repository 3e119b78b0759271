/*
 * Presents the manager's groups and devices as a two-level Qt item model. Top rows are the nodes
 * in FNodes: the groups, plus an ungrouped node that is always kept last, created when a device
 * needs it and dropped when it empties. A device's index carries its group node as the internal
 * pointer, and a group's index carries null. FNodeOfDevice maps each shown device to its node and
 * is kept in step with each node's Devices list inside the begin/end calls. FShownStatus holds
 * each device's shown status, where TreeStatusAfter lets a failure outlast the closing steps that
 * follow it.
 */
#include "DeviceTreeModel.h"

#include "ReadableColours.h"
#include "ReconnectPolicy.h"
#include "lang.h"

#include <QFont>
#include <QGuiApplication>

#include <algorithm>

QString ConnectionsText(const TDeviceConfig& Config) {
    QStringList parts;
    // A connection is listed only when it is enabled and has an address, with "*" marking the
    // default. Example: USB on with a serial and default, COM off, TCP on with a nonzero IP gives
    // "USB*, TCP".
    const auto add = [&parts](bool Usable, bool Default, const char* Name) {
        if (Usable)
            parts << QString::fromLatin1(Name) + (Default ? QStringLiteral("*") : QString());
    };
    add(Config.USBEnabled != 0 && Config.USBSerial.Len > 0, Config.USBDefault != 0, "USB");
    add(Config.COMEnabled != 0 && Config.COMName.Len > 0, Config.COMDefault != 0, "COM");
    add(Config.TCPEnabled != 0 && Config.TCPIP != 0, Config.TCPDefault != 0, "TCP");
    return parts.join(QStringLiteral(", "));
}

TConnStatus TreeStatusAfter(TConnStatus Shown, TConnStatus Next) {
    const auto closing = [](TConnStatus S) {
        return S == stDisconnecting || S == stNotConnected || S == stDisconnected;
    };
    // A failure is a lost link that is not one of the closing steps.
    const auto failure = [&](TConnStatus S) { return IsLinkLost(S) && !closing(S); };
    // A failure on show is kept when the next status is only a closing step, so the reason the
    // link went down stays visible; any other next status replaces the shown one.
    return closing(Next) && failure(Shown) ? Shown : Next;
}

TDeviceTreeModel::TDeviceTreeModel(TDevManager& Manager, QObject* Parent)
    : QAbstractItemModel(Parent), FManager(Manager) {
    Reset();
}

TDeviceTreeModel::~TDeviceTreeModel() = default;

void TDeviceTreeModel::Reset() {
    // Rebuilds both maps from the manager, and drops the shown statuses, so every device then
    // shows its LastStatus until a new status arrives.
    beginResetModel();
    FNodes.clear();
    FNodeOfDevice.clear();
    FShownStatus.clear();
    for (int i = 0; i < FManager.GroupCount(); ++i) {
        auto node = std::make_unique<TGroupNode>();
        node->Group = FManager.Group(i);
        FNodes.push_back(std::move(node));
    }
    for (int i = 0; i < FManager.Count(); ++i) {
        TDev* dev = FManager.Device(i);
        TGroupNode* node = FindGroupNode(dev->Config() != nullptr ? dev->Config()->GID : 0);
        // A device with no configuration, or whose group ID has no group, goes under the ungrouped
        // node, which is appended after all group nodes and so is last.
        if (dev->Config() == nullptr || node == nullptr) {
            node = UngroupedNode();
            if (node == nullptr) {
                FNodes.push_back(std::make_unique<TGroupNode>());
                node = FNodes.back().get();
            }
        }
        node->Devices.push_back(dev);
        FNodeOfDevice[dev] = node;
    }
    endResetModel();
}

TDeviceTreeModel::TGroupNode* TDeviceTreeModel::FindGroupNode(int32_t GID) const {
    // The first group with that ID, as the manager's own look-up finds it.
    const int i = FManager.FindGroup(GID);
    if (i < 0)
        return nullptr;
    const TDeviceGroup* group = FManager.Group(i);
    for (const auto& n : FNodes)
        if (n->Group == group)
            return n.get();
    return nullptr;
}

TDeviceTreeModel::TGroupNode* TDeviceTreeModel::UngroupedNode() const {
    // Only the last node is ever checked, which relies on the ungrouped node being kept last.
    if (!FNodes.empty() && FNodes.back()->Group == nullptr)
        return FNodes.back().get();
    return nullptr;
}

TDeviceTreeModel::TGroupNode* TDeviceTreeModel::TargetNodeOf(const TDev* Device) {
    if (Device->Config() != nullptr)
        if (TGroupNode* n = FindGroupNode(Device->Config()->GID))
            return n;
    if (TGroupNode* n = UngroupedNode())
        return n;
    // A new ungrouped node is appended with a row insert signalled, so a view sees it before a
    // device is added under it.
    const int row = static_cast<int>(FNodes.size());
    beginInsertRows({}, row, row);
    FNodes.push_back(std::make_unique<TGroupNode>());
    endInsertRows();
    return FNodes.back().get();
}

int TDeviceTreeModel::RowOf(const TGroupNode* Node) const {
    for (size_t i = 0; i < FNodes.size(); ++i)
        if (FNodes[i].get() == Node)
            return static_cast<int>(i);
    return -1;
}

void TDeviceTreeModel::AppendDevice(TGroupNode* Node, TDev* Device) {
    // The device is appended at the end of the node's list; the group row is refreshed afterwards
    // so its "[count]" updates.
    const int row = static_cast<int>(Node->Devices.size());
    beginInsertRows(index(RowOf(Node), 0), row, row);
    Node->Devices.push_back(Device);
    FNodeOfDevice[Device] = Node;
    endInsertRows();
    GroupRowChanged(Node);
}

void TDeviceTreeModel::RemoveDeviceRow(TGroupNode* Node, TDev* Device) {
    const auto it = std::find(Node->Devices.begin(), Node->Devices.end(), Device);
    // A device not under this node is ignored.
    if (it == Node->Devices.end())
        return;
    const int row = static_cast<int>(it - Node->Devices.begin());
    beginRemoveRows(index(RowOf(Node), 0), row, row);
    Node->Devices.erase(Node->Devices.begin() + row);
    FNodeOfDevice.erase(Device);
    endRemoveRows();
    GroupRowChanged(Node);
}

void TDeviceTreeModel::DropEmptyUngrouped() {
    TGroupNode* n = UngroupedNode();
    if (n == nullptr || !n->Devices.empty())
        return;
    // The ungrouped node is always last, so its row is the last one.
    const int row = static_cast<int>(FNodes.size()) - 1;
    beginRemoveRows({}, row, row);
    FNodes.pop_back();
    endRemoveRows();
}

void TDeviceTreeModel::GroupRowChanged(const TGroupNode* Node) {
    const int row = RowOf(Node);
    if (row >= 0)
        emit dataChanged(index(row, 0), index(row, colCount - 1));
}

void TDeviceTreeModel::DeviceRemoved(TDev* Device) {
    // The shown status is dropped even for a device that is not in the tree.
    FShownStatus.erase(Device);
    const auto it = FNodeOfDevice.find(Device);
    if (it == FNodeOfDevice.end())
        return;
    RemoveDeviceRow(it->second, Device);
    DropEmptyUngrouped();
}

void TDeviceTreeModel::DeviceAdded(TDev* Device) {
    // A device already shown is not added twice.
    if (FNodeOfDevice.count(Device) != 0)
        return;
    AppendDevice(TargetNodeOf(Device), Device);
}

bool TDeviceTreeModel::DeviceEdited(TDev* Device) {
    const auto it = FNodeOfDevice.find(Device);
    if (it == FNodeOfDevice.end()) {
        DeviceAdded(Device);
        return true;
    }
    TGroupNode* old = it->second;
    TGroupNode* target = nullptr;
    if (Device->Config() != nullptr)
        target = FindGroupNode(Device->Config()->GID);
    // The row stays where it is when the group is unchanged, or when no group matches and the
    // device is already ungrouped; only the cells are refreshed, and the result is false.
    if (target == old || (target == nullptr && old->Group == nullptr)) {
        DeviceChanged(Device);
        return false;
    }
    // The row is removed first, then added under the target node, and only then is an empty
    // ungrouped node dropped, so a device moving out of the ungrouped node can leave it empty
    // without it being removed before the move completes.
    RemoveDeviceRow(old, Device);
    AppendDevice(TargetNodeOf(Device), Device);
    DropEmptyUngrouped();
    return true;
}

void TDeviceTreeModel::GroupAdded(TDeviceGroup* Group) {
    for (const auto& n : FNodes)
        if (n->Group == Group)
            return;
    // New groups are inserted before the ungrouped node, which keeps that node last.
    const int row = static_cast<int>(FNodes.size()) - (UngroupedNode() != nullptr ? 1 : 0);
    beginInsertRows({}, row, row);
    auto node = std::make_unique<TGroupNode>();
    node->Group = Group;
    FNodes.insert(FNodes.begin() + row, std::move(node));
    endInsertRows();
    // Ungrouped devices that name this group belong to it now, as they will
    // after the next start.
    if (TGroupNode* orphans = UngroupedNode()) {
        // A copy, because DeviceEdited changes the ungrouped node's list and may remove the node
        // while the loop runs.
        const std::vector<TDev*> devices = orphans->Devices;
        for (TDev* dev : devices)
            if (dev->Config() != nullptr && FindGroupNode(dev->Config()->GID) != nullptr)
                DeviceEdited(dev);
    }
}

void TDeviceTreeModel::GroupRemoved(TDeviceGroup* Group) {
    const auto it =
        std::find_if(FNodes.begin(), FNodes.end(), [Group](const auto& n) { return n->Group == Group; });
    if (it == FNodes.end())
        return;
    const int row = static_cast<int>(it - FNodes.begin());
    // Devices left under a removed group are shown as ungrouped, never lost.
    const std::vector<TDev*> devices = (*it)->Devices;
    // The devices' map entries are erased inside the removal, so DeviceAdded below does not skip
    // them as already shown; TargetNodeOf then places each one again.
    beginRemoveRows({}, row, row);
    for (TDev* dev : devices)
        FNodeOfDevice.erase(dev);
    FNodes.erase(FNodes.begin() + row);
    endRemoveRows();
    for (TDev* dev : devices)
        DeviceAdded(dev);
}

void TDeviceTreeModel::DeviceChanged(TDev* Device) {
    const QModelIndex i = IndexOf(Device);
    if (i.isValid())
        emit dataChanged(i, i.siblingAtColumn(colCount - 1));
}

void TDeviceTreeModel::DeviceStatus(TDev* Device, TConnStatus Status) {
    if (FNodeOfDevice.count(Device) == 0)
        return;
    const auto it = FShownStatus.find(Device);
    // The first status after a reset or a new device is judged against stUnknown.
    FShownStatus[Device] = TreeStatusAfter(it != FShownStatus.end() ? it->second : stUnknown, Status);
    DeviceChanged(Device);
}

void TDeviceTreeModel::GroupChanged(TDeviceGroup* Group) {
    const QModelIndex i = IndexOf(Group);
    if (i.isValid())
        emit dataChanged(i, i.siblingAtColumn(colCount - 1));
}

void TDeviceTreeModel::MoveNode(const QModelIndex& Index, int Delta) {
    if (!Index.isValid() || (Delta != -1 && Delta != 1))
        return;
    const QModelIndex parentIndex = Index.parent();
    const int row = Index.row();
    const int other = row + Delta;
    // Only a move by one row within the same parent is allowed; the first and last rows cannot
    // move past the ends.
    if (other < 0 || other >= rowCount(parentIndex))
        return;
    // beginMoveRows takes the destination before which the row lands.
    const int dest = Delta < 0 ? other : other + 1;
    // Qt refuses moves it considers invalid, and then nothing is swapped.
    if (!beginMoveRows(parentIndex, row, row, parentIndex, dest))
        return;
    if (parentIndex.isValid()) {
        auto* node = static_cast<TGroupNode*>(Index.internalPointer());
        std::swap(node->Devices[static_cast<size_t>(row)], node->Devices[static_cast<size_t>(other)]);
    } else {
        std::swap(FNodes[static_cast<size_t>(row)], FNodes[static_cast<size_t>(other)]);
    }
    endMoveRows();
}

QModelIndex TDeviceTreeModel::IndexOf(const TDev* Device, int Column) const {
    const auto it = FNodeOfDevice.find(Device);
    if (it == FNodeOfDevice.end())
        return {};
    const auto& devs = it->second->Devices;
    const auto pos = std::find(devs.begin(), devs.end(), Device);
    // The row is the device's position in its node's list, and the node goes in as the internal
    // pointer that parent() reads back.
    return createIndex(static_cast<int>(pos - devs.begin()), Column, it->second);
}

QModelIndex TDeviceTreeModel::IndexOf(const TDeviceGroup* Group, int Column) const {
    for (size_t i = 0; i < FNodes.size(); ++i)
        if (FNodes[i]->Group == Group && Group != nullptr)
            return createIndex(static_cast<int>(i), Column, nullptr);
    return {};
}

QModelIndex TDeviceTreeModel::GroupNodeOf(int32_t GID) const {
    const TGroupNode* n = FindGroupNode(GID);
    return n != nullptr ? createIndex(RowOf(n), 0, nullptr) : QModelIndex();
}

TDev* TDeviceTreeModel::DeviceAt(const QModelIndex& Index) const {
    // Group rows carry a null pointer, so they give no device; a row past the list's end gives
    // none either.
    if (!Index.isValid() || Index.internalPointer() == nullptr)
        return nullptr;
    const auto* node = static_cast<const TGroupNode*>(Index.internalPointer());
    return Index.row() < static_cast<int>(node->Devices.size())
               ? node->Devices[static_cast<size_t>(Index.row())]
               : nullptr;
}

bool TDeviceTreeModel::IsGroupNode(const QModelIndex& Index) const {
    return Index.isValid() && Index.internalPointer() == nullptr;
}

TDeviceGroup* TDeviceTreeModel::GroupAt(const QModelIndex& Index) const {
    if (!IsGroupNode(Index) || Index.row() >= static_cast<int>(FNodes.size()))
        return nullptr;
    return FNodes[static_cast<size_t>(Index.row())]->Group;
}

bool TDeviceTreeModel::IsUngroupedNode(const QModelIndex& Index) const {
    return IsGroupNode(Index) && Index.row() < static_cast<int>(FNodes.size()) &&
           FNodes[static_cast<size_t>(Index.row())]->Group == nullptr;
}

QModelIndex TDeviceTreeModel::index(int Row, int Column, const QModelIndex& Parent) const {
    if (Row < 0 || Column < 0 || Column >= colCount)
        return {};
    // Top-level rows have a null internal pointer, and that null is what IsGroupNode tests.
    if (!Parent.isValid())
        return Row < static_cast<int>(FNodes.size()) ? createIndex(Row, Column, nullptr) : QModelIndex();
    if (!IsGroupNode(Parent) || Parent.row() >= static_cast<int>(FNodes.size()))
        return {};
    TGroupNode* node = FNodes[static_cast<size_t>(Parent.row())].get();
    return Row < static_cast<int>(node->Devices.size()) ? createIndex(Row, Column, node) : QModelIndex();
}

QModelIndex TDeviceTreeModel::parent(const QModelIndex& Child) const {
    if (!Child.isValid() || Child.internalPointer() == nullptr)
        return {};
    // The parent's row is found by a linear search for the node pointer, so it stays right after
    // rows have been moved or inserted.
    const int row = RowOf(static_cast<const TGroupNode*>(Child.internalPointer()));
    return row >= 0 ? createIndex(row, 0, nullptr) : QModelIndex();
}

int TDeviceTreeModel::rowCount(const QModelIndex& Parent) const {
    if (!Parent.isValid())
        return static_cast<int>(FNodes.size());
    // Only column 0 of a group row has children; device rows and other columns report none.
    if (Parent.column() != 0 || !IsGroupNode(Parent) || Parent.row() >= static_cast<int>(FNodes.size()))
        return 0;
    return static_cast<int>(FNodes[static_cast<size_t>(Parent.row())]->Devices.size());
}

int TDeviceTreeModel::columnCount(const QModelIndex& /*Parent*/) const {
    return colCount;
}

Qt::ItemFlags TDeviceTreeModel::flags(const QModelIndex& Index) const {
    if (!Index.isValid())
        return Qt::NoItemFlags;
    // Every valid cell can be selected and none is editable, so the model has no setData.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QVariant TDeviceTreeModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // Only horizontal headers are given, and only for the display and accessible roles.
    if (Orientation != Qt::Horizontal || (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole))
        return {};
    switch (Section) {
    case colGroup:
        return lang::tr("Group");
    case colAlias:
        return lang::tr("Alias");
    case colStatus:
        return lang::tr("Status");
    case colConnections:
        return lang::tr("Connections");
    case colAlarm:
        return lang::tr("Alarm");
    case colReconnect:
        return lang::tr("Reconnect");
    default:
        return {};
    }
}

QColor TreeCellBackground(const QPalette& Palette, bool GroupRow, bool OddColumn) {
    // Cells that are neither in an odd column nor on a group row get no colour, and the view uses
    // its default.
    if (!OddColumn && !GroupRow)
        return {};
    if (!DarkPalette(Palette))
        return OddColumn ? TREE_ODD_COLUMN_BACKGROUND : TREE_GROUP_BACKGROUND;
    const QColor base = Palette.color(QPalette::Base).toRgb();
    // In an odd column, even on a group row, the dark palette uses the base colour 15 % lighter.
    if (OddColumn)
        return base.lighter(115);
    // A fifth of the way to a deep cyan.
    const auto tint = [](int From, int To) { return From + (To - From) / 5; };
    return QColor(tint(base.red(), 0x00), tint(base.green(), 0x80), tint(base.blue(), 0x80));
}

QVariant TDeviceTreeModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid())
        return {};
    if (Role == Qt::BackgroundRole || Role == Qt::ForegroundRole) {
        // The odd columns are shaded on every row; group rows are light cyan
        // elsewhere. The text of a shaded cell reads on its shade.
        const QPalette palette = QGuiApplication::palette();
        // Columns are counted from 0, so columns 1, 3 and 5 are the odd, shaded ones.
        const QColor back = TreeCellBackground(palette, IsGroupNode(Index), Index.column() % 2 == 1);
        if (!back.isValid())
            return {};
        if (Role == Qt::BackgroundRole)
            return back;
        // The foreground is the palette's text colour, adjusted to read on the shade.
        return ReadableText(palette.color(QPalette::Text), back);
    }
    if (IsGroupNode(Index)) {
        if (Index.row() >= static_cast<int>(FNodes.size()))
            return {};
        return GroupData(*FNodes[static_cast<size_t>(Index.row())], Index.column(), Role);
    }
    const TDev* dev = DeviceAt(Index);
    return dev != nullptr ? DeviceData(dev, Index.column(), Role) : QVariant();
}

QVariant TDeviceTreeModel::GroupData(const TGroupNode& Node, int Column, int Role) const {
    if (Role == Qt::FontRole) {
        QFont f;
        f.setBold(true);
        // Group rows are bold, and the ungrouped row is also italic.
        f.setItalic(Node.Group == nullptr);
        return f;
    }
    if (Column == colAlarm)
        return GroupAlarmData(Node, Role);
    if (Column != colGroup)
        return Role == Qt::AccessibleTextRole ? QVariant(QString()) : QVariant();
    const QString name = Node.Group != nullptr ? Node.Group->Name() : lang::tr("Ungrouped");
    // Every device under the node names the group: the count of devices
    // whose group ID is the group's.
    const int count = static_cast<int>(Node.Devices.size());
    // The group name is followed by its device count in brackets, for example "Studio [3]".
    const QString shown = name + QStringLiteral(" ") + QString::asprintf("[%d]", count);
    switch (Role) {
    case Qt::DisplayRole:
        return shown;
    case Qt::AccessibleTextRole:
    case Qt::DecorationRole:
        return GroupNameAlarmData(Node, shown, Role);
    case Qt::ToolTipRole: {
        const QString tip =
            Node.Group != nullptr
                ? name
                : lang::tr("Devices whose group does not exist; edit a device to put it into a group");
        const QString alarms = GroupAlarmsText(Node, QStringLiteral("\n"));
        return alarms.isEmpty() ? tip : tip + QLatin1Char('\n') + alarms;
    }
    case GroupNameRole:
        return name;
    case GroupCountRole:
        return count;
    default:
        return {};
    }
}

QVariant TDeviceTreeModel::DeviceData(const TDev* Device, int Column, int Role) const {
    if (Column == colAlarm)
        return DeviceAlarmData(Device, Role);
    if (Column == colAlias &&
        (Role == Qt::AccessibleTextRole || Role == Qt::DecorationRole || Role == Qt::ToolTipRole))
        return DeviceNameAlarmData(Device, Role);
    if (Role != Qt::DisplayRole && Role != Qt::AccessibleTextRole)
        return {};
    switch (Column) {
    case colAlias:
        return Device->Config() != nullptr ? Device->Config()->Name.Text() : QString();
    case colStatus: {
        const auto it = FShownStatus.find(Device);
        // Shows the status held by the tree when there is one, otherwise the device's last
        // reported status.
        return QString::fromUtf8(
            ConnStatusName(it != FShownStatus.end() ? it->second : Device->LastStatus()));
    }
    case colReconnect:
        // Empty when no reconnect-text callback is set.
        return FReconnectText ? FReconnectText(Device) : QString();
    case colConnections:
        return Device->Config() != nullptr ? ConnectionsText(*Device->Config()) : QString();
    default:
        return QString();
    }
}
