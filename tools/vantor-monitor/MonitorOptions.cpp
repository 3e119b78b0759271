/*
 * Turns the monitor's argument list into a TMonitorOptions or a single error text.
 * ParseMonitorOptions registers the plain flags and the options that take a value with
 * QCommandLineParser. It rewords the parser's refusals into messages that name the option, then
 * reads the flags and each value in a fixed order. Every step after the first checks r.Ok(), so
 * the first error found is the one returned. ParseMetrics, ParseCount and ParseShard check one
 * value each and write into the options only when it is accepted.
 */
#include "MonitorOptions.h"

#include <QCommandLineParser>
#include <QRegularExpression>

const char* const MONITOR_HELP = R"(Usage: vantor-monitor [options]

Watches the receivers of a device store round the clock, without a display,
and serves their measurements as Prometheus metrics.

Each enabled receiver is connected as its device window would connect it,
kept connected, judged by the desktop's alarms and logged to daily CSV files.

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
  --allow-empty       start even when the device store is missing or holds no
                      receiver that --group and --shard select (a warning
                      then says the monitor watches nothing); without it
                      that ends the start with status 1
  --metrics ADDR:PORT where the metrics are served (default 127.0.0.1:9464; an
                      IPv6 address in brackets, [::1]:9464; port 0 takes a
                      free port and logs it)
  --web-config FILE   TLS and passwords for the metrics endpoint, in the web
                      configuration format of Prometheus exporters (YAML:
                      tls_server_config, basic_auth_users); relative file
                      names in it are taken from FILE's folder. The key file
                      must be readable by its owner alone (mode 0600). Every
                      user's bcrypt hash has the same cost, at most 14.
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
  --receiver-clock    for tests and demonstrations only: the day statistics
                      take each frame's time from the receiver's time stamp,
                      read as UTC milliseconds (as the simulator's
                      --clock-start sends it), instead of this host's clock;
                      a day then ends when a receiver's stamps pass midnight
  --print-alert-rules print the Prometheus alerting rules for the alarms (the
                      packaged vantor-alerts.yml) and exit
  -h, --help          show this text and exit
  --version           show the version and exit

Every option that takes a value takes it as --opt VALUE or --opt=VALUE.

Compliance reports: with the logs, each receiver's statistics of the UTC day
are kept (statistics-YYYY-MM-DD.txt); after midnight the monitor writes the
finished day's report-YYYY-MM-DD.csv and .pdf beside them, the fleet's PDF in
the data folder, and after a month's last day the month's (report-YYYY-MM),
all removed with the logs. The console lists them on each receiver's page and
the fleet's, with today's so far. 'vantor-monitor report' writes them for any
day or month on request, with no monitor running (vantor-monitor report --help).

A receiver that cannot be reached, or whose link drops or falls silent, is
connected again after 1 s, then 2, 4, 8 ... up to 60 s between attempts (each
delay varied by up to a fifth, so a fleet does not retry in step); the delay
starts again from 1 s once the receiver sends measurements.

Under systemd (Type=notify) the monitor reports READY=1 once its endpoint
listens and its store is loaded, feeds the watchdog at half of WatchdogSec
and reports STOPPING=1 on its way out. Its log lines go to stderr; under the
journal they carry a severity prefix instead of a time stamp.

SIGTERM and SIGINT end the program in order: every receiver is told and its
link ends. A second signal ends it at once.

Exit status: 0 after a signal; 1 when the start fails (a device store that is
missing, unreadable or selects no receiver, an endpoint that cannot be served,
a web configuration, key file, alarm settings file or data folder that cannot
be used); 2 for a mistake on the command line.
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
        // "localhost" is the only name accepted; it maps to IPv4 loopback directly, because
        // setAddress takes only numeric addresses.
        address = QHostAddress(QHostAddress::LocalHost);
    } else if (!host.isEmpty() &&
               (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)) {
        return QStringLiteral("--metrics: \"%1\" is not an IPv4 address or a bracketed IPv6 address")
            .arg(host);
    }
    // Both fields are written only after every check has passed, so a refused value leaves the
    // defaults untouched.
    Out.MetricsAddress = address;
    Out.MetricsPort = static_cast<quint16>(port);
    return {};
}

