// "Keep connected": the watchdog over a device's link on a fake clock,
// against real loopback links and the receiver simulator.
#include "ClosedPort.h"
#include "ConnectionWatchdog.h"
#include "ProcessTick.h"
#include "SessionTestSupport.h"
#include "SimWait.h"

#include <QTcpServer>
#include <QTcpSocket>

using namespace sessiontest;

namespace {

struct Scheduled {
    int Attempt = 0;
    int DelayMs = 0;
    QString Reason;
};

// A device with its session (as its window holds it) under a watchdog whose
// tick runs on a fake clock; the random units come from a list, 0.5 (no
// jitter) once it runs out.
class WatchRig {
public:
    explicit WatchRig(const TDeviceConfig& Config, bool Keep = true)
        : Rig(Config), Tick([this] { return Now; }, false),
          Dog(
              TReconnectPolicy{}, [this](TDev*, bool) { return &Rig.Session(); }, &Tick,
              [this] { return NextUnit < Units.size() ? Units[NextUnit++] : 0.5; }) {
        QObject::connect(&Dog, &TConnectionWatchdog::ReconnectScheduled,
                         [this](TDev*, int Attempt, int DelayMs, const QString& Reason) {
                             Schedules.push_back({Attempt, DelayMs, Reason});
                         });
        QObject::connect(&Dog, &TConnectionWatchdog::ReconnectStarted, [this](TDev*, int) { ++Starts; });
        QObject::connect(&Dog, &TConnectionWatchdog::GaveUp,
                         [this](TDev*, int, const QString& Reason) { GiveUps << Reason; });
        Dog.Watch(&Dev());
        Dog.SetKeepConnected(&Dev(), Keep);
    }
    ~WatchRig() { Dog.Unwatch(&Dev()); }
    WatchRig(const WatchRig&) = delete;
    WatchRig& operator=(const WatchRig&) = delete;

    TDev& Dev() { return Rig.Dev(); }
    TWatchState State() { return Dog.State(&Dev()); }
    // The clock moves on and the tick serves what is due.
    void Advance(int64_t Ms) {
        Now += Ms;
        Tick.Serve();
    }
    [[nodiscard]] bool WaitFor(TWatchState S) {
        return QTest::qWaitFor([&] { return State() == S; }, kWait);
    }
    [[nodiscard]] bool WaitForSchedules(size_t N) {
        return QTest::qWaitFor([&] { return Schedules.size() >= N; }, kWait);
    }
    [[nodiscard]] std::string History() const {
        QStringList lines = Rig.Statuses();
        for (const Scheduled& s : Schedules)
            lines << QStringLiteral("attempt %1 in %2 ms: %3").arg(s.Attempt).arg(s.DelayMs).arg(s.Reason);
        return lines.join(QLatin1Char('|')).toStdString();
    }

