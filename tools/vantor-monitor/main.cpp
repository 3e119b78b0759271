// vantor-monitor: watches a fleet of receivers round the clock, without a
// display, and serves their measurements to a monitoring stack.
//
// How it works
//
// Devices. The device store of the configuration folder (--conf DIR, else the
// folder the desktop program uses) is read at start, read-only: the
// monitor never writes or locks it, so it may run beside the desktop program
// or on a host that holds a copy. The desktop program replaces the store
// whole (a new file renamed over the old), so a read sees one complete store;
// a damaged store gives the devices read before the damage, and the monitor
// runs with those and logs what was wrong. A device is enabled when its
// configuration makes one of its connections usable (USB, serial or TCP);
// disabled devices and unreadable records are logged and left out. The store
// is read once: a changed store takes effect when the monitor is restarted.
//
// Conversation. Each receiver gets a device (TDev) and a receiver session
// (TReceiverSession), the very conversation the device window holds:
// connection choice, authorization, the basic and RDS streams, frame timing.
// The session is headless: given no view, it keeps no statistics for charts
// and its signal buffer does not tick. The metrics read its last basic frame;
// the overshoot and the logs take every frame as it arrives. A link with
// nothing to read pauses a quarter second before it looks again (the window's
// links, a tenth): with a thousand receivers that halves the links' cost.
//
// Reconnect policy. A receiver whose link cannot be made, drops, or stays
// silent (no basic frame) for 15 s is connected again after a back-off: 1 s,
// then doubling to at most 60 s, each delay varied by up to 20 % so a fleet
// cut off together does not come back in step. The delay starts again from
// 1 s once the receiver sends measurements. One attempt is the connection's
// own connect sequence (it tries a few times, a second apart, before it
// reports the receiver unreachable), the same as the window's connect
// button. Every connect, failure, scheduled reconnect and recovery is one
// line on stderr (a service manager's journal keeps it). One timer for the
// whole fleet runs the checks.
//
// Fleet split. --group NAME (repeatable) takes the devices of those groups
// only; with none, every enabled device. Several monitors, on one host or
// several, given disjoint groups of one store, export each receiver exactly
// once, and one Prometheus scrapes them all. A group the store does not hold
// is logged, not fatal: the store on a host may lag behind. --shard K/N takes
// the devices whose ID falls into shard K of N (FleetShard.h: a fixed mix of
// the ID, modulo N), so N monitors split a store with no groups to keep; with
// --group too, a device must pass both.
//
// Metrics. An embedded HTTP server (civetweb, as under prometheus-cpp's pull
// exposer) on --metrics ADDR:PORT (127.0.0.1:9464 by default: loopback unless
// told otherwise). Every connection comes in through a front door
// (TcpRelay.h) that holds it until its request head has arrived, caps
// connections in all and per client, and serves IPv6 (the server is built
// without it), so idle or slow clients never hold a server thread; wrong
// passwords are logged with the client's address and answered 429 after a
// few. --web-config FILE adds TLS (client certificates
// optional) and passwords (bcrypt hashes), in the web configuration format of
// Prometheus' exporters; the file is read once, and anything wrong in it ends
// the start with status 1, naming the field. The console's pages (below)
// share the endpoint and its passwords. Besides the receivers' series, the
// endpoint serves vantor_monitor_build_info and the process_* metrics. Per receiver,
// labels device (name), group and id; gauges in base units from each basic
// frame: RF level (dBuV), multipath, MPX deviation total/positive/negative
// (hertz), pilot and SCA injection (hertz), audio levels (dB), MPX power (dBr),
// stereo and RDS flags, RDS PI (while RDS is received), vantor_receiver_up (1
// receiving, 0 not), vantor_receiver_reconnects_total, frames_total and the
// last frame's time, vantor_receiver_info (PI, PS, firmware as labels), and
// the share of the last minute's frames at or over the device's deviation
// limit (vantor_mpx_deviation_overshoot_ratio). The device's own thresholds
// (deviation limit, pilot thresholds, RF low) are gauges too, so one set of
// alerting rules judges each receiver by what its operator set up. A
// receiver that has not measured yet, or whose link is down, has no level
// series at all (absent, so Prometheus marks them stale and alerts on them
// stop matching) and reports up 0, so an alert on "unreachable" needs no
// absent() query. vantor_monitor_receivers{state="monitored"|"up"} and
// vantor_monitor_store_loaded_timestamp_seconds describe the monitor itself.
// Values are written in their shortest exact form.
//
// Console. The same endpoint serves a live, read-only console of the fleet
// for a browser (WebConsole.h): the fleet's table, the store's map with its
// markers, a receiver's meters, RDS, last hour and deviation distribution,
// and the alarms with their log. The pages are built into the program; their
// data come as JSON from /api/..., and what changes comes over a live
// channel (Server-Sent Events) at most four times a second, from a snapshot
// the main loop makes of every receiver, so no page ever reaches a receiver.
// A receiver's last hour costs about 86 kB from its first frame on. The
// channels end before the endpoint stops.
//
// Alarms. Every receiver is judged as the desktop judges it (src/alarms:
// the same conditions on the device's own thresholds and on the stations'
// expected identities, the same raise and clear times);
// vantor_alarm_active{device,group,id,kind} is 1 while an alarm is raised,
// vantor_alarm_held while the kind is held back (no link, no reception) and
// vantor_alarm_disabled while it is off (an unusable threshold). --alarms-ini
// FILE reads the times and limits from section [Alarms] of an INI file (the
// desktop's vantor.ini); a file named but not readable ends the start with
// status 1. The expected identities are the desktop's expected.ini in the
// configuration folder, read at start and whenever it changes, never written.
// Every raise, clear and the like is a journal line and a row of the daily
// alarm CSV (alarms-YYYY-MM-DD.csv under --data). --print-alert-rules prints
// the Prometheus rules made from the same library.
//
// Logs. Per receiver, a CSV row per interval (--log-interval, 1 s) and a CSV
// line per RDS change, in daily files (UTC days) under --data, and the
// fleet's alarm events in a daily file beside the receivers' folders. With
// them, each receiver's statistics of the UTC day (statistics-YYYY-MM-DD.txt:
// deviation, MPX power per minute, pilot, RF, availability, identity), saved
// whole every minute by a rename and continued after a restart
// (StatisticsKeeper.h). Days older than --retention-days are removed. A data
// folder that cannot be written stops the program at start; a write that
// fails later is logged and the monitoring goes on. Each receiver has two
// threads (its connection's) and three files are open at most at any moment,
// so the open-file limit is raised to what the system allows for a fleet of a
// thousand.
//
// Start. A device store that is missing or unreadable, or whose selection
// (enabled devices, --group, --shard) holds no receiver, ends the start with
// status 1 and says which file and which selection: a service that watches
// nothing should fail where its operator looks, not look healthy.
// --allow-empty starts it all the same, with a warning.
//
// systemd. As a Type=notify service the monitor says READY=1 once its
// endpoint listens and the store is loaded, keeps a STATUS= line of what it
// watches, feeds the watchdog from the main loop (SystemdNotify.h) and says
// STOPPING=1 on its way out. Under the journal its lines carry a severity
// prefix instead of a time stamp (MonitorLog.h).
//
// Stopping. SIGTERM and SIGINT arrive through a signalfd on the main thread;
// every receiver is told and its link ends in order, then the program exits
// with status 0. A second signal during that ends it at once.
#include "AlarmSettingsFile.h"
#include "AlertRules.h"
#include "ConfFolder.h"
#include "DailyReports.h"
#include "FleetLogger.h"
#include "FleetMonitor.h"
#include "FleetSelection.h"
#include "MetricsExporter.h"
#include "MonitorLog.h"
#include "MonitorOptions.h"
#include "OpenFileLimit.h"
#include "PrintableText.h"
#include "ReportCommand.h"
#include "StatisticsKeeper.h"
#include "StopSignals.h"
#include "SystemdNotify.h"
#include "WebAssets.h"
#include "WebConfig.h"
#include "WebConsole.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>

