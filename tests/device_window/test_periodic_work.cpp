// The periodic work of a device window on the process tick, driven by a fake
// clock: every meter lets go of its peak on its own rhythm, a meter at rest
// asks for nothing, the status line blinks every 500 ms, and windows made or
// closed while the tick runs.
#include "LedBarMeter.h"
#include "ProcessTick.h"
#include "StatusLine.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct FakeTick {
    int64_t now = 7'000'000;
    TProcessTick tick{[this] { return now; }, false};
    void Advance(int64_t ms = TProcessTick::PERIOD_MS) {
        for (int64_t t = 0; t < ms; t += TProcessTick::PERIOD_MS) {
            now += TProcessTick::PERIOD_MS;
            tick.Serve();
        }
    }
};

std::unique_ptr<TLedMatrix> MeterOn(FakeTick& clock, int holdMs) {
    auto m = std::make_unique<TLedMatrix>();
    m->resize(20, 100);
    m->SetShowScale(false);
    m->SetMax(10);
    m->SetTickSource(&clock.tick);
    m->SetPeakHoldTime(holdMs);
    return m;
}

TEST(MeterPeakHold, EveryMeterLetsGoOnItsOwnRhythm) {
    struct Case {
        int HoldMs;
        int PeakAtMs;    // after the hold time was set
        int ReleaseAtMs; // the first beat after the peak, on the tick's grid
    };
    // Beats fall on whole hold times from when the hold time was set, not
    // from when the peak came; a beat between ticks goes to the nearer one.
    const Case cases[] = {{2000, 300, 2000},  {2000, 2100, 4000}, {500, 700, 1000}, {1000, 0, 1000},
                          {1000, 1000, 2000}, {250, 300, 500},    {30, 0, 100}};
    FakeTick clock;
    const int64_t start = clock.now;
    std::vector<std::unique_ptr<TLedMatrix>> meters;
    for (const Case& c : cases) {
        meters.push_back(MeterOn(clock, c.HoldMs));
    }
    std::vector<int64_t> released(meters.size(), -1);
    for (int64_t t = 0; t <= 5000; t += TProcessTick::PERIOD_MS) {
        for (size_t k = 0; k < meters.size(); ++k) {
            TLedMatrix& m = *meters[k];
            if (t == cases[k].PeakAtMs) {
                m.SetValue(8);
                m.SetValue(2);
                ASSERT_TRUE(m.Cells()[8]) << k;
                EXPECT_TRUE(m.PeakOffScheduled()) << k;
            }
            if (released[k] < 0 && t > cases[k].PeakAtMs && !m.Cells()[8]) {
                released[k] = t;
                EXPECT_FALSE(m.PeakOffScheduled()) << k;
                EXPECT_EQ(m.Position(), 2) << k;
                EXPECT_TRUE(m.Cells()[2]) << k;
            }
        }
        clock.Advance();
        ASSERT_EQ(clock.now - start, t + TProcessTick::PERIOD_MS);
    }
    for (size_t k = 0; k < meters.size(); ++k) {
        EXPECT_EQ(released[k], cases[k].ReleaseAtMs) << "hold " << cases[k].HoldMs;
    }
    // All at rest again: the tick has nothing left to serve.
    EXPECT_EQ(clock.tick.Scheduled(), 0);
}

TEST(MeterPeakHold, AMeterAtRestAsksTheTickForNothing) {
    FakeTick clock;
    auto m = MeterOn(clock, 2000);
    EXPECT_TRUE(m->PeakHoldTimerActive());
    EXPECT_FALSE(m->PeakOffScheduled());
    // Values at the bottom cell hold no peak.
    m->SetValue(0);
    m->SetValue(0.2);
    EXPECT_FALSE(m->PeakOffScheduled());
    // A peak asks for one beat; letting go of it by hand withdraws the ask.
    m->SetValue(5);
    EXPECT_TRUE(m->PeakOffScheduled());
    m->PeakOff();
    EXPECT_FALSE(m->PeakOffScheduled());
    // Without a hold time the peak stays for good and nothing is asked for.
    m->SetValue(9);
    EXPECT_TRUE(m->PeakOffScheduled());
    m->SetPeakHoldTime(0);
    EXPECT_FALSE(m->PeakOffScheduled());
    EXPECT_FALSE(m->PeakHoldTimerActive());
    clock.Advance(5000);
    m->SetValue(1);
    EXPECT_TRUE(m->Cells()[9]);
    EXPECT_EQ(clock.tick.Scheduled(), 0);
    EXPECT_EQ(clock.tick.Ticks(), 50);
}

