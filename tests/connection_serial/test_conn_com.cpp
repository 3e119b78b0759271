// The serial transport against pseudo-terminals: the program opens the slave side as its port,
// the test plays the receiver on the master side.
#include "DescriptorsUsedUp.h"
#include "Pty.h"
#include "SerialTransport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QSerialPort>

#include <atomic>

#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Shows how much of the send buffer is still waiting to be written.
class TProbeCOM : public TConnCOM {
public:
    using TConnCOM::TConnCOM;
    int32_t Pending() {
        std::lock_guard lock(FSendBufferCS);
        return FSendLength - FSendIdx;
    }
};

// What the device window passes: 256000 baud, 8 data bits, no parity, one stop bit, no handshake.
QStringList ReceiverProperties(const QString& Port) {
    return {Port, "60000", "15", "3", "0", "0", "0"};
}

class SerialTransport : public ::testing::Test {
protected:
    void SetUp() override {
        Conn = std::make_unique<TProbeCOM>(false);
        MakeQuick(*Conn);
        Log.Attach(*Conn);
    }

    bool ConnectAndWait() { return ::ConnectAndWait(*Conn, Log); }

    TPty Port;
    TConnLog Log;
    std::unique_ptr<TProbeCOM> Conn;
};

TEST_F(SerialTransport, ConnectsWithTheReceiverLineSettingsAndMovesBytes) {
    Conn->SetProperties(ReceiverProperties(Port.PortName()));
    EXPECT_EQ(Conn->NoDataTimeout(), 60000);
    ASSERT_TRUE(ConnectAndWait()) << Conn->LastErrorReason().toStdString();
    EXPECT_EQ(Log.Statuses, (std::vector<TConnStatus>{stConnecting, stConnecting, stConnected}));

    termios tio{};
    ASSERT_EQ(::tcgetattr(Port.Slave(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO), 0u);

    Conn->PushCommand(QByteArray("\xDE\xC0\xAD\xDE\x00\x01", 6));
    EXPECT_EQ(Port.ReceiveExactly(6), QByteArray("\xDE\xC0\xAD\xDE\x00\x01", 6));
    EXPECT_EQ(Log.Sent, QByteArray("\xDE\xC0\xAD\xDE\x00\x01", 6));

    QByteArray answer(5000, Qt::Uninitialized);
    for (int i = 0; i < answer.size(); ++i) {
        answer[i] = static_cast<char>(i % 251);
    }
    Port.Send(answer);
    ASSERT_TRUE(WaitUntil([&] { return Log.Received.size() >= answer.size(); }));
    EXPECT_EQ(Log.Received, answer);
    for (int32_t block : Log.Blocks) {
        EXPECT_LE(block, TConnCOM::QueueSize);
    }

    const size_t before = Log.Statuses.size();
    Conn->Disconnect(stUnknown);
    ASSERT_TRUE(WaitUntil([&] { return Log.Saw(stDisconnected); }));
    EXPECT_EQ(Log.From(before), (std::vector<TConnStatus>{stDisconnecting, stDisconnecting, stDisconnected}));
}

// A receiver still streaming to a client that went away leaves its bytes in
// the port's queue, most likely from the middle of a frame: the link starts
// with what comes after the port is opened.
TEST_F(SerialTransport, BytesWaitingBeforeTheOpenAreDiscarded) {
    Conn->SetProperties(ReceiverProperties(Port.PortName()));
    Port.Send("stale, from the middle of a frame");
    ASSERT_TRUE(ConnectAndWait());
    Port.Send("fresh");
    ASSERT_TRUE(WaitUntil([&] { return Log.Received.size() >= 5; }));
    EXPECT_EQ(Log.Received, "fresh");
}

TEST_F(SerialTransport, CommandsQueuedWhileDisconnectedGoOutAfterConnecting) {
    Conn->SetProperties(ReceiverProperties(Port.PortName()));
    Conn->PushCommand("queued early;");
    ASSERT_TRUE(ConnectAndWait());
    Conn->PushCommand("then this");
    EXPECT_EQ(Port.ReceiveExactly(22), "queued early;then this");
}

TEST_F(SerialTransport, AWriteLargerThanThePortTakesGoesOutInOrderOverSeveralPasses) {
    Conn->SetWriteTimeout(20);
    Conn->SetProperties(ReceiverProperties(Port.PortName()));
    ASSERT_TRUE(ConnectAndWait());
    QByteArray big(512 * 1024, Qt::Uninitialized);
    for (int i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>((i * 31) ^ (i >> 9));
    }
    Conn->PushCommand(big);
    // The peer reads nothing until the first pass has written what the port took and left
    // the rest pending.
    int32_t pendingAfterFirstPass = 0;
    ASSERT_TRUE(WaitUntil([&] {
        pendingAfterFirstPass = Conn->Pending();
        return pendingAfterFirstPass > 0 && pendingAfterFirstPass < big.size();
    }));
    EXPECT_GT(pendingAfterFirstPass, 0);
    const QByteArray got = Port.ReceiveExactly(big.size());
    ASSERT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big);
    // The pass that wrote the last bytes books them once its write returns.
    EXPECT_TRUE(WaitUntil([&] { return Conn->Pending() == 0; }));
    EXPECT_TRUE(Conn->Connected());
}

