#pragma once
// The receiver simulator as a child process of one test: it serves Count
// receivers on loopback ports chosen by the system (and, when asked, one
// receiver on a pseudo-terminal); the ports and the terminal's name are read
// from what it prints at start. With KeepLog its diagnostics (--verbose
// session log) are kept for the test to wait on; otherwise they pass through.

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <QTest>

class TSimProcess {
public:
    enum class TLog { PassOn, Keep }; // Keep: stderr kept for WaitForLog

    // Extra: further options, e.g. fault options or --verbose.
    explicit TSimProcess(int Count = 1, const QStringList& Extra = {}, bool Pty = false,
                         TLog Log = TLog::PassOn) {
        QStringList args = Extra;
        for (int i = 0; i < Count; ++i)
            args << QStringLiteral("--listen") << QStringLiteral("127.0.0.1:0");
        if (Pty)
            args << QStringLiteral("--pty");
        FProc.setProgram(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-sim"));
        FProc.setArguments(args);
        if (Log == TLog::PassOn)
            FProc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        FProc.start();
        if (!FProc.waitForStarted(kWaitMs))
            return;
        (void)QTest::qWaitFor(
            [&] {
                while (FProc.canReadLine()) {
                    const QString line = QString::fromUtf8(FProc.readLine()).trimmed();
                    if (line.startsWith(QLatin1String("listening: ")))
                        Ports << static_cast<quint16>(line.section(QLatin1Char(':'), -1).toUInt());
                    if (line.startsWith(QLatin1String("pty: /dev/")))
                        PtyName = line.mid(10);
                }
                const bool ready = Ports.size() >= Count && (!Pty || !PtyName.isEmpty());
                if (!ready)
                    FProc.waitForReadyRead(50);
                return ready;
            },
            kWaitMs);
    }
    ~TSimProcess() {
        FProc.kill();
        FProc.waitForFinished(kWaitMs);
    }
    TSimProcess(const TSimProcess&) = delete;
    TSimProcess& operator=(const TSimProcess&) = delete;

    // Waits until the kept log holds Text.
    [[nodiscard]] bool WaitForLog(const QString& Text, int TimeoutMs = kWaitMs) {
        return QTest::qWaitFor(
            [&] {
                FLog += QString::fromUtf8(FProc.readAllStandardError());
                if (!FLog.contains(Text))
                    FProc.waitForReadyRead(50);
                return FLog.contains(Text);
            },
            TimeoutMs);
    }
    [[nodiscard]] const QString& Log() {
        FLog += QString::fromUtf8(FProc.readAllStandardError());
        return FLog;
    }

    QList<quint16> Ports;
    QString PtyName; // "pts/N", as a serial port name

private:
    static constexpr int kWaitMs = 20000;
    QProcess FProc;
    QString FLog;
};
