/*
 * Drives a receiver's USB bridge through a TFtdiDriver. DoConnect opens the bridge by serial
 * number, first finding a serial by vendor and product identifier when none is set, then sets up
 * its line. DoRead drains the driver's receive queue on the link's loop, while SendCommand writes
 * on the caller's thread. The open handle is kept in the atomic FT_HANDLE, where 0 means none, and
 * all these paths share it. DoDisconnect and the destructor each swap it to 0 before closing, so
 * only the one that took a handle closes it.
 */
#include "UsbTransport.h"

#include <algorithm>
#include <cstring>

TConnUSBftdi::TConnUSBftdi(bool Silent, std::shared_ptr<TFtdiDriver> Driver, QObject* Parent)
    : TAConnUSB(Silent, Parent), FDriver(Driver ? std::move(Driver) : MakeSystemFtdiDriver()) {}

TConnUSBftdi::~TConnUSBftdi() {
    StopThreads();
    // Ending the thread does not run the disconnect sequence: an open bridge is released here.
    if (const uint32_t h = FT_HANDLE.exchange(0); h != 0) {
        (void)FDriver->Close(h);
    }
}

QString TConnUSBftdi::Serial() const {
    std::lock_guard lock(FPropsLock);
    return QString::fromLatin1(FSerial.data(), static_cast<qsizetype>(FSerial.size()));
}

void TConnUSBftdi::SetSerial(const QString& Value) {
    const QByteArray text = Value.toLatin1();
    std::lock_guard lock(FPropsLock);
    if (FSerial != text.toStdString()) {
        FSerial = text.toStdString();
    }
}

void TConnUSBftdi::SetProperties(const QStringList& Properties) {
    // Identifiers that are not numbers of 16 bits count as absent (0).
    const auto id = [](const QString& text) -> uint16_t {
        bool ok = false;
        const uint value = text.trimmed().toUInt(&ok, 10);
        return ok && value <= 0xFFFF ? static_cast<uint16_t>(value) : 0;
    };
    // A setter runs only when the parsed value differs, so applying the same list again leaves the
    // identifiers untouched.
    if (Properties.size() > 0 && id(Properties[0]) != VID()) {
        SetVID(id(Properties[0]));
    }
    if (Properties.size() > 1 && id(Properties[1]) != PID()) {
        SetPID(id(Properties[1]));
    }
    if (Properties.size() > 2) {
        SetSerial(Properties[2]);
    }
}

bool TConnUSBftdi::HasConnectionParams() const {
    // Example: VID 1027 with PID 0 and no serial is not enough, but a serial alone is.
    return (VID() != 0 && PID() != 0) || !Serial().isEmpty();
}

void TConnUSBftdi::Disconnect(TConnStatus Status) {
    (void)Status;
    // A disconnect asked for while not connected first reports stNotConnected. The base sequence
    // then runs with stDisconnecting, whatever Status was.
    if (!Connected()) {
        RaiseStatus(stNotConnected);
    }
    TConn::Disconnect(stDisconnecting);
}

FT_STATUS TConnUSBftdi::Open() {
    // The serial is copied under the lock, so the lock is not held through enumeration and
    // opening.
    std::string serial;
    {
        std::lock_guard lock(FPropsLock);
        serial = FSerial;
    }
    if (serial.empty()) {
        // Choose by identifiers: the first bridge listed with them.
        const uint32_t id = (static_cast<uint32_t>(VID()) << 16) | PID();
        const auto nodes = EnumerateDevices(id, *FDriver);
        if (nodes.empty()) {
            return FT_DEVICE_NOT_FOUND;
        }
        serial = FtdiNodeSerial(nodes.front());
    }
    // The serial is cut to fit the 50-byte buffer with room for the terminator, so at most 49
    // characters reach OpenEx.
    const size_t n = std::min(serial.size(), sizeof FT_Device_String_Buffer - 1);
    std::memcpy(FT_Device_String_Buffer, serial.data(), n);
    FT_Device_String_Buffer[n] = '\0';
    ::FT_HANDLE handle = 0;
    const FT_STATUS status = FDriver->OpenEx(FT_Device_String_Buffer, FT_OPEN_BY_SERIAL_NUMBER, &handle);
    if (status == FT_OK) {
        // Only a successful open stores the handle; a failed one leaves FT_HANDLE as it was.
        FT_HANDLE.store(handle);
    }
    return status;
}

TConnStatus TConnUSBftdi::DoConnect() {
    const FT_STATUS status = Open();
    if (status != FT_OK) {
        // A bridge not listed is reported as NotFound directly; any other failure takes the
        // driver's own account of its last open.
        const TPortOpenFailure why =
            status == FT_DEVICE_NOT_FOUND ? TPortOpenFailure::NotFound : FDriver->LastOpenFailure();
        SetLastErrorReason(QString::fromStdString(PortOpenFailureReason(why)));
        return stUnableToConnect;
    }
    SetLastErrorReason(QString());
    const uint32_t h = FT_HANDLE.load();
    // The bridge works with these settings or not at all; a refusal shows up as silence.
    (void)FDriver->SetBaudRate(h, BaudRate);
    (void)FDriver->SetDataCharacteristics(h, FT_BITS_8, 1, FT_PARITY_NONE);
    (void)FDriver->SetFlowControl(h, FT_FLOW_NONE, 0, 0);
    // What the bridge received before it was ours is the middle of someone
    // else's conversation (a receiver still streaming to a client gone): the
    // link starts with what comes from now on.
    (void)FDriver->Purge(h, FT_PURGE_RX);
    return stConnected;
}

