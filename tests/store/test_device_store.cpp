// The device store: reading, ordering, identifiers, and refusing damaged data.
#include "DeviceStore.h"
#include "StoreTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <limits>

#include <zlib.h>

namespace {

// The result is 54 + 3 * w * h bytes: "BM", 52 filler bytes, then pixel bytes; Bmp(3, 3) gives 81.
QByteArray Bmp(int w, int h) {
    // Only the header matters to the store: it keeps the map as opaque bytes.
    QByteArray b("BM");
    b.append(QByteArray(52, '\x01'));
    b.append(QByteArray(w * h * 3, '\x7F'));
    return b;
}

// Each test gets a fresh temporary folder; SetUp fails the test if it could not be made.
class StoreDir : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FDir.isValid()); }
    QString Dir() const { return FDir.path(); }
    QString StorePath() const { return StoreFilePath(Dir()); }
    // Compresses a hand-built plain image and writes it as the store file of the folder.
    void PutPlain(const QByteArray& plain) { ASSERT_TRUE(WriteBytes(StorePath(), Compressed(plain))); }

    QTemporaryDir FDir;
};

} // namespace

TEST_F(StoreDir, LoadSortsByPositionAndRenumbersFromZero) {
    // The image holds a device count of 3 and a group count of 2, followed by the device records
    // (ID, position, config) and then the group records (ID, position, name).
    PutPlain(TPlainBuilder()
                 .I32(3)
                 .I32(2)
                 .Device(10, 50, SampleConfig(1, "c"))
                 .Device(11, -4, SampleConfig(1, "a"))
                 .Device(12, 9, SampleConfig(2, "b"))
                 .Group(1, 7, "North")
                 .Group(2, 3, "South")
                 .Data());
    TDM dm(Dir());
    ASSERT_TRUE(dm.OpenResult().Ok()) << dm.OpenResult().Error.toStdString();
    ASSERT_EQ(dm.GetGroupCount(), 2);
    // Groups sort by position (South at 3, North at 7) and are renumbered 0 and 1.
    EXPECT_EQ(dm.GetGroup(0)->ID, 2);
    EXPECT_EQ(dm.GetGroup(0)->Name, "South");
    EXPECT_EQ(dm.GetGroup(0)->SubPos, 0);
    EXPECT_EQ(dm.GetGroup(1)->ID, 1);
    EXPECT_EQ(dm.GetGroup(1)->SubPos, 1);
    ASSERT_EQ(dm.GetDeviceCount(), 3);
    // The positions -4, 9 and 50 sort the devices to IDs 11, 12, 10; each then gets its index as
    // its position.
    const int32_t wantIds[] = {11, 12, 10};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(dm.GetDevice(i)->ID, wantIds[i]);
        EXPECT_EQ(dm.GetDevice(i)->SubPos, i);
    }
    // Indices out of range, negative included, give null instead of failing.
    EXPECT_EQ(dm.GetDevice(3), nullptr);
    EXPECT_EQ(dm.GetDevice(-1), nullptr);
    EXPECT_EQ(dm.GetGroup(2), nullptr);
    EXPECT_EQ(dm.GetDeviceMaxPos(), 2);
    // FindDevice and FindGroup take an ID and return the index after sorting, or -1 when no record
    // has that ID.
    EXPECT_EQ(dm.FindDevice(12), 1);
    EXPECT_EQ(dm.FindDevice(13), -1);
    EXPECT_EQ(dm.FindGroup(1), 1);
    // No bytes follow the last group, so there is no map.
    EXPECT_TRUE(dm.Map().isEmpty());
    EXPECT_TRUE(dm.CloseDB().isEmpty());
}

