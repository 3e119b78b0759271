// The USB transport over a bridge driver: every edge case against a fake driver, and the whole
// road over the Linux driver with a pseudo-terminal as the bridge's tty.
#include "FakeFtdiDriver.h"
#include "FakeSysfs.h"
#include "FtdiDriverLinux.h"
#include "Pty.h"
#include "TestSupport.h"
#include "UsbTransport.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <filesystem>

namespace {

// The identifier every receiver bridge in these tests carries; the enumeration test shows only
// entries with exactly this identifier are listed, so OTHER1 below is never one of the fixture's
// receivers.
constexpr uint32_t BRIDGE = TConnUSBftdi::ReceiverBridgeID;

// Each test starts with a fake driver holding one foreign entry and two receiver bridges, and a
// quick connection whose statuses, data and send events all land in Log.
class UsbTransport : public ::testing::Test {
protected:
    void SetUp() override {
        // The attach order is the driver's listing order: a connect without a serial number takes
        // RX1A because it is the first BRIDGE entry attached.
        Driver->Attach("OTHER1", 0x12345678);
        Driver->Attach("RX1A", BRIDGE);
        Driver->Attach("RX1B", BRIDGE);
        // MakeQuick and Log.Attach run before any Connect, so the first stConnecting of every test
        // is recorded.
        Conn = std::make_unique<TConnUSBftdi>(false, Driver);
        MakeQuick(*Conn);
        Log.Attach(*Conn);
    }

    bool ConnectAndWait() { return ::ConnectAndWait(*Conn, Log); }

    // Only statuses logged after this call count, so an stDisconnected left over from an earlier
    // failed connect does not end the wait early.
    void DisconnectAndWait() {
        const size_t before = Log.Statuses.size();
        Conn->Disconnect(stUnknown);
        ASSERT_TRUE(WaitUntil([&] {
            const auto s = Log.From(before);
            return std::find(s.begin(), s.end(), stDisconnected) != s.end();
        }));
    }

