#pragma once
// Keeps every monitored receiver's day statistics (DayStatistics.h) in the
// data folder, one file per receiver and UTC day:
//
//   <data>/<ID>-<name>/statistics-YYYY-MM-DD.txt
//
// Every basic frame is added with the receiver's deviation limit and validity
// floor (its alarm thresholds) and the fleet's MPX power limit and audio
// silence level; link changes add the time up (receiving) or lost, each
// stretch counted once, also across a flush; each RDS frame adds the identity
// as the device shows it.
//
// One timer for the fleet saves every receiver's day once a minute (by
// default), a sixtieth of the fleet at each tick: the main thread makes the
// text and the writer's thread (StatisticsWriter.h) puts it in a temporary
// file in the same folder that is renamed over the day's file, so a crash or
// power cut leaves the last save whole, never a half-written file, and the
// frames are never held up by the disk. A write that fails is a warning once
// and is tried again at the next save; the monitoring goes on.
//
// A restart continues the day from its file: each frame is counted by one
// process only (the frames after the last flush that a crash lost are lost,
// none counted twice). A file that does not read back is set aside as
// "<file>.damaged-<UTC time>" with a warning, and the day starts afresh.
// When the UTC day changes, the finished day is flushed once more and a new
// one starts. Stop (and the destructor) flush. Once the keeper's clock has
// passed midnight and every receiver's finished day is written, DayFinished
// says which day that was (the daily reports start from it).
//
// The receiver's clock (SetReceiverClock, the monitor's --receiver-clock, for
// tests and demonstrations with the simulator on a virtual clock): a frame's
// time is its receiver's time stamp, read as UTC milliseconds, and a
// receiver's day ends when its stamps pass midnight. The keeper's clock is the
// latest stamp of the receivers that are receiving (the earliest of them, so
// that a day is not finished while one of them still sends its last frames).
// The link counts as up from the first frame after a connect to each next
// frame, and as lost from the last frame before a drop to the first frame
// after it. After a restart of the monitor the first frame stands for at most
// MaxFrameGapMs of the link up, as it does for its frame time, the rest of the
// gap since the file's last frame is lost. Time is accounted at the frames, so
// a flush adds none.
//
// UI thread only, as the devices are.
#include "AlarmThresholds.h"
#include "BasicValues.h"
#include "DayStatistics.h"
#include "MonitorLog.h"
#include "MonitoredDevice.h"
#include "StatisticsWriter.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>

// What a frame is judged against.
struct TStatisticsLimits {
    double DeviationLimitHz = 0;
    double ValidityFloorDbuv = 0;
    double MPXPowerLimitDbr = 0;
    // L+R below it is audio silence (the silence alarm's level); NaN: none.
    double AudioSilenceDb = std::numeric_limits<double>::quiet_NaN();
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
    // Frames are timed by their receivers' stamps (see above); before Track
    // or AddReceiver.
    void SetReceiverClock(bool On) { FReceiverClock = On; }
    // Each receiver's day is saved once in every Ms, the fleet spread over
    // the interval in FlushSlices slices, so no moment carries the whole
    // fleet's saves.
    void SetFlushInterval(int Ms);
    static constexpr int FlushSlices = 60;

    // Follows the receiver's frames, link and identity; Device must outlive
    // the keeper.
    void Track(TMonitoredDevice& Device, TLimitsOf Limits);
    // What Track connects, by the receiver's store ID. Name: the store's
    // (it names the folder); Label: how the journal names the receiver
    // (empty: Name). Continues today's file when there is one (on the
    // receiver's clock: the file of the day of its first frame). RBDS: its
    // deviations are shown in % of 75 kHz.
    void AddReceiver(uint32_t ID, const QString& Name, bool Receiving, const QString& Label = {},
                     bool RBDS = false);
    // StampMs: the frame's receiver time stamp (used on the receiver's clock).
    void TakeFrame(uint32_t ID, const TBasicValues& Values, const TStatisticsLimits& Limits,
                   int64_t StampMs = -1);
    void SetLink(uint32_t ID, bool Receiving);
    void TakeIdentity(uint32_t ID, int32_t PI, const QString& PS, int64_t StampMs = -1);

    // Starts the flush timer.
    void Start();
    // Writes every receiver's current day now, and returns once it is on disk
    // (Stop and tests; the timer saves a slice of the fleet at a time on the
    // writer's thread).
    void Flush();
    // What each timer tick does: every FlushSlices-th call starts a round in
    // which every receiver's day is handed to the writer once, a
    // FlushSlices-th of the fleet a call.
    void SaveNextSlice();
    // Returns once the writer has written everything handed to it.
    void WaitForSaves() { FWriter->Drain(); }
    // Flushes and stops the timer; idempotent.
    void Stop();

    [[nodiscard]] QString PathOf(uint32_t ID, QDate Day) const;
    // The day being kept for a receiver (null when it is not kept).
    [[nodiscard]] const TDayStatistics* Current(uint32_t ID) const;

    // Once the keeper's clock has passed midnight UTC and every receiver's
    // finished day (Day) is written.
    Q_SIGNAL void DayFinished(QDate Day);

private:
    struct TReceiver {
        uint32_t ID = 0;
        QString Folder;
        QString Name;
        TDayStatistics Day;
        bool Up = false;
        // Wall clock: since when the link has been Up (or not). Receiver's
        // clock: the stamp of the last frame, -1 before the first this
        // process saw.
        int64_t LinkSinceMs = 0;
        // Receiver's clock: the link dropped since the last frame.
        bool Dropped = false;
        bool RBDS = false;
        bool Failing = false;
        // A save handed to the writer and not yet written.
        bool Pending = false;
    };
    // The receiver with its day made current as of Now (a finished day is
    // written and a new one begun); null when not kept.
    TReceiver* Roll(uint32_t ID, int64_t NowMs);
    // Receiver's clock: a frame at StampMs (the day rolled on it).
    void TakeStampedFrame(TReceiver& R, int64_t StampMs, const TBasicValues& Values,
                          const TStatisticsLimits& Limits);
    // Receiver's clock: the day of R ends at its midnight; the link's time up
    // to it is the finished day's.
    void RollStamped(TReceiver& R, QDate Today);
    // The keeper's clock now, and what happens when it passes midnight.
    [[nodiscard]] int64_t Now() const;
    void Advance();
    [[nodiscard]] TDayStatistics NewDay(TReceiver& R, QDate Day);
    void AccountLink(TReceiver& R, int64_t NowMs);
    // The day's text handed to the writer (Write), or written at once.
    void Write(TReceiver& R);
    void WriteNow(TReceiver& R);
    void Written(uint32_t ID, const QString& Error, bool Handed);
    [[nodiscard]] static QString DayPathOf(const TReceiver& R);
    [[nodiscard]] TDayStatistics ContinueDay(const QString& Name, const QString& Path, QDate Day);
    void Warn(const QString& Text);

    QString FDataDir;
    TMonitorLogSink FLog;
    TMonitorLogSink FWarn;
    TUtcClock FClock;
    QTimer FTimer;
    std::map<uint32_t, TReceiver> FReceivers;
    bool FStopped = false;
    bool FReceiverClock = false;
    // The day the keeper's clock is in (invalid before it has read one).
    QDate FClockDay;
    // The timer's round: its slice, the receivers it has still to save and
    // the ID to go on from.
    int FSlice = 0;
    size_t FRoundLeft = 0;
    uint32_t FRoundNext = 0;
    // Last: its thread ends, with everything handed over written, before the
    // receivers go.
    std::unique_ptr<TStatisticsWriter> FWriter = std::make_unique<TStatisticsWriter>();
};
