// The configuration-folder rule and the start-up checks of the folder.
#include "ConfFolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// One row of the rule table: the facts handed to ChooseConfDir and the path and source it must
// return. What is only for a reader, since the generated test names are the row indexes.
struct TRuleCase {
    const char* What;
    TConfDirFacts Facts;
    const char* Path;
    TConfDirSource Source;
};

class ConfDirRule : public ::testing::TestWithParam<TRuleCase> {};

TEST_P(ConfDirRule, Chooses) {
    const TConfDirChoice c = ChooseConfDir(GetParam().Facts);
    EXPECT_EQ(c.Path, QString::fromUtf8(GetParam().Path));
    EXPECT_EQ(c.Source, GetParam().Source);
}

// Fixes the executable folder at /opt/vantor/bin and home at /home/op so each expected path can be
// written out; XDG_CONFIG_HOME defaults to empty and the installed flag to false.
TConfDirFacts Facts(const char* override, bool holdsConf, bool writable, const char* xdg = "",
                    bool installed = false) {
    TConfDirFacts f;
    f.Override = QString::fromUtf8(override);
    f.ExeDir = QStringLiteral("/opt/vantor/bin");
    f.ExeDirHoldsConf = holdsConf;
    f.ExeDirWritable = writable;
    f.ExeDirInstalled = installed;
    f.XdgConfigHome = QString::fromUtf8(xdg);
    f.Home = QStringLiteral("/home/op");
    return f;
}

// Worked rows: the override "/srv/fleet/" comes back without its trailing slash and beats a conf/
// beside a writable executable; a writable but installed copy with no conf/ goes to
// /home/op/.config/vantor; "rel/cfg" is not absolute, so the home default is used instead.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConfDirRule,
    ::testing::Values(TRuleCase{"--conf wins over everything", Facts("/srv/fleet/", true, true), "/srv/fleet",
                                TConfDirSource::CommandLine},
                      TRuleCase{"a build tree or portable copy", Facts("", false, true),
                                "/opt/vantor/bin/conf", TConfDirSource::BesideExecutable},
                      TRuleCase{"an existing conf beside a read-only executable", Facts("", true, false),
                                "/opt/vantor/bin/conf", TConfDirSource::BesideExecutable},
                      TRuleCase{"an installed copy", Facts("", false, false), "/home/op/.config/vantor",
                                TConfDirSource::UserConfig},
                      TRuleCase{"a copy installed under a writable prefix (~/.local)",
                                Facts("", false, true, "", true), "/home/op/.config/vantor",
                                TConfDirSource::UserConfig},
                      TRuleCase{"an existing conf beside an installed copy is kept",
                                Facts("", true, true, "", true), "/opt/vantor/bin/conf",
                                TConfDirSource::BesideExecutable},
                      TRuleCase{"an installed copy with XDG_CONFIG_HOME", Facts("", false, false, "/cfg"),
                                "/cfg/vantor", TConfDirSource::UserConfig},
                      TRuleCase{"a relative XDG_CONFIG_HOME is ignored", Facts("", false, false, "rel/cfg"),
                                "/home/op/.config/vantor", TConfDirSource::UserConfig}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(ConfDirRule, RelativeOverrideIsMadeAbsolute) {
    // The ".." drops "where", so the expected path is the current directory plus /some/conf.
    const TConfDirChoice c = ChooseConfDir(Facts("some/where/../conf", false, false));
    EXPECT_EQ(c.Path, QDir::cleanPath(QDir::currentPath() + QStringLiteral("/some/conf")));
}

// The superuser can write the program's folder, yet only a conf/ already
// there keeps its files beside the executable.
TEST(ConfDirRule, SuperuserUsesItsConfigFolderUnlessConfIsBesideTheProgram) {
    // The second skip matters because an existing conf/ beside the test program would turn the
    // expected UserConfig into BesideExecutable.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs the superuser";
    if (QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/conf")).isDir())
        GTEST_SKIP() << "a conf/ is already beside this test program";
    EXPECT_EQ(FindConfDir(QString()).Source, TConfDirSource::UserConfig);
}

TEST(ConfDirMake, MakesAnOwnerOnlyFolderAndLeavesAnExistingOneAlone) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString dir = tmp.filePath(QStringLiteral("a/b/vantor"));
    // An empty string means success; the missing parents a and b are made along the way.
    ASSERT_EQ(MakeConfDir(dir), QString());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(dir).constData(), &st), 0);
    // Masking with 0777 drops the file-type bits, so only the permission bits are compared.
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "the store holds passwords";

    const QString existing = tmp.filePath(QStringLiteral("existing"));
    // The folder is opened up to 0755 first, so that the test can see MakeConfDir leave an
    // existing folder's mode alone rather than tighten it.
    ASSERT_TRUE(QDir().mkdir(existing));
    ::chmod(QFile::encodeName(existing).constData(), 0755);
    EXPECT_EQ(MakeConfDir(existing), QString());
    ASSERT_EQ(::stat(QFile::encodeName(existing).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u) << "an operator's own folder keeps its bits";
}

// Folders that cannot hold the files, each reported with its path. A file
// where a folder should be fails for every user, root included.
TEST(ConfDirCheck, ReportsFoldersThatCannotBeWritten) {
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString file = tmp.filePath(QStringLiteral("plain-file"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();

    // A path beneath a plain file cannot be made, and the error must name the file in the way.
    const QString under = file + QStringLiteral("/conf");
    const QString e1 = MakeConfDir(under);
    EXPECT_TRUE(e1.contains(file)) << e1.toStdString();
    const QString e2 = MakeConfDir(file);
    EXPECT_TRUE(e2.contains(QStringLiteral("is not a folder"))) << e2.toStdString();
    // The check does not create a missing folder; it reports it.
    const QString e3 = CheckConfDirWritable(tmp.filePath(QStringLiteral("missing")));
    EXPECT_TRUE(e3.contains(QStringLiteral("does not exist"))) << e3.toStdString();

    EXPECT_EQ(CheckConfDirWritable(tmp.path()), QString());
    // The entry list includes hidden names, so a probe file left under any name would show here.
    EXPECT_EQ(QDir(tmp.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("plain-file")})
        << "the probe leaves nothing behind";

    if (::geteuid() != 0) { // root writes into any folder
        const QString ro = tmp.filePath(QStringLiteral("ro"));
        // The folder is made 0500 for the check, then set back to 0700 so that the temporary
        // directory can remove it.
        ASSERT_TRUE(QDir().mkdir(ro));
        ::chmod(QFile::encodeName(ro).constData(), 0500);
        const QString e4 = CheckConfDirWritable(ro);
        EXPECT_TRUE(e4.contains(ro)) << e4.toStdString();
        ::chmod(QFile::encodeName(ro).constData(), 0700);
    }
}

} // namespace
