// The one factory of transports: the kind follows the parameters, the
// parameters reach the transport, and a transport of another kind refuses
// them untouched.
#include "ConnectionFactory.h"
#include "SerialTransport.h"
#include "TcpTransport.h"
#include "UsbTransport.h"

#include <gtest/gtest.h>

namespace {

TEST(ConnectionFactory, MakesTheTransportOfTheParametersKindWithThemApplied) {
    const auto tcp = MakeConnection(TTcpParams{QStringLiteral("10.0.0.7"), 4001}, true);
    auto* t = dynamic_cast<TConnTCPfun*>(tcp.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Host(), QStringLiteral("10.0.0.7"));
    EXPECT_EQ(t->Port(), 4001);

    TSerialParams serialParams;
    serialParams.Port = QStringLiteral(" ttyUSB3 ");
    serialParams.NoDataTimeoutMs = 1500;
    serialParams.Line.BaudCode = 13;
    const auto serial = MakeConnection(serialParams, true);
    auto* s = dynamic_cast<TConnCOM*>(serial.get());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->Port(), QStringLiteral("ttyUSB3"));
    EXPECT_EQ(s->NoDataTimeout(), 1500);
    EXPECT_EQ(s->Line(), serialParams.Line);

    const auto usb = MakeConnection(TUsbParams{QStringLiteral("VNT0001A"), 0, 0}, true);
    auto* u = dynamic_cast<TConnUSBftdi*>(usb.get());
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->Serial(), QStringLiteral("VNT0001A"));
}

TEST(ConnectionFactory, ATransportOfAnotherKindRefusesTheParameters) {
    const auto tcp = MakeConnection(TTcpParams{QStringLiteral("10.0.0.7"), 4001}, true);
    TSerialParams serial;
    serial.Port = QStringLiteral("ttyS0");
    EXPECT_FALSE(ApplyConnectionParams(*tcp, serial));
    EXPECT_FALSE(ApplyConnectionParams(*tcp, TUsbParams{QStringLiteral("X"), 0, 0}));
    auto* t = dynamic_cast<TConnTCPfun*>(tcp.get());
    EXPECT_EQ(t->Host(), QStringLiteral("10.0.0.7"));
    EXPECT_TRUE(ApplyConnectionParams(*tcp, TTcpParams{QStringLiteral("receiver.local"), 5000}));
    EXPECT_EQ(t->Host(), QStringLiteral("receiver.local"));
    EXPECT_EQ(t->Port(), 5000);
}

// The serial line the configuration's serial connection uses when it names
// no other: what the window always asked of the transport.
TEST(ConnectionFactory, DefaultSerialLineIsTheReceiversLine) {
    const TSerialParams p;
    EXPECT_EQ(p.NoDataTimeoutMs, 60000);
    EXPECT_EQ(TConnCOM::BaudRates[p.Line.BaudCode], 256000);
    EXPECT_EQ(p.Line.DataBitsCode, 3);
    EXPECT_EQ(p.Line.ParityCode, 0);
    EXPECT_EQ(p.Line.StopBitsCode, 0);
}

} // namespace
