#include "FrameTimingBuffer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct TEventRec {
    std::string Kind; // "time", "up", "down"
    TFrameInfo Info;
    std::vector<int64_t> Shown; // time stamps of frames 0..ShowFrame
    int64_t Wall = 0;           // the fake clock when it was raised
};

// A buffer without its thread, driven tick by tick with a fake clock.
class TimeredBufferTest : public ::testing::Test {
protected:
    TimeredBufferTest()
        : tb(false, TTimeredBuffer::TClock{[this] { return wall; }, [this] { return wall; }}) {
        tb.SetOnTime([this](TTimeredBuffer* s, const TFrameInfo* i) {
            TEventRec r{"time", *i, {}, wall};
            for (int k = 0; k <= i->ShowFrame; ++k) {
                auto f = s->GetFrame(k);
                EXPECT_TRUE(f.has_value());
                if (f) {
                    r.Shown.push_back(f->TimeStamp);
                }
            }
            events.push_back(r);
        });
        tb.SetOnRateUp([this](TTimeredBuffer*, const TFrameInfo* i) {
            events.push_back({"up", *i, {}, wall});
            if (onRateUp) {
                onRateUp();
            }
        });
        tb.SetOnRateDn([this](TTimeredBuffer*, const TFrameInfo* i) {
            events.push_back({"down", *i, {}, wall});
            if (onRateDn) {
                onRateDn();
            }
        });
    }

    // One worker cycle: serve a pending clear, sleep 100 ms, tick.
    void Tick() {
        tb.ServeClear();
        wall += 100;
        tb.Tick();
    }

    void Add(int64_t ts) { tb.AddFrame(QByteArray::number(static_cast<qlonglong>(ts)), ts); }

    std::vector<TEventRec> TakeEvents() { return std::exchange(events, {}); }

    // A receiver that keeps up: one frame per period of the buffer (as the
    // period is now) on its own clock, for ms of wall time.
    void Play(int64_t ms) {
        for (int64_t t = 0; t < ms; t += 100) {
            if (++phase >= tb.FrameRate() / 100) {
                phase = 0;
                Add(receiverClock += tb.FrameRate());
            }
            Tick();
        }
    }
    // A receiver that falls silent until the queue has run dry.
    void StarveUntilRateUp() {
        for (int i = 0; i < 1000; ++i) {
            const size_t before = events.size();
            Tick();
            for (size_t k = before; k < events.size(); ++k) {
                if (events[k].Kind == "up") {
                    return;
                }
            }
        }
        ADD_FAILURE() << "the queue never ran dry";
    }
    // Wall times of the "down" events so far.
    [[nodiscard]] std::vector<int64_t> Downs() const {
        std::vector<int64_t> at;
        for (const auto& e : events) {
            if (e.Kind == "down") {
                at.push_back(e.Wall);
            }
        }
        return at;
    }

    int64_t wall = 1'700'000'000'000;
    TTimeredBuffer tb;
    std::vector<TEventRec> events;
    std::function<void()> onRateUp;
    std::function<void()> onRateDn;
    int64_t receiverClock = 500000;
    int phase = 0;
};

constexpr int64_t BASE = 500000; // receiver time stamps start here

TEST_F(TimeredBufferTest, BuffersUntilMoreThanTenPeriodsThenShowsOnePerTick) {
    // Frames arrive one per tick, 100 ms apart on the receiver's clock.
    int64_t ts = BASE;
    int firstShowTick = -1;
    for (int tick = 0; tick < 30; ++tick) {
        Add(ts);
        ts += 100;
        Tick();
        auto ev = TakeEvents();
        ASSERT_FALSE(ev.empty());
        const auto& e = ev.front();
        ASSERT_EQ(e.Kind, "time");
        if (firstShowTick < 0 && e.Info.ShowFrame >= 0) {
            firstShowTick = tick;
        }
        if (firstShowTick < 0) {
            EXPECT_EQ(e.Info.ShowFrame, SHOW_BUFFERING) << tick;
            EXPECT_EQ(ev.size(), 1u);
        } else {
            // One frame per show, oldest first.
            EXPECT_EQ(e.Info.ShowFrame, 0) << tick;
            ASSERT_EQ(e.Shown.size(), 1u);
        }
    }
    // The queue spans 1100 ms after the 12th frame (tick 11); that tick still
    // reports buffering and showing starts with the next one.
    EXPECT_EQ(firstShowTick, 12);
    EXPECT_FALSE(tb.Buffering());
}

