#include "FleetLogger.h"

#include "AlarmEventLog.h"
#include "DailyLogFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

// RDS changes kept while the log cannot be written (a disk full for hours):
// the newest are kept, memory stays bounded.
constexpr qsizetype MAX_WAITING_RDS_LINES = 10000;
// The same for the alarm rows of the whole fleet.
constexpr size_t MAX_WAITING_ALARM_LINES = 100000;

} // namespace

TFleetLogger::TFleetLogger(TLogSettings Settings, TMonitorLogSink Log, TWallClock Clock, QObject* Parent)
    : QObject(Parent), FSettings(std::move(Settings)), FLog(std::move(Log)), FClock(std::move(Clock)) {
    FTimer.setInterval(FSettings.IntervalMs);
    connect(&FTimer, &QTimer::timeout, this, &TFleetLogger::WriteInterval);
}

TFleetLogger::~TFleetLogger() = default;

QString TFleetLogger::Prepare() {
    const QString dir = FSettings.DataDir;
    if (!QDir().mkpath(dir))
        return QStringLiteral("cannot create the data folder %1").arg(dir);
    // A folder the service cannot write is found now, not after a day of
    // measurements that were never kept.
    QTemporaryFile probe(QDir(dir).filePath(QStringLiteral(".write-test-XXXXXX")));
    if (!probe.open())
        return QStringLiteral("cannot write in the data folder %1: %2").arg(dir, probe.errorString());
    FPrunedDay = FClock().toUTC().date();
    Prune(FPrunedDay);
    return {};
}

void TFleetLogger::Prune(QDate Today) {
    const TPruneResult pruned = PruneDailyLogs(FSettings.DataDir, Today, FSettings.RetentionDays);
    for (const QString& e : pruned.Errors)
        (FWarn ? FWarn : FLog)(e);
    if (pruned.Removed > 0)
        FLog(QStringLiteral("removed %1 daily log(s) older than %2 days")
                 .arg(pruned.Removed)
                 .arg(FSettings.RetentionDays));
}

QString TFleetLogger::FolderOf(const TMonitoredDevice& Device) const {
    return QDir(FSettings.DataDir).filePath(DeviceLogFolderName(Device.Target().ID, Device.Target().Name));
}

QString TFleetLogger::AlarmLogPath(QDate Day) const {
    return QDir(FSettings.DataDir).filePath(DailyLogFileName(QStringLiteral("alarms"), Day));
}

void TFleetLogger::TrackAlarms(const TFleetAlarms& Alarms) {
    connect(&Alarms, &TFleetAlarms::Changed, this, [this](const TFleetAlarmEvent& E) {
        const auto group = FGroups.find(E.DeviceID);
        FAlarmLines.emplace_back(QDateTime::fromMSecsSinceEpoch(E.Event.UtcMs, Qt::UTC).date(),
                                 AlarmCsvLine(E, group != FGroups.end() ? group->second : QString()));
    });
}

void TFleetLogger::Track(TMonitoredDevice& Device) {
    FGroups[Device.Target().ID] = Device.Target().Group;
    TDeviceLog& log = FDevices[&Device];
    log.Folder = FolderOf(Device);
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this,
            [this, &log](const RES_RMT_GET_PAR_BASIC& R) { OnBasic(log, R); });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this,
            [this, &Device, &log](const RES_RMT_PER_RDS& R) { OnRds(Device, log, R); });
}

void TFleetLogger::Start() {
    FTimer.start();
}

void TFleetLogger::OnBasic(TDeviceLog& Log, const RES_RMT_GET_PAR_BASIC& Record) {
    Log.Frames.Add(Record);
    const bool present = Log.Frames.Last().RDS;
    // The first frame only sets the state: "lost" or "received" are changes.
    if (Log.RdsPresent && *Log.RdsPresent != present)
        Log.RdsLines << RdsCsvLine(FClock(), QStringLiteral("RDS"),
                                   present ? QStringLiteral("received") : QStringLiteral("lost"));
    Log.RdsPresent = present;
}

