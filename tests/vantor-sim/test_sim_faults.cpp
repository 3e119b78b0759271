// Each fault option of the program has the effect it promises.
#include "SimHarness.h"

#include <gtest/gtest.h>

#include <memory>

using namespace simtest;

namespace {

// Every fault test starts a simulator with one receiver on a free loopback port and a fixed seed,
// so a random fault gives the same outcome from run to run; the options under test are appended
// after these.
std::unique_ptr<SimProcess> StartWith(std::vector<std::string> extra) {
    std::vector<std::string> args{"--listen", "127.0.0.1:0", "--seed", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    return std::make_unique<SimProcess>(args);
}

// Frames missing from a run of basic frames stamped on a grid of `period` ms.
int64_t Missing(const std::vector<QByteArray>& frames, int64_t period) {
    // Sums the frames skipped between each pair of neighbouring stamps, with integer division:
    // stamps 0, 50, 150 at period 50 give 50/50-1 = 0 and 100/50-1 = 1, so one frame is missing.
    int64_t missing = 0;
    for (size_t i = 1; i < frames.size(); ++i) {
        missing += (StampOf(frames[i]) - StampOf(frames[i - 1])) / period - 1;
    }
    return missing;
}

TEST(Faults, DropLeavesOutPeriodicFramesButAnswersEverything) {
    auto sim = StartWith({"--drop", "0.5"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000")) << "answers are never dropped";
    c.Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c.Collect(ID_RES_RMT_GET_PAR_BASIC, 30, frames));
    const double lost = static_cast<double>(Missing(frames, 50));
    // Lost frames over all the frames that were due: 30 received and 30 skipped gives 0.5, which
    // sits inside the window checked for a drop rate of 0.5.
    const double share = lost / (lost + static_cast<double>(frames.size()));
    EXPECT_GT(share, 0.25);
    EXPECT_LT(share, 0.75);
}

TEST(Faults, CorruptFlipsBitsSoCrcsFail) {
    auto sim = StartWith({"--corrupt", "0.5"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c.Collect(ID_RES_RMT_GET_PAR_BASIC, 15, frames));
    const StreamCheck check = CheckStream(c.Raw());
    EXPECT_GT(check.badCrc, 3);
    EXPECT_GE(check.frames, 15 + 2);
    // The collected frames come only from frames the parser accepted, so corrupted frames show up
    // as gaps in the stamp grid.
    EXPECT_GT(Missing(frames, 50), 0) << "the parser drops what fails its CRC";
}

TEST(Faults, GarbageAppearsBetweenFramesAndTheParserRecovers) {
    auto sim = StartWith({"--garbage", "0.5"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c.Collect(ID_RES_RMT_GET_PAR_BASIC, 12, frames, 60000));
    const StreamCheck check = CheckStream(c.Raw());
    EXPECT_GT(check.garbageBytes, 0);
    // Garbage bytes must not cost any frame its CRC: the only damage is the bytes between frames.
    EXPECT_EQ(check.badCrc, 0);
}

TEST(Faults, BurstHoldsFramesAndReleasesThemTogether) {
    auto sim = StartWith({"--burst", "500"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> frames;
    const int readsBefore = c.Reads();
    ASSERT_TRUE(c.Collect(ID_RES_RMT_GET_PAR_BASIC, 30, frames));
    const int reads = c.Reads() - readsBefore;
    // With 30 frames there may be at most 10 reads, so at least three frames arrive per read on
    // average.
    EXPECT_LE(reads * 3, static_cast<int>(frames.size())) << "about ten frames per burst, not one per read";
}

TEST(Faults, SlowStretchesTheFramePeriod) {
    auto sim = StartWith({"--slow", "3"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50));
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c.Collect(ID_RES_RMT_GET_PAR_BASIC, 6, frames));
    // The large starting value makes the first gap the shortest until a smaller one is seen.
    int64_t shortest = 1 << 30;
    for (size_t i = 1; i < frames.size(); ++i) {
        const int64_t d = StampOf(frames[i]) - StampOf(frames[i - 1]);
        shortest = std::min(shortest, d);
        EXPECT_EQ(d % 150, 0) << "50 ms asked, every 150 ms given";
    }
    // Every gap being a multiple of 150 allows for skipped frames; a shortest gap of exactly 150
    // shows the base period itself is 3 × 50 ms.
    EXPECT_EQ(shortest, 150);
}

TEST(Faults, BaudLimitsTheLineAndSkipsWhatDoesNotFit) {
    auto sim = StartWith({"--baud", "4800"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50)); // 1340 bytes a second unthrottled
    std::vector<QByteArray> frames;
    ASSERT_TRUE(c.Collect(ID_RES_RMT_GET_PAR_BASIC, 30, frames));
    const double seconds = static_cast<double>(StampOf(frames.back()) - StampOf(frames.front())) / 1000.0;
    // At least two seconds of stamps are needed before the byte rates below mean anything.
    ASSERT_GT(seconds, 2.0);
    // 4800 baud carry 480 bytes a second; the receiver queues about a second of line time besides.
    const auto bytes = static_cast<double>(c.Raw().size());
    // At 10 bits a byte the line carries 480 bytes a second; on top of that comes one second of
    // queued line time (480) and a 400 byte margin. Over 3 s the limit is 2320 bytes.
    EXPECT_LT(bytes, 480.0 * seconds + 480 + 400);
    EXPECT_LT(bytes, 0.8 * 1340.0 * seconds) << "well below the unthrottled rate";
    EXPECT_GT(Missing(frames, 50), 0) << "frames that do not fit are skipped";
}

TEST(Faults, DisconnectAfterDropsTheClientAndTakesTheNextOne) {
    auto sim = StartWith({"--disconnect-after", "0.5"});
    {
        SimClient c(sim->Port());
        ASSERT_TRUE(c.Authorize("0000"));
        // Pumps for up to 100 × 100 ms = 10 s, stopping as soon as the simulator has closed the
        // connection.
        for (int i = 0; i < 100 && !c.Closed(); ++i) {
            c.Pump(100);
        }
        EXPECT_TRUE(c.Closed());
    }
    // A new client on the same port must be served, so the receiver went back to accepting after
    // the drop.
    SimClient again(sim->Port());
    EXPECT_TRUE(again.Authorize("0000"));
}

TEST(Faults, SilentAfterKeepsTheConnectionButSendsNothing) {
    auto sim = StartWith({"--silent-after", "0.5"});
    SimClient c(sim->Port());
    ASSERT_TRUE(c.Authorize("0000"));
    c.Send(MakeRmtSetParBasic(50));
    // Wait for the silence: a whole second without a byte.
    qsizetype seen = -1;
    // Stops once a full one-second pump adds no bytes, giving up after 20 tries.
    for (int i = 0; i < 20 && seen != c.Raw().size(); ++i) {
        seen = c.Raw().size();
        c.Pump(1000);
    }
    ASSERT_EQ(seen, c.Raw().size()) << "the receiver never fell silent";
    // A firmware version request normally gets an answer, so no bytes within 500 ms means answers
    // are silenced too, while the connection stays open.
    c.Send(MakeRmtGetFwVer());
    c.Pump(500);
    EXPECT_EQ(seen, c.Raw().size()) << "not even answers come back";
    EXPECT_FALSE(c.Closed());
}

TEST(Faults, PseudoTerminalComesBackUnderANewNameAfterDisconnect) {
    SimProcess sim({"--pty", "--disconnect-after", "1.5"});
    ASSERT_EQ(sim.Ptys().size(), 1u);
    const std::string line = sim.ReadLine(20000);
    // rfind with position 0 only matches at the start, so this checks that the output line begins
    // with the "pty: " prefix; the client then opens the newest name Ptys() holds.
    ASSERT_EQ(line.rfind("pty: ", 0), 0u) << line;
    SimClient c(sim.Ptys().back());
    ASSERT_TRUE(c.Ok());
    EXPECT_TRUE(c.Authorize("0000"));
}

} // namespace
