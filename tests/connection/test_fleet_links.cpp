// A fleet on one process: a thousand links to one simulator, each answered, served
// by the same few threads that serve ten.
#include "ConnTestUtil.h"
#include "LinkEngine.h"
#include "SimProcess.h"
#include "TcpTransport.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <QDir>

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <memory>
#include <vector>

namespace {

// Counts the process's threads by listing /proc/self/task, which holds one entry per thread on
// Linux.
int ThreadCount() {
    return static_cast<int>(
        QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// Links, their listeners' tallies, and what each has been sent.
struct TFleet {
    // Each link is owned through a unique_ptr so its address stays put while the vector grows; the
    // three tallies are kept index for index with Links.
    std::vector<std::unique_ptr<TConnTCPfun>> Links;
    std::vector<int> Bytes;
    std::vector<int> Connected;
    std::vector<int> Disconnected;

    // Only the byte count is tallied; the payload itself is not kept.
    void OnData(TConn* Sender, const QByteArray&, int32_t Count, double, uint32_t) {
        Bytes[Index(Sender)] += Count;
    }
    // Only the connected and disconnected transitions are counted, so the test can later check
    // that each link connected exactly once.
    void OnStatus(TConn* Sender, TConnStatus Status) {
        if (Status == stConnected)
            ++Connected[Index(Sender)];
        if (Status == stDisconnected)
            ++Disconnected[Index(Sender)];
    }
    // Maps a sender back to its slot through the "index" property set in Add; a sender without
    // that property reads as slot 0.
    size_t Index(TConn* Sender) const { return static_cast<size_t>(Sender->property("index").toInt()); }

    void Add(quint16 Port) {
        auto c = std::make_unique<TConnTCPfun>(false);
        // The index is taken before push_back, so it is the position the link is about to take:
        // the first link gets 0.
        c->setProperty("index", static_cast<int>(Links.size()));
        c->SetReconnectTimeout(10);
        c->SetProperties({QStringLiteral("127.0.0.1"), QString::number(Port)});
        c->RegisterDataEvent(this, &TFleet::OnData);
        c->RegisterStatusEvent(this, &TFleet::OnStatus);
        Links.push_back(std::move(c));
        Bytes.push_back(0);
        Connected.push_back(0);
        Disconnected.push_back(0);
    }
    // True when every tally from From to the end has reached AtLeast; an empty range counts as
    // true.
    [[nodiscard]] bool All(const std::vector<int>& Counts, int AtLeast, size_t From = 0) const {
        for (size_t i = From; i < Counts.size(); ++i)
            if (Counts[i] < AtLeast)
                return false;
        return true;
    }
};

// A thousand sockets here and a thousand in the simulator are more than the usual
// soft limit allows; the programs raise theirs the same way.
void RaiseDescriptorLimit() {
    rlimit r{};
    // Raises only the soft limit, and only up to the hard limit; a failing call is ignored and the
    // test runs with the old limit.
    if (::getrlimit(RLIMIT_NOFILE, &r) == 0 && r.rlim_cur < r.rlim_max) {
        r.rlim_cur = r.rlim_max;
        (void)::setrlimit(RLIMIT_NOFILE, &r);
    }
}

TEST(FleetLinks, AThousandLinksToOneSimulatorAreServedByTheThreadsOfTen) {
    constexpr int Small = 10;
    constexpr int Large = 1000;
    RaiseDescriptorLimit();
    // One simulator port per link, Large in all.
    TSimProcess sim(Large);
    ASSERT_EQ(sim.Ports.size(), Large);
    // The same formatted request goes to every link.
    const QByteArray ask = TpaVantor().FormatCommand(MakeRmtGetFwVer());

    // The engine may still hold links from earlier tests in this process, so link counts are
    // checked relative to this one.
    const size_t linksBefore = TLinkEngine::Instance().LinkCount();
    TFleet fleet;
    // Adds links From to To-1, waits up to 60 s for all of the new ones to connect, then sends
    // each one the request and waits until each has received at least the size of the reply
    // record.
    const auto connectAndAsk = [&](int From, int To) {
        for (int i = From; i < To; ++i) {
            fleet.Add(sim.Ports[i]);
            ASSERT_TRUE(fleet.Links.back()->Connect());
        }
        ASSERT_TRUE(WaitFor([&] { return fleet.All(fleet.Connected, 1, static_cast<size_t>(From)); }, 60000));
        for (int i = From; i < To; ++i)
            fleet.Links[static_cast<size_t>(i)]->PushCommand(ask);
        // Every receiver answers its own link: the firmware record and its frame.
        ASSERT_TRUE(WaitFor(
            [&] { return fleet.All(fleet.Bytes, int(sizeof(RES_RMT_GET_FW_VER)), size_t(From)); }, 60000));
    };

    connectAndAsk(0, Small);
    // Taken once ten links have connected and been answered, so any threads the engine starts on
    // first use already exist.
    const int threadsWithTen = ThreadCount();
    EXPECT_EQ(TLinkEngine::Instance().LinkCount(), linksBefore + Small);
    connectAndAsk(Small, Large);
    EXPECT_EQ(TLinkEngine::Instance().LinkCount(), linksBefore + Large);
    // An equal count with a thousand links shows that the serving threads do not grow with the
    // number of links.
    EXPECT_EQ(ThreadCount(), threadsWithTen) << "threads grew with the links";

    for (auto& link : fleet.Links)
        link->Disconnect(stDisconnecting);
    ASSERT_TRUE(WaitFor([&] { return fleet.All(fleet.Disconnected, 1); }, 60000));
    // A second connect on any link would mean the short reconnect time-out started a new
    // connection during the run.
    for (size_t i = 0; i < fleet.Links.size(); ++i)
        EXPECT_EQ(fleet.Connected[i], 1) << "link " << i << " reconnected";
    fleet.Links.clear();
    // Destroying the links removes them from the engine, which brings the count back to where it
    // started.
    EXPECT_EQ(TLinkEngine::Instance().LinkCount(), linksBefore);
}

} // namespace