    int64_t Now = 1000000;
    std::vector<double> Units;
    size_t NextUnit = 0;
    SessionRig Rig;
    TProcessTick Tick;
    TConnectionWatchdog Dog;
    std::vector<Scheduled> Schedules;
    int Starts = 0;
    QStringList GiveUps;
};

struct BackOffStep {
    double Unit;
    int DelayMs;
    const char* Text; // the tree's status text when the reconnect is scheduled
};

// Each refused attempt doubles the wait; the jitter keeps every delay within
// a fifth of it, and the reconnect comes not a moment early.
TEST(ConnectionWatchdog, UnreachableReceiverIsRetriedWithGrowingJitteredDelays) {
    const BackOffStep steps[] = {
        {0.0, 800, "Reconnecting in 1 s (attempt 1)"},
        {0.999999, 2400, "Reconnecting in 3 s (attempt 2)"},
        {0.5, 4000, "Reconnecting in 4 s (attempt 3)"},
        {0.0, 6400, "Reconnecting in 7 s (attempt 4)"},
    };
    WatchRig w(TcpConfig(QStringLiteral("Far"), ClosedPort()));
    for (const BackOffStep& s : steps)
        w.Units.push_back(s.Unit);
    w.Rig.Session().ToggleConnection();
    int attempt = 0;
    for (const BackOffStep& s : steps) {
        ++attempt;
        ASSERT_TRUE(w.WaitForSchedules(static_cast<size_t>(attempt))) << w.History();
        ASSERT_EQ(w.State(), TWatchState::Waiting);
        const Scheduled& got = w.Schedules.back();
        EXPECT_EQ(got.Attempt, attempt);
        EXPECT_EQ(got.DelayMs, s.DelayMs);
        EXPECT_EQ(w.Dog.ReconnectDue(&w.Dev()), w.Now + s.DelayMs);
        EXPECT_EQ(w.Dog.StatusText(&w.Dev()), QString::fromLatin1(s.Text));
        w.Advance(s.DelayMs - 1);
        EXPECT_EQ(w.Starts, attempt - 1) << "not a moment early";
        EXPECT_EQ(w.Dog.StatusText(&w.Dev()),
                  QStringLiteral("Reconnecting in 1 s (attempt %1)").arg(attempt));
        w.Advance(1);
        EXPECT_EQ(w.Starts, attempt);
        EXPECT_EQ(w.Dog.StatusText(&w.Dev()), QString()) << "the link's own status shows while connecting";
    }
    ASSERT_TRUE(w.WaitForSchedules(std::size(steps) + 1)) << w.History();
    EXPECT_EQ(w.Schedules.back().Attempt, 5);
    EXPECT_EQ(w.Schedules.back().DelayMs, 16000);
}

// A link that is up but carries no measurements is as good as lost: the
// watchdog ends it and connects again.
TEST(ConnectionWatchdog, SilentLinkIsEndedAndConnectedAgain) {
    // The flags outlive the server, whose sockets report their end as they go.
    int accepted = 0;
    bool peerGone = false;
    QTcpServer mute;
    ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&mute, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* peer = mute.nextPendingConnection()) {
            ++accepted;
            QObject::connect(peer, &QTcpSocket::disconnected, [&] { peerGone = true; });
        }
    });
    WatchRig w(TcpConfig(QStringLiteral("Mute"), mute.serverPort()));
    w.Rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Dev().LastStatus() == stConnected && accepted == 1; }, kWait));
    const int silence = w.Dog.Policy().SilenceMs;
    w.Advance(silence - 1);
    EXPECT_EQ(w.State(), TWatchState::Linking);
    EXPECT_TRUE(w.Schedules.empty());
    w.Advance(1);
    ASSERT_EQ(w.State(), TWatchState::Waiting);
    ASSERT_EQ(w.Schedules.size(), 1U);
    EXPECT_EQ(w.Schedules[0].Reason, QStringLiteral("no measurements for 15 s"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return peerGone; }, kWait)) << "the watchdog ended the link";
    w.Advance(w.Schedules[0].DelayMs);
    EXPECT_EQ(w.Starts, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return accepted == 2; }, kWait)) << w.History();
}

// Against the simulator, which drops every client after six seconds: each
// drop is the first failure again, because measurements came in between.
TEST(ConnectionWatchdog, MeasurementsStartTheBackOffAgain) {
    Sim sim({QStringLiteral("--disconnect-after"), QStringLiteral("6")});
    ASSERT_NE(sim.Port, 0);
    WatchRig w(TcpConfig(QStringLiteral("Drops"), sim.Port));
    w.Rig.Session().ToggleConnection();
    for (size_t round = 1; round <= 2; ++round) {
        // After a reconnect the failure count stays until a basic frame comes.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return w.Rig.Session().HasLastBasic() && w.Dog.FailuresInARow(&w.Dev()) == 0; }, kWait))
            << w.History();
        ASSERT_TRUE(w.WaitForSchedules(round)) << w.History();
        EXPECT_EQ(w.Schedules.back().Attempt, 1);
        EXPECT_EQ(w.Schedules.back().DelayMs, 1000);
        w.Advance(1000);
        EXPECT_EQ(w.Starts, static_cast<int>(round));
    }
    EXPECT_TRUE(w.WaitFor(TWatchState::Linking));
}

