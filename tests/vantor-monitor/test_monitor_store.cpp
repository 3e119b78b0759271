// Which receivers a monitor takes from a device store, and that a damaged
// store is read without harm: the devices before the damage are monitored
// and the file is left exactly as it was.
#include "FleetSelection.h"
#include "MonitorTestSupport.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace monitortest;

namespace {

// Groups North (1) and South (2); a device in each, a second one in North, one
// whose group is gone from the store, and one in South with no connection.
StoreBuilder Fleet() {
    TDeviceConfig off = TcpDevice(QStringLiteral("South spare"), 2, 1240);
    off.TCPEnabled = 0;
    off.TCPDefault = 0;
    StoreBuilder b;
    b.Group(1, QStringLiteral("North")).Group(2, QStringLiteral("South"));
    b.Device(10, TcpDevice(QStringLiteral("North hill"), 1, 1234));
    b.Device(11, TcpDevice(QStringLiteral("South coast"), 2, 1235));
    b.Device(12, TcpDevice(QStringLiteral("North mast"), 1, 1236));
    b.Device(13, TcpDevice(QStringLiteral("Orphan"), 7, 1237));
    b.Device(14, off);
    return b;
}

QStringList Names(const TFleetSelection& s) {
    QStringList out;
    for (const TMonitorTarget& t : s.Targets)
        out << QStringLiteral("%1/%2/%3").arg(t.Name, t.Group).arg(t.ID);
    return out;
}

struct SelectCase {
    const char* name;
    QStringList groups;
    QStringList expected; // name/group/id
    const char* notePart; // a note the selection must log, or ""
};

class FleetSelect : public ::testing::TestWithParam<SelectCase> {};

TEST_P(FleetSelect, TakesTheEnabledDevicesOfTheGroupsAsked) {
    const SelectCase& c = GetParam();
    const TFleetSelection s = SelectFleet(Fleet().Content(), c.groups);
    EXPECT_EQ(Names(s), c.expected);
    if (*c.notePart != '\0') {
        EXPECT_TRUE(s.Notes.join(QLatin1Char('|')).contains(QLatin1String(c.notePart)))
            << s.Notes.join(QLatin1Char('|')).toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FleetSelect,
    ::testing::Values(
        // All groups: the orphan too (no group label), never the device without a connection.
        SelectCase{"AllGroups",
                   {},
                   {"North hill/North/10", "South coast/South/11", "North mast/North/12", "Orphan//13"},
                   "no connection enabled"},
        SelectCase{"OneGroup", {"North"}, {"North hill/North/10", "North mast/North/12"}, ""},
        SelectCase{"TwoGroups",
                   {"South", "North"},
                   {"North hill/North/10", "South coast/South/11", "North mast/North/12"},
                   ""},
        // Group names are the operator's: matched exactly.
        SelectCase{"NameMatchedExactly", {"north"}, {}, "the store has no group \"north\""},
        SelectCase{
            "UnknownGroupBesideAKnownOne", {"East", "South"}, {"South coast/South/11"}, "no group \"East\""}),
    [](const ::testing::TestParamInfo<SelectCase>& i) { return std::string(i.param.name); });

// Two monitors given disjoint groups share out the fleet: each receiver once.
TEST(FleetSelection, DisjointGroupsSplitTheFleetExactly) {
    const StoreBuilder fleet = Fleet();
    const TStoreContent& content = fleet.Content();
    QStringList both = Names(SelectFleet(content, {QStringLiteral("North")})) +
                       Names(SelectFleet(content, {QStringLiteral("South")}));
    both.sort();
    QStringList all = Names(SelectFleet(content, {}));
    all.removeAll(QStringLiteral("Orphan//13"));
    all.sort();
    EXPECT_EQ(both, all);
}

QByteArray Digest(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

TEST(FleetSelection, ReadsAStoreFromItsFolder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(Fleet().Write(dir.path()), QString());
    const TFleetSelection s = ReadFleet(dir.path(), {QStringLiteral("South")});
    EXPECT_TRUE(s.StoreError.isEmpty()) << s.StoreError.toStdString();
    EXPECT_EQ(Names(s), QStringList{QStringLiteral("South coast/South/11")});
}

TEST(FleetSelection, NoStoreIsAnEmptyFleet) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const TFleetSelection s = ReadFleet(dir.path(), {});
    EXPECT_TRUE(s.Targets.empty());
    EXPECT_TRUE(s.StoreError.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(StoreFilePath(dir.path()))) << "the monitor made a store";
}

// Damage of the kinds a disk or a copy makes: the monitor reports it, runs
// with what could be read, and never touches the file.
struct DamageCase {
    const char* name;
    int cutBytes;         // bytes cut off the end
    QByteArray appended;  // bytes added at the end
    bool keepsAllDevices; // everything before the damage is still read
};

class DamagedStore : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedStore, IsReadWithoutHarm) {
    const DamageCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_EQ(Fleet().Write(dir.path()), QString());
    const QString path = StoreFilePath(dir.path());
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        const QByteArray whole = f.readAll();
        ASSERT_TRUE(f.resize(std::max<qsizetype>(0, whole.size() - c.cutBytes)));
        f.seek(f.size());
        f.write(c.appended);
    }
    const QByteArray before = Digest(path);
    const QDateTime modified = QFileInfo(path).lastModified();

    const TFleetSelection s = ReadFleet(dir.path(), {});
    EXPECT_FALSE(s.StoreError.isEmpty()) << "the damage is reported";
    if (c.keepsAllDevices) {
        EXPECT_EQ(s.Targets.size(), 4u);
    }
    EXPECT_EQ(Digest(path), before);
    EXPECT_EQ(QFileInfo(path).lastModified(), modified);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedStore,
    ::testing::Values(DamageCase{"TrailingBytes", 0, QByteArray("left over from a copy"), true},
                      DamageCase{"CutShort", 40, {}, false}, DamageCase{"Emptied", 1 << 20, {}, false},
                      DamageCase{"NotAStore", 1 << 20, QByteArray(300, '\x5A'), false}),
    [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

} // namespace
