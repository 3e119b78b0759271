// The real program, spawned: first start, stored placement, second start,
// a stale lock, the termination signals, an unwritable folder, a folder that
// goes away before the end, and the store tool refused while it runs.
#include "AppConfigFile.h"
#include "AppProcess.h"
#include "DeviceStore.h"
#include "FileContents.h"
#include "SafeFile.h"
#include "SimProcess.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

TConfigData ReadIni(const QString& conf) {
    TConfigData c = DefaultConfigData();
    EXPECT_EQ(ReadConfig(conf, c), QString());
    return c;
}

QStringList ConfArgs(const TAppSandbox& box) {
    return {QStringLiteral("--conf"), box.Conf};
}

// Starts the program and ends it with `sig` once its window is up and its
// event loop runs (it has answered a second start), as after any use.
void RunAndEnd(TAppRun& run, int sig, const TAppSandbox& box) {
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitListening()) << run.Err().toStdString();
    TAppRun second(box, {QStringLiteral("--conf"), box.Conf});
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitEnd());
    ASSERT_EQ(second.ExitCode(), 0) << second.Err().toStdString();
    run.Signal(sig);
    ASSERT_TRUE(run.WaitEnd());
}

class EndBySignal : public ::testing::TestWithParam<int> {};

// No files at the first start: the window comes up at 0,0 in 770 x 550, and
// the end, by either signal, writes the 19 keys and an empty store.
TEST_P(EndBySignal, FirstStartWritesBothFiles) {
    TAppSandbox box;
    TAppRun run(box, ConfArgs(box));
    RunAndEnd(run, GetParam(), box);
    EXPECT_EQ(run.ExitCode(), 0) << run.Err().toStdString();
    const QByteArray ini = ReadAll(ConfigFilePath(box.Conf));
    EXPECT_EQ(ini.count('='), 19) << ini.toStdString();
    const TConfigData c = ReadIni(box.Conf);
    EXPECT_EQ(c, DefaultConfigData()) << ini.toStdString();
    TStoreContent store;
    EXPECT_TRUE(ReadStoreFile(StoreFilePath(box.Conf), store).Ok());
    EXPECT_TRUE(QFileInfo::exists(StoreFilePath(box.Conf)));
    EXPECT_FALSE(QFileInfo::exists(box.Names().LockPath)) << "the lock goes with the program";
    EXPECT_FALSE(QFileInfo::exists(box.Names().ServerName));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndBySignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) { return info.param == SIGTERM ? "SIGTERM" : "SIGINT"; });

struct TPlaceCase {
    const char* What;
    const char* Ini;
    TConfigData Expected;
};

TConfigData With(std::function<void(TConfigData&)> f) {
    TConfigData c = DefaultConfigData();
    f(c);
    return c;
}

class StoredPlacement : public ::testing::TestWithParam<TPlaceCase> {};

// The stored size and position survive a maximized start and a start where
// the stored position is off every screen (the offscreen screen is 800 x 600;
// the window is never smaller than 770 x 550).
TEST_P(StoredPlacement, IsKeptUntilTheOperatorChangesIt) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    ASSERT_EQ(WriteFileSafely(ConfigFilePath(box.Conf), GetParam().Ini), QString());
    TAppRun run(box, ConfArgs(box));
    RunAndEnd(run, SIGTERM, box);
    EXPECT_EQ(run.ExitCode(), 0) << run.Err().toStdString();
    EXPECT_EQ(ReadIni(box.Conf), GetParam().Expected) << ReadAll(ConfigFilePath(box.Conf)).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoredPlacement,
    ::testing::Values(TPlaceCase{"maximized",
                                 "[Application]\nWIDTH=900\nHEIGHT=700\nMaximized=1\nX=30\nY=40\n",
                                 With([](TConfigData& c) {
                                     c.APP_Width = 900;
                                     c.APP_Height = 700;
                                     c.APP_Maximized = true;
                                     c.APP_PosX = 30;
                                     c.APP_PosY = 40;
                                 })},
                      TPlaceCase{"off every screen",
                                 "[Application]\nWIDTH=900\nHEIGHT=700\nX=5000\nY=-4000\n",
                                 With([](TConfigData& c) {
                                     c.APP_Width = 900;
                                     c.APP_Height = 700;
                                     c.APP_PosX = 5000;
                                     c.APP_PosY = -4000;
                                 })},
                      TPlaceCase{"on screen", "[Application]\nWIDTH=900\nHEIGHT=700\nX=50\nY=60\n",
                                 With([](TConfigData& c) {
                                     c.APP_Width = 900;
                                     c.APP_Height = 700;
                                     c.APP_PosX = 50;
                                     c.APP_PosY = 60;
                                 })}),
    [](const auto& info) { return std::to_string(info.index); });