// The operator's Disconnect, from the window's button on a live link or for
// a device waiting to be connected again, stops the watchdog until the
// operator connects again.
TEST(ConnectionWatchdog, OperatorsDisconnectStopsItUntilTheOperatorConnects) {
    Sim sim({});
    ASSERT_NE(sim.Port, 0);
    WatchRig w(TcpConfig(QStringLiteral("Live"), sim.Port));
    TReceiverSession& s = w.Rig.Session();
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return s.HasLastBasic(); }, kWait)) << w.History();
    EXPECT_EQ(w.State(), TWatchState::Linking);
    s.ToggleConnection();
    EXPECT_EQ(w.State(), TWatchState::Idle);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Dev().LastStatus() == stDisconnected; }, kWait));
    w.Advance(3600 * 1000);
    EXPECT_TRUE(w.Schedules.empty()) << w.History();
    EXPECT_EQ(w.Starts, 0);
    EXPECT_FALSE(w.Dev().Connected());

    // Connected again by the operator: watched again.
    s.ToggleConnection();
    EXPECT_EQ(w.State(), TWatchState::Linking);
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Dev().LastStatus() == stConnected; }, kWait));
    s.ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Dev().LastStatus() == stDisconnected; }, kWait));

    // A device whose link is down and whose reconnect is scheduled.
    WatchRig far(TcpConfig(QStringLiteral("Far"), ClosedPort()));
    far.Rig.Session().ToggleConnection();
    ASSERT_TRUE(far.WaitFor(TWatchState::Waiting)) << far.History();
    far.Dog.Disarm(&far.Dev());
    EXPECT_EQ(far.State(), TWatchState::Idle);
    EXPECT_EQ(far.Dog.StatusText(&far.Dev()), QString());
    far.Advance(3600 * 1000);
    EXPECT_EQ(far.Starts, 0);
}

// A receiver that refuses the password is not asked again, and the tree says why.
TEST(ConnectionWatchdog, WrongPasswordStopsItAndSaysSo) {
    Sim sim({QStringLiteral("--password"), QStringLiteral("7391")});
    ASSERT_NE(sim.Port, 0);
    WatchRig w(TcpConfig(QStringLiteral("Locked"), sim.Port));
    w.Rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.GiveUps.isEmpty(); }, kWait)) << w.History();
    EXPECT_EQ(w.GiveUps, QStringList{QStringLiteral("Wrong password: not reconnecting")});
    EXPECT_EQ(w.State(), TWatchState::GaveUp);
    EXPECT_EQ(w.Dog.StatusText(&w.Dev()), QStringLiteral("Wrong password: not reconnecting"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !w.Dev().Connected(); }, kWait));
    w.Advance(3600 * 1000);
    EXPECT_TRUE(w.Schedules.empty()) << w.History();
    EXPECT_EQ(w.Starts, 0);
}

// Without the setting the watchdog leaves a lost link alone and takes no
// place on the tick; turned on for a device that is not connected, it
// connects nothing by itself.
TEST(ConnectionWatchdog, WithoutTheSettingNothingIsReconnected) {
    WatchRig w(TcpConfig(QStringLiteral("Far"), ClosedPort()), false);
    w.Rig.Session().ToggleConnection();
    ASSERT_TRUE(QTest::qWaitFor([&] { return w.Dev().LastStatus() >= stDisconnected; }, kWait));
    w.Advance(3600 * 1000);
    EXPECT_EQ(w.State(), TWatchState::Idle);
    EXPECT_EQ(w.Tick.Registered(), 0) << "a device not kept connected costs the tick nothing";
    w.Dog.SetKeepConnected(&w.Dev(), true);
    EXPECT_EQ(w.Tick.Registered(), 1);
    w.Advance(3600 * 1000);
    EXPECT_TRUE(w.Schedules.empty());
    EXPECT_EQ(w.Starts, 0);
}

} // namespace
