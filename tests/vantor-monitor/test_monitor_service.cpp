// The monitor as a service runs it: what it refuses at start (a store that
// gives it nothing to watch, a private key others may read), what it tells
// systemd through a real notify socket, and how its log lines look under the
// journal and elsewhere.
#include "ClosedPort.h"
#include "FleetShard.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"
#include "SignalProcess.h"
#include "WebTestSupport.h"

#include "SimProcess.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <utility>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace monitortest;

namespace {

QString MonitorProgram() {
    return qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-monitor");
}

// Runs the monitor to its end; its exit status and stderr.
struct TEnded {
    int Status = -1;
    QString Log;
};
TEnded RunToEnd(const QStringList& Args) {
    MonitorProcess m(Args);
    TEnded out;
    if (!m.Proc().waitForFinished(kWait))
        return out;
    out.Status = m.Proc().exitStatus() == QProcess::NormalExit ? m.Proc().exitCode() : -1;
    out.Log = QString::fromUtf8(m.Proc().readAllStandardError());
    return out;
}

// A store that gives the monitor nothing to watch ends its start with status
// 1, naming the file and the selection that matched nothing; --allow-empty
// starts it all the same, with a warning.
TEST(MonitorStart, NothingToWatchIsAnErrorUnlessAllowed) {
    QTemporaryDir missing, folder, disabled, otherGroup, otherShard;
    ASSERT_TRUE(missing.isValid() && folder.isValid() && disabled.isValid() && otherGroup.isValid() &&
                otherShard.isValid());
    // A store that is a folder cannot be read.
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("vantor.dev")));
    {
        TDeviceConfig off = TcpDevice(QStringLiteral("Off"), 1, 1);
        off.TCPEnabled = 0;
        StoreBuilder store;
        store.Group(1, QStringLiteral("North")).Device(1, off);
        ASSERT_EQ(store.Write(disabled.path()), QString());
    }
    {
        StoreBuilder store;
        store.Group(1, QStringLiteral("North")).Device(1, TcpDevice(QStringLiteral("On"), 1, 1));
        ASSERT_EQ(store.Write(otherGroup.path()), QString());
        ASSERT_EQ(store.Write(otherShard.path()), QString());
    }
    // The shard of 2 that device 1 is not in.
    const int notMine = InShard(1, {1, 2}) ? 2 : 1;
    const struct {
        const char* name;
        QString conf;
        QStringList extra;
        QString expected;
    } cases[] = {
        {"Missing",
         missing.path(),
         {},
         QStringLiteral("device store %1/vantor.dev: there is no such file").arg(missing.path())},
        {"Folder",
         folder.path(),
         {},
         QStringLiteral("device store %1/vantor.dev: it is a folder, not a file").arg(folder.path())},
        {"NoneEnabled",
         disabled.path(),
         {},
         QStringLiteral("device store %1/vantor.dev holds no enabled receiver (it holds 1 device(s), 0 of "
                        "them enabled)")
             .arg(disabled.path())},
        {"GroupMatchesNothing",
         otherGroup.path(),
         {QStringLiteral("--group"), QStringLiteral("South")},
         QStringLiteral(
             "device store %1/vantor.dev: group(s) \"South\" select no enabled receiver (it holds 1 "
             "device(s), 1 of them enabled)")
             .arg(otherGroup.path())},
        {"ShardMatchesNothing",
         otherShard.path(),
         {QStringLiteral("--shard"), QStringLiteral("%1/2").arg(notMine)},
         QStringLiteral("device store %1/vantor.dev: shard %2/2 select no enabled receiver")
             .arg(otherShard.path())
             .arg(notMine)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList args = QStringList{QStringLiteral("--conf"),         c.conf,
                                             QStringLiteral("--metrics"),      QStringLiteral("127.0.0.1:0"),
                                             QStringLiteral("--log-interval"), QStringLiteral("0")} +
                                 c.extra;
        const TEnded refused = RunToEnd(args);
        EXPECT_EQ(refused.Status, 1) << refused.Log.toStdString();
        EXPECT_TRUE(refused.Log.contains(c.expected)) << refused.Log.toStdString();
        EXPECT_TRUE(refused.Log.contains(QLatin1String("--allow-empty"))) << refused.Log.toStdString();
        EXPECT_FALSE(refused.Log.contains(QLatin1String("metrics on"))) << refused.Log.toStdString();

        // Allowed: it serves, says it watches nothing, and so do its metrics.
        const double before = static_cast<double>(QDateTime::currentSecsSinceEpoch());
        MonitorProcess allowed(args + QStringList{QStringLiteral("--allow-empty")});
        const quint16 port = allowed.MetricsPort();
        ASSERT_NE(port, 0) << allowed.Log().toStdString();
        EXPECT_TRUE(allowed.Log().contains(QStringLiteral("watching nothing: ") + c.expected))
            << allowed.Log().toStdString();
        const QString page = Scrape(port);
        EXPECT_EQ(Sample(page, QStringLiteral("vantor_monitor_receivers{state=\"monitored\"}")), 0.0)
            << page.toStdString();
        EXPECT_EQ(Sample(page, QStringLiteral("vantor_monitor_receivers{state=\"up\"}")), 0.0);
        const double loaded = Sample(page, QStringLiteral("vantor_monitor_store_loaded_timestamp_seconds"));
        EXPECT_GE(loaded, before - 1) << page.toStdString();
        EXPECT_LE(loaded, static_cast<double>(QDateTime::currentSecsSinceEpoch()) + 1);
        ASSERT_TRUE(allowed.StopWith(SIGTERM));
        EXPECT_EQ(allowed.Proc().exitCode(), 0);
    }
}