// A second start ends at once with status 0 and leaves the first running.
TEST(AppProcess, SecondStartEndsAndTheFirstRunsOn) {
    TAppSandbox box;
    TAppRun first(box, ConfArgs(box));
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(first.WaitListening()) << first.Err().toStdString();
    TAppRun second(box, ConfArgs(box));
    ASSERT_TRUE(second.Start());
    ASSERT_TRUE(second.WaitEnd());
    EXPECT_EQ(second.ExitCode(), 0) << second.Err().toStdString();
    EXPECT_TRUE(second.Err().isEmpty()) << "no message: " << second.Err().toStdString();

    // Another folder is another instance.
    const QString otherConf = box.Tmp.filePath(QStringLiteral("conf2"));
    TAppRun other(box, {QStringLiteral("--conf"), otherConf});
    ASSERT_TRUE(other.Start());
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return QFileInfo::exists(InstanceNamesFor(otherConf, box.Runtime).ServerName); },
        kProcessWaitMs))
        << other.Err().toStdString();
    first.Signal(SIGTERM);
    ASSERT_TRUE(first.WaitEnd());
    EXPECT_EQ(first.ExitCode(), 0) << first.Err().toStdString();
    other.Signal(SIGTERM);
    ASSERT_TRUE(other.WaitEnd());
    EXPECT_EQ(other.ExitCode(), 0) << other.Err().toStdString();
}

// A killed program leaves its lock and socket behind; the next start takes
// them over and ends as usual.
TEST(AppProcess, StaleLockOfAKilledProgramIsTakenOver) {
    TAppSandbox box;
    TAppRun killed(box, ConfArgs(box));
    ASSERT_TRUE(killed.Start());
    ASSERT_TRUE(killed.WaitListening());
    killed.Signal(SIGKILL);
    ASSERT_TRUE(killed.WaitEnd());
    ASSERT_TRUE(QFileInfo::exists(box.Names().LockPath)) << "left behind, as after a crash";
    ASSERT_TRUE(QFileInfo::exists(box.Names().ServerName));

    TAppRun next(box, ConfArgs(box));
    ASSERT_TRUE(next.Start());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return ReadAll(box.Names().LockPath).startsWith(QByteArray::number(next.Pid()) + '\n'); },
        kProcessWaitMs))
        << next.Err().toStdString();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFileInfo::exists(box.Names().ServerName); }, kProcessWaitMs));
    next.Signal(SIGTERM);
    ASSERT_TRUE(next.WaitEnd());
    EXPECT_EQ(next.ExitCode(), 0) << next.Err().toStdString();
    EXPECT_TRUE(QFileInfo::exists(ConfigFilePath(box.Conf)));
}

// A folder that cannot be written is reported at once, not at the end.
TEST(AppProcess, UnwritableFolderIsReportedAtStart) {
    TAppSandbox box;
    const QString file = box.Tmp.filePath(QStringLiteral("a-file"));
    ASSERT_EQ(WriteFileSafely(file, "x"), QString());
    TAppRun run(box, {QStringLiteral("--conf"), file + QStringLiteral("/conf")});
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitStderr("cannot be saved")) << run.Err().toStdString();
    EXPECT_TRUE(run.Err().contains(file.toLocal8Bit())) << run.Err().toStdString();
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitEnd());
    EXPECT_EQ(run.ExitCode(), 1) << "the files were not written: " << run.Err().toStdString();
}

