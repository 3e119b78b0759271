// A link's state machine on its loop and the receive buffer, driven through a
// transport double.
#include "ConnTestUtil.h"
#include "FakeConn.h"
#include "LinkLoop.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>

namespace {

using S = std::vector<TConnStatus>;

// Connects a fake (DoConnect succeeds at once) and waits until it is up.
std::unique_ptr<TFakeConn> Connected(TRecorder& Rec) {
    auto c = std::make_unique<TFakeConn>();
    Rec.Attach(c.get());
    EXPECT_TRUE(c->Connect());
    EXPECT_TRUE(WaitFor([&] { return Rec.Has(stConnected); }));
    EXPECT_TRUE(c->Connected());
    return c;
}

TEST(ConnStatus, NamesFollowTheEnumeration) {
    EXPECT_STREQ(ConnStatusName(stUnknown), "Unknown");
    EXPECT_STREQ(ConnStatusName(stConnectTimeout), "Connection Timeout");
    EXPECT_STREQ(ConnStatusName(stDisconnectedFromDevice), "Disconnected from Device");
    EXPECT_STREQ(ConnStatusName(stInvalidConnectionParams), "Invalid Connection Params");
    EXPECT_STREQ(ConnStatusName(static_cast<TConnStatus>(99)), "Unknown");
    EXPECT_STREQ(ConnStatusName(static_cast<TConnStatus>(-1)), "Unknown");
}

struct TOutcomeCase {
    const char* Name;
    TConnStatus Result; // what every DoConnect answers
    S Expected;         // every status from Connect on
    int Attempts;
    bool Up;
};

S PendingSequence() {
    S s{stConnecting};
    for (int i = 0; i < 5; ++i) {
        s.insert(s.end(), {stConnecting, stConnecting});
    }
    s.insert(s.end(), {stConnecting, stUnableToConnect, stConnectTimeout, stNotConnected, stDisconnected});
    return s;
}

class ConnOutcome : public ::testing::TestWithParam<TOutcomeCase> {};

TEST_P(ConnOutcome, RaisesTheSpecifiedSequenceAndThenIdles) {
    const TOutcomeCase& tc = GetParam();
    TRecorder rec;
    TFakeConn c;
    const TConnStatus result = tc.Result;
    c.ConnectResult = [result] { return result; };
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Statuses.size() >= tc.Expected.size(); }))
        << StatusList(rec.Statuses);
    ServeFor(60); // no reconnection, nothing more may follow
    EXPECT_EQ(rec.Statuses, tc.Expected) << StatusList(rec.Statuses);
    EXPECT_EQ(c.Connects.load(), tc.Attempts);
    EXPECT_EQ(c.Connected(), tc.Up);
}

INSTANTIATE_TEST_SUITE_P(
    Attempts, ConnOutcome,
    ::testing::Values(TOutcomeCase{"Opens", stConnected, {stConnecting, stConnecting, stConnected}, 1, true},
                      TOutcomeCase{"StaysPending", stConnecting, PendingSequence(), 6, false},
                      TOutcomeCase{"Fails",
                                   stSocketError,
                                   {stConnecting, stConnecting, stUnableToConnect, stSocketError,
                                    stNotConnected, stDisconnected},
                                   1,
                                   false},
                      TOutcomeCase{"Refused",
                                   stConnectionRefused,
                                   {stConnecting, stConnecting, stUnableToConnect, stConnectionRefused,
                                    stNotConnected, stDisconnected},
                                   1,
                                   false}),
    [](const auto& Info) { return std::string(Info.param.Name); });

// A transport whose connect stays pending until a set time after its first
// attempt; the loop's clock of every attempt is kept.
class TSlowHandshakeConn : public TFakeConn {
public:
    ~TSlowHandshakeConn() override { StopThreads(); }

    // How long after the first attempt the handshake completes; < 0: never.
    std::atomic<int64_t> CompletesAfterMs{-1};