TEST(MeterPeakHold, AHiddenMeterLetsGoAndStillReadsItsValue) {
    FakeTick clock;
    QWidget window;
    window.resize(40, 120);
    auto* m = new TLedMatrix(&window);
    m->setObjectName(QStringLiteral("ledRF"));
    m->SetTickSource(&clock.tick);
    m->SetMax(10);
    m->SetUnits(QStringLiteral("dB"));
    m->SetValue(9);
    m->SetValue(4);
    m->hide();
    clock.Advance(2000);
    EXPECT_FALSE(m->Cells()[9]);
    EXPECT_FALSE(m->PeakOffScheduled());
    // What assistive technology reads does not depend on the tick.
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(m);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("RF"));
    EXPECT_EQ(a->text(QAccessible::Value), QStringLiteral("4.0 dB"));
}

// Windows close and open while the tick serves: a meter freed by another
// job is left out, one made then is served from the next beat on.
TEST(MeterPeakHold, MetersFreedOrMadeDuringATick) {
    FakeTick clock;
    std::vector<std::unique_ptr<TLedMatrix>> meters;
    for (int i = 0; i < 4; ++i) {
        meters.push_back(MeterOn(clock, 100));
        meters.back()->SetValue(9);
        meters.back()->SetValue(1);
    }
    TTickSchedule closer(
        [&](int64_t) {
            meters[2].reset();
            meters.push_back(MeterOn(clock, 100));
            meters.back()->SetValue(9);
            meters.back()->SetValue(1);
        },
        &clock.tick);
    closer.ScheduleIn(100);
    clock.Advance();
    // The closer was made after the meters: they were served before it.
    EXPECT_FALSE(meters[0]->Cells()[9]);
    EXPECT_FALSE(meters[3]->Cells()[9]);
    EXPECT_TRUE(meters[4]->Cells()[9]);
    clock.Advance();
    EXPECT_FALSE(meters[4]->Cells()[9]);
    meters.clear();
    EXPECT_EQ(clock.tick.Registered(), 1);
}

TEST(StatusLineBlink, SwapsEveryHalfSecondFromItsTextUntilStopped) {
    FakeTick clock;
    TStatusLine line;
    line.SetTickSource(&clock.tick);
    line.Show(QStringLiteral("Connection Lost!"), Qt::red, Qt::yellow, true);
    EXPECT_TRUE(line.Blinking());
    std::vector<bool> inverse;
    for (int i = 0; i < 12; ++i) {
        clock.Advance();
        inverse.push_back(line.State().Inverse);
    }
    // Swapped at 500 and 1000 ms.
    const std::vector<bool> want = {false, false, false, false, true,  true,
                                    true,  true,  true,  false, false, false};
    EXPECT_EQ(inverse, want);
    // A new text starts its own rhythm, in its own colours.
    clock.Advance(200);
    line.Show(QStringLiteral("Buffering"), Qt::cyan, Qt::black, true);
    EXPECT_FALSE(line.State().Inverse);
    clock.Advance(400);
    EXPECT_FALSE(line.State().Inverse);
    clock.Advance();
    EXPECT_TRUE(line.State().Inverse);
    // A steady text stops the blinking and frees the tick.
    line.Show(QStringLiteral("Connected."), Qt::green, Qt::black, false);
    EXPECT_FALSE(line.Blinking());
    EXPECT_FALSE(line.State().Inverse);
    EXPECT_EQ(clock.tick.Scheduled(), 0);
    clock.Advance(1000);
    EXPECT_FALSE(line.State().Inverse);
    line.Show(QStringLiteral("x"), Qt::red, Qt::yellow, true);
    line.StopBlinking();
    EXPECT_EQ(clock.tick.Scheduled(), 0);
}

} // namespace
