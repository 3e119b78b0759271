// Crash safety of the store write: a process killed at any point of a save
// leaves a store that loads, holding either the old or the new content.
#include "AppConfigFile.h"
#include "DeviceStore.h"
#include "SafeFile.h"
#include "StoreTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>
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

// Permission bits in octal, as `ls` and chmod write them.
std::string ModeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) {
        return "missing";
    }
    return QString::number(st.st_mode & 07777, 8).toStdString();
}

std::string Octal(mode_t mode) {
    return QString::number(mode, 8).toStdString();
}

// Sets the process's umask for the life of the object.
class TUmask {
public:
    explicit TUmask(mode_t mask) : FOld(::umask(mask)) {}
    ~TUmask() { ::umask(FOld); }
    TUmask(const TUmask&) = delete;
    TUmask& operator=(const TUmask&) = delete;

private:
    mode_t FOld;
};

// Makes every write past `bytes` of a file fail (EFBIG) for the life of the
// object: a full disk that binds root as well.
class TFileSizeLimit {
public:
    explicit TFileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &FOld);
        FOldHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = FOld;
        lower.rlim_cur = bytes;
        FOk = ::setrlimit(RLIMIT_FSIZE, &lower) == 0;
    }
    ~TFileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &FOld);
        std::signal(SIGXFSZ, FOldHandler);
    }
    TFileSizeLimit(const TFileSizeLimit&) = delete;
    TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;
    [[nodiscard]] bool Ok() const { return FOk; }

private:
    rlimit FOld{};
    void (*FOldHandler)(int) = nullptr;
    bool FOk = false;
};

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

// A file that is a symbolic link (the store kept on another disk, a folder
// kept in sync by linking) is written through the link: its target gets the
// new content and keeps its bits, and the link stays as it was.
TEST(SafeFile, SymbolicLinksAreWrittenThroughAndStay) {
    struct Case {
        const char* What;
        const char* Link;   // as the link reads, relative to "conf"
        const char* Target; // the file that ends up written, relative to the temporary folder
        bool TargetExists;
    };
    const Case cases[] = {
        {"absolute link", nullptr, "elsewhere/vantor.ini", true},
        {"relative link", "../elsewhere/vantor.ini", "elsewhere/vantor.ini", true},
        {"link to a link", "chain", "elsewhere/vantor.ini", true},
        {"link to a file not made yet", "../elsewhere/new.ini", "elsewhere/new.ini", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.What);
        QTemporaryDir tmp;
        const QDir root(tmp.path());
        ASSERT_TRUE(root.mkpath("conf") && root.mkpath("elsewhere"));
        const QString target = root.filePath(c.Target);
        if (c.TargetExists) {
            ASSERT_TRUE(WriteBytes(target, "old"));
            ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
        }
        const QString link = root.filePath("conf/vantor.ini");
        QString linkText = c.Link != nullptr ? QString::fromLatin1(c.Link) : target;
        if (linkText == QLatin1String("chain")) {
            ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                                QFile::encodeName(root.filePath("conf/middle")).constData()),
                      0);
            linkText = QStringLiteral("middle");
        }
        ASSERT_EQ(::symlink(QFile::encodeName(linkText).constData(), QFile::encodeName(link).constData()), 0);

        ASSERT_EQ(WriteFileSafely(link, "new"), QString());
        char buf[256] = {};
        ASSERT_GT(::readlink(QFile::encodeName(link).constData(), buf, sizeof buf - 1), 0) << "still a link";
        EXPECT_EQ(QString::fromLocal8Bit(buf), linkText);
        EXPECT_EQ(ReadBytes(target), "new");
        EXPECT_EQ(ReadBytes(link), "new");
        if (c.TargetExists) {
            struct stat st {};
            ASSERT_EQ(::stat(QFile::encodeName(target).constData(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0640u);
        }
        for (const char* folder : {"conf", "elsewhere"}) {
            EXPECT_EQ(QDir(root.filePath(folder)).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).size(),
                      0);
        }
    }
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

// Reading stops at the limit, for a regular file as for a device that never
// ends, and what is within it is read whole.
TEST(SafeFile, ReadingStopsAtTheLimit) {
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath("f");
    QByteArray content(200000, '\0');
    for (int i = 0; i < content.size(); ++i) {
        content[i] = static_cast<char>(i * 7);
    }
    ASSERT_TRUE(WriteBytes(path, content));
    struct TCase {
        const char* What;
        QString Path;
        qsizetype Max;
        bool TooLarge;
    };
    const TCase cases[] = {
        {"no limit", path, -1, false},
        {"exactly the limit", path, content.size(), false},
        {"one byte past the limit", path, content.size() - 1, true},
        {"endless device", "/dev/zero", 300000, true},
    };
    for (const TCase& c : cases) {
        QByteArray data("stale");
        bool tooLarge = !c.TooLarge;
        const QString error = ReadWholeFile(c.Path, data, c.Max, &tooLarge);
        EXPECT_EQ(tooLarge, c.TooLarge) << c.What;
        EXPECT_EQ(error.isEmpty(), !c.TooLarge) << c.What << ": " << error.toStdString();
        if (c.TooLarge) {
            EXPECT_TRUE(data.isEmpty()) << c.What;
        } else {
            EXPECT_TRUE(data == content) << c.What;
        }
    }
}

