/*
 * Walks the kernel's tty class in sysfs and keeps each tty whose device sits on a USB interface of
 * a device with the bridge vendor's identifier, filling a device-list node from that device's
 * attributes. Each tty is resolved upwards in two steps: first to the folder holding
 * bInterfaceNumber, then to the USB device folder holding idVendor. Once all are collected,
 * entries are sorted by device path and interface, and the channel count decides whether serial
 * and description get a channel letter. FindFtdiChannel then looks up a serial number in the
 * returned list; no state outlives a call.
 */
#include "FtdiDriverSysfs.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace {

// First line of a sysfs attribute, without surrounding white space; nullopt when absent.
std::optional<std::string> ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::string line;
    std::getline(in, line);
    // A line that is blank or only white space yields an empty string, not nullopt, so a present
    // but empty attribute stays distinct from a missing file.
    const auto first = line.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return std::string();
    }
    const auto last = line.find_last_not_of(" \t\r\n");
    return line.substr(first, last - first + 1);
}

std::optional<unsigned long> ParseNumber(const std::optional<std::string>& text, int base) {
    if (!text || text->empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text->c_str(), &end, base);
    // Trailing text makes the whole value invalid, for example "0403x" in base 16, rather than
    // yielding the leading digits.
    if (end == text->c_str() || *end != '\0') {
        return std::nullopt;
    }
    return value;
}

bool IsInside(const fs::path& path, const fs::path& root) {
    // Compares whole path components, not characters, so "/sysx/a" is not inside "/sys" even
    // though the string starts with it.
    auto [r, p] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return r == root.end();
}

// Walks up from start (inclusive) to the first folder holding attribute, staying inside root.
std::optional<fs::path> FindUpwards(fs::path start, const fs::path& root, const char* attribute) {
    std::error_code ec;
    // The root itself is never tested, and the check at the bottom stops at the filesystem top,
    // where a path is its own parent.
    for (fs::path dir = std::move(start); IsInside(dir, root) && dir != root; dir = dir.parent_path()) {
        if (fs::exists(dir / attribute, ec)) {
            return dir;
        }
        if (dir == dir.parent_path()) {
            break;
        }
    }
    return std::nullopt;
}

// Device type from the bridge's release number, as the vendor's driver reports it.
uint32_t DeviceTypeFromRelease(unsigned long bcdDevice) {
    // Only the high byte of the release number counts: 0x0600 and 0x06FF both give FT_DEVICE_232R.
    switch (bcdDevice & 0xFF00) {
    case 0x0200:
        return FT_DEVICE_AM;
    case 0x0400:
        return FT_DEVICE_BM;
    case 0x0500:
        return FT_DEVICE_2232C;
    case 0x0600:
        return FT_DEVICE_232R;
    case 0x0700:
        return FT_DEVICE_2232H;
    case 0x0800:
        return FT_DEVICE_4232H;
    case 0x0900:
        return FT_DEVICE_232H;
    default:
        return FT_DEVICE_UNKNOWN;
    }
}

void CopyText(char* dest, size_t capacity, const std::string& text) {
    // Callers pass one less than the Description size, so its last byte stays a terminator; it is
    // zero from the node's value-initialisation.
    std::memset(dest, 0, capacity);
    std::memcpy(dest, text.data(), std::min(capacity, text.size()));
}

struct TFound {
    TFtdiChannel Channel;
    fs::path UsbDevice;
    std::optional<unsigned long> DeclaredInterfaces;
};

} // namespace

