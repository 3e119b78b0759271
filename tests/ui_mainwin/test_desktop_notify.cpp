// The desktop's side of the fleet's alarms: notifications through the
// freedesktop notification service on a private session bus (a real
// dbus-daemon, a small notification server of the test's own), the tray's
// message where no service answers, and a tray icon that moves only while
// something changes.
#include "AlarmConsole.h"
#include "DesktopNotifications.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QStandardPaths>
#include <QTcpServer>

using namespace mwtest;

namespace {

// A notification server as a desktop runs one: it records each Notify and
// answers with a new number unless asked to replace one.
class TFakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct TCall {
        QString AppName;
        uint ReplacesId = 0;
        QString Icon;
        QString Summary;
        QString Body;
        QVariantMap Hints;
        int Timeout = 0;
        uint Answer = 0;
    };
    QList<TCall> Calls;
    uint Next = 40;

public slots:
    uint Notify(const QString& AppName, uint ReplacesId, const QString& Icon, const QString& Summary,
                const QString& Body, const QStringList& /*Actions*/, const QVariantMap& Hints, int Timeout) {
        const uint id = ReplacesId != 0 ? ReplacesId : ++Next;
        Calls << TCall{AppName, ReplacesId, Icon, Summary, Body, Hints, Timeout, id};
        return id;
    }
    QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("body-markup")}; }
};

// A session bus of the test's own: dbus-daemon, stopped with the test.
class TPrivateBus {
public:
    TPrivateBus() {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return;
        FDaemon.setProgram(daemon);
        FDaemon.setArguments(
            {QStringLiteral("--session"), QStringLiteral("--print-address"), QStringLiteral("--nofork")});
        FDaemon.start();
        if (!FDaemon.waitForStarted(10000))
            return;
        QByteArray line;
        (void)QTest::qWaitFor(
            [&] {
                line += FDaemon.readAllStandardOutput();
                return line.contains('\n') || FDaemon.state() != QProcess::Running;
            },
            20000);
        Address = QString::fromUtf8(line.trimmed());
    }
    ~TPrivateBus() {
        for (const QString& name : FNames)
            QDBusConnection::disconnectFromBus(name);
        if (FDaemon.state() != QProcess::NotRunning) {
            FDaemon.terminate();
            if (!FDaemon.waitForFinished(10000))
                FDaemon.kill();
            FDaemon.waitForFinished(10000);
        }
    }
    TPrivateBus(const TPrivateBus&) = delete;
    TPrivateBus& operator=(const TPrivateBus&) = delete;

    QDBusConnection Connect(const QString& Name) {
        FNames << Name;
        return QDBusConnection::connectToBus(Address, Name);
    }
    QString Address;

private:
    QProcess FDaemon;
    QStringList FNames;
};

struct TToldDesktop {
    QString Summary;
    QString Body;
    TAlarmSeverity Severity;
};

struct DesktopNotify : ::testing::Test {
    TFakeAlarms fake;
    Rig rig;
    TDev* odd = nullptr;
    TDev* hill = nullptr;
    TPrivateBus bus;
    std::vector<TToldDesktop> tray;

    void SetUp() override {
        TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
        odd = rig.AddDevice(QStringLiteral("<b>Tx</b> & Co"), g);
        hill = rig.AddDevice(QStringLiteral("Tx Hill"), g);
        rig.Form->SetFleetAlarms(&fake.Alarms);
        ASSERT_FALSE(bus.Address.isEmpty()) << "dbus-daemon (package dbus) did not start";
        // The news that would go to the tray's message.
        Desktop().SetFallback([this](const QString& Summary, const QString& Body, TAlarmSeverity Severity) {
            tray.push_back({Summary, Body, Severity});
        });
    }
    // The program's connection to the private bus, as it makes its session bus's.
    TDesktopNotifications& Desktop() { return rig.Form->AlarmConsole()->Desktop(); }
    static QString NameOf(const TDev* Device) { return Device->Config()->Name.Text(); }
};

TEST_F(DesktopNotify, AnAlarmIsNotifiedThroughTheServiceAndItsClearReplacesIt) {
    TFakeNotificationServer server;
    QDBusConnection serverBus = bus.Connect(QStringLiteral("vantorTestNotificationServer"));
    ASSERT_TRUE(serverBus.isConnected()) << serverBus.lastError().message().toStdString();
    ASSERT_TRUE(serverBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &server,
                                         QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(serverBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    Desktop().SetBus(bus.Connect(QStringLiteral("vantorTestProgram")));

    fake.LoseLink(odd->ID(), NameOf(odd));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Desktop().ShownId(odd->ID()) != 0; }, 20000));
    ASSERT_EQ(server.Calls.size(), 1);
    const TFakeNotificationServer::TCall raised = server.Calls[0];
    EXPECT_EQ(raised.AppName, QStringLiteral("Vantor Device Manager"));
    EXPECT_EQ(raised.ReplacesId, 0U);
    EXPECT_EQ(raised.Icon, QStringLiteral("vantor"));
    EXPECT_EQ(raised.Summary, QStringLiteral("Critical alarm: Link lost"));
    // The name cannot mark up the body.
    EXPECT_EQ(raised.Body, QStringLiteral("&lt;b&gt;Tx&lt;/b&gt; &amp; Co: Link lost"));
    EXPECT_EQ(raised.Timeout, TDesktopNotifications::EXPIRE_MS);
    EXPECT_EQ(raised.Hints.value(QStringLiteral("urgency")).toInt(), 2);
    EXPECT_EQ(Desktop().ShownId(odd->ID()), raised.Answer);

    // Its clear replaces the receiver's notification; another receiver gets its own.
    fake.Receive(odd->ID(), NameOf(odd));
    fake.LoseRds(hill->ID(), NameOf(hill));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.Calls.size() == 3; }, 20000)) << server.Calls.size();
    const auto callFor = [&](const QString& Body) {
        for (const auto& c : server.Calls)
            if (c.Body.contains(Body))
                return c;
        return TFakeNotificationServer::TCall{};
    };
    const auto cleared = callFor(QStringLiteral("Link lost cleared"));
    EXPECT_EQ(cleared.ReplacesId, raised.Answer);
    EXPECT_EQ(cleared.Summary, QStringLiteral("Alarm cleared: Link lost"));
    EXPECT_EQ(cleared.Hints.value(QStringLiteral("urgency")).toInt(), 0);
    const auto rds = callFor(QStringLiteral("Tx Hill: RDS lost"));
    EXPECT_EQ(rds.ReplacesId, 0U);
    EXPECT_EQ(rds.Hints.value(QStringLiteral("urgency")).toInt(), 1);
    EXPECT_TRUE(tray.empty()) << tray.front().Body.toStdString();
}