// A save that fails at shut-down loses nothing: the old file stays as it was,
// every record stays in memory, and the next attempt writes them.
TEST(StoreClose, AFailedWriteKeepsTheRecordsAndTheOldFile) {
    QTemporaryDir dir;
    const QString path = StoreFilePath(dir.path());
    ASSERT_TRUE(WriteStoreFile(path, BigStore(1)).isEmpty());
    const QByteArray before = ReadBytes(path);

    TDM dm(dir.path());
    ASSERT_TRUE(dm.OpenResult().Ok());
    TFakeGroup g("Added this session");
    ASSERT_TRUE(dm.AddGroup(g));
    TFakeDevice d("Added too", g.DBID());
    ASSERT_TRUE(dm.AddDevice(d));
    QString error;
    {
        TFileSizeLimit full(64);
        ASSERT_TRUE(full.Ok());
        error = dm.CloseDB();
    }
    EXPECT_FALSE(error.isEmpty());
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(dm.IsOpen());
    EXPECT_EQ(dm.GetGroupCount(), 2);
    EXPECT_EQ(dm.GetDeviceCount(), 2);
    EXPECT_EQ(dm.Map().size(), BigStore(1).Map.size());
    EXPECT_EQ(ReadBytes(path), before) << "the old file is untouched";
    EXPECT_EQ(QDir(dir.path()).entryList({"*.tmp-*"}, QDir::Files | QDir::Hidden).size(), 0);

    ASSERT_TRUE(dm.CloseDB().isEmpty()) << "the retry writes";
    EXPECT_FALSE(dm.IsOpen());
    TStoreContent back;
    ASSERT_TRUE(ReadStoreFile(path, back).Ok());
    ASSERT_EQ(back.Groups.size(), 2u);
    EXPECT_EQ(back.Groups[1].Name, "Added this session");
    EXPECT_EQ(back.Devices.size(), 2u);
}

// A new configuration file gets the bits any new file gets; the store is
// owner-only whatever the umask.
TEST(FileModes, NewFilesHonourTheUmaskAndTheStoreIsOwnerOnly) {
    struct TCase {
        mode_t Umask;
        mode_t Config;
    };
    for (const TCase c : {TCase{022, 0644}, TCase{077, 0600}, TCase{027, 0640}, TCase{0, 0666}}) {
        QTemporaryDir dir;
        {
            TUmask mask(c.Umask);
            ASSERT_TRUE(WriteConfig(dir.path(), DefaultConfigData()).isEmpty());
            ASSERT_TRUE(WriteStoreFile(StoreFilePath(dir.path()), BigStore(1)).isEmpty());
        }
        EXPECT_EQ(ModeOf(ConfigFilePath(dir.path())), Octal(c.Config)) << "umask " << Octal(c.Umask);
        EXPECT_EQ(ModeOf(StoreFilePath(dir.path())), "600") << "umask " << Octal(c.Umask);
        // A replaced configuration keeps the bits the operator gave it.
        ASSERT_EQ(::chmod(QFile::encodeName(ConfigFilePath(dir.path())).constData(), 0604), 0);
        ASSERT_TRUE(WriteConfig(dir.path(), DefaultConfigData()).isEmpty());
        EXPECT_EQ(ModeOf(ConfigFilePath(dir.path())), "604");
    }
}

// The copy of a damaged store kept aside holds the same passwords as the
// store: owner-only, whatever the old file's bits and the umask.
TEST(FileModes, KeptAsideStoreIsOwnerOnly) {
    struct TCase {
        mode_t Old;
        mode_t Umask;
    };
    for (const TCase c : {TCase{0644, 022}, TCase{0600, 022}, TCase{0666, 0}, TCase{0640, 0277}}) {
        QTemporaryDir dir;
        const QString path = StoreFilePath(dir.path());
        const QByteArray damaged = Compressed(TPlainBuilder().I32(1).I32(0).Data()); // one device missing
        ASSERT_TRUE(WriteBytes(path, damaged));
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), c.Old), 0);
        {
            TUmask mask(c.Umask);
            TDM dm(dir.path());
            ASSERT_FALSE(dm.OpenResult().Ok());
            ASSERT_TRUE(dm.CloseDB().isEmpty());
        }
        const QStringList kept = QDir(dir.path()).entryList({"vantor.dev.damaged-*"}, QDir::Files);
        ASSERT_EQ(kept.size(), 1);
        const QString keptPath = QDir(dir.path()).filePath(kept[0]);
        EXPECT_EQ(ReadBytes(keptPath), damaged);
        EXPECT_EQ(ModeOf(keptPath), "600") << "old file " << Octal(c.Old);
        EXPECT_EQ(ModeOf(path), "600");
    }
}
