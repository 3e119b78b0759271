// The process tick: jobs on their own schedules, served together by one
// timer; jobs made, cancelled and destroyed during a tick; frame timing
// buffers driven by it exactly as when ticked one by one.
#include "FrameTimingBuffer.h"
#include "ProcessTick.h"

#include <QCoreApplication>
#include <QTest>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// A tick on a fake clock that the test advances a period at a time.
struct FakeTick {
    int64_t now = 5'000'000;
    TProcessTick tick{[this] { return now; }, false};

    void Advance(int64_t ms = TProcessTick::PERIOD_MS) {
        now += ms;
        tick.Serve();
    }
};

// A periodic job that records when it was served. It schedules itself a
// period after each serving, or, keeping a rhythm, a period after its
// previous due time.
struct Periodic {
    Periodic(TProcessTick* tick, int64_t period, bool rhythm = false)
        : Period(period), Rhythm(rhythm), Schedule([this](int64_t now) { Served(now); }, tick) {
        Next = Schedule.Now() + Period;
        Schedule.ScheduleAt(Next);
    }
    void Served(int64_t now) {
        At.push_back(now);
        if (Rhythm) {
            Schedule.ScheduleAt(Next += Period);
        } else {
            Schedule.ScheduleIn(Period);
        }
    }
    int64_t Period;
    bool Rhythm;
    int64_t Next = 0;
    std::vector<int64_t> At;
    TTickSchedule Schedule;
};

TEST(ProcessTick, EveryJobKeepsItsOwnPeriod) {
    struct Case {
        int64_t Period;
        bool Rhythm;
        int64_t FirstAfterMs; // since the job was made on the tick's grid
        int64_t Step;         // between servings; 0: alternating 200 and 300
    };
    // Periods of whole ticks are kept exactly; a shorter one is served every
    // tick. A rhythm half a tick off the grid alternates between the ticks
    // around it; counted from each serving it would round to one of them.
    const Case cases[] = {{100, false, 100, 100},    {200, false, 200, 200},   {500, false, 500, 500},
                          {2000, false, 2000, 2000}, {2000, true, 2000, 2000}, {30, false, 100, 100},
                          {250, true, 200, 0},       {250, false, 200, 200}};
    FakeTick clock;
    const int64_t start = clock.now;
    std::vector<std::unique_ptr<Periodic>> jobs;
    for (const Case& c : cases) {
        jobs.push_back(std::make_unique<Periodic>(&clock.tick, c.Period, c.Rhythm));
    }
    for (int i = 0; i < 60; ++i) {
        clock.Advance();
    }
    for (size_t k = 0; k < jobs.size(); ++k) {
        const Case& c = cases[k];
        const std::vector<int64_t>& at = jobs[k]->At;
        ASSERT_FALSE(at.empty()) << "period " << c.Period;
        EXPECT_EQ(at.front() - start, c.FirstAfterMs) << "period " << c.Period;
        for (size_t i = 1; i < at.size(); ++i) {
            const int64_t step = at[i] - at[i - 1];
            if (c.Step == 0) {
                EXPECT_EQ(step, i % 2 == 1 ? 300 : 200) << "serving " << i;
            } else {
                EXPECT_EQ(step, c.Step) << "period " << c.Period << " serving " << i;
            }
        }
    }
    EXPECT_EQ(clock.tick.Ticks(), 60);
}

TEST(ProcessTick, AJobNotDueOrNotScheduledIsNotServed) {
    FakeTick clock;
    int served = 0;
    TTickSchedule idle([&](int64_t) { ++served; }, &clock.tick);
    TTickSchedule later([&](int64_t) { ++served; }, &clock.tick);
    later.ScheduleIn(1000);
    EXPECT_FALSE(idle.Scheduled());
    EXPECT_TRUE(later.Scheduled());
    EXPECT_EQ(clock.tick.Registered(), 2);
    EXPECT_EQ(clock.tick.Scheduled(), 1);
    for (int i = 0; i < 9; ++i) {
        clock.Advance();
    }
    EXPECT_EQ(served, 0);
    clock.Advance();
    EXPECT_EQ(served, 1);
    // Served once: a job that does not schedule itself again rests.
    EXPECT_FALSE(later.Scheduled());
    EXPECT_EQ(clock.tick.Scheduled(), 0);
    clock.Advance(5000);
    EXPECT_EQ(served, 1);
    // Cancelled before its time: never served.
    later.ScheduleIn(100);
    later.Cancel();
    clock.Advance();
    EXPECT_EQ(served, 1);
}

// What one tick did, in order.
struct Journal {
    std::vector<std::string> Lines;
    void Note(const std::string& s) { Lines.push_back(s); }
};

