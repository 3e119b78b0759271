// The main window's actions, menus, tool bar, context menus and their rules.
#include "DeviceTreeModel.h"
#include "HelpContents.h"
#include "MainForm.h"
#include "MainPictures.h"
#include "Map.h"
#include "lang.h"

#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QTreeView>

namespace {
// Pictures travel as ints through MakeAction and SetSwitchingCaption. This turns one back into its
// enum value to get the icon.
QIcon Icon(int Picture) {
    return MainIcon(static_cast<TMainPicture>(Picture));
}
int P(TMainPicture Picture) {
    return static_cast<int>(Picture);
}
} // namespace

// Each single "&" is dropped and "&&" becomes one "&". "Move Group &Up" gives "Move Group Up", and
// "&&&x" gives "&x". A trailing "&" is dropped.
QString CaptionWithoutMnemonic(const QString& Caption) {
    QString plain;
    plain.reserve(Caption.size());
    for (qsizetype i = 0; i < Caption.size(); ++i) {
        if (Caption[i] == QLatin1Char('&')) {
            if (i + 1 < Caption.size() && Caption[i + 1] == QLatin1Char('&'))
                plain += Caption[++i]; // "&&" is a plain ampersand
            continue;
        }
        plain += Caption[i];
    }
    return plain;
}

// The window owns the action and it fills its slot in FActions. Callers may replace the hints
// afterwards, as Connect All and Help do.
QAction* TMainForm::MakeAction(TAction Which, const QString& Caption, int Picture) {
    auto* a = new QAction(Icon(Picture), Caption, this);
    // The hints read without the menus' mnemonic marks.
    a->setStatusTip(CaptionWithoutMnemonic(Caption));
    a->setToolTip(CaptionWithoutMnemonic(Caption));
    FActions[static_cast<size_t>(Which)] = a;
    return a;
}

// This returns early when the caption is unchanged. UpdateActions calls it on every selection
// change, so this keeps the icon and any replaced hints until the caption really switches.
void TMainForm::SetSwitchingCaption(TAction Which, const QString& Caption, int Picture) {
    QAction* a = Action(Which);
    if (a->text() == Caption)
        return;
    // The hint and the picture follow the caption, in every menu and on the tool bar.
    a->setText(Caption);
    a->setStatusTip(CaptionWithoutMnemonic(Caption));
    a->setToolTip(CaptionWithoutMnemonic(Caption));
    a->setIcon(Icon(Picture));
}

