// vantor-devwin's command line. The help, the version and every mistake in the
// options are answered without a display (the program is run with none), the
// help and the version on stdout with exit 0, a mistake on stderr with exit 2
// and nothing on stdout. Each option takes its value after it or after "=".
#include "SignalProcess.h"
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include "CommandLineAnswer.h"

#include <gtest/gtest.h>

#include <csignal>

namespace {

QString DevwinBinary() {
    return qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-devwin");
}

struct TDevwinRun {
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};

// Runs the program to its end with no display at all.
TDevwinRun RunDevwinWithoutDisplay(const QStringList& args) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("DISPLAY"), QString());
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), QString());
    TDevwinRun r;
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(DevwinBinary(), args);
    if (!p.waitForStarted(30000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished(10000);
        r.Err = "vantor-devwin did not start or did not end: " + DevwinBinary().toLocal8Bit();
        return r;
    }
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

} // namespace

TEST(DevwinCommandLine, HelpVersionAndMistakesNeedNoDisplay) {
    struct TCase {
        QStringList Args;
        int Exit;
        const char* Says; // on stdout for exit 0, on stderr for exit 2
    };
    const TCase cases[] = {
        {{"--help"}, 0, "Usage: vantor-devwin [options]\nOpen the device window of one Vantor receiver"},
        {{"-h"}, 0, "--tcp HOST:PORT"},
        {{"--tcp=127.0.0.1:1", "--help"}, 0, "--ask-password"},
        {{"--version"}, 0, "vantor-devwin " VANTOR_TEST_PROJECT_VERSION "\n"},
        {{"--frobnicate"}, 2, "vantor-devwin: Unknown option 'frobnicate'."},
        {{"--tcp"}, 2, "vantor-devwin: --tcp needs HOST:PORT\n"},
        {{"--tcp=127.0.0.1"}, 2, "--tcp needs HOST:PORT"},
        {{"--tcp", "127.0.0.1:0"}, 2, "--tcp: \"0\" is not a port number"},
        {{"--tcp=127.0.0.1:65536"}, 2, "--tcp: \"65536\" is not a port number"},
        {{"--serial"}, 2, "--serial needs a port name"},
        {{"--serial="}, 2, "--serial needs a port name"},
        {{"--usb"}, 2, "--usb needs a serial number"},
        {{"--tcp=127.0.0.1:1", "--name="}, 2, "--name needs a text"},
        {{"--ask-password=yes"}, 2, "Unexpected value after '--ask-password'"},
        {{"stray"}, 2, "vantor-devwin: unexpected argument \"stray\""},
        {{}, 2, "give a connection: --tcp, --serial or --usb"},
        // The standard input of the test is no terminal.
        {{"--tcp=127.0.0.1:1", "--ask-password"}, 2, "--ask-password needs a terminal"},
        // Control characters in what was typed are spelled out.
        {{"--tcp=127.0.0.1:\x1b]0;owned\x07\nforged"},
         2,
         "\"\\e]0;owned\\x07\\nforged\" is not a port number"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        const TDevwinRun r = RunDevwinWithoutDisplay(c.Args);
        ASSERT_EQ(r.Exit, c.Exit) << r.Err.toStdString();
        ExpectCommandLineAnswer("vantor-devwin", r.Exit, r.Out, r.Err, c.Says);
        if (c.Exit != 0) {
            EXPECT_EQ(r.Err.count('\n'), 2) << "the message and the hint: " << r.Err.toStdString();
        }
    }
    const TDevwinRun version = RunDevwinWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(version.Out.split('\n').value(0), QByteArray("vantor-devwin " VANTOR_TEST_PROJECT_VERSION))
        << "help2man reads the version from the first line";
}

// Every form of the connection options reaches the receiver: the value after
// "=" or as the next argument, the later of two --tcp, TCP before serial.
TEST(DevwinCommandLine, EveryFormConnects) {
    using TForm = QStringList (*)(const QString& address);
    const TForm forms[] = {
        [](const QString& address) { return QStringList{"--tcp=" + address}; },
        [](const QString& address) {
            return QStringList{"--tcp", address, "--name", "Tower"};
        },
        [](const QString& address) {
            return QStringList{"--tcp", "127.0.0.1:1", "--tcp=" + address};
        },
        [](const QString& address) {
            return QStringList{"--serial=ttyVantorNone", "--name=Tower", "--tcp=" + address};
        },
    };
    for (const TForm form : forms) {
        // A receiver of its own for each form, so that no connection of an
        // earlier run can stand in for this one's.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const QStringList args = form(QStringLiteral("127.0.0.1:%1").arg(server.serverPort()));
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess devwin;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        devwin.setProcessEnvironment(env);
        devwin.start(DevwinBinary(), args);
        ASSERT_TRUE(devwin.waitForStarted(10000));
        const bool connected = QTest::qWaitFor(
            [&] { return server.hasPendingConnections() || devwin.state() == QProcess::NotRunning; }, 20000);
        EXPECT_TRUE(connected && server.hasPendingConnections())
            << devwin.readAllStandardError().toStdString();
        if (devwin.state() != QProcess::NotRunning) {
            SignalProcess(devwin, SIGTERM);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return devwin.state() == QProcess::NotRunning; }, 20000));
        EXPECT_EQ(devwin.exitCode(), 0) << devwin.readAllStandardError().toStdString();
    }
}
