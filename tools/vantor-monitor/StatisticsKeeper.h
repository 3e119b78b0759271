#pragma once
// Keeps every monitored receiver's day statistics (DayStatistics.h) in the
// data folder, one file per receiver and UTC day:
//
//   <data>/<ID>-<name>/statistics-YYYY-MM-DD.txt
//
// Every basic frame is added with the receiver's deviation limit and validity
// floor (its alarm thresholds) and the fleet's MPX power limit; link changes
// add the time up (receiving) or lost, each stretch counted once, also across
// a flush; each RDS frame adds the identity as the device shows it.
//
// One timer for the fleet flushes every receiver's day (60 s by default):
// the text goes to a temporary file in the same folder that is renamed over
// the day's file, so a crash or power cut leaves the last flush whole, never
// a half-written file. A write that fails is a warning once and is tried
// again at the next flush; the monitoring goes on.
//
// A restart continues the day from its file: each frame is counted by one
// process only (the frames after the last flush that a crash lost are lost,
// none counted twice). A file that does not read back is set aside as
// "<file>.damaged-<UTC time>" with a warning, and the day starts afresh.
// When the UTC day changes, the finished day is flushed once more and a new
// one starts. Stop (and the destructor) flush.
//
// UI thread only, as the devices are.
#include "AlarmThresholds.h"
#include "BasicValues.h"
#include "DayStatistics.h"
#include "MonitorLog.h"
#include "MonitoredDevice.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <map>

// What a frame is judged against.
struct TStatisticsLimits {
    double DeviationLimitHz = 0;
    double ValidityFloorDbuv = 0;
    double MPXPowerLimitDbr = 0;
};

class TStatisticsKeeper : public QObject {
    Q_OBJECT
public:
    using TUtcClock = std::function<int64_t()>; // UTC milliseconds since the epoch
    // The limits of a tracked receiver, asked at each frame (the thresholds
    // and expected identities may change while the monitor runs).
    using TLimitsOf = std::function<TStatisticsLimits(const TMonitoredDevice&)>;
    static constexpr int DefaultFlushMs = 60'000;

    TStatisticsKeeper(QString DataDir, TMonitorLogSink Log, TUtcClock Clock, QObject* Parent = nullptr);
    ~TStatisticsKeeper() override;
    TStatisticsKeeper(const TStatisticsKeeper&) = delete;
    TStatisticsKeeper& operator=(const TStatisticsKeeper&) = delete;

    // Where trouble is told (a write that fails, a damaged file); unset, to Log.
    void SetWarningLog(TMonitorLogSink Warn) { FWarn = std::move(Warn); }
    void SetFlushInterval(int Ms) { FTimer.setInterval(Ms); }

    // Follows the receiver's frames, link and identity; Device must outlive
    // the keeper.
    void Track(TMonitoredDevice& Device, TLimitsOf Limits);
    // What Track connects, by the receiver's store ID. Name: the store's
    // (it names the folder); Label: how the journal names the receiver
    // (empty: Name). Continues today's file when there is one.
    void AddReceiver(uint32_t ID, const QString& Name, bool Receiving, const QString& Label = {});
    void TakeFrame(uint32_t ID, const TBasicValues& Values, const TStatisticsLimits& Limits);
    void SetLink(uint32_t ID, bool Receiving);
    void TakeIdentity(uint32_t ID, int32_t PI, const QString& PS);

    // Starts the flush timer.
    void Start();
    // Writes every receiver's current day (the timer calls it).
    void Flush();
    // Flushes and stops the timer; idempotent.
    void Stop();

    [[nodiscard]] QString PathOf(uint32_t ID, QDate Day) const;
    // The day being kept for a receiver (null when it is not kept).
    [[nodiscard]] const TDayStatistics* Current(uint32_t ID) const;

private:
    struct TReceiver {
        QString Folder;
        QString Name;
        TDayStatistics Day;
        bool Up = false;
        int64_t LinkSinceMs = 0;
        bool Failing = false;
    };
    // The receiver with its day made current as of Now (a finished day is
    // written and a new one begun); null when not kept.
    TReceiver* Roll(uint32_t ID, int64_t NowMs);
    void AccountLink(TReceiver& R, int64_t NowMs);
    void Write(TReceiver& R);
    [[nodiscard]] TDayStatistics ContinueDay(const QString& Name, const QString& Path, QDate Day);
    void Warn(const QString& Text);

    QString FDataDir;
    TMonitorLogSink FLog;
    TMonitorLogSink FWarn;
    TUtcClock FClock;
    QTimer FTimer;
    std::map<uint32_t, TReceiver> FReceivers;
    bool FStopped = false;
};