TEST_F(StoreDir, NoFileStartsEmptyAndIdsCountFromOne) {
    TDM dm(Dir());
    // A missing store file is not an error: the store opens empty.
    EXPECT_TRUE(dm.OpenResult().Ok());
    EXPECT_EQ(dm.GetDeviceCount(), 0);
    EXPECT_EQ(dm.MaxDeviceID(), 0);
    EXPECT_EQ(dm.MaxGroupID(), 0);
    // With no devices, the highest position is -1.
    EXPECT_EQ(dm.GetDeviceMaxPos(), -1);

    TFakeGroup g1("One"), g2("Two"), g3("Three");
    // Any ID or position set before AddGroup is replaced by the store.
    g1.SetDBID(77); // ignored: the store assigns
    g1.SetSubPos(99);
    ASSERT_TRUE(dm.AddGroup(g1));
    EXPECT_EQ(g1.DBID(), 1);
    EXPECT_EQ(g1.SubPos(), 1);
    ASSERT_TRUE(dm.AddGroup(g2));
    EXPECT_EQ(g2.DBID(), 2);
    EXPECT_EQ(g2.SubPos(), 2);
    // Removing the highest ID hands it out again.
    dm.RemoveGroup(g2);
    EXPECT_EQ(dm.GetGroupCount(), 1);
    ASSERT_TRUE(dm.AddGroup(g3));
    EXPECT_EQ(g3.DBID(), 2);

    TFakeDevice d1("Tower", 1), d2("Hill", 2);
    ASSERT_TRUE(dm.AddDevice(d1));
    EXPECT_EQ(d1.ID(), 1u);
    EXPECT_EQ(d1.SubPos(), 1);
    // AddDevice sets the position through SetSubPos, exactly once.
    EXPECT_EQ(d1.PosChanges, 1) << "the position goes through the device's setter";
    ASSERT_TRUE(dm.AddDevice(d2));
    EXPECT_EQ(d2.ID(), 2u);
    EXPECT_EQ(dm.GetDeviceMaxPos(), 2);
    // The record keeps the serialised bytes of the device's config as they were at AddDevice.
    EXPECT_EQ(dm.GetDevice(0)->Config, DeviceConfigToBytes(*d1.Config()));
    dm.RemoveDevice(d2);
    TFakeDevice d3("Valley", 2);
    ASSERT_TRUE(dm.AddDevice(d3));
    EXPECT_EQ(d3.ID(), 2u);
}

TEST_F(StoreDir, UpdatesCopyPositionConfigAndNameOnlyForKnownIds) {
    TDM dm(Dir());
    TFakeGroup g("Old");
    TFakeDevice d("Dev", 1);
    ASSERT_TRUE(dm.AddGroup(g));
    ASSERT_TRUE(dm.AddDevice(d));

    // UpdateGroup copies the name and the position from the object into the record with its DBID.
    g.SetName(QStringLiteral("New"));
    g.SetSubPos(5);
    dm.UpdateGroup(g);
    EXPECT_EQ(dm.GetGroup(0)->Name, "New");
    EXPECT_EQ(dm.GetGroup(0)->SubPos, 5);

    // UpdateDevice copies the position and re-serialises the whole config, so the changed MapX
    // reaches the record.
    d.MutableConfig().MapX = 321;
    d.SetSubPos(8);
    dm.UpdateDevice(d);
    EXPECT_EQ(dm.GetDevice(0)->SubPos, 8);
    EXPECT_EQ(dm.GetDevice(0)->Config, DeviceConfigToBytes(*d.Config()));

    TFakeDevice stranger("X", 1);
    stranger.SetID(42);
    stranger.SetSubPos(0);
    dm.UpdateDevice(stranger);
    dm.RemoveDevice(stranger);
    TFakeGroup otherGroup("Y");
    otherGroup.SetDBID(42);
    dm.UpdateGroup(otherGroup);
    dm.RemoveGroup(otherGroup);
    EXPECT_EQ(dm.GetDeviceCount(), 1);
    EXPECT_EQ(dm.GetGroupCount(), 1);
    EXPECT_EQ(dm.GetGroup(0)->Name, "New");
}

