#pragma once
// Frame timing buffer.
//
// Measurement frames arrive in bursts and with gaps over a network. The
// buffer queues them with their receiver time stamps, builds up about ten
// frame periods, then hands them to the device window at a steady pace, one
// frame period at a time on the receiver's clock. When the queue runs dry it
// buffers again; when frames keep arriving farther apart than asked for it
// raises OnRateUp so the window can ask for a slower rate.
//
// The timing arithmetic is Tick(): a plain function of the buffer's state,
// the wall-clock time and the elapsed-tick counter. The process tick of the
// owner's thread (ProcessTick.h) calls it every 100 ms, together with every
// other buffer and periodic job, so a fleet of windows costs one timer on
// the UI thread rather than a timer (or threads) per buffer; tests call it
// directly with a fake clock, or drive a process tick of their own.
// Everything, events included, runs on the owner's thread, so a handler may
// read frames 0..ShowFrame freely: they are only dropped after it returns.
//
// The period comes back. Once the queue has kept up for KeepUpTime() (it
// played without running dry and without frames coming more than two
// periods apart, since the last reset or event), the buffer raises OnRateDn,
// and again after each further KeepUpTime(); the window lowers the period by
// one step down to the configured one. A lowered period that the link cannot
// hold (OnRateUp before the next OnRateDn) doubles KeepUpTime() for the next
// step, up to KEEP_UP_MAX_MS, so that a link on the edge does not change its
// period every minute; an OnRateDn that finds the period already at its
// lowest (the handler left it) restores KEEP_UP_MS. A change of the period
// leaves the window's measurements as they are (only the queue restarts).
//
// No peer can make the queue grow without bound: past MAX_FRAMES frames or
// MAX_BYTES bytes the oldest frames are dropped and the next tick reports how
// many in TFrameInfo::Dropped.

#include "ProcessTick.h"

#include <QByteArray>
#include <QObject>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>

struct TtbFrame {
    int64_t TimeStamp = 0; // the receiver's time stamp, ms
    int64_t RT = 0;        // local wall-clock time it was queued, ms since the epoch
    QByteArray Frame;      // private copy of the whole response record
};

// Timing snapshot passed to every event.
struct TFrameInfo {
    int32_t FrameCount = 0;
    int32_t RelBufferTime = 0;
    int32_t RealBufferTime = 0;
    int32_t AvgRelDelta = 0;
    int32_t DRR = 0;
    double AvgInsTime = 0.0;
    int32_t FrameDelay = 0;
    int32_t ShowFrame = -1; // >= 0: newest frame to show; SHOW_* otherwise
    int32_t Dropped = 0;    // frames dropped by the queue bound since the previous tick
};

inline constexpr int32_t SHOW_NOT_YET = -1;
inline constexpr int32_t SHOW_BUFFERING = -2;
inline constexpr int32_t SHOW_RAN_DRY = -3;

class TTimeredBuffer : public QObject {
public:
    using TEvent = std::function<void(TTimeredBuffer* sender, const TFrameInfo* info)>;

    // Where "now" comes from: a wall clock for arrival times and a monotonic
    // millisecond counter for measuring the work of a tick.
    struct TClock {
        std::function<int64_t()> WallMs;
        std::function<int64_t()> TickMs;
    };
    [[nodiscard]] static TClock SystemClock();

    // One tick of the process tick: Tick() counts the elapsed time in these.
    static constexpr int TICK_MS = TProcessTick::PERIOD_MS;
    static_assert(TICK_MS == 100, "the frame periods are whole multiples of 100 ms");
    // The queue's bound. Five minutes of basic frames at the fastest period:
    // far more than a stalled network releases at once, and the show step
    // catches up over 20 periods anyway. The byte bound holds for frames of
    // any size a peer can announce.
    static constexpr int MAX_FRAMES = 3000;
    static constexpr int64_t MAX_BYTES = 8 * 1024 * 1024;

