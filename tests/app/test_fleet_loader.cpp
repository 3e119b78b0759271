// Start-up's loading of the stored groups and devices into the manager.
#include "DevManager.h"
#include "DeviceStore.h"
#include "FleetLoader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QByteArray Record(int32_t gid, const QString& name) {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.GID = gid;
    c.Name.SetText(name);
    return DeviceConfigToBytes(c);
}

// Groups and devices come in store order (positions 7 and 3 load as 3 then
// 7, renumbered), with their IDs, names and records; each device is
// prepared before it is added, and the progress texts come in order.
TEST(LoadFleet, LoadsGroupsThenDevicesInStoreOrder) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    TStoreContent content;
    content.Groups = {{4, 7, "Coast \xe9"}, {9, 3, "Inland"}};
    content.Devices = {{5, 2, Record(9, QStringLiteral("Mast B"))},
                       {2, 1, Record(4, QStringLiteral("Mast A"))},
                       {8, 0, QByteArray(10, '\0')}};
    ASSERT_EQ(WriteStoreFile(StoreFilePath(tmp.path()), content), QString());
    TDM dm(tmp.path());
    ASSERT_TRUE(dm.OpenResult().Ok()) << dm.OpenResult().Error.toStdString();

    TDevManager manager;
    QStringList steps;
    QList<uint32_t> prepared;
    const int unusable = LoadFleet(
        dm, manager,
        [&](TDev& d) {
            EXPECT_EQ(manager.FindDevice(&d), -1) << "prepared before it is added";
            prepared << d.ID();
        },
        [&](const char* step) { steps << QString::fromLatin1(step); });
    EXPECT_EQ(unusable, 0) << "a short record is padded by the store";
    EXPECT_EQ(steps, (QStringList{"Load Groups", "Load Devices"}));
    ASSERT_EQ(manager.GroupCount(), 2);
    EXPECT_EQ(manager.Group(0)->DBID(), 9);
    EXPECT_EQ(manager.Group(0)->Name(), QStringLiteral("Inland"));
    EXPECT_EQ(manager.Group(1)->Name(), QStringLiteral("Coast \u00e9"))
        << "names come from the 8-bit code page";
    EXPECT_EQ(manager.Group(1)->SubPos(), 1);
    ASSERT_EQ(manager.Count(), 3);
    EXPECT_EQ(prepared, (QList<uint32_t>{8, 2, 5}));
    EXPECT_EQ(manager.Device(1)->Config()->Name.Text(), QStringLiteral("Mast A"));
    EXPECT_EQ(manager.Device(1)->Config()->GID, 4);
    EXPECT_EQ(manager.Device(2)->SubPos(), 2);
    dm.DiscardDB();
}

} // namespace
