// Serving many receivers from one thread: the queue of wake-ups that visits only what is due,
// the station measurements that receivers tuned alike share, and the program serving a crowd of
// clients at once, each on its own schedule.
#include "Air.h"
#include "BandPlan.h"
#include "SimHarness.h"
#include "SimReceiver.h"
#include "WakeQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vsim;

namespace {

// ---------------------------------------------------------------------------------------------
// The wake queue

struct WakeStep {
    char op;      // 'S' schedule index at time, 'C' cancel index, 'P' pop everything due at time
    size_t index; // for S and C
    int64_t time; // for S and P
    std::vector<size_t> popped; // for P: the indices that come up, in order
};

struct WakeCase {
    const char* name;
    std::vector<WakeStep> steps;
};

void PrintTo(const WakeCase& tc, std::ostream* os) {
    *os << tc.name;
}

class Wakes : public ::testing::TestWithParam<WakeCase> {};

TEST_P(Wakes, VisitOnlyWhatIsDueOnceInTimeOrder) {
    WakeQueue q;
    q.Resize(4);
    for (const WakeStep& step : GetParam().steps) {
        if (step.op == 'S') {
            q.Schedule(step.index, step.time);
        } else if (step.op == 'C') {
            q.Cancel(step.index);
        } else {
            std::vector<size_t> popped;
            size_t index = 0;
            while (q.PopDue(step.time, index)) {
                popped.push_back(index);
            }
            EXPECT_EQ(popped, step.popped) << "popping at " << step.time;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wakes,
    ::testing::Values(
        WakeCase{"InTimeOrderAndNothingEarly",
                 {{'S', 0, 30, {}},
                  {'S', 1, 10, {}},
                  {'S', 2, 20, {}},
                  {'P', 0, 9, {}},
                  {'P', 0, 20, {1, 2}},
                  {'P', 0, 100, {0}},
                  {'P', 0, 1000, {}}}},
        WakeCase{"AnEarlierWishSupersedesAndComesUpOnce",
                 {{'S', 0, 50, {}}, {'S', 0, 10, {}}, {'P', 0, 10, {0}}, {'P', 0, 100, {}}}},
        // The pending earlier wake stands for the later wish: the endpoint asks again then.
        WakeCase{"ALaterWishKeepsThePendingWake",
                 {{'S', 0, 10, {}}, {'S', 0, 50, {}}, {'P', 0, 10, {0}}, {'P', 0, 100, {}}}},
        WakeCase{"ACancelledWakeNeverComesUp",
                 {{'S', 0, 10, {}}, {'S', 1, 20, {}}, {'C', 0, 0, {}}, {'P', 0, 100, {1}}}},
        WakeCase{
            "ScheduledAgainAfterComingUp",
            {{'S', 0, 10, {}}, {'P', 0, 10, {0}}, {'S', 0, 30, {}}, {'P', 0, 20, {}}, {'P', 0, 30, {0}}}},
        // A superseded wake that happens to fall on the time asked for again later.
        WakeCase{"AStaleEntryAtTheTimeAskedForAgainComesUpOnce",
                 {{'S', 0, 50, {}},
                  {'S', 0, 10, {}},
                  {'P', 0, 10, {0}},
                  {'S', 0, 50, {}},
                  {'P', 0, 60, {0}},
                  {'P', 0, 1000, {}}}},
        WakeCase{"NeverIsNotAWake", {{'S', 0, WakeQueue::kNever, {}}, {'P', 0, WakeQueue::kNever - 1, {}}}}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });

TEST(Wakes, StaleEntriesDoNotPileUp) {
    // A streaming endpoint asks for its next frame after every one; however long that goes on,
    // the queue holds one entry for it.
    WakeQueue q;
    q.Resize(1);
    size_t index = 0;
    for (int64_t t = 0; t < 100000; t += 400) {
        q.Schedule(0, t);
        ASSERT_TRUE(q.PopDue(t, index));
    }
    EXPECT_EQ(q.Held(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Receivers tuned alike share what their station measured

// One receiver's session, driven by the test's clock.
struct ServedSession {
    std::unique_ptr<SimReceiver> rx;
    std::vector<QByteArray> basics; // basic frames, framed as sent

    ServedSession(Air& air, uint64_t seed, int64_t at, int32_t freq, int periodMs) {
        ReceiverConfig cfg;
        cfg.seed = seed;
        rx = std::make_unique<SimReceiver>(air, cfg, at);
        int64_t stamp = 0;
        TpaVantor parser;
        parser.SetOnPacket([&](const TChange* c, int) { stamp = simtest::StampOf(c[0].Data); });
        rx->SetFrameSink([&](const QByteArray& frame, bool) { parser.OnData(frame); });
        rx->StartSession(at);
        Command(MakeRmtGetFwVer(), at);
        Command(MakeRmtGetAuthorize(AuthDigest(stamp, "0000")), at);
        Command(MakeRmtSetFreq(freq), at);
        Command(MakeRmtSetParBasic(periodMs), at);
        rx->SetFrameSink([this](const QByteArray& frame, bool) {
            if (frame.size() > 8 && simtest::IdOf(frame.mid(8)) == ID_RES_RMT_GET_PAR_BASIC) {
                basics.push_back(frame);
            }
        });
    }
    void Command(const QByteArray& payload, int64_t at) {
        const QByteArray f = VantorFrame(payload);
        rx->Feed(reinterpret_cast<const uint8_t*>(f.constData()), static_cast<int>(f.size()), at);
    }
};

struct Companions {
    const char* name;
    int count;    // receivers besides the one watched, same station
    int offsetMs; // the first sets up this long after the watched one, each next one later
    int periodMs; // their basic-frame period
    bool retune;  // they hop between stations every second
};

void PrintTo(const Companions& tc, std::ostream* os) {
    *os << tc.name;
}

class SharedStation : public ::testing::TestWithParam<Companions> {};

// The basic frames of a receiver on 98.5 MHz (every 400 ms for six seconds), with companions.
std::vector<QByteArray> WatchedFrames(const Companions& c) {
    Air air{3};
    int64_t now = 5000;
    // Every station starts from the same moment whoever tunes to it first, and
    // the same wall clock: a clock-time group goes on air when a minute
    // begins, and a minute that began during one run and not the other would
    // change what the receivers measure.
    for (const Station& s : BandPlan()) {
        air.Synth(s).SetRdsClock([] { return std::time_t{1800000000}; });
        air.Synth(s).AdvanceTo(Air::SampleAt(now));
    }
    const auto plan = BandPlan();
    std::vector<std::unique_ptr<ServedSession>> all;
    all.push_back(std::make_unique<ServedSession>(air, 11, now, 98500, 400));
    for (int i = 0; i < c.count; ++i) {
        all.push_back(std::make_unique<ServedSession>(air, 100 + static_cast<uint64_t>(i),
                                                      now + c.offsetMs + 7 * i, 98500, c.periodMs));
    }
    const int64_t end = now + 6000;
    int64_t nextHop = now + 1000;
    size_t hop = 0;
    while (now < end) {
        int64_t next = end;
        for (const auto& s : all) {
            next = std::min(next, s->rx->NextDue());
        }
        now = std::max(now + 1, next);
        for (const auto& s : all) {
            s->rx->Tick(now);
        }
        if (c.retune && now >= nextHop) {
            for (size_t i = 1; i < all.size(); ++i) {
                all[i]->Command(MakeRmtSetFreq(plan[(hop + i) % plan.size()].freqKHz), now);
            }
            ++hop;
            nextHop += 1000;
        }
    }
    return all.front()->basics;
}

TEST_P(SharedStation, AReceiversFramesDoNotDependOnWhoElseListens) {
    static const std::vector<QByteArray> alone = WatchedFrames({"alone", 0, 0, 400, false});
    ASSERT_GE(alone.size(), 14u);
    const std::vector<QByteArray> shared = WatchedFrames(GetParam());
    ASSERT_EQ(shared.size(), alone.size());
    for (size_t i = 0; i < alone.size(); ++i) {
        EXPECT_EQ(shared[i].toHex(), alone[i].toHex()) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Companions, SharedStation,
                         ::testing::Values(Companions{"OnTheSameSchedule", 3, 0, 400, false},
                                           Companions{"ATenthOfASecondLater", 3, 130, 400, false},
                                           Companions{"FourTimesAsOften", 3, 30, 100, false},
                                           Companions{"ManyAtEveryPhase", 60, 3, 400, false},
                                           Companions{"HoppingBetweenStations", 5, 50, 100, true}),
                         [](const ::testing::TestParamInfo<Companions>& info) {
                             return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------------------------
// The program with a crowd of clients

TEST(SimCrowd, EveryClientStreamsOnItsOwnSchedule) {
    constexpr int kReceivers = 100;
    std::vector<std::string> args{"--seed", "4"};
    for (int i = 0; i < kReceivers; ++i) {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    }
    simtest::SimProcess sim(args);
    ASSERT_EQ(sim.Ports().size(), static_cast<size_t>(kReceivers));
    // Every client sets up at once; each asks for its own period and station.
    const auto plan = BandPlan();
    std::vector<std::unique_ptr<simtest::SimClient>> clients;
    for (int i = 0; i < kReceivers; ++i) {
        clients.push_back(std::make_unique<simtest::SimClient>(sim.Ports()[static_cast<size_t>(i)]));
        ASSERT_TRUE(clients.back()->Authorize("0000")) << "client " << i;
        clients.back()->Send(MakeRmtSetFreq(plan[static_cast<size_t>(i) % plan.size()].freqKHz));
        clients.back()->Send(MakeRmtSetParBasic(100 + 50 * (i % 3)));
    }
    for (int i = 0; i < kReceivers; ++i) {
        const int period = 100 + 50 * (i % 3);
        std::vector<QByteArray> frames;
        ASSERT_TRUE(clients[static_cast<size_t>(i)]->Collect(ID_RES_RMT_GET_PAR_BASIC, 3, frames))
            << "client " << i;
        const int32_t freq = plan[static_cast<size_t>(i) % plan.size()].freqKHz;
        for (size_t k = 0; k < frames.size(); ++k) {
            EXPECT_EQ(+simtest::Rec<RES_RMT_GET_PAR_BASIC>(frames[k]).Frequency, freq) << "client " << i;
            if (k > 0) {
                // (Frames missed in a stall of seconds, which only a machine far too busy
                // makes, are left out and the grid kept.)
                const int64_t step = simtest::StampOf(frames[k]) - simtest::StampOf(frames[k - 1]);
                EXPECT_TRUE(step > 0 && step % period == 0)
                    << "client " << i << ": frames on its own receiver's grid of " << period << " ms, not "
                    << step;
            }
        }
    }
}

} // namespace