TEST_F(TimeredBufferTest, BurstOfThreeSecondsCatchesUpInOneShow) {
    for (int i = 0; i <= 30; ++i) {
        Add(BASE + i * 100);
    }
    Tick();
    auto ev = TakeEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Info.ShowFrame, SHOW_BUFFERING);
    EXPECT_EQ(ev[0].Info.RelBufferTime, 3000);
    EXPECT_EQ(ev[0].Info.FrameCount, 31);

    Tick();
    ev = TakeEvents();
    ASSERT_EQ(ev.size(), 1u);
    // Every frame at or below newest - 2000 ms, and the one after them.
    EXPECT_EQ(ev[0].Info.ShowFrame, 11);
    ASSERT_EQ(ev[0].Shown.size(), 12u);
    EXPECT_EQ(ev[0].Shown.front(), BASE);
    EXPECT_EQ(ev[0].Shown.back(), BASE + 1100);
    EXPECT_EQ(tb.GetFrameCount(), 19);

    Tick();
    ev = TakeEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Info.ShowFrame, 0);
    EXPECT_EQ(ev[0].Shown, std::vector<int64_t>{BASE + 1200});
}

// After a stall the link releases six seconds of frames at once, then one
// frame per tick: the display catches up to 20 periods behind the newest
// frame and stays there, whatever the receiver's uptime. Its clock passes
// 2^31 ms after 24.8 days and 2^32 ms after 49.7 days; the last two bases
// cross those marks during the run.
TEST_F(TimeredBufferTest, AStallIsCaughtUpAtAnyReceiverUptime) {
    struct Case {
        const char* what;
        int64_t base;
    };
    const Case cases[] = {
        {"500 s of uptime", 500'000},
        {"past 2^31 ms", (1LL << 31) + 500'000},
        {"past 2^32 ms", (1LL << 32) + 500'000},
        {"crossing 2^31 ms", (1LL << 31) - 3'000},
        {"crossing 2^32 ms", (1LL << 32) - 3'000},
    };
    for (const Case& c : cases) {
        TTimeredBuffer buffer(false,
                              TTimeredBuffer::TClock{[this] { return wall; }, [this] { return wall; }});
        int64_t newestShown = -1;
        int dropped = 0;
        buffer.SetOnTime([&](TTimeredBuffer* s, const TFrameInfo* i) {
            dropped += i->Dropped;
            if (i->ShowFrame >= 0)
                newestShown = s->GetFrame(i->ShowFrame)->TimeStamp;
        });
        int64_t ts = c.base;
        for (int k = 0; k < 60; ++k, ts += 100)
            buffer.AddFrame(QByteArray("b"), ts);
        for (int tick = 0; tick < 600; ++tick, ts += 100) {
            buffer.AddFrame(QByteArray("b"), ts);
            buffer.ServeClear();
            wall += 100;
            buffer.Tick();
        }
        const int64_t newestQueued = ts - 100;
        ASSERT_GE(newestShown, c.base) << c.what;
        // 20 periods of 100 ms behind at most, never the six seconds of the stall.
        EXPECT_LE(newestQueued - newestShown, 2000) << c.what;
        EXPECT_EQ(dropped, 0) << c.what;
    }
}

TEST_F(TimeredBufferTest, ShowingTheLastFrameReportsRanDryAndRaisesRateUp) {
    for (int i = 0; i <= 11; ++i) {
        Add(BASE + i * 100);
    }
    Tick(); // the queue spans 1100 ms: playing from the next tick
    TakeEvents();
    for (int i = 0; i < 11; ++i) {
        Tick();
        auto ev = TakeEvents();
        ASSERT_EQ(ev.size(), 1u) << i;
        EXPECT_EQ(ev[0].Info.ShowFrame, 0);
    }
    Tick();
    auto ev = TakeEvents();
    ASSERT_EQ(ev.size(), 3u);
    EXPECT_EQ(ev[0].Kind, "time");
    EXPECT_EQ(ev[0].Info.ShowFrame, 0);
    EXPECT_EQ(ev[0].Shown, std::vector<int64_t>{BASE + 1100});
    EXPECT_EQ(ev[1].Kind, "up");
    EXPECT_EQ(ev[1].Info.ShowFrame, SHOW_RAN_DRY);
    EXPECT_EQ(ev[2].Kind, "time");
    EXPECT_EQ(ev[2].Info.ShowFrame, SHOW_RAN_DRY);
    EXPECT_TRUE(tb.Buffering());
    EXPECT_EQ(tb.GetFrameCount(), 0);

    Tick();
    ev = TakeEvents();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Info.ShowFrame, SHOW_BUFFERING);
}

TEST_F(TimeredBufferTest, LongerPeriodShowsOnShowTicksOnly) {
    tb.SetFrameRate(200);
    for (int i = 0; i < 20; ++i) {
        Add(BASE + i * 200); // spans 3800 ms > 10 periods
    }
    Tick();
    EXPECT_EQ(TakeEvents()[0].Info.ShowFrame, SHOW_BUFFERING);
    std::vector<int> shows;
    for (int i = 0; i < 6; ++i) {
        Tick();
        auto ev = TakeEvents();
        ASSERT_EQ(ev.size(), 1u);
        shows.push_back(ev[0].Info.ShowFrame);
    }
    // Ticks stay 100 ms apart: a show on every second tick, -1 in between.
    EXPECT_EQ(shows, (std::vector<int>{0, SHOW_NOT_YET, 0, SHOW_NOT_YET, 0, SHOW_NOT_YET}));
}

TEST_F(TimeredBufferTest, SlowFramesRaiseRateUpEveryTickUntilThePeriodFits) {
    onRateUp = [this] { tb.SetFrameRate(std::min(tb.FrameRate() + 100, 1000)); };
    for (int i = 0; i < 4; ++i) {
        Add(BASE + i * 300); // 900 ms: still buffering
    }
    Tick();
    auto ev = TakeEvents();
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].Kind, "up");
    EXPECT_GT(ev[1].Info.AvgRelDelta, 200);
    EXPECT_LE(ev[1].Info.AvgRelDelta, 300);
    EXPECT_EQ(tb.FrameRate(), 200);
    for (int i = 0; i < 3; ++i) {
        Tick();
        for (const auto& e : TakeEvents()) {
            EXPECT_NE(e.Kind, "up");
        }
    }
    EXPECT_EQ(tb.FrameRate(), 200);
}

TEST_F(TimeredBufferTest, VerySlowFramesClimbToTheClampAndKeepRaising) {
    onRateUp = [this] { tb.SetFrameRate(std::min(tb.FrameRate() + 100, 1000)); };
    Add(BASE);
    Add(BASE + 2500);
    Add(BASE + 5000);
    int ups = 0;
    for (int i = 0; i < 12; ++i) {
        tb.ServeClear();
        wall += 100;
        tb.Tick();
        for (const auto& e : TakeEvents()) {
            ups += e.Kind == "up";
        }
    }
    EXPECT_EQ(tb.FrameRate(), 1000);
    EXPECT_GE(ups, 12);
}

TEST_F(TimeredBufferTest, ClearDropsFramesQueuedBeforeTheNextTick) {
    for (int i = 0; i < 20; ++i) {
        Add(BASE + i * 100);
    }
    Tick();
    TakeEvents();
    EXPECT_FALSE(tb.Buffering());
    tb.Clear();
    Add(BASE + 5000);
    EXPECT_EQ(tb.GetFrameCount(), 21);
    Tick();
    auto ev = TakeEvents();
    EXPECT_EQ(tb.GetFrameCount(), 0);
    EXPECT_TRUE(tb.Buffering());
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].Info.ShowFrame, SHOW_BUFFERING);
    EXPECT_EQ(ev[0].Info.FrameCount, 0);
    EXPECT_EQ(ev[0].Info.AvgRelDelta, 0);
}