TEST_F(StoreDir, RecordsAndMapSurviveWriteAndReadByteForByte) {
    QByteArray config(643, '\0');
    // (i * 37 + 11) & 0xFF gives neighbouring bytes different values, so any field the store
    // re-encodes or normalises would show.
    for (int i = 0; i < config.size(); ++i) {
        config[i] = static_cast<char>((i * 37 + 11) & 0xFF);
    }
    const QByteArray map = Bmp(40, 30);
    {
        TDM dm(Dir());
        // The group name is stored in the code page: é and € take their one-byte forms, and the
        // character outside the code page becomes '?'.
        TFakeGroup g(QStringLiteral("Caf\u00e9 \u20ac \u65e5")); // the last one is outside the code page
        ASSERT_TRUE(dm.AddGroup(g));
        TFakeDevice d;
        // The arbitrary bytes go straight into the config struct, bypassing the defaults.
        std::memcpy(&d.MutableConfig(), config.constData(), 643);
        ASSERT_TRUE(dm.AddDevice(d));
        ASSERT_TRUE(dm.SetMap(map));
        ASSERT_TRUE(dm.CloseDB().isEmpty());
    }
    QFile::Permissions perms = QFile::permissions(StorePath());
    // Masking with 0x0FFF keeps the permission bits, and once the owner and user read and write
    // bits are cleared nothing may remain: no group, other or execute bits.
    EXPECT_EQ(perms & 0x0FFF & ~(QFile::ReadUser | QFile::WriteUser | QFile::ReadOwner | QFile::WriteOwner),
              0)
        << "the store holds passwords: owner only";

    TDM dm(Dir());
    ASSERT_TRUE(dm.OpenResult().Ok());
    ASSERT_EQ(dm.GetDeviceCount(), 1);
    EXPECT_EQ(dm.GetDevice(0)->Config, config);
    EXPECT_EQ(dm.GetGroup(0)->Name, QByteArray("Caf\xE9 \x80 ?"));
    // The map comes back as the same opaque bytes.
    EXPECT_EQ(dm.Map(), map);
}

TEST_F(StoreDir, StoreWithoutMapEndsAfterLastGroup) {
    {
        TDM dm(Dir());
        TFakeGroup g("G");
        TFakeDevice d("D", 1);
        ASSERT_TRUE(dm.AddGroup(g));
        ASSERT_TRUE(dm.AddDevice(d));
        ASSERT_TRUE(dm.SetMap(Bmp(2, 2)));
        // Clearing the map after setting it must leave no map bytes in the file.
        dm.ClearMap();
        ASSERT_TRUE(dm.CloseDB().isEmpty());
    }
    QByteArray plain;
    ASSERT_TRUE(ZDecompress(ReadBytes(StorePath()), plain, STORE_MAX_BYTES).Ok());
    // Two counts (8 bytes), one device record (12 + 643) and one group record with a one-byte name
    // (12 + 1) make 676 bytes.
    EXPECT_EQ(plain.size(), 8 + (12 + 643) + (12 + 1));
    // The config starts at offset 20, after 8 bytes of counts and the device's 12-byte header.
    const QByteArray want =
        TPlainBuilder().I32(1).I32(1).Device(1, 1, plain.mid(20, 643)).Group(1, 1, "G").Data();
    EXPECT_EQ(plain, want);
    TDM dm(Dir());
    EXPECT_TRUE(dm.OpenResult().Ok());
    EXPECT_TRUE(dm.Map().isEmpty());
}

// Every truncation of a valid image is either refused or, once all records are
// in, read with a shorter map; the records before the cut are kept in file
// order.
TEST(StoreParse, EveryTruncationPointIsHandled) {
    const QByteArray full = TPlainBuilder()
                                .I32(2)
                                .I32(2)
                                .Device(1, 1, SampleConfig(1, "a"))
                                .Device(2, 0, SampleConfig(1, "b"))
                                .Group(1, 1, "First")
                                .Group(2, 0, "Second")
                                .Raw(Bmp(3, 3))
                                .Data();
    // 8 + 2 * 655 + 17 + 18 = 1353 bytes up to the end of the last group; the map adds 81 more.
    const int recordsEnd = 8 + 2 * (12 + 643) + (12 + 5) + (12 + 6);
    for (int n = 0; n < full.size(); ++n) {
        TStoreContent content;
        const TStoreReadResult r = ParseStore(full.left(n), content);
        if (n < recordsEnd) {
            ASSERT_FALSE(r.Ok()) << "cut at " << n;
            EXPECT_TRUE(r.KeepAside);
            // A device counts only once all 655 of its bytes are in: from 663 on one device, from
            // 1318 on two.
            const size_t devicesDone = n >= 8 + 2 * 655 ? 2 : n >= 8 + 655 ? 1 : 0;
            EXPECT_EQ(content.Devices.size(), devicesDone) << "cut at " << n;
            EXPECT_TRUE(content.Map.isEmpty());
        } else {
            // A cut at or after the end of the records reads, with a map of the bytes that remain,
            // empty at exactly 1353.
            ASSERT_TRUE(r.Ok()) << "cut at " << n;
            EXPECT_EQ(content.Map.size(), n - recordsEnd);
        }
    }
}

