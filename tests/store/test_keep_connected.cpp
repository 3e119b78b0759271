// The "Keep connected" setting beside the device store: its section of the
// configuration file, hostile contents, and writes that leave the rest of
// the file alone in both directions.
#include "AppConfigFile.h"
#include "DeviceStore.h"
#include "KeepConnectedSetting.h"
#include "StoreTestUtil.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QTemporaryDir>

namespace {

struct ReadCase {
    const char* Text;
    std::set<uint32_t> Want;
};

TEST(KeepConnectedSetting, ReadsOnlyDeviceIdsSwitchedOn) {
    const ReadCase cases[] = {
        {"", {}},
        {"[Application]\nWIDTH=800\n", {}},
        {"[KeepConnected]\n3=1\n17=1\n", {3, 17}},
        {"[keepconnected]\n4=1\n", {4}}, // sections compare without case, as the reader does
        {"[KeepConnected]\n3=0\n5=yes\n6=\n7=1\n", {7}},
        // Not device IDs: zero, negative, out of 32 bits, words.
        {"[KeepConnected]\n0=1\n-4=1\n99999999999=1\nHill=1\n8=1\n", {8}},
        {"[KeepConnected]\n0x10=1\n", {16}},
        {"\xff\xfe[KeepConnected\n3=1\n", {}},
    };
    for (const ReadCase& c : cases)
        EXPECT_EQ(ReadKeepConnectedIds(QByteArray(c.Text)), c.Want) << c.Text;
}

// A key written by hand in another form names the same device: turning the
// setting off removes it too, and turning it on leaves one key.
TEST(KeepConnectedSetting, EveryKeyThatNamesTheDeviceGoesWithIt) {
    const QByteArray text = "[KeepConnected]\n05=1\n0x5=1\n6=1\n";
    EXPECT_EQ(ReadKeepConnectedIds(MergeKeepConnected(text, 5, false)), std::set<uint32_t>{6});
    const QByteArray on = MergeKeepConnected(text, 5, true);
    EXPECT_EQ(ReadKeepConnectedIds(on), (std::set<uint32_t>{5, 6}));
    EXPECT_EQ(on.count("=1"), 2) << on.constData();
}

TEST(KeepConnectedSetting, AFileOfManyKeysGivesNoMoreThanTheStoreHasDevices) {
    QByteArray text = "[KeepConnected]\n";
    for (int id = 1; id <= STORE_MAX_DEVICES + 50; ++id)
        text += QByteArray::number(id) + "=1\n";
    EXPECT_EQ(ReadKeepConnectedIds(text).size(), static_cast<size_t>(STORE_MAX_DEVICES));
}

// The section is written at once and the configuration at shut-down: each
// keeps what the other wrote.
TEST(KeepConnectedSetting, SurvivesTheConfigurationWriteAndGoesWithItsLastKey) {
    QTemporaryDir dir;
    std::set<uint32_t> ids;
    EXPECT_TRUE(ReadKeepConnected(dir.path(), ids).isEmpty()) << "a missing file is not an error";
    EXPECT_TRUE(ids.empty());
    ASSERT_TRUE(WriteKeepConnected(dir.path(), 12, true).isEmpty());
    ASSERT_TRUE(WriteKeepConnected(dir.path(), 40, true).isEmpty());
    TConfigData config = DefaultConfigData();
    config.APP_Width = 1234;
    ASSERT_TRUE(WriteConfig(dir.path(), config).isEmpty());
    ASSERT_TRUE(ReadKeepConnected(dir.path(), ids).isEmpty());
    EXPECT_EQ(ids, (std::set<uint32_t>{12, 40}));

    ASSERT_TRUE(WriteKeepConnected(dir.path(), 12, false).isEmpty());
    ASSERT_TRUE(WriteKeepConnected(dir.path(), 77, false).isEmpty())
        << "removing a key not there is no error";
    TConfigData read;
    ASSERT_TRUE(ReadConfig(dir.path(), read).isEmpty());
    EXPECT_EQ(read.APP_Width, 1234);
    ASSERT_TRUE(ReadKeepConnected(dir.path(), ids).isEmpty());
    EXPECT_EQ(ids, (std::set<uint32_t>{40}));

    ASSERT_TRUE(WriteKeepConnected(dir.path(), 40, false).isEmpty());
    const QByteArray text = ReadBytes(ConfigFilePath(dir.path()));
    EXPECT_FALSE(text.contains("KeepConnected")) << text.constData();
    EXPECT_TRUE(text.contains("WIDTH=1234"));
}

TEST(KeepConnectedSetting, AFolderThatIsNotThereIsAnErrorAndNothingIsMade) {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("gone"));
    EXPECT_FALSE(WriteKeepConnected(missing, 3, true).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(missing));
}

} // namespace
