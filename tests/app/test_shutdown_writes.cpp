// The writes at the end of a run: order, retry, and what a failed write keeps.
#include "AppSession.h"
#include "DevManager.h"
#include "DeviceStore.h"
#include "FileContents.h"
#include "MainForm.h"
#include "SafeFile.h"
#include "ShutdownWrites.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A write that fails `failures` times with `reason`, then succeeds.
struct TFlakyWrite {
    int Failures = 0;
    int Calls = 0;
    QString Reason = QStringLiteral("disk full");
    // Calls is counted before the comparison, so with Failures = 2 the first and second calls
    // return Reason and the third returns an empty string, which the writes treat as success.
    QString operator()() { return ++Calls <= Failures ? Reason : QString(); }
};

// One scenario for RunShutdownWrites: how often each file fails, how many Retry answers the prompt
// gives, and the files and call counts expected afterwards.
struct TRetryCase {
    const char* What;
    int IniFailures;
    int StoreFailures;
    // A single budget shared by both files: with 1, the first prompt about either file gets Retry
    // and every later prompt gets GiveUp.
    int RetriesGranted; // the operator answers Retry this many times, then gives up
    QStringList NotWritten;
    int IniCalls;
    int StoreCalls;
};

class RunShutdownWritesTest : public ::testing::TestWithParam<TRetryCase> {};

TEST_P(RunShutdownWritesTest, RetriesWhileTheOperatorAsks) {
    const TRetryCase& c = GetParam();
    // Aggregate initialisation sets only Failures, so Calls starts at zero and the reason stays
    // "disk full", which the prompt below checks.
    TFlakyWrite ini{c.IniFailures};
    TFlakyWrite store{c.StoreFailures};
    QStringList order;
    // The vector's order is the order RunShutdownWrites is expected to follow. Each lambda logs
    // its name before delegating, so `order` records the real sequence of calls.
    std::vector<TShutdownWrite> writes = {
        {QStringLiteral("vantor.ini"),
         [&] {
             order << QStringLiteral("ini");
             return ini();
         }},
        {QStringLiteral("vantor.dev"),
         [&] {
             order << QStringLiteral("dev");
             return store();
         }},
    };
    int asked = 0;
    QStringList askedAbout;
    // Trace of "store given up after one retry": the first store call fails and the prompt returns
    // Retry (0 < 1). The second call fails and gets GiveUp (1 < 1 is false), so only vantor.dev is
    // returned and StoreCalls is 2.
    const QStringList notWritten = RunShutdownWrites(writes, [&](const QString& file, const QString& reason) {
        askedAbout << file;
        EXPECT_EQ(reason, QStringLiteral("disk full"));
        return asked++ < c.RetriesGranted ? TWriteFailureChoice::Retry : TWriteFailureChoice::GiveUp;
    });
    EXPECT_EQ(notWritten, c.NotWritten);
    EXPECT_EQ(ini.Calls, c.IniCalls);
    EXPECT_EQ(store.Calls, c.StoreCalls);
    EXPECT_EQ(order.first(), QStringLiteral("ini")) << "the configuration is written before the store";
    EXPECT_EQ(order.count(QStringLiteral("ini")), c.IniCalls) << "the store is not written between retries";
    // Each prompt call adds one entry and increments `asked` once, so equal sizes show that no
    // prompt went uncounted.
    EXPECT_EQ(askedAbout.size(), asked);
}