TEST(StoreParse, EveryTruncationOfTheCompressedFileIsRefused) {
    const QByteArray packed =
        Compressed(TPlainBuilder().I32(1).I32(1).Device(1, 0, SampleConfig(1, "a")).Group(1, 0, "G").Data());
    for (int n = 0; n < packed.size(); ++n) {
        TStoreContent content;
        // Every prefix of the compressed file, the empty one included, is refused and yields no
        // devices.
        const TStoreReadResult r = LoadStoreBytes(packed.left(n), content);
        ASSERT_FALSE(r.Ok()) << "cut at " << n;
        EXPECT_TRUE(content.Devices.empty());
    }
    TStoreContent content;
    EXPECT_TRUE(LoadStoreBytes(packed, content).Ok());
}

// One damaged image: a label for the test name, the plain bytes, and how many devices must already
// be parsed when the fault is found.
struct TBadImage {
    const char* What;
    QByteArray Plain;
    size_t DevicesKept;
};

class StoreParseBad : public ::testing::TestWithParam<TBadImage> {};

TEST_P(StoreParseBad, IsRefusedWithItsReason) {
    TStoreContent content;
    const TStoreReadResult r = ParseStore(GetParam().Plain, content);
    ASSERT_FALSE(r.Ok());
    EXPECT_FALSE(r.Error.isEmpty());
    // Every refused image must be kept aside, since its bytes cannot be rebuilt from what was
    // read.
    EXPECT_TRUE(r.KeepAside);
    EXPECT_EQ(content.Devices.size(), GetParam().DevicesKept);
}

constexpr int32_t kHuge = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

// The cases cover counts far above the data present, counts whose sum exceeds 32 bits, and
// negative counts. They also cover one device missing after a complete one, a config length beyond
// the data or negative, a group name longer than the bytes left, an empty image and counts cut to
// seven bytes.
INSTANTIATE_TEST_SUITE_P(
    Counts, StoreParseBad,
    ::testing::Values(
        TBadImage{"2^31-1 devices", TPlainBuilder().I32(kHuge).I32(0).Raw(QByteArray(64, 0)).Data(), 0},
        TBadImage{"2^31-1 groups", TPlainBuilder().I32(0).I32(kHuge).Raw(QByteArray(64, 0)).Data(), 0},
        TBadImage{"both large, sum overflows 32 bits", TPlainBuilder().I32(kHuge).I32(kHuge).Data(), 0},
        TBadImage{"negative devices", TPlainBuilder().I32(-1).I32(0).Data(), 0},
        TBadImage{"most negative groups", TPlainBuilder().I32(0).I32(kMin).Data(), 0},
        TBadImage{"one device more than present",
                  TPlainBuilder().I32(2).I32(0).Device(1, 0, SampleConfig(1, "a")).Data(), 1},
        TBadImage{"config length beyond the data",
                  TPlainBuilder().I32(1).I32(0).I32(1).I32(0).I32(kHuge).Raw("abc").Data(), 0},
        TBadImage{"negative config length",
                  TPlainBuilder().I32(1).I32(0).I32(1).I32(0).I32(-643).Raw(QByteArray(700, 0)).Data(), 0},
        TBadImage{"name length beyond the data",
                  TPlainBuilder()
                      .I32(1)
                      .I32(1)
                      .Device(1, 0, SampleConfig(1, "a"))
                      .I32(1)
                      .I32(0)
                      .I32(1000)
                      .Raw("short")
                      .Data(),
                  1},
        TBadImage{"empty image", QByteArray(), 0}, TBadImage{"counts cut", QByteArray(7, 0), 0}),
    [](const auto& info) {
        // GoogleTest allows only letters, digits and underscores in parameter names, so every
        // other character becomes '_'.
        std::string s = info.param.What;
        for (char& c : s) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return s;
    });

