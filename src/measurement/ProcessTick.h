#pragma once
// The process tick: one timer that serves every device's periodic work.
//
// A fleet of device windows has many small periodic jobs: every frame timing
// buffer ticks every 100 ms, every meter lets go of its peak after its hold
// time, a status line blinks. Given a timer each, a thousand devices keep tens
// of thousands of timers in the thread's sorted timer list and re-sort it
// thousands of times a second. Instead each job is a TTickSchedule that only
// keeps its own due time, and one TProcessTick per thread walks them every
// PERIOD_MS: a job that is not due costs one comparison, one that is not
// scheduled at all (a hidden meter at rest, a stopped buffer) the same.
//
// A job is served on the first tick that is no more than half a period before
// its due time, so jobs that schedule themselves from a tick (due = the tick's
// time + their period) stay on the tick's grid and are served together, and a
// job with a period of a whole number of ticks keeps that period exactly.
// Shorter periods than a tick are served every tick.
//
// Jobs run one after the other on the tick's thread. A job may schedule,
// cancel, create or destroy any job during a tick, itself included: a job
// made during a tick is first served on a later one, a job destroyed or
// cancelled before its turn is not served.
//
// The timer runs only while some job is scheduled; it is re-armed after each
// tick with the period shortened by the tick's own work, so the pace holds.
// Tests make a TProcessTick of their own with a fake clock and call Serve().

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <limits>
#include <vector>

class TTickSchedule;

class TProcessTick : public QObject {
public:
    static constexpr int PERIOD_MS = 100;
    // Monotonic milliseconds.
    using TNow = std::function<int64_t()>;

    // A tick of its own: `now` is its clock (the monotonic clock when empty);
    // with run false it never starts its timer and the owner calls Serve().
    explicit TProcessTick(TNow now = {}, bool run = true, QObject* parent = nullptr);
    // The jobs still registered are let go: they stay unscheduled for good.
    ~TProcessTick() override;
    TProcessTick(const TProcessTick&) = delete;
    TProcessTick& operator=(const TProcessTick&) = delete;

    // The tick every device on the calling thread shares, made on first use.
    // On the application's thread it is freed with the application; on any
    // other thread when that thread ends. Windows and buffers are made in
    // many places, deep inside pages; they find their tick here rather than
    // have it handed down through every constructor (tests hand one in).
    [[nodiscard]] static TProcessTick* OfThisThread();

    [[nodiscard]] int64_t Now() const { return FNow(); }
    // Serves every job due now. The timer calls it; so do tests.
    void Serve();

    // Jobs registered (scheduled or not) and scheduled.
    [[nodiscard]] int Registered() const { return FRegistered; }
    [[nodiscard]] int Scheduled() const { return FScheduled; }
    [[nodiscard]] bool TimerActive() const { return FTimer.isActive(); }
    // Ticks served so far.
    [[nodiscard]] int64_t Ticks() const { return FTicks; }

private:
    friend class TTickSchedule;
    static constexpr int64_t NEVER = std::numeric_limits<int64_t>::max();

    struct TEntry {
        int64_t Due = NEVER; // NEVER: not scheduled
        TTickSchedule* Job = nullptr;
    };

    // Called by TTickSchedule only.
    [[nodiscard]] size_t Add(TTickSchedule* job);
    void Remove(size_t slot);
    void SetDue(size_t slot, int64_t due);
    [[nodiscard]] int64_t Due(size_t slot) const { return FEntries[slot].Due; }
    // The time a job schedules from: the tick's own while it is served.
    [[nodiscard]] int64_t BaseTime() const { return FServing ? FServingNow : Now(); }

    void Compact();
    void Arm(int64_t waitMs);

    TNow FNow;
    bool FRun;
    QTimer FTimer;
    std::vector<TEntry> FEntries;
    int FRegistered = 0;
    int FScheduled = 0;
    int64_t FTicks = 0;
    bool FServing = false;
    int64_t FServingNow = 0;
    // Slots freed during a tick: compacted when the tick ends.
    bool FHoles = false;
};

// One periodic job's schedule: what it runs and when it is next due. It
// registers with a tick when made and leaves it when destroyed.
class TTickSchedule {
public:
    using TAction = std::function<void(int64_t nowMs)>;

    // tick: nullptr for the calling thread's shared tick.
    explicit TTickSchedule(TAction action, TProcessTick* tick = nullptr);
    ~TTickSchedule();
    TTickSchedule(const TTickSchedule&) = delete;
    TTickSchedule& operator=(const TTickSchedule&) = delete;

    // Due ms after now (after the tick's time when called from a tick). Once
    // served, a job is not scheduled until it schedules itself again.
    void ScheduleIn(int64_t ms);
    // Due at a time of the tick's clock.
    void ScheduleAt(int64_t dueMs);
    void Cancel();
    [[nodiscard]] bool Scheduled() const;
    // The due time; meaningless when not scheduled.
    [[nodiscard]] int64_t Due() const;
    // The tick's clock (0 once the tick is gone).
    [[nodiscard]] int64_t Now() const;

    // Moves the job to another tick (nullptr: this thread's), unscheduled.
    void AttachTo(TProcessTick* tick);
    [[nodiscard]] TProcessTick* Tick() const { return FTick; }

private:
    friend class TProcessTick;
    void Detach();

    TAction FAction;
    TProcessTick* FTick = nullptr;
    size_t FSlot = 0;
};
