#include "ProcessTick.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <utility>

namespace {

int64_t MonotonicMs() {
    return static_cast<int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now().time_since_epoch())
                                    .count());
}

} // namespace

TProcessTick::TProcessTick(TNow now, bool run, QObject* parent)
    : QObject(parent), FNow(now ? std::move(now) : TNow(MonotonicMs)), FRun(run) {
    FTimer.setObjectName(QStringLiteral("process tick"));
    FTimer.setTimerType(Qt::PreciseTimer);
    FTimer.setSingleShot(true);
    QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Serve(); });
}

TProcessTick::~TProcessTick() {
    FTimer.stop();
    for (TEntry& e : FEntries) {
        if (e.Job != nullptr) {
            e.Job->Detach();
        }
    }
}

TProcessTick* TProcessTick::OfThisThread() {
    // The application's thread hands its tick to the application, and a
    // thread of our own frees its tick as it finishes: both while the event
    // loop's machinery is still there to stop the timer. A thread the
    // toolkit did not start has no timers; its tick goes with the thread.
    struct TOwner {
        QPointer<TProcessTick> Tick;
        bool Owned = false;
        ~TOwner() {
            if (Owned) {
                delete Tick.data();
            }
        }
    };
    thread_local TOwner owner;
    if (owner.Tick.isNull()) {
        QCoreApplication* app = QCoreApplication::instance();
        const bool appThread = app != nullptr && app->thread() == QThread::currentThread();
        owner.Tick = new TProcessTick({}, true, appThread ? app : nullptr);
        owner.Owned = !appThread;
        if (!appThread) {
            QObject::connect(QThread::currentThread(), &QThread::finished, owner.Tick.data(),
                             &QObject::deleteLater, Qt::DirectConnection);
        }
    }
    return owner.Tick.data();
}

void TProcessTick::Arm(int64_t waitMs) {
    if (FRun) {
        FTimer.start(static_cast<int>(std::clamp<int64_t>(waitMs, 0, PERIOD_MS)));
    }
}

size_t TProcessTick::Add(TTickSchedule* job) {
    FEntries.push_back(TEntry{NEVER, job});
    ++FRegistered;
    return FEntries.size() - 1;
}

void TProcessTick::Remove(size_t slot) {
    SetDue(slot, NEVER);
    --FRegistered;
    if (FServing) {
        // The walk goes on by index over this vector: leave a hole.
        FEntries[slot].Job = nullptr;
        FHoles = true;
        return;
    }
    if (slot + 1 != FEntries.size()) {
        FEntries[slot] = FEntries.back();
        FEntries[slot].Job->FSlot = slot;
    }
    FEntries.pop_back();
}

void TProcessTick::SetDue(size_t slot, int64_t due) {
    int64_t& d = FEntries[slot].Due;
    if (d == NEVER && due != NEVER) {
        // The first job of an idle tick starts the timer; while a tick is
        // being served the timer is already running.
        if (++FScheduled == 1 && !FServing) {
            Arm(PERIOD_MS);
        }
    } else if (d != NEVER && due == NEVER) {
        --FScheduled;
    }
    d = due;
}

void TProcessTick::Compact() {
    size_t out = 0;
    for (size_t i = 0; i < FEntries.size(); ++i) {
        if (FEntries[i].Job == nullptr) {
            continue;
        }
        if (out != i) {
            FEntries[out] = FEntries[i];
            FEntries[out].Job->FSlot = out;
        }
        ++out;
    }
    FEntries.resize(out);
    FHoles = false;
}

void TProcessTick::Serve() {
    const int64_t now = Now();
    // Armed before the work, so the next tick comes a period after this one
    // began however long the jobs take, and comes even while a job runs a
    // nested event loop (a message box): the other devices go on.
    Arm(PERIOD_MS);
    const bool outer = !FServing;
    const int64_t outerNow = std::exchange(FServingNow, now);
    FServing = true;
    ++FTicks;
    const int64_t horizon = now + PERIOD_MS / 2;
    // Jobs added during the walk lie beyond n: their first tick is a later one.
    // (Nothing is removed from the vector during the walk; a job that goes
    // leaves a hole.)
    const size_t n = FEntries.size();
    for (size_t i = 0; i < n && i < FEntries.size(); ++i) {
        // No reference is kept across a job: it may add jobs, and the vector
        // may move.
        TEntry& e = FEntries[i];
        if (e.Due > horizon) {
            continue;
        }
        TTickSchedule* job = e.Job;
        e.Due = NEVER;
        --FScheduled;
        job->FAction(now);
    }
    FServingNow = outerNow;
    if (!outer) {
        return;
    }
    FServing = false;
    if (FHoles) {
        Compact();
    }
    if (FScheduled == 0) {
        FTimer.stop();
    }
}

TTickSchedule::TTickSchedule(TAction action, TProcessTick* tick) : FAction(std::move(action)) {
    AttachTo(tick);
}

TTickSchedule::~TTickSchedule() {
    if (FTick != nullptr) {
        FTick->Remove(FSlot);
    }
}

void TTickSchedule::AttachTo(TProcessTick* tick) {
    if (FTick != nullptr) {
        FTick->Remove(FSlot);
    }
    FTick = tick != nullptr ? tick : TProcessTick::OfThisThread();
    FSlot = FTick->Add(this);
}

void TTickSchedule::Detach() {
    FTick = nullptr;
}

void TTickSchedule::ScheduleIn(int64_t ms) {
    if (FTick != nullptr) {
        const int64_t base = FTick->BaseTime();
        int64_t due = 0;
        if (__builtin_add_overflow(base, ms, &due)) {
            due = ms > 0 ? TProcessTick::NEVER - 1 : std::numeric_limits<int64_t>::min();
        }
        ScheduleAt(due);
    }
}

void TTickSchedule::ScheduleAt(int64_t dueMs) {
    if (FTick != nullptr) {
        FTick->SetDue(FSlot, std::min(dueMs, TProcessTick::NEVER - 1));
    }
}

void TTickSchedule::Cancel() {
    if (FTick != nullptr) {
        FTick->SetDue(FSlot, TProcessTick::NEVER);
    }
}

bool TTickSchedule::Scheduled() const {
    return FTick != nullptr && FTick->Due(FSlot) != TProcessTick::NEVER;
}

int64_t TTickSchedule::Due() const {
    return FTick != nullptr ? FTick->Due(FSlot) : TProcessTick::NEVER;
}

int64_t TTickSchedule::Now() const {
    return FTick != nullptr ? FTick->Now() : 0;
}
