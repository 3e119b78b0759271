// Stores that are crafted or damaged to cost memory and time: inflating runs
// against a maximum, counts are capped, and bytes after the compressed data
// are damage, never dropped in silence.
#include "DeviceStore.h"
#include "StoreTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype kMiB = qsizetype(1) << 20;

// `count` device records of length 0, as a crafted file repeats them: each
// is padded to a full record while reading.
QByteArray EmptyDevices(int32_t count, int32_t groups = 0) {
    TPlainBuilder b;
    b.I32(count).I32(groups);
    QByteArray records(qsizetype(count) * 12, '\0');
    for (int32_t i = 0; i < count; ++i) {
        qToLittleEndian<int32_t>(i + 1, records.data() + qsizetype(i) * 12);
    }
    b.Raw(records);
    b.Raw(QByteArray(qsizetype(groups) * 12, '\0'));
    return b.Data();
}

QByteArray OneGroupStore() {
    return TPlainBuilder().I32(1).I32(1).Device(1, 0, SampleConfig(1, "a")).Group(1, 0, "G").Data();
}

} // namespace

TEST(StoreInflate, StopsAtTheMaximumAndTellsWhy) {
    const QByteArray exact = ZeroStream(kMiB);
    const QByteArray valid = Compressed(OneGroupStore());
    struct TCase {
        const char* What;
        QByteArray Packed;
        qsizetype Max;
        TInflateStatus Status;
        qsizetype Size;
        qsizetype Trailing;
    };
    const TCase cases[] = {
        {"exactly the maximum", exact, kMiB, TInflateStatus::Ok, kMiB, 0},
        {"one byte past the maximum", exact, kMiB - 1, TInflateStatus::TooLarge, 0, 0},
        {"far past the maximum", ZeroStream(64 * kMiB), kMiB, TInflateStatus::TooLarge, 0, 0},
        {"maximum of nothing", Compressed(QByteArray()), 0, TInflateStatus::Ok, 0, 0},
        {"bytes after the stream", valid + "tail", kMiB, TInflateStatus::Ok, OneGroupStore().size(), 4},
        {"a second stream after the first", valid + valid, kMiB, TInflateStatus::Ok, OneGroupStore().size(),
         valid.size()},
        {"cut short", valid.left(valid.size() - 1), kMiB, TInflateStatus::Damaged, 0, 0},
        {"not zlib", QByteArray("plain text"), kMiB, TInflateStatus::Damaged, 0, 0},
    };
    for (const TCase& c : cases) {
        QByteArray plain("left over");
        const TInflateResult r = ZDecompress(c.Packed, plain, c.Max);
        EXPECT_EQ(r.Status, c.Status) << c.What;
        EXPECT_EQ(plain.size(), c.Size) << c.What;
        EXPECT_EQ(r.Trailing, c.Trailing) << c.What;
        EXPECT_EQ(r.Error.isEmpty(), c.Status != TInflateStatus::Damaged) << c.What;
    }
}

// The zlib bomb: a small file that stands for far more than any store. It is
// damaged, and reading it costs no more than the maximum.
TEST(StoreLimits, ABombIsDamagedNotInflated) {
    TStoreContent content;
    const TStoreReadResult small = LoadStoreBytes(ZeroStream(16 * kMiB), content, 4 * kMiB);
    ASSERT_FALSE(small.Ok());
    EXPECT_TRUE(small.KeepAside);
    EXPECT_TRUE(small.Error.contains("more than 4 MiB")) << small.Error.toStdString();
    EXPECT_TRUE(content.Map.isEmpty());

    // The program's own maximum, with a file a thousand times smaller.
    const QByteArray bomb = ZeroStream(STORE_MAX_BYTES + kMiB);
    ASSERT_LT(bomb.size(), 2 * kMiB);
    const TStoreReadResult big = LoadStoreBytes(bomb, content);
    ASSERT_FALSE(big.Ok());
    EXPECT_TRUE(big.Error.contains("more than 512 MiB")) << big.Error.toStdString();
}

