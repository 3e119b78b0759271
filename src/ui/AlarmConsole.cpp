/*
 * Ties the fleet alarm state to the main window. Devices and their receiver sessions are handed to
 * an alarm feed. Each Changed event from TFleetAlarms refreshes the device's tree row, its map
 * marker and the tray, and raises and clears become desktop notifications. FRaises keeps the last
 * raise seen for each device ID and alarm kind; clears, acknowledgements and a repeat tick that
 * re-announces unacknowledged critical raises all work from it. Detach stops all of this once, and
 * every entry point checks FDetached after it. The console also opens the alarm log lazily and
 * stores learnt identities, reporting a failure to store them once.
 */
#include "AlarmConsole.h"

#include "AlarmFeed.h"
#include "AlarmLogCsv.h"
#include "AlarmLogForm.h"
#include "AlarmPresentation.h"
#include "DesktopNotifications.h"
#include "DeviceForm.h"
#include "DeviceManagerAdaptor.h"
#include "DeviceStore.h"
#include "DeviceTreeModel.h"
#include "ExpectedIdentity.h"
#include "FleetAlarms.h"
#include "MainForm.h"
#include "MainPictures.h"
#include "NamedMapItem.h"
#include "TColor.h"
#include "lang.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSystemTrayIcon>

namespace {
// The tray balloon stays up for 10 seconds.
constexpr int NOTIFICATION_SHOW_MS = 10000;
// The session property naming the feed that listens to it.
constexpr const char* FED_BY = "vantorAlarmFeed";

// Gives an empty name when the device has no configuration.
QString DeviceName(const TDev& Device) {
    return Device.Config() != nullptr ? Device.Config()->Name.Text() : QString();
}
} // namespace

// Swaps &, < and > for look-alike characters, so the tray cannot read the text as markup. For
// example, "A<B>" becomes "A‹B›".
QString NotificationText(const QString& Text) {
    QString safe = Text;
    safe.replace(QLatin1Char('&'), QChar(0xFF06));
    safe.replace(QLatin1Char('<'), QChar(0x2039));
    safe.replace(QLatin1Char('>'), QChar(0x203A));
    return safe;
}

TAlarmConsole::TAlarmConsole(TFleetAlarms& Alarms, TMainForm& Window, TProcessTick* Tick)
    : QObject(&Window), FAlarms(Alarms), FWindow(Window),
      FRepeatTick([this](int64_t /*Now*/) { OnRepeatTick(); }, Tick) {
    // The feed and the repeat tick share the same process tick. The feed must exist before
    // WatchAll hands devices to it.
    FFeed = new TAlarmFeed(Alarms, Tick, this);
    // The tray's message only where no notification service answers; what
    // it passes on unread could be taken for markup.
    FDesktop = new TDesktopNotifications(
        [this](const QString& Title, const QString& Text, TAlarmSeverity Severity) {
            if (QSystemTrayIcon* tray = FWindow.Tray())
                tray->showMessage(NotificationText(Title), NotificationText(Text),
                                  Severity == TAlarmSeverity::Critical  ? QSystemTrayIcon::Critical
                                  : Severity == TAlarmSeverity::Warning ? QSystemTrayIcon::Warning
                                                                        : QSystemTrayIcon::Information,
                                  NOTIFICATION_SHOW_MS);
        },
        this);
    // Every notification goes through FNotifier to FDesktop. Tell skips it while FNotifier is
    // unset.
    FNotifier = [this](uint32_t DeviceID, const QString& Title, const QString& Text,
                       TAlarmSeverity Severity) { FDesktop->Show(DeviceID, Title, Text, Severity); };
    connect(&FAlarms, &TFleetAlarms::Changed, this, &TAlarmConsole::OnChanged);
    connect(&FAlarms, &TFleetAlarms::IdentityLearnt, this, &TAlarmConsole::OnLearnt);
    // Undone in Detach.
    FWindow.TreeModel()->SetFleetAlarms(&FAlarms);
    AddMenu();
    WatchAll();
    // Runs after WatchAll so the tray already shows the alarms held at start-up.
    UpdateTray();
}

TAlarmConsole::~TAlarmConsole() {
    Detach();
}

void TAlarmConsole::AddMenu() {
    QMenuBar* bar = FWindow.MenuBar();
    auto* menu = new QMenu(lang::tr("&Alarms"), bar);
    menu->setAccessibleName(lang::tr("Alarms"));
    FLogAction = menu->addAction(AlarmSeverityIcon(TAlarmSeverity::Warning), lang::tr("Alarm &Log"));
    FLogAction->setStatusTip(lang::tr("Raises, clears and acknowledgements of the receivers' alarms"));
    connect(FLogAction, &QAction::triggered, this, [this] { (void)ShowLog(); });
    // Before "Help", where a menu of the window's own belongs.
    QAction* before = nullptr;
    // Keeps the last menu whose text matches the translated "&Help". With no match, before stays
    // null and the menu is added at the end of the bar.
    for (QAction* a : bar->actions())
        if (a->menu() != nullptr && a->text() == lang::tr("&Help"))
            before = a;
    bar->insertMenu(before, menu);
}

