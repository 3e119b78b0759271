/*
 * Implements the bridge driver over the kernel's tty devices: bridges are found by enumerating
 * sysfs under FSysRoot, and a channel is opened as a raw, non-blocking tty under FDevRoot. Each
 * open channel is a reference-counted descriptor wrapper kept in FOpen under an integer handle.
 * Every call looks the handle up under FLock and then works on its own copy of the pointer, so
 * Close can drop the entry while a Read or Write on another thread still holds the descriptor.
 * Line settings go through ChangeLine, which reads the current termios, lets a mapper edit it and
 * writes it back.
 */
#include "FtdiDriverLinux.h"

#include "DescriptorShortage.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

struct TBaud {
    uint32_t Rate;
    speed_t Code;
};

// Only these exact rates are accepted; SetBaudRate rejects any rate between them rather than
// rounding.
constexpr TBaud BAUD_RATES[] = {
    {300, B300},         {600, B600},         {1200, B1200},       {2400, B2400},       {4800, B4800},
    {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},     {115200, B115200},
    {230400, B230400},   {460800, B460800},   {500000, B500000},   {576000, B576000},   {921600, B921600},
    {1000000, B1000000}, {1152000, B1152000}, {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000},
    {3000000, B3000000},
};

// EWOULDBLOCK counts as Busy here; anything unlisted goes through DescriptorFailure, so it ends as
// a descriptor shortage or as Other.
TPortOpenFailure FailureFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
        return TPortOpenFailure::PermissionDenied;
    case EBUSY:
    case EWOULDBLOCK:
        return TPortOpenFailure::Busy;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return TPortOpenFailure::NotFound;
    default:
        return DescriptorFailure(error);
    }
}

} // namespace

std::shared_ptr<TFtdiDriver> MakeSystemFtdiDriver() {
    return std::make_shared<TFtdiLinuxDriver>();
}

TFtdiLinuxDriver::TChannelFd::~TChannelFd() {
    // Exclusive mode stays on a tty whose other side is still open (pseudo-terminals), so it
    // is taken back explicitly; the advisory lock goes with the descriptor.
    ::ioctl(Fd, TIOCNXCL);
    ::close(Fd);
}

TFtdiLinuxDriver::TFtdiLinuxDriver(std::string sysRoot, std::string devRoot)
    : FSysRoot(std::move(sysRoot)), FDevRoot(std::move(devRoot)) {}

TFtdiLinuxDriver::~TFtdiLinuxDriver() = default;

// Returns a shared copy so the caller keeps the descriptor open even if Close removes the entry
// meanwhile; null for an unknown handle.
std::shared_ptr<TFtdiLinuxDriver::TChannelFd> TFtdiLinuxDriver::Find(FT_HANDLE handle) const {
    std::lock_guard lock(FLock);
    const auto it = FOpen.find(handle);
    return it == FOpen.end() ? nullptr : it->second;
}

