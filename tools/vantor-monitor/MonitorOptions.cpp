#include "MonitorOptions.h"

#include <QRegularExpression>

const char* const MONITOR_HELP = R"(Usage: vantor-monitor [options]

Monitors every enabled receiver of a device store round the clock, without a
display: each one is connected as its device window would connect it, kept
connected, and its measurements are served as metrics.

Options:
  --conf DIR          the configuration folder whose device store is read (never
                      written); default: the folder the desktop program uses
  --group NAME        monitor the devices of this group only (repeatable; all
                      groups when none is given). Several monitors given
                      different groups share one store.
  --shard K/N         monitor only the devices in shard K of N, K counted
                      from 1 (1/3, 2/3, 3/3): a device's shard is the
                      splitmix64 mix of its store ID, modulo N, plus 1, the
                      same on every host and version, so N monitors given
                      1/N ... N/N share one store with no group bookkeeping.
                      With --group, a device must pass both.
  --metrics ADDR:PORT where the metrics are served (default 127.0.0.1:9464; an
                      IPv6 address in brackets, [::1]:9464; port 0 takes a
                      free port and logs it)
  --web-config FILE   TLS and passwords for the metrics endpoint, in the web
                      configuration format of Prometheus exporters (YAML:
                      tls_server_config, basic_auth_users); relative file
                      names in it are taken from FILE's folder
  --data DIR          where the measurement, RDS and alarm logs are written
                      (default ~/.local/share/vantor-monitor): one folder per
                      receiver, one file per kind and UTC day, the fleet's
                      alarm log beside the folders
  --log-interval S    seconds between two rows of a receiver's measurement log
                      (default 1; 0 writes no logs)
  --retention-days N  remove daily logs older than N days (default 90; 0 keeps
                      every day)
  --alarms-ini FILE   the alarms' raise and clear times, overshoot share and
                      MPX power limit from section [Alarms] of this INI file
                      (the desktop program's vantor.ini); default: the
                      built-in settings. A bad value takes its default.
  --print-alert-rules print the Prometheus alerting rules for the alarms (the
                      packaged vantor-alerts.yml) and exit
  --help              show this text

A receiver that cannot be reached, or whose link drops or falls silent, is
connected again after 1 s, then 2, 4, 8 ... up to 60 s between attempts (each
delay varied by up to a fifth, so a fleet does not retry in step); the delay
starts again from 1 s once the receiver sends measurements.

SIGTERM and SIGINT end the program in order: every receiver is told and its
link ends. A second signal ends it at once.
)";

namespace {

// An IPv4 address or a bracketed IPv6 address, and a port; the address may be
// left out (":9464"). IPv6 needs the brackets: in "::1:9464" the port cannot
// be told from the address.
QString ParseMetrics(const QString& Text, TMonitorOptions& Out) {
    const int colon = Text.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return QStringLiteral("--metrics needs ADDR:PORT");
    const QString host = Text.left(colon);
    bool ok = false;
    const uint port = Text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535)
        return QStringLiteral("--metrics: \"%1\" is not a port number").arg(Text.mid(colon + 1));
    QHostAddress address(QHostAddress::LocalHost);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        // Scoped addresses (fe80::1%eth0) are left out: a monitoring network is routed.
        const QString inner = host.mid(1, host.size() - 2);
        if (!address.setAddress(inner) || address.protocol() != QAbstractSocket::IPv6Protocol ||
            !address.scopeId().isEmpty())
            return QStringLiteral("--metrics: \"%1\" is not an IPv6 address").arg(inner);
    } else if (host == QLatin1String("localhost")) {
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!host.isEmpty() &&
               (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)) {
        return QStringLiteral("--metrics: \"%1\" is not an IPv4 address or a bracketed IPv6 address")
            .arg(host);
    }
    Out.MetricsAddress = address;
    Out.MetricsPort = static_cast<quint16>(port);
    return {};
}

