#pragma once
// Synchronous calls from a connection's worker threads onto the UI thread.
//
// A worker posts a job and waits until the UI thread has run it; jobs run one at
// a time in the order they were posted. Normally the UI thread's event loop picks
// them up; while the UI thread itself waits for the workers to end (destruction)
// it serves the jobs directly, so neither side can block the other, and without
// running the rest of the event loop inside a destructor.

#include <QObject>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

class TConnHandOver {
public:
    // Context: an object living on the UI thread; the jobs run on its thread.
    explicit TConnHandOver(QObject* Context);
    ~TConnHandOver();

    TConnHandOver(const TConnHandOver&) = delete;
    TConnHandOver& operator=(const TConnHandOver&) = delete;

    // Any thread: runs Fn on the UI thread and returns after it has run. Called on
    // the UI thread itself, runs Fn at once.
    void Run(const std::function<void()>& Fn);

    // UI thread: runs every job waiting now, in order.
    void ServePending();

    // UI thread: serves jobs until Done() holds. Done is re-checked whenever a job
    // arrives, Wake() is called, or 10 ms have passed.
    void ServeUntil(const std::function<bool()>& Done);

    // Any thread: makes a waiting ServeUntil re-check its condition.
    void Wake();

private:
    struct TJob {
        const std::function<void()>* Fn = nullptr;
        bool Done = false;
    };

    QObject* FContext;
    std::mutex FLock;
    std::condition_variable FDoneCV;   // a job has run
    std::condition_variable FPostedCV; // a job was posted, or Wake()
    std::deque<TJob*> FJobs;
    bool FWoken = false;
};
