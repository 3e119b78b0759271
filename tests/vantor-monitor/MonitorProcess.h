#pragma once
// The monitor program as a child process, and its metrics endpoint read the
// way Prometheus reads it: plain HTTP on loopback.
#include "SignalProcess.h"
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <utility>
#include <vector>

namespace monitortest {

constexpr int kWait = 20000;

// One scrape of the endpoint, as Prometheus makes it: plain HTTP on loopback.
inline QString Scrape(quint16 Port) {
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, Port);
    if (!s.waitForConnected(kWait))
        return {};
    s.write("GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray reply;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(kWait))
        reply += s.readAll();
    reply += s.readAll();
    return QString::fromUtf8(reply);
}

// The value of the one sample line that starts with Series, or NaN.
inline double Sample(const QString& Page, const QString& Series) {
    for (const QString& line : Page.split(QLatin1Char('\n')))
        if (line.startsWith(Series + QLatin1Char(' ')))
            return line.mid(Series.size() + 1).toDouble();
    return std::nan("");
}

class MonitorProcess {
public:
    // Env: variables set besides the test's own (NOTIFY_SOCKET, say);
    // WATCHDOG_PID "self" is set to the monitor's own process ID, as systemd
    // sets it (the program is started through a shell that execs it).
    explicit MonitorProcess(const QStringList& Args,
                            const std::vector<std::pair<QString, QString>>& Env = {}) {
        // The logs' default folder is the user's data folder: a test keeps
        // its own, so nothing lands in the home of whoever runs the tests.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), FData.path());
        bool ownPid = false;
        for (const auto& [name, value] : Env) {
            if (name == QLatin1String("WATCHDOG_PID") && value == QLatin1String("self"))
                ownPid = true;
            else
                env.insert(name, value);
        }
        FProc.setProcessEnvironment(env);
        const QString program = qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-monitor");
        if (ownPid) {
            FProc.setProgram(QStringLiteral("/bin/sh"));
            FProc.setArguments(QStringList{QStringLiteral("-c"),
                                           QStringLiteral("export WATCHDOG_PID=$$; exec \"$0\" \"$@\""),
                                           program} +
                               Args);
        } else {
            FProc.setProgram(program);
            FProc.setArguments(Args);
        }
        FProc.start();
    }
    ~MonitorProcess() {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.kill();
            FProc.waitForFinished(kWait);
        }
    }
    MonitorProcess(const MonitorProcess&) = delete;
    MonitorProcess& operator=(const MonitorProcess&) = delete;

    [[nodiscard]] bool WaitForLog(const QString& Text) {
        return QTest::qWaitFor(
                   [&] {
                       FLog += QString::fromUtf8(FProc.readAllStandardError());
                       return FLog.contains(Text) || FProc.state() == QProcess::NotRunning;
                   },
                   kWait) &&
               FLog.contains(Text);
    }
    [[nodiscard]] bool StopWith(int Signal) {
        if (!SignalProcess(FProc, Signal))
            return false;
        const bool ended = QTest::qWaitFor([&] { return FProc.state() == QProcess::NotRunning; }, kWait);
        FLog += QString::fromUtf8(FProc.readAllStandardError());
        return ended;
    }
    [[nodiscard]] const QString& Log() const { return FLog; }
    // Where the program logged its metrics to be ("https://[::1]:41234/metrics").
    [[nodiscard]] QUrl MetricsUrl() {
        if (!WaitForLog(QStringLiteral("/metrics\n")))
            return {};
        return QUrl(FLog.section(QStringLiteral("metrics on "), 1).section(QLatin1Char('\n'), 0, 0));
    }
    // The port the program logged for its metrics (asked for with port 0), or 0.
    [[nodiscard]] quint16 MetricsPort() { return static_cast<quint16>(std::max(MetricsUrl().port(), 0)); }
    [[nodiscard]] QProcess& Proc() { return FProc; }
    // Where the logs go unless --data says otherwise.
    [[nodiscard]] QString DefaultDataDir() const { return FData.filePath(QStringLiteral("vantor-monitor")); }

private:
    QTemporaryDir FData;
    QProcess FProc;
    QString FLog;
};

} // namespace monitortest
