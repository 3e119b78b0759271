#pragma once
// What the fleet benchmarks read about their own process (CPU time, threads,
// resident memory), the simulator serving the fleet's receivers, and the
// lag of the UI event loop.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <ctime>
#include <unistd.h>
#include <vector>

inline double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

inline int ThreadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Resident memory in KiB, from /proc/self/status.
inline long RssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// CPU seconds another process has used so far (user and system), from
// /proc/PID/stat; 0 when it cannot be read.
inline double ProcessCpuSeconds(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    const QByteArray stat = f.readAll();
    // The fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return 0.0;
    const double ticks = static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Seconds one thread has run on a CPU, from its schedstat (nanoseconds, not
// the clock ticks of stat, which lose up to a tick per thread per reading:
// too coarse to add up over hundreds of threads); 0 when it cannot be read.
inline double ThreadRunSeconds(const QString& taskDir) {
    QFile f(taskDir + QStringLiteral("/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return 0.0;
    return static_cast<double>(f.readAll().split(' ').value(0).toLongLong()) * 1e-9;
}

// Seconds another process's threads have run so far, summed by thread name
// (/proc/PID/task/TID/comm): which kind of thread the work lands on.
inline QMap<QByteArray, double> ThreadRunSecondsByName(qint64 pid) {
    QMap<QByteArray, double> out;
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& tid : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = tasks + QLatin1Char('/') + tid;
        QFile comm(dir + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly))
            out[comm.readAll().trimmed()] += ThreadRunSeconds(dir);
    }
    return out;
}

// A "Key:" line of /proc/PID/status as a number (VmRSS in KiB, Threads); 0 when absent.
inline long ProcessStatus(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLong();
    return 0;
}

// One vantor-sim process with `count` receivers on free loopback ports.
class SimFleet {
public:
    // Extra: further options of the simulator (fault options).
    bool Start(int count, const QStringList& extra = {}) {
        QStringList args = extra;
        for (int i = 0; i < count; ++i)
            args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
        FSim.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/vantor-sim"));
        FSim.setArguments(args);
        FSim.setProcessChannelMode(QProcess::SeparateChannels);
        FSim.start();
        QElapsedTimer t;
        t.start();
        while (Ports.size() < static_cast<size_t>(count) && t.elapsed() < 60000) {
            if (!FSim.canReadLine() && !FSim.waitForReadyRead(1000)) {
                if (FSim.state() != QProcess::Running)
                    return false;
                continue;
            }
            while (FSim.canReadLine()) {
                const QString line = QString::fromUtf8(FSim.readLine()).trimmed();
                if (line.startsWith(QLatin1String("listening: ")))
                    Ports.push_back(static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt()));
            }
        }
        return Ports.size() == static_cast<size_t>(count);
    }
    ~SimFleet() {
        FSim.kill();
        FSim.waitForFinished(5000);
    }
    [[nodiscard]] qint64 Pid() const { return FSim.processId(); }
    std::vector<quint16> Ports;

private:
    QProcess FSim;
};

// How late a 10 ms precise timer fires, over a measuring window.
class LoopLagProbe {
public:
    LoopLagProbe() {
        FTimer.setTimerType(Qt::PreciseTimer);
        FTimer.setInterval(kPeriodMs);
        QObject::connect(&FTimer, &QTimer::timeout, [this] {
            const qint64 now = FClock.nsecsElapsed();
            if (FLast >= 0)
                FLagsMs.push_back(std::max<double>(0.0, static_cast<double>(now - FLast) * 1e-6 - kPeriodMs));
            FLast = now;
        });
    }
    void Start() {
        FLagsMs.clear();
        FLast = -1;
        FClock.start();
        FTimer.start();
    }
    void Stop() { FTimer.stop(); }
    [[nodiscard]] double Max() const {
        return FLagsMs.empty() ? 0.0 : *std::max_element(FLagsMs.begin(), FLagsMs.end());
    }
    [[nodiscard]] double Percentile(double p) {
        if (FLagsMs.empty())
            return 0.0;
        std::sort(FLagsMs.begin(), FLagsMs.end());
        const auto i = static_cast<size_t>(p * static_cast<double>(FLagsMs.size() - 1));
        return FLagsMs[i];
    }

private:
    static constexpr int kPeriodMs = 10;
    QTimer FTimer;
    QElapsedTimer FClock;
    qint64 FLast = -1;
    std::vector<double> FLagsMs;
};