    std::shared_ptr<TFakeFtdiDriver> Driver = std::make_shared<TFakeFtdiDriver>();
    // Declared before Conn, so members are destroyed in reverse order and the log outlives the
    // connection that holds its handlers.
    TConnLog Log;
    std::unique_ptr<TConnUSBftdi> Conn;
};

TEST_F(UsbTransport, OpensBySerialNumberIgnoringTheIdentifiersAndConfiguresTheBridge) {
    // The properties are vendor, product and serial as decimal strings; 4660 and 22136 are 0x1234
    // and 0x5678, OTHER1's identifier, yet the serial alone picks RX1B and the driver is never
    // asked for a listing.
    Conn->SetProperties({"4660", "22136", "RX1B"}); // the other bridge's identifiers
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_EQ(Driver->Opens(), std::vector<std::string>{"RX1B"});
    EXPECT_EQ(Driver->ListCalls(), 0);
    // The bridge is set to 115200 baud, 8 data bits, one stop bit, no parity and no flow control;
    // no property sets these.
    const auto line = Driver->Line("RX1B");
    EXPECT_EQ(line.Baud, 115200u);
    EXPECT_EQ(line.WordLength, 8);
    EXPECT_EQ(line.StopBits, 1);
    EXPECT_EQ(line.Parity, 0);
    EXPECT_EQ(line.Flow, 0);
    EXPECT_EQ(Log.Statuses, (std::vector<TConnStatus>{stConnecting, stConnecting, stConnected}));
    EXPECT_TRUE(Conn->LastErrorReason().isEmpty());
}

// A receiver still streaming to a client that went away leaves its bytes in
// the bridge's queue, most likely from the middle of a frame: the link starts
// with what comes after the bridge is opened.
TEST_F(UsbTransport, BytesWaitingBeforeTheOpenAreDiscarded) {
    // Zero identifiers are accepted here because a serial number is given.
    Conn->SetProperties({"0", "0", "RX1A"});
    Driver->Feed("RX1A", "stale, from the middle of a frame");
    ASSERT_TRUE(ConnectAndWait());
    // Exactly one purge per open drops the stale bytes, so Log.Received must hold only what is fed
    // afterwards.
    EXPECT_EQ(Driver->PurgeCalls(), 1);
    Driver->Feed("RX1A", "fresh");
    ASSERT_TRUE(WaitUntil([&] { return Log.Received.size() >= 5; }));
    EXPECT_EQ(Log.Received, "fresh");
}

TEST_F(UsbTransport, WithoutSerialNumberOpensTheFirstBridgeWithTheIdentifiers) {
    // 1027 and 24592 are 0x0403 and 0x6010; with an empty serial the first entry carrying these
    // identifiers in driver order, RX1A, is opened.
    Conn->SetProperties({"1027", "24592", ""});
    EXPECT_EQ(Conn->VID(), 0x0403);
    EXPECT_EQ(Conn->PID(), 0x6010);
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_EQ(Driver->Opens(), std::vector<std::string>{"RX1A"});
}

TEST_F(UsbTransport, NoBridgeWithTheIdentifiersIsUnableToConnect) {
    // No serial and identifiers no attached entry has, so nothing is opened and the outcome is the
    // not-found reason.
    Conn->SetProperties({"1", "2"});
    EXPECT_FALSE(ConnectAndWait());
    EXPECT_TRUE(Driver->Opens().empty());
    EXPECT_EQ(Log.Statuses, (std::vector<TConnStatus>{stConnecting, stConnecting, stUnableToConnect,
                                                      stUnableToConnect, stNotConnected, stDisconnected}));
    EXPECT_EQ(Conn->LastErrorReason(), "not found: check that it is plugged in");
}

TEST_F(UsbTransport, MissingParametersAreRefusedBeforeAnyAttempt) {
    // An empty list, a zero product with no serial, a missing serial with a zero vendor, and
    // identifiers that are not numbers: each stops at stInvalidConnectionParams, never reaching
    // stUnableToConnect.
    const QStringList cases[] = {{}, {"1027", "0", ""}, {"0", "24592"}, {"x", "y", ""}};
    for (const auto& props : cases) {
        SCOPED_TRACE(props.join(',').toStdString());
        Log.Statuses.clear();
        Conn->SetProperties(props);
        EXPECT_FALSE(Conn->Connect());
        // The event loop is served until both statuses are logged before they are compared.
        ASSERT_TRUE(WaitUntil([&] { return Log.Statuses.size() >= 2; }));
        EXPECT_EQ(Log.Statuses, (std::vector<TConnStatus>{stConnecting, stInvalidConnectionParams}));
    }
    EXPECT_TRUE(Driver->Opens().empty());
}

TEST_F(UsbTransport, OpenFailuresKeepTheStatusesAndTellTheUserWhy) {
    struct TCase {
        FT_STATUS Status;
        TPortOpenFailure Why;
        const char* Reason;
    };
    // FT_DEVICE_NOT_OPENED appears twice with different reasons, so the text follows the
    // TPortOpenFailure the driver reports rather than the status code alone; Other gives an empty
    // reason.
    const TCase cases[] = {
        {FT_DEVICE_NOT_OPENED, TPortOpenFailure::PermissionDenied,
         "permission denied: add your user to the dialout group"},
        {FT_DEVICE_NOT_OPENED, TPortOpenFailure::Busy, "busy: another program is using it"},
        {FT_DEVICE_NOT_FOUND, TPortOpenFailure::NotFound, "not found: check that it is plugged in"},
        {FT_IO_ERROR, TPortOpenFailure::Other, ""},
    };
    Conn->SetProperties({"0", "0", "RX1A"});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Reason);
        Log.Statuses.clear();
        Driver->FailOpen(c.Status, c.Why);
        EXPECT_FALSE(ConnectAndWait());
        EXPECT_EQ(Log.Statuses,
                  (std::vector<TConnStatus>{stConnecting, stConnecting, stUnableToConnect, stUnableToConnect,
                                            stNotConnected, stDisconnected}));
        EXPECT_EQ(Conn->LastErrorReason(), c.Reason);
    }
    // Once opens succeed again, a successful connect also clears the previous failure's reason.
    Driver->FailOpen(FT_OK, TPortOpenFailure::None);
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_TRUE(Conn->LastErrorReason().isEmpty());
}