FT_STATUS TFtdiLinuxDriver::CreateDeviceInfoList(uint32_t* count) {
    if (count == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    // Enumeration runs before the lock is taken, so reading sysfs never holds up calls on open
    // handles; the new list then replaces the old one whole.
    auto list = EnumerateFtdiChannels(FSysRoot);
    std::lock_guard lock(FLock);
    FList = std::move(list);
    *count = static_cast<uint32_t>(FList.size());
    return FT_OK;
}

FT_STATUS TFtdiLinuxDriver::GetDeviceInfoList(FT_Device_Info_Node* nodes, uint32_t* count) {
    if (nodes == nullptr || count == nullptr) {
        return FT_INVALID_PARAMETER;
    }
    std::lock_guard lock(FLock);
    // Copies no more than the caller's capacity or the list built last, e.g. capacity 8 with 3
    // entries copies 3 and sets *count to 3.
    const uint32_t n = std::min<uint32_t>(*count, static_cast<uint32_t>(FList.size()));
    for (uint32_t i = 0; i < n; ++i) {
        nodes[i] = FList[i].Node;
    }
    *count = n;
    return FT_OK;
}

FT_STATUS TFtdiLinuxDriver::OpenEx(const char* arg, uint32_t flags, FT_HANDLE* handle) {
    if (arg == nullptr || handle == nullptr || flags != FT_OPEN_BY_SERIAL_NUMBER) {
        FLastOpenFailure = TPortOpenFailure::Other;
        return FT_INVALID_PARAMETER;
    }
    // The bridge is looked up in a fresh enumeration, not in the list from CreateDeviceInfoList,
    // so one plugged in since is found and one removed since is not.
    const auto channels = EnumerateFtdiChannels(FSysRoot);
    const TFtdiChannel* channel = FindFtdiChannel(channels, arg);
    if (channel == nullptr) {
        // Reading sysfs takes descriptors too: with none free, every bridge looks absent.
        if (const int shortage = ProbeDescriptorShortage(); shortage != 0) {
            FLastOpenFailure = DescriptorFailure(shortage);
            return FT_DEVICE_NOT_OPENED;
        }
        FLastOpenFailure = TPortOpenFailure::NotFound;
        return FT_DEVICE_NOT_FOUND;
    }
    const std::string path = FDevRoot + "/" + channel->TtyName;
    // O_NOCTTY keeps the tty from becoming the controlling terminal; O_NONBLOCK lets Read and
    // Write return instead of waiting on the device.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        FLastOpenFailure = FailureFromErrno(error);
        // Only a missing device gives FT_DEVICE_NOT_FOUND; permission, busy and descriptor
        // failures give FT_DEVICE_NOT_OPENED, with the reason kept in FLastOpenFailure.
        return FLastOpenFailure == TPortOpenFailure::NotFound ? FT_DEVICE_NOT_FOUND : FT_DEVICE_NOT_OPENED;
    }
    // One owner at a time: the advisory lock keeps out other instances and serial-port
    // programs that lock; exclusive mode keeps out other unprivileged openers.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        FLastOpenFailure = error == EWOULDBLOCK ? TPortOpenFailure::Busy : TPortOpenFailure::Other;
        return FT_DEVICE_NOT_OPENED;
    }
    // Wrapped before the remaining setup, so each early return below closes the descriptor, and
    // with it the lock, through the wrapper's destructor.
    auto channelFd = std::make_shared<TChannelFd>(fd);
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) {
        FLastOpenFailure = TPortOpenFailure::Other; // not a tty
        return FT_DEVICE_NOT_OPENED;
    }
    ::ioctl(fd, TIOCEXCL);
    ::cfmakeraw(&tio);
    // Raw mode strips line editing and character translation; CLOCAL ignores the modem lines,
    // CREAD turns the receiver on, and VMIN and VTIME at zero make a read return at once with
    // whatever is waiting, which Read's loop relies on.
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        FLastOpenFailure = FailureFromErrno(errno);
        return FT_DEVICE_NOT_OPENED;
    }
    std::lock_guard lock(FLock);
    // Handle zero is never given out and a value still in use is skipped, e.g. with handle 3 open
    // and FNextHandle at 3 the new handle is 4.
    while (FNextHandle == 0 || FOpen.count(FNextHandle) != 0) {
        ++FNextHandle;
    }
    *handle = FNextHandle++;
    FOpen.emplace(*handle, std::move(channelFd));
    FLastOpenFailure = TPortOpenFailure::None;
    return FT_OK;
}