// Each action is made and connected in turn. The move actions and zoom actions pass a fixed delta
// (-1/+1, -10/+10) through a lambda.
void TMainForm::BuildActions() {
    using M = TMainPicture;
    connect(MakeAction(acNewGroup, lang::tr("&New Group"), P(M::NewGroup)), &QAction::triggered, this,
            &TMainForm::NewGroup);
    connect(MakeAction(acEditGroup, lang::tr("&Edit Group"), P(M::EditGroup)), &QAction::triggered, this,
            &TMainForm::EditGroup);
    connect(MakeAction(acRemoveGroup, lang::tr("&Remove Group"), P(M::RemoveGroup)), &QAction::triggered,
            this, &TMainForm::RemoveGroup);
    connect(MakeAction(acMoveUpGroup, lang::tr("Move Group &Up"), P(M::MoveUp)), &QAction::triggered, this,
            [this] { MoveGroup(-1); });
    connect(MakeAction(acMoveDownGroup, lang::tr("Move Group &Down"), P(M::MoveDown)), &QAction::triggered,
            this, [this] { MoveGroup(1); });
    // Only the status tip is replaced; the tool tip stays the caption without mnemonics.
    QAction* connectAll = MakeAction(acConnectGroup, lang::tr("&Connect All"), P(M::Connect));
    connectAll->setStatusTip(lang::tr("Connect every device of the group"));
    connect(connectAll, &QAction::triggered, this, &TMainForm::ConnectGroup);
    QAction* disconnectAll = MakeAction(acDisconnectGroup, lang::tr("D&isconnect All"), P(M::Disconnect));
    disconnectAll->setStatusTip(lang::tr("Disconnect every device of the group"));
    connect(disconnectAll, &QAction::triggered, this, &TMainForm::DisconnectGroup);
    connect(MakeAction(acNewDevice, lang::tr("Ne&w Device"), P(M::NewDevice)), &QAction::triggered, this,
            &TMainForm::NewDevice);
    connect(MakeAction(acEditDevice, lang::tr("&Edit Device"), P(M::EditDevice)), &QAction::triggered, this,
            &TMainForm::EditDevice);
    connect(MakeAction(acRemoveDevice, lang::tr("&Remove Device"), P(M::RemoveDevice)), &QAction::triggered,
            this, &TMainForm::RemoveDevice);
    connect(MakeAction(acMoveUpDevice, lang::tr("Move Device &Up"), P(M::MoveUp)), &QAction::triggered, this,
            [this] { MoveDevice(-1); });
    connect(MakeAction(acMoveDownDevice, lang::tr("Move Device &Down"), P(M::MoveDown)), &QAction::triggered,
            this, [this] { MoveDevice(1); });
    connect(MakeAction(acViewDevice, lang::tr("&View Device"), P(M::ViewDevice)), &QAction::triggered, this,
            &TMainForm::ViewDevice);
    connect(MakeAction(acLockDevice, lang::tr("&Lock Device Position"), P(M::Lock)), &QAction::triggered,
            this, &TMainForm::LockDevice);
    connect(MakeAction(acConnectDevice, lang::tr("&Connect Device"), P(M::Connect)), &QAction::triggered,
            this, &TMainForm::ConnectDevice);
    // Both hints are replaced here, so the tool tip reads the longer text as well.
    QAction* locate = MakeAction(acLocateDevice, lang::tr("Loca&te Device"), P(M::Locate));
    locate->setStatusTip(lang::tr("Locate Device on Map"));
    locate->setToolTip(locate->statusTip());
    connect(locate, &QAction::triggered, this, &TMainForm::LocateDevice);
    connect(MakeAction(acZoomInMap, lang::tr("Zoom &In"), P(M::ZoomIn)), &QAction::triggered, this,
            [this] { ZoomMap(10); });
    connect(MakeAction(ac100Map, lang::tr("&1:1"), P(M::Zoom100)), &QAction::triggered, this,
            &TMainForm::ZoomMap100);
    connect(MakeAction(acZoomOutMap, lang::tr("Zoom &Out"), P(M::ZoomOut)), &QAction::triggered, this,
            [this] { ZoomMap(-10); });
    connect(MakeAction(acColorMap, lang::tr("&Grayscale Map"), P(M::GrayMap)), &QAction::triggered, this,
            &TMainForm::ToggleGrayScale);
    connect(MakeAction(acNewMap, lang::tr("&New Map"), P(M::NewMap)), &QAction::triggered, this,
            &TMainForm::NewMap);
    connect(MakeAction(acClearMap, lang::tr("C&lear Map"), P(M::ClearMap)), &QAction::triggered, this,
            &TMainForm::ClearMap);
    connect(MakeAction(acSettings, lang::tr("&Settings"), P(M::Settings)), &QAction::triggered, this,
            &TMainForm::ShowApplicationSettings);
    connect(MakeAction(acAbout, lang::tr("&About"), P(M::About)), &QAction::triggered, this,
            &TMainForm::ShowAbout);
    QAction* help = MakeAction(acHelp, lang::tr("&Help Contents"), P(M::Help));
    help->setStatusTip(lang::tr("The user's guide, installed with the program"));
    connect(help, &QAction::triggered, this, [this] { (void)OpenHelpContents(this); });
    connect(MakeAction(acExit, lang::tr("E&xit"), P(M::Exit)), &QAction::triggered, this, &QWidget::close);

    // The shortcuts are set only once every slot of FActions is filled, since Action returns what
    // the slot holds.
    for (const auto& [which, keys] : MainShortcuts())
        Action(which)->setShortcuts(keys);
    // The window holds every action, so a shortcut works whichever menu or
    // bar shows it, and while none of them is open.
    for (QAction* a : FActions)
        addAction(a);
}

