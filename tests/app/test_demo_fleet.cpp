// The demo fleet that scripts/run.sh seeds, opened in the main window: one
// group, four receivers and the demo map. The picture is saved for the README.
#include "AppProcess.h"
#include "AppSession.h"
#include "DevManager.h"
#include "DeviceStore.h"
#include "MainForm.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace {

TEST(DemoFleet, SeededFolderOpensWithTheFleetAndTheMap) {
    TAppSandbox box;
    QProcess seed;
    seed.setProcessEnvironment(box.Env());
    // The script gets the binary folder, the conf folder and a fourth argument; the waits below
    // fail the test if it has not finished within kProcessWaitMs.
    seed.start(QStringLiteral("bash"), {QStringLiteral(VANTOR_SOURCE_DIR "/scripts/seed-demo.sh"), BinDir(),
                                        box.Conf, QStringLiteral("1234")});
    ASSERT_TRUE(seed.waitForFinished(kProcessWaitMs));
    ASSERT_EQ(seed.exitCode(), 0) << seed.readAllStandardError().toStdString();

    // Progress texts are ignored, while each error shown is collected so that one assertion can
    // print them all.
    TAppContext ctx;
    ctx.ConfDir = box.Conf;
    ctx.Progress = [](const QString&) {};
    QStringList errors;
    ctx.ShowError = [&](const QString& t) { errors << t; };
    TAppSession session(ctx);
    // Init, Show and PostInit run in this order before the fleet and the map are checked.
    session.Init();
    session.Show();
    session.PostInit();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    ASSERT_EQ(session.DevManager()->GroupCount(), 1);
    ASSERT_EQ(session.DevManager()->Count(), 4);
    EXPECT_EQ(session.DevManager()->Device(0)->Config()->Name.Text(), QStringLiteral("Norvik (simulated)"));
    EXPECT_FALSE(session.DM()->Map().isEmpty());

    // The fixed size keeps the saved picture the same from run to run, and qWait(0) lets pending
    // events run before grab.
    session.MainForm()->resize(1000, 700);
    QTest::qWait(0);
    const QString out = qEnvironmentVariable("VANTOR_TEST_OUTPUT");
    if (!out.isEmpty() && QDir().mkpath(out)) {
        session.MainForm()->grab().save(out + QStringLiteral("/main-window-demo.png"));
    }
    // After CleanUp, an empty NotWritten list means every file was written.
    session.CleanUp();
    EXPECT_TRUE(session.NotWritten().isEmpty());
    // This rerun has no fourth argument, and the store written above must make the script decline
    // to seed.
    seed.start(QStringLiteral("bash"),
               {QStringLiteral(VANTOR_SOURCE_DIR "/scripts/seed-demo.sh"), BinDir(), box.Conf});
    ASSERT_TRUE(seed.waitForFinished(kProcessWaitMs));
    EXPECT_TRUE(seed.readAllStandardOutput().contains("no demo seeded"))
        << "a folder with a store is left alone";
}

} // namespace
