#pragma once
// The real program, spawned in a folder of its own: its configuration
// folder, runtime folder and home are all inside one temporary folder, so
// tests never meet each other or the user's files.

#include "InstanceGuard.h"
#include "SignalProcess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>
#include <sys/stat.h>

// Generous: a sanitizer build on a busy two-core machine starts slowly.
constexpr int kProcessWaitMs = 60000;

inline QString BinDir() {
    const QString env = qEnvironmentVariable("VANTOR_BIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : env;
}

class TAppSandbox {
public:
    TAppSandbox() {
        Runtime = Tmp.filePath(QStringLiteral("run"));
        Home = Tmp.filePath(QStringLiteral("home"));
        Conf = Tmp.filePath(QStringLiteral("conf"));
        QDir().mkpath(Runtime);
        ::chmod(QFile::encodeName(Runtime).constData(), 0700);
        QDir().mkpath(Home);
    }

    [[nodiscard]] QProcessEnvironment Env() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), Runtime);
        env.insert(QStringLiteral("HOME"), Home);
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home + QStringLiteral("/.config"));
        return env;
    }

    [[nodiscard]] TInstanceNames Names() const { return InstanceNamesFor(Conf, Runtime); }

    QTemporaryDir Tmp;
    QString Runtime;
    QString Home;
    QString Conf;
};

// One run of `vantor` (or another program of the build) in a sandbox.
class TAppRun {
public:
    TAppRun(const TAppSandbox& box, QStringList args, const QString& program = QStringLiteral("vantor"))
        : FBox(box) {
        FProc.setProcessEnvironment(box.Env());
        FProc.setProgram(BinDir() + QLatin1Char('/') + program);
        FProc.setArguments(args);
    }
    ~TAppRun() {
        if (FProc.state() != QProcess::NotRunning) {
            FProc.kill();
            FProc.waitForFinished(kProcessWaitMs);
        }
    }

    // Runs the program with this environment instead of the sandbox's own.
    void SetEnvironment(const QProcessEnvironment& env) { FProc.setProcessEnvironment(env); }

    [[nodiscard]] bool Start() {
        FProc.start();
        return FProc.waitForStarted(kProcessWaitMs);
    }
    // Up: the program holds its folder and listens for a second start (its
    // termination signals are watched from before that point).
    [[nodiscard]] bool WaitListening() {
        return QTest::qWaitFor(
                   [&] {
                       return QFileInfo::exists(FBox.Names().ServerName) ||
                              FProc.state() == QProcess::NotRunning;
                   },
                   kProcessWaitMs) &&
               FProc.state() == QProcess::Running;
    }
    [[nodiscard]] bool WaitStderr(const QByteArray& text) {
        return QTest::qWaitFor(
                   [&] {
                       FErr += FProc.readAllStandardError();
                       return FErr.contains(text) || FProc.state() == QProcess::NotRunning;
                   },
                   kProcessWaitMs) &&
               (FErr += FProc.readAllStandardError()).contains(text);
    }
    void Signal(int sig) { SignalProcess(FProc, sig); }
    [[nodiscard]] qint64 Pid() const { return FProc.processId(); }
    // Waits for the end; false when it did not come.
    [[nodiscard]] bool WaitEnd() {
        const bool ended =
            QTest::qWaitFor([&] { return FProc.state() == QProcess::NotRunning; }, kProcessWaitMs);
        FErr += FProc.readAllStandardError();
        FOut += FProc.readAllStandardOutput();
        return ended;
    }
    // Whether the program ends within `ms` while this thread serves nothing
    // meanwhile (no event loop runs: a guard in this process cannot answer).
    [[nodiscard]] bool EndsWhileThisThreadIsBusy(int ms) {
        const bool ended = FProc.waitForFinished(ms);
        FErr += FProc.readAllStandardError();
        return ended;
    }
    [[nodiscard]] int ExitCode() const {
        return FProc.exitStatus() == QProcess::NormalExit ? FProc.exitCode() : -1;
    }
    [[nodiscard]] const QByteArray& Err() const { return FErr; }
    [[nodiscard]] const QByteArray& Out() const { return FOut; }

private:
    const TAppSandbox& FBox;
    QProcess FProc;
    QByteArray FErr;
    QByteArray FOut;
};
