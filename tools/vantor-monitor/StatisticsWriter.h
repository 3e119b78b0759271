#pragma once
// Writes the day statistics files on a thread of its own, in the order they
// were handed over, so that saving a fleet's days (about 0.7 ms of file work
// a receiver: 7 s a minute at 10,000 receivers) never holds up the main
// loop that takes the receivers' frames. The main thread only makes the
// text (about 50 us a receiver).
//
// Each file is written to a temporary file beside it and renamed over it,
// so a crash or power cut leaves the last whole save, never half a file.
// What became of a write is handed to the job's Done on the writer's thread.
#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class TStatisticsWriter {
public:
    struct TJob {
        QString Folder; // made when missing
        QString Path;
        std::string Text;
        // On the writer's thread after the write: empty, or why it failed.
        // A job without Path writes nothing and only calls Done, after every
        // job before it.
        std::function<void(const QString& Error)> Done;
    };

    TStatisticsWriter();
    // Writes what was handed over, then ends the thread.
    ~TStatisticsWriter();
    TStatisticsWriter(const TStatisticsWriter&) = delete;
    TStatisticsWriter& operator=(const TStatisticsWriter&) = delete;

    // Never waits for the disk.
    void Submit(TJob Job);
    // Returns once every job handed over before has been written.
    void Drain();

    // Writes Text to Path through a temporary file renamed over it, making
    // Folder; empty on success, else why not.
    [[nodiscard]] static QString WriteFile(const QString& Folder, const QString& Path,
                                           const std::string& Text);

private:
    void Run();

    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<TJob> FJobs;
    bool FBusy = false;
    bool FEnd = false;
    std::thread FThread;
};