std::vector<TFtdiChannel> EnumerateFtdiChannels(const std::string& sysRoot) {
    std::error_code ec;
    // The root is canonicalised so that IsInside compares it with the canonical device paths
    // below.
    const fs::path root = fs::weakly_canonical(fs::path(sysRoot), ec);
    if (ec) {
        return {};
    }
    std::vector<TFound> found;
    for (const auto& entry : fs::directory_iterator(root / "class" / "tty", ec)) {
        std::error_code entryEc;
        // canonical follows the tty's device link into the device tree; a failure means the tty
        // has no device.
        const fs::path device = fs::canonical(entry.path() / "device", entryEc);
        if (entryEc || !IsInside(device, root)) {
            continue; // virtual ttys have no device
        }
        const auto iface = FindUpwards(device, root, "bInterfaceNumber");
        if (!iface) {
            continue; // not on a USB interface (built-in UART, ...)
        }
        // The search starts above the interface folder, so it finds the USB device that owns the
        // interface.
        const auto usb = FindUpwards(iface->parent_path(), root, "idVendor");
        if (!usb) {
            continue;
        }
        const auto vendor = ParseNumber(ReadAttribute(*usb / "idVendor"), 16);
        const auto product = ParseNumber(ReadAttribute(*usb / "idProduct"), 16);
        const auto number = ParseNumber(ReadAttribute(*iface / "bInterfaceNumber"), 16);
        if (!vendor || !product || !number || *vendor != FTDI_VENDOR_ID) {
            continue;
        }
        TFound f;
        f.UsbDevice = *usb;
        f.DeclaredInterfaces = ParseNumber(ReadAttribute(*usb / "bNumInterfaces"), 10);
        TFtdiChannel& c = f.Channel;
        c.TtyName = entry.path().filename().string();
        c.BaseSerial = ReadAttribute(*usb / "serial").value_or(std::string());
        c.Interface = static_cast<int>(*number);
        // Vendor goes in the high 16 bits and product in the low: vendor 0x0403 and product 0x6001
        // give 0x04036001.
        c.Node.ID = (static_cast<uint32_t>(*vendor) << 16) | static_cast<uint32_t>(*product & 0xFFFF);
        c.Node.DeviceType =
            DeviceTypeFromRelease(ParseNumber(ReadAttribute(*usb / "bcdDevice"), 16).value_or(0));
        // sysfs reports speed in Mbit/s, and 480 is USB high speed.
        if (ParseNumber(ReadAttribute(*usb / "speed"), 10).value_or(0) >= 480) {
            c.Node.Flags |= FT_FLAGS_HISPEED;
        }
        // Location: bus and device address, and the channel in the low nibble.
        const auto bus = ParseNumber(ReadAttribute(*usb / "busnum"), 10).value_or(0);
        const auto address = ParseNumber(ReadAttribute(*usb / "devnum"), 10).value_or(0);
        // Bus 1, device 5, interface 0 give (1<<12)|(5<<4)|1 = 0x1051.
        c.Node.LocID =
            static_cast<uint32_t>(((bus & 0xFF) << 12) | ((address & 0xFF) << 4) | ((*number + 1) & 0xF));
        CopyText(c.Node.Description, sizeof c.Node.Description - 1,
                 ReadAttribute(*usb / "product").value_or(std::string()));
        found.push_back(std::move(f));
    }

    // Equal device paths sort next to each other, so a bridge's channels stay together in
    // interface order.
    std::sort(found.begin(), found.end(), [](const TFound& a, const TFound& b) {
        if (a.UsbDevice != b.UsbDevice) {
            return a.UsbDevice < b.UsbDevice;
        }
        return a.Channel.Interface < b.Channel.Interface;
    });

    std::vector<TFtdiChannel> result;
    result.reserve(found.size());
    for (auto& f : found) {
        const auto siblings = std::count_if(found.begin(), found.end(),
                                            [&](const TFound& o) { return o.UsbDevice == f.UsbDevice; });
        TFtdiChannel& c = f.Channel;
        // bNumInterfaces wins when fewer ttys are bound: a two-channel bridge with one tty present
        // still counts 2, so that channel still gets its letter.
        c.ChannelCount = static_cast<int>(std::max<long>(siblings, f.DeclaredInterfaces.value_or(1)));
        std::string serial = c.BaseSerial;
        std::string description(c.Node.Description);
        // Interface 1 turns serial "S" into "SB" and description "D" into "D B". An empty serial
        // stays empty, and interfaces from 26 up get no letter.
        if (c.ChannelCount > 1 && c.Interface < 26) {
            const char letter = static_cast<char>('A' + c.Interface);
            if (!serial.empty()) {
                serial += letter;
            }
            description = description.empty() ? std::string(1, letter) : description + ' ' + letter;
        }
        CopyText(c.Node.SerialNumber, sizeof c.Node.SerialNumber, serial);
        CopyText(c.Node.Description, sizeof c.Node.Description - 1, description);
        result.push_back(std::move(c));
    }
    return result;
}

const TFtdiChannel* FindFtdiChannel(const std::vector<TFtdiChannel>& channels, const std::string& serial) {
    for (const auto& c : channels) {
        if (FtdiNodeSerial(c.Node) == serial) {
            return &c;
        }
    }
    // A bare serial number of a multi-channel bridge names its first channel.
    const TFtdiChannel* first = nullptr;
    for (const auto& c : channels) {
        // An empty serial never matches here. Among the entries sharing the bare serial, the
        // lowest interface wins, whatever the list order.
        if (c.ChannelCount > 1 && !serial.empty() && c.BaseSerial == serial &&
            (first == nullptr || c.Interface < first->Interface)) {
            first = &c;
        }
    }
    return first;
}
