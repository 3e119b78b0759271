#pragma once
// The main window as a monitoring console: what the fleet's alarms show on
// the desktop. The tree's alarm column, the markers' colours on the map, the
// tray icon's badge and tool tip, a desktop notification when an alarm is
// raised, and the alarm log window behind the menu bar's "Alarms" menu all
// follow the alarms' Changed signal. The feed (AlarmFeed.h) gives the alarms
// what every receiver tells.
//
// A notification goes out at most once per receiver and alarm kind within
// the settings' NotifyIntervalMs, timed by the alarms' own clock. On Linux
// the tray icon's message is shown through the desktop's notification
// service; texts are stripped of what that service would take for markup.
//
// UI thread only.

#include "Alarm.h"

#include <QAction>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class TAlarmFeed;
class TAlarmLogForm;
class TDev;
class TFleetAlarms;
class TMainForm;
class TNamedMapItem;
class TProcessTick;
class TReceiverSession;
struct TFleetAlarmEvent;

class TAlarmConsole : public QObject {
public:
    // Shows a desktop notification.
    using TNotifier = std::function<void(const QString& Title, const QString& Text, TAlarmSeverity Severity)>;

    // The alarms must outlive the console. Tick: null for this thread's
    // process tick.
    TAlarmConsole(TFleetAlarms& Alarms, TMainForm& Window, TProcessTick* Tick = nullptr);
    ~TAlarmConsole() override;
    TAlarmConsole(const TAlarmConsole&) = delete;
    TAlarmConsole& operator=(const TAlarmConsole&) = delete;

    [[nodiscard]] TFleetAlarms& Alarms() const { return FAlarms; }
    [[nodiscard]] TAlarmFeed& Feed() const { return *FFeed; }

    // Every device of the manager and every device window made so far is fed.
    void WatchAll();
    // A device joined or is going.
    void DeviceAdded(TDev* Device);
    void DeviceRemoved(TDev* Device);
    // A device window was made for the device; a session was made.
    void WindowMade(TDev* Device);
    void WatchSession(TReceiverSession* Session);
    // Stops listening to devices and alarms (before the devices go).
    void Detach();

    // Gives a new marker its device's alarm state.
    void DecorateMarker(const TDev* Device, TNamedMapItem& Marker) const;
    // The tray icon of an animation frame with the fleet's state.
    [[nodiscard]] QIcon TrayIconFor(int Frame) const;
    [[nodiscard]] QString TrayToolTip() const;

    // Replaces the tray's message (tests count through it).
    void SetNotifier(TNotifier Notifier) { FNotifier = std::move(Notifier); }

    // "Alarm Log" of the "Alarms" menu.
    [[nodiscard]] QAction* LogAction() const { return FLogAction; }
    // Shows the log window, made on first use.
    TAlarmLogForm* ShowLog();
    [[nodiscard]] TAlarmLogForm* LogForm() const;

private:
    void OnChanged(const TFleetAlarmEvent& Event);
    void Notify(const TFleetAlarmEvent& Event);
    void UpdateTray();
    void AddMenu();
    [[nodiscard]] TDev* DeviceByID(uint32_t ID) const;

    TFleetAlarms& FAlarms;
    TMainForm& FWindow;
    TAlarmFeed* FFeed = nullptr;
    QAction* FLogAction = nullptr;
    QPointer<TAlarmLogForm> FLog;
    TNotifier FNotifier;
    bool FDetached = false;
    // When each receiver's alarm kind was last notified (the alarms' UTC ms).
    std::map<std::pair<uint32_t, int>, int64_t> FNotified;
};

// A text safe to put into a desktop notification: the characters a
// notification service reads as markup are replaced by look-alikes.
[[nodiscard]] QString NotificationText(const QString& Text);
