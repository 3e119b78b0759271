// The group flows of the main window: new, edit, remove and move.
#include "DeviceTreeModel.h"
#include "MainForm.h"
#include "lang.h"

#include <QTreeView>

// The suggested name can be edited; cancelling adds nothing. The store must accept the group, or
// the group limit is shown, before the manager takes ownership and the new group is selected.
void TMainForm::NewGroup() {
    QString name = lang::tr("New Group");
    if (!AskText(lang::tr("Enter Group Name"), lang::tr("Group Name"), name))
        return;
    auto group = std::make_unique<TDeviceGroup>(0, name, 0);
    if (!FDM.AddGroup(*group)) {
        ShowError(lang::tr("No more groups can be stored (at most %1).").arg(STORE_MAX_GROUPS));
        return;
    }
    TDeviceGroup* g = group.get();
    FDMgr.AddGroup(std::move(group));
    SelectGroup(g);
    UpdateActions();
}

void TMainForm::EditGroup() {
    const TSelectionData sel = GetSelectionData();
    TDeviceGroup* group = sel.Group;
    // On a device row, the group being edited is the device's own, found by its GID. A GID that
    // matches no group leaves nothing to edit.
    if (sel.Level == 1 && sel.Device != nullptr && sel.Device->Config() != nullptr) {
        const int i = FDMgr.FindGroup(sel.Device->Config()->GID);
        group = i >= 0 ? FDMgr.Group(i) : nullptr;
    }
    if (group == nullptr)
        return;
    QString name = group->Name();
    if (!AskText(lang::tr("Edit Group"), lang::tr("New Name") + QStringLiteral(":"), name))
        return;
    group->SetName(name);
    FDM.UpdateGroup(*group);
    FModel->GroupChanged(group);
}

// A group is removed only from a group row, and never while any device's config still carries its
// DBID.
void TMainForm::RemoveGroup() {
    const TSelectionData sel = GetSelectionData();
    TDeviceGroup* group = sel.Level == 0 ? sel.Group : nullptr;
    if (group == nullptr)
        return;
    for (int i = 0; i < FDMgr.Count(); ++i) {
        const TDev* dev = FDMgr.Device(i);
        if (dev->Config() != nullptr && dev->Config()->GID == group->DBID()) {
            ShowError(lang::tr("Group is not Empty") + QStringLiteral("!"));
            return;
        }
    }
    FDM.RemoveGroup(*group);
    FDMgr.RemoveGroup(group);
    UpdateActions();
}

// This works like MoveDevice. The group swaps SubPos with the row before it (negative Delta) or
// after it, both groups are stored, and the node moves.
void TMainForm::MoveGroup(int Delta) {
    const TSelectionData sel = GetSelectionData();
    if (sel.Level != 0 || sel.Group == nullptr)
        return;
    const QModelIndex otherIndex = Delta < 0 ? sel.Prev : sel.Next;
    TDeviceGroup* other = FModel->GroupAt(otherIndex);
    if (other == nullptr)
        return;
    const int32_t pos = sel.Group->SubPos();
    sel.Group->SetSubPos(other->SubPos());
    other->SetSubPos(pos);
    FDM.UpdateGroup(*sel.Group);
    FDM.UpdateGroup(*other);
    FModel->MoveNode(sel.Node, Delta);
    SelectGroup(sel.Group);
    UpdateActions();
}