// For devices that exist before the console, any window already open is treated as just made, so
// its session is watched as well.
void TAlarmConsole::WatchAll() {
    TDevManager& mgr = FWindow.DMgr();
    for (int i = 0; i < mgr.Count(); ++i)
        if (TDev* dev = mgr.Device(i)) {
            DeviceAdded(dev);
            if (dev->ExistingForm() != nullptr)
                WindowMade(dev);
        }
}

void TAlarmConsole::DeviceAdded(TDev* Device) {
    if (!FDetached)
        FFeed->Watch(Device);
}

void TAlarmConsole::DeviceRemoved(TDev* Device) {
    if (!FDetached)
        FFeed->DeviceRemoved(Device);
}

void TAlarmConsole::WindowMade(TDev* Device) {
    if (FDetached || Device == nullptr)
        return;
    // Only device forms carry a receiver session; any other window is ignored.
    if (auto* form = dynamic_cast<TDeviceForm*>(Device->ExistingForm()))
        WatchSession(&form->Session());
}

void TAlarmConsole::WatchSession(TReceiverSession* Session) {
    if (FDetached || Session == nullptr)
        return;
    // Once per session and feed, however often its window is announced.
    const auto feed = reinterpret_cast<quintptr>(FFeed);
    // The stored value is this feed's address. A session already marked by this feed is skipped,
    // while a later console with a new feed watches it again.
    if (Session->property(FED_BY).value<quintptr>() == feed)
        return;
    Session->setProperty(FED_BY, QVariant::fromValue(feed));
    FFeed->WatchSession(Session);
}

// Safe to call twice, since the destructor calls it too. After it runs, no fleet signal, tick or
// feed reaches this console, and the log window is gone.
void TAlarmConsole::Detach() {
    if (FDetached)
        return;
    FDetached = true;
    FFeed->UnwatchAll();
    FRepeatTick.Cancel();
    disconnect(&FAlarms, nullptr, this, nullptr);
    if (FLog)
        delete FLog.data();
    if (TDeviceTreeModel* model = FWindow.TreeModel())
        model->SetFleetAlarms(nullptr);
}

TDev* TAlarmConsole::DeviceByID(uint32_t ID) const {
    return FWindow.FindDeviceByID(ID);
}

void TAlarmConsole::DecorateMarker(const TDev* Device, TNamedMapItem& Marker) const {
    ShowAlarmsOnMarker(FAlarms, Device->ID(), Marker);
}

QIcon TAlarmConsole::TrayIconFor(int Frame) const {
    return TrayAlarmIcon(Frame, AlarmLookOf(FAlarms, DeviceIDsOf(FWindow.DMgr())));
}

QString TAlarmConsole::TrayToolTip() const {
    return TrayAlarmToolTip(TMainForm::Caption(), CountActiveAlarms(FAlarms, DeviceIDsOf(FWindow.DMgr())));
}

// A raise counts as new for TRAY_NEWS_MS after it was raised, and only while the fleet still holds
// that same raise unacknowledged. For example, with TRAY_NEWS_MS of 60000, a raise 30000 ms old is
// still news.
bool TAlarmConsole::HasNewAlarm() const {
    if (FDetached)
        return false;
    const int64_t now = FAlarms.Now();
    for (const auto& [key, raise] : FRaises) {
        const auto kind = static_cast<TAlarmKind>(key.second);
        if (now - raise.RaisedMs < TRAY_NEWS_MS && FAlarms.RaiseId(key.first, kind) == raise.RaiseId &&
            !FAlarms.Acknowledged(key.first, kind))
            return true;
    }
    return false;
}

void TAlarmConsole::UpdateTray() {
    // Without a tray there is nothing to update.
    QSystemTrayIcon* tray = FWindow.Tray();
    if (tray == nullptr)
        return;
    tray->setToolTip(TrayToolTip());
    tray->setIcon(TrayIconFor(FWindow.TrayFrame()));
    FWindow.UpdateTrayAnimation();
}

