// The simulator on a virtual clock: stamps read UTC from --clock-start on the grid the client
// asked for, on a TCP link and on a serial line alike; a link drop cuts the client before the
// frame of its second, the clock jumps to the drop's end while nobody is connected, and the
// next client goes on from there.
#include "SimHarness.h"

#include "VantorCommands.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

using namespace simtest;

namespace {

// 2026-12-13T00:00:00Z.
constexpr int64_t kClockStartMs = 1'797'120'000'000;

std::vector<int64_t> BasicStamps(SimClient& client, int count) {
    std::vector<QByteArray> frames;
    std::vector<int64_t> stamps;
    if (!client.Collect(ID_RES_RMT_GET_PAR_BASIC, count, frames)) {
        return stamps;
    }
    for (const QByteArray& f : frames) {
        // Read by value: the record is packed, the stamp not aligned.
        const int64_t stamp = Rec<RES_RMT_GET_PAR_BASIC>(f).Header.TimeStamp;
        stamps.push_back(stamp);
    }
    return stamps;
}

std::vector<int64_t> Seconds(int64_t from, int64_t to) {
    std::vector<int64_t> s;
    for (int64_t t = from; t <= to; ++t) {
        s.push_back(kClockStartMs + t * 1000);
    }
    return s;
}

TEST(SimVirtualClock, StampsReadUtcOnTheAskedGridOverTcpAndSerial) {
    for (const bool serial : {false, true}) {
        SCOPED_TRACE(serial ? "serial" : "tcp");
        std::vector<std::string> args{"--clock-start", "2026-12-13T00:00:00Z"};
        if (serial) {
            args.emplace_back("--pty");
        } else {
            args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        }
        SimProcess sim(args);
        ASSERT_TRUE(serial ? sim.Ptys().size() == 1 : sim.Port() != 0);
        auto client =
            serial ? std::make_unique<SimClient>(sim.Ptys()[0]) : std::make_unique<SimClient>(sim.Port());
        ASSERT_TRUE(client->Ok());
        // Nobody streamed before: the clock has stood still at its start.
        int64_t fwStamp = 0;
        ASSERT_TRUE(client->Authorize("0000", &fwStamp));
        EXPECT_EQ(fwStamp, kClockStartMs);
        client->Send(MakeRmtSetParBasic(1000));
        EXPECT_EQ(BasicStamps(*client, 40), Seconds(1, 40));
    }
}

TEST(SimVirtualClock, DropCutsBeforeItsSecondAndTheClockJumpsToItsEnd) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string scenario = dir.filePath(QStringLiteral("drop.scenario")).toStdString();
    std::ofstream(scenario) << "10s * link drop for 1min\n";
    SimProcess sim(
        {"--clock-start", "2026-12-13T00:00:00Z", "--scenario", scenario, "--listen", "127.0.0.1:0"});
    ASSERT_NE(sim.Port(), 0);
    {
        SimClient client(sim.Port());
        ASSERT_TRUE(client.Authorize("0000"));
        client.Send(MakeRmtSetParBasic(1000));
        EXPECT_EQ(BasicStamps(client, 9), Seconds(1, 9));
        QByteArray packet;
        EXPECT_FALSE(client.NextOf(ID_RES_RMT_GET_PAR_BASIC, packet)) << "nothing after 00:00:09";
        EXPECT_TRUE(client.Closed());
    }
    // Nobody was connected: the refusal ran out at once and the clock waits at its end.
    SimClient client(sim.Port());
    int64_t fwStamp = 0;
    ASSERT_TRUE(client.Authorize("0000", &fwStamp));
    EXPECT_EQ(fwStamp, kClockStartMs + 70'000);
    client.Send(MakeRmtSetParBasic(1000));
    EXPECT_EQ(BasicStamps(client, 5), Seconds(71, 75));
}

} // namespace