    [[nodiscard]] std::vector<int64_t> AttemptTimes() const {
        std::lock_guard<std::mutex> lock(FTimesLock);
        return FTimes;
    }

protected:
    TConnStatus DoConnect() override {
        (void)TFakeConn::DoConnect(); // counted
        std::lock_guard<std::mutex> lock(FTimesLock);
        FTimes.push_back(TLinkLoop::NowMs());
        return stConnecting;
    }
    TConnStatus PollConnect() override {
        std::lock_guard<std::mutex> lock(FTimesLock);
        return CompletesAfterMs >= 0 && !FTimes.empty() &&
                       TLinkLoop::NowMs() >= FTimes.front() + CompletesAfterMs
                   ? stConnected
                   : stConnecting;
    }

private:
    mutable std::mutex FTimesLock;
    std::vector<int64_t> FTimes;
};

struct TSpacingCase {
    const char* Name;
    int32_t ReconnectTimeout;
    int32_t IdleInterval;
    int64_t Spacing; // least time between two attempts
};

class ConnAttemptSpacing : public ::testing::TestWithParam<TSpacingCase> {};

// After an attempt the link waits out the reconnect time-out and then its idle
// pause, so a connect that stays pending is given up only after six attempts
// that far apart (with the defaults about twelve seconds), not after six
// time-outs. Measured on the loop's clock from before Connect to the end of
// the sequence: the first attempt waits out the time-out, each further one the
// spacing.
TEST_P(ConnAttemptSpacing, AttemptsAreTheTimeOutAndTheIdlePauseApart) {
    const TSpacingCase& tc = GetParam();
    TRecorder rec;
    TSlowHandshakeConn c;
    c.SetReconnectTimeout(tc.ReconnectTimeout);
    c.SetIdleInterval(tc.IdleInterval);
    rec.Attach(&c);
    const int64_t start = TLinkLoop::NowMs();
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); })) << StatusList(rec.Statuses);
    const int64_t took = TLinkLoop::NowMs() - start;
    EXPECT_EQ(rec.Statuses, PendingSequence()) << StatusList(rec.Statuses);
    EXPECT_EQ(c.AttemptTimes().size(), 6u);
    EXPECT_GE(took, tc.ReconnectTimeout + 1 + 5 * tc.Spacing);
}

INSTANTIATE_TEST_SUITE_P(Pauses, ConnAttemptSpacing,
                         ::testing::Values(TSpacingCase{"IdleLongerThanTimeOut", 20, 80, 100},
                                           TSpacingCase{"TimeOutLongerThanIdle", 80, 20, 100},
                                           TSpacingCase{"NoIdlePause", 30, 0, 31}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

// A handshake that takes longer than five time-outs but completes within the
// sequence of attempts (a receiver behind a tunnel or a cellular link) is
// taken as it completes.
TEST(Conn, SlowHandshakeWithinTheAttemptsConnects) {
    TRecorder rec;
    TSlowHandshakeConn c;
    c.SetReconnectTimeout(10);
    c.SetIdleInterval(100); // six attempts span 550 ms; five time-outs only 55
    c.CompletesAfterMs = 200;
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected) || rec.Has(stDisconnected); }))
        << StatusList(rec.Statuses);
    EXPECT_TRUE(rec.Has(stConnected)) << StatusList(rec.Statuses);
    EXPECT_FALSE(rec.Has(stConnectTimeout)) << StatusList(rec.Statuses);
    EXPECT_TRUE(c.Connected());
    EXPECT_LT(c.Connects.load(), 6);
}

TEST(Conn, FewerAttemptsGiveUpSooner) {
    TRecorder rec;
    TFakeConn c;
    c.SetConnectAttempts(1);
    c.ConnectResult = [] { return stConnecting; };
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(c.Connects.load(), 2);
}

TEST(Conn, ConnectWhileConnectedOnlyReportsAlreadyConnected) {
    TRecorder rec;
    auto c = Connected(rec);
    rec.Statuses.clear();
    EXPECT_FALSE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return !rec.Statuses.empty(); }));
    ServeFor(30);
    EXPECT_EQ(rec.Statuses, (S{stAlreadyConnected}));
    EXPECT_TRUE(c->Connected());
    EXPECT_EQ(c->Connects.load(), 1);
}

TEST(Conn, DataAndStatusesKeepTheirOrder) {
    TRecorder rec;
    auto c = Connected(rec);
    rec.Events.clear();
    c->QueueRead("a");
    c->QueueRead("bb");
    c->QueueRead("ccc");
    c->FailRead(stSocketError);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(rec.Events, (std::vector<std::string>{"D:a", "D:bb", "D:ccc", "S:Socket Error",
                                                    "S:Disconnecting", "S:Disconnected"}));
    EXPECT_EQ(rec.PIDs, (std::vector<uint32_t>{1, 2, 3}));
    for (double t : rec.TimeStamps) {
        EXPECT_GT(t, 40000.0); // a date-time of this century
    }
    EXPECT_GT(c->LastReadData(), 40000.0);
    EXPECT_FALSE(c->Connected());
}