TEST_F(DesktopNotify, WithoutAServiceTheTrayMessageTellsIt) {
    // A session bus where nothing serves notifications.
    Desktop().SetBus(bus.Connect(QStringLiteral("vantorTestProgramAlone")));
    fake.LoseLink(hill->ID(), NameOf(hill));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.empty(); }, 20000));
    EXPECT_EQ(tray[0].Summary, QStringLiteral("Critical alarm: Link lost"));
    EXPECT_EQ(tray[0].Body, QStringLiteral("Tx Hill: Link lost"));
    EXPECT_EQ(tray[0].Severity, TAlarmSeverity::Critical);
    EXPECT_EQ(Desktop().ShownId(hill->ID()), 0U);
    // No session bus at all: the tray's message at once.
    Desktop().SetBus(QDBusConnection(QStringLiteral("vantorTestNoBus")));
    fake.LoseRds(odd->ID(), NameOf(odd));
    ASSERT_EQ(tray.size(), 2U);
    EXPECT_EQ(tray[1].Body, NameOf(odd) + QStringLiteral(": RDS lost"));
}

// --- The tray icon's animation

struct TrayAnimation : ::testing::Test {
    TFakeAlarms fake;
    Rig rig;
    TDeviceGroup* g = nullptr;
    TDev* hill = nullptr;
    void SetUp() override {
        g = rig.AddGroup(QStringLiteral("North"));
        hill = rig.AddDevice(QStringLiteral("Tx Hill"), g);
        rig.Form->SetFleetAlarms(&fake.Alarms);
        rig.Form->AlarmConsole()->SetNotifier({});
    }
};

TEST_F(TrayAnimation, ItMovesForANewAlarmUntilItIsAcknowledgedOrGrowsOld) {
    EXPECT_FALSE(rig.Form->TrayAnimating());
    fake.LoseLink(hill->ID(), QStringLiteral("Tx Hill"));
    EXPECT_TRUE(rig.Form->TrayAnimating());
    rig.Form->TrayTick();
    EXPECT_TRUE(rig.Form->TrayAnimating());
    // Seen: still, on its first frame.
    fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::LinkLost);
    EXPECT_FALSE(rig.Form->TrayAnimating());
    EXPECT_EQ(rig.Form->TrayFrame(), 0);

    // A new one nobody sees: it moves while it is news, then rests.
    fake.LoseRds(hill->ID(), QStringLiteral("Tx Hill"));
    EXPECT_TRUE(rig.Form->TrayAnimating());
    fake.Advance(TAlarmConsole::TRAY_NEWS_MS - 1000);
    rig.Form->TrayTick();
    EXPECT_TRUE(rig.Form->TrayAnimating());
    fake.Advance(1000);
    rig.Form->TrayTick();
    EXPECT_FALSE(rig.Form->TrayAnimating());
    EXPECT_EQ(rig.Form->TrayFrame(), 0);
    // The alarm still stands, and the badge still shows it.
    EXPECT_FALSE(fake.Alarms.Active(hill->ID()).empty());
}

TEST_F(TrayAnimation, ItMovesWhileAConnectionIsBeingMade) {
    // A port nobody listens on: the attempt is refused.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost, 0));
    const quint16 deadPort = closed.serverPort();
    closed.close();
    TDev* dead = rig.AddDevice(TcpDevice(QStringLiteral("Old Mill"), g, deadPort));
    EXPECT_FALSE(rig.Form->TrayAnimating());
    bool movedWhileConnecting = false;
    // Told after the window, which listens from the device's joining.
    dead->SetOnDeviceStatus(
        TDeviceStatusListener::Callable(this, &movedWhileConnecting, [&](TDev*, TConnStatus Status) {
            if (Status == stConnecting || Status == stResolving)
                movedWhileConnecting = movedWhileConnecting || rig.Form->TrayAnimating();
        }));
    rig.Select(dead);
    rig.Form->ConnectDevice();
    ASSERT_TRUE(QTest::qWaitFor([dead] { return dead->LastStatus() >= stDisconnected; }, 20000));
    EXPECT_TRUE(movedWhileConnecting);
    // The refused link is news of its own (Link lost) until it is seen.
    for (const TAlarmKind kind : fake.Alarms.Active(dead->ID()))
        fake.Alarms.Acknowledge(dead->ID(), kind);
    EXPECT_TRUE(QTest::qWaitFor([this] { return !rig.Form->TrayAnimating(); }, 20000));
}

} // namespace

#include "test_desktop_notify.moc"