TEST(StoreParse, ConfigurationsOfOtherLengthsArePaddedOrCut) {
    const QByteArray normal = SampleConfig(3, "Tower");
    // A config of 300 bytes, shorter than the 643 a record needs.
    const QByteArray shortRaw = normal.left(300); // GID, name, password partly
    const QByteArray longRaw = normal + QByteArray("extra");
    TStoreContent content;
    const TStoreReadResult r = ParseStore(
        TPlainBuilder().I32(2).I32(0).Device(5, 0, shortRaw).Device(6, 1, longRaw).Data(), content);
    ASSERT_TRUE(r.Ok());
    ASSERT_EQ(content.Devices.size(), 2u);
    // One note per device whose config length was not 643.
    EXPECT_EQ(r.Notes.size(), 2);
    EXPECT_TRUE(r.KeepAside) << "the cut bytes exist only in the old file";

    TDeviceConfig padded{};
    ASSERT_TRUE(DeviceConfigFromBytes(content.Devices[0].Config, padded));
    // The short config keeps its 300 bytes and is padded to full size from the defaults, as the
    // default values of the following fields show.
    EXPECT_EQ(content.Devices[0].Config.left(300), shortRaw);
    EXPECT_EQ(int32_t{padded.GID}, 3); // packed fields: copy before binding
    EXPECT_EQ(int32_t{padded.RefreshRateB}, 4);
    EXPECT_EQ(int32_t{padded.Presets[3].Freq}, 87000);
    EXPECT_DOUBLE_EQ(double{padded.RFLow}, 20.0);
    // The long config is cut back to its first 643 bytes, which equal the normal record.
    EXPECT_EQ(content.Devices[1].Config, normal);

    TStoreContent justShort;
    const TStoreReadResult r2 =
        ParseStore(TPlainBuilder().I32(1).I32(0).Device(5, 0, shortRaw).Data(), justShort);
    EXPECT_EQ(r2.Notes.size(), 1);
    // Padding alone adds only defaults, so the old file need not be kept aside.
    EXPECT_FALSE(r2.KeepAside) << "padding loses nothing";
}

TEST_F(StoreDir, DamagedFilesAreReportedAndStartUpGoesOn) {
    const QByteArray valid = Compressed(TPlainBuilder().I32(0).I32(1).Group(1, 0, "G").Data());
    QByteArray flipped = valid;
    // XOR with 0x55 changes one byte in the middle of the compressed data.
    flipped[flipped.size() / 2] = static_cast<char>(flipped[flipped.size() / 2] ^ 0x55);
    // The cases are an empty file, text that is not zlib, a file with one damaged byte, and one
    // missing its last two bytes.
    const QByteArray cases[] = {QByteArray(), QByteArray("not zlib at all"), flipped,
                                valid.left(valid.size() - 2)};
    for (const QByteArray& bytes : cases) {
        ASSERT_TRUE(WriteBytes(StorePath(), bytes));
        TDM dm(Dir());
        EXPECT_FALSE(dm.OpenResult().Ok()) << bytes.toHex().toStdString();
        // The error names the store path, so the user can find the file.
        EXPECT_TRUE(dm.OpenResult().Error.contains(StorePath()));
        EXPECT_EQ(dm.GetGroupCount(), 0);
        // The store stays open and empty, so start-up goes on and the user can add new records.
        EXPECT_TRUE(dm.IsOpen());
        ASSERT_TRUE(dm.CloseDB().isEmpty());
        // Wiping and recreating the folder removes the rewritten store and any kept-aside copy
        // before the next case.
        QDir(Dir()).removeRecursively();
        ASSERT_TRUE(QDir().mkpath(Dir()));
    }
}

TEST_F(StoreDir, ReadFaultSkipsSortingAndKeepsRecordsReadSoFar) {
    // The image claims three groups, but the third group's name length is 50 with no bytes left.
    PutPlain(TPlainBuilder().I32(0).I32(3).Group(1, 7, "A").Group(2, 3, "B").I32(3).I32(0).I32(50).Data());
    TDM dm(Dir());
    ASSERT_FALSE(dm.OpenResult().Ok());
    ASSERT_EQ(dm.GetGroupCount(), 2);
    // After a read fault the records are neither sorted nor renumbered: the groups keep file order
    // and their positions 7 and 3.
    EXPECT_EQ(dm.GetGroup(0)->ID, 1);
    EXPECT_EQ(dm.GetGroup(0)->SubPos, 7);
    EXPECT_EQ(dm.GetGroup(1)->SubPos, 3);
}