// ZoomIn, ZoomOut, Open, Delete and HelpContents take the platform's standard keys, so the actual
// keys can differ by desktop.
std::vector<std::pair<TMainForm::TAction, QList<QKeySequence>>> TMainForm::MainShortcuts() {
    // Delete, F2 and Ctrl+O act on the selected device; a group keeps its
    // actions to the menus, so that one key never means two things.
    return {
        {acNewDevice, {QKeySequence(Qt::CTRL | Qt::Key_N)}},
        {acEditDevice, {QKeySequence(Qt::Key_F2)}},
        {acRemoveDevice, {QKeySequence(QKeySequence::Delete)}},
        {acViewDevice, {QKeySequence(QKeySequence::Open)}},
        {acConnectDevice, {QKeySequence(Qt::CTRL | Qt::Key_K)}},
        {acZoomInMap, {QKeySequence(QKeySequence::ZoomIn)}},
        {acZoomOutMap, {QKeySequence(QKeySequence::ZoomOut)}},
        {acHelp, {QKeySequence(QKeySequence::HelpContents)}},
        // Ctrl+Q itself: not every desktop's key theme names a Quit key.
        {acExit, {QKeySequence(Qt::CTRL | Qt::Key_Q)}},
    };
}

// In the lists, a negative entry adds a separator and any other entry adds the action with that
// index. Separators are added only to a menu or tool bar. The same QAction appears in every place,
// so its enabled state and switched caption show everywhere at once.
void TMainForm::BuildMenus() {
    const auto addAll = [this](QWidget* To, std::initializer_list<int> Which) {
        for (int w : Which) {
            if (w < 0) {
                if (auto* m = qobject_cast<QMenu*>(To))
                    m->addSeparator();
                else if (auto* t = qobject_cast<QToolBar*>(To))
                    t->addSeparator();
            } else {
                To->addAction(Action(static_cast<TAction>(w)));
            }
        }
    };
    // These lists are shared by the menu bar, the tool bar and the tree's context menus.
    const std::initializer_list<int> groupActs = {acNewGroup, acEditGroup, acRemoveGroup, acMoveUpGroup,
                                                  acMoveDownGroup};
    const std::initializer_list<int> deviceActs = {acNewDevice,    acEditDevice,     acRemoveDevice,
                                                   acMoveUpDevice, acMoveDownDevice, acViewDevice,
                                                   acLockDevice,   acConnectDevice,  acLocateDevice};
    // Connect all / Disconnect all live in the menus only: the tool bar's
    // connect button is the device's.
    const std::initializer_list<int> groupLinkActs = {-1, acConnectGroup, acDisconnectGroup};
    QMenu* group = FMenuBar->addMenu(lang::tr("&Group"));
    addAll(group, groupActs);
    addAll(group, groupLinkActs);
    QMenu* device = FMenuBar->addMenu(lang::tr("&Device"));
    addAll(device, deviceActs);
    QMenu* map = FMenuBar->addMenu(lang::tr("&Map"));
    addAll(map, {acZoomInMap, ac100Map, acZoomOutMap, acColorMap, acNewMap, acClearMap});
    // Items of the bar itself show their captions; the pictures stay on the tool bar.
    const auto addTextItem = [this](TAction Which) {
        QAction* item = FMenuBar->addAction(Action(Which)->text());
        item->setStatusTip(Action(Which)->statusTip());
        connect(item, &QAction::triggered, Action(Which), &QAction::trigger);
    };
    addTextItem(acSettings);
    QMenu* help = FMenuBar->addMenu(lang::tr("&Help"));
    addAll(help, {acAbout, acHelp});
    addTextItem(acExit);
    // Menus are announced by their titles without the mnemonic marks.
    for (QMenu* m : {group, device, map, help})
        m->setAccessibleName(CaptionWithoutMnemonic(m->title()));

    addAll(FToolBar, groupActs);
    FToolBar->addSeparator();
    addAll(FToolBar, deviceActs);
    addAll(FToolBar, {-1, acZoomInMap, ac100Map, acZoomOutMap, acColorMap, -1, acSettings, acHelp, acAbout,
                      -1, acExit});

    // The group context menu also offers New Device after a separator.
    FGroupMenu = new QMenu(lang::tr("Group"), this);
    FGroupMenu->setAccessibleName(lang::tr("Group"));
    addAll(FGroupMenu, groupActs);
    addAll(FGroupMenu, groupLinkActs);
    addAll(FGroupMenu, {-1, acNewDevice});
    FDeviceMenu = new QMenu(lang::tr("Device"), this);
    FDeviceMenu->setAccessibleName(lang::tr("Device"));
    addAll(FDeviceMenu, deviceActs);
}