// Test names use the index because the What texts hold spaces and commas, which gtest does not
// accept in names.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunShutdownWritesTest,
    ::testing::Values(
        TRetryCase{"both written", 0, 0, 0, {}, 1, 1},
        TRetryCase{"ini fails once, retried", 1, 0, 1, {}, 2, 1},
        TRetryCase{"store fails twice, retried twice", 0, 2, 2, {}, 1, 3},
        TRetryCase{"ini given up, store still written", 1, 0, 0, {QStringLiteral("vantor.ini")}, 1, 1},
        TRetryCase{"store given up after one retry", 0, 5, 1, {QStringLiteral("vantor.dev")}, 1, 2}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(WriteFailureText, NamesTheFileAndTheReason) {
    const QString t =
        WriteFailureText(QStringLiteral("/x/vantor.dev"), QStringLiteral("No space left on device"));
    // Both the full path and the system reason must appear, so the operator can tell which file
    // failed and why.
    EXPECT_TRUE(t.contains(QStringLiteral("/x/vantor.dev")));
    EXPECT_TRUE(t.contains(QStringLiteral("No space left on device")));
}

// The main window's end with real files in a real folder.
class ShutdownFiles : public ::testing::Test {
protected:
    // Each test gets an empty conf folder inside its own temporary directory. QTemporaryDir
    // removes it, with everything written there, when the fixture is destroyed.
    void SetUp() override {
        ASSERT_TRUE(FTmp.isValid());
        FConf = FTmp.filePath(QStringLiteral("conf"));
        ASSERT_TRUE(QDir().mkdir(FConf));
    }

    // The session is built and started in the same Init, Show, PostInit order as the program's
    // entry. Progress texts and errors are collected in the fixture for the test to check. An
    // empty prompt is passed only by tests where no write is expected to fail.
    std::unique_ptr<TAppSession> MakeForm(TWriteFailurePrompt prompt) {
        TAppContext ctx;
        ctx.ConfDir = FConf;
        ctx.Progress = [this](const QString& t) { FProgress << t; };
        ctx.ShowError = [this](const QString& t) { FErrors << t; };
        ctx.OnWriteFailure = std::move(prompt);
        auto session = std::make_unique<TAppSession>(ctx);
        session->Init();
        session->Show();
        session->PostInit();
        return session;
    }

    QTemporaryDir FTmp;
    QString FConf;
    QStringList FProgress;
    QStringList FErrors;
};

// With no files in the folder, the session starts from defaults. CleanUp must then create both
// files.
TEST_F(ShutdownFiles, FirstRunWritesBothFilesInOrderWithTheSplashTexts) {
    auto form = MakeForm({});
    EXPECT_EQ(FProgress, (QStringList{"Prepare Device Manager", "Open Data Module", "Load Groups",
                                      "Load Devices", "Load Map", "Apply Settings"}));
    // The default window size and position are expected back in the written ini as WIDTH and
    // HEIGHT.
    EXPECT_EQ(form->MainForm()->size(), QSize(770, 550));
    EXPECT_EQ(form->MainForm()->pos(), QPoint(0, 0));
    form->CleanUp();
    EXPECT_TRUE(form->NotWritten().isEmpty());
    const QByteArray ini = ReadAll(ConfigFilePath(FConf));
    EXPECT_EQ(ini.count('='), 19) << ini.toStdString();
    EXPECT_TRUE(ini.contains("WIDTH=770") && ini.contains("HEIGHT=550") && ini.contains("DblClick=1") &&
                ini.contains("Lang=en"))
        << ini.toStdString();
    EXPECT_TRUE(QFileInfo::exists(StoreFilePath(FConf)));
    EXPECT_TRUE(FErrors.isEmpty());
}

// A store in which two devices share an ID (and one has none): the operator
// is told which devices were renumbered, and an edit of one of them is stored
// in its own record.
TEST_F(ShutdownFiles, DevicesSharingAnIdAreReportedAndEditedApart) {
    // Each record is a default configuration in group 1 that differs only by name.
    auto record = [](const char* name) {
        TDeviceConfig c{};
        GetDefaultDeviceConfig(c);
        c.GID = 1;
        c.Name.SetText(QString::fromLatin1(name));
        return DeviceConfigToBytes(c);
    };
    TStoreContent content;
    content.Groups = {{1, 0, "Coast"}};
    // North and South both carry 3 in the first field and West carries 0. The error below names
    // South and West but not North, so the first holder of a shared ID keeps it.
    content.Devices = {{3, 0, record("North")}, {3, 1, record("South")}, {0, 2, record("West")}};
    ASSERT_EQ(WriteStoreFile(StoreFilePath(FConf), content), QString());
    auto form = MakeForm({});
    ASSERT_EQ(FErrors.size(), 1) << FErrors.join('|').toStdString();
    EXPECT_TRUE(FErrors[0].contains(QStringLiteral("\"South\"")) &&
                FErrors[0].contains(QStringLiteral("\"West\"")) &&
                !FErrors[0].contains(QStringLiteral("\"North\"")))
        << FErrors[0].toStdString();

    TDevManager& devices = *form->DevManager();
    ASSERT_EQ(devices.Count(), 3);
    // Devices are held in store order, so index 1 is South.
    TDev* south = devices.Device(1);
    ASSERT_EQ(south->Config()->Name.Text(), QStringLiteral("South"));
    south->Config()->Name.SetText(QStringLiteral("South, moved"));
    form->DM()->UpdateDevice(*south); // as the edit dialog's OK does
    form->CleanUp();
    ASSERT_TRUE(form->NotWritten().isEmpty());

    TStoreContent stored;
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(FConf), stored).Ok());
    QStringList names;
    for (const TDeviceDescr& d : stored.Devices) {
        TDeviceConfig c{};
        ASSERT_TRUE(DeviceConfigFromBytes(d.Config, c));
        names << c.Name.Text();
    }
    // Only South's record carries the edit; North, which shared its ID, keeps its name.
    EXPECT_EQ(names, (QStringList{"North", "South, moved", "West"}));
}