// A store the monitor's user may not read; root reads every file, so this
// case needs another user.
TEST(MonitorStart, UnreadableStoreIsAnError) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads a file of any mode";
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Device(1, TcpDevice(QStringLiteral("On"), 0, 1));
    ASSERT_EQ(store.Write(conf.path()), QString());
    const QString path = conf.filePath(QStringLiteral("vantor.dev"));
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0), 0);
    const TEnded refused = RunToEnd(
        {QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    EXPECT_EQ(refused.Status, 1);
    EXPECT_TRUE(refused.Log.contains(QStringLiteral("device store %1: it cannot be read").arg(path)))
        << refused.Log.toStdString();
}

// A TLS key that its group or every user may read is refused at start; in
// systemd's credentials folder, which systemd guards itself, it is taken.
TEST(MonitorStart, SharedKeyFileIsRefused) {
    TTestPki pki;
    ASSERT_TRUE(pki.Ok()) << pki.Log().toStdString();
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    const QString web = pki.Path("web.yml");
    ASSERT_TRUE(WriteText(web, "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"));
    const QString key = pki.Path("server.key");
    const QStringList args{QStringLiteral("--conf"),
                           conf.path(),
                           QStringLiteral("--allow-empty"),
                           QStringLiteral("--metrics"),
                           QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--log-interval"),
                           QStringLiteral("0"),
                           QStringLiteral("--web-config"),
                           web};
    const struct {
        mode_t mode;
        const char* readers;
    } cases[] = {
        {0640, "its group (mode 0640)"}, {0604, "every user (mode 0604)"}, {0644, "every user (mode 0644)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.readers);
        ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), c.mode), 0);
        const TEnded refused = RunToEnd(args);
        EXPECT_EQ(refused.Status, 1) << refused.Log.toStdString();
        EXPECT_TRUE(refused.Log.contains(
            QStringLiteral("web config: tls_server_config.key_file: %1 is readable by %2")
                .arg(key, QLatin1String(c.readers))))
            << refused.Log.toStdString();
    }
    // Handed over as a credential: taken as systemd set it up.
    {
        MonitorProcess credential(args, {{QStringLiteral("CREDENTIALS_DIRECTORY"), pki.Folder()}});
        EXPECT_EQ(credential.MetricsUrl().scheme(), QStringLiteral("https"))
            << credential.Log().toStdString();
    }
    // The owner's alone: taken anywhere.
    ASSERT_EQ(::chmod(QFile::encodeName(key).constData(), 0600), 0);
    MonitorProcess own(args);
    EXPECT_EQ(own.MetricsUrl().scheme(), QStringLiteral("https")) << own.Log().toStdString();
}

