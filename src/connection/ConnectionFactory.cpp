/*
 * Turns typed connection parameters into a transport in two visits over the same variant. TMake
 * picks and constructs the concrete class for whichever alternative is held. TApply downcasts a
 * connection to the class matching that alternative and pushes the settings into it, returning
 * false when the class differs. MakeConnection and ApplyConnectionParams both go through TApply,
 * so a fresh connection and a reused one get their settings the same way.
 */
#include "ConnectionFactory.h"

#include "SerialTransport.h"
#include "TcpTransport.h"
#include "UsbTransport.h"

namespace {

struct TApply {
    TConn& Conn;
    bool operator()(const TTcpParams& P) const {
        auto* tcp = dynamic_cast<TConnTCPfun*>(&Conn);
        if (tcp == nullptr)
            return false;
        tcp->SetHost(P.Host);
        tcp->SetPort(P.Port);
        return true;
    }
    bool operator()(const TSerialParams& P) const {
        auto* com = dynamic_cast<TConnCOM*>(&Conn);
        if (com == nullptr)
            return false;
        // Surrounding whitespace is dropped from the port name, so " ttyUSB0 " reaches the
        // transport as "ttyUSB0".
        com->SetPort(P.Port.trimmed());
        com->SetNoDataTimeout(P.NoDataTimeoutMs);
        com->SetLine(P.Line);
        return true;
    }
    bool operator()(const TUsbParams& P) const {
        auto* usb = dynamic_cast<TConnUSBftdi*>(&Conn);
        if (usb == nullptr)
            return false;
        usb->SetVID(P.VendorID);
        usb->SetPID(P.ProductID);
        usb->SetSerial(P.Serial);
        return true;
    }
};

struct TMake {
    bool Silent;
    std::unique_ptr<TConn> operator()(const TTcpParams&) const {
        return std::make_unique<TConnTCPfun>(Silent);
    }
    std::unique_ptr<TConn> operator()(const TSerialParams&) const {
        return std::make_unique<TConnCOM>(Silent);
    }
    std::unique_ptr<TConn> operator()(const TUsbParams&) const {
        return std::make_unique<TConnUSBftdi>(Silent);
    }
};

} // namespace

std::unique_ptr<TConn> MakeConnection(const TConnectionParams& Params, bool Silent) {
    std::unique_ptr<TConn> conn = std::visit(TMake{Silent}, Params);
    (void)ApplyConnectionParams(*conn, Params);
    return conn;
}

bool ApplyConnectionParams(TConn& Conn, const TConnectionParams& Params) {
    return std::visit(TApply{Conn}, Params);
}
