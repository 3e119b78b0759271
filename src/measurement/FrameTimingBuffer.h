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
// the wall-clock time and the elapsed-tick counter. The worker thread calls it
// every 100 ms; tests call it directly with a fake clock. Events always run on
// the thread the buffer belongs to (the window's thread): from the worker they
// are posted there and the worker waits for the handler to return, so the
// handler may read frames 0..ShowFrame without the lock.

#include <QByteArray>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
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
};

inline constexpr int32_t SHOW_NOT_YET = -1;
inline constexpr int32_t SHOW_BUFFERING = -2;
inline constexpr int32_t SHOW_RAN_DRY = -3;

class TTimeredBuffer : public QThread {
public:
    using TEvent = std::function<void(TTimeredBuffer* sender, const TFrameInfo* info)>;

    // Where "now" comes from: a wall clock for arrival times and a monotonic
    // millisecond counter for measuring the work of a tick.
    struct TClock {
        std::function<int64_t()> WallMs;
        std::function<int64_t()> TickMs;
    };
    [[nodiscard]] static TClock SystemClock();

    static constexpr int TICK_MS = 100;

    // Starts the worker thread unless startThread is false (tests then call
    // ServeClear() and Tick() themselves).
    explicit TTimeredBuffer(bool startThread = true, TClock clock = SystemClock(), QObject* parent = nullptr);
    ~TTimeredBuffer() override;

    // Stops the worker and waits for it while serving the events it is
    // handing over. Idempotent; called by the destructor. Call it on the
    // owner's thread, never from inside one of the buffer's own handlers
    // (the worker is waiting for that handler to return).
    void Stop();

    // Queues a copy of a frame; called on the window's thread.
    void AddFrame(const QByteArray& frame, int64_t timeStamp);
    // Asks the worker to drop every queued frame at its next tick.
    void Clear();
    // Restarts buffering and the smoothed intervals.
    void Reset();

    // The queued frame at index, or nothing at or beyond Count.
    [[nodiscard]] std::optional<TtbFrame> GetFrame(int index) const;
    [[nodiscard]] std::optional<TtbFrame> Frames(int index) const { return GetFrame(index); }
    [[nodiscard]] int GetFrameCount() const;
    [[nodiscard]] int Count() const { return GetFrameCount(); }

    [[nodiscard]] int FrameRate() const { return FFrameRate.load(); }
    void SetFrameRate(int ms) { FFrameRate.store(ms); }
    [[nodiscard]] bool Buffering() const { return FBuffering.load(); }
    [[nodiscard]] int32_t FrameAbsence() const { return FFrameAbsence.load(); }

    void SetOnTime(TEvent e) { FOnTime = std::move(e); }
    void SetOnRateUp(TEvent e) { FOnRateUp = std::move(e); }
    // Declared for the window's handler; no condition of the buffer raises it.
    void SetOnRateDn(TEvent e) { FOnRateDn = std::move(e); }

    // --- one tick, as the worker runs it ---
    // Serves a pending Clear (start of the tick, before the sleep).
    void ServeClear();
    // Steps after the sleep: snapshot, show decision, events, rate check.
    // Advances the elapsed counter by one tick.
    void Tick();
    // Milliseconds the previous tick spent working (the worker sets it).
    void SetFrameDelay(int32_t ms) { FFrameDelay = ms; }

protected:
    void run() override;

private:
    void DoClear();
    void ResetLocked();
    void Raise(const TEvent& e);

    TClock FClock;
    mutable std::mutex FCS;
    std::deque<TtbFrame> FFrames;
    std::atomic<bool> FRequestClear{false};
    std::atomic<bool> FBuffering{true};
    int64_t FRelativeAnchor = 0;
    std::atomic<int> FFrameRate{100};
    TFrameInfo FFrameInfo;
    int32_t FAvgRelDelta = 0;
    double FAvgInsTime = 0.0;
    int64_t FLastFrameTS = 0;
    int64_t FLastFrameRT = 0;
    std::atomic<int32_t> FFrameAbsence{0};
    int32_t FElapsed = 0;
    int32_t FFrameDelay = 0;

    TEvent FOnTime;
    TEvent FOnRateUp;
    TEvent FOnRateDn;

    // Wakes the worker's sleep when it is asked to stop.
    std::mutex FStopLock;
    std::condition_variable FStopCV;
    std::atomic<bool> FStop{false};
};

// "Buffering (45%)": the banner of a buffering tick.
[[nodiscard]] QString BufferingText(const TFrameInfo& info, int frameRate);