TEST_F(TimeredBufferTest, GetFrameReturnsAPrivateCopyAndNothingOutOfRange) {
    QByteArray bytes("abc");
    tb.AddFrame(bytes, BASE);
    bytes[0] = 'x';
    auto f = tb.GetFrame(0);
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->Frame, QByteArray("abc"));
    EXPECT_EQ(f->TimeStamp, BASE);
    EXPECT_EQ(f->RT, wall);
    EXPECT_FALSE(tb.GetFrame(1).has_value());
    EXPECT_FALSE(tb.GetFrame(-1).has_value());
    EXPECT_FALSE(tb.GetFrame(5).has_value());
}

TEST_F(TimeredBufferTest, SnapshotMeasuresBothClocks) {
    Add(BASE);
    wall += 150;
    Add(BASE + 100);
    Tick();
    auto ev = TakeEvents();
    ASSERT_EQ(ev.size(), 1u);
    const TFrameInfo& i = ev[0].Info;
    EXPECT_EQ(i.FrameCount, 2);
    EXPECT_EQ(i.RelBufferTime, 100);
    EXPECT_EQ(i.RealBufferTime, 150);
    EXPECT_EQ(i.DRR, 50);
    EXPECT_EQ(i.AvgRelDelta, 95); // the first interval is 0, the new one weighs 0.95
    EXPECT_DOUBLE_EQ(i.AvgInsTime, 15.0);
    EXPECT_EQ(tb.FrameAbsence(), 100);
    wall += 1000;
    Tick();
    EXPECT_EQ(tb.FrameAbsence(), 1200);
}

