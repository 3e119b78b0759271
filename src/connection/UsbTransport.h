// The connection to a receiver attached by USB through its bridge chip. Commands are written
// at once on the calling thread; the link's loop only reads.
#pragma once

#include "Conn.h"
#include "FtdiDriver.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A USB connection: the vendor and product identifiers of the device to open.
class TAConnUSB : public TConn {
public:
    explicit TAConnUSB(bool Silent, QObject* Parent = nullptr) : TConn(Silent, Parent) {}

    [[nodiscard]] uint16_t VID() const { return FVID.load(); }
    [[nodiscard]] uint16_t PID() const { return FPID.load(); }
    virtual void SetVID(uint16_t Value) { FVID.store(Value); }
    virtual void SetPID(uint16_t Value) { FPID.store(Value); }

private:
    std::atomic<uint16_t> FVID{0};
    std::atomic<uint16_t> FPID{0};
};

class TConnUSBftdi : public TAConnUSB {
public:
    // Line settings of the receiver's bridge.
    static constexpr uint32_t BaudRate = 115200;
    // Most bytes taken from the driver in one step of the link's loop.
    static constexpr uint32_t MaxReadBlock = 4096;
    // Vendor and product identifier of the receiver's bridge, as EnumerateDevices takes it.
    static constexpr uint32_t ReceiverBridgeID = 0x04036010;

    // Driver: the bridge driver to use; the system's when none is given.
    explicit TConnUSBftdi(bool Silent, std::shared_ptr<TFtdiDriver> Driver = nullptr,
                          QObject* Parent = nullptr);
    ~TConnUSBftdi() override;

    void Disconnect(TConnStatus Status) override;
    // 0: vendor identifier, 1: product identifier (decimal), 2: serial number.
    void SetProperties(const QStringList& Properties) override;
    // Writes the command at once; false when it was not sent.
    bool SendCommand(const QByteArray& Data, int32_t Count) override;

    [[nodiscard]] QString Serial() const;
    void SetSerial(const QString& Value);

    // Why the last attempt to open the bridge failed, in words the user can act on; empty
    // when it opened or failed for no reason the user can help.

    // The attached bridges whose identifier (vendor << 16 | product) is ID, in the driver's
    // order; empty when the driver cannot list them.
    [[nodiscard]] static std::vector<FT_Device_Info_Node> EnumerateDevices(uint32_t ID);
    [[nodiscard]] static std::vector<FT_Device_Info_Node> EnumerateDevices(uint32_t ID, TFtdiDriver& Driver);

    [[nodiscard]] TFtdiDriver& Driver() const { return *FDriver; }

protected:
    TConnStatus DoConnect() override;
    TConnStatus DoRead(QByteArray& Data, int32_t& Count) override;
    TConnStatus DoWrite() override;
    TConnStatus DoDisconnect() override;
    // Both identifiers, or a serial number.
    [[nodiscard]] bool HasConnectionParams() const override;

private:
    [[nodiscard]] FT_STATUS Open();

    const std::shared_ptr<TFtdiDriver> FDriver;
    mutable std::mutex FPropsLock; // FSerial: set on one thread, read on another
    std::string FSerial;           // 8-bit text
    char FT_Device_String_Buffer[50] = {};
    std::atomic<uint32_t> FT_HANDLE{0}; // the driver's handle of the open bridge; 0 = none
};