    // Starts ticking on the owner's thread unless startTicking is false
    // (tests then call ServeClear() and Tick() themselves). tick: the process
    // tick that serves it; nullptr for the one of the owner's thread.
    explicit TTimeredBuffer(bool startTicking = true, TClock clock = SystemClock(), QObject* parent = nullptr,
                            TProcessTick* tick = nullptr);
    ~TTimeredBuffer() override;

    // Stops ticking; no event is raised afterwards. Idempotent; called by the
    // destructor.
    void Stop();
    [[nodiscard]] bool IsTicking() const { return FSchedule.Scheduled(); }

    // Queues a copy of a frame.
    void AddFrame(const QByteArray& frame, int64_t timeStamp);
    // Drops every queued frame at the start of the next tick.
    void Clear();
    // Restarts buffering and the smoothed intervals.
    void Reset();

    // The queued frame at index, or nothing at or beyond the count.
    [[nodiscard]] std::optional<TtbFrame> GetFrame(int index) const;
    [[nodiscard]] int GetFrameCount() const { return static_cast<int>(FFrames.size()); }

    [[nodiscard]] int FrameRate() const { return FFrameRate; }
    void SetFrameRate(int ms) { FFrameRate = ms; }
    [[nodiscard]] bool Buffering() const { return FBuffering; }
    [[nodiscard]] int32_t FrameAbsence() const { return FFrameAbsence; }
    // Frames dropped by the queue bound since the buffer was made.
    [[nodiscard]] int64_t DroppedFrames() const { return FDroppedTotal; }

    void SetOnTime(TEvent e) { FOnTime = std::move(e); }
    void SetOnRateUp(TEvent e) { FOnRateUp = std::move(e); }
    void SetOnRateDn(TEvent e) { FOnRateDn = std::move(e); }

    // The step-down rule above: one minute of keeping up, doubled after each
    // step the link could not hold, at most half an hour.
    static constexpr int64_t KEEP_UP_MS = 60000;
    static constexpr int64_t KEEP_UP_MAX_MS = 30 * 60000;
    [[nodiscard]] int64_t KeepUpTime() const { return FKeepUpMs; }
    // A new link: the normal wait, counted from now.
    void RestartKeepUp();

    // --- one tick, as the timer runs it ---
    // Serves a pending Clear (start of the tick, before the wait).
    void ServeClear();
    // Steps after the wait: snapshot, show decision, events, rate check.
    // Advances the elapsed counter by one tick.
    void Tick();
    // Milliseconds the previous tick spent working (the process tick sets it).
    void SetFrameDelay(int32_t ms) { FFrameDelay = ms; }

private:
    void TimerTick();
    void ScheduleNextTick();
    void DoClear();
    void DropOldestBeyondBound();
    void Raise(const TEvent& e);
    void RaiseRateUp(int64_t tickNow);
    void RaiseRateDn(int64_t tickNow);

    TClock FClock;
    // When the process tick next serves this buffer.
    TTickSchedule FSchedule;
    std::deque<TtbFrame> FFrames;
    int64_t FQueuedBytes = 0;
    bool FRequestClear = false;
    bool FBuffering = true;
    int64_t FRelativeAnchor = 0;
    int FFrameRate = 100;
    TFrameInfo FFrameInfo;
    int32_t FAvgRelDelta = 0;
    double FAvgInsTime = 0.0;
    int64_t FLastFrameTS = 0;
    int64_t FLastFrameRT = 0;
    int32_t FFrameAbsence = 0;
    int32_t FElapsed = 0;
    int32_t FFrameDelay = 0;
    bool FStopped = false;
    int32_t FDroppedSinceTick = 0;
    int64_t FDroppedTotal = 0;
    // Step-down: since when (tick clock) the queue has kept up, how long it
    // must, and whether the last period change was a step down.
    int64_t FKeptUpSince = 0;
    int64_t FKeepUpMs = KEEP_UP_MS;
    bool FSteppedDown = false;

    TEvent FOnTime;
    TEvent FOnRateUp;
    TEvent FOnRateDn;
};

// "Buffering (45%)": the banner of a buffering tick.
[[nodiscard]] QString BufferingText(const TFrameInfo& info, int frameRate);