TEST_F(TimeredBufferTest, ReceiverSpanUsesTheLow32BitsOfTheTimeStamps) {
    const int64_t near = 0xFFFFFF00LL;
    Add(near);
    Add(near + 0x164); // crosses the 32-bit boundary
    Tick();
    auto ev = TakeEvents();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].Info.RelBufferTime, 0x164);
}

TEST_F(TimeredBufferTest, ClockStepBackwardsStaysInRange) {
    Add(BASE);
    Add(INT64_MIN / 2); // a receiver clock gone wild
    Tick();
    auto ev = TakeEvents();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].Info.AvgRelDelta, INT32_MIN);
    Add(INT64_MAX / 2);
    Tick();
    ev = TakeEvents();
    EXPECT_GT(ev.back().Info.AvgRelDelta, 0);
}

TEST_F(TimeredBufferTest, ExtremeFramePeriodsStayInRange) {
    for (int rate : {INT32_MAX, 0, -100}) {
        tb.SetFrameRate(rate);
        Add(BASE);
        Add(BASE + 5000);
        Tick();
        Tick();
        EXPECT_FALSE(TakeEvents().empty());
        tb.Clear();
    }
}

TEST_F(TimeredBufferTest, BufferingTextShowsThePercentOfTheBuildUp) {
    TFrameInfo i;
    i.RelBufferTime = 450;
    EXPECT_EQ(BufferingText(i, 100), QStringLiteral("Buffering (45%)"));
    i.RelBufferTime = 0;
    EXPECT_EQ(BufferingText(i, 100), QStringLiteral("Buffering (0%)"));
}

// Far more frames than the queue may hold (a receiver flooding frames with a
// stuck clock never leaves buffering): memory stays bounded, the newest frames
// are kept, and the next tick says how many were dropped.
TEST_F(TimeredBufferTest, AFloodIsBoundedAndTheDropIsReported) {
    const int flood = TTimeredBuffer::MAX_FRAMES + 500;
    for (int i = 0; i < flood; ++i) {
        tb.AddFrame(QByteArray::number(i), BASE);
    }
    EXPECT_EQ(tb.GetFrameCount(), TTimeredBuffer::MAX_FRAMES);
    EXPECT_EQ(tb.GetFrame(TTimeredBuffer::MAX_FRAMES - 1)->Frame, QByteArray::number(flood - 1));
    EXPECT_EQ(tb.DroppedFrames(), 500);
    Tick();
    auto ev = TakeEvents();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].Info.Dropped, 500);
    EXPECT_EQ(ev[0].Info.ShowFrame, SHOW_BUFFERING);
    Tick();
    ev = TakeEvents();
    ASSERT_FALSE(ev.empty());
    EXPECT_EQ(ev[0].Info.Dropped, 0); // reported once per drop
}

TEST_F(TimeredBufferTest, LargeFramesAreBoundedByBytesKeepingTheNewest) {
    const QByteArray big(1024 * 1024, 'x');
    for (int i = 0; i < 20; ++i) {
        tb.AddFrame(big, BASE + i * 100);
    }
    EXPECT_EQ(tb.GetFrameCount(), static_cast<int>(TTimeredBuffer::MAX_BYTES / big.size()));
    EXPECT_EQ(tb.GetFrame(tb.GetFrameCount() - 1)->TimeStamp, BASE + 19 * 100);
    // One frame larger than the whole bound is still kept: it is the newest.
    tb.AddFrame(QByteArray(TTimeredBuffer::MAX_BYTES + 1, 'y'), BASE + 2000);
    EXPECT_EQ(tb.GetFrameCount(), 1);
}

// The period comes back. A queue that has played for the keep-up time
// without running dry or falling behind raises OnRateDn, and again after
// every further keep-up time.
TEST_F(TimeredBufferTest, KeepingUpForTheKeepUpTimeRaisesRateDown) {
    const int64_t start = wall;
    Play(3 * TTimeredBuffer::KEEP_UP_MS);
    EXPECT_FALSE(tb.Buffering());
    std::vector<int64_t> expected;
    for (int64_t k = 1; k <= 3; ++k) {
        expected.push_back(start + k * TTimeredBuffer::KEEP_UP_MS);
    }
    EXPECT_EQ(Downs(), expected);
    for (const auto& e : events) {
        EXPECT_NE(e.Kind, "up");
    }
}