// The two files are symbolic links into another folder (kept on another
// disk, or in a folder that is synchronised): the end writes through them,
// and they stay links.
TEST_F(ShutdownFiles, LinkedFilesAreWrittenThroughAndStayLinks) {
    const QString elsewhere = FTmp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkdir(elsewhere));
    const QString ini = QDir(elsewhere).filePath(QStringLiteral("settings.ini"));
    const QString store = QDir(elsewhere).filePath(QStringLiteral("fleet.dev"));
    ASSERT_EQ(WriteFileSafely(ini, "[Application]\nWIDTH=900\n"), QString());
    ASSERT_EQ(WriteStoreFile(store, TStoreContent{}), QString());
    // The paths the program uses become links to the files in `elsewhere`.
    ASSERT_TRUE(QFile::link(ini, ConfigFilePath(FConf)));
    ASSERT_TRUE(QFile::link(store, StoreFilePath(FConf)));
    auto form = MakeForm({});
    // 900 comes from the linked ini, so reading follows the link.
    EXPECT_EQ(form->Config().APP_Width, 900);
    auto group = std::make_unique<TDeviceGroup>(0, QStringLiteral("Added"), 0);
    // The group goes into both the stored data and the device manager, so CleanUp has a change to
    // write into the linked store.
    ASSERT_TRUE(form->DM()->AddGroup(*group)); // as "New Group" does
    form->DevManager()->AddGroup(std::move(group));
    form->CleanUp();
    ASSERT_TRUE(form->NotWritten().isEmpty());
    for (const QString& file : {ConfigFilePath(FConf), StoreFilePath(FConf)}) {
        // The write must change the link's target and keep the link itself.
        EXPECT_TRUE(QFileInfo(file).isSymLink()) << file.toStdString();
    }
    // The target grew from one entry to the full set, so the new contents went through the link.
    EXPECT_EQ(ReadAll(ini).count('='), 19);
    TStoreContent stored;
    ASSERT_TRUE(ReadStoreFile(store, stored).Ok());
    ASSERT_EQ(stored.Groups.size(), 1u);
    EXPECT_EQ(stored.Groups[0].Name, "Added");
}

// The folder disappears while the program runs (an unmounted share, a
// removed stick); the operator puts it back and answers Retry.
TEST_F(ShutdownFiles, FolderGoneThenBackIsWrittenOnRetry) {
    ASSERT_EQ(WriteFileSafely(ConfigFilePath(FConf), "[Application]\nWIDTH=900\n"), QString());
    const QString aside = FTmp.filePath(QStringLiteral("aside"));
    QStringList asked;
    // The prompt puts the folder back before answering Retry, so the second attempt finds it.
    auto form = MakeForm([&](const QString& file, const QString& reason) {
        asked << file;
        EXPECT_FALSE(reason.isEmpty());
        EXPECT_TRUE(QDir().rename(aside, FConf));
        return TWriteFailureChoice::Retry;
    });
    EXPECT_EQ(form->Config().APP_Width, 900);
    // The folder is moved only after loading, so reading succeeds and only CleanUp's write fails.
    ASSERT_TRUE(QDir().rename(FConf, aside));
    form->CleanUp();
    // The store is written after the folder is back, so it raises no prompt.
    EXPECT_EQ(asked, QStringList{ConfigFilePath(FConf)}) << "asked once, about the file that failed";
    EXPECT_TRUE(form->NotWritten().isEmpty());
    const QByteArray ini = ReadAll(ConfigFilePath(FConf));
    EXPECT_TRUE(ini.contains("WIDTH=900") && ini.count('=') == 19) << ini.toStdString();
    EXPECT_TRUE(QFileInfo::exists(StoreFilePath(FConf)));
}