TEST_F(SerialTransport, ThePeerGoingAwayEndsTheLink) {
    Conn->SetProperties(ReceiverProperties(Port.PortName())); // silence watchdog at 60 s
    ASSERT_TRUE(ConnectAndWait());
    const size_t before = Log.Statuses.size();
    Port.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return Log.Saw(stDisconnected); }));
    EXPECT_EQ(Log.From(before), (std::vector<TConnStatus>{stSocketError, stDisconnecting, stDisconnected}));
    EXPECT_FALSE(Conn->Connected());
}

// A port that fails under a read which still delivered bytes: the failure closes the port, and
// the link must end on the next pass, not only when the silence watchdog fires.
class TFailingReadCOM : public TConnCOM {
public:
    using TConnCOM::TConnCOM;
    std::atomic<bool> FailAfterData{false};

protected:
    TConnStatus DoRead(QByteArray& Data, int32_t& Count) override {
        const TConnStatus r = TConnCOM::DoRead(Data, Count);
        if (Count > 0 && FailAfterData.exchange(false)) {
            (void)TConnCOM::DoDisconnect(); // the port closes as a failed read leaves it
        }
        return r;
    }
};

TEST(SerialPortFailure, APortClosedByAFailedReadEndsTheLinkOnTheNextPass) {
    TPty port;
    TConnLog log;
    TFailingReadCOM conn(false);
    MakeQuick(conn);
    log.Attach(conn);
    conn.SetProperties(ReceiverProperties(port.PortName())); // silence watchdog at 60 s
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(WaitUntil([&] { return log.Saw(stConnected) || log.Saw(stDisconnected); }));
    ASSERT_TRUE(conn.Connected());
    const size_t before = log.Statuses.size();
    conn.FailAfterData.store(true);
    port.Send("last words");
    ASSERT_TRUE(WaitUntil([&] { return log.Saw(stDisconnected); }));
    EXPECT_EQ(log.Received, "last words");
    EXPECT_EQ(log.From(before), (std::vector<TConnStatus>{stSocketError, stDisconnecting, stDisconnected}));
    EXPECT_FALSE(conn.Connected());
}

TEST_F(SerialTransport, SilenceEndsTheLinkWithSocketError) {
    Conn->SetProperties({Port.PortName(), "50"});
    ASSERT_TRUE(ConnectAndWait());
    const size_t before = Log.Statuses.size();
    ASSERT_TRUE(WaitUntil([&] { return Log.Saw(stDisconnected); }));
    EXPECT_EQ(Log.From(before), (std::vector<TConnStatus>{stSocketError, stDisconnecting, stDisconnected}));
}

// The serial-port layer passes no errno on: a port that cannot be opened for want of a
// descriptor is still told apart from a busy or forbidden one, with the limit.
TEST_F(SerialTransport, NoFreeDescriptorIsToldApart) {
    {
        TDescriptorsUsedUp usedUp;
        ASSERT_TRUE(usedUp.Full) << "could not fill the descriptor table up to " << usedUp.Limit;
        const TPortOpenFailure why = TConnCOM::ProbePort(Port.PortName());
        const std::string reason = PortOpenFailureReason(why);
        usedUp.Release();
        EXPECT_EQ(why, TPortOpenFailure::NoDescriptors);
        EXPECT_EQ(reason, "no free file descriptors: the process is at its limit of " +
                              std::to_string(usedUp.Limit) + " open files");
    }
    EXPECT_EQ(TConnCOM::ProbePort(Port.PortName()), TPortOpenFailure::None);
}

// Another holder of the port: a program using the same serial-port layer, or one that takes
// an advisory lock on the tty.
enum class THolder { SerialPortLayer, AdvisoryLock };

class SerialPortHeld : public SerialTransport, public ::testing::WithParamInterface<THolder> {};

