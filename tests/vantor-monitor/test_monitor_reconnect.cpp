// The reconnect policy: the delays it states, and a monitored receiver that
// follows them on a fake clock, against real loopback links and the
// receiver simulator.
#include "ClosedPort.h"
#include "MonitorTestSupport.h"
#include "MonitoredDevice.h"
#include "ReconnectPolicy.h"

#include "SimProcess.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

using namespace monitortest;

namespace {

constexpr int kWait = 20000;

struct DelayCase {
    int attempt;
    double unit;
    int expectedMs;
};

TEST(ReconnectPolicy, DoublesFromOneSecondToAMinuteWithAFifthOfJitter) {
    const TReconnectPolicy p;
    const DelayCase
        cases[] =
            {
                {1, 0.5, 1000},  {2, 0.5, 2000},
                {3, 0.5, 4000},  {6, 0.5, 32000},
                {7, 0.5, 60000}, {1000, 0.5, 60000}, // capped, however long it has failed
                {1, 0.0, 800},   {1, 0.999999, 1200},
                {3, 0.0, 3200},  {7, 0.999999, 60000}, // jitter never lifts a delay over the cap
                {7, 0.0, 48000}, {0, 0.5, 1000},
                {-5, 0.5, 1000}, // a bad attempt count is the first
            };
    for (const DelayCase& c : cases)
        EXPECT_EQ(ReconnectDelayMs(p, c.attempt, c.unit), c.expectedMs)
            << "attempt " << c.attempt << " unit " << c.unit;
}

TEST(ReconnectPolicy, UnsoundSettingsStillGiveAPositiveBoundedDelay) {
    const TReconnectPolicy cases[] = {{0, 0, 0.2, 1}, {-100, 50, 5.0, 1}, {5000, 100, -1.0, 1}};
    for (const TReconnectPolicy& p : cases)
        for (int attempt : {1, 2, 40})
            for (double unit : {0.0, 0.5, 0.99, 7.0}) {
                const int d = ReconnectDelayMs(p, attempt, unit);
                EXPECT_GE(d, 1);
                EXPECT_LE(d, std::max({1, p.FirstMs, p.MaxMs}));
            }
}

// A monitored receiver on a fake clock; the log is kept for the test.
class Watched {
public:
    explicit Watched(quint16 Port, const TReconnectPolicy& Policy = {}) {
        TMonitorTarget t;
        t.ID = 5;
        t.Name = QStringLiteral("Hill");
        t.Group = QStringLiteral("North");
        t.Config = TcpDevice(t.Name, 1, Port);
        Device = std::make_unique<TMonitoredDevice>(
            t, Policy, [this](const QString& line) { Log << line; }, [this] { return Now; },
            [] { return 0.5; });
    }
    [[nodiscard]] bool WaitFor(TLinkState State) {
        return QTest::qWaitFor([&] { return Device->State() == State; }, kWait);
    }
    [[nodiscard]] std::string History() const { return Log.join(QLatin1Char('\n')).toStdString(); }

    int64_t Now = 1000000;
    QStringList Log;
    std::unique_ptr<TMonitoredDevice> Device;
};

TEST(MonitoredDevice, UnreachableReceiverIsRetriedWithGrowingDelays) {
    Watched w(ClosedPort());
    w.Device->Start();
    for (int failure = 1; failure <= 3; ++failure) {
        ASSERT_TRUE(w.WaitFor(TLinkState::Waiting)) << w.History();
        EXPECT_EQ(w.Device->FailuresInARow(), failure);
        const int delay = 1000 << (failure - 1);
        EXPECT_EQ(w.Device->ReconnectDue(), w.Now + delay);
        EXPECT_TRUE(w.Log.last().contains(QStringLiteral("connecting again in %1.0 s").arg(delay / 1000)))
            << w.History();
        // Not a moment early.
        w.Now += delay - 1;
        w.Device->Tick();
        EXPECT_EQ(w.Device->State(), TLinkState::Waiting);
        EXPECT_EQ(w.Device->ReconnectCount(), failure - 1);
        w.Now += 1;
        w.Device->Tick();
        EXPECT_EQ(w.Device->ReconnectCount(), failure);
    }
    w.Device->Stop();
    EXPECT_EQ(w.Device->State(), TLinkState::Stopped);
    // A stopped receiver is not connected again, whatever the clock says.
    w.Now += 3600 * 1000;
    w.Device->Tick();
    EXPECT_EQ(w.Device->State(), TLinkState::Stopped);
    EXPECT_EQ(w.Device->ReconnectCount(), 3);
}

// A link that is up but carries no measurements is as good as lost.
TEST(MonitoredDevice, SilentReceiverIsDisconnectedAndRetried) {
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    bool peerGone = false;
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        QTcpSocket* peer = mute.nextPendingConnection();
        QObject::connect(peer, &QTcpSocket::disconnected, [&] { peerGone = true; });
    });
    Watched w(mute.serverPort());
    w.Device->Start();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return w.Log.join(QLatin1Char('|')).contains(QLatin1String(": connected")); }, kWait))
        << w.History();
    const TReconnectPolicy policy;
    w.Now += policy.SilenceMs - 1;
    w.Device->Tick();
    EXPECT_EQ(w.Device->State(), TLinkState::Connecting);
    w.Now += 1;
    w.Device->Tick();
    EXPECT_EQ(w.Device->State(), TLinkState::Waiting);
    EXPECT_TRUE(w.Log.join(QLatin1Char('|')).contains(QLatin1String("no measurements for 15 s")))
        << w.History();
    // The monitor itself ended the link.
    EXPECT_TRUE(QTest::qWaitFor([&] { return peerGone; }, kWait));
}

// Against the simulator, which drops every client after six seconds (time enough to play frames on a loaded
// machine): the receiver is reported lost, connected again on time, and once it sends measurements the
// back-off starts again from the first delay.
TEST(MonitoredDevice, DroppedReceiverComesBackAndTheBackOffStartsAgain) {
    TSimProcess sim(1, {QStringLiteral("--disconnect-after"), QStringLiteral("6")});
    ASSERT_EQ(sim.Ports.size(), 1);
    Watched w(sim.Ports[0]);
    w.Device->Start();
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(w.WaitFor(TLinkState::Receiving)) << w.History();
        EXPECT_EQ(w.Device->FailuresInARow(), 0);
        EXPECT_TRUE(w.Device->Session().HasLastBasic());
        ASSERT_TRUE(w.WaitFor(TLinkState::Waiting)) << w.History();
        EXPECT_EQ(w.Device->FailuresInARow(), 1);
        EXPECT_EQ(w.Device->ReconnectDue(), w.Now + 1000);
        w.Now += 1000;
        w.Device->Tick();
        EXPECT_EQ(w.Device->ReconnectCount(), round);
    }
    ASSERT_TRUE(w.WaitFor(TLinkState::Receiving)) << w.History();
}

} // namespace