// Ways a write fails while the old files stay where they are.
struct TBreaker {
    const char* What;
    bool NeedsNonRoot;
    // Break runs just before CleanUp and Mend just after, before the files are read back.
    std::function<void(const QString& conf)> Break;
    std::function<void(const QString& conf)> Mend;
};

// Shared by the disk-full entry's captureless lambdas: Break saves the limits here and Mend
// restores them, so Break must run first.
rlimit gSavedFsize{};

const TBreaker kBreakers[] = {
    // A full disk: writes beyond a few bytes fail (EFBIG with SIGXFSZ
    // ignored, as ENOSPC would), for root as for anyone.
    {"disk full", false,
     [](const QString&) {
         ::signal(SIGXFSZ, SIG_IGN);
         ::getrlimit(RLIMIT_FSIZE, &gSavedFsize);
         // Only the soft limit is lowered and the hard limit is kept, so Mend can raise it back
         // without privilege.
         rlimit small = gSavedFsize;
         small.rlim_cur = 4; // below any store or configuration file
         ::setrlimit(RLIMIT_FSIZE, &small);
     },
     [](const QString&) {
         ::setrlimit(RLIMIT_FSIZE, &gSavedFsize);
         ::signal(SIGXFSZ, SIG_DFL);
     }},
    {"no permission", true, [](const QString& conf) { ::chmod(QFile::encodeName(conf).constData(), 0500); },
     [](const QString& conf) { ::chmod(QFile::encodeName(conf).constData(), 0700); }},
};

// The integer parameter indexes kBreakers.
class ShutdownFailure : public ShutdownFiles, public ::testing::WithParamInterface<int> {};

// Giving up keeps both old files exactly as they were; each failure names
// its file.
TEST_P(ShutdownFailure, GivingUpKeepsTheOldFiles) {
    const TBreaker& b = kBreakers[GetParam()];
    // Root ignores the folder's missing write bit, so the permission case cannot fail for root.
    if (b.NeedsNonRoot && ::geteuid() == 0) {
        GTEST_SKIP() << "root writes into a read-only folder";
    }
    const QByteArray oldIni = "[Application]\nWIDTH=900\n";
    ASSERT_EQ(WriteFileSafely(ConfigFilePath(FConf), oldIni), QString());
    TStoreContent content;
    content.Groups.push_back({1, 0, "Old group"});
    ASSERT_EQ(WriteStoreFile(StoreFilePath(FConf), content), QString());
    const QByteArray oldStore = ReadAll(StoreFilePath(FConf));
    QStringList asked;
    QStringList reasons;
    auto form = MakeForm([&](const QString& file, const QString& reason) {
        asked << file;
        reasons << reason;
        return TWriteFailureChoice::GiveUp;
    });
    // Gives the run a change of its own, so the files CleanUp would write differ from the old
    // ones.
    form->MainForm()->resize(1000, 700);
    b.Break(FConf);
    form->CleanUp();
    // Mending first lets the old files be read and the temporary directory be removed.
    b.Mend(FConf);
    // GiveUp on the ini still leads to an attempt on the store, so both files are asked about, ini
    // first.
    EXPECT_EQ(asked, (QStringList{ConfigFilePath(FConf), StoreFilePath(FConf)})) << b.What;
    for (const QString& r : reasons) {
        EXPECT_FALSE(r.isEmpty()) << b.What;
    }
    EXPECT_EQ(form->NotWritten(), asked);
    EXPECT_EQ(ReadAll(ConfigFilePath(FConf)), oldIni) << b.What;
    EXPECT_EQ(ReadAll(StoreFilePath(FConf)), oldStore) << b.What;
    // Hidden files are counted too. Any temporary file left beside the two files would make the
    // count three.
    EXPECT_EQ(QDir(FConf).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file is left";
}

// The names follow kBreakers' order: index 0 is the disk-full entry.
INSTANTIATE_TEST_SUITE_P(Breakers, ShutdownFailure, ::testing::Range(0, int(std::size(kBreakers))),
                         [](const auto& info) { return info.index == 0 ? "DiskFull" : "NoPermission"; });

} // namespace