TEST_F(UsbTransport, MoreThan4096WaitingBytesAreReadOverSeveralPassesInOrder) {
    // 10000 bytes are delivered as blocks of 4096, 4096 and 10000 − 2 × 4096 = 1808, each driver
    // read staying within MaxReadBlock.
    QByteArray waiting(10000, Qt::Uninitialized);
    for (int i = 0; i < waiting.size(); ++i) {
        waiting[i] = static_cast<char>(i * 7);
    }
    Conn->SetProperties({"0", "0", "RX1A"});
    ASSERT_TRUE(ConnectAndWait());
    // Fed after the connect, so the purge at open cannot discard these bytes.
    Driver->Feed("RX1A", waiting); // all there at once, before the next pass
    ASSERT_TRUE(WaitUntil([&] { return Log.Received.size() >= waiting.size(); }));
    EXPECT_EQ(Log.Received, waiting);
    EXPECT_EQ(Log.Blocks, (std::vector<int32_t>{4096, 4096, 1808}));
    for (uint32_t size : Driver->ReadSizes()) {
        EXPECT_LE(size, TConnUSBftdi::MaxReadBlock);
    }
}

// Unlike the serial transport, commands given while disconnected are dropped, not queued;
// SendCommand writes synchronously and returns false for a zero count.
TEST_F(UsbTransport, CommandsWhileDisconnectedAreDroppedAndNeverSentLater) {
    Conn->SetProperties({"0", "0", "RX1A"});
    EXPECT_FALSE(Conn->SendCommand("early", 5));
    Conn->PushCommand("early too");
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_TRUE(Driver->Written("RX1A").isEmpty());

    EXPECT_TRUE(Conn->SendCommand("now", 3)); // written at once, on this thread
    EXPECT_EQ(Driver->Written("RX1A"), "now");
    EXPECT_FALSE(Conn->SendCommand("", 0));
    EXPECT_FALSE(Conn->SendCommand("zero", 0));
    // Only the first Count bytes go out: "partial" with 4 writes "part".
    EXPECT_TRUE(Conn->SendCommand("partial", 4));
    EXPECT_EQ(Driver->Written("RX1A"), "nowpart");

    DisconnectAndWait();
    EXPECT_FALSE(Conn->SendCommand("late", 4));
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_TRUE(Conn->SendCommand("again", 5));
    EXPECT_EQ(Driver->Written("RX1A"), "nowpartagain");
    EXPECT_EQ(Log.Sent, "nowpartagain");
    // Three send events, for "now", "part" and "again"; refused and zero-length sends raise none.
    EXPECT_EQ(Log.SendEvents, 3);
}

// An unplug ends with stDisconnectedFromDevice rather than stSocketError, and the bridge's handle
// is closed.
TEST_F(UsbTransport, UnpluggingEndsWithDisconnectedFromDevice) {
    Conn->SetProperties({"0", "0", "RX1A"});
    ASSERT_TRUE(ConnectAndWait());
    const size_t before = Log.Statuses.size();
    Driver->Unplug("RX1A");
    ASSERT_TRUE(WaitUntil([&] { return Log.Saw(stDisconnected); }));
    EXPECT_EQ(Log.From(before),
              (std::vector<TConnStatus>{stDisconnectedFromDevice, stDisconnecting, stDisconnected}));
    EXPECT_FALSE(Conn->Connected());
    EXPECT_EQ(Driver->OpenHandles(), 0u);
}

// A failed write while the bridge is still present loses only that command: no send event and no
// new status; the link ends only once the bridge is also unplugged.
TEST_F(UsbTransport, AFailedWriteLosesTheCommandAndEndsTheLinkOnlyWhenTheBridgeIsGone) {
    Conn->SetProperties({"0", "0", "RX1A"});
    ASSERT_TRUE(ConnectAndWait());
    const size_t before = Log.Statuses.size();
    Driver->FailWrites(true);
    EXPECT_FALSE(Conn->SendCommand("lost", 4)); // the bridge still answers: nothing happens
    EXPECT_EQ(Log.SendEvents, 0);
    EXPECT_TRUE(Conn->Connected());
    Driver->FailWrites(false);
    EXPECT_TRUE(Conn->SendCommand("kept", 4));
    EXPECT_EQ(Driver->Written("RX1A"), "kept");
    EXPECT_EQ(Log.Statuses.size(), before);

    Driver->FailWrites(true);
    Driver->Unplug("RX1A");
    EXPECT_FALSE(Conn->SendCommand("gone", 4));
    ASSERT_TRUE(WaitUntil([&] { return Log.Saw(stDisconnected); }));
    EXPECT_TRUE(Log.Saw(stDisconnecting));
}

