#include "AlarmConsole.h"

#include "AlarmFeed.h"
#include "AlarmLogForm.h"
#include "AlarmPresentation.h"
#include "DeviceForm.h"
#include "DeviceManagerAdaptor.h"
#include "DeviceTreeModel.h"
#include "FleetAlarms.h"
#include "MainForm.h"
#include "MainPictures.h"
#include "NamedMapItem.h"
#include "TColor.h"
#include "lang.h"

#include <QMenu>
#include <QMenuBar>
#include <QSystemTrayIcon>

namespace {
constexpr int NOTIFICATION_SHOW_MS = 10000;
// The session property naming the feed that listens to it.
constexpr const char* FED_BY = "vantorAlarmFeed";

QString DeviceName(const TDev& Device) {
    return Device.Config() != nullptr ? Device.Config()->Name.Text() : QString();
}
} // namespace

QString NotificationText(const QString& Text) {
    QString safe = Text;
    safe.replace(QLatin1Char('&'), QChar(0xFF06));
    safe.replace(QLatin1Char('<'), QChar(0x2039));
    safe.replace(QLatin1Char('>'), QChar(0x203A));
    return safe;
}

TAlarmConsole::TAlarmConsole(TFleetAlarms& Alarms, TMainForm& Window, TProcessTick* Tick)
    : QObject(&Window), FAlarms(Alarms), FWindow(Window) {
    FFeed = new TAlarmFeed(Alarms, Tick, this);
    FNotifier = [this](const QString& Title, const QString& Text, TAlarmSeverity Severity) {
        if (QSystemTrayIcon* tray = FWindow.Tray())
            tray->showMessage(Title, Text,
                              Severity == TAlarmSeverity::Critical ? QSystemTrayIcon::Critical
                                                                   : QSystemTrayIcon::Warning,
                              NOTIFICATION_SHOW_MS);
    };
    connect(&FAlarms, &TFleetAlarms::Changed, this, &TAlarmConsole::OnChanged);
    FWindow.TreeModel()->SetFleetAlarms(&FAlarms);
    AddMenu();
    WatchAll();
    UpdateTray();
}

TAlarmConsole::~TAlarmConsole() {
    Detach();
}

void TAlarmConsole::AddMenu() {
    QMenuBar* bar = FWindow.MenuBar();
    auto* menu = new QMenu(lang::tr("Alarms"), bar);
    menu->setAccessibleName(lang::tr("Alarms"));
    FLogAction = menu->addAction(AlarmSeverityIcon(TAlarmSeverity::Warning), lang::tr("Alarm Log"));
    FLogAction->setStatusTip(lang::tr("Raises, clears and acknowledgements of the receivers' alarms"));
    connect(FLogAction, &QAction::triggered, this, [this] { (void)ShowLog(); });
    // Before "Help", where a menu of the window's own belongs.
    QAction* before = nullptr;
    for (QAction* a : bar->actions())
        if (a->menu() != nullptr && a->text() == lang::tr("Help"))
            before = a;
    bar->insertMenu(before, menu);
}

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
    if (auto* form = dynamic_cast<TDeviceForm*>(Device->ExistingForm()))
        WatchSession(&form->Session());
}

void TAlarmConsole::WatchSession(TReceiverSession* Session) {
    if (FDetached || Session == nullptr)
        return;
    // Once per session and feed, however often its window is announced.
    const auto feed = reinterpret_cast<quintptr>(FFeed);
    if (Session->property(FED_BY).value<quintptr>() == feed)
        return;
    Session->setProperty(FED_BY, QVariant::fromValue(feed));
    FFeed->WatchSession(Session);
}

void TAlarmConsole::Detach() {
    if (FDetached)
        return;
    FDetached = true;
    FFeed->UnwatchAll();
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
    const TAlarmSeverity worst = FAlarms.Worst(Device->ID());
    if (worst == TAlarmSeverity::None) {
        Marker.SetAlarm(0, QString());
        return;
    }
    Marker.SetAlarm(QColorToTColor(AlarmSeverityColor(worst)), ActiveAlarmsText(FAlarms, Device->ID()));
}

QIcon TAlarmConsole::TrayIconFor(int Frame) const {
    return TrayAlarmIcon(Frame, FAlarms.FleetWorst());
}

QString TAlarmConsole::TrayToolTip() const {
    std::vector<uint32_t> ids;
    TDevManager& mgr = FWindow.DMgr();
    for (int i = 0; i < mgr.Count(); ++i)
        if (const TDev* dev = mgr.Device(i))
            ids.push_back(dev->ID());
    return TrayAlarmToolTip(TMainForm::Caption(), CountActiveAlarms(FAlarms, ids));
}

void TAlarmConsole::UpdateTray() {
    QSystemTrayIcon* tray = FWindow.Tray();
    if (tray == nullptr)
        return;
    tray->setToolTip(TrayToolTip());
    tray->setIcon(TrayIconFor(FWindow.TrayFrame()));
}

void TAlarmConsole::OnChanged(const TFleetAlarmEvent& Event) {
    if (TDev* dev = DeviceByID(Event.DeviceID)) {
        FWindow.TreeModel()->AlarmsChanged(dev);
        if (TDeviceManagerAdaptor* items = FWindow.Adaptor())
            if (auto* marker = dynamic_cast<TNamedMapItem*>(items->ItemOf(dev)))
                DecorateMarker(dev, *marker);
    }
    UpdateTray();
    if (Event.Event.Change == TAlarmChange::Raised)
        Notify(Event);
}

void TAlarmConsole::Notify(const TFleetAlarmEvent& Event) {
    const std::pair<uint32_t, int> key{Event.DeviceID, static_cast<int>(Event.Event.Kind)};
    const auto it = FNotified.find(key);
    if (it != FNotified.end() && Event.Event.UtcMs - it->second < FAlarms.Settings().NotifyIntervalMs)
        return;
    FNotified[key] = Event.Event.UtcMs;
    if (!FNotifier)
        return;
    const TAlarmSeverity severity = SeverityOf(Event.Event.Kind);
    const QString title = AlarmKindTitle(Event.Event.Kind);
    TDev* dev = DeviceByID(Event.DeviceID);
    const QString name = dev != nullptr ? DeviceName(*dev) : Event.DeviceName;
    FNotifier(NotificationText(lang::tr("%1 alarm: %2").arg(AlarmSeverityName(severity), title)),
              NotificationText(lang::tr("%1: %2").arg(name, title)), severity);
}

TAlarmLogForm* TAlarmConsole::ShowLog() {
    if (FDetached)
        return nullptr;
    if (!FLog)
        FLog = new TAlarmLogForm(FAlarms, &FWindow);
    FLog->show();
    FLog->raise();
    FLog->activateWindow();
    return FLog;
}

TAlarmLogForm* TAlarmConsole::LogForm() const {
    return FLog.data();
}
