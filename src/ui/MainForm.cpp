// The main window's layout, settings and life cycle.
#include "MainForm.h"

#include "ConnectionWatchdog.h"
#include "DeviceManagerAdaptor.h"
#include "DeviceTreeModel.h"
#include "Map.h"
#include "MapBalloon.h"
#include "NamedMapItem.h"
#include "TreeGroupDelegate.h"
#include "VantorParser.h"
#include "lang.h"

#include <QApplication>
#include <QHeaderView>
#include <QInputDialog>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace {
constexpr int TREE_MIN_HEIGHT = 100;
constexpr std::array<int, 6> COLUMN_WIDTHS = {155, 205, 205, 205, 160, 200};
// The same widths in average characters of the tree's font: a larger font
// widens the columns with it.
constexpr std::array<int, 6> COLUMN_CHARS = {22, 29, 29, 29, 23, 28};
} // namespace

// Used both as the window title and as its accessible name: the two translated parts are joined by
// " - ".
QString TMainForm::Caption() {
    return lang::tr("Vantor Device Manager") + QStringLiteral(" - ") + lang::tr("Norvik Ltd.");
}

// The build steps run in a fixed order. BuildMenus fills the menu bar and tool bar that
// BuildLayout creates, using the actions from BuildActions, so both must run before it.
// UpdateActions at the end reads the map, so it must come after BuildMap.
TMainForm::TMainForm(TDM& DM, TConfigData& Config, TDevManager& DMgr, QWidget* Parent, TPortLister Ports)
    : TBaseForm(Parent), FDM(DM), FConfig(Config), FDMgr(DMgr), FPorts(std::move(Ports)) {
    setWindowTitle(Caption());
    setAccessibleName(Caption());
    setMinimumSize(770, 550);
    BuildActions();
    BuildLayout();
    BuildMenus();
    BuildMap();
    BuildTray();
    BuildWatchdog();
    // The manager: detailed updates for the tree, statuses of every device.
    FDMgr.SetSilent(false);
    // These callbacks point into this window. CleanUp clears both of them again, so the manager,
    // which outlives the window, never calls a destroyed form.
    FDMgr.SetOnUpdate([this](TDevManager* Sender, TDev* Device, TDevMgrUpdateAction Action,
                             TDeviceGroup* Group) { OnDeviceManagerUpdate(Sender, Device, Action, Group); });
    FDMgr.SetOnDeviceStatus(this, &TMainForm::OnDeviceStatus);
    // Watches every window for modal dialogs, which detach the tray menu.
    qApp->installEventFilter(this);
    // With nothing selected yet, every group and device action that depends on the selection
    // starts disabled. New Group and New Device stay enabled.
    UpdateActions();
}

// The application-wide filter is removed first, so no event reaches a window that is half torn
// down. CleanUp returns at once on a second call, so it does no harm if it has already run.
TMainForm::~TMainForm() {
    qApp->removeEventFilter(this);
    RunCleanUp();
}

