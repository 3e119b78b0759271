// The bridge driver over the kernel's tty driver (ftdi_sio): channels are found through sysfs
// and driven through their tty device node in raw mode.
#pragma once

#include "FtdiDriver.h"
#include "FtdiDriverSysfs.h"

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct termios;

class TFtdiLinuxDriver final : public TFtdiDriver {
public:
    // sysRoot is where sysfs is mounted, devRoot where the tty nodes live; tests point both
    // into a temporary folder.
    explicit TFtdiLinuxDriver(std::string sysRoot = "/sys", std::string devRoot = "/dev");
    ~TFtdiLinuxDriver() override;

    TFtdiLinuxDriver(const TFtdiLinuxDriver&) = delete;
    TFtdiLinuxDriver& operator=(const TFtdiLinuxDriver&) = delete;

    // How long Write waits for the tty to take all bytes before it reports a short write.
    void SetWriteTimeout(int ms) { FWriteTimeout = ms; }
    [[nodiscard]] int WriteTimeout() const { return FWriteTimeout; }

    [[nodiscard]] FT_STATUS CreateDeviceInfoList(uint32_t* count) override;
    [[nodiscard]] FT_STATUS GetDeviceInfoList(FT_Device_Info_Node* nodes, uint32_t* count) override;
    [[nodiscard]] FT_STATUS OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) override;
    [[nodiscard]] FT_STATUS SetBaudRate(FT_HANDLE handle, uint32_t baud) override;
    [[nodiscard]] FT_STATUS SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                                   uint8_t parity) override;
    [[nodiscard]] FT_STATUS SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon,
                                           uint8_t xoff) override;
    [[nodiscard]] FT_STATUS GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes) override;
    [[nodiscard]] FT_STATUS GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes,
                                      uint32_t* eventStatus) override;
    [[nodiscard]] FT_STATUS Read(FT_HANDLE handle, void* buffer, uint32_t toRead,
                                 uint32_t* bytesRead) override;
    [[nodiscard]] FT_STATUS Write(FT_HANDLE handle, const void* buffer, uint32_t toWrite,
                                  uint32_t* bytesWritten) override;
    [[nodiscard]] FT_STATUS Purge(FT_HANDLE handle, uint32_t mask) override;
    FT_STATUS Close(FT_HANDLE handle) override;
    [[nodiscard]] TPortOpenFailure LastOpenFailure() const override { return FLastOpenFailure; }

    // The tty settings for the driver's raw line-setting values; false for values the tty
    // layer cannot carry out (tio is then unchanged).
    [[nodiscard]] static bool MapDataCharacteristics(termios& tio, uint8_t wordLength, uint8_t stopBits,
                                                     uint8_t parity);
    [[nodiscard]] static bool MapFlowControl(termios& tio, uint16_t flow, uint8_t xon, uint8_t xoff);

private:
    // An open channel. The descriptor is closed when the last user lets go of it, so a
    // Write in progress on one thread keeps it valid while another thread closes the handle.
    struct TChannelFd {
        explicit TChannelFd(int fd) : Fd(fd) {}
        ~TChannelFd();
        TChannelFd(const TChannelFd&) = delete;
        TChannelFd& operator=(const TChannelFd&) = delete;
        const int Fd;
    };

    [[nodiscard]] std::shared_ptr<TChannelFd> Find(FT_HANDLE handle) const;
    [[nodiscard]] FT_STATUS ChangeLine(FT_HANDLE handle, const std::function<bool(struct termios&)>& change);

    const std::string FSysRoot;
    const std::string FDevRoot;
    std::atomic<int> FWriteTimeout{1000};
    std::atomic<TPortOpenFailure> FLastOpenFailure{TPortOpenFailure::None};

    mutable std::mutex FLock; // guards the two fields below
    std::vector<TFtdiChannel> FList;
    std::map<FT_HANDLE, std::shared_ptr<TChannelFd>> FOpen;
    FT_HANDLE FNextHandle = 1;
};