// Two devices with one ID, or an ID below 1, cannot be told apart by their
// records: an edit of one would land in the other's record, or in none. Such
// devices get free IDs when the store is read, and the notes name each one.
TEST_F(StoreDir, DuplicateAndNonPositiveDeviceIdsAreRenumberedAndNamed) {
    // The IDs are 4, 4, 0, -3 and 9; the first 4 keeps its ID.
    PutPlain(TPlainBuilder()
                 .I32(5)
                 .I32(1)
                 .Device(4, 0, SampleConfig(1, "Alpha"))
                 .Device(4, 1, SampleConfig(1, "Bravo"))
                 .Device(0, 2, SampleConfig(1, "Charlie"))
                 .Device(-3, 3, SampleConfig(1, "Delta"))
                 .Device(9, 4, SampleConfig(1, "Echo"))
                 .Group(1, 0, "G")
                 .Data());
    TDM dm(Dir());
    ASSERT_TRUE(dm.OpenResult().Ok()) << dm.OpenResult().Error.toStdString();
    ASSERT_EQ(dm.GetDeviceCount(), 5);
    // The second 4, the 0 and the -3 get 10, 11 and 12 in file order, above the highest valid ID,
    // 9.
    const int32_t wantIds[] = {4, 10, 11, 12, 9};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dm.GetDevice(i)->ID, wantIds[i]) << i;
    }
    const QStringList& notes = dm.OpenResult().Notes;
    // Each of the three notes quotes the device name and gives its old and new ID.
    ASSERT_EQ(notes.size(), 3) << notes.join('|').toStdString();
    const char* renamed[][3] = {
        {"\"Bravo\"", "4", "10"}, {"\"Charlie\"", "0", "11"}, {"\"Delta\"", "-3", "12"}};
    for (int i = 0; i < 3; ++i) {
        for (const char* part : renamed[i]) {
            EXPECT_TRUE(notes[i].contains(QLatin1String(part))) << notes[i].toStdString() << " / " << part;
        }
    }

    // An edit of the second device lands in its own record.
    TFakeDevice bravo("Bravo, edited");
    bravo.SetID(static_cast<uint32_t>(dm.GetDevice(1)->ID));
    bravo.SetSubPos(1);
    dm.UpdateDevice(bravo);
    TDeviceConfig c{};
    ASSERT_TRUE(DeviceConfigFromBytes(dm.GetDevice(0)->Config, c));
    EXPECT_EQ(c.Name.Text(), QStringLiteral("Alpha"));
    ASSERT_TRUE(DeviceConfigFromBytes(dm.GetDevice(1)->Config, c));
    EXPECT_EQ(c.Name.Text(), QStringLiteral("Bravo, edited"));

    // The new IDs are stored: the next start has nothing to report.
    ASSERT_TRUE(dm.CloseDB().isEmpty());
    TDM again(Dir());
    EXPECT_TRUE(again.OpenResult().Notes.isEmpty()) << again.OpenResult().Notes.join('|').toStdString();
    // The renumbered IDs were written, so the fourth device reads as 12 with no note.
    EXPECT_EQ(again.GetDevice(3)->ID, 12);
}