// Running dry starts the count again; a buffer that gets no frames at all
// (buffering for good) never raises it.
TEST_F(TimeredBufferTest, RunningDryRestartsTheKeepUpAndBufferingNeverCounts) {
    Play(TTimeredBuffer::KEEP_UP_MS / 2);
    StarveUntilRateUp();
    const int64_t dry = wall;
    Play(TTimeredBuffer::KEEP_UP_MS);
    EXPECT_EQ(Downs(), std::vector<int64_t>{dry + TTimeredBuffer::KEEP_UP_MS});

    TakeEvents();
    for (int i = 0; i < 3 * TTimeredBuffer::KEEP_UP_MS / 100; ++i) {
        Tick(); // the receiver has fallen silent
    }
    EXPECT_TRUE(tb.Buffering());
    EXPECT_TRUE(Downs().empty());
}

// A period lowered too early that has to be raised again doubles the wait
// before the next step down (a link on the edge does not flap every
// minute); a whole wait kept at the lowest period restores the normal one.
TEST_F(TimeredBufferTest, AStepDownUndoneByTheLinkDoublesTheNextWait) {
    // As the window handles the events: one step per event, and the queue
    // restarts at the new period.
    onRateUp = [this] {
        tb.SetFrameRate(std::min(tb.FrameRate() + 100, 1000));
        tb.Clear();
    };
    onRateDn = [this] {
        tb.SetFrameRate(std::max(tb.FrameRate() - 100, 100));
        tb.Clear();
    };
    const int64_t keepUp = TTimeredBuffer::KEEP_UP_MS;
    Play(10000);
    StarveUntilRateUp(); // a hiccup
    EXPECT_EQ(tb.FrameRate(), 200);
    int64_t up = wall;
    Play(keepUp);
    EXPECT_EQ(Downs(), std::vector<int64_t>{up + keepUp});
    EXPECT_EQ(tb.FrameRate(), 100);
    EXPECT_EQ(tb.KeepUpTime(), keepUp);

    // The link cannot hold the shorter period after all.
    Play(5000);
    StarveUntilRateUp();
    EXPECT_EQ(tb.FrameRate(), 200);
    EXPECT_EQ(tb.KeepUpTime(), 2 * keepUp);
    up = wall;
    TakeEvents();
    Play(2 * keepUp);
    EXPECT_EQ(Downs(), std::vector<int64_t>{up + 2 * keepUp});
    EXPECT_EQ(tb.FrameRate(), 100);

    // Kept up at the lowest period for a whole wait: the next hiccup is
    // answered with the normal wait again.
    TakeEvents();
    Play(2 * keepUp);
    EXPECT_EQ(Downs().size(), 1u);
    EXPECT_EQ(tb.FrameRate(), 100);
    EXPECT_EQ(tb.KeepUpTime(), keepUp);

    // However often it fails, the wait stays bounded.
    for (int i = 0; i < 8; ++i) {
        tb.SetFrameRate(100);
        Play(5000);
        StarveUntilRateUp();
        Play(tb.KeepUpTime());
    }
    EXPECT_EQ(tb.KeepUpTime(), TTimeredBuffer::KEEP_UP_MAX_MS);
    // A new link starts with the normal wait.
    tb.RestartKeepUp();
    EXPECT_EQ(tb.KeepUpTime(), keepUp);
}

// Ticking for real: the buffer's own timer raises the events on the owner's
// thread; Stop, also from inside a handler, ends them for good.
TEST(TimeredBufferTimer, TicksOnTheOwnersThreadAndStopsFromAHandler) {
    auto tb = std::make_unique<TTimeredBuffer>();
    int ticks = 0;
    bool onOwnerThread = true;
    tb->SetOnTime([&](TTimeredBuffer* s, const TFrameInfo* i) {
        onOwnerThread = onOwnerThread && QThread::currentThread() == QCoreApplication::instance()->thread();
        if (i->ShowFrame == SHOW_BUFFERING && ++ticks == 2) {
            s->Stop();
        }
    });
    tb->AddFrame(QByteArray("x"), BASE);
    EXPECT_TRUE(tb->IsTicking());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ticks >= 2; }, 20000));
    EXPECT_TRUE(onOwnerThread);
    EXPECT_FALSE(tb->IsTicking());
    tb->Stop(); // idempotent
    tb.reset();
}

TEST(TimeredBufferTimer, ABufferMadeForTestsDoesNotTick) {
    TTimeredBuffer tb(false);
    EXPECT_FALSE(tb.IsTicking());
}

} // namespace