TEST(StoreLimits, CountsPastTheLimitsAreDamage) {
    struct TCase {
        const char* What;
        QByteArray Plain;
        bool Ok;
    };
    const TCase cases[] = {
        {"most devices", EmptyDevices(STORE_MAX_DEVICES), true},
        {"one device too many", EmptyDevices(STORE_MAX_DEVICES + 1), false},
        {"most groups", EmptyDevices(0, STORE_MAX_GROUPS), true},
        {"one group too many", EmptyDevices(0, STORE_MAX_GROUPS + 1), false},
    };
    for (const TCase& c : cases) {
        TStoreContent content;
        const TStoreReadResult r = ParseStore(c.Plain, content);
        EXPECT_EQ(r.Ok(), c.Ok) << c.What << ": " << r.Error.toStdString();
        if (!c.Ok) {
            EXPECT_TRUE(r.KeepAside) << c.What;
            EXPECT_TRUE(r.Error.contains("at most")) << c.What << ": " << r.Error.toStdString();
            EXPECT_TRUE(content.Devices.empty() && content.Groups.empty()) << c.What;
        }
    }
}

// Every short record is padded and noted; the notes stop being listed one by
// one at the limit and the rest are counted.
TEST(StoreLimits, NotesAreListedUpToTheLimitAndTheRestCounted) {
    for (const int32_t count : {STORE_MAX_NOTES, STORE_MAX_NOTES + 1, 5000}) {
        TStoreContent content;
        const TStoreReadResult r = ParseStore(EmptyDevices(count), content);
        ASSERT_TRUE(r.Ok());
        ASSERT_EQ(content.Devices.size(), size_t(count));
        EXPECT_EQ(content.Devices.back().Config.size(), DEVICE_CONFIG_SIZE);
        if (count <= STORE_MAX_NOTES) {
            EXPECT_EQ(r.Notes.size(), count);
        } else {
            ASSERT_EQ(r.Notes.size(), STORE_MAX_NOTES + 1);
            EXPECT_TRUE(r.Notes.back().startsWith(QString::number(count - STORE_MAX_NOTES) + " more"))
                << r.Notes.back().toStdString();
        }
    }
}

TEST(StoreLimits, BytesAfterTheCompressedDataAreDamage) {
    const QByteArray valid = Compressed(OneGroupStore());
    for (const QByteArray& tail : {QByteArray("x"), QByteArray(1000, '\0'), valid}) {
        TStoreContent content;
        const TStoreReadResult r = LoadStoreBytes(valid + tail, content);
        ASSERT_FALSE(r.Ok());
        EXPECT_TRUE(r.KeepAside);
        EXPECT_TRUE(r.Error.contains(QStringLiteral("%1 bytes follow").arg(tail.size())))
            << r.Error.toStdString();
        EXPECT_EQ(content.Devices.size(), 1u) << "the records before them are loaded";
        EXPECT_EQ(content.Groups.size(), 1u);
    }
}

// The program keeps its stores within the limits, so every store it writes
// reads back whole.
TEST(StoreLimits, NothingPastTheLimitsIsAddedOrWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(
        WriteBytes(StoreFilePath(dir.path()), Compressed(EmptyDevices(STORE_MAX_DEVICES, STORE_MAX_GROUPS))));
    {
        TDM dm(dir.path());
        ASSERT_TRUE(dm.OpenResult().Ok()) << dm.OpenResult().Error.toStdString();
        TFakeDevice d;
        TFakeGroup g("one too many");
        EXPECT_FALSE(dm.AddDevice(d));
        EXPECT_FALSE(dm.AddGroup(g));
        EXPECT_EQ(d.ID(), 0u);
        EXPECT_EQ(dm.GetDeviceCount(), STORE_MAX_DEVICES);

        QByteArray huge;
        huge.resize(STORE_MAX_MAP_BYTES + 1); // never touched: no memory spent
        EXPECT_FALSE(dm.SetMap(huge));
        EXPECT_TRUE(dm.Map().isEmpty());
        huge.resize(STORE_MAX_MAP_BYTES);
        EXPECT_TRUE(dm.SetMap(huge));
        dm.ClearMap();
        dm.DiscardDB();
    }
    TStoreContent over;
    over.Devices.resize(size_t(STORE_MAX_DEVICES) + 1);
    const QString path = QDir(dir.path()).filePath("over.dev");
    const QString error = WriteStoreFile(path, over);
    EXPECT_TRUE(error.contains("more than a store may hold")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(path));
}

// A file too long to hold a store within the limits is not read at all.
TEST(StoreLimits, AnOversizedFileIsDamagedUnread) {
    QTemporaryDir dir;
    const QString path = StoreFilePath(dir.path());
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, STORE_MAX_FILE_BYTES + 1), 0); // sparse: no disk spent
    ::close(fd);
    TStoreContent content;
    const TStoreReadResult r = ReadStoreFile(path, content);
    ASSERT_FALSE(r.Ok());
    EXPECT_TRUE(r.KeepAside);
    EXPECT_TRUE(r.Error.contains("larger than")) << r.Error.toStdString();
}
