#pragma once
// What it takes to reach a receiver, by transport: typed, so no caller builds
// positional strings, and one factory (ConnectionFactory.h) makes the
// transport from it.
#include <QString>

#include <cstdint>
#include <variant>

// A receiver on the network.
struct TTcpParams {
    QString Host; // dotted IPv4 address or host name
    int32_t Port = 0;
};

// Line settings of a serial port, by the transport's codes.
struct TSerialLine {
    int BaudCode = 15;    // TConnCOM::BaudRates index: 256000 baud, the receiver's line
    int DataBitsCode = 3; // 8 data bits
    int ParityCode = 0;   // none
    int StopBitsCode = 0; // one
    int HardwareFlowCode = 0;
    int SoftwareFlowCode = 0;
    bool operator==(const TSerialLine&) const = default;
};

// A receiver on a serial port (a tty, a pseudo-terminal).
struct TSerialParams {
    QString Port; // as Qt names it (ttyUSB0); opened under /dev/
    // How long the link may stay silent before it counts as lost.
    int NoDataTimeoutMs = 60000;
    TSerialLine Line;
};

// A receiver on its USB bridge, found by serial number (or by vendor and
// product identifier when there is no serial number).
struct TUsbParams {
    QString Serial;
    uint16_t VendorID = 0;
    uint16_t ProductID = 0;
};

using TConnectionParams = std::variant<TTcpParams, TSerialParams, TUsbParams>;
