#include "SystemdNotify.h"

#include <systemd/sd-daemon.h>

#include <algorithm>
#include <limits>

namespace {

constexpr int kStatusOnlyMs = 5000;

void Notify(const QString& State) {
    // 0: the variables stay, so the later messages (STATUS, WATCHDOG,
    // STOPPING) find the socket too.
    (void)sd_notify(0, State.toUtf8().constData());
}

// A STATUS= text on one line: the protocol is one assignment per line.
QString OneLine(QString Text) {
    Text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return Text;
}

} // namespace

std::chrono::microseconds SystemdWatchdogInterval() {
    uint64_t usec = 0;
    // > 0: asked for and meant for this process (WATCHDOG_PID, when set, is ours).
    if (sd_watchdog_enabled(0, &usec) <= 0)
        return std::chrono::microseconds(0);
    return std::chrono::microseconds(usec);
}

void NotifyReady(const QString& Status) {
    Notify(QStringLiteral("READY=1\nSTATUS=") + OneLine(Status));
}

void NotifyStatus(const QString& Status) {
    Notify(QStringLiteral("STATUS=") + OneLine(Status));
}

void NotifyStopping() {
    Notify(QStringLiteral("STOPPING=1\nSTATUS=stopping: disconnecting the receivers"));
}

TSystemdWatchdog::TSystemdWatchdog(std::chrono::microseconds Interval, std::function<QString()> Status,
                                   QObject* Parent)
    : QObject(Parent), FStatus(std::move(Status)) {
    const bool watchdog = Interval.count() > 0;
    if (!watchdog && (!FStatus || qEnvironmentVariableIsEmpty("NOTIFY_SOCKET")))
        return;
    // Without a watchdog the status alone is looked at, every few seconds.
    const auto every = watchdog ? std::chrono::duration_cast<std::chrono::milliseconds>(Interval / 2)
                                : std::chrono::milliseconds(kStatusOnlyMs);
    FTimer.setInterval(std::max<int>(1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                                            every.count(), std::numeric_limits<int>::max()))));
    connect(&FTimer, &QTimer::timeout, this, [this, watchdog] {
        QString message = watchdog ? QStringLiteral("WATCHDOG=1") : QString();
        if (FStatus) {
            const QString status = FStatus();
            if (status != FLastStatus) {
                FLastStatus = status;
                message += (message.isEmpty() ? QString() : QStringLiteral("\n")) +
                           QStringLiteral("STATUS=") + OneLine(status);
            }
        }
        if (!message.isEmpty())
            Notify(message);
    });
    FTimer.start();
    if (watchdog)
        Notify(QStringLiteral("WATCHDOG=1"));
}
