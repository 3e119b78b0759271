// vantor-devwin stops in order on SIGINT, SIGTERM and SIGHUP: it says so,
// ends the link to the receiver itself and exits with success, as when its
// window is closed.
#include "SignalProcess.h"
#include "VantorCommands.h"
#include "VantorParser.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <vector>

namespace {

struct SignalCase {
    const char* name;
    int signal;
};

class DevwinStops : public ::testing::TestWithParam<SignalCase> {};

TEST_P(DevwinStops, OnASignalDisconnectsAndExitsCleanly) {
    // A receiver that records what the program sends.
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
    QTcpSocket* link = nullptr;
    std::vector<uint16_t> ids;
    TpaVantor parser;
    parser.SetOnPacket([&](const TChange* changes, int count) {
        for (int i = 0; i < count; ++i) {
            TCommandHeader h{};
            if (ReadRecord(changes[i].Data, h))
                ids.push_back(h.CommandID);
        }
    });
    QObject::connect(&server, &QTcpServer::newConnection, [&] {
        link = server.nextPendingConnection();
        QObject::connect(link, &QTcpSocket::readyRead, [&] { parser.OnData(link->readAll()); });
    });

    QProcess devwin;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    devwin.setProcessEnvironment(env);
    devwin.setProgram(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-devwin"));
    devwin.setArguments({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(server.serverPort())});
    devwin.start();
    ASSERT_TRUE(devwin.waitForStarted(10000));
    // Connected and asking: the firmware request is the first thing sent.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !ids.empty(); }, 20000));
    EXPECT_EQ(ids.front(), ID_RMT_GET_FW_VER);

    ASSERT_TRUE(SignalProcess(devwin, GetParam().signal));
    ASSERT_TRUE(QTest::qWaitFor([&] { return devwin.state() == QProcess::NotRunning; }, 20000));
    EXPECT_EQ(devwin.exitStatus(), QProcess::NormalExit) << "killed by the signal instead of stopping";
    EXPECT_EQ(devwin.exitCode(), 0);
    EXPECT_TRUE(devwin.readAllStandardError().contains("disconnecting from the receiver"));
    // The program ended the link itself.
    EXPECT_TRUE(QTest::qWaitFor([&] { return link->state() == QAbstractSocket::UnconnectedState; }, 10000));
}

INSTANTIATE_TEST_SUITE_P(Signals, DevwinStops,
                         ::testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                                           SignalCase{"HangUp", SIGHUP}),
                         [](const ::testing::TestParamInfo<SignalCase>& i) {
                             return std::string(i.param.name);
                         });

} // namespace