// The window is stacked vertically with no margins: menu bar, tool bar, the splitter (which takes
// all spare height) and the status bar.
void TMainForm::BuildLayout() {
    auto* top = new QVBoxLayout(this);
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(0);
    FMenuBar = new QMenuBar(this);
    FMenuBar->setAccessibleName(lang::tr("Menu"));
    top->setMenuBar(FMenuBar);
    FToolBar = new QToolBar(this);
    FToolBar->setAccessibleName(lang::tr("Tool Bar"));
    FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FToolBar->setIconSize(QSize(24, 24));
    top->addWidget(FToolBar);

    FSplitter = new QSplitter(this);
    FSplitter->setChildrenCollapsible(false);
    FSplitter->setAccessibleName(lang::tr("Devices and Map"));
    // The tree is the splitter's first child. It is the pane that index 0 refers to in
    // PopulateSettings' sizes and stretch factors.
    FTree = new QTreeView(FSplitter);
    FTree->setAccessibleName(lang::tr("Devices"));
    FTree->setStatusTip(lang::tr("Groups and Devices"));
    FTree->setMinimumHeight(TREE_MIN_HEIGHT);
    FModel = new TDeviceTreeModel(FDMgr, this);
    FTree->setModel(FModel);
    FTree->setItemDelegate(new TTreeGroupDelegate(FTree));
    FTree->setSelectionBehavior(QAbstractItemView::SelectRows);
    FTree->setSelectionMode(QAbstractItemView::SingleSelection);
    FTree->setAllColumnsShowFocus(true);
    FTree->setUniformRowHeights(true);
    FTree->header()->setSectionsMovable(true);
    // Columns keep the widths set below instead of stretching the last one to fill the view.
    FTree->header()->setStretchLastSection(false);
    // Each column gets the larger of its pixel floor and its width in characters. For column 0
    // with an average char width of 7: 22*7=154 < 155, so it is 155. With 8: 176. The loop indexes
    // both arrays by column, so colCount must not exceed six.
    for (int i = 0; i < TDeviceTreeModel::colCount; ++i)
        FTree->setColumnWidth(
            i, std::max(COLUMN_WIDTHS[static_cast<size_t>(i)],
                        COLUMN_CHARS[static_cast<size_t>(i)] * FTree->fontMetrics().averageCharWidth()));
    FTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(FTree, &QTreeView::customContextMenuRequested, this, &TMainForm::ShowTreeMenu);
    // Moving the current node activates a device's marker and refreshes the actions.
    connect(FTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Current) { TreeCurrentChanged(Current); });
    // Selecting the current node again changes no current index, only the selection.
    connect(FTree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { UpdateActions(); });
    connect(FTree, &QTreeView::doubleClicked, this, [this](const QModelIndex& Index) {
        // A group node opens and closes by itself on a double-click.
        if (TDev* dev = FModel->DeviceAt(Index))
            DeviceDoubleClicked(dev);
    });
    // A middle click selects as the other buttons do.
    FTree->viewport()->installEventFilter(this);
    top->addWidget(FSplitter, 1);

    FStatusBar = new QStatusBar(this);
    FStatusBar->setAccessibleName(lang::tr("Status Bar"));
    FStatusBar->setSizeGripEnabled(false);
    top->addWidget(FStatusBar);
}

// Null when there is no map yet, or when the map's item iterator is not a device manager adaptor.
TDeviceManagerAdaptor* TMainForm::Adaptor() const {
    return FMap != nullptr ? dynamic_cast<TDeviceManagerAdaptor*>(FMap->ItemIterator()) : nullptr;
}

// An existing parser is kept; a TpaVantor is set only when the device has none.
void TMainForm::PrepareDevice(TDev& Device) {
    SetDeviceWindowFactory(Device);
    if (Device.PA() == nullptr)
        Device.SetPA(std::make_unique<TpaVantor>());
}

// The keep-connected list is pruned before anything else. A maximised window ignores the stored
// size and position. The map's zoom is restored before PopulateSettings, and UpdateActions runs
// last so the zoom buttons follow the restored zoom limits.
void TMainForm::PostInit() {
    ForgetKeepConnectedOfMissingDevices();
    if (FConfig.APP_Maximized) {
        showMaximized();
    } else {
        resize(FConfig.APP_Width, FConfig.APP_Height);
        move(FConfig.APP_PosX, FConfig.APP_PosY);
    }
    FMap->SetZoom(FConfig.MAP_ZOOM);
    FMap->SetZoomX(FConfig.MAP_X);
    FMap->SetZoomY(FConfig.MAP_Y);
    FMap->SetGrayScale(FConfig.MAP_Gray);
    PopulateSettings();
    ShowTray();
    UpdateActions();
}