#include <unistd.h>

namespace {

int Fail(const QString& Text) {
    // The text may quote what was typed: spelled out, it cannot drive the terminal.
    std::fprintf(stderr, "vantor-monitor: %s\nTry 'vantor-monitor --help'.\n",
                 qPrintable(PrintableText(Text)));
    return 2;
}

void LogSelection(const QString& ConfDir, const TFleetSelection& Fleet) {
    LogToStderr(QStringLiteral("device store of %1").arg(ConfDir));
    if (!Fleet.StoreError.isEmpty() && Fleet.StoreProblem.isEmpty())
        LogWarning(QStringLiteral("the store was not read whole: %1").arg(Fleet.StoreError));
    for (const QString& note : Fleet.Notes)
        LogToStderr(note);
    const QString shard = Fleet.Shard.Count > 1
                              ? QStringLiteral("shard %1/%2: ").arg(Fleet.Shard.Index).arg(Fleet.Shard.Count)
                              : QString();
    LogToStderr(QStringLiteral("%1monitoring %2 receiver(s)").arg(shard).arg(Fleet.Targets.size()));
}

// What a web configuration asks for, without a name or a hash.
QString Summary(const TWebConfig& Config) {
    QStringList parts;
    if (!Config.Tls)
        parts << QStringLiteral("no TLS");
    else if (Config.Tls->ClientAuth() == TClientAuth::None)
        parts << QStringLiteral("TLS");
    else if (Config.Tls->ClientAuth() == TClientAuth::VerifyIfGiven)
        parts << QStringLiteral("TLS, client certificates verified when sent");
    else
        parts << QStringLiteral("TLS, client certificates required");
    parts << (Config.Users.empty() ? QStringLiteral("no passwords")
                                   : QStringLiteral("passwords of %1 user(s)").arg(Config.Users.size()));
    return parts.join(QStringLiteral(", "));
}

// What the monitor watches, for systemd's STATUS= line.
QString Watching(const TFleetSelection& Fleet, int Up, const QString& Url) {
    QStringList parts;
    if (!Fleet.Groups.isEmpty())
        parts << QStringLiteral("group(s) %1").arg(Fleet.Groups.join(QStringLiteral(", ")));
    if (Fleet.Shard.Count > 1)
        parts << QStringLiteral("shard %1/%2").arg(Fleet.Shard.Index).arg(Fleet.Shard.Count);
    const QString of =
        parts.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(parts.join(QStringLiteral(", ")));
    if (Fleet.Targets.empty())
        return QStringLiteral("watching no receiver%1; metrics on %2").arg(of, Url);
    return QStringLiteral("watching %1 receiver(s)%2, %3 up; metrics on %4")
        .arg(Fleet.Targets.size())
        .arg(of)
        .arg(Up)
        .arg(Url);
}

QString DataFolder(const TMonitorOptions& Options) {
    if (!Options.DataDir.isEmpty())
        return QDir(Options.DataDir).absolutePath();
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("vantor-monitor"));
}

} // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "report") == 0)
        return RunReportCommand(argc, argv);
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const TOptionsResult parsed = ParseMonitorOptions(args);
    if (!parsed.Ok())
        return Fail(parsed.Error);
    const TMonitorOptions& options = parsed.Options;
    if (options.Help) {
        std::fputs(MONITOR_HELP, stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("%s\n", qPrintable(MonitorVersionLine()));
        return 0;
    }
    if (options.PrintAlertRules) {
        std::fputs(AlertRulesText().c_str(), stdout);
        return 0;
    }

    // Before the core application starts any thread, so every thread inherits the mask.
    const int stopSignals = BlockStopSignals();
    // Each receiver's link takes sockets and event descriptors; the soft limit
    // of 1,024 open files would end a fleet of a few hundred.
    LogToStderr(QString::fromStdString(DescribeOpenFileLimit(RaiseOpenFileLimit())));
    QCoreApplication app(argc, argv);

    TEndpointSettings endpoint;
    endpoint.Address = options.MetricsAddress;
    endpoint.Port = options.MetricsPort;
    if (!options.WebConfig.isEmpty()) {
        const TWebConfigResult web = ReadWebConfig(options.WebConfig);
        if (!web.Ok()) {
            LogError(web.Error);
            return 1;
        }
        LogToStderr(QStringLiteral("web config %1: %2").arg(options.WebConfig, Summary(web.Config)));
        endpoint.Tls = web.Config.Tls;
        if (!web.Config.Users.empty()) {
            std::string problem;
            endpoint.Auth = TBasicAuth::Create(web.Config.Users, problem);
            if (!endpoint.Auth) {
                LogError(
                    QStringLiteral("web config: basic_auth_users: %1").arg(QString::fromStdString(problem)));
                return 1;
            }
        }
    }
    TAlarmSettings alarms = DefaultAlarmSettings();
    if (!options.AlarmsIni.isEmpty()) {
        const QString problem = ReadAlarmSettingsFile(options.AlarmsIni, alarms);
        if (!problem.isEmpty()) {
            LogError(QStringLiteral("--alarms-ini: %1").arg(problem));
            return 1;
        }
        LogToStderr(QStringLiteral("alarm settings from %1").arg(options.AlarmsIni));
    }
    const QString confDir = FindConfDir(options.ConfDir).Path;
    const TFleetSelection fleet = ReadFleet(confDir, options.Groups, options.Shard);
    LogSelection(confDir, fleet);
    if (const QString nothing = NothingToWatch(fleet); !nothing.isEmpty()) {
        if (!options.AllowEmpty) {
            LogError(nothing + QStringLiteral("; nothing to watch (--allow-empty starts all the same)"));
            return 1;
        }
        LogWarning(QStringLiteral("watching nothing: %1").arg(nothing));
    }
    const double storeLoaded = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;

    // The console answers beside /metrics from the moment the endpoint listens.
    const auto console =
        std::make_shared<TWebConsole>([](std::string_view Path) -> std::optional<TWebAssetRef> {
            const TWebAsset* asset = FindWebAsset(Path);
            if (asset == nullptr)
                return std::nullopt;
            return TWebAssetRef{asset->ContentType, asset->Data};
        });
    console->SetMap(fleet.Map);
    endpoint.Web = console;

    // The endpoint comes first: a monitor that cannot serve its metrics is of
    // no use, and a service manager should see it fail at once.
    QString error;
    const std::unique_ptr<TMetricsExporter> metrics = TMetricsExporter::Serve(endpoint, error);
    if (!metrics) {
        LogError(error);
        return 1;
    }
    LogToStderr(QStringLiteral("metrics on %1").arg(metrics->MetricsUrl()));

    std::unique_ptr<TFleetLogger> logger;
    if (options.LogIntervalSeconds > 0) {
        const QString dataDir = DataFolder(options);
        logger = std::make_unique<TFleetLogger>(
            TLogSettings{dataDir, options.LogIntervalSeconds * 1000, options.RetentionDays}, LogToStderr,
            [] { return QDateTime::currentDateTimeUtc(); });
        logger->SetWarningLog(LogWarning);
        const QString problem = logger->Prepare();
        if (!problem.isEmpty()) {
            LogError(problem);
            return 1;
        }
        LogToStderr(QStringLiteral("logs in %1").arg(dataDir));
    }

    TFleetMonitor monitor(TReconnectPolicy{}, LogToStderr, alarms);
    monitor.SetWarningLog(LogWarning);
    monitor.FollowExpectedIdentities(confDir);
    metrics->TrackAlarms(monitor.Alarms());
    console->TrackAlarms(monitor.Alarms());
    if (logger)
        logger->TrackAlarms(monitor.Alarms());
    if (stopSignals >= 0)
        WatchStopSignals(stopSignals, &app, [](const char* name) {
            NotifyStopping();
            LogToStderr(QStringLiteral("%1: disconnecting the receivers").arg(QString::fromLocal8Bit(name)));
            QCoreApplication::quit();
        });
    // The day statistics beside the logs, judged as the alarms judge: the
    // device's thresholds and expected identity, the fleet's MPX power limit.
    std::unique_ptr<TStatisticsKeeper> statistics;
    std::unique_ptr<TDailyReports> reports;
    if (logger) {
        statistics = std::make_unique<TStatisticsKeeper>(DataFolder(options), LogToStderr,
                                                         [] { return QDateTime::currentMSecsSinceEpoch(); });
        statistics->SetWarningLog(LogWarning);
        // For tests and demonstrations: a simulator on a virtual clock runs a
        // day in minutes, and its stamps say when each frame was.
        if (options.ReceiverClock) {
            statistics->SetReceiverClock(true);
            LogToStderr(QStringLiteral("day statistics on the receivers' clocks (--receiver-clock)"));
        }
        // Each finished day's reports beside its statistics; the console serves them.
        reports = std::make_unique<TDailyReports>(DataFolder(options), LogToStderr);
        reports->SetWarningLog(LogWarning);
        QObject::connect(statistics.get(), &TStatisticsKeeper::DayFinished, reports.get(),
                         &TDailyReports::DayFinished);
        console->SetReports(
            std::make_shared<TConsoleReports>(DataFolder(options), TodayFromKeeper(*statistics)));
    }
    monitor.Start(fleet.Targets);
    const TFleetAlarms& fleetAlarms = monitor.Alarms();
    for (const auto& device : monitor.Devices()) {
        metrics->Track(*device);
        console->Track(*device);
        if (logger)
            logger->Track(*device);
        if (statistics)
            statistics->Track(*device, [&fleetAlarms](const TMonitoredDevice& Device) {
                const TAlarmThresholds t =
                    AlarmThresholdsOf(Device.Target().Config, fleetAlarms.Expected(Device.Target().ID));
                return TStatisticsLimits{t.DeviationLimitHz, t.ValidityFloorDbuv,
                                         fleetAlarms.Settings().MPXPowerLimitDbr,
                                         fleetAlarms.Settings().AudioSilenceDb};
            });
        if (reports)
            reports->AddReceiver({device->Target().ID, device->Target().Name, device->Target().Group});
    }
    // Reports of days that ended while the monitor was stopped (on the
    // receivers' clocks "today" is not known until their frames say).
    if (reports && !options.ReceiverClock)
        reports->CatchUp(QDateTime::currentDateTimeUtc().date());
    metrics->StoreLoaded(storeLoaded);
    if (logger)
        logger->Start();
    if (statistics)
        statistics->Start();
    // The endpoint listens and the store is loaded: the service is up.
    const QString url = metrics->MetricsUrl();
    const TMetricsExporter* exporter = metrics.get();
    NotifyReady(Watching(fleet, 0, url));
    const std::chrono::microseconds watchdog = SystemdWatchdogInterval();
    const TSystemdWatchdog feeder(watchdog,
                                  [&fleet, exporter, url] { return Watching(fleet, exporter->Up(), url); });
    if (feeder.Active() && watchdog.count() > 0)
        LogToStderr(QStringLiteral("systemd watchdog: %1 s, fed every %2 s")
                        .arg(static_cast<double>(watchdog.count()) / 1e6)
                        .arg(feeder.FeedIntervalMs() / 1000.0));
    const int rc = QCoreApplication::exec();
    NotifyStopping();
    // The endpoint's stop waits for every request: the live channels end first.
    console->Shutdown();
    // What the last interval gathered is kept before the links end.
    if (logger)
        logger->WriteInterval();
    logger.reset();
    if (statistics)
        statistics->Stop();
    statistics.reset();
    monitor.Stop();
    LogToStderr(QStringLiteral("stopped"));
    if (stopSignals >= 0)
        close(stopSignals);
    return rc;
}