// The monitor's stderr into a file, so the test knows the file's device and
// inode as systemd's journal stream would be known.
class JournalRun {
public:
    // Journal: JOURNAL_STREAM names the file; otherwise it names another one
    // (a variable inherited past a redirect).
    JournalRun(const QStringList& Args, bool Journal) {
        const QString log = FDir.filePath(QStringLiteral("stderr"));
        const QString other = FDir.filePath(QStringLiteral("other"));
        QFile(log).open(QIODevice::WriteOnly);
        QFile(other).open(QIODevice::WriteOnly);
        struct stat st {};
        ::stat(QFile::encodeName(Journal ? log : other).constData(), &st);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), FDir.path());
        env.insert(QStringLiteral("JOURNAL_STREAM"), QStringLiteral("%1:%2")
                                                         .arg(static_cast<qulonglong>(st.st_dev))
                                                         .arg(static_cast<qulonglong>(st.st_ino)));
        FProc.setProcessEnvironment(env);
        FProc.setStandardErrorFile(log, QIODevice::Append);
        FProc.start(MonitorProgram(), Args);
        FLogPath = log;
    }
    ~JournalRun() {
        FProc.kill();
        FProc.waitForFinished(kWait);
    }
    [[nodiscard]] QString Log() const {
        QFile f(FLogPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    [[nodiscard]] bool WaitForLog(const QString& Text) const {
        return QTest::qWaitFor([&] { return Log().contains(Text); }, kWait);
    }
    QProcess& Proc() { return FProc; }

private:
    QTemporaryDir FDir;
    QProcess FProc;
    QString FLogPath;
};

// Under the journal each line is "<level>text": the journal stamps and names
// it; elsewhere it keeps its UTC stamp and the program's name. A device name
// that holds a line end or an escape cannot forge a line either way.
TEST(MonitorLogLines, SeverityPrefixUnderTheJournalStampsElsewhere) {
    QTemporaryDir conf, empty;
    ASSERT_TRUE(conf.isValid() && empty.isValid());
    const quint16 refused = ClosedPort(); // a port nothing answers on: refused
    ASSERT_NE(refused, 0);
    StoreBuilder store;
    store.Device(1, TcpDevice(QStringLiteral("Hill\nvantor-monitor: forged\x1b]0;title\x07"), 0, refused));
    ASSERT_EQ(store.Write(conf.path()), QString());
    const QString forgedName = QStringLiteral("Hill\\nvantor-monitor: forged\\e]0;title\\x07");

    for (const bool journal : {true, false}) {
        SCOPED_TRACE(journal ? "journal" : "elsewhere");
        // An error: nothing to watch.
        {
            JournalRun run({QStringLiteral("--conf"), empty.path(), QStringLiteral("--metrics"),
                            QStringLiteral("127.0.0.1:0")},
                           journal);
            ASSERT_TRUE(run.Proc().waitForFinished(kWait));
            EXPECT_EQ(run.Proc().exitCode(), 1);
            const QString log = run.Log();
            const QString error =
                QStringLiteral("device store %1/vantor.dev: there is no such file").arg(empty.path());
            if (journal) {
                EXPECT_TRUE(log.contains(QStringLiteral("\n<3>") + error)) << log.toStdString();
            } else {
                EXPECT_TRUE(log.contains(QStringLiteral(" vantor-monitor: ") + error)) << log.toStdString();
            }
        }
        JournalRun run({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                        QStringLiteral("127.0.0.1:0"), QStringLiteral("--log-interval"), QStringLiteral("0")},
                       journal);
        ASSERT_TRUE(run.WaitForLog(QStringLiteral("connecting again in"))) << run.Log().toStdString();
        ASSERT_TRUE(SignalProcess(run.Proc(), SIGTERM));
        ASSERT_TRUE(run.Proc().waitForFinished(kWait));
        const QString log = run.Log();
        static const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z vantor-monitor: \\S"));
        static const QRegularExpression prefixed(QStringLiteral("^<[346]>\\S"));
        const QStringList lines = log.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_GT(lines.size(), 4) << log.toStdString();
        for (const QString& line : lines)
            EXPECT_TRUE((journal ? prefixed : stamped).match(line).hasMatch()) << line.toStdString();
        const QString connecting = QStringLiteral("\"%1\" (no group, ID 1): connecting").arg(forgedName);
        EXPECT_TRUE(log.contains((journal ? QStringLiteral("<6>") : QStringLiteral(" vantor-monitor: ")) +
                                 connecting))
            << log.toStdString();
        EXPECT_TRUE(log.contains(journal ? QStringLiteral("\n<6>stopped")
                                         : QStringLiteral(" vantor-monitor: stopped")));
        EXPECT_FALSE(log.contains(QLatin1Char('\x1b')));
        // "Unable to Connect" says why, and under the journal it is a warning.
        const QString unable =
            QStringLiteral("\"%1\" (no group, ID 1): Unable to Connect: connection refused").arg(forgedName);
        EXPECT_TRUE(
            log.contains((journal ? QStringLiteral("\n<4>") : QStringLiteral(" vantor-monitor: ")) + unable))
            << log.toStdString();
    }
}

// A receiver that refuses the device's password: the reconnect line says so.
TEST(MonitorLogLines, WrongPasswordIsNamed) {
    TSimProcess sim(1, {QStringLiteral("--password"), QStringLiteral("1234")});
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Device(2, TcpDevice(QStringLiteral("Locked"), 0, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--metrics"),
                      QStringLiteral("127.0.0.1:0"), QStringLiteral("--log-interval"), QStringLiteral("0")});
    EXPECT_TRUE(m.WaitForLog(QStringLiteral("wrong password"))) << m.Log().toStdString();
    EXPECT_TRUE(m.Log().contains(QStringLiteral("connecting again in"))) << m.Log().toStdString();
}

// The notify socket as systemd makes it: a Unix datagram socket the test
// binds and reads.
class NotifySocket {
public:
    NotifySocket() {
        FPath = FDir.filePath(QStringLiteral("notify"));
        FFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(FPath);
        if (FFd < 0 || static_cast<size_t>(path.size()) >= sizeof a.sun_path)
            return;
        std::memcpy(a.sun_path, path.constData(), static_cast<size_t>(path.size()));
        FOk = ::bind(FFd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    ~NotifySocket() {
        if (FFd >= 0)
            ::close(FFd);
    }
    [[nodiscard]] bool Ok() const { return FOk; }
    [[nodiscard]] const QString& Path() const { return FPath; }
    // Every message that came, in order.
    const QStringList& Messages() {
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(FFd, buffer, sizeof buffer, 0);
            if (n < 0)
                break;
            FMessages << QString::fromUtf8(buffer, static_cast<int>(n));
        }
        return FMessages;
    }
    [[nodiscard]] int Count(const QString& Assignment) {
        int n = 0;
        for (const QString& m : Messages())
            n += m.split(QLatin1Char('\n')).contains(Assignment) ? 1 : 0;
        return n;
    }

private:
    QTemporaryDir FDir;
    QString FPath;
    int FFd = -1;
    bool FOk = false;
    QStringList FMessages;
};

// READY=1 once the endpoint listens and the store is loaded, with a STATUS=
// of what the monitor watches; WATCHDOG=1 again and again at half the
// interval asked for (when the interval is meant for this process:
// WATCHDOG_PID unset or its own); STOPPING=1 on a signal.
TEST(MonitorSystemd, NotifiesReadinessWatchdogAndStop) {
    TSimProcess sim(1);
    ASSERT_EQ(sim.Ports.size(), 1);
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Group(1, QStringLiteral("North")).Device(4, TcpDevice(QStringLiteral("Ridge"), 1, sim.Ports[0]));
    ASSERT_EQ(store.Write(conf.path()), QString());
    const QStringList args{QStringLiteral("--conf"),         conf.path(),
                           QStringLiteral("--group"),        QStringLiteral("North"),
                           QStringLiteral("--metrics"),      QStringLiteral("127.0.0.1:0"),
                           QStringLiteral("--log-interval"), QStringLiteral("0")};

    const struct {
        const char* name;
        const char* watchdogPid; // null: not set; "self": the monitor's own; else another process's
        bool fed;
    } cases[] = {{"NoPid", nullptr, true}, {"OwnPid", "self", true}, {"OtherPid", "1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NotifySocket notify;
        ASSERT_TRUE(notify.Ok());
        std::vector<std::pair<QString, QString>> env{
            {QStringLiteral("NOTIFY_SOCKET"), notify.Path()},
            {QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000")}};
        if (c.watchdogPid != nullptr)
            env.emplace_back(QStringLiteral("WATCHDOG_PID"), QString::fromLatin1(c.watchdogPid));
        MonitorProcess m(args, env);
        ASSERT_TRUE(QTest::qWaitFor([&] { return notify.Count(QStringLiteral("READY=1")) == 1; }, kWait))
            << notify.Messages().join(QStringLiteral(" | ")).toStdString() << m.Log().toStdString();
        // Ready means the endpoint serves.
        EXPECT_TRUE(m.WaitForLog(QStringLiteral("metrics on http://127.0.0.1:"))) << m.Log().toStdString();
        QString ready;
        for (const QString& message : notify.Messages())
            if (message.split(QLatin1Char('\n')).contains(QStringLiteral("READY=1")))
                ready = message;
        EXPECT_TRUE(ready.contains(QStringLiteral("STATUS=watching 1 receiver(s) (group(s) North)")))
            << ready.toStdString();
        if (c.fed) {
            // Fed every 200 ms: five feeds come within a generous deadline.
            EXPECT_TRUE(
                QTest::qWaitFor([&] { return notify.Count(QStringLiteral("WATCHDOG=1")) >= 5; }, kWait))
                << notify.Messages().join(QStringLiteral(" | ")).toStdString();
            // The status follows the receiver once it is up.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    return notify.Messages()
                        .join(QLatin1Char('\n'))
                        .contains(QLatin1String(", 1 up; metrics on"));
                },
                kWait))
                << notify.Messages().join(QStringLiteral(" | ")).toStdString();
        } else {
            // Not meant for it: the monitor runs a while and never feeds.
            ASSERT_TRUE(m.WaitForLog(QStringLiteral("receiving measurements"))) << m.Log().toStdString();
            EXPECT_EQ(notify.Count(QStringLiteral("WATCHDOG=1")), 0);
        }
        ASSERT_TRUE(m.StopWith(SIGTERM));
        EXPECT_EQ(m.Proc().exitCode(), 0);
        EXPECT_GE(notify.Count(QStringLiteral("STOPPING=1")), 1)
            << notify.Messages().join(QStringLiteral(" | ")).toStdString();
    }
}

} // namespace