// The folder goes away while the program runs: the end names the file and
// the reason and waits for the operator instead of ending silently; the
// files that were there are untouched.
TEST(AppProcess, FailedWriteAtTheEndIsReportedAndKeepsTheOldFiles) {
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    const QByteArray oldIni = "[Application]\nWIDTH=900\nHEIGHT=700\n";
    ASSERT_EQ(WriteFileSafely(ConfigFilePath(box.Conf), oldIni), QString());
    TAppRun run(box, ConfArgs(box));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitListening());
    const QString aside = box.Tmp.filePath(QStringLiteral("aside"));
    ASSERT_TRUE(QDir().rename(box.Conf, aside));
    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitStderr("could not be saved")) << run.Err().toStdString();
    EXPECT_TRUE(run.Err().contains(ConfigFilePath(box.Conf).toLocal8Bit())) << run.Err().toStdString();
    run.Signal(SIGTERM); // the question waits for the operator, not for a second request
    run.Signal(SIGKILL);
    ASSERT_TRUE(run.WaitEnd());
    EXPECT_EQ(ReadAll(ConfigFilePath(aside)), oldIni);
    EXPECT_FALSE(QFileInfo::exists(box.Conf));
}

// The store tool does not write a store whose folder a running program
// holds; once the program has ended, the same import goes in.
TEST(AppProcess, StoreImportIsRefusedWhileTheProgramRuns) {
    TAppSandbox box;
    TAppRun run(box, ConfArgs(box));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitListening());
    const QString json = box.Tmp.filePath(QStringLiteral("fleet.json"));
    ASSERT_EQ(WriteFileSafely(json, R"({"groups": [{"ID": 1, "Name": "North"}],
        "devices": [{"Config": {"GID": 1, "Name": "Mast 1"}}]})"),
              QString());

    TAppRun refused(box, {QStringLiteral("import"), json, box.Conf}, QStringLiteral("vantor-store"));
    ASSERT_TRUE(refused.Start());
    ASSERT_TRUE(refused.WaitEnd());
    EXPECT_EQ(refused.ExitCode(), 1);
    EXPECT_TRUE(refused.Err().contains("is running")) << refused.Err().toStdString();
    EXPECT_TRUE(refused.Err().contains(QByteArray::number(run.Pid()))) << refused.Err().toStdString();

    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitEnd());
    ASSERT_EQ(run.ExitCode(), 0) << run.Err().toStdString();
    TAppRun imported(box, {QStringLiteral("import"), json, box.Conf}, QStringLiteral("vantor-store"));
    ASSERT_TRUE(imported.Start());
    ASSERT_TRUE(imported.WaitEnd());
    EXPECT_EQ(imported.ExitCode(), 0) << imported.Err().toStdString();
    TStoreContent store;
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(box.Conf), store).Ok());
    EXPECT_EQ(store.Devices.size(), 1u);
    EXPECT_EQ(store.Groups.size(), 1u);
}

// Two receivers on the simulator, connected from the start: SIGTERM writes
// both files and takes both receivers down in order (the stream stop
// request, then the link closed) before the program ends.
TEST(AppProcess, TerminationWhileConnectedWritesAndDisconnects) {
    TSimProcess sim(2, {QStringLiteral("--verbose")}, false, TSimProcess::TLog::Keep);
    ASSERT_EQ(sim.Ports.size(), 2);
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    const QString json = box.Tmp.filePath(QStringLiteral("fleet.json"));
    ASSERT_EQ(WriteFileSafely(json, QStringLiteral(R"({"groups": [{"ID": 1, "Name": "Coast"}], "devices": [
        {"Config": {"GID": 1, "Name": "North", "Password": "0000", "TCPEnabled": true, "TCPDefault": true,
                    "TCPIP": "127.0.0.1", "TCPPort": %1}},
        {"Config": {"GID": 1, "Name": "South", "Password": "0000", "TCPEnabled": true, "TCPDefault": true,
                    "TCPIP": "127.0.0.1", "TCPPort": %2}}]})")
                                        .arg(sim.Ports[0])
                                        .arg(sim.Ports[1])
                                        .toUtf8()),
              QString());
    TAppRun seed(box, {QStringLiteral("import"), json, box.Conf}, QStringLiteral("vantor-store"));
    ASSERT_TRUE(seed.Start());
    ASSERT_TRUE(seed.WaitEnd());
    ASSERT_EQ(seed.ExitCode(), 0) << seed.Err().toStdString();

    TAppRun run(box, ConfArgs(box) << QStringLiteral("--connect") << QStringLiteral("North")
                                   << QStringLiteral("--connect") << QStringLiteral("South")
                                   << QStringLiteral("--connect") << QStringLiteral("Nowhere")
                                   << QStringLiteral("--connect")
                                   << QStringLiteral("Odd\x1b[2J\nvantor: forged"));
    ASSERT_TRUE(run.Start());
    ASSERT_TRUE(run.WaitStderr("No device is named \"Nowhere\"")) << run.Err().toStdString();
    // A name's controls are spelled out: no forged line, no screen cleared.
    ASSERT_TRUE(run.WaitStderr(R"(No device is named "Odd\e[2J\nvantor: forged")"))
        << run.Err().toStdString();
    EXPECT_FALSE(run.Err().contains('\x1b'));
    EXPECT_FALSE(run.Err().contains("\nvantor: forged"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sim.Log().count(QStringLiteral("-> authorized")) == 2; },
                                kProcessWaitMs))
        << sim.Log().toStdString();
    ASSERT_TRUE(sim.WaitForLog(QStringLiteral("RMT_SET_PAR_BASIC"))) << sim.Log().toStdString();

    run.Signal(SIGTERM);
    ASSERT_TRUE(run.WaitEnd());
    EXPECT_EQ(run.ExitCode(), 0) << run.Err().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return sim.Log().count(QStringLiteral("client disconnected")) == 2; },
                                kProcessWaitMs))
        << sim.Log().toStdString();
    EXPECT_EQ(sim.Log().count(QStringLiteral("streams stopped")), 2) << sim.Log().toStdString();

    EXPECT_EQ(ReadAll(ConfigFilePath(box.Conf)).count('='), 19);
    TStoreContent store;
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(box.Conf), store).Ok());
    EXPECT_EQ(store.Devices.size(), 2u);
}