void TAlarmConsole::OnChanged(const TFleetAlarmEvent& Event) {
    // Only a device the window still knows gets its row and marker refreshed; the notification
    // still follows for an unknown one.
    if (TDev* dev = DeviceByID(Event.DeviceID)) {
        FWindow.TreeModel()->AlarmsChanged(dev);
        if (TDeviceManagerAdaptor* items = FWindow.Adaptor())
            if (auto* marker = dynamic_cast<TNamedMapItem*>(items->ItemOf(dev)))
                DecorateMarker(dev, *marker);
    }
    switch (Event.Event.Change) {
    case TAlarmChange::Raised:
        Notify(Event);
        break;
    case TAlarmChange::Cleared:
        NotifyCleared(Event);
        break;
    case TAlarmChange::Accepted:
        // The operator's own doing: its clear is no news.
        FRaises.erase({Event.DeviceID, static_cast<int>(Event.Event.Kind)});
        break;
    default:
        break;
    }
    // After the raise is followed: a new one sets the tray icon moving.
    UpdateTray();
}

QString TAlarmConsole::NameOf(uint32_t DeviceID, const QString& Logged) const {
    const TDev* dev = DeviceByID(DeviceID);
    return dev != nullptr ? DeviceName(*dev) : Logged;
}

void TAlarmConsole::Tell(uint32_t DeviceID, const QString& Title, const QString& Text,
                         TAlarmSeverity Severity) {
    if (FNotifier)
        FNotifier(DeviceID, Title, Text, Severity);
}

void TAlarmConsole::Notify(const TFleetAlarmEvent& Event) {
    const std::pair<uint32_t, int> key{Event.DeviceID, static_cast<int>(Event.Event.Kind)};
    // The raise is recorded even when it is held back or rate-limited, so its clear and its
    // repeats can be followed. Told stays false until it is actually announced.
    TToldRaise& raise = FRaises[key];
    raise = TToldRaise{Event.Event.RaiseId, Event.Event.UtcMs, Event.Event.UtcMs, false};
    KeepRepeating();
    // Held back, its readings do not come: nothing to tell yet.
    if (FAlarms.Held(Event.DeviceID, Event.Event.Kind))
        return;
    const auto it = FNotified.find(key);
    // Rate limit per device and kind. For example, with an interval of 60000, a raise at 1,030,000
    // after one told at 1,000,000 is not told, and its clear stays silent.
    if (it != FNotified.end() && Event.Event.UtcMs - it->second < FAlarms.Settings().NotifyIntervalMs)
        return;
    FNotified[key] = Event.Event.UtcMs;
    raise.Told = true;
    const TAlarmSeverity severity = SeverityOf(Event.Event.Kind);
    const QString title = AlarmKindTitle(Event.Event.Kind);
    Tell(Event.DeviceID, lang::tr("%1 alarm: %2").arg(AlarmSeverityName(severity), title),
         lang::tr("%1: %2").arg(NameOf(Event.DeviceID, Event.DeviceName), title), severity);
}

void TAlarmConsole::NotifyCleared(const TFleetAlarmEvent& Event) {
    // A clear for an older raise than the one recorded is ignored, so the newer entry stays in
    // place.
    const auto it = FRaises.find({Event.DeviceID, static_cast<int>(Event.Event.Kind)});
    if (it == FRaises.end() || it->second.RaiseId != Event.Event.RaiseId)
        return;
    const bool told = it->second.Told;
    FRaises.erase(it);
    // Only the end of what was told is news; a receiver forgotten (the
    // operator's disconnect, a removal) has not recovered.
    if (!told || FFeed->Forgetting())
        return;
    const QString title = AlarmKindTitle(Event.Event.Kind);
    Tell(Event.DeviceID, lang::tr("Alarm cleared: %1").arg(title),
         lang::tr("%1: %2 cleared").arg(NameOf(Event.DeviceID, Event.DeviceName), title),
         TAlarmSeverity::None);
}

void TAlarmConsole::OnRepeatTick() {
    TellRepeats();
    KeepRepeating();
}

// The tick is scheduled only while repeats are enabled, none is pending, and at least one critical
// raise is recorded. Otherwise it stops until the next raise.
void TAlarmConsole::KeepRepeating() {
    if (FDetached || FAlarms.Settings().NotifyRepeatMs <= 0 || FRepeatTick.Scheduled())
        return;
    for (const auto& [key, raise] : FRaises)
        if (SeverityOf(static_cast<TAlarmKind>(key.second)) == TAlarmSeverity::Critical) {
            FRepeatTick.ScheduleIn(REPEAT_CHECK_MS);
            return;
        }
}

