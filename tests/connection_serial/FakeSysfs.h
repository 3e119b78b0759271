// A sysfs tree in a temporary folder, laid out the way the kernel lays out ttys of USB serial
// bridges, modems, built-in UARTs and virtual consoles.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

class TFakeSysfs {
public:
    TFakeSysfs() {
        namespace fs = std::filesystem;
        fs::create_directories(Root() / "class" / "tty");
        fs::create_directories(Root() / "devices" / "platform");
        // Readable by an unprivileged user too (tests that drop privileges read it).
        fs::permissions(Root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    }

    [[nodiscard]] std::filesystem::path Root() const { return FDir.path().toStdString(); }

    // A USB device (for example "1-2") on bus 1 with the given attributes (idVendor, serial, ...).
    std::filesystem::path AddUsbDevice(const std::string& Name,
                                       const std::map<std::string, std::string>& Attrs) {
        const auto dir = Root() / "devices" / "pci0000:00" / "0000:00:14.0" / "usb1" / Name;
        std::filesystem::create_directories(dir);
        for (const auto& [key, value] : Attrs) {
            Write(dir / key, value + "\n");
        }
        return dir;
    }

    // A tty of a USB-serial driver: the tty's device is a port below the USB interface.
    void AddUsbSerialTty(const std::filesystem::path& Device, int Interface, const std::string& Tty) {
        const auto port = InterfaceDir(Device, Interface) / Tty;
        AddTty(port, Tty);
    }

    // A tty of a modem driver: the tty's device is the USB interface itself.
    void AddAcmTty(const std::filesystem::path& Device, int Interface, const std::string& Tty) {
        AddTty(InterfaceDir(Device, Interface), Tty);
    }

    // A built-in UART.
    void AddPlatformTty(const std::string& Tty) {
        AddTty(Root() / "devices" / "platform" / "serial8250", Tty);
    }

    // A virtual console: no device at all.
    void AddVirtualTty(const std::string& Tty) {
        const auto dir = Root() / "devices" / "virtual" / "tty" / Tty;
        std::filesystem::create_directories(dir);
        std::filesystem::create_directory_symlink(dir, Root() / "class" / "tty" / Tty);
    }

private:
    static void Write(const std::filesystem::path& File, const std::string& Text) {
        std::ofstream(File) << Text;
    }

    std::filesystem::path InterfaceDir(const std::filesystem::path& Device, int Interface) {
        const auto dir = Device / (Device.filename().string() + ":1." + std::to_string(Interface));
        std::filesystem::create_directories(dir);
        char number[8];
        std::snprintf(number, sizeof number, "%02x\n", Interface);
        Write(dir / "bInterfaceNumber", number);
        return dir;
    }

    void AddTty(const std::filesystem::path& Device, const std::string& Tty) {
        const auto dir = Device / "tty" / Tty;
        std::filesystem::create_directories(dir);
        std::filesystem::create_directory_symlink(Device, dir / "device");
        std::filesystem::create_directory_symlink(dir, Root() / "class" / "tty" / Tty);
    }

    QTemporaryDir FDir;
};