// A display server of its own for one test, so the program runs on the
// platform that gives windows their real titles (the offscreen one keeps
// titles to itself).
class TXServer {
public:
    TXServer() {
        FProc.setProgram(QStringLiteral("Xvfb"));
        FProc.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                            QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                            QStringLiteral("1280x1024x24")});
        FProc.start();
        if (!FProc.waitForStarted(kProcessWaitMs)) {
            return;
        }
        QByteArray out;
        (void)QTest::qWaitFor(
            [&] {
                out += FProc.readAllStandardOutput();
                return out.contains('\n') || FProc.state() == QProcess::NotRunning;
            },
            kProcessWaitMs);
        if (out.contains('\n')) {
            Display = QStringLiteral(":") + QString::fromLatin1(out.trimmed());
        }
    }
    ~TXServer() {
        FProc.terminate();
        FProc.waitForFinished(kProcessWaitMs);
    }
    TXServer(const TXServer&) = delete;
    TXServer& operator=(const TXServer&) = delete;

    // The titles of the windows on the display, as a window manager reads them.
    [[nodiscard]] QStringList WindowTitles() const {
        QProcess info;
        info.start(QStringLiteral("xwininfo"),
                   {QStringLiteral("-display"), Display, QStringLiteral("-root"), QStringLiteral("-tree")});
        if (!info.waitForFinished(kProcessWaitMs)) {
            return {};
        }
        static const QRegularExpression line(QStringLiteral("^\\s+0x[0-9a-f]+ \"(.*)\": \\("));
        QStringList titles;
        for (const QString& l : QString::fromUtf8(info.readAllStandardOutput()).split(QLatin1Char('\n'))) {
            if (const QRegularExpressionMatch m = line.match(l); m.hasMatch()) {
                titles << m.captured(1);
            }
        }
        return titles;
    }
    // Waits for a window whose title begins with `start`; returns its title.
    [[nodiscard]] QString WaitForTitle(const QString& start) const {
        QString found;
        (void)QTest::qWaitFor(
            [&] {
                for (const QString& t : WindowTitles()) {
                    if (t.startsWith(start)) {
                        found = t;
                    }
                }
                return !found.isEmpty();
            },
            kProcessWaitMs);
        return found;
    }

    QString Display; // ":N"; empty when the server did not start

private:
    QProcess FProc;
};