// A whole number in Min..Max for Option.
QString ParseCount(const QString& Option, const QString& Text, int Min, int Max, int& Out) {
    bool ok = false;
    const int v = Text.toInt(&ok);
    if (!ok || v < Min || v > Max)
        return QStringLiteral("%1 needs a whole number from %2 to %3, not \"%4\"")
            .arg(Option)
            .arg(Min)
            .arg(Max)
            .arg(Text);
    Out = v;
    return {};
}

// "K/N" with K counted from 1; digits only, so "-1/4" and "+1/4" are refused
// as written rather than read as something else.
QString ParseShard(const QString& Text, TFleetShard& Out) {
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch m = form.match(Text);
    if (!m.hasMatch())
        return QStringLiteral("--shard needs K/N, two whole numbers such as 2/3, not \"%1\"").arg(Text);
    const int k = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    if (n < 1 || n > MAX_SHARD_COUNT)
        return QStringLiteral("--shard %1: N must be from 1 to %2").arg(Text).arg(MAX_SHARD_COUNT);
    if (k == 0)
        return QStringLiteral("--shard %1: shards are counted from 1; the shards of %2 are 1/%2 to %2/%2")
            .arg(Text)
            .arg(n);
    if (k > n)
        return QStringLiteral("--shard %1: K must be from 1 to N (%2)").arg(Text).arg(n);
    Out = {k, n};
    return {};
}

} // namespace

TOptionsResult ParseMonitorOptions(const QStringList& Args) {
    TOptionsResult r;
    bool shardGiven = false;
    for (int i = 0; i < Args.size() && r.Ok(); ++i) {
        const QString& a = Args[i];
        const bool hasValue = i + 1 < Args.size();
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            r.Options.Help = true;
        } else if (a == QLatin1String("--print-alert-rules")) {
            r.Options.PrintAlertRules = true;
        } else if (a == QLatin1String("--conf")) {
            if (!hasValue || Args[i + 1].isEmpty())
                r.Error = QStringLiteral("--conf needs a folder");
            else
                r.Options.ConfDir = Args[++i];
        } else if (a == QLatin1String("--group")) {
            if (!hasValue || Args[i + 1].trimmed().isEmpty())
                r.Error = QStringLiteral("--group needs a group name");
            else if (!r.Options.Groups.contains(Args[i + 1]))
                r.Options.Groups << Args[++i];
            else
                ++i;
        } else if (a == QLatin1String("--shard")) {
            // A second --shard is a mistake in a unit file, not a choice: which one was meant?
            if (shardGiven)
                r.Error = QStringLiteral("--shard given twice");
            else
                r.Error =
                    hasValue ? ParseShard(Args[++i], r.Options.Shard) : QStringLiteral("--shard needs K/N");
            shardGiven = true;
        } else if (a == QLatin1String("--metrics")) {
            r.Error =
                hasValue ? ParseMetrics(Args[++i], r.Options) : QStringLiteral("--metrics needs ADDR:PORT");
        } else if (a == QLatin1String("--web-config")) {
            if (!hasValue || Args[i + 1].isEmpty())
                r.Error = QStringLiteral("--web-config needs a file");
            else
                r.Options.WebConfig = Args[++i];
        } else if (a == QLatin1String("--alarms-ini")) {
            if (!hasValue || Args[i + 1].isEmpty())
                r.Error = QStringLiteral("--alarms-ini needs a file");
            else
                r.Options.AlarmsIni = Args[++i];
        } else if (a == QLatin1String("--data")) {
            if (!hasValue || Args[i + 1].isEmpty())
                r.Error = QStringLiteral("--data needs a folder");
            else
                r.Options.DataDir = Args[++i];
        } else if (a == QLatin1String("--log-interval")) {
            r.Error = hasValue ? ParseCount(a, Args[++i], 0, 3600, r.Options.LogIntervalSeconds)
                               : QStringLiteral("--log-interval needs seconds");
        } else if (a == QLatin1String("--retention-days")) {
            r.Error = hasValue ? ParseCount(a, Args[++i], 0, 36500, r.Options.RetentionDays)
                               : QStringLiteral("--retention-days needs a number of days");
        } else {
            r.Error = QStringLiteral("unknown option \"%1\"").arg(a);
        }
    }
    return r;
}
