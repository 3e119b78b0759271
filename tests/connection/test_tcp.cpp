// The TCP transport against real loopback peers.
#include "ConnTestUtil.h"
#include "DescriptorsUsedUp.h"
#include "TcpTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

using S = std::vector<TConnStatus>;

std::unique_ptr<TConnTCPfun> MakeTcp(TRecorder& Rec, const QString& Host, const QString& Port) {
    auto c = std::make_unique<TConnTCPfun>(false);
    c->SetReconnectTimeout(20);
    c->SetIdleInterval(20);
    c->SetPollInterval(5);
    c->SetProperties({Host, Port, "ignored"});
    Rec.Attach(c.get());
    return c;
}

std::unique_ptr<TConnTCPfun> MakeTcp(TRecorder& Rec, int Port) {
    return MakeTcp(Rec, "127.0.0.1", QString::number(Port));
}

// Bytes that are hard to reorder unnoticed: a simple generator, not a short cycle.
QByteArray Pattern(int Size) {
    QByteArray b(Size, Qt::Uninitialized);
    uint32_t x = 12345;
    for (int i = 0; i < Size; ++i) {
        x = x * 1103515245u + 12345u;
        b[i] = static_cast<char>(x >> 24);
    }
    return b;
}

void Silent(TLoopbackPeer& P, int Fd) {
    P.Drain(Fd);
}

TEST(TcpProperties, SetPropertiesTakesHostAndPort) {
    TConnTCPfun c(true);
    c.SetProperties({"10.1.2.3", " 4001 "});
    EXPECT_EQ(c.Host(), "10.1.2.3");
    EXPECT_EQ(c.Port(), 4001);
    c.SetProperties({"receiver.example"});
    EXPECT_EQ(c.Host(), "receiver.example");
    EXPECT_EQ(c.Port(), 4001);
}

struct TParamsCase {
    const char* Name;
    const char* Host;
    const char* Port;
};
class TcpInvalidParams : public ::testing::TestWithParam<TParamsCase> {};

TEST_P(TcpInvalidParams, AreRefusedWithoutAnAttempt) {
    TRecorder rec;
    auto c = MakeTcp(rec, GetParam().Host, GetParam().Port);
    EXPECT_FALSE(c->Connect());
    // The refusal arrives through the event loop; a loaded machine delays it.
    EXPECT_TRUE(WaitFor([&] { return rec.Statuses.size() >= 2; })) << StatusList(rec.Statuses);
    ServeFor(100); // room for an attempt that must not come
    EXPECT_EQ(rec.Statuses, (S{stConnecting, stInvalidConnectionParams})) << StatusList(rec.Statuses);
    EXPECT_FALSE(c->Connected());
}

INSTANTIATE_TEST_SUITE_P(Connect, TcpInvalidParams,
                         ::testing::Values(TParamsCase{"EmptyHost", "", "4001"},
                                           TParamsCase{"PortZero", "127.0.0.1", "0"},
                                           TParamsCase{"PortOutOfRange", "127.0.0.1", "70000"},
                                           TParamsCase{"PortNotANumber", "127.0.0.1", "http"}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Tcp, SilentPeerIsDroppedByTheWatchdog) {
    TLoopbackPeer peer(Silent);
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    c->SetNoDataTimeout(200);
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_TRUE(rec.EndsWith({stConnected, stSocketError, stDisconnecting, stDisconnected}))
        << StatusList(rec.Statuses);
    EXPECT_EQ(peer.Accepted(), 1);
}

TEST(Tcp, PeerClosingEndsTheLinkAfterItsLastBytes) {
    TLoopbackPeer peer([](TLoopbackPeer& P, int Fd) { P.SendAll(Fd, "hello", 5); });
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(rec.Data, "hello");
    EXPECT_TRUE(rec.EndsWith({stDisconnecting, stDisconnecting, stDisconnected})) << StatusList(rec.Statuses);
    EXPECT_EQ(rec.Events.back(), "S:Disconnected");
    EXPECT_FALSE(c->Connected()) << StatusList(rec.Statuses);
}

// A host that answers, with nothing listening on the port: the operator is
// told the connection was refused (a wrong port, a receiver whose server is
// off), not that the receiver took too long to answer.
TEST(Tcp, ClosedPortIsReportedAsRefused) {
    TRecorder rec;
    auto c = MakeTcp(rec, TLoopbackPeer::UnusedPort());
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_FALSE(rec.Has(stConnected));
    EXPECT_FALSE(rec.Has(stConnectTimeout)) << StatusList(rec.Statuses);
    EXPECT_TRUE(rec.EndsWith({stUnableToConnect, stConnectionRefused, stNotConnected, stDisconnected}))
        << StatusList(rec.Statuses);
}

// A receiver that completes the handshake only after its client's stack has
// sent the request again (here: a listener whose queue of finished handshakes
// is full drops the first request, and the stack repeats it about a second
// later) is connected: the attempts leave the pending connect the reconnect
// time-out and the idle pause each, not just the time-out.
TEST(Tcp, HandshakeThatCompletesOnlyOnARepeatedRequestConnects) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    ASSERT_EQ(::listen(listener, 0), 0); // room for one finished handshake
    socklen_t len = sizeof(a);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0) << "fills the queue";

    TRecorder rec;
    auto c = MakeTcp(rec, ntohs(a.sin_port));
    c->SetIdleInterval(1000); // six attempts span 5.1 s; five time-outs would be 0.1 s
    ASSERT_TRUE(c->Connect());
    // The request, answered by nothing, is pending: the attempt raised its result.
    const auto connectings = [&] {
        return std::count(rec.Statuses.begin(), rec.Statuses.end(), stConnecting);
    };
    ASSERT_TRUE(WaitFor([&] { return connectings() >= 3 || rec.Has(stDisconnected); }))
        << StatusList(rec.Statuses);
    ASSERT_FALSE(rec.Has(stConnected)) << "the full queue did not hold the request back";
    const int taken = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC); // room for the repeated request
    ASSERT_GE(taken, 0);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected) || rec.Has(stDisconnected); }))
        << StatusList(rec.Statuses);
    EXPECT_TRUE(rec.Has(stConnected)) << StatusList(rec.Statuses);
    EXPECT_FALSE(rec.Has(stConnectTimeout)) << StatusList(rec.Statuses);
    c.reset();
    ::close(taken);
    ::close(filler);
    ::close(listener);
}

