// The simulator at its open-file limit: a client it cannot accept for want of a descriptor is
// logged once with the limit and left waiting, the clients it has are still served, and the
// waiting one is taken as soon as a descriptor is free again. At start it says when the limit
// leaves too few descriptors for a client on every receiver, and it does not start when the
// limit leaves too few for the receivers themselves.
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace simtest;

namespace {

// The lowest descriptor number a process does not have open: the one it gets next.
int LowestFreeFdOf(int pid) {
    std::set<int> open;
    DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (dir == nullptr) {
        return -1;
    }
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') {
            open.insert(std::atoi(e->d_name));
        }
    }
    closedir(dir);
    int lowest = 0;
    while (open.count(lowest) != 0) {
        ++lowest;
    }
    return lowest;
}

std::string Tag(uint16_t port) {
    return "[127.0.0.1:" + std::to_string(port) + "] ";
}

TEST(SimDescriptors, ClientRefusedAtTheLimitIsServedOnceADescriptorIsFree) {
    constexpr int kReceivers = 8;
    std::vector<std::string> args{"--seed", "5", "--verbose", "--idle-timeout", "0"};
    for (int i = 0; i < kReceivers; ++i) {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    }
    SimProcess sim(args);
    ASSERT_EQ(sim.Ports().size(), static_cast<size_t>(kReceivers)) << sim.Log();

    // One whole session first, while descriptors are plenty: a sanitizer build checks a
    // virtual call the first time it meets it with a pipe of its own, which a process at its
    // limit cannot make.
    {
        SimClient first(sim.Ports().back());
        ASSERT_TRUE(first.Authorize("0000")) << sim.Log();
    }
    ASSERT_TRUE(sim.WaitForLog(Tag(sim.Ports().back()) + "client disconnected", 30000)) << sim.Log();

    // The simulator raised its own limit at start; it is brought down from outside so that
    // exactly one descriptor number is free under it (descriptors it inherited above the
    // limit stay open, and take no room under it).
    const int lowestFree = LowestFreeFdOf(sim.Pid());
    ASSERT_GT(lowestFree, 2);
    const rlim_t limit = static_cast<rlim_t>(lowestFree) + 1;
    rlimit old{};
    ASSERT_EQ(prlimit(sim.Pid(), RLIMIT_NOFILE, nullptr, &old), 0);
    const rlimit low{limit, old.rlim_max};
    ASSERT_EQ(prlimit(sim.Pid(), RLIMIT_NOFILE, &low, nullptr), 0);

    // One client per receiver until one cannot be accepted.
    std::vector<std::unique_ptr<SimClient>> clients;
    int refused = -1;
    for (int i = 0; i < kReceivers && refused < 0; ++i) {
        const std::string tag = Tag(sim.Ports()[static_cast<size_t>(i)]);
        clients.push_back(std::make_unique<SimClient>(sim.Ports()[static_cast<size_t>(i)]));
        ASSERT_TRUE(clients.back()->Ok());
        // Accepted, or refused: whichever the log says first.
        const auto said = [&] {
            const std::string log = sim.Log();
            if (log.find(tag + "cannot accept") != std::string::npos) {
                return 2;
            }
            return log.find(tag + "client 127.0.0.1:") != std::string::npos ? 1 : 0;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (said() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(said(), 0) << sim.Log();
        if (said() == 2) {
            refused = i;
        }
    }
    // The first client took the one free descriptor.
    ASSERT_EQ(refused, 1) << sim.Log();
    const std::string refusedTag = Tag(sim.Ports()[static_cast<size_t>(refused)]);
    EXPECT_NE(sim.Log().find(refusedTag +
                             "cannot accept a client: no free file descriptors: the process is at its "
                             "limit of " +
                             std::to_string(limit) + " open files"),
              std::string::npos)
        << sim.Log();

    // The receivers with a client go on answering meanwhile.
    EXPECT_TRUE(clients.front()->Authorize("0000")) << sim.Log();

    // The first client leaves: its descriptor is the one the waiting client gets.
    const size_t before = sim.Log().size();
    clients.front().reset();
    ASSERT_TRUE(sim.WaitForLog(refusedTag + "accepting clients again", 30000, before)) << sim.Log();
    EXPECT_TRUE(clients.back()->Authorize("0000")) << sim.Log();
    // Refused once, said once: the retries while it waited did not fill the log.
    const std::string log = sim.Log();
    size_t lines = 0;
    for (size_t at = log.find(refusedTag + "cannot accept"); at != std::string::npos;
         at = log.find(refusedTag + "cannot accept", at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, 1u) << log;
}

// Receivers asked for under an open-file limit, hard and soft alike (a listener each, and a
// client each once connected).
struct BudgetCase {
    const char* name;
    int receivers;
    unsigned long limit;
    bool starts;
    const char* said; // in the log; nullptr: nothing about the limit
};

void PrintTo(const BudgetCase& tc, std::ostream* os) {
    *os << tc.name;
}

class DescriptorBudget : public ::testing::TestWithParam<BudgetCase> {};

TEST_P(DescriptorBudget, SaysWhatTheLimitLeavesRoomFor) {
    const BudgetCase& tc = GetParam();
    std::vector<std::string> args{"--seed", "5"};
    for (int i = 0; i < tc.receivers; ++i) {
        args.insert(args.end(), {"--listen", "127.0.0.1:0"});
    }
    SimProcess sim(args, {}, tc.limit);
    if (tc.starts) {
        ASSERT_EQ(sim.Ports().size(), static_cast<size_t>(tc.receivers)) << sim.Log();
        // Its word on the limit comes right after the listeners are open.
        SimClient c(sim.Ports().front());
        ASSERT_TRUE(c.Authorize("0000")) << sim.Log();
    } else {
        EXPECT_EQ(sim.WaitForExit(30000), 1) << sim.Log();
        EXPECT_LT(sim.Ports().size(), static_cast<size_t>(tc.receivers));
    }
    const std::string log = sim.Log();
    if (tc.said != nullptr) {
        EXPECT_NE(log.find(tc.said), std::string::npos) << log;
    } else {
        EXPECT_EQ(log.find("open files,"), std::string::npos) << log;
        EXPECT_EQ(log.find("no free file descriptors"), std::string::npos) << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, DescriptorBudget,
    ::testing::Values(BudgetCase{"RoomForEveryClient", 8, 64, true, nullptr},
                      BudgetCase{"RoomForTheReceiversNotTheirClients", 20, 32, true, "limit is 32: at most "},
                      BudgetCase{"NoRoomForTheReceivers", 40, 32, false,
                                 "no free file descriptors: the process is at its limit of 32 open files "
                                 "after "}),
    [](const ::testing::TestParamInfo<BudgetCase>& info) { return std::string(info.param.name); });

} // namespace
