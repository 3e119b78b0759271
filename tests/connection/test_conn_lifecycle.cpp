// Destroying connections in every state, and the bound on the receive queue when
// the UI thread falls behind.
#include "ConnTestUtil.h"
#include "FakeConn.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int BlockSize = 4096;

// Endless blocks of a running byte pattern (i mod 251), so order and losses show.
std::function<QByteArray()> Flood() {
    auto next = std::make_shared<uint64_t>(0);
    return [next] {
        QByteArray b(BlockSize, Qt::Uninitialized);
        for (int i = 0; i < BlockSize; ++i) {
            b[i] = static_cast<char>((*next)++ % 251);
        }
        return b;
    };
}

bool IsPattern(const QByteArray& D) {
    for (qsizetype i = 0; i < D.size(); ++i) {
        if (static_cast<uint8_t>(D[i]) != static_cast<uint8_t>(i % 251)) {
            return false;
        }
    }
    return true;
}

enum class TState { NeverStarted, Waiting, Connected, MidStreamUiBusy, HandOverPending, ClosingUiBusy };

struct TDestroyCase {
    const char* Name;
    TState State;
};

class ConnDestroy : public ::testing::TestWithParam<TDestroyCase> {};

TEST_P(ConnDestroy, FinishesWithoutDeadlockOrLateCallbacks) {
    TRecorder rec;
    bool destroying = false;
    rec.OnAnyEvent = [&] { EXPECT_FALSE(destroying) << "listener called during or after destruction"; };
    auto c = std::make_unique<TFakeConn>();
    TFakeConn* raw = c.get();
    rec.Attach(raw);

    switch (GetParam().State) {
    case TState::NeverStarted:
        c->PushCommand("queued");
        break;
    case TState::Waiting:
        c->ConnectResult = [] { return stConnecting; };
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return raw->Connects.load() >= 1; }));
        break;
    case TState::Connected:
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        break;
    case TState::MidStreamUiBusy:
        c->ReadSource = Flood();
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        ASSERT_TRUE(SpinUntil([&] { return raw->Buffer()->IncomingBlocks() > 8; }));
        break;
    case TState::HandOverPending:
        // The loop waits for the UI thread (as a transport does while
        // its socket is set up) when destruction begins.
        c->ConnectResult = [raw] {
            raw->RunOnUiThread([] {});
            return stConnecting;
        };
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(SpinUntil([&] { return raw->Connects.load() >= 1; }));
        break;
    case TState::ClosingUiBusy:
        ASSERT_TRUE(c->Connect());
        ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));
        c->Disconnect(stDisconnecting);
        ASSERT_TRUE(SpinUntil([&] { return raw->Disconnects.load() == 1; }));
        break;
    }
    destroying = true;
    c.reset();
    ServeFor(30); // anything still posted for the dead connection must be dropped
}

INSTANTIATE_TEST_SUITE_P(States, ConnDestroy,
                         ::testing::Values(TDestroyCase{"NeverStarted", TState::NeverStarted},
                                           TDestroyCase{"Waiting", TState::Waiting},
                                           TDestroyCase{"Connected", TState::Connected},
                                           TDestroyCase{"MidStreamUiBusy", TState::MidStreamUiBusy},
                                           TDestroyCase{"HandOverPending", TState::HandOverPending},
                                           TDestroyCase{"ClosingUiBusy", TState::ClosingUiBusy}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

TEST(ConnQueue, BusyUiThreadHoldsTheFloodAtTheLimitAndLosesNothing) {
    constexpr int64_t Limit = 64 * 1024;
    TRecorder rec;
    TFakeConn c;
    c.SetReceiveQueueLimit(Limit);
    c.SetNoDataTimeout(300); // a held-back link is not a silent one
    c.ReadSource = Flood();
    rec.Attach(&c);
    ASSERT_TRUE(c.Connect());
    ASSERT_TRUE(WaitFor([&] { return rec.Has(stConnected); }));

    TBuffer* b = c.Buffer();
    ASSERT_TRUE(SpinUntil([&] { return b->QueuedBytes() >= Limit; }));
    int64_t peak = 0;
    for (int i = 0; i < 600; ++i) { // the UI thread stays away well past the watchdog time
        peak = std::max(peak, b->QueuedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_LE(peak, Limit + BlockSize);

    // The UI thread comes back: everything arrives, in order, and reading resumes.
    ASSERT_TRUE(WaitFor([&] {
        peak = std::max(peak, b->QueuedBytes());
        return rec.Data.size() >= 4 * Limit;
    }));
    EXPECT_LE(peak, Limit + BlockSize);
    EXPECT_TRUE(IsPattern(rec.Data));
    EXPECT_FALSE(rec.Has(stSocketError)) << StatusList(rec.Statuses);
    for (size_t i = 0; i < rec.PIDs.size(); ++i) {
        ASSERT_EQ(rec.PIDs[i], i + 1);
    }
}

TEST(ConnQueue, SilentFloodNeverPilesUp) {
    TFakeConn c(true);
    c.SetReceiveQueueLimit(64 * 1024);
    c.ReadSource = Flood();
    ASSERT_TRUE(c.Connect());
    TBuffer* b = c.Buffer();
    int64_t peak = 0;
    // The UI thread is not even needed while silent.
    ASSERT_TRUE(SpinUntil([&] {
        peak = std::max(peak, b->QueuedBytes());
        return b->ProcessedBlocks() >= 200;
    }));
    EXPECT_LE(peak, 64 * 1024 + BlockSize);
}

} // namespace
