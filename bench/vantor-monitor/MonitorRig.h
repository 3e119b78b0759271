#pragma once
// The monitor as its users run it: a store of N TCP devices written into a
// fresh configuration folder, the real vantor-monitor program started on it
// as a child process, and its metrics endpoint scraped over plain HTTP the
// way a Prometheus server scrapes it.
#include "DeviceConfig.h"
#include "DeviceStore.h"
#include "FleetStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <vector>

// N TCP devices on 127.0.0.1, device i on ports[i], basic frames at
// RefreshCode x 100 ms.
inline TStoreContent MonitorFleetStore(const std::vector<quint16>& ports, int32_t refreshCode) {
    return FleetStore(static_cast<int>(ports.size()), [&](int d, TDeviceConfig& c) {
        c.TCPIP = 0x7F000001;
        c.TCPPort = ports[static_cast<size_t>(d)];
        c.RefreshRateB = refreshCode;
    });
}

// One answer of the metrics endpoint.
struct TScrape {
    QByteArray Body;   // the page, after the headers
    bool Gzip = false; // the page came compressed
    double Ms = 0.0;   // connect to the last byte
    bool Ok = false;   // a complete 200 answer
};

// One scrape, as a Prometheus server makes it: a fresh connection per
// scrape, HTTP/1.0 so the server closes it after the page; with gzip the
// server is told compressed pages are welcome (Prometheus always says so).
inline TScrape Scrape(quint16 port, bool gzip, int timeoutMs = 30000) {
    TScrape out;
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!s.waitForConnected(timeoutMs))
        return out;
    s.write(gzip ? "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\nAccept-Encoding: gzip\r\n\r\n"
                 : "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(timeoutMs))
        reply += s.readAll();
    reply += s.readAll();
    out.Ms = static_cast<double>(t.nsecsElapsed()) * 1e-6;
    const qsizetype split = reply.indexOf("\r\n\r\n");
    if (split < 0 || !reply.startsWith("HTTP/1.") || !reply.left(split).contains(" 200 "))
        return out;
    const QByteArray headers = reply.left(split).toLower();
    out.Gzip = headers.contains("content-encoding: gzip");
    out.Body = reply.mid(split + 4);
    out.Ok = true;
    return out;
}

// Basic frames the page reports received, summed over the receivers
// ("vantor_receiver_frames_total{...} N"); -1 when the page has none.
inline double SumFrames(const QByteArray& page) {
    double sum = -1.0;
    for (const QByteArray& line : page.split('\n'))
        if (line.startsWith("vantor_receiver_frames_total{")) {
            const qsizetype space = line.lastIndexOf(' ');
            sum = std::max(sum, 0.0) + line.mid(space + 1).toDouble();
        }
    return sum;
}

// Receivers the page reports up: sample lines "vantor_receiver_up{...} 1".
inline int CountUp(const QByteArray& page) {
    int n = 0;
    for (const QByteArray& line : page.split('\n'))
        if (line.startsWith("vantor_receiver_up{") && line.endsWith("} 1"))
            ++n;
    return n;
}

// The vantor-monitor program on a store. Its log goes to a file rather than
// a pipe: a thousand receivers log a thousand lines at once, and a pipe
// nobody reads at that moment would stall the program being measured.
class TMonitorRun {
public:
    // Writes the store into a fresh folder and starts the program on it;
    // with data logging, logs go to a folder of their own.
    bool Start(const TStoreContent& content, bool dataLogs) {
        if (!FConf.isValid() || !FData.isValid() || !FWork.isValid() ||
            !WriteStoreFile(StoreFilePath(FConf.path()), content).isEmpty())
            return false;
        QStringList args{QStringLiteral("--conf"), FConf.path(), QStringLiteral("--metrics"),
                         QStringLiteral("127.0.0.1:0")};
        // Logs, when the program writes them, go to a folder of the run's own
        // (never the user's default); without logs, the interval 0 turns them off.
        if (HasOption("--data"))
            args << QStringLiteral("--data") << FData.path();
        if (!dataLogs && HasOption("--log-interval"))
            args << QStringLiteral("--log-interval") << QStringLiteral("0");
        // A store without receivers is an error at start unless asked for.
        if (content.Devices.empty() && HasOption("--allow-empty"))
            args << QStringLiteral("--allow-empty");
        FProc.setProgram(Program());
        FProc.setArguments(args);
        FProc.setStandardOutputFile(QProcess::nullDevice());
        FProc.setStandardErrorFile(LogPath());
        FProc.start();
        if (!FProc.waitForStarted(30000))
            return false;
        // The port asked for as 0 is logged once the endpoint serves.
        const QByteArray marker = "metrics on http://127.0.0.1:";
        return QTest::qWaitFor(
                   [&] {
                       const QByteArray log = Log();
                       const qsizetype at = log.indexOf(marker);
                       if (at >= 0 && log.indexOf("/metrics", at + marker.size()) >= 0)
                           FPort =
                               static_cast<quint16>(log.mid(at + marker.size()).split('/').value(0).toUInt());
                       return FPort != 0 || FProc.state() == QProcess::NotRunning;
                   },
                   60000) &&
               FPort != 0;
    }

    // Ends the program as a service manager does (SIGTERM); the seconds the
    // orderly stop took, or -1 when it had to be killed.
    double Stop() {
        if (FProc.state() == QProcess::NotRunning)
            return 0.0;
        QElapsedTimer t;
        t.start();
        // An ended program's id is 0, and kill(0) would signal this whole process group.
        if (FProc.processId() > 0)
            ::kill(static_cast<pid_t>(FProc.processId()), SIGTERM);
        if (FProc.waitForFinished(120000))
            return static_cast<double>(t.elapsed()) * 1e-3;
        FProc.kill();
        FProc.waitForFinished(10000);
        return -1.0;
    }
    ~TMonitorRun() { Stop(); }

    [[nodiscard]] qint64 Pid() const { return FProc.processId(); }
    [[nodiscard]] quint16 Port() const { return FPort; }
    [[nodiscard]] bool Running() const { return FProc.state() == QProcess::Running; }
    [[nodiscard]] QString LogPath() const { return FWork.filePath(QStringLiteral("monitor.log")); }
    [[nodiscard]] QByteArray Log() const {
        QFile f(LogPath());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    [[nodiscard]] QString DataPath() const { return FData.path(); }

    static QString Program() {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/vantor-monitor");
    }
    // Whether this build of the program has an option (its --help lists it).
    static bool HasOption(const char* option) {
        static const QByteArray help = [] {
            QProcess p;
            p.start(Program(), {QStringLiteral("--help")});
            return p.waitForFinished(10000) ? p.readAllStandardOutput() : QByteArray();
        }();
        return help.contains(QByteArray(option) + ' ');
    }
    // Whether this build of the program writes measurement logs.
    static bool HasDataLogs() { return HasOption("--data"); }

private:
    QTemporaryDir FConf;
    QTemporaryDir FData;
    QTemporaryDir FWork; // the program's log
    QProcess FProc;
    quint16 FPort = 0;
};
