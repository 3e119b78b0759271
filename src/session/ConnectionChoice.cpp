/*
 * Maps the connection selector's text to a connection kind and back, decides from a receiver's
 * stored configuration which kind is usable and which one to use by default, and builds the
 * connection parameters for a chosen kind. KindFromConfig relies on KindUsable, and ParamsFor on
 * IP2Str for the TCP address.
 */
#include "ConnectionChoice.h"

TConnKind KindOfText(const QString& Text) {
    if (Text == QLatin1String("USB"))
        return TConnKind::USB;
    if (Text == QLatin1String("COM"))
        return TConnKind::COM;
    if (Text == QLatin1String("TCP"))
        return TConnKind::TCP;
    return TConnKind::None;
}

QString TextOfKind(TConnKind Kind) {
    switch (Kind) {
    case TConnKind::USB:
        return QStringLiteral("USB");
    case TConnKind::COM:
        return QStringLiteral("COM");
    case TConnKind::TCP:
        return QStringLiteral("TCP");
    case TConnKind::None:
        break;
    }
    return {};
}

// For TCP only the stored address is checked, so a zero address makes TCP unusable whatever the
// port.
bool KindUsable(const TDeviceConfig& C, TConnKind Kind) {
    switch (Kind) {
    case TConnKind::USB:
        return C.USBEnabled != 0 && C.USBSerial.Len > 0;
    case TConnKind::COM:
        return C.COMEnabled != 0 && C.COMName.Len > 0;
    case TConnKind::TCP:
        return C.TCPEnabled != 0 && C.TCPIP != 0;
    case TConnKind::None:
        break;
    }
    return false;
}

TConnKind KindFromConfig(const TDeviceConfig& C) {
    const bool usb = KindUsable(C, TConnKind::USB);
    const bool com = KindUsable(C, TConnKind::COM);
    const bool tcp = KindUsable(C, TConnKind::TCP);
    TConnKind kind = TConnKind::None;
    // With several defaults the later one wins: TCP over serial over USB.
    if (usb && C.USBDefault != 0)
        kind = TConnKind::USB;
    if (com && C.COMDefault != 0)
        kind = TConnKind::COM;
    if (tcp && C.TCPDefault != 0)
        kind = TConnKind::TCP;
    // When no usable kind is marked default, the first usable one in the order USB, COM, TCP is
    // taken; for example, with only COM and TCP usable and neither default, the result is COM.
    if (kind != TConnKind::None)
        return kind;
    if (usb)
        return TConnKind::USB;
    if (com)
        return TConnKind::COM;
    if (tcp)
        return TConnKind::TCP;
    return TConnKind::None;
}

QString IP2Str(uint32_t Address) {
    return QString::asprintf("%d.%d.%d.%d", static_cast<int>((Address >> 24) & 0xFF),
                             static_cast<int>((Address >> 16) & 0xFF),
                             static_cast<int>((Address >> 8) & 0xFF), static_cast<int>(Address & 0xFF));
}

// Only the port name is set for serial; every other serial setting keeps the default of
// TSerialParams.
TConnectionParams ParamsFor(const TDeviceConfig& C, TConnKind Kind) {
    switch (Kind) {
    case TConnKind::USB:
        return TUsbParams{C.USBSerial.Text(), 0, 0};
    case TConnKind::COM: {
        TSerialParams serial;
        serial.Port = C.COMName.Text();
        return serial;
    }
    // None also falls through to here, so it gets TCP parameters built from whatever address and
    // port are stored.
    case TConnKind::TCP:
    case TConnKind::None:
        break;
    }
    return TTcpParams{IP2Str(C.TCPIP), C.TCPPort};
}
