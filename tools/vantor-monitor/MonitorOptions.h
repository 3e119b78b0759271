#pragma once
// The monitor's command line, read before anything starts, so mistakes,
// --help and --version are answered at once and a service manager sees exit
// status 2 for a mistake. Parsed by QCommandLineParser as the project's other
// programs are.
#include "FleetShard.h"

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <cstdint>

inline constexpr quint16 DEFAULT_METRICS_PORT = 9464;

struct TMonitorOptions {
    // The configuration folder whose device store is read; empty: the
    // desktop program's own rule finds it.
    QString ConfDir;
    // Groups whose devices this process takes, by name; empty: every group.
    QStringList Groups;
    // The share of the store's devices, by device ID, this process takes
    // (1/1: all of them); applied together with Groups.
    TFleetShard Shard;
    // Where the metrics are served. Loopback unless the operator says otherwise.
    QHostAddress MetricsAddress = QHostAddress(QHostAddress::LocalHost);
    quint16 MetricsPort = DEFAULT_METRICS_PORT;
    // The endpoint's TLS and passwords (the exporters' web configuration
    // file); empty: plain HTTP without passwords.
    QString WebConfig;
    // The INI file whose [Alarms] section sets the alarms' times and limits;
    // empty: the built-in settings.
    QString AlarmsIni;
    // Where the measurement, RDS and alarm logs go; empty: the user's data folder
    // (~/.local/share/vantor-monitor).
    QString DataDir;
    // Seconds between two rows of a receiver's measurement log; 0: no logs.
    int LogIntervalSeconds = 1;
    // Daily logs older than this many days are removed; 0 keeps them all.
    int RetentionDays = 90;
    // Start even when the store is missing or its selection holds no receiver
    // (a monitor set up before its store): without it that is an error at start.
    bool AllowEmpty = false;
    // For tests and demonstrations with the simulator on a virtual clock: the
    // day statistics take each frame's time from its receiver's time stamp
    // (UTC milliseconds) instead of the host's clock.
    bool ReceiverClock = false;
    bool Help = false;
    bool Version = false;
    // Print the Prometheus alerting rules made from the alarm library and exit.
    bool PrintAlertRules = false;
};

struct TOptionsResult {
    TMonitorOptions Options;
    // Empty when the command line was understood; otherwise what was wrong.
    QString Error;
    [[nodiscard]] bool Ok() const { return Error.isEmpty(); }
};

// Args without the program name. "--opt value" and "--opt=value" alike;
// an option not known, a value missing or not understood, or a word that is
// no option is an error (the program answers it with status 2).
[[nodiscard]] TOptionsResult ParseMonitorOptions(const QStringList& Args);

// What --help prints (and help2man turns into the manual page): the usage
// line, a one-line description, the options, then the longer notes.
extern const char* const MONITOR_HELP;
// What --version prints: "vantor-monitor <version>".
[[nodiscard]] QString MonitorVersionLine();