// Destroying the connection without a Disconnect still closes its handle.
TEST_F(UsbTransport, DestroyingAnOpenConnectionReleasesTheBridge) {
    Conn->SetProperties({"0", "0", "RX1A"});
    ASSERT_TRUE(ConnectAndWait());
    EXPECT_EQ(Driver->OpenHandles(), 1u);
    Conn.reset();
    EXPECT_EQ(Driver->OpenHandles(), 0u);
}

TEST(UsbEnumerate, ListsExactlyTheEntriesWithTheIdentifierInDriverOrder) {
    TFakeFtdiDriver driver;
    driver.Attach("A1", BRIDGE);
    driver.Attach("X1", 0x04036001);
    driver.Attach("B2", BRIDGE);
    driver.Attach("Y1", 0x60100403);
    auto list = TConnUSBftdi::EnumerateDevices(BRIDGE, driver);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(FtdiNodeSerial(list[0]), "A1");
    EXPECT_EQ(FtdiNodeSerial(list[1]), "B2");
    // An identifier no entry carries and a failing listing both give an empty list rather than an
    // error.
    EXPECT_TRUE(TConnUSBftdi::EnumerateDevices(0x04030000, driver).empty());
    driver.FailListing(true);
    EXPECT_TRUE(TConnUSBftdi::EnumerateDevices(BRIDGE, driver).empty());
}

// The transport, the Linux driver and a real tty together: the pseudo-terminal is channel A of
// a two-channel bridge with serial number "RX9".
TEST(UsbOverTty, ConnectsExchangesBytesAndNoticesTheUnplug) {
    // One USB device with two interfaces and serial RX9; the listing names each channel by serial
    // plus a letter, RX9A for interface 0 and RX9B for interface 1.
    TFakeSysfs sys;
    const auto bridge = sys.AddUsbDevice(
        "1-1", {{"idVendor", "0403"}, {"idProduct", "6010"}, {"serial", "RX9"}, {"bNumInterfaces", "2"}});
    sys.AddUsbSerialTty(bridge, 0, "ttyUSB0");
    sys.AddUsbSerialTty(bridge, 1, "ttyUSB1");
    QTemporaryDir dev;
    TPty tty;
    // Only ttyUSB0 gets a node, linked to the pseudo-terminal's slave, so opening RX9A reaches the
    // test's peer.
    std::filesystem::create_symlink(tty.Path(), dev.path().toStdString() + "/ttyUSB0");
    auto driver = std::make_shared<TFtdiLinuxDriver>(sys.Root().string(), dev.path().toStdString());

    const auto listed = TConnUSBftdi::EnumerateDevices(BRIDGE, *driver);
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(FtdiNodeSerial(listed[0]), "RX9A");
    EXPECT_EQ(FtdiNodeSerial(listed[1]), "RX9B");

    TConnLog log;
    TConnUSBftdi conn(false, driver);
    MakeQuick(conn);
    log.Attach(conn);
    conn.SetProperties({"0", "0", "RX9A"});
    // What the bridge's tty received before the open is not the link's.
    tty.Send(QByteArray("stale"));
    // The stale bytes sent above must be dropped at open; the later comparison of the whole
    // received log with answer would fail on any of them.
    ASSERT_TRUE(conn.Connect());
    ASSERT_TRUE(WaitUntil([&] { return log.Saw(stConnected) || log.Saw(stDisconnected); }));
    ASSERT_TRUE(conn.Connected()) << conn.LastErrorReason().toStdString();

    EXPECT_TRUE(conn.SendCommand(QByteArray("\xDE\xC0\xAD\xDE", 4), 4));
    EXPECT_EQ(tty.ReceiveExactly(4), QByteArray("\xDE\xC0\xAD\xDE", 4));
    const QByteArray answer(6000, 'r');
    tty.Send(answer);
    ASSERT_TRUE(WaitUntil([&] { return log.Received.size() >= answer.size(); }));
    EXPECT_EQ(log.Received, answer);

    const size_t before = log.Statuses.size();
    // Closing the master hangs up the slave; the Linux driver reports this like the fake unplug,
    // ending with stDisconnectedFromDevice.
    tty.CloseMaster();
    ASSERT_TRUE(WaitUntil([&] { return log.Saw(stDisconnected); }));
    EXPECT_EQ(log.From(before),
              (std::vector<TConnStatus>{stDisconnectedFromDevice, stDisconnecting, stDisconnected}));
}

} // namespace
