// The program end to end: two monitors given the two groups of one store,
// each against its own simulated receiver, connect only their own receiver
// and stop in order on a signal.
#include "MonitorTestSupport.h"

#include "SimProcess.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>

using namespace monitortest;

namespace {

constexpr int kWait = 20000;

class MonitorProcess {
public:
    explicit MonitorProcess(const QStringList& Args) {
        FProc.setProgram(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-monitor"));
        FProc.setArguments(Args);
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
        if (::kill(static_cast<pid_t>(FProc.processId()), Signal) != 0)
            return false;
        const bool ended = QTest::qWaitFor([&] { return FProc.state() == QProcess::NotRunning; }, kWait);
        FLog += QString::fromUtf8(FProc.readAllStandardError());
        return ended;
    }
    [[nodiscard]] const QString& Log() const { return FLog; }
    [[nodiscard]] QProcess& Proc() { return FProc; }

private:
    QProcess FProc;
    QString FLog;
};

TEST(MonitorProgram, TwoMonitorsShareAStoreByGroupAndStopInOrder) {
    TSimProcess sim(2);
    ASSERT_EQ(sim.Ports.size(), 2);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Group(1, QStringLiteral("North")).Group(2, QStringLiteral("South"));
    store.Device(1, TcpDevice(QStringLiteral("Hill"), 1, sim.Ports[0]));
    store.Device(2, TcpDevice(QStringLiteral("Coast"), 2, sim.Ports[1]));
    ASSERT_EQ(store.Write(conf.path()), QString());

    struct Run {
        const char* group;
        const char* mine;
        const char* other;
        int signal;
    };
    const Run runs[] = {{"North", "\"Hill\" (North, ID 1)", "Coast", SIGTERM},
                        {"South", "\"Coast\" (South, ID 2)", "Hill", SIGINT}};
    std::vector<std::unique_ptr<MonitorProcess>> monitors;
    for (const Run& r : runs)
        monitors.push_back(std::make_unique<MonitorProcess>(QStringList{
            QStringLiteral("--conf"), conf.path(), QStringLiteral("--group"), QString::fromLatin1(r.group)}));
    for (size_t i = 0; i < monitors.size(); ++i) {
        MonitorProcess& m = *monitors[i];
        const QString mine = QString::fromLatin1(runs[i].mine);
        ASSERT_TRUE(m.WaitForLog(mine + QStringLiteral(": receiving measurements"))) << m.Log().toStdString();
        EXPECT_TRUE(m.Log().contains(QStringLiteral("monitoring 1 receiver(s)"))) << m.Log().toStdString();
    }
    for (size_t i = 0; i < monitors.size(); ++i) {
        MonitorProcess& m = *monitors[i];
        ASSERT_TRUE(m.StopWith(runs[i].signal)) << m.Log().toStdString();
        EXPECT_EQ(m.Proc().exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping";
        EXPECT_EQ(m.Proc().exitCode(), 0);
        const QString& log = m.Log();
        EXPECT_TRUE(log.contains(QString::fromLatin1(runs[i].mine) + QStringLiteral(": disconnected")))
            << log.toStdString();
        EXPECT_TRUE(log.trimmed().endsWith(QLatin1String("vantor-monitor: stopped"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QString::fromLatin1(runs[i].other))) << "a receiver of another group";
    }
    // Nothing was written into the configuration folder.
    EXPECT_EQ(QDir(conf.path()).entryList(QDir::Files | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("vantor.dev")});
}

TEST(MonitorProgram, MistakesAreAnsweredWithStatusTwo) {
    MonitorProcess m({QStringLiteral("--metrics"), QStringLiteral("9464")});
    ASSERT_TRUE(m.Proc().waitForFinished(kWait));
    EXPECT_EQ(m.Proc().exitCode(), 2);
    EXPECT_TRUE(m.Proc().readAllStandardError().contains("--metrics needs ADDR:PORT"));
}

} // namespace
