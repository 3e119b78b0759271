#pragma once
// The device tree's model: the groups of the device manager at the top
// level, each with the devices whose configuration names it, in six columns
// ("Group", "Alias", "Status", "Connections", "Alarm", "Reconnect"). The
// status column is the text of the device's last connection status, always;
// a link that failed keeps saying why (TreeStatusAfter).
// The alarm column shows a receiver's worst active alarm (a group's: the
// worst of its receivers) with the severity's picture; its tool tip and
// accessible text list them all with their states (acknowledged, stale and
// why) and the alarms that are off for the device. The same picture stands
// beside the name (a receiver's alias, a group's name), whose accessible text
// and tool tip say the alarms too: at the window's first size the alarm
// column lies beyond the tree's right edge. The reconnect column is the "Keep
// connected" watchdog's word on the device (its count-down to the next
// attempt, or that it gave up): a cell of its own, so the count-down is read
// out and seen like any other value and never hides why the link failed.
//
// The model mirrors the manager through the manager's detailed update events
// (the main window passes each one on) and keeps its own order of nodes,
// which the move actions change. A device whose group ID names no group
// (a store written elsewhere may hold one) goes under an "Ungrouped" node
// that exists only on screen; it is never written to the store.
//
// UI thread only.

#include "DevManager.h"

#include <QAbstractItemModel>
#include <QColor>

#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

// The enabled connections of a record, in the order USB, COM, TCP, each
// starred when it is the default: "USB*, TCP". USB counts only with a serial
// number, COM only with a port name, TCP only with an address other than 0.
[[nodiscard]] QString ConnectionsText(const TDeviceConfig& Config);

// The status the tree shows for a device after it showed Shown and the link
// reported Next: Next, except that the closing steps of a disconnect
// ("Disconnecting", "Not Connected", "Disconnected"), which end every failed
// attempt and every failed link, do not replace the failure that ended it
// ("Connection Refused", "Connection Timeout", "Socket Error", ...).
[[nodiscard]] TConnStatus TreeStatusAfter(TConnStatus Shown, TConnStatus Next);

// Colours of the tree on a light palette.
inline const QColor TREE_GROUP_BACKGROUND(0xF0, 0xFF, 0xFF);
inline const QColor TREE_ODD_COLUMN_BACKGROUND(0xF9, 0xF9, 0xF9);
// The shading of a cell on the palette: the colours above on a light one; on
// a dark one, the palette's base a little lighter (odd columns) or tinted
// cyan (group rows). Invalid for a cell of the plain base.
[[nodiscard]] QColor TreeCellBackground(const QPalette& Palette, bool GroupRow, bool OddColumn);

class TFleetAlarms;

class TDeviceTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    enum TColumn : int {
        colGroup = 0,
        colAlias = 1,
        colStatus = 2,
        colConnections = 3,
        colAlarm = 4,
        colReconnect = 5,
        colCount = 6
    };
    // The name and the device count of a group cell, for the delegate that
    // draws the count as secondary text.
    static constexpr int GroupNameRole = Qt::UserRole + 1;
    static constexpr int GroupCountRole = Qt::UserRole + 2;

    explicit TDeviceTreeModel(TDevManager& Manager, QObject* Parent = nullptr);
    ~TDeviceTreeModel() override;

    // Builds the nodes from the manager as it stands.
    void Reset();
    // What the reconnect column shows for a device (the "Keep connected"
    // watchdog's count-down); empty cells without it.
    void SetReconnectText(std::function<QString(const TDev*)> Text) { FReconnectText = std::move(Text); }

    // The manager's update events.
    void DeviceRemoved(TDev* Device);
    // Adds the device's node as the last child of its group node (or of the
    // "Ungrouped" node) unless it has one.
    void DeviceAdded(TDev* Device);
    // Moves the device's node to the end of its group's node when the group
    // changed; true when it moved.
    bool DeviceEdited(TDev* Device);
    void GroupAdded(TDeviceGroup* Group);
    void GroupRemoved(TDeviceGroup* Group);
    // The device's row changed (status, name, connections).
    void DeviceChanged(TDev* Device);
    // The device's link reported a status (each one, in order).
    void DeviceStatus(TDev* Device, TConnStatus Status);
    // The group's row changed (name).
    void GroupChanged(TDeviceGroup* Group);

    // The alarms the alarm column shows (null: none); they must outlive the
    // model or be unset first.
    void SetFleetAlarms(const TFleetAlarms* Alarms);
    // The device's alarms changed: its alarm cell and its group's.
    void AlarmsChanged(const TDev* Device);

    // Swaps the node with its previous (Delta -1) or next (+1) sibling.
    void MoveNode(const QModelIndex& Index, int Delta);

    // Node look-up.
    [[nodiscard]] QModelIndex IndexOf(const TDev* Device, int Column = 0) const;
    [[nodiscard]] QModelIndex IndexOf(const TDeviceGroup* Group, int Column = 0) const;
    [[nodiscard]] TDev* DeviceAt(const QModelIndex& Index) const;
    // The group of a group node; null for a device node and for "Ungrouped".
    [[nodiscard]] TDeviceGroup* GroupAt(const QModelIndex& Index) const;
    [[nodiscard]] bool IsGroupNode(const QModelIndex& Index) const;
    [[nodiscard]] bool IsUngroupedNode(const QModelIndex& Index) const;
    // The group node whose group has this ID; invalid when there is none.
    [[nodiscard]] QModelIndex GroupNodeOf(int32_t GID) const;

    // QAbstractItemModel
    [[nodiscard]] QModelIndex index(int Row, int Column, const QModelIndex& Parent = {}) const override;
    [[nodiscard]] QModelIndex parent(const QModelIndex& Child) const override;
    [[nodiscard]] int rowCount(const QModelIndex& Parent = {}) const override;
    [[nodiscard]] int columnCount(const QModelIndex& Parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex& Index, int Role) const override;
    [[nodiscard]] QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
    [[nodiscard]] Qt::ItemFlags flags(const QModelIndex& Index) const override;

private:
    std::function<QString(const TDev*)> FReconnectText;

    struct TGroupNode {
        TDeviceGroup* Group = nullptr; // null: the "Ungrouped" node
        std::vector<TDev*> Devices;
    };

    [[nodiscard]] QVariant GroupData(const TGroupNode& Node, int Column, int Role) const;
    [[nodiscard]] QVariant DeviceData(const TDev* Device, int Column, int Role) const;
    // DeviceTreeModel_Alarms.cpp: the alarm column's cells, and the alarms
    // beside the name (decoration, accessible text, tool tip).
    [[nodiscard]] QVariant DeviceAlarmData(const TDev* Device, int Role) const;
    [[nodiscard]] QVariant GroupAlarmData(const TGroupNode& Node, int Role) const;
    [[nodiscard]] QVariant DeviceNameAlarmData(const TDev* Device, int Role) const;
    [[nodiscard]] QVariant GroupNameAlarmData(const TGroupNode& Node, const QString& Name, int Role) const;
    // The receiver's alarm lines (AlarmDetailLines) joined by Separator.
    [[nodiscard]] QString DeviceAlarmDetail(const TDev* Device, const QString& Separator) const;
    // "Receiver: its alarms" for each receiver of the group with an alarm.
    [[nodiscard]] QString GroupAlarmsText(const TGroupNode& Node, const QString& Separator) const;
    [[nodiscard]] static std::vector<uint32_t> NodeDeviceIDs(const TGroupNode& Node);
    [[nodiscard]] int RowOf(const TGroupNode* Node) const;
    // The node a device belongs under by its group ID; the "Ungrouped" node
    // (made when missing) when no group has that ID.
    [[nodiscard]] TGroupNode* TargetNodeOf(const TDev* Device);
    [[nodiscard]] TGroupNode* UngroupedNode() const;
    [[nodiscard]] TGroupNode* FindGroupNode(int32_t GID) const;
    void AppendDevice(TGroupNode* Node, TDev* Device);
    void RemoveDeviceRow(TGroupNode* Node, TDev* Device);
    // Drops the "Ungrouped" node once it holds nothing.
    void DropEmptyUngrouped();
    void GroupRowChanged(const TGroupNode* Node);

    TDevManager& FManager;
    std::vector<std::unique_ptr<TGroupNode>> FNodes;
    std::unordered_map<const TDev*, TGroupNode*> FNodeOfDevice;
    // What the status column shows, by TreeStatusAfter; a device not listed
    // shows its last status.
    std::unordered_map<const TDev*, TConnStatus> FShownStatus;
    const TFleetAlarms* FAlarms = nullptr;
};