// A right-click on a node makes it current first, so the menu acts on that node. A click on empty
// space keeps the existing selection, and with nothing selected no menu opens. UpdateActions runs
// before the popup even when the current index did not change.
void TMainForm::ShowTreeMenu(const QPoint& Pos) {
    const QModelIndex i = FTree->indexAt(Pos);
    if (i.isValid())
        FTree->setCurrentIndex(i);
    const TSelectionData sel = GetSelectionData();
    UpdateActions();
    if (sel.Level == 0)
        FGroupMenu->popup(FTree->viewport()->mapToGlobal(Pos));
    else if (sel.Level == 1)
        FDeviceMenu->popup(FTree->viewport()->mapToGlobal(Pos));
}

// With the first group selected, Prev is invalid, so Move Group Up is disabled. If the next
// top-level node is "Ungrouped", GroupAt returns null and Move Group Down is disabled too. For a
// device node, Edit Group is enabled only when the manager holds the device's group.
void TMainForm::UpdateActions() {
    using M = TMainPicture;
    const TSelectionData sel = GetSelectionData();
    const bool groupNode = sel.Level == 0 && sel.Group != nullptr;
    const bool device = sel.Level == 1 && sel.Device != nullptr;
    // The "Ungrouped" node is no group: nothing moves past it.
    const bool prevGroup = groupNode && sel.Prev.isValid();
    const bool nextGroup = groupNode && sel.Next.isValid() && FModel->GroupAt(sel.Next) != nullptr;
    bool hasGroup = groupNode;
    if (device && sel.Device->Config() != nullptr)
        hasGroup = FDMgr.FindGroup(sel.Device->Config()->GID) >= 0;
    Action(acEditGroup)->setEnabled(hasGroup);
    Action(acRemoveGroup)->setEnabled(groupNode);
    Action(acMoveUpGroup)->setEnabled(prevGroup);
    Action(acMoveDownGroup)->setEnabled(nextGroup);
    Action(acConnectGroup)->setEnabled(groupNode);
    Action(acDisconnectGroup)->setEnabled(groupNode);
    for (TAction a :
         {acEditDevice, acRemoveDevice, acViewDevice, acLockDevice, acConnectDevice, acLocateDevice})
        Action(a)->setEnabled(device);
    Action(acMoveUpDevice)->setEnabled(device && sel.Prev.isValid());
    Action(acMoveDownDevice)->setEnabled(device && sel.Next.isValid());

    // A device counts as locked when its record's Locked field is non-zero. The action then offers
    // to unlock.
    const bool locked = device && sel.Device->Config() != nullptr && sel.Device->Config()->Locked != 0;
    SetSwitchingCaption(acLockDevice,
                        locked ? lang::tr("Un&lock Device Position") : lang::tr("&Lock Device Position"),
                        P(locked ? M::Unlock : M::Lock));
    const bool connected = device && sel.Device->Connected();
    SetSwitchingCaption(acConnectDevice,
                        connected ? lang::tr("Dis&connect Device") : lang::tr("&Connect Device"),
                        P(connected ? M::Disconnect : M::Connect));

    // The zoom buttons stop at the map's limits: at MaxZoomLevel, Zoom In is disabled. With no map
    // image, every map view action is disabled, while New Map and Clear Map are left as they are.
    const bool haveMap = !FMap->Empty();
    Action(acZoomInMap)->setEnabled(haveMap && FMap->Zoom() < FMap->MaxZoomLevel());
    Action(ac100Map)->setEnabled(haveMap);
    Action(acZoomOutMap)->setEnabled(haveMap && FMap->Zoom() > FMap->MinZoomLevel());
    Action(acColorMap)->setEnabled(haveMap);
    // The caption offers the opposite of the current mode: a grey map shows "Color Map".
    const bool gray = FMap->GrayScale();
    SetSwitchingCaption(acColorMap, gray ? lang::tr("&Color Map") : lang::tr("&Grayscale Map"),
                        P(gray ? M::ColorMap : M::GrayMap));
}