TEST(ProcessTick, JobsDestroyedDuringATickAreNotServedAndOthersGoOn) {
    FakeTick clock;
    Journal j;
    std::unique_ptr<TTickSchedule> a, b, c, d;
    auto make = [&](const std::string& name, std::function<void()> extra = {}) {
        return std::make_unique<TTickSchedule>(
            [&j, name, extra](int64_t) {
                j.Note(name);
                if (extra) {
                    extra();
                }
            },
            &clock.tick);
    };
    a = make("a");
    // b destroys a (served before it), c (after it) and itself.
    b = make("b", [&] {
        a.reset();
        c.reset();
        b.reset(); // nothing of b is touched after this
    });
    c = make("c");
    d = make("d");
    for (auto* s : {a.get(), b.get(), c.get(), d.get()}) {
        s->ScheduleIn(100);
    }
    clock.Advance();
    EXPECT_EQ(j.Lines, (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(clock.tick.Registered(), 1);
    EXPECT_EQ(clock.tick.Scheduled(), 0);
    // The survivor goes on as before.
    d->ScheduleIn(100);
    clock.Advance();
    EXPECT_EQ(j.Lines.back(), "d");
    EXPECT_EQ(j.Lines.size(), 4u);
}

TEST(ProcessTick, AJobMadeDuringATickIsFirstServedOnALaterOne) {
    FakeTick clock;
    std::vector<std::unique_ptr<TTickSchedule>> made;
    int newServed = 0;
    TTickSchedule maker(
        [&](int64_t) {
            // Enough new jobs to move the tick's storage under its walk.
            for (int i = 0; i < 64; ++i) {
                made.push_back(std::make_unique<TTickSchedule>([&](int64_t) { ++newServed; }, &clock.tick));
                made.back()->ScheduleIn(0); // due at once: still not on this tick
            }
        },
        &clock.tick);
    maker.ScheduleIn(100);
    clock.Advance();
    EXPECT_EQ(made.size(), 64u);
    EXPECT_EQ(newServed, 0);
    clock.Advance();
    EXPECT_EQ(newServed, 64);
    EXPECT_EQ(clock.tick.Registered(), 65);
    // Freed outside a tick, in any order.
    made.erase(made.begin() + 10, made.begin() + 40);
    made.erase(made.begin());
    EXPECT_EQ(clock.tick.Registered(), 34);
    for (auto& m : made) {
        m->ScheduleIn(100);
    }
    newServed = 0;
    clock.Advance();
    EXPECT_EQ(newServed, 33);
}

TEST(ProcessTick, AJobRunningANestedLoopDoesNotHoldTheOthersBack) {
    // A job that opens a message box spins the event loop; the tick's timer
    // fires inside it and the other jobs must be served there.
    FakeTick clock;
    int others = 0;
    int nestedTicks = 0;
    Periodic other(&clock.tick, 100);
    TTickSchedule modal(
        [&](int64_t) {
            for (int i = 0; i < 3; ++i) {
                clock.Advance(); // as the timer would, inside the nested loop
                ++nestedTicks;
            }
            others = static_cast<int>(other.At.size());
        },
        &clock.tick);
    modal.ScheduleIn(100);
    clock.Advance();
    EXPECT_EQ(nestedTicks, 3);
    // Served on the outer tick (before the modal job, in order of making) and
    // on each of the three nested ones; not twice on the outer one.
    EXPECT_EQ(others, 4);
    EXPECT_EQ(other.At.size(), 4u);
    clock.Advance();
    EXPECT_EQ(other.At.size(), 5u);
}

TEST(ProcessTick, JobsOutlivingTheirTickRestQuietly) {
    auto clock = std::make_unique<FakeTick>();
    int served = 0;
    TTickSchedule job([&](int64_t) { ++served; }, &clock->tick);
    job.ScheduleIn(100);
    clock.reset();
    EXPECT_FALSE(job.Scheduled());
    EXPECT_EQ(job.Tick(), nullptr);
    job.ScheduleIn(100); // nothing to schedule on
    job.Cancel();
    EXPECT_EQ(served, 0);
    // Given a tick again, it works again.
    FakeTick other;
    job.AttachTo(&other.tick);
    job.ScheduleIn(100);
    other.Advance();
    EXPECT_EQ(served, 1);
}

// The real timer: it runs while some job is scheduled, and only then.
TEST(ProcessTickTimer, RunsOnlyWhileAJobIsScheduled) {
    TProcessTick tick;
    int served = 0;
    TTickSchedule job([&](int64_t) { ++served; }, &tick);
    EXPECT_FALSE(tick.TimerActive());
    job.ScheduleIn(100);
    EXPECT_TRUE(tick.TimerActive());
    EXPECT_TRUE(QTest::qWaitFor([&] { return served == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !tick.TimerActive(); }, 20000));
    EXPECT_EQ(served, 1);
}

TEST(ProcessTickTimer, EachThreadHasItsOwnSharedTick) {
    TProcessTick* here = TProcessTick::OfThisThread();
    EXPECT_EQ(here, TProcessTick::OfThisThread());
    EXPECT_EQ(here->thread(), QCoreApplication::instance()->thread());
    TProcessTick* there = nullptr;
    std::unique_ptr<QThread> t(QThread::create([&] {
        there = TProcessTick::OfThisThread();
        // Used and left scheduled: the thread's end frees it all the same.
        TTickSchedule job([](int64_t) {});
        job.ScheduleIn(100);
    }));
    t->start();
    ASSERT_TRUE(t->wait(20000));
    EXPECT_NE(there, nullptr);
    EXPECT_NE(there, here);
}

// A buffer served by the process tick raises the same events at the same
// ticks as one ticked by hand, whatever its frame period; many buffers on one
// tick each keep their own pace.
TEST(ProcessTickBuffers, ManyBuffersEachOnTheirOwnPeriod) {
    FakeTick clock;
    const TTimeredBuffer::TClock fake{[&] { return clock.now; }, [&] { return clock.now; }};
    struct Rig {
        std::unique_ptr<TTimeredBuffer> Ticked; // by the process tick
        std::unique_ptr<TTimeredBuffer> ByHand;
        std::vector<std::string> TickedEvents, ByHandEvents;
        int Period = 100;
        int64_t Ts = 900000;
    };
    auto record = [](std::vector<std::string>& into) {
        return [&into](TTimeredBuffer*, const TFrameInfo* i) {
            into.push_back(std::to_string(i->ShowFrame) + "/" + std::to_string(i->FrameCount));
        };
    };
    std::vector<std::unique_ptr<Rig>> rigs;
    for (int period : {100, 200, 300, 500, 1000, 100, 200}) {
        auto r = std::make_unique<Rig>();
        r->Period = period;
        r->Ticked = std::make_unique<TTimeredBuffer>(true, fake, nullptr, &clock.tick);
        r->ByHand = std::make_unique<TTimeredBuffer>(false, fake);
        for (TTimeredBuffer* b : {r->Ticked.get(), r->ByHand.get()}) {
            b->SetFrameRate(period);
        }
        r->Ticked->SetOnTime(record(r->TickedEvents));
        r->ByHand->SetOnTime(record(r->ByHandEvents));
        rigs.push_back(std::move(r));
    }
    EXPECT_EQ(clock.tick.Scheduled(), static_cast<int>(rigs.size()));
    for (int step = 0; step < 400; ++step) {
        for (auto& r : rigs) {
            // One frame per period of the receiver's clock, at every tick of a
            // 100 ms period and every other of 200 ms, and so on.
            if (step % (r->Period / 100) == 0) {
                const QByteArray f = QByteArray::number(static_cast<qlonglong>(r->Ts));
                r->Ticked->AddFrame(f, r->Ts);
                r->ByHand->AddFrame(f, r->Ts);
                r->Ts += r->Period;
            }
        }
        clock.Advance();
        for (auto& r : rigs) {
            r->ByHand->Tick();
            r->ByHand->ServeClear();
        }
    }
    for (auto& r : rigs) {
        ASSERT_EQ(r->TickedEvents.size(), 400u) << r->Period;
        EXPECT_EQ(r->TickedEvents, r->ByHandEvents) << r->Period;
        // The period shows: a frame shown every period, buffering before.
        const auto shows = std::count_if(r->TickedEvents.begin(), r->TickedEvents.end(),
                                         [](const std::string& e) { return e[0] != '-'; });
        EXPECT_GT(shows, 400 * 100 / r->Period - 15) << r->Period;
        EXPECT_LE(shows, 400 * 100 / r->Period) << r->Period;
    }
}

TEST(ProcessTickBuffers, BuffersStoppedOrDestroyedDuringATickAreLeftOut) {
    FakeTick clock;
    const TTimeredBuffer::TClock fake{[&] { return clock.now; }, [&] { return clock.now; }};
    std::vector<std::unique_ptr<TTimeredBuffer>> buffers;
    std::vector<int> ticks(6, 0);
    for (int i = 0; i < 6; ++i) {
        buffers.push_back(std::make_unique<TTimeredBuffer>(true, fake, nullptr, &clock.tick));
        buffers.back()->SetOnTime(
            [&ticks, i](TTimeredBuffer*, const TFrameInfo*) { ++ticks[static_cast<size_t>(i)]; });
    }
    // The first buffer's handler closes two windows: its own buffer stops,
    // a later one is freed, and a new one is made.
    buffers[0]->SetOnTime([&](TTimeredBuffer* self, const TFrameInfo*) {
        ++ticks[0];
        self->Stop();
        buffers[3].reset();
        buffers.push_back(std::make_unique<TTimeredBuffer>(true, fake, nullptr, &clock.tick));
    });
    clock.Advance();
    EXPECT_EQ(ticks, (std::vector<int>{1, 1, 1, 0, 1, 1}));
    EXPECT_FALSE(buffers[0]->IsTicking());
    EXPECT_TRUE(buffers.back()->IsTicking());
    clock.Advance();
    EXPECT_EQ(ticks, (std::vector<int>{1, 2, 2, 0, 2, 2}));
    // Buffers that end, as windows close, leave the tick with nothing to do.
    buffers.clear();
    EXPECT_EQ(clock.tick.Registered(), 0);
    EXPECT_EQ(clock.tick.Scheduled(), 0);
}

} // namespace