// A whole number in Min..Max for Option.
QString ParseCount(const QString& Option, const QString& Text, int Min, int Max, int& Out) {
    bool ok = false;
    // toInt fails on an empty or non-numeric text, so such a value gives the same message as one
    // out of range.
    const int v = Text.toInt(&ok);
    if (!ok || v < Min || v > Max)
        return QStringLiteral("%1 needs a whole number from %2 to %3, not \"%4\"")
            .arg(Option)
            .arg(Min)
            .arg(Max)
            .arg(Text);
    // Out changes only on success: "--log-interval 3601" returns an error and the interval stays
    // at its default.
    Out = v;
    return {};
}

// "K/N" with K counted from 1; digits only, so "-1/4" and "+1/4" are refused
// as written rather than read as something else.
QString ParseShard(const QString& Text, TFleetShard& Out) {
    // Built once per process. Capping each number at nine digits keeps toInt below 2^31, so it
    // cannot overflow, and the pattern admits no sign.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,9})/([0-9]{1,9})$"));
    const QRegularExpressionMatch m = form.match(Text);
    if (!m.hasMatch())
        return QStringLiteral("--shard needs K/N, two whole numbers such as 2/3, not \"%1\"").arg(Text);
    const int k = m.captured(1).toInt();
    const int n = m.captured(2).toInt();
    // N is checked before K, so "0/0" reports N's range. "5/3" passes this check and is refused
    // below with "K must be from 1 to N (3)".
    if (n < 1 || n > MAX_SHARD_COUNT)
        return QStringLiteral("--shard %1: N must be from 1 to %2").arg(Text).arg(MAX_SHARD_COUNT);
    // K cannot be negative after the pattern, so zero is its only value below 1; it gets its own
    // message listing the valid shards.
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

// Adjacent literals are joined at compile time, so VANTOR_MONITOR_VERSION must expand to a string
// literal.
QString MonitorVersionLine() {
    return QStringLiteral("vantor-monitor " VANTOR_MONITOR_VERSION);
}

// Reads Args in three stages: parser-level refusals, then leftover words, then the value checks.
// Each of them returns at the first error.
TOptionsResult ParseMonitorOptions(const QStringList& Args) {
    // The parser's own options answer the names and both spellings of a
    // value; the texts of the errors are the monitor's, naming the option.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("help"));
    const QCommandLineOption version(QStringLiteral("version"), QStringLiteral("version"));
    const QCommandLineOption printRules(QStringLiteral("print-alert-rules"), QStringLiteral("rules"));
    const QCommandLineOption allowEmpty(QStringLiteral("allow-empty"), QStringLiteral("allow empty"));
    const QCommandLineOption receiverClock(QStringLiteral("receiver-clock"),
                                           QStringLiteral("receiver clock"));
    // Pairs each valued option with its own missing-value text, so the error names the option in
    // the monitor's words rather than the parser's.
    struct TValued {
        QCommandLineOption Option;
        const char* Needs; // what a missing value is told
    };
    // Passing a value name is what makes the option take a value; the option's name also serves as
    // its description.
    const auto valued = [](const char* Name, const char* ValueName) {
        return QCommandLineOption(QString::fromLatin1(Name), QString::fromLatin1(Name),
                                  QString::fromLatin1(ValueName));
    };
    const TValued conf{valued("conf", "DIR"), "--conf needs a folder"};
    const TValued group{valued("group", "NAME"), "--group needs a group name"};
    const TValued shard{valued("shard", "K/N"), "--shard needs K/N"};
    const TValued metrics{valued("metrics", "ADDR:PORT"), "--metrics needs ADDR:PORT"};
    const TValued web{valued("web-config", "FILE"), "--web-config needs a file"};
    const TValued alarmsIni{valued("alarms-ini", "FILE"), "--alarms-ini needs a file"};
    const TValued data{valued("data", "DIR"), "--data needs a folder"};
    const TValued interval{valued("log-interval", "S"), "--log-interval needs seconds"};
    const TValued retention{valued("retention-days", "N"), "--retention-days needs a number of days"};
    // The list drives both registration and the missing-value lookup below; a valued option left
    // out of it would be reported as unknown.
    const TValued* const withValues[] = {&conf,      &group, &shard,    &metrics,  &web,
                                         &alarmsIni, &data,  &interval, &retention};

    QCommandLineParser parser;
    // A single dash reads a whole word as one long option, so "-conf DIR" means --conf and "-h"
    // still finds help.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    for (const QCommandLineOption& o : {help, version, printRules, allowEmpty, receiverClock})
        parser.addOption(o);
    for (const TValued* v : withValues)
        parser.addOption(v->Option);

    TOptionsResult r;
    // parse treats the first element as the program's name, and Args comes without it, so a name
    // is put in front.
    if (!parser.parse(QStringList{QStringLiteral("vantor-monitor")} + Args)) {
        if (!parser.unknownOptionNames().isEmpty()) {
            // Only the first unknown option is reported, even when several were given.
            const QString name = parser.unknownOptionNames().constFirst();
            // Given back as it was written: "--verbose", "-x".
            QString written = name;
            // Finds the argument whose text before any '=' ends in "-" plus the name:
            // "--verbose=1" gives back "--verbose". If nothing matches, the bare name is used.
            for (const QString& a : Args)
                if (a.section(QLatin1Char('='), 0, 0).endsWith(QLatin1Char('-') + name)) {
                    written = a.section(QLatin1Char('='), 0, 0);
                    break;
                }
            r.Error = QStringLiteral("unknown option \"%1\"").arg(written);
            return r;
        }
        // A value missing after the last option (the parser's only other refusal).
        for (const TValued* v : withValues)
            if (parser.errorText().contains(QStringLiteral("'--") + v->Option.names().constFirst() +
                                            QLatin1Char('\''))) {
                r.Error = QString::fromLatin1(v->Needs);
                return r;
            }
        r.Error = parser.errorText();
        return r;
    }
    // A positional word is refused; only the first one is named.
    if (!parser.positionalArguments().isEmpty()) {
        r.Error = QStringLiteral("unexpected argument \"%1\" (every option begins with --)")
                      .arg(parser.positionalArguments().constFirst());
        return r;
    }
    TMonitorOptions& o = r.Options;
    o.Help = parser.isSet(help);
    o.Version = parser.isSet(version);
    o.PrintAlertRules = parser.isSet(printRules);
    o.AllowEmpty = parser.isSet(allowEmpty);
    o.ReceiverClock = parser.isSet(receiverClock);

    // A text option given twice: the last one counts, as with most programs;
    // an empty value is refused rather than taken as "the default".
    auto text = [&](const TValued& V, QString& Out) {
        if (!r.Ok() || !parser.isSet(V.Option))
            return;
        // The last occurrence wins: "--data a --data b" sets DataDir to "b".
        const QString value = parser.values(V.Option).constLast();
        if (value.isEmpty())
            r.Error = QString::fromLatin1(V.Needs);
        else
            Out = value;
    };
    text(conf, o.ConfDir);
    text(web, o.WebConfig);
    text(alarmsIni, o.AlarmsIni);
    text(data, o.DataDir);
    // A blank or whitespace-only name is refused. Repeats are dropped and the order of first
    // appearance is kept.
    for (const QString& g : parser.values(group.Option)) {
        if (!r.Ok())
            break;
        // The test trims the name, but the name stored is the untrimmed text.
        if (g.trimmed().isEmpty())
            r.Error = QString::fromLatin1(group.Needs);
        else if (!o.Groups.contains(g))
            o.Groups << g;
    }
    // Two --shard options are refused even when both give the same value.
    if (r.Ok() && parser.isSet(shard.Option)) {
        // A second --shard is a mistake in a unit file, not a choice: which one was meant?
        const QStringList shards = parser.values(shard.Option);
        r.Error = shards.size() > 1 ? QStringLiteral("--shard given twice")
                                    : ParseShard(shards.constFirst(), o.Shard);
    }
    // Like the text options, the last --metrics given is the one parsed.
    if (r.Ok() && parser.isSet(metrics.Option))
        r.Error = ParseMetrics(parser.values(metrics.Option).constLast(), o);
    // The interval may be from 0 to 3600 seconds, and 0 turns the measurement logs off.
    if (r.Ok() && parser.isSet(interval.Option))
        r.Error = ParseCount(QStringLiteral("--log-interval"), parser.values(interval.Option).constLast(), 0,
                             3600, o.LogIntervalSeconds);
    // The retention may be from 0 to 36500 days, and 0 keeps every day.
    if (r.Ok() && parser.isSet(retention.Option))
        r.Error = ParseCount(QStringLiteral("--retention-days"), parser.values(retention.Option).constLast(),
                             0, 36500, o.RetentionDays);
    // On error, the options are filled only up to the step that failed, so callers must check Ok()
    // before using them.
    return r;
}