// On a real display a window's title is its own caption: a device window is
// titled with the device's name and a dialog with its own caption, without
// the program's caption appended by the platform.
TEST(AppProcess, WindowTitlesAreTheirOwnCaptions) {
    TXServer x;
    ASSERT_FALSE(x.Display.isEmpty()) << "Xvfb did not start";
    TAppSandbox box;
    ASSERT_TRUE(QDir().mkpath(box.Conf));
    const QString json = box.Tmp.filePath(QStringLiteral("fleet.json"));
    ASSERT_EQ(WriteFileSafely(json, R"({"groups": [{"ID": 1, "Name": "Coast"}], "devices": [
        {"Config": {"GID": 1, "Name": "North", "Password": "0000", "TCPEnabled": true, "TCPDefault": true,
                    "TCPIP": "127.0.0.1", "TCPPort": 9}}]})"),
              QString());
    TAppRun seed(box, {QStringLiteral("import"), json, box.Conf}, QStringLiteral("vantor-store"));
    ASSERT_TRUE(seed.Start());
    ASSERT_TRUE(seed.WaitEnd());
    ASSERT_EQ(seed.ExitCode(), 0) << seed.Err().toStdString();

    QProcessEnvironment env = box.Env();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    env.insert(QStringLiteral("DISPLAY"), x.Display);
    TAppRun run(box, ConfArgs(box) << QStringLiteral("--connect") << QStringLiteral("North"));
    run.SetEnvironment(env);
    ASSERT_TRUE(run.Start());
    EXPECT_EQ(x.WaitForTitle(QStringLiteral("North")).toStdString(), "North") << run.Err().toStdString();
    EXPECT_TRUE(x.WindowTitles().contains(QStringLiteral("Vantor Device Manager - Norvik Ltd.")))
        << x.WindowTitles().join(QLatin1Char('|')).toStdString();

    // A dialog: the question after a failed write at the end.
    ASSERT_TRUE(QDir().rename(box.Conf, box.Tmp.filePath(QStringLiteral("aside"))));
    run.Signal(SIGTERM);
    EXPECT_EQ(x.WaitForTitle(QStringLiteral("Error")).toStdString(), "Error") << run.Err().toStdString();
    run.Signal(SIGKILL);
    ASSERT_TRUE(run.WaitEnd());
}

TEST(AppProcess, VersionAndUsage) {
    TAppSandbox box;
    TAppRun version(box, {QStringLiteral("--version")});
    ASSERT_TRUE(version.Start());
    ASSERT_TRUE(version.WaitEnd());
    EXPECT_EQ(version.ExitCode(), 0);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Software Version: \\d+\\.\\d+\\.\\d+\\.\\d+\\n$"))
                    .match(QString::fromLocal8Bit(version.Out()))
                    .hasMatch())
        << version.Out().toStdString();
    TAppRun wrong(box, {QStringLiteral("--frobnicate")});
    ASSERT_TRUE(wrong.Start());
    ASSERT_TRUE(wrong.WaitEnd());
    EXPECT_EQ(wrong.ExitCode(), 2);
}

// A shell on a server or a packaging script has no display: the help, the
// version and wrong usage are answered all the same, on the right stream.
TEST(AppProcess, HelpVersionAndUsageNeedNoDisplay) {
    struct TNoDisplayCase {
        QStringList Args;
        int Exit;
        const char* Out; // expected on stdout (or, for exit 2, stderr)
    };
    const TNoDisplayCase cases[] = {
        {{QStringLiteral("--version")}, 0, "Software Version: "},
        {{QStringLiteral("--help")}, 0, "--conf <DIR>"},
        {{QStringLiteral("--help")}, 0, "Exit status:"},
        {{QStringLiteral("-h")}, 0, "--connect <NAME>"},
        {{QStringLiteral("--frobnicate")}, 2, "Unknown option 'frobnicate'"},
        {{QStringLiteral("stray")}, 2, "unexpected argument"},
        {{QStringLiteral("--frobnicate")}, 2, "Try 'vantor --help'."},
    };
    TAppSandbox box;
    QProcessEnvironment env = box.Env();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QString::fromLatin1(name));
    for (const TNoDisplayCase& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        TAppRun run(box, c.Args);
        run.SetEnvironment(env);
        ASSERT_TRUE(run.Start());
        ASSERT_TRUE(run.WaitEnd());
        EXPECT_EQ(run.ExitCode(), c.Exit) << run.Err().toStdString();
        const QByteArray text = c.Exit == 0 ? run.Out() : run.Err();
        EXPECT_TRUE(text.contains(c.Out)) << text.toStdString();
    }
}

} // namespace
