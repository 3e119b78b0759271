/*
 * One thread writes the handed-over jobs in the order given. Submit queues a job under the lock
 * and wakes the thread; Run takes one job at a time, writes it unless its path is empty, and calls
 * its Done with the error text. Drain waits until the queue is empty and no job is being written.
 * The destructor sets the end flag and joins once every queued job is done.
 */
#include "StatisticsWriter.h"

#include <QDir>
#include <QSaveFile>

TStatisticsWriter::TStatisticsWriter() : FThread([this] { Run(); }) {}

TStatisticsWriter::~TStatisticsWriter() {
    {
        const std::lock_guard lock(FLock);
        FEnd = true;
    }
    FWake.notify_one();
    FThread.join();
}

void TStatisticsWriter::Submit(TJob Job) {
    {
        const std::lock_guard lock(FLock);
        FJobs.push_back(std::move(Job));
    }
    FWake.notify_one();
}

void TStatisticsWriter::Drain() {
    std::unique_lock lock(FLock);
    // The busy flag is needed as well: a popped job is still being written.
    FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
}

QString TStatisticsWriter::WriteFile(const QString& Folder, const QString& Path, const std::string& Text) {
    if (!QDir().mkpath(Folder))
        return QStringLiteral("cannot create the folder %1").arg(Folder);
    QSaveFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot open %1: %2").arg(Path, f.errorString());
    if (f.write(Text.data(), static_cast<qint64>(Text.size())) != static_cast<qint64>(Text.size()) ||
        !f.commit())
        return QStringLiteral("cannot write %1: %2").arg(Path, f.errorString());
    return {};
}

void TStatisticsWriter::Run() {
    for (;;) {
        TJob job;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FEnd || !FJobs.empty(); });
            // Once ending is set, the loop still takes queued jobs until none is left.
            if (FJobs.empty())
                return; // ending, and everything handed over is written
            job = std::move(FJobs.front());
            FJobs.pop_front();
            FBusy = true;
        }
        // An empty path writes nothing; only Done runs, after every earlier job.
        const QString error = job.Path.isEmpty() ? QString() : WriteFile(job.Folder, job.Path, job.Text);
        // Done runs on this thread before busy clears, so Drain returns only after it.
        if (job.Done)
            job.Done(error);
        {
            const std::lock_guard lock(FLock);
            FBusy = false;
            if (FJobs.empty())
                FIdle.notify_all();
        }
    }
}