void TFleetLogger::OnRds(TMonitoredDevice& Device, TDeviceLog& Log, const RES_RMT_PER_RDS& Record) {
    // RDS frames come without the timing buffer: their mode is the one of the
    // newest basic frame off the wire, as on the desktop.
    const TRdsIdentity now = RdsIdentityOf(Record, Device.Session().ReceiverSwitches().RDS);
    const QDateTime at = FClock();
    for (const auto& [field, value] : RdsChanges(Log.Rds, now))
        Log.RdsLines << RdsCsvLine(at, field, value);
    Log.Rds = now;
}

void TFleetLogger::WriteInterval() {
    const QDateTime now = FClock();
    const QDate today = now.toUTC().date();
    if (FPrunedDay.isValid() && today != FPrunedDay) {
        FPrunedDay = today;
        Prune(today);
    }
    for (auto& [device, log] : FDevices)
        Write(*device, log, now);
    WriteAlarms();
}

void TFleetLogger::WriteAlarms() {
    QString error;
    size_t written = 0;
    while (written < FAlarmLines.size() && error.isEmpty()) {
        // The rows of one day go to that day's file in one append.
        const QDate day = FAlarmLines[written].first;
        QStringList lines;
        size_t end = written;
        for (; end < FAlarmLines.size() && FAlarmLines[end].first == day; ++end)
            lines << FAlarmLines[end].second;
        error = AppendToDailyLog(AlarmLogPath(day), AlarmCsvHeader(), lines);
        if (error.isEmpty())
            written = end;
    }
    FAlarmLines.erase(FAlarmLines.begin(), FAlarmLines.begin() + static_cast<std::ptrdiff_t>(written));
    // Each row matters: they wait for the next write, the newest kept when
    // the disk stays full for long.
    if (FAlarmLines.size() > MAX_WAITING_ALARM_LINES)
        FAlarmLines.erase(FAlarmLines.begin(), FAlarmLines.end() - MAX_WAITING_ALARM_LINES);
    if (!error.isEmpty() && !FAlarmsFailing)
        (FWarn ? FWarn : FLog)(QStringLiteral("alarm log not written: %1").arg(error));
    else if (error.isEmpty() && FAlarmsFailing)
        FLog(QStringLiteral("alarm log written again"));
    FAlarmsFailing = !error.isEmpty();
}

void TFleetLogger::Write(TMonitoredDevice& Device, TDeviceLog& Log, const QDateTime& Now) {
    if (Log.Frames.Frames() == 0 && Log.RdsLines.isEmpty())
        return;
    const QDate day = Now.toUTC().date();
    QString error;
    if (Log.Frames.Frames() > 0) {
        const int32_t pi = Log.Frames.Last().RDS ? Device.LastPI() : -1;
        error = AppendToDailyLog(
            QDir(Log.Folder).filePath(DailyLogFileName(QStringLiteral("measurements"), day)),
            MeasurementCsvHeader(), {MeasurementCsvRow(Now, Log.Frames, pi, Device.OvershootRatio())});
        Log.Frames.Clear();
    }
    if (error.isEmpty() && !Log.RdsLines.isEmpty()) {
        error = AppendToDailyLog(QDir(Log.Folder).filePath(DailyLogFileName(QStringLiteral("rds"), day)),
                                 RdsCsvHeader(), Log.RdsLines);
        // RDS changes are few and each one matters: they wait for the next
        // write rather than being dropped with a failed one.
        if (error.isEmpty())
            Log.RdsLines.clear();
        else if (Log.RdsLines.size() > MAX_WAITING_RDS_LINES)
            Log.RdsLines.remove(0, Log.RdsLines.size() - MAX_WAITING_RDS_LINES);
    }
    if (!error.isEmpty() && !Log.Failing)
        (FWarn ? FWarn : FLog)(QStringLiteral("%1: log not written: %2").arg(Device.Label(), error));
    else if (error.isEmpty() && Log.Failing)
        FLog(QStringLiteral("%1: log written again").arg(Device.Label()));
    Log.Failing = !error.isEmpty();
}
