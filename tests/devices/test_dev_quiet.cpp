// The device tells its parser when the line has gone quiet: a frame that came
// after garbage waits for the next one to confirm it, and when nothing comes
// (an answer, before the next request goes out) the quiet line releases it.
#include "DevTestSupport.h"

#include "SimWait.h"

#include <gtest/gtest.h>

using namespace devtest;

namespace {

struct DevQuietFixture : ::testing::Test {
    CallLog log;
    DeviceObserver observer{&log};
    std::unique_ptr<TConnTCPfun> ownConn = std::make_unique<TConnTCPfun>(false);
    QPointer<TConnTCPfun> conn = ownConn.get();
    std::unique_ptr<TDev> dev = std::make_unique<TDev>();

    void SetUp() override {
        dev->SetPA(std::make_unique<TpaVantor>());
        dev->SetSilent(false);
        dev->SetQuietMs(20);
        observer.Register(*dev);
        dev->SetConn(std::move(ownConn));
        log.calls.clear();
    }
    void TearDown() override { dev.reset(); }
    void Receive(const QByteArray& bytes) {
        conn->OnData().Raise(conn.get(), bytes, static_cast<int32_t>(bytes.size()), 0.0, 1);
    }
};

TEST_F(DevQuietFixture, AFrameAfterGarbageComesWhenTheLineGoesQuiet) {
    EXPECT_EQ(dev->QuietMs(), 20);
    Receive(QByteArray::fromHex("11DE22") + Frame(Payload('a')));
    EXPECT_TRUE(log.packets.empty()) << "out of step, the frame waits for what follows it";
    EXPECT_TRUE(dev->PA()->AwaitsQuiet());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !log.packets.empty(); }, kWait));
    EXPECT_EQ(log.packets, std::vector<QByteArray>{Payload('a')});
    EXPECT_FALSE(dev->PA()->AwaitsQuiet());
    // In step again: the next frame comes with its last byte.
    Receive(Frame(Payload('b')));
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('a'), Payload('b')}));
}

TEST_F(DevQuietFixture, TheNextFrameConfirmsItBeforeAnyQuiet) {
    dev->SetQuietMs(60 * 60 * 1000); // the line never goes quiet for this test
    Receive(QByteArray::fromHex("11DE22") + Frame(Payload('a')));
    EXPECT_TRUE(log.packets.empty());
    Receive(Frame(Payload('b')));
    EXPECT_EQ(log.packets, (std::vector<QByteArray>{Payload('a'), Payload('b')}));
    EXPECT_FALSE(dev->PA()->AwaitsQuiet());
}

TEST_F(DevQuietFixture, FramesInStepNeedNoQuiet) {
    dev->SetQuietMs(60 * 60 * 1000);
    Receive(Frame(Payload('a')));
    EXPECT_EQ(log.packets, std::vector<QByteArray>{Payload('a')});
    EXPECT_FALSE(dev->PA()->AwaitsQuiet());
}

} // namespace