void TAlarmConsole::TellRepeats() {
    const int repeatMs = FAlarms.Settings().NotifyRepeatMs;
    if (FDetached || repeatMs <= 0)
        return;
    const int64_t now = FAlarms.Now();
    // Collected first: a notifier may let events run.
    std::vector<std::pair<uint32_t, TAlarmKind>> due;
    // Drops entries the fleet no longer holds under the same raise ID.
    for (auto it = FRaises.begin(); it != FRaises.end();) {
        const uint32_t id = it->first.first;
        const auto kind = static_cast<TAlarmKind>(it->first.second);
        TToldRaise& raise = it->second;
        if (FAlarms.RaiseId(id, kind) != raise.RaiseId) {
            it = FRaises.erase(it); // gone without a clear heard here
            continue;
        }
        // The iterator advances before the checks, because each skip below only continues.
        ++it;
        // For example, with repeats every 300000 ms, last told at 1,000,000 and now at 1,250,000,
        // the gap of 250000 is too short and the raise is skipped.
        if (SeverityOf(kind) != TAlarmSeverity::Critical || FAlarms.Acknowledged(id, kind) ||
            FAlarms.Held(id, kind) || now - raise.LastToldMs < repeatMs)
            continue;
        raise.LastToldMs = now;
        raise.Told = true;
        due.emplace_back(id, kind);
    }
    for (const auto& [id, kind] : due) {
        const auto it = FRaises.find({id, static_cast<int>(kind)});
        // Looked up again because a notifier may have erased the entry. If it is gone, the time
        // shown is now.
        const int64_t since = it != FRaises.end() ? it->second.RaisedMs : now;
        const QString title = AlarmKindTitle(kind);
        Tell(id, lang::tr("%1 alarm: %2").arg(AlarmSeverityName(TAlarmSeverity::Critical), title),
             lang::tr("%1: %2, standing since %3 and not acknowledged")
                 .arg(NameOf(id, QString()), title, AlarmTimeText(since)),
             TAlarmSeverity::Critical);
    }
}

// A success after a failure clears both the error and the told flag, so the next failure is
// reported again. The returned text also reaches the log form through its identity store.
QString TAlarmConsole::StoreIdentity(uint32_t DeviceID, const TExpectedIdentity& Identity) {
    const QString error = StoreExpectedIdentity(FWindow.DM().ConfDir(), DeviceID, Identity);
    if (error.isEmpty()) {
        if (!FStoreError.isEmpty()) {
            FStoreError.clear();
            FStoreErrorTold = false;
            if (FLog)
                FLog->ShowStatus({});
        }
        return {};
    }
    FStoreError = lang::tr("The expected identity of \"%1\" could not be stored: %2")
                      .arg(NameOf(DeviceID, QString::number(DeviceID)), error);
    if (FLog)
        FLog->ShowStatus(FStoreError);
    return FStoreError;
}

void TAlarmConsole::OnLearnt(uint32_t DeviceID, const TExpectedIdentity& Identity) {
    // The message box appears only for the first failure, until a later store succeeds.
    if (StoreIdentity(DeviceID, Identity).isEmpty() || FStoreErrorTold)
        return;
    // Told once, without waiting for an answer: the alarms go on meanwhile,
    // and the next station's identity would fail the same way.
    FStoreErrorTold = true;
    auto* box = new QMessageBox(QMessageBox::Critical, lang::tr("Alarms"),
                                FStoreError + QStringLiteral("\n\n") +
                                    lang::tr("The program learns the station again after a restart."),
                                QMessageBox::Ok, &FWindow);
    // The box is not modal and deletes itself when closed, so nothing here keeps it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setAccessibleName(lang::tr("Alarms"));
    box->open();
}

// Gives an empty text when the device is unknown, has no configuration or its group is not found.
QString TAlarmConsole::GroupOf(uint32_t DeviceID) const {
    const TDev* dev = DeviceByID(DeviceID);
    if (dev == nullptr || dev->Config() == nullptr)
        return {};
    TDevManager& mgr = FWindow.DMgr();
    const int i = mgr.FindGroup(dev->Config()->GID);
    return i >= 0 && mgr.Group(i) != nullptr ? mgr.Group(i)->Name() : QString();
}

// Creates the log the first time it is asked for and returns the same window afterwards. After
// Detach it returns null.
TAlarmLogForm* TAlarmConsole::ShowLog() {
    if (FDetached)
        return nullptr;
    if (!FLog) {
        FLog = new TAlarmLogForm(FAlarms, &FWindow);
        FLog->SetIdentityStore([this](uint32_t DeviceID, const TExpectedIdentity& Identity) {
            return StoreIdentity(DeviceID, Identity);
        });
        FLog->SetGroupOf([this](uint32_t DeviceID) { return GroupOf(DeviceID); });
        // A newly created log shows any store error already pending.
        FLog->ShowStatus(FStoreError);
    }
    FLog->show();
    FLog->raise();
    FLog->activateWindow();
    return FLog;
}

TAlarmLogForm* TAlarmConsole::LogForm() const {
    return FLog.data();
}
