// Splitting a store by device ID: the shards of a store cover it exactly and
// about evenly, the rule gives the same shards on every build (its values are
// pinned), it intersects with --group, and the program exports its shard only.
#include "FleetSelection.h"
#include "FleetShard.h"
#include "MonitorProcess.h"
#include "MonitorTestSupport.h"

#include "SimProcess.h"

#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace monitortest;

namespace {

// The reference first output of splitmix64 seeded with 0: the mix is that
// generator's, constants and shifts alike.
static_assert(DeviceIdMix(0) == 0xE220A8397B1DCDAFULL);
static_assert(DeviceIdMix(1) == 0x910A2DEC89025CC1ULL);
static_assert(DeviceIdMix(0xFFFFFFFFu) == 0x73B13BA2AFF181C0ULL);

// Fixed IDs and the shards they fall into: a monitor of another version or on
// another host must agree, or receivers are watched twice or not at all.
TEST(FleetShard, FixedIdsFallIntoFixedShards) {
    const struct {
        uint32_t id;
        int of2, of3, of7, of10;
    } pinned[] = {
        {1, 2, 3, 3, 6},  {2, 1, 2, 5, 1},    {3, 2, 1, 3, 4},     {4, 1, 2, 7, 9},
        {5, 1, 3, 4, 9},  {6, 1, 3, 4, 3},    {7, 2, 1, 3, 8},     {8, 1, 2, 5, 3},
        {42, 2, 2, 6, 4}, {1000, 1, 2, 1, 7}, {65535, 1, 2, 1, 9}, {0xFFFFFFFFu, 1, 3, 4, 1},
    };
    for (const auto& p : pinned) {
        EXPECT_EQ(ShardOfDevice(p.id, 1), 1) << p.id;
        EXPECT_EQ(ShardOfDevice(p.id, 2), p.of2) << p.id;
        EXPECT_EQ(ShardOfDevice(p.id, 3), p.of3) << p.id;
        EXPECT_EQ(ShardOfDevice(p.id, 7), p.of7) << p.id;
        EXPECT_EQ(ShardOfDevice(p.id, 10), p.of10) << p.id;
    }
}

const QString kGroups[] = {QStringLiteral("North"), QStringLiteral("South"), QStringLiteral("East")};
constexpr int kDevices = 1000;
constexpr int kDisabledId = 500;

// IDs 1..1000 in three groups by turns; device 500 has no connection.
StoreBuilder LargeFleet() {
    StoreBuilder b;
    for (int g = 0; g < 3; ++g)
        b.Group(g + 1, kGroups[g]);
    for (int id = 1; id <= kDevices; ++id) {
        TDeviceConfig c = TcpDevice(QStringLiteral("Site %1").arg(id), id % 3 + 1, 1234);
        if (id == kDisabledId)
            c.TCPEnabled = c.TCPDefault = 0;
        b.Device(id, c);
    }
    return b;
}

QSet<uint32_t> Ids(const TFleetSelection& s) {
    QSet<uint32_t> out;
    for (const TMonitorTarget& t : s.Targets)
        out.insert(t.ID);
    return out;
}

// Read from the store file, as the monitor reads it: every enabled device in
// exactly one shard, no shard far from an even share, and a device's trouble
// reported by its own shard's monitor alone.
TEST(FleetShard, ShardsOfAStorePartitionItAboutEvenly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(LargeFleet().Write(dir.path()), QString());
    const TFleetSelection whole = ReadFleet(dir.path(), {});
    ASSERT_TRUE(whole.StoreError.isEmpty()) << whole.StoreError.toStdString();
    ASSERT_EQ(whole.Targets.size(), size_t{kDevices - 1});

    for (const int n : {1, 2, 3, 7}) {
        std::map<uint32_t, int> seen; // ID: how many shards took it
        int disabledNotes = 0;
        for (int k = 1; k <= n; ++k) {
            const TFleetSelection s = ReadFleet(dir.path(), {}, {k, n});
            EXPECT_EQ(s.Shard.Index, k);
            EXPECT_EQ(s.Shard.Count, n);
            for (const TMonitorTarget& t : s.Targets)
                ++seen[t.ID];
            const double share = static_cast<double>(kDevices) / n;
            EXPECT_GT(static_cast<double>(s.Targets.size()), share * 0.75) << k << "/" << n;
            EXPECT_LT(static_cast<double>(s.Targets.size()), share * 1.25) << k << "/" << n;
            disabledNotes +=
                s.Notes.filter(QStringLiteral("(ID %1): no connection enabled").arg(kDisabledId)).size();
        }
        QSet<uint32_t> covered;
        for (const auto& [id, times] : seen) {
            covered.insert(id);
            EXPECT_EQ(times, 1) << "device " << id << ", N = " << n;
        }
        EXPECT_EQ(covered, Ids(whole)) << "N = " << n;
        EXPECT_EQ(disabledNotes, 1) << "N = " << n;
    }
}

// With --group, a device must be in one of the groups and in the shard.
TEST(FleetShard, CombinesWithGroupsAsAnIntersection) {
    const StoreBuilder fleet = LargeFleet();
    const QStringList groups{kGroups[0], kGroups[2]};
    const TFleetShard shard{2, 3};
    const QSet<uint32_t> inGroups = Ids(SelectFleet(fleet.Content(), groups));
    const QSet<uint32_t> inShard = Ids(SelectFleet(fleet.Content(), {}, shard));
    const QSet<uint32_t> both = Ids(SelectFleet(fleet.Content(), groups, shard));
    EXPECT_EQ(both, QSet<uint32_t>(inGroups).intersect(inShard));
    // The fixture is large enough that each filter takes something out.
    EXPECT_FALSE(both.isEmpty());
    EXPECT_LT(both.size(), inGroups.size());
    EXPECT_LT(both.size(), inShard.size());
}

// The program given --shard 1/2 of a store of four: it logs its shard,
// connects and exports the two receivers of shard 1 and never the others.
TEST(FleetShard, ProgramExportsItsShardOnly) {
    // Device IDs 2 and 4 fall into shard 1 of 2, 1 and 3 into shard 2 (pinned above).
    TSimProcess sim(2);
    ASSERT_EQ(sim.Ports.size(), 2);
    QTcpServer others; // where the other shard's receivers would be
    ASSERT_TRUE(others.listen(QHostAddress::LocalHost, 0));
    QTemporaryDir conf;
    ASSERT_TRUE(conf.isValid());
    StoreBuilder store;
    store.Device(1, TcpDevice(QStringLiteral("Other one"), 0, others.serverPort()));
    store.Device(2, TcpDevice(QStringLiteral("Mine two"), 0, sim.Ports[0]));
    store.Device(3, TcpDevice(QStringLiteral("Other three"), 0, others.serverPort()));
    store.Device(4, TcpDevice(QStringLiteral("Mine four"), 0, sim.Ports[1]));
    ASSERT_EQ(store.Write(conf.path()), QString());

    MonitorProcess m({QStringLiteral("--conf"), conf.path(), QStringLiteral("--shard"), QStringLiteral("1/2"),
                      QStringLiteral("--metrics"), QStringLiteral("127.0.0.1:0")});
    const quint16 port = m.MetricsPort();
    ASSERT_NE(port, 0) << m.Log().toStdString();
    EXPECT_TRUE(m.Log().contains(QStringLiteral("shard 1/2: monitoring 2 receiver(s)")))
        << m.Log().toStdString();

    const QString two = QStringLiteral("vantor_receiver_up{device=\"Mine two\",group=\"\",id=\"2\"}");
    const QString four = QStringLiteral("vantor_receiver_up{device=\"Mine four\",group=\"\",id=\"4\"}");
    QString page;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            page = Scrape(port);
            return Sample(page, two) == 1.0 && Sample(page, four) == 1.0;
        },
        kWait))
        << page.toStdString() << m.Log().toStdString();
    EXPECT_FALSE(page.contains(QLatin1String("Other"))) << page.toStdString();
    EXPECT_FALSE(page.contains(QLatin1String("id=\"1\"")));
    EXPECT_FALSE(page.contains(QLatin1String("id=\"3\"")));
    ASSERT_TRUE(m.StopWith(SIGTERM)) << m.Log().toStdString();
    EXPECT_FALSE(m.Log().contains(QLatin1String("Other"))) << m.Log().toStdString();
    EXPECT_FALSE(others.hasPendingConnections()) << "a receiver of the other shard was connected";
}

} // namespace
