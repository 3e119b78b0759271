#pragma once
// Writes the measurement and RDS logs of every monitored receiver, and the
// fleet's alarm log (AlarmEventLog.h): one CSV per UTC day in the data folder.
//
// Frames are gathered as they arrive; one timer for the whole fleet writes,
// each interval, one measurement row per receiver that sent frames and the
// RDS changes seen since the last write. Each file is opened, appended and
// closed per write, so a log rotated or removed by hand is simply started
// again and a thousand receivers hold no thousand open files. A write that
// fails is logged once and retried at the next interval; the monitoring goes
// on. Old days are removed at start and whenever the UTC day changes.
#include "FleetAlarms.h"
#include "MeasurementLog.h"
#include "MonitorLog.h"
#include "MonitoredDevice.h"
#include "RdsChangeLog.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

struct TLogSettings {
    QString DataDir;
    int IntervalMs = 1000;
    int RetentionDays = 90; // 0 keeps every day
};

class TFleetLogger : public QObject {
    Q_OBJECT
public:
    using TWallClock = std::function<QDateTime()>;

    TFleetLogger(TLogSettings Settings, TMonitorLogSink Log, TWallClock Clock, QObject* Parent = nullptr);
    // Where a write that fails is told (a warning in the journal); unset, to Log.
    void SetWarningLog(TMonitorLogSink Warn) { FWarn = std::move(Warn); }
    ~TFleetLogger() override;
    TFleetLogger(const TFleetLogger&) = delete;
    TFleetLogger& operator=(const TFleetLogger&) = delete;

    // Creates the data folder and removes days past the retention; empty
    // text when the folder is usable, else why not.
    [[nodiscard]] QString Prepare();
    // Follows the receiver's frames; Device must outlive the logger or be
    // forgotten first.
    void Track(TMonitoredDevice& Device);
    // Follows the alarms' log: each event becomes a row of the alarm CSV of
    // its UTC day, written with the interval's other lines. Alarms must
    // outlive the logger.
    void TrackAlarms(const TFleetAlarms& Alarms);
    // Starts the interval timer.
    void Start();
    // Writes what was gathered since the last write (the timer calls it;
    // tests and the end of the program call it directly).
    void WriteInterval();

    [[nodiscard]] QString FolderOf(const TMonitoredDevice& Device) const;
    // The alarm CSV of a UTC day.
    [[nodiscard]] QString AlarmLogPath(QDate Day) const;

private:
    struct TDeviceLog {
        QString Folder;
        TIntervalFrames Frames;
        std::optional<TRdsIdentity> Rds;
        std::optional<bool> RdsPresent;
        QStringList RdsLines;
        bool Failing = false;
    };
    void OnBasic(TDeviceLog& Log, const RES_RMT_GET_PAR_BASIC& Record);
    void OnRds(TMonitoredDevice& Device, TDeviceLog& Log, const RES_RMT_PER_RDS& Record);
    void Write(TMonitoredDevice& Device, TDeviceLog& Log, const QDateTime& Now);
    void WriteAlarms();
    // Removes the days past the retention and logs what it did.
    void Prune(QDate Today);

    TLogSettings FSettings;
    TMonitorLogSink FLog;
    TMonitorLogSink FWarn;
    TWallClock FClock;
    QTimer FTimer;
    QDate FPrunedDay;
    std::map<TMonitoredDevice*, TDeviceLog> FDevices;
    // The tracked receivers' groups by store ID, for the alarm rows.
    std::unordered_map<uint32_t, QString> FGroups;
    // Alarm rows not written yet, with their UTC day, oldest first.
    std::vector<std::pair<QDate, QString>> FAlarmLines;
    bool FAlarmsFailing = false;
};