TConnStatus TConnUSBftdi::DoRead(QByteArray& Data, int32_t& Count) {
    Count = 0;
    const uint32_t h = FT_HANDLE.load();
    uint32_t waiting = 0;
    FT_STATUS status = FDriver->GetQueueStatus(h, &waiting);
    if (status == FT_OK) {
        // Example: with 6000 bytes waiting, this step reads 4096 and the remaining 1904 come in
        // the next step. Data only grows, so a larger buffer from earlier is reused.
        const uint32_t toRead = std::min(waiting, MaxReadBlock);
        if (Data.size() < static_cast<qsizetype>(toRead)) {
            Data.resize(static_cast<qsizetype>(toRead));
        }
        uint32_t got = 0;
        status = FDriver->Read(h, Data.data(), toRead, &got);
        // Count never exceeds what was asked for, even if the driver reports more.
        Count = static_cast<int32_t>(std::min(got, toRead));
    }
    // An empty or failed read alone does not end the link. Only a bridge that also fails GetStatus
    // counts as gone, and Count is then 0.
    if (status != FT_OK || Count < 1) {
        uint32_t rx = 0;
        uint32_t tx = 0;
        uint32_t events = 0;
        if (FDriver->GetStatus(h, &rx, &tx, &events) != FT_OK) {
            Count = 0;
            return stDisconnectedFromDevice;
        }
    }
    return stConnected;
}

TConnStatus TConnUSBftdi::DoWrite() {
    // Always reports stConnected, since the loop has nothing to send.
    return stConnected;
}

TConnStatus TConnUSBftdi::DoDisconnect() {
    // Swapping in 0 makes SendCommand drop commands from now on and keeps the destructor from
    // closing this handle a second time.
    if (const uint32_t h = FT_HANDLE.exchange(0); h != 0) {
        (void)FDriver->Close(h);
    }
    return stDisconnecting;
}

bool TConnUSBftdi::SendCommand(const QByteArray& Data, int32_t Count) {
    const uint32_t h = FT_HANDLE.load();
    if (!Connected() || h == 0 || Data.isEmpty() || Count <= 0) {
        return false; // dropped: the bridge takes commands only while it is open
    }
    // Example: a 10-byte array with Count 4 writes 4 bytes; with Count 20 it writes 10.
    const uint32_t n = static_cast<uint32_t>(std::min<qsizetype>(Data.size(), Count));
    uint32_t written = 0;
    const FT_STATUS status = FDriver->Write(h, Data.constData(), n, &written);
    if (status == FT_OK && written == n) {
        if (!Silent()) {
            OnSend().Raise(this, Data, static_cast<int32_t>(n), ConnDateTimeNow(), SendPID);
        }
        return true;
    }
    // A failed or cut-short write loses the command; a bridge that no longer answers
    // its status ends the connection.
    uint32_t rx = 0;
    uint32_t tx = 0;
    uint32_t events = 0;
    // The handle is compared again so that a write failing just as the link was dropped or
    // reopened does not flag the newer connection.
    if (FDriver->GetStatus(h, &rx, &tx, &events) != FT_OK && FT_HANDLE.load() == h) {
        FWantDisconnect.store(true);
    }
    return false;
}

std::vector<FT_Device_Info_Node> TConnUSBftdi::EnumerateDevices(uint32_t ID) {
    // A fresh system driver is made for each call, so bridges can be listed without any
    // connection.
    const auto driver = MakeSystemFtdiDriver();
    return EnumerateDevices(ID, *driver);
}

std::vector<FT_Device_Info_Node> TConnUSBftdi::EnumerateDevices(uint32_t ID, TFtdiDriver& Driver) {
    uint32_t count = 0;
    if (Driver.CreateDeviceInfoList(&count) != FT_OK || count == 0) {
        return {};
    }
    std::vector<FT_Device_Info_Node> nodes(count);
    uint32_t got = count;
    if (Driver.GetDeviceInfoList(nodes.data(), &got) != FT_OK) {
        return {};
    }
    // Clamping got to count keeps the list within the nodes that were allocated, even if the
    // driver reports more.
    nodes.resize(std::min(got, count));
    std::vector<FT_Device_Info_Node> result;
    // Only nodes whose combined identifier equals ID are kept, in the driver's order.
    std::copy_if(nodes.begin(), nodes.end(), std::back_inserter(result),
                 [ID](const FT_Device_Info_Node& node) { return node.ID == ID; });
    return result;
}