TEST(Conn, BlockNumbersRunOnAcrossReconnects) {
    TRecorder rec;
    auto c = Connected(rec);
    c->QueueRead("x");
    ASSERT_TRUE(WaitFor([&] { return rec.PIDs.size() == 1; }));
    c->Disconnect(stDisconnecting);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(c->LastReadData(), rec.TimeStamps[0]);
    rec.Statuses.clear();
    // Connect starts a new silence count: the old stamp goes at once, and the
    // loop (which may connect before Connect returns) stamps the new link with
    // a later time. The clock is let past the old stamp first, so a stamp
    // left over would show.
    ASSERT_TRUE(WaitFor([&] { return ConnDateTimeNow() > rec.TimeStamps[0]; }));
    const double beforeConnect = ConnDateTimeNow();
    ASSERT_TRUE(c->Connect());
    const double silenceFrom = c->LastReadData();
    EXPECT_TRUE(silenceFrom == 0.0 || silenceFrom >= beforeConnect) << silenceFrom;
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
    c->QueueRead("y");
    ASSERT_TRUE(WaitFor([&] { return rec.PIDs.size() == 2; }));
    EXPECT_EQ(rec.PIDs[1], 2u);
    EXPECT_EQ(rec.Data, "xy");
}

TEST(Conn, SilentConnectionReadsAndFreesBlocksWithoutCallingListeners) {
    TRecorder rec;
    TFakeConn c(true);
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    for (int i = 0; i < 10; ++i) {
        c.QueueRead(QByteArray(100, 'x'));
    }
    TBuffer* b = c.Buffer();
    ASSERT_TRUE(WaitFor([&] { return b->IncomingBlocks() == 10 && b->ProcessedBlocks() == 10; }));
    c.PushCommand("cmd");
    ServeFor(20);
    EXPECT_EQ(rec.Calls, 0);
    EXPECT_EQ(b->QueuedBytes(), 0);
    EXPECT_TRUE(WaitFor([&] { return c.Written() == "cmd"; })); // silent only mutes the events

    c.SetSilent(false);
    c.Raise(stIdle);
    ASSERT_TRUE(WaitFor([&] { return rec.Calls == 1; }));
    EXPECT_EQ(rec.Statuses, (S{stIdle}));
}

TEST(Conn, ClearBufferDropsQueuedBlocksButDeliversQueuedStatuses) {
    TRecorder rec;
    auto c = Connected(rec);
    rec.Events.clear();
    for (int i = 0; i < 5; ++i) {
        c->QueueRead(QByteArray(1, static_cast<char>('0' + i)));
    }
    TBuffer* b = c->Buffer();
    // The UI thread stays busy: the first block waits in its hand-over, the rest queue up.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (b->IncomingBlocks() < 5 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(b->IncomingBlocks(), 5u);
    c->Raise(stIdle);
    c->ClearBuffer();
    ASSERT_TRUE(WaitFor([&] { return b->ProcessedBlocks() == 5 && rec.Has(stIdle); }));
    ServeFor(20);
    // At most the block already being handed over got through.
    ASSERT_GE(rec.Events.size(), 1u);
    EXPECT_EQ(rec.Events.back(), "S:Idle");
    EXPECT_LE(rec.Events.size(), 2u);
    if (rec.Events.size() == 2) {
        EXPECT_EQ(rec.Events[0], "D:0");
    }
    EXPECT_EQ(b->QueuedBytes(), 0);
    EXPECT_FALSE(rec.Has(stStrobe)); // the wake-up never reaches a listener
}

struct TWatchdogCase {
    const char* Name;
    bool Inactive;
    bool ExpectClosed;
};
class ConnWatchdog : public ::testing::TestWithParam<TWatchdogCase> {};