TEST(Tcp, UnresolvableHostFailsAtOnce) {
    TRecorder rec;
    auto c = MakeTcp(rec, "no-such-receiver.invalid", "4001");
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(rec.Statuses, (S{stConnecting, stConnecting, stUnableToConnect, stSocketError, stNotConnected,
                               stDisconnected}))
        << StatusList(rec.Statuses);
}

TEST(Tcp, HostNamesAreResolved) {
    TLoopbackPeer peer(Silent);
    TRecorder rec;
    auto c = MakeTcp(rec, "localhost", QString::number(peer.Port()));
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); })) << StatusList(rec.Statuses);
}

TEST(Tcp, CommandsPushedWhileClosedGoOutRightAfterTheNextConnect) {
    TLoopbackPeer peer(Silent);
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    c->PushCommand("HELLO");
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return peer.Received() == "HELLO"; })) << peer.Received().toStdString();

    c->Disconnect(stDisconnected);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_TRUE(rec.EndsWith({stDisconnecting, stDisconnecting, stDisconnected})) << StatusList(rec.Statuses);
    c->PushCommand("AGAIN");
    rec.Statuses.clear();
    ASSERT_TRUE(c->Connect()); // a fresh socket for the second connection
    ASSERT_TRUE(WaitFor([&] { return peer.Received() == "HELLOAGAIN"; })) << peer.Received().toStdString();
    EXPECT_EQ(peer.Accepted(), 2);
}

TEST(Tcp, DisconnectWhileClosedReportsNotConnected) {
    TRecorder rec;
    auto c = MakeTcp(rec, 4001);
    c->Disconnect(stIdle); // the given status is replaced
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }));
    EXPECT_EQ(rec.Statuses, (S{stNotConnected, stDisconnecting, stNotConnected, stDisconnected}))
        << StatusList(rec.Statuses);
}

TEST(Tcp, LargeStreamArrivesIntactAndInOrder) {
    const QByteArray payload = Pattern(4 << 20);
    TLoopbackPeer peer(
        [&payload](TLoopbackPeer& P, int Fd) { P.SendAll(Fd, payload.constData(), payload.size()); });
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); }, 60000));
    ASSERT_EQ(rec.Data.size(), payload.size());
    EXPECT_TRUE(rec.Data == payload);
    for (size_t i = 0; i < rec.PIDs.size(); ++i) {
        ASSERT_EQ(rec.PIDs[i], i + 1);
    }
}

TEST(Tcp, LargeCommandGoesOutWholeThroughASmallSocketBuffer) {
    TLoopbackPeer peer(Silent);
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
    const QByteArray big = Pattern(1 << 20); // many times the 16 KiB socket buffer
    c->PushCommand(big);
    ASSERT_TRUE(WaitFor([&] { return peer.Received().size() >= big.size(); }, 60000));
    EXPECT_TRUE(peer.Received() == big);
}

// A peer that floods until it is stopped.
void FloodPeer(TLoopbackPeer& P, int Fd) {
    QByteArray block(16384, Qt::Uninitialized);
    uint64_t n = 0;
    while (!P.Stopping()) {
        for (char& ch : block) {
            ch = static_cast<char>(n++ % 251);
        }
        if (!P.SendAll(Fd, block.constData(), block.size())) {
            return;
        }
    }
}

bool IsTcpPattern(const QByteArray& D) {
    for (qsizetype i = 0; i < D.size(); ++i) {
        if (static_cast<uint8_t>(D[i]) != static_cast<uint8_t>(i % 251)) {
            return false;
        }
    }
    return true;
}

