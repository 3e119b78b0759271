/*
 * Runs a worker thread's function synchronously on the context object's thread. Run queues a
 * pointer to a job on its own stack, wakes any ServeUntil, posts ServePending to the event loop,
 * and sleeps until the job is marked done. ServePending pops jobs one at a time and runs each
 * outside the lock.
 */
#include "Conn_HandOver.h"

#include <QMetaObject>
#include <QThread>

#include <chrono>

TConnHandOver::TConnHandOver(QObject* Context) : FContext(Context) {}

TConnHandOver::~TConnHandOver() = default;

void TConnHandOver::Run(const std::function<void()>& Fn) {
    if (QThread::currentThread() == FContext->thread()) {
        Fn();
        return;
    }
    TJob job;
    // Only a pointer to Fn is kept; it stays valid because Run does not return before Done is set.
    job.Fn = &Fn;
    {
        std::lock_guard<std::mutex> lock(FLock);
        FJobs.push_back(&job);
    }
    FPostedCV.notify_all();
    // The event is dropped if the context object goes away first; by then the
    // owner has served every job itself (it stops the workers before it dies).
    QMetaObject::invokeMethod(
        FContext, [this] { ServePending(); }, Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(FLock);
    FDoneCV.wait(lock, [&job] { return job.Done; });
}

void TConnHandOver::ServePending() {
    for (;;) {
        TJob* job = nullptr;
        {
            std::lock_guard<std::mutex> lock(FLock);
            if (FJobs.empty()) {
                return;
            }
            job = FJobs.front();
            FJobs.pop_front();
        }
        (*job->Fn)();
        {
            // Done is set under the lock so the waiter's predicate cannot miss the change.
            std::lock_guard<std::mutex> lock(FLock);
            job->Done = true;
        }
        FDoneCV.notify_all();
    }
}

void TConnHandOver::ServeUntil(const std::function<bool()>& Done) {
    while (!Done()) {
        ServePending();
        std::unique_lock<std::mutex> lock(FLock);
        FPostedCV.wait_for(lock, std::chrono::milliseconds(10), [this] { return !FJobs.empty() || FWoken; });
        // Cleared after each wait, so one Wake prompts one re-check.
        FWoken = false;
    }
    // Jobs still queued when Done first holds are run before returning.
    ServePending();
}

void TConnHandOver::Wake() {
    {
        std::lock_guard<std::mutex> lock(FLock);
        FWoken = true;
    }
    FPostedCV.notify_all();
}