TEST_P(ConnWatchdog, SilentLinkIsClosedOnlyWhenTheWatchdogIsOn) {
    TRecorder rec;
    TFakeConn c;
    c.SetNoDataTimeout(40);
    c.SetDisconnectInactive(GetParam().Inactive);
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    if (GetParam().ExpectClosed) {
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
        EXPECT_TRUE(rec.EndsWith({stConnected, stSocketError, stDisconnecting, stDisconnected}))
            << StatusList(rec.Statuses);
        EXPECT_EQ(c.Disconnects.load(), 1);
    } else {
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        ServeFor(200);
        EXPECT_TRUE(c.Connected());
        EXPECT_EQ(rec.Statuses.back(), stConnected);
    }
}

INSTANTIATE_TEST_SUITE_P(Silence, ConnWatchdog,
                         ::testing::Values(TWatchdogCase{"On", true, true},
                                           TWatchdogCase{"Off", false, false}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Conn, ReceivedDataKeepsTheWatchdogAway) {
    TRecorder rec;
    auto c = Connected(rec);
    c->SetNoDataTimeout(400);
    // Feed a block every few milliseconds for longer than the timeout.
    for (int i = 0; i < 100; ++i) {
        c->QueueRead("k");
        ServeFor(10);
    }
    EXPECT_TRUE(c->Connected()) << StatusList(rec.Statuses);
    EXPECT_FALSE(rec.Has(stSocketError));
}

TEST(Conn, CommandsQueuedWhileClosedGoOutAfterConnectAndSendsAreReported) {
    TRecorder rec;
    TFakeConn c;
    rec.Attach(&c);
    c.PushCommand("ab");
    c.PushCommandJ("cd", "ef");
    c.SendCommand("ghij", 2);
    c.SendCommand("zz", 0);
    c.SendCommand(QByteArray(), 5);
    c.PushCommand("zz", -7);
    EXPECT_EQ(rec.Sent, "abcdefgh");
    EXPECT_EQ(rec.SentPIDs, (std::vector<uint32_t>(3, TConn::SendPID)));
    ServeFor(20);
    EXPECT_EQ(c.Written(), ""); // nothing is written while closed

    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return c.Written() == "abcdefgh"; })) << c.Written().toStdString();

    QByteArray big(3000, '\0');
    for (int i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    c.PushCommand(big);
    ASSERT_TRUE(WaitFor([&] { return c.Written().size() == 8 + big.size(); }));
    EXPECT_EQ(c.Written().mid(8), big);
}

TEST(Conn, WriteFailureClosesTheLink) {
    TRecorder rec;
    TFakeConn c;
    c.WriteResult = stSocketError; // the transport fails every write
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
    c.PushCommand("x");
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_TRUE(rec.EndsWith({stSocketError, stDisconnecting, stDisconnected})) << StatusList(rec.Statuses);
}

struct TDisconnectCase {
    const char* Name;
    bool Up;
    TConnStatus Given;
    TConnStatus CloseResult;
    S Expected; // statuses after the Disconnect call
};
class ConnDisconnect : public ::testing::TestWithParam<TDisconnectCase> {};

TEST_P(ConnDisconnect, RunsTheSequence) {
    const TDisconnectCase& tc = GetParam();
    TRecorder rec;
    TFakeConn c;
    c.DisconnectResult = tc.CloseResult;
    rec.Attach(&c);
    if (tc.Up) {
        ASSERT_TRUE(c.Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
    }
    rec.Statuses.clear();
    c.Disconnect(tc.Given);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    ServeFor(20);
    EXPECT_EQ(rec.Statuses, tc.Expected) << StatusList(rec.Statuses);
    EXPECT_FALSE(c.Connected());
    EXPECT_EQ(c.Disconnects.load(), tc.Up ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, ConnDisconnect,
    ::testing::Values(
        TDisconnectCase{"Idle", false, stIdle, stDisconnecting, {stIdle, stNotConnected, stDisconnected}},
        TDisconnectCase{"Open",
                        true,
                        stDisconnecting,
                        stDisconnecting,
                        {stDisconnecting, stDisconnecting, stDisconnected}},
        TDisconnectCase{"CloseFails",
                        true,
                        stDisconnecting,
                        stSocketError,
                        {stDisconnecting, stSocketError, stDisconnected}}),
    [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Conn, DisconnectFlushesQueuedCommands) {
    TRecorder rec;
    auto c = Connected(rec);
    c->PushCommand("bye");
    c->Disconnect(stDisconnecting);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(c->Written(), "bye");
}

} // namespace
