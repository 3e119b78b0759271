// The USB bridge driver as the USB transport sees it: a small interface shaped like the
// bridge vendor's device-list / open-by-serial / read / write calls, so that the transport
// can run over the kernel's tty driver on Linux and over a fake in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using FT_STATUS = uint32_t;
using FT_HANDLE = uint32_t;

// Driver status codes. Only FT_OK means success; FT_DEVICE_NOT_FOUND (2) is also what the
// transport reports itself when no bridge carries the requested identifiers.
enum : FT_STATUS {
    FT_OK = 0,
    FT_INVALID_HANDLE = 1,
    FT_DEVICE_NOT_FOUND = 2,
    FT_DEVICE_NOT_OPENED = 3,
    FT_IO_ERROR = 4,
    FT_INSUFFICIENT_RESOURCES = 5,
    FT_INVALID_PARAMETER = 6,
    FT_INVALID_BAUD_RATE = 7,
    FT_OTHER_ERROR = 18,
};

// Open flag: the argument of OpenEx is a serial number.
constexpr uint32_t FT_OPEN_BY_SERIAL_NUMBER = 1;

// Raw line-setting values of SetDataCharacteristics and SetFlowControl.
constexpr uint8_t FT_BITS_7 = 7;
constexpr uint8_t FT_BITS_8 = 8;
constexpr uint8_t FT_STOP_BITS_1 = 0;
constexpr uint8_t FT_STOP_BITS_1_5 = 1;
constexpr uint8_t FT_STOP_BITS_2 = 2;
constexpr uint8_t FT_PARITY_NONE = 0;
constexpr uint8_t FT_PARITY_ODD = 1;
constexpr uint8_t FT_PARITY_EVEN = 2;
constexpr uint8_t FT_PARITY_MARK = 3;
constexpr uint8_t FT_PARITY_SPACE = 4;
constexpr uint16_t FT_FLOW_NONE = 0x0000;
constexpr uint16_t FT_FLOW_RTS_CTS = 0x0100;
constexpr uint16_t FT_FLOW_DTR_DSR = 0x0200;
constexpr uint16_t FT_FLOW_XON_XOFF = 0x0400;

// Queues of Purge.
constexpr uint32_t FT_PURGE_RX = 1;
constexpr uint32_t FT_PURGE_TX = 2;

// Flags of a device-list entry.
constexpr uint32_t FT_FLAGS_OPENED = 1;
constexpr uint32_t FT_FLAGS_HISPEED = 2;

// Device types of a device-list entry, from the bridge's release number.
enum : uint32_t {
    FT_DEVICE_BM = 0,
    FT_DEVICE_AM = 1,
    FT_DEVICE_100AX = 2,
    FT_DEVICE_UNKNOWN = 3,
    FT_DEVICE_2232C = 4,
    FT_DEVICE_232R = 5,
    FT_DEVICE_2232H = 6,
    FT_DEVICE_4232H = 7,
    FT_DEVICE_232H = 8,
};

#pragma pack(push, 1)
// One entry of the driver's device list, 100 bytes as the driver fills it.
struct FT_Device_Info_Node {
    uint32_t Flags;
    uint32_t DeviceType;
    uint32_t ID; // vendor identifier in the high 16 bits, product identifier in the low 16
    uint32_t LocID;
    char SerialNumber[16];
    char Description[64];
    uint32_t DeviceHandle;
};
#pragma pack(pop)
static_assert(sizeof(FT_Device_Info_Node) == 100);
static_assert(offsetof(FT_Device_Info_Node, Flags) == 0);
static_assert(offsetof(FT_Device_Info_Node, DeviceType) == 4);
static_assert(offsetof(FT_Device_Info_Node, ID) == 8);
static_assert(offsetof(FT_Device_Info_Node, LocID) == 12);
static_assert(offsetof(FT_Device_Info_Node, SerialNumber) == 16);
static_assert(offsetof(FT_Device_Info_Node, Description) == 32);
static_assert(offsetof(FT_Device_Info_Node, DeviceHandle) == 96);

// The serial number of a list entry as text: up to its first zero byte, at most 16 characters.
[[nodiscard]] std::string FtdiNodeSerial(const FT_Device_Info_Node& node);

// Why opening a port or bridge failed, in terms a user can act on.
enum class TPortOpenFailure {
    None,
    NotFound,            // nothing of that name or serial number is attached
    PermissionDenied,    // the device node exists but this user may not open it
    Busy,                // another program holds it
    NoDescriptors,       // the process is at its open-file limit
    NoSystemDescriptors, // the system's table of open files is full
    Other,
};

// The reason shown to the user for a failure; empty for None and Other.
[[nodiscard]] std::string PortOpenFailureReason(TPortOpenFailure Failure);
// The failure for an errno value that means no descriptor was free; Other for any other.
[[nodiscard]] TPortOpenFailure DescriptorFailure(int Error);

// The driver calls the USB transport makes. List and open run on the link's loop;
// Write runs on the user-interface thread while the loop reads through the
// same handle, so an implementation keeps Read and Write on one handle independent and
// makes Close safe against a Write in progress.
class TFtdiDriver {
public:
    virtual ~TFtdiDriver() = default;

    // Builds the device list and returns the number of entries.
    [[nodiscard]] virtual FT_STATUS CreateDeviceInfoList(uint32_t* count) = 0;
    // Copies up to *count entries of the list built last into nodes; *count becomes the
    // number copied.
    [[nodiscard]] virtual FT_STATUS GetDeviceInfoList(FT_Device_Info_Node* nodes, uint32_t* count) = 0;
    [[nodiscard]] virtual FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) = 0;
    [[nodiscard]] virtual FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) = 0;
    [[nodiscard]] virtual FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength,
                                                           uint8_t stopBits, uint8_t parity) = 0;
    [[nodiscard]] virtual FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon,
                                                   uint8_t xoff) = 0;
    // Number of received bytes waiting to be read.
    [[nodiscard]] virtual FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes) = 0;
    // Receive and transmit queue counts and pending events; fails when the device has gone.
    [[nodiscard]] virtual FT_STATUS GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes,
                                              uint32_t* eventStatus) = 0;
    [[nodiscard]] virtual FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t toRead,
                                         uint32_t* bytesRead) = 0;
    [[nodiscard]] virtual FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t toWrite,
                                          uint32_t* bytesWritten) = 0;
    // Discards what waits in the receive (FT_PURGE_RX) and / or transmit (FT_PURGE_TX) queue.
    [[nodiscard]] virtual FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) = 0;
    virtual FT_STATUS Close(FT_HANDLE handle) = 0;

    // The reason the last OpenEx on this driver failed (None after a successful open).
    [[nodiscard]] virtual TPortOpenFailure LastOpenFailure() const = 0;
};

// The driver for this machine: the kernel's tty driver of the bridge, found through sysfs.
[[nodiscard]] std::shared_ptr<TFtdiDriver> MakeSystemFtdiDriver();