// Direction 0 puts the tree left of the map, anything else puts it above. Example: width 600
// before showing and a stored tree width of 300 give total 770 and sizes {300, 470}. A stored
// height of 40 is raised to 100. The second pane keeps at least 1 even when the tree is larger
// than the total.
void TMainForm::PopulateSettings() {
    const bool left = FConfig.APP_MapSplitDir == 0;
    FSplitter->setOrientation(left ? Qt::Horizontal : Qt::Vertical);
    const int total = left ? std::max(FSplitter->width(), 770) : std::max(FSplitter->height(), 400);
    const int treeSize =
        std::max(left ? FConfig.APP_MapSplitW : FConfig.APP_MapSplitH, left ? 50 : TREE_MIN_HEIGHT);
    FSplitter->setSizes({treeSize, std::max(total - treeSize, 1)});
    // On resize the tree keeps its size and the map takes all growth.
    FSplitter->setStretchFactor(0, 0);
    FSplitter->setStretchFactor(1, 1);
    // Markers that are not named items are skipped.
    if (TDeviceManagerAdaptor* items = Adaptor())
        for (int i = 0; i < items->Count(); ++i)
            if (auto* named = dynamic_cast<TNamedMapItem*>(items->Item(i)))
                named->SetShowName(!FConfig.MAP_HideNames);
}

// Only the split size for the current direction is written. The other keeps its stored value.
void TMainForm::StoreSettings() {
    FConfig.MAP_ZOOM = FMap->Zoom();
    FConfig.MAP_X = FMap->ZoomX();
    FConfig.MAP_Y = FMap->ZoomY();
    FConfig.MAP_Gray = FMap->GrayScale();
    if (isMaximized()) {
        // The normal placement read at start stays for the next start.
        FConfig.APP_Maximized = true;
    } else {
        FConfig.APP_Maximized = false;
        FConfig.APP_Width = width();
        FConfig.APP_Height = height();
        FConfig.APP_PosX = x();
        FConfig.APP_PosY = y();
    }
    if (FConfig.APP_MapSplitDir == 0)
        FConfig.APP_MapSplitW = FTree->width();
    else
        FConfig.APP_MapSplitH = FTree->height();
}

// The guard makes a second call a no-op. The tray stops and drops its menu before anything else
// goes away. The settings are stored while the map and tree still exist. The manager's callbacks
// are cleared only after ClearDevices, and before the base clean-up.
void TMainForm::CleanUp() {
    if (FCleanedUpHere)
        return;
    FCleanedUpHere = true;
    FTrayTimer.stop();
    if (FTray != nullptr) {
        FTray->hide();
        FTray->setContextMenu(nullptr);
    }
    FMapBalloon->Hide();
    StoreSettings();
    SetFleetAlarms(nullptr);
    // Every device window closes and every connection ends while this window
    // still answers their requests.
    FDMgr.ClearDevices();
    FDMgr.SetOnUpdate({});
    FDMgr.SetOnDeviceStatus(TDeviceStatusListener());
    TBaseForm::CleanUp();
}

// A status tip is consumed here, so it goes to this window's status bar and not further up.
bool TMainForm::event(QEvent* Event) {
    if (Event->type() == QEvent::StatusTip) {
        // The hint of the control under the mouse.
        FStatusBar->showMessage(static_cast<QStatusTipEvent*>(Event)->tip());
        return true;
    }
    return TBaseForm::event(Event);
}

// This filter sees events for every object, through the application-wide filter, and for the
// tree's viewport. Modal windows are tracked by show and hide. A wheel turn over the map zooms by
// a fixed ±10 whatever its size (120 or 240 both give +10) and is always consumed, even when it is
// horizontal. A middle press only sets the current index and is then passed on.
bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
    switch (Event->type()) {
    case QEvent::Show:
        if (auto* w = qobject_cast<QWidget*>(Watched); w != nullptr && w->isWindow() && w->isModal())
            ModalShown();
        break;
    case QEvent::Hide:
        if (auto* w = qobject_cast<QWidget*>(Watched); w != nullptr && w->isWindow() && w->isModal())
            ModalHidden();
        break;
    case QEvent::Wheel:
        if (Watched == FMap) {
            const int dy = static_cast<QWheelEvent*>(Event)->angleDelta().y();
            if (dy != 0)
                ZoomMap(dy > 0 ? 10 : -10);
            return true;
        }
        break;
    case QEvent::Enter:
        if (Watched == FMap)
            FMapEntered = true;
        break;
    case QEvent::Leave:
        if (Watched == FMap)
            FMapEntered = false;
        break;
    case QEvent::MouseButtonPress:
        if (Watched == FTree->viewport()) {
            const auto* me = static_cast<QMouseEvent*>(Event);
            if (me->button() == Qt::MiddleButton) {
                const QModelIndex i = FTree->indexAt(me->position().toPoint());
                if (i.isValid())
                    FTree->setCurrentIndex(i);
            }
        }
        break;
    default:
        break;
    }
    return TBaseForm::eventFilter(Watched, Event);
}

