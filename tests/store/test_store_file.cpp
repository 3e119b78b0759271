// Crash safety of the store write: a process killed at any point of a save
// leaves a store that loads, holding either the old or the new content.
#include "DeviceStore.h"
#include "SafeFile.h"
#include "StoreTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A store whose content tells which of two saves it came from: `tag` devices
// and a map large enough that a save takes many write calls.
TStoreContent BigStore(int tag) {
    TStoreContent c;
    for (int i = 1; i <= tag; ++i) {
        c.Devices.push_back({i, i - 1, SampleConfig(1, QStringLiteral("dev %1").arg(i))});
    }
    c.Groups.push_back({1, 0, "G"});
    c.Map = QByteArray("BM") + QByteArray(4 << 20, static_cast<char>(tag));
    for (int i = 0; i < c.Map.size(); i += 4093) {
        c.Map[i] = static_cast<char>(i * 31); // keep it from deflating to nothing
    }
    return c;
}

// Loads the store and tells which save it holds (its device count), or -1.
int LoadedTag(const QString& dir) {
    TStoreContent c;
    const TStoreReadResult r = ReadStoreFile(StoreFilePath(dir), c);
    if (!r.Ok() || c.Groups.size() != 1) {
        return -1;
    }
    return static_cast<int>(c.Devices.size());
}

} // namespace

// Killed after the new content is complete on disk but before it replaces the
// old file: the old store is what loads.
TEST(StoreCrash, KilledBeforeRenameLeavesTheOldStore) {
    QTemporaryDir dir;
    const QString path = StoreFilePath(dir.path());
    ASSERT_TRUE(WriteStoreFile(path, BigStore(2)).isEmpty());

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        TSafeWriteOptions options;
        options.Mode = 0600;
        options.BeforeRename = [](const QString&) { ::raise(SIGKILL); };
        QByteArray packed;
        if (ZCompress(SerializeStore(BigStore(5)), packed)) {
            (void)WriteFileSafely(path, packed, options);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGKILL);
    EXPECT_EQ(LoadedTag(dir.path()), 2);
}

// A child saves alternately two different stores without pause; it is killed
// after a growing number of finished saves, so the kill lands at different
// points of a save. Whatever the point, the store loads whole.
TEST(StoreCrash, KilledAtAnyMomentLeavesALoadableStore) {
    QTemporaryDir dir;
    const QString path = StoreFilePath(dir.path());
    ASSERT_TRUE(WriteStoreFile(path, BigStore(3)).isEmpty());
    for (int round = 1; round <= 4; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            for (int n = 0;; ++n) {
                if (!WriteStoreFile(path, BigStore(n % 2 == 0 ? 4 : 3)).isEmpty()) {
                    ::_exit(3);
                }
                const char done = 1;
                if (::write(fds[1], &done, 1) != 1) {
                    ::_exit(4);
                }
            }
        }
        ::close(fds[1]);
        char done = 0;
        for (int saves = 0; saves < round; ++saves) {
            ASSERT_EQ(::read(fds[0], &done, 1), 1) << "the child stopped saving";
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ::close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        const int tag = LoadedTag(dir.path());
        EXPECT_TRUE(tag == 3 || tag == 4) << "round " << round << " loaded " << tag;
    }
}

TEST(SafeFile, FailuresLeaveTheOldFileAndNoTemporaryFile) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("vantor.ini");
    ASSERT_TRUE(WriteFileSafely(path, "old").isEmpty());
    EXPECT_EQ(ReadBytes(path), "old");

    // Keeping the old file aside under a name that exists fails the write.
    const QString aside = QDir(dir.path()).filePath("aside");
    ASSERT_TRUE(WriteBytes(aside, "taken"));
    TSafeWriteOptions options;
    options.KeepOldAs = aside;
    const QString error = WriteFileSafely(path, "new", options);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_EQ(ReadBytes(aside), "taken");
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).size(), 0);

    // A folder in the way of the target: the rename fails, the temp is gone.
    const QString blocked = QDir(dir.path()).filePath("blocked");
    ASSERT_TRUE(QDir().mkpath(QDir(blocked).filePath("inner")));
    EXPECT_FALSE(WriteFileSafely(blocked, "x").isEmpty());
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST(SafeFile, KeepsThePermissionsItIsGiven) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("f");
    TSafeWriteOptions owner;
    owner.Mode = 0600;
    ASSERT_TRUE(WriteFileSafely(path, "a", owner).isEmpty());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(WriteFileSafely(path, "b").isEmpty()) << "default: keep the replaced file's bits";
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
