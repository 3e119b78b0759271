#pragma once
// What the monitor tells systemd (sd_notify(3)) when it runs as a Type=notify
// service: READY=1 once its endpoint listens and its store is loaded, STATUS=
// lines with what it watches, WATCHDOG=1 while its main loop runs and
// STOPPING=1 on its way out. Without NOTIFY_SOCKET (started by hand) every
// call does nothing.
//
// The watchdog is fed from a timer on the main thread's event loop, at half
// the interval systemd asks for: a main loop that stalls (a deadlock, a
// receiver's handler that never returns) stops feeding it, and systemd
// restarts the service, where a feeder thread of its own would keep a hung
// monitor alive.
#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

// The watchdog interval systemd asks of this process (WATCHDOG_USEC, for
// this process when WATCHDOG_PID is set), or zero when it asks for none.
[[nodiscard]] std::chrono::microseconds SystemdWatchdogInterval();

void NotifyReady(const QString& Status);
void NotifyStatus(const QString& Status);
void NotifyStopping();

class TSystemdWatchdog : public QObject {
    Q_OBJECT
public:
    // Feeds the watchdog every Interval / 2 from this thread's event loop, and
    // asks Status (when given) for a STATUS= line with every feed (sent only
    // when it changed). With Interval zero only the status is looked at,
    // every 5 s, and only when systemd listens (NOTIFY_SOCKET).
    TSystemdWatchdog(std::chrono::microseconds Interval, std::function<QString()> Status,
                     QObject* Parent = nullptr);
    [[nodiscard]] bool Active() const { return FTimer.isActive(); }
    [[nodiscard]] int FeedIntervalMs() const { return FTimer.interval(); }

private:
    QTimer FTimer;
    std::function<QString()> FStatus;
    QString FLastStatus;
};