// A mapper returning false means the request cannot be expressed in termios; the tty is then left
// untouched and the caller gets FT_INVALID_PARAMETER.
FT_STATUS TFtdiLinuxDriver::ChangeLine(FT_HANDLE handle, const std::function<bool(termios&)>& change) {
    const auto channel = Find(handle);
    if (!channel) {
        return FT_INVALID_HANDLE;
    }
    termios tio{};
    if (::tcgetattr(channel->Fd, &tio) != 0) {
        return FT_IO_ERROR;
    }
    if (!change(tio)) {
        return FT_INVALID_PARAMETER;
    }
    return ::tcsetattr(channel->Fd, TCSANOW, &tio) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TFtdiLinuxDriver::SetBaudRate(FT_HANDLE handle, uint32_t baud) {
    const auto* it = std::find_if(std::begin(BAUD_RATES), std::end(BAUD_RATES),
                                  [baud](const TBaud& b) { return b.Rate == baud; });
    if (it == std::end(BAUD_RATES)) {
        // The rate is checked before the handle, so the handle is looked up here only to tell a
        // bad handle from a bad rate.
        return Find(handle) ? FT_INVALID_BAUD_RATE : FT_INVALID_HANDLE;
    }
    return ChangeLine(handle, [code = it->Code](termios& tio) {
        return ::cfsetispeed(&tio, code) == 0 && ::cfsetospeed(&tio, code) == 0;
    });
}

bool TFtdiLinuxDriver::MapDataCharacteristics(termios& tio, uint8_t wordLength, uint8_t stopBits,
                                              uint8_t parity) {
    // All size, stop and parity bits are cleared first so nothing of the previous setting
    // survives, and tio is written only once every field was accepted; e.g. 8 bits, 2 stop bits
    // and even parity give CS8 | CSTOPB | PARENB.
    tcflag_t c = tio.c_cflag & ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    switch (wordLength) {
    case FT_BITS_7:
        c |= CS7;
        break;
    case FT_BITS_8:
        c |= CS8;
        break;
    default:
        return false;
    }
    switch (stopBits) {
    case FT_STOP_BITS_1:
    case FT_STOP_BITS_1_5: // the tty layer has no 1.5; one stop bit is what the peer expects
        break;
    case FT_STOP_BITS_2:
        c |= CSTOPB;
        break;
    default:
        return false;
    }
    switch (parity) {
    case FT_PARITY_NONE:
        break;
    case FT_PARITY_ODD:
        c |= PARENB | PARODD;
        break;
    case FT_PARITY_EVEN:
        c |= PARENB;
        break;
    case FT_PARITY_MARK:
        c |= PARENB | PARODD | CMSPAR;
        break;
    case FT_PARITY_SPACE:
        c |= PARENB | CMSPAR;
        break;
    default:
        return false;
    }
    tio.c_cflag = c;
    return true;
}

bool TFtdiLinuxDriver::MapFlowControl(termios& tio, uint16_t flow, uint8_t xon, uint8_t xoff) {
    // The mode is checked before anything changes, so a rejected mode leaves tio as it was.
    switch (flow) {
    case FT_FLOW_NONE:
    case FT_FLOW_RTS_CTS:
    case FT_FLOW_XON_XOFF:
        break;
    default: // DTR/DSR handshake is not available through the tty layer
        return false;
    }
    // Both handshakes are cleared before one is set, so switching from RTS/CTS to XON/XOFF does
    // not leave the other active.
    tio.c_cflag &= ~CRTSCTS;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (flow == FT_FLOW_RTS_CTS) {
        tio.c_cflag |= CRTSCTS;
    } else if (flow == FT_FLOW_XON_XOFF) {
        tio.c_iflag |= IXON | IXOFF;
        tio.c_cc[VSTART] = xon;
        tio.c_cc[VSTOP] = xoff;
    }
    return true;
}

FT_STATUS TFtdiLinuxDriver::SetDataCharacteristics(FT_HANDLE handle, uint8_t wordLength, uint8_t stopBits,
                                                   uint8_t parity) {
    return ChangeLine(
        handle, [=](termios& tio) { return MapDataCharacteristics(tio, wordLength, stopBits, parity); });
}

FT_STATUS TFtdiLinuxDriver::SetFlowControl(FT_HANDLE handle, uint16_t flow, uint8_t xon, uint8_t xoff) {
    return ChangeLine(handle, [=](termios& tio) { return MapFlowControl(tio, flow, xon, xoff); });
}

FT_STATUS TFtdiLinuxDriver::GetQueueStatus(FT_HANDLE handle, uint32_t* rxBytes) {
    const auto channel = Find(handle);
    if (!channel) {
        return FT_INVALID_HANDLE;
    }
    int waiting = 0;
    // A null output pointer is a parameter error and a failing FIONREAD an I/O error; a negative
    // count is clamped to zero.
    if (rxBytes == nullptr || ::ioctl(channel->Fd, FIONREAD, &waiting) != 0) {
        return rxBytes == nullptr ? FT_INVALID_PARAMETER : FT_IO_ERROR;
    }
    *rxBytes = static_cast<uint32_t>(std::max(waiting, 0));
    return FT_OK;
}

FT_STATUS TFtdiLinuxDriver::GetStatus(FT_HANDLE handle, uint32_t* rxBytes, uint32_t* txBytes,
                                      uint32_t* eventStatus) {
    const auto channel = Find(handle);
    if (!channel) {
        return FT_INVALID_HANDLE;
    }
    // A bridge that was unplugged leaves a hung-up tty: polls report a hang-up and queue
    // queries fail.
    pollfd p{channel->Fd, POLLIN | POLLOUT, 0};
    if (::poll(&p, 1, 0) < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        return FT_IO_ERROR;
    }
    int in = 0;
    int out = 0;
    if (::ioctl(channel->Fd, FIONREAD, &in) != 0 || ::ioctl(channel->Fd, TIOCOUTQ, &out) != 0) {
        return FT_IO_ERROR;
    }
    if (rxBytes != nullptr) {
        *rxBytes = static_cast<uint32_t>(std::max(in, 0));
    }
    if (txBytes != nullptr) {
        *txBytes = static_cast<uint32_t>(std::max(out, 0));
    }
    if (eventStatus != nullptr) {
        *eventStatus = 0;
    }
    return FT_OK;
}

FT_STATUS TFtdiLinuxDriver::Purge(FT_HANDLE handle, uint32_t mask) {
    const auto channel = Find(handle);
    if (!channel) {
        return FT_INVALID_HANDLE;
    }
    const bool rx = (mask & FT_PURGE_RX) != 0;
    const bool tx = (mask & FT_PURGE_TX) != 0;
    if (!rx && !tx) {
        return FT_INVALID_PARAMETER;
    }
    // Mask 3 flushes both queues, 1 only the receive queue and 2 only the transmit queue; other
    // bits are ignored.
    return ::tcflush(channel->Fd, rx && tx ? TCIOFLUSH : rx ? TCIFLUSH : TCOFLUSH) == 0 ? FT_OK : FT_IO_ERROR;
}

FT_STATUS TFtdiLinuxDriver::Read(FT_HANDLE handle, void* buffer, uint32_t toRead, uint32_t* bytesRead) {
    if (bytesRead == nullptr || (buffer == nullptr && toRead > 0)) {
        return FT_INVALID_PARAMETER;
    }
    *bytesRead = 0;
    const auto channel = Find(handle);
    if (!channel) {
        return FT_INVALID_HANDLE;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // Reads until the request is filled or nothing more is waiting, so FT_OK can come with fewer
    // bytes than asked, even none; EINTR simply retries.
    while (*bytesRead < toRead) {
        const ssize_t n = ::read(channel->Fd, out + *bytesRead, toRead - *bytesRead);
        if (n > 0) {
            *bytesRead += static_cast<uint32_t>(n);
        } else if (n == 0 || errno == EAGAIN) {
            break; // nothing more waiting
        } else if (errno != EINTR) {
            return FT_IO_ERROR;
        }
    }
    return FT_OK;
}

FT_STATUS TFtdiLinuxDriver::Write(FT_HANDLE handle, const void* buffer, uint32_t toWrite,
                                  uint32_t* bytesWritten) {
    if (bytesWritten == nullptr || (buffer == nullptr && toWrite > 0)) {
        return FT_INVALID_PARAMETER;
    }
    *bytesWritten = 0;
    const auto channel = Find(handle);
    if (!channel) {
        return FT_INVALID_HANDLE;
    }
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(FWriteTimeout.load());
    const auto* in = static_cast<const uint8_t*>(buffer);
    while (*bytesWritten < toWrite) {
        const ssize_t n = ::write(channel->Fd, in + *bytesWritten, toWrite - *bytesWritten);
        if (n > 0) {
            *bytesWritten += static_cast<uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && errno != EAGAIN) {
            return FT_IO_ERROR;
        }
        // Reached on EAGAIN or a zero-byte write: the time left before the deadline is how long
        // the poll may wait for the tty to take more.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            break; // timed out: a short write, as the caller sees from the count
        }
        pollfd p{channel->Fd, POLLOUT, 0};
        const int r = ::poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno != EINTR) {
            return FT_IO_ERROR;
        }
        // A hang-up or error seen while waiting means the bridge is gone; bytes already written
        // stay counted in *bytesWritten.
        if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
            return FT_IO_ERROR;
        }
    }
    return FT_OK;
}

FT_STATUS TFtdiLinuxDriver::Close(FT_HANDLE handle) {
    std::shared_ptr<TChannelFd> channel;
    {
        std::lock_guard lock(FLock);
        const auto it = FOpen.find(handle);
        if (it == FOpen.end()) {
            return FT_INVALID_HANDLE;
        }
        // The entry is moved out and erased under the lock, but the pointer is released only after
        // the lock is dropped, so FLock is never held while the descriptor closes.
        channel = std::move(it->second);
        FOpen.erase(it);
    }
    return FT_OK; // the descriptor closes when the last user lets go of it
}