TEST_P(SerialPortHeld, IsNotListedAndCannotBeConnected) {
    ASSERT_EQ(TConnCOM::FreePorts({Port.PortName()}), QStringList{Port.PortName()});
    QSerialPort other;
    int locker = -1;
    if (GetParam() == THolder::SerialPortLayer) {
        other.setPortName(QString::fromStdString(Port.Path()));
        ASSERT_TRUE(other.open(QIODevice::ReadWrite)) << other.errorString().toStdString();
    } else {
        locker = ::open(Port.Path().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_EQ(::flock(locker, LOCK_EX | LOCK_NB), 0);
    }
    EXPECT_TRUE(TConnCOM::FreePorts({Port.PortName()}).isEmpty());
    EXPECT_EQ(TConnCOM::ProbePort(Port.PortName()), TPortOpenFailure::Busy);

    Conn->SetProperties(ReceiverProperties(Port.PortName()));
    EXPECT_FALSE(ConnectAndWait());
    EXPECT_EQ(Log.Statuses, (std::vector<TConnStatus>{stConnecting, stConnecting, stUnableToConnect,
                                                      stUnableToConnect, stNotConnected, stDisconnected}));
    EXPECT_EQ(Conn->LastErrorReason(), "busy: another program is using it");

    other.close();
    if (locker >= 0) {
        ::close(locker);
    }
    EXPECT_EQ(TConnCOM::FreePorts({Port.PortName()}), QStringList{Port.PortName()});
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_TRUE(Conn->LastErrorReason().isEmpty());
    // Now this connection is the holder.
    EXPECT_TRUE(TConnCOM::FreePorts({Port.PortName()}).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Holders, SerialPortHeld,
                         ::testing::Values(THolder::SerialPortLayer, THolder::AdvisoryLock));

TEST_F(SerialTransport, RefusedOrFailedConnectsKeepTheirStatuses) {
    struct TCase {
        QStringList Properties;
        std::vector<TConnStatus> Statuses;
        const char* Reason;
    };
    const std::vector<TConnStatus> unable = {stConnecting,      stConnecting,   stUnableToConnect,
                                             stUnableToConnect, stNotConnected, stDisconnected};
    const TCase cases[] = {
        {{""}, {stConnecting, stInvalidConnectionParams}, ""},
        {{"pts/99999", "60000"}, unable, "not found: check that it is plugged in"},
        // Line-setting codes out of range or not numbers.
        {{Port.PortName(), "60000", "16", "3", "0", "0", "0", "0"}, unable, ""},
        {{Port.PortName(), "60000", "15", "3", "5", "0", "0", "0"}, unable, ""},
        {{Port.PortName(), "60000", "15", "3", "0", "0", "3", "0"}, unable, ""},
        {{Port.PortName(), "60000", "15", "x", "0", "0", "0", "0"}, unable, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Properties.join(',').toStdString());
        Log.Statuses.clear();
        Conn->SetProperties(c.Properties);
        (void)ConnectAndWait();
        ASSERT_TRUE(WaitUntil([&] { return Log.Statuses.size() >= c.Statuses.size(); }));
        EXPECT_EQ(Log.Statuses, c.Statuses);
        EXPECT_EQ(Conn->LastErrorReason(), c.Reason);
    }
}

TEST(SerialPermissions, APortThisUserMayNotOpenIsToldApartFromABusyOne) {
    // The port belongs to someone else: probed as an unprivileged user in a child process
    // when the test runs as root, else after taking the owner's own rights away.
    TPty port;
    const bool root = ::geteuid() == 0;
    ASSERT_EQ(::chmod(port.Path().c_str(), root ? 0600 : 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        ::_exit(static_cast<int>(TConnCOM::ProbePort(port.PortName())));
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TPortOpenFailure::PermissionDenied));
}

TEST(SerialEnumerate, ListsOnlyPortsThatOpen) {
    TPty free;
    EXPECT_EQ(TConnCOM::FreePorts({"pts/99999", free.PortName(), "null"}), QStringList{free.PortName()});
    EXPECT_EQ(TConnCOM::PortPath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(TConnCOM::PortPath("/dev/serial/by-id/usb-x"), "/dev/serial/by-id/usb-x");
    // Whatever the machine has, the listing only offers ports that are free now.
    for (const QString& name : TConnCOM::EnumerateDevices()) {
        EXPECT_EQ(TConnCOM::ProbePort(name), TPortOpenFailure::None) << name.toStdString();
    }
}

} // namespace