// Selection is single, so the first selected row is the only one. Top-level nodes (groups and the
// "Ungrouped" node) have no parent and get level 0. Devices get level 1. For row 0,
// siblingAtRow(-1) gives an invalid Prev.
TSelectionData TMainForm::GetSelectionData() const {
    TSelectionData s;
    const QModelIndexList rows = FTree->selectionModel()->selectedRows(0);
    if (rows.isEmpty())
        return s;
    s.Node = rows.first();
    s.Parent = s.Node.parent();
    s.Level = s.Parent.isValid() ? 1 : 0;
    s.Device = FModel->DeviceAt(s.Node);
    s.Group = FModel->GroupAt(s.Node);
    s.Prev = s.Node.siblingAtRow(s.Node.row() - 1);
    s.Next = s.Node.siblingAtRow(s.Node.row() + 1);
    return s;
}

// The parent group is expanded first so the node can be seen. A device the model does not hold
// leaves the selection as it was.
void TMainForm::SelectDevice(TDev* Device) {
    const QModelIndex i = FModel->IndexOf(Device);
    if (!i.isValid())
        return;
    FTree->expand(i.parent());
    FTree->setCurrentIndex(i);
    FTree->scrollTo(i);
}

// A group node is top-level, so there is nothing to expand.
void TMainForm::SelectGroup(TDeviceGroup* Group) {
    const QModelIndex i = FModel->IndexOf(Group);
    if (!i.isValid())
        return;
    FTree->setCurrentIndex(i);
    FTree->scrollTo(i);
}

void TMainForm::TreeCurrentChanged(const QModelIndex& Current) {
    // Choosing a device node activates its marker.
    if (TDev* dev = FModel->DeviceAt(Current))
        ActivateMarkerOf(dev);
    UpdateActions();
}

// Value is both the initial text and the result. It stays unchanged when the dialog is cancelled.
bool TMainForm::AskText(const QString& Title, const QString& Prompt, QString& Value) {
    QInputDialog dlg(this);
    dlg.setWindowTitle(Title);
    dlg.setLabelText(Prompt);
    dlg.setTextValue(Value);
    dlg.setAccessibleName(Title);
    if (dlg.exec() != QDialog::Accepted)
        return false;
    Value = dlg.textValue();
    return true;
}

// Only the OK button counts as yes. Cancel or closing the box gives false.
bool TMainForm::Confirm(const QString& Text) {
    return ShowMessage(Text, QMessageBox::Question, 0, QMessageBox::Ok | QMessageBox::Cancel) ==
           QMessageBox::Ok;
}

void TMainForm::ShowError(const QString& Text) {
    (void)ShowMessage(Text, QMessageBox::Critical, 0, QMessageBox::Ok);
}

// A linear scan over the manager that returns the first match and skips null entries.
TDev* TMainForm::FindDeviceByID(uint32_t ID) const {
    for (int i = 0; i < FDMgr.Count(); ++i)
        if (TDev* dev = FDMgr.Device(i); dev != nullptr && dev->ID() == ID)
            return dev;
    return nullptr;
}

// A device with no record, or whose group ID the manager does not hold, falls under "Ungrouped".
QString TMainForm::GroupNameOf(const TDev& Device) const {
    if (Device.Config() != nullptr) {
        const int i = FDMgr.FindGroup(Device.Config()->GID);
        if (i >= 0)
            return FDMgr.Group(i)->Name();
    }
    return lang::tr("Ungrouped");
}
