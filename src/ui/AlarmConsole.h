#pragma once
// The main window as a monitoring console: what the fleet's alarms show on
// the desktop. The tree's alarm column, the markers' colours on the map, the
// tray icon's badge and tool tip, a desktop notification when an alarm is
// raised, and the alarm log window behind the menu bar's "Alarms" menu all
// follow the alarms' Changed signal. The feed (AlarmFeed.h) gives the alarms
// what every receiver tells.
//
// A raise is notified at most once per receiver and alarm kind within the
// settings' NotifyIntervalMs; a raise that was notified is notified again
// when it clears ("cleared"), and a critical one the operator has not
// acknowledged is told again every NotifyRepeatMs while it stands, all timed
// by the alarms' own clock. An alarm held back (its readings do not come)
// is not notified; a clear that only forgets a receiver (the operator's
// disconnect, a removal) or follows the operator's "Accept as normal" is
// not either. The news goes to the desktop's notification service
// (DesktopNotifications.h), one notification per receiver that its next news
// replaces; the tray icon's message stands in where no service answers.
//
// What the alarms learn of a station's identity is stored in expected.ini
// of the configuration folder, so a restart judges the station by it; a
// store that fails is shown in the alarm log window and told once in a
// message until a store succeeds again.
//
// UI thread only.

#include "Alarm.h"
#include "ProcessTick.h"

#include <QAction>
#include <QIcon>
#include <QObject>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <map>
#include <utility>

class TAlarmFeed;
class TDesktopNotifications;
class TAlarmLogForm;
class TDev;
class TFleetAlarms;
class TMainForm;
class TNamedMapItem;
class TProcessTick;
class TReceiverSession;
struct TExpectedIdentity;
struct TFleetAlarmEvent;

class TAlarmConsole : public QObject {
public:
    // Shows a desktop notification of the receiver's alarm (plain texts).
    using TNotifier = std::function<void(uint32_t DeviceID, const QString& Title, const QString& Text,
                                         TAlarmSeverity Severity)>;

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
    // An alarm raised within the last TRAY_NEWS_MS on the alarms' clock
    // stands unacknowledged: the tray icon moves for it.
    [[nodiscard]] bool HasNewAlarm() const;
    static constexpr int64_t TRAY_NEWS_MS = 60000;

    // Replaces the desktop notifications (tests count through it). A clear
    // is told with the severity None.
    void SetNotifier(TNotifier Notifier) { FNotifier = std::move(Notifier); }
    // The desktop notifications the console tells by default.
    [[nodiscard]] TDesktopNotifications& Desktop() const { return *FDesktop; }
    // How often the console looks for repeats that are due, ms.
    static constexpr int REPEAT_CHECK_MS = 1000;
    // Tells again each unacknowledged critical alarm whose repeat is due
    // (the process tick calls it while such an alarm stands).
    void TellRepeats();

    // Stores a receiver's expected identity in expected.ini of the
    // configuration folder; the error's text, empty when it was stored.
    QString StoreIdentity(uint32_t DeviceID, const TExpectedIdentity& Identity);
    // The last store's failure, empty once a store succeeded.
    [[nodiscard]] const QString& StoreError() const { return FStoreError; }

    // "Alarm Log" of the "Alarms" menu.
    [[nodiscard]] QAction* LogAction() const { return FLogAction; }
    // Shows the log window, made on first use.
    TAlarmLogForm* ShowLog();
    [[nodiscard]] TAlarmLogForm* LogForm() const;

private:
    // One raise being followed for its clear and its repeats.
    struct TToldRaise {
        uint64_t RaiseId = 0;
        int64_t RaisedMs = 0;
        int64_t LastToldMs = 0; // when it was last told; its raise when it was not
        bool Told = false;
    };

    void OnChanged(const TFleetAlarmEvent& Event);
    void Notify(const TFleetAlarmEvent& Event);
    void NotifyCleared(const TFleetAlarmEvent& Event);
    void Tell(uint32_t DeviceID, const QString& Title, const QString& Text, TAlarmSeverity Severity);
    [[nodiscard]] QString NameOf(uint32_t DeviceID, const QString& Logged) const;
    void KeepRepeating();
    void OnRepeatTick();
    void OnLearnt(uint32_t DeviceID, const TExpectedIdentity& Identity);
    [[nodiscard]] QString GroupOf(uint32_t DeviceID) const;
    void UpdateTray();
    void AddMenu();
    [[nodiscard]] TDev* DeviceByID(uint32_t ID) const;

    TFleetAlarms& FAlarms;
    TMainForm& FWindow;
    TAlarmFeed* FFeed = nullptr;
    QAction* FLogAction = nullptr;
    QPointer<TAlarmLogForm> FLog;
    TNotifier FNotifier;
    TDesktopNotifications* FDesktop = nullptr; // a child
    bool FDetached = false;
    // When each receiver's alarm kind was last notified (the alarms' UTC ms).
    std::map<std::pair<uint32_t, int>, int64_t> FNotified;
    // The raise standing for each receiver's alarm kind.
    std::map<std::pair<uint32_t, int>, TToldRaise> FRaises;
    TTickSchedule FRepeatTick;
    QString FStoreError;
    // The failure was told in a message; not again until a store succeeds.
    bool FStoreErrorTold = false;
};

// A text safe to put into the tray's message, which the platform may pass on
// to a notification service unread: the characters that service reads as
// markup are replaced by look-alikes.
[[nodiscard]] QString NotificationText(const QString& Text);