TEST_F(StoreDir, DamagedStoreIsKeptAsideBeforeItIsReplaced) {
    // The bytes begin with a zlib header, but the rest is not deflate data.
    const QByteArray garbage("\x78\x9c garbage that is not deflate data");
    ASSERT_TRUE(WriteBytes(StorePath(), garbage));
    {
        TDM dm(Dir());
        ASSERT_FALSE(dm.OpenResult().Ok());
        TFakeGroup g("Rebuilt");
        // Adding a record to the empty store makes CloseDB replace the damaged file.
        ASSERT_TRUE(dm.AddGroup(g));
        ASSERT_TRUE(dm.CloseDB().isEmpty());
    }
    const QStringList kept =
        QDir(Dir()).entryList({QString::fromLatin1(STORE_DAMAGED_PREFIX) + "*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    // The kept-aside name is the prefix followed by eight digits, a dash and six digits.
    EXPECT_TRUE(QRegularExpression("^vantor\\.dev\\.damaged-\\d{8}-\\d{6}$").match(kept[0]).hasMatch())
        << kept[0].toStdString();
    // The kept-aside copy holds the damaged bytes unchanged.
    EXPECT_EQ(ReadBytes(QDir(Dir()).filePath(kept[0])), garbage);
    TDM dm(Dir());
    ASSERT_TRUE(dm.OpenResult().Ok());
    ASSERT_EQ(dm.GetGroupCount(), 1);
    EXPECT_EQ(dm.GetGroup(0)->Name, "Rebuilt");
    ASSERT_TRUE(dm.CloseDB().isEmpty());
    EXPECT_EQ(QDir(Dir()).entryList({"vantor.dev.damaged-*"}, QDir::Files).size(), 1)
        << "a sound store is not kept";
    // The save leaves no temporary files behind.
    EXPECT_EQ(QDir(Dir()).entryList({"*.tmp-*"}, QDir::Files).size(), 0);
}

// A store that is a symbolic link leading nowhere (to a disk not mounted yet)
// is not a missing store: it is reported as one that cannot be read, and
// should the file be back when the store is saved, it is kept aside before
// the link's file is replaced.
TEST_F(StoreDir, LinkThatLeadsNowhereIsReportedAndWhatIsBackAtTheSaveIsKeptAside) {
    QTemporaryDir elsewhere;
    ASSERT_TRUE(elsewhere.isValid());
    const QString disk = elsewhere.filePath(QStringLiteral("unmounted"));
    const QString target = disk + QStringLiteral("/vantor.dev");
    // The store path is a link whose target folder does not exist yet.
    ASSERT_TRUE(QFile::link(target, StorePath()));
    TStoreContent away;
    away.Groups.push_back({1, 0, "Away"});
    {
        TDM dm(Dir());
        EXPECT_FALSE(dm.OpenResult().Ok());
        EXPECT_TRUE(dm.OpenResult().Error.contains(StorePath())) << dm.OpenResult().Error.toStdString();
        // The error names both the link and the target it leads to.
        EXPECT_TRUE(dm.OpenResult().Error.contains(target)) << dm.OpenResult().Error.toStdString();
        EXPECT_EQ(dm.GetGroupCount(), 0);
        // The disk comes back while the program runs.
        ASSERT_TRUE(QDir().mkpath(disk));
        // A sound store appears at the target while the TDM is open.
        ASSERT_EQ(WriteStoreFile(target, away), QString());
        TFakeGroup g("Made meanwhile");
        ASSERT_TRUE(dm.AddGroup(g));
        // CloseDB finds that file and keeps it aside before writing the current records through
        // the link.
        ASSERT_EQ(dm.CloseDB(), QString());
    }
    const QStringList kept =
        QDir(Dir()).entryList({QString::fromLatin1(STORE_DAMAGED_PREFIX) + "*"}, QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    TStoreContent back;
    ASSERT_TRUE(ReadStoreFile(QDir(Dir()).filePath(kept[0]), back).Ok());
    ASSERT_EQ(back.Groups.size(), 1u);
    EXPECT_EQ(back.Groups[0].Name, "Away");
    // The write replaced the file the link leads to, not the link itself.
    EXPECT_TRUE(QFileInfo(StorePath()).isSymLink()) << "the link stays a link";
    TDM dm(Dir());
    ASSERT_TRUE(dm.OpenResult().Ok()) << dm.OpenResult().Error.toStdString();
    ASSERT_EQ(dm.GetGroupCount(), 1);
    EXPECT_EQ(dm.GetGroup(0)->Name, "Made meanwhile");
    // DiscardDB keeps the destructor from writing the store again.
    dm.DiscardDB();
}

TEST_F(StoreDir, MissingFolderFailsTheWriteAndIsNotCreated) {
    const QString missing = QDir(Dir()).filePath("conf");
    TDM dm(missing);
    // A missing folder reads like a missing store: it opens empty without error.
    EXPECT_TRUE(dm.OpenResult().Ok());
    TFakeGroup g("G");
    ASSERT_TRUE(dm.AddGroup(g));
    QString reported;
    // The callback is set, but the result here comes from CloseDB's return value.
    dm.SetOnCloseError([&](const QString& e) { reported = e; });
    const QString error = dm.CloseDB();
    EXPECT_TRUE(error.contains("does not exist")) << error.toStdString();
    // The error names the full store path inside the missing folder.
    EXPECT_TRUE(error.contains(StoreFilePath(missing)));
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_TRUE(dm.IsOpen()) << "a failed write keeps the records for another attempt";
    EXPECT_EQ(dm.GetGroupCount(), 1);
    // After DiscardDB, CloseDB writes nothing and returns success.
    dm.DiscardDB();
    EXPECT_TRUE(dm.CloseDB().isEmpty()) << "a discarded store writes nothing";
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(StoreDir, DestructorWritesAndReportsFailure) {
    {
        TDM dm(Dir());
        TFakeGroup g("G");
        ASSERT_TRUE(dm.AddGroup(g));
    }
    {
        // A TDM that was not closed writes on destruction, so the next one reads the group.
        TDM dm(Dir());
        EXPECT_EQ(dm.GetGroupCount(), 1);
    }
    QString reported;
    {
        TDM dm(QDir(Dir()).filePath("nope"));
        // A destructor cannot return an error, so a failed write reaches the callback.
        dm.SetOnCloseError([&](const QString& e) { reported = e; });
    }
    EXPECT_FALSE(reported.isEmpty());
}

TEST(StoreIds, ExhaustedIdsRefuseToAdd) {
    QTemporaryDir dir;
    // Both the device ID and the group ID are at the int32 maximum, so no higher ID is free.
    ASSERT_TRUE(WriteBytes(StoreFilePath(dir.path()), Compressed(TPlainBuilder()
                                                                     .I32(1)
                                                                     .I32(1)
                                                                     .Device(kHuge, 0, SampleConfig(1, "a"))
                                                                     .Group(kHuge, 0, "G")
                                                                     .Data())));
    TDM dm(dir.path());
    ASSERT_TRUE(dm.OpenResult().Ok());
    TFakeDevice d;
    TFakeGroup g("H");
    EXPECT_FALSE(dm.AddDevice(d));
    EXPECT_FALSE(dm.AddGroup(g));
    EXPECT_EQ(dm.GetDeviceCount(), 1);
    // A refused AddDevice leaves the device's ID at 0 and the record count at 1.
    EXPECT_EQ(d.ID(), 0u);
    ASSERT_TRUE(dm.CloseDB().isEmpty());
}

// Large stores are deflated in slices on several threads; the result must be
// one ordinary zlib stream that zlib's own one-shot inflater accepts.
TEST(StoreCompression, SlicedStreamIsOneOrdinaryZlibStream) {
    // The sizes are 100 bytes, 4 MiB, and 9 MiB plus 12345 bytes.
    for (const qsizetype size : {qsizetype(100), qsizetype(4 << 20), qsizetype((9 << 20) + 12345)}) {
        QByteArray plain(size, '\0');
        uint32_t seed = 7;
        for (qsizetype i = 0; i < size; ++i) {
            seed = seed * 1664525u + 1013904223u;
            // A linear congruential generator fills 300-byte runs every 2100 bytes with high-byte
            // noise, and the rest repeats i % 251. The data compresses, but not to nothing.
            plain[i] = static_cast<char>((i / 300) % 7 == 0 ? (seed >> 24) : (i % 251));
        }
        QByteArray packed;
        ASSERT_TRUE(ZCompress(plain, packed));
        // The first byte of a zlib stream is 0x78.
        EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);
        EXPECT_LT(packed.size(), size / 2 + 64);
        QByteArray again;
        ASSERT_TRUE(ZCompress(plain, again));
        // Compressing the same input twice must give the same bytes, whatever the thread timing.
        EXPECT_EQ(again, packed) << "same bytes every time";

        QByteArray out(size, '\0');
        uLongf outLen = static_cast<uLongf>(size);
        // zlib's one-shot uncompress must accept the whole stream and give exactly the input
        // length.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(out.data()), &outLen,
                             reinterpret_cast<const Bytef*>(packed.constData()),
                             static_cast<uLong>(packed.size())),
                  Z_OK);
        EXPECT_EQ(outLen, static_cast<uLongf>(size));
        EXPECT_TRUE(out == plain);
        QByteArray viaOurs;
        ASSERT_TRUE(ZDecompress(packed, viaOurs, STORE_MAX_BYTES).Ok());
        EXPECT_TRUE(viaOurs == plain);
        // A damaged trailer is caught.
        packed[packed.size() - 1] = static_cast<char>(packed[packed.size() - 1] ^ 1);
        const TInflateResult damaged = ZDecompress(packed, viaOurs, STORE_MAX_BYTES);
        EXPECT_EQ(damaged.Status, TInflateStatus::Damaged);
        EXPECT_FALSE(damaged.Error.isEmpty());
    }
}