TEST(Tcp, FloodWithABusyUiThreadStaysBoundedAndLosesNothing) {
    constexpr int64_t Limit = 256 * 1024;
    constexpr int64_t MaxBlock = 64 * 1024; // one read: at most what the socket buffer holds
    TLoopbackPeer peer(FloodPeer);
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    c->SetReceiveQueueLimit(Limit);
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));

    TBuffer* b = c->Buffer();
    int64_t peak = 0;
    // The UI thread is away: the queue fills up to the limit, then stays there.
    ASSERT_TRUE(SpinUntil([&] {
        peak = std::max(peak, b->QueuedBytes());
        return peak >= Limit;
    }));
    for (int i = 0; i < 300; ++i) {
        peak = std::max(peak, b->QueuedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(peak, Limit + MaxBlock);
    ASSERT_TRUE(WaitFor([&] {
        peak = std::max(peak, b->QueuedBytes());
        return rec.Data.size() >= 4 * Limit;
    }));
    EXPECT_LE(peak, Limit + MaxBlock);
    EXPECT_TRUE(IsTcpPattern(rec.Data));
    EXPECT_FALSE(rec.Has(stSocketError));
}

enum class TTcpState { Idle, Connecting, Connected, MidStreamUiBusy, PeerGone };
struct TTcpDestroyCase {
    const char* Name;
    TTcpState State;
};
class TcpDestroy : public ::testing::TestWithParam<TTcpDestroyCase> {};

TEST_P(TcpDestroy, FinishesWithoutDeadlockOrLateCallbacks) {
    const TTcpState state = GetParam().State;
    TLoopbackPeer peer(state == TTcpState::MidStreamUiBusy ? TLoopbackPeer::TScript(FloodPeer)
                       : state == TTcpState::PeerGone ? TLoopbackPeer::TScript([](TLoopbackPeer&, int) {})
                                                      : TLoopbackPeer::TScript(Silent));
    TRecorder rec;
    bool destroying = false;
    rec.OnAnyEvent = [&] { EXPECT_FALSE(destroying) << "listener called during or after destruction"; };
    auto c = MakeTcp(rec, peer.Port());
    switch (state) {
    case TTcpState::Idle:
        c->PushCommand("never sent");
        break;
    case TTcpState::Connecting:
        ASSERT_TRUE(c->Connect());
        break;
    case TTcpState::Connected:
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        break;
    case TTcpState::MidStreamUiBusy: {
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (c->Buffer()->IncomingBlocks() < 4 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_GE(c->Buffer()->IncomingBlocks(), 4u);
        break;
    }
    case TTcpState::PeerGone:
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        // The peer has closed; its close notification is on its way to the UI thread.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        break;
    }
    destroying = true;
    c.reset();
    ServeFor(30);
    peer.Stop();
}

INSTANTIATE_TEST_SUITE_P(States, TcpDestroy,
                         ::testing::Values(TTcpDestroyCase{"Idle", TTcpState::Idle},
                                           TTcpDestroyCase{"Connecting", TTcpState::Connecting},
                                           TTcpDestroyCase{"Connected", TTcpState::Connected},
                                           TTcpDestroyCase{"MidStreamUiBusy", TTcpState::MidStreamUiBusy},
                                           TTcpDestroyCase{"PeerGone", TTcpState::PeerGone}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(Tcp, DestroyingClosesTheSocket) {
    std::atomic<bool> sawEnd{false};
    TLoopbackPeer peer([&](TLoopbackPeer& P, int Fd) {
        P.Drain(Fd);
        sawEnd = !P.Stopping();
    });
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
    c.reset();
    ASSERT_TRUE(WaitFor([&] { return sawEnd.load(); }));
}

// A link that cannot be opened because the process is at its open-file limit says so, with
// the limit, rather than leaving the operator to suspect the network; with descriptors free
// again, the same connection opens.
TEST(Tcp, NoFreeDescriptorIsReportedWithTheLimit) {
    TLoopbackPeer peer(Silent);
    TRecorder rec;
    auto c = MakeTcp(rec, peer.Port());
    // Connected once first: the connection's threads (and their event descriptors) are
    // there before the descriptors run out, as for a link that worked and is opened again.
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); })) << StatusList(rec.Statuses);
    c->Disconnect(stDisconnecting);
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stDisconnected); })) << StatusList(rec.Statuses);
    rec.Statuses.clear();
    {
        TDescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.Full) << "could not fill the descriptor table up to " << usedUp.Limit;
        ASSERT_TRUE(c->Connect());
        const bool ended = WaitFor([&] { return rec.Has(stDisconnected); });
        const QString reason = c->LastErrorReason();
        usedUp.Release();
        ASSERT_TRUE(ended) << StatusList(rec.Statuses);
        EXPECT_FALSE(rec.Has(stConnected));
        EXPECT_TRUE(rec.Has(stUnableToConnect)) << StatusList(rec.Statuses);
        EXPECT_EQ(reason.toStdString(), "no free file descriptors: the process is at its limit of " +
                                            std::to_string(usedUp.Limit) + " open files");
    }
    rec.Statuses.clear();
    ASSERT_TRUE(c->Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); })) << StatusList(rec.Statuses);
    EXPECT_TRUE(c->LastErrorReason().isEmpty()) << c->LastErrorReason().toStdString();
}

} // namespace
