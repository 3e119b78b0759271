// The bridge driver over real ttys: pseudo-terminals stand in for the bridge's two channels,
// a fake sysfs tree and a device folder of links point the driver at them.
#include "FakeSysfs.h"
#include "FtdiDriverLinux.h"
#include "Pty.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

namespace {

// Fixture that lists two bridge devices in a fake sysfs tree. The first has two channels, serial
// FT1, on ttyUSB0 and ttyUSB1. The second has one channel on ttyUSB9. The device folder links only
// ttyUSB0 and ttyUSB1, to pseudo-terminals A and B, so bytes the driver moves on a channel appear
// on A or B. Members are built in declaration order before SetUp runs, so A and B already have
// paths when they are linked.
class FtdiLinux : public ::testing::Test {
protected:
    void SetUp() override {
        // bNumInterfaces of 2 makes the driver list two lettered channels for this device.
        // Together with the stale device that gives three entries.
        const auto dual = Sys.AddUsbDevice(
            "1-2", {{"idVendor", "0403"}, {"idProduct", "6010"}, {"serial", "FT1"}, {"bNumInterfaces", "2"}});
        Sys.AddUsbSerialTty(dual, 0, "ttyUSB0");
        Sys.AddUsbSerialTty(dual, 1, "ttyUSB1");
        // Listed by the kernel but its device node is gone.
        const auto stale =
            Sys.AddUsbDevice("1-3", {{"idVendor", "0403"}, {"idProduct", "6001"}, {"serial", "GONE"}});
        // ttyUSB9 gets no link in Dev, so this device exists in sysfs only. Opening its serial
        // GONE must fail as NotFound.
        Sys.AddUsbSerialTty(stale, 0, "ttyUSB9");
        // Others get read and search rights on the folder. A child that has switched to another
        // user can then still follow the links, so any denial it meets comes from the tty itself.
        std::filesystem::permissions(Dev.path().toStdString(), std::filesystem::perms::owner_all |
                                                                   std::filesystem::perms::others_read |
                                                                   std::filesystem::perms::others_exec);
        // The link names match the tty names in sysfs, which is how the driver's lookup by tty
        // name reaches the pseudo-terminals.
        std::filesystem::create_symlink(A.Path(), Dev.path().toStdString() + "/ttyUSB0");
        std::filesystem::create_symlink(B.Path(), Dev.path().toStdString() + "/ttyUSB1");
    }

    // Each call builds an independent driver over the same two trees. OpenFailuresSayWhy uses a
    // second one to show that a channel held by one instance is busy for another.
    [[nodiscard]] std::unique_ptr<TFtdiLinuxDriver> MakeDriver() const {
        return std::make_unique<TFtdiLinuxDriver>(Sys.Root().string(), Dev.path().toStdString());
    }

    // Uses EXPECT rather than ASSERT so that it can return a value. If opening fails, the test
    // carries on with whatever handle came back, possibly 0.
    FT_HANDLE Open(TFtdiLinuxDriver& Driver, const char* Serial) {
        FT_HANDLE h = 0;
        EXPECT_EQ(Driver.OpenEx(Serial, FT_OPEN_BY_SERIAL_NUMBER, &h), FT_OK) << Serial;
        EXPECT_NE(h, 0u);
        return h;
    }

    // Bytes the driver holds for reading, waiting for the pseudo-terminal to pass them on.
    static uint32_t WaitForQueue(TFtdiLinuxDriver& Driver, FT_HANDLE H, uint32_t Count) {
        uint32_t waiting = 0;
        // Polls up to 2000 times, 1 ms apart, so about two seconds at most. It stops as soon as
        // Count bytes wait. The last count is returned even if it is short, and a failing
        // GetQueueStatus gives 0.
        for (int i = 0; i < 2000 && waiting < Count; ++i) {
            if (Driver.GetQueueStatus(H, &waiting) != FT_OK) {
                return 0;
            }
            if (waiting < Count) {
                ::usleep(1000);
            }
        }
        return waiting;
    }

    // Temporary sysfs tree whose root is given to every driver.
    TFakeSysfs Sys;
    // Device folder holding the ttyUSB links; the driver opens ttys by name inside it.
    QTemporaryDir Dev;
    // Stands for channel A of the bridge, reached as ttyUSB0.
    TPty A;
    // Stands for channel B of the bridge, reached as ttyUSB1.
    TPty B;
};

TEST_F(FtdiLinux, ListsTheAttachedChannels) {
    auto driver = MakeDriver();
    uint32_t count = 0;
    // The count is 3: FT1A, FT1B and the stale single-channel device, which sysfs still lists.
    ASSERT_EQ(driver->CreateDeviceInfoList(&count), FT_OK);
    ASSERT_EQ(count, 3u);
    FT_Device_Info_Node nodes[3]{};
    uint32_t room = 2; // a caller may take fewer entries than listed
    // Only as many entries as room allows are filled, and room comes back as the number filled.
    // nodes[2] stays zeroed, so its serial reads as empty.
    ASSERT_EQ(driver->GetDeviceInfoList(nodes, &room), FT_OK);
    EXPECT_EQ(room, 2u);
    // The device serial FT1 gets a channel letter per interface, in interface order: FT1A for
    // interface 0, FT1B for interface 1.
    EXPECT_EQ(FtdiNodeSerial(nodes[0]), "FT1A");
    EXPECT_EQ(FtdiNodeSerial(nodes[1]), "FT1B");
    EXPECT_EQ(FtdiNodeSerial(nodes[2]), "");
}

TEST_F(FtdiLinux, MovesBytesBothWaysOnTheChannelTheSerialNames) {
    auto driver = MakeDriver();
    struct TCase {
        const char* Serial;
        TPty* Channel;
    };
    // The bare device serial FT1 opens the first channel, so it is expected on A.
    const TCase cases[] = {{"FT1A", &A}, {"FT1B", &B}, {"FT1", &A}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        const FT_HANDLE h = Open(*driver, c.Serial);
        uint32_t written = 0;
        ASSERT_EQ(driver->Write(h, "ping", 4, &written), FT_OK);
        EXPECT_EQ(written, 4u);
        // ReceiveExactly reads from the pseudo-terminal side, proving that Write reached the tty
        // the serial named and not the other one.
        EXPECT_EQ(c.Channel->ReceiveExactly(4), QByteArray("ping"));

        // The explicit length 8 keeps the leading zero byte. The zero, 0xFF and CR LF check that
        // the raw line passes every byte unchanged on the way in.
        c.Channel->Send(QByteArray("\x00\xFFpong\r\n", 8));
        ASSERT_EQ(WaitForQueue(*driver, h, 8), 8u);
        char buf[16] = {};
        uint32_t got = 0;
        ASSERT_EQ(driver->Read(h, buf, sizeof buf, &got), FT_OK); // asks for more than waits
        EXPECT_EQ(QByteArray(buf, static_cast<qsizetype>(got)), QByteArray("\x00\xFFpong\r\n", 8));
        // A zero-length read is accepted and reports 0 bytes rather than failing.
        ASSERT_EQ(driver->Read(h, buf, 0, &got), FT_OK);
        EXPECT_EQ(got, 0u);
        // All three start at 9, so a value GetStatus left unwritten would show. After the read
        // drained the queue, rx must be 0.
        uint32_t rx = 9;
        uint32_t tx = 9;
        uint32_t events = 9;
        EXPECT_EQ(driver->GetStatus(h, &rx, &tx, &events), FT_OK);
        EXPECT_EQ(rx, 0u);
        // Closing at the end of each case frees A, so the FT1 case can open it again after FT1A.
        EXPECT_EQ(driver->Close(h), FT_OK);
    }
}

TEST_F(FtdiLinux, AppliesLineSettingsToTheTty) {
    auto driver = MakeDriver();
    const FT_HANDLE h = Open(*driver, "FT1A");
    termios tio{};
    // What the USB transport sets: 115200 baud, 8 bits, one stop bit, no parity, no handshake.
    ASSERT_EQ(driver->SetBaudRate(h, 115200), FT_OK);
    // FT_STOP_BITS_1_5 maps to no CSTOPB, as the mapping test below shows, so the one-stop-bit
    // check further down holds.
    ASSERT_EQ(driver->SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1_5, FT_PARITY_NONE), FT_OK);
    ASSERT_EQ(driver->SetFlowControl(h, FT_FLOW_NONE, 0, 0), FT_OK);
    // Settings are read back from the tty itself, so this checks what reached the terminal, not
    // what the driver remembers.
    ASSERT_EQ(::tcgetattr(A.Slave(), &tio), 0);
    EXPECT_EQ(::cfgetospeed(&tio), static_cast<speed_t>(B115200));
    EXPECT_EQ(tio.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(tio.c_cflag & (CSTOPB | PARENB | CRTSCTS), 0u);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), 0u);
    EXPECT_EQ(tio.c_lflag & (ICANON | ECHO | ISIG), 0u); // raw: bytes pass untouched

    // A pseudo-terminal keeps 8 bits without parity whatever it is told; the rest shows.
    ASSERT_EQ(driver->SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_2, FT_PARITY_NONE), FT_OK);
    // RTS/CTS sets CRTSCTS, seen alongside the CSTOPB that two stop bits set.
    ASSERT_EQ(driver->SetFlowControl(h, FT_FLOW_RTS_CTS, 0, 0), FT_OK);
    ASSERT_EQ(::tcgetattr(A.Slave(), &tio), 0);
    EXPECT_EQ(tio.c_cflag & (CSTOPB | CRTSCTS), static_cast<tcflag_t>(CSTOPB | CRTSCTS));
    // Switching to XON/XOFF clears the CRTSCTS set just before; the modes replace each other
    // rather than add up.
    ASSERT_EQ(driver->SetFlowControl(h, FT_FLOW_XON_XOFF, 0x11, 0x13), FT_OK);
    ASSERT_EQ(::tcgetattr(A.Slave(), &tio), 0);
    EXPECT_EQ(tio.c_iflag & (IXON | IXOFF), static_cast<tcflag_t>(IXON | IXOFF));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);

    // What the tty layer cannot do is refused, not silently ignored.
    EXPECT_EQ(driver->SetBaudRate(h, 123456), FT_INVALID_BAUD_RATE);
    // Word length 5, stop value 3 and parity 5 are each outside the values the mapper accepts.
    EXPECT_EQ(driver->SetDataCharacteristics(h, 5, FT_STOP_BITS_1, FT_PARITY_NONE), FT_INVALID_PARAMETER);
    EXPECT_EQ(driver->SetDataCharacteristics(h, FT_BITS_8, 3, FT_PARITY_NONE), FT_INVALID_PARAMETER);
    EXPECT_EQ(driver->SetDataCharacteristics(h, FT_BITS_8, FT_STOP_BITS_1, 5), FT_INVALID_PARAMETER);
    EXPECT_EQ(driver->SetFlowControl(h, FT_FLOW_DTR_DSR, 0, 0), FT_INVALID_PARAMETER);
}

// Tests the static mappers on a bare termios, without any tty, so every mode can be checked,
// including those a pseudo-terminal would not keep.
TEST(FtdiLineSettings, DriverValuesMapToTtyFlags) {
    struct TCase {
        uint8_t Word, Stop, Parity;
        tcflag_t Expected; // CSIZE, CSTOPB and parity bits
    };
    const TCase cases[] = {
        {FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_NONE, CS8},
        {FT_BITS_8, FT_STOP_BITS_1_5, FT_PARITY_NONE, CS8},
        {FT_BITS_7, FT_STOP_BITS_2, FT_PARITY_EVEN, CS7 | CSTOPB | PARENB},
        {FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_ODD, CS8 | PARENB | PARODD},
        {FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_MARK, CS8 | PARENB | PARODD | CMSPAR},
        {FT_BITS_8, FT_STOP_BITS_1, FT_PARITY_SPACE, CS8 | PARENB | CMSPAR},
    };
    const tcflag_t mask = CSIZE | CSTOPB | PARENB | PARODD | CMSPAR;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Word) << '/' << int(c.Stop) << '/' << int(c.Parity));
        termios tio{};
        // Every bit under mask starts set, plus CREAD and CLOCAL. A case passes only if the mapper
        // clears the bits it does not want and leaves bits outside mask alone.
        tio.c_cflag = CS5 | CSTOPB | PARENB | PARODD | CMSPAR | CREAD | CLOCAL;
        ASSERT_TRUE(TFtdiLinuxDriver::MapDataCharacteristics(tio, c.Word, c.Stop, c.Parity));
        EXPECT_EQ(tio.c_cflag & mask, c.Expected);
        EXPECT_EQ(tio.c_cflag & (CREAD | CLOCAL), static_cast<tcflag_t>(CREAD | CLOCAL));
    }
    const TCase refused[] = {{5, FT_STOP_BITS_1, FT_PARITY_NONE, 0},
                             {FT_BITS_8, 3, FT_PARITY_NONE, 0},
                             {FT_BITS_8, FT_STOP_BITS_1, 5, 0}};
    for (const auto& c : refused) {
        termios tio{};
        // A refused mapping must leave the termios exactly as it was, so nothing half-applied
        // reaches the tty.
        tio.c_cflag = CS8 | CREAD;
        EXPECT_FALSE(TFtdiLinuxDriver::MapDataCharacteristics(tio, c.Word, c.Stop, c.Parity));
        EXPECT_EQ(tio.c_cflag, static_cast<tcflag_t>(CS8 | CREAD));
    }
    termios tio{};
    tio.c_cflag = CRTSCTS;
    // Refused flow control leaves CRTSCTS in place as well.
    EXPECT_FALSE(TFtdiLinuxDriver::MapFlowControl(tio, FT_FLOW_DTR_DSR, 0, 0));
    EXPECT_EQ(tio.c_cflag, static_cast<tcflag_t>(CRTSCTS));
    // XON/XOFF clears CRTSCTS and stores the two given characters as VSTART and VSTOP.
    ASSERT_TRUE(TFtdiLinuxDriver::MapFlowControl(tio, FT_FLOW_XON_XOFF, 0x11, 0x13));
    EXPECT_EQ(tio.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(tio.c_cc[VSTART], 0x11);
    EXPECT_EQ(tio.c_cc[VSTOP], 0x13);
}

TEST_F(FtdiLinux, OpenFailuresSayWhy) {
    auto driver = MakeDriver();
    FT_HANDLE h = 0;
    EXPECT_EQ(driver->OpenEx("NOPE", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver->LastOpenFailure(), TPortOpenFailure::NotFound);
    // A device listed in sysfs whose tty cannot be found in the device folder counts as NotFound,
    // the same as an unknown serial.
    EXPECT_EQ(driver->OpenEx("GONE", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_FOUND);
    EXPECT_EQ(driver->LastOpenFailure(), TPortOpenFailure::NotFound);
    EXPECT_EQ(driver->OpenEx("FT1A", 2, &h), FT_INVALID_PARAMETER); // only serial numbers open

    // Another holder: a second instance, then a serial-port program that locks the tty.
    const FT_HANDLE held = Open(*driver, "FT1A");
    auto other = MakeDriver();
    // An open handle in another driver instance makes the channel busy, reported as
    // FT_DEVICE_NOT_OPENED with Busy rather than as not found.
    EXPECT_EQ(other->OpenEx("FT1A", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(other->LastOpenFailure(), TPortOpenFailure::Busy);
    EXPECT_EQ(driver->Close(held), FT_OK);
    // Once the holder closes, the other instance opens. A successful open resets LastOpenFailure
    // to None.
    const FT_HANDLE reopened = Open(*other, "FT1A");
    EXPECT_EQ(other->LastOpenFailure(), TPortOpenFailure::None);
    EXPECT_EQ(other->Close(reopened), FT_OK);

    // O_NOCTTY keeps the test process from taking B as its controlling terminal.
    const int locker = ::open(B.Path().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(locker, 0);
    // An exclusive flock held through a descriptor the driver does not own must also make FT1B
    // busy.
    ASSERT_EQ(::flock(locker, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(driver->OpenEx("FT1B", FT_OPEN_BY_SERIAL_NUMBER, &h), FT_DEVICE_NOT_OPENED);
    EXPECT_EQ(driver->LastOpenFailure(), TPortOpenFailure::Busy);
    ::close(locker);
    // With the locker's descriptor closed, its lock is gone and FT1B opens again.
    EXPECT_EQ(driver->Close(Open(*driver, "FT1B")), FT_OK);
}

TEST_F(FtdiLinux, PermissionDeniedIsToldApart) {
    // The tty belongs to someone else: as an unprivileged user in a child process when the
    // test runs as root, else by taking the owner's own rights away.
    const bool root = ::geteuid() == 0;
    // Root passes mode bits, so with 0600 the child switches to another user. Without root, mode 0
    // shuts out even the owner.
    ASSERT_EQ(::chmod(A.Path().c_str(), root ? 0600 : 0), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child reports through its exit status: 100 if switching user failed, 101 for any status
    // other than FT_DEVICE_NOT_OPENED, else the failure value. _exit skips destructors, so the
    // child never removes the parent's temporary directories.
    if (child == 0) {
        if (root && (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
            ::_exit(100);
        }
        TFtdiLinuxDriver driver(Sys.Root().string(), Dev.path().toStdString());
        FT_HANDLE h = 0;
        const FT_STATUS status = driver.OpenEx("FT1A", FT_OPEN_BY_SERIAL_NUMBER, &h);
        ::_exit(status == FT_DEVICE_NOT_OPENED ? static_cast<int>(driver.LastOpenFailure()) : 101);
    }
    int status = 0;
    // The parent waits for that one child and reads the failure value from its exit status.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TPortOpenFailure::PermissionDenied));
    EXPECT_EQ(PortOpenFailureReason(TPortOpenFailure::PermissionDenied),
              "permission denied: add your user to the dialout group");
}

// With no descriptor free, the bridge is not "not found" (its sysfs entries cannot be read
// either) but short of descriptors, which the user is told with the limit. In a child
// process, whose limit and descriptors end with it.
TEST_F(FtdiLinux, NoFreeDescriptorIsToldApart) {
    // Runs in a child, so the lowered limit and the descriptors used up end with it.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Finds the highest open descriptor in /proc/self/fd, starting from 2. The entries "." and
        // ".." give 0 through atoi and change nothing.
        int highest = 2;
        if (DIR* fds = ::opendir("/proc/self/fd")) {
            while (const dirent* e = ::readdir(fds)) {
                highest = std::max(highest, std::atoi(e->d_name));
            }
            ::closedir(fds);
        }
        // The driver is built before the limit is lowered, so only OpenEx runs short of
        // descriptors.
        TFtdiLinuxDriver driver(Sys.Root().string(), Dev.path().toStdString());
        rlimit low{};
        ::getrlimit(RLIMIT_NOFILE, &low);
        // Setting the limit to highest plus 4 leaves a few free numbers. The loop below then takes
        // all of them with /dev/null until open fails.
        low.rlim_cur = static_cast<rlim_t>(highest) + 4;
        if (::setrlimit(RLIMIT_NOFILE, &low) != 0) {
            ::_exit(100);
        }
        while (::open("/dev/null", O_RDONLY) >= 0) {
        }
        // Only EMFILE shows the process's own table is full, the case under test; any other errno
        // exits with 101.
        if (errno != EMFILE) {
            ::_exit(101);
        }
        FT_HANDLE h = 0;
        const FT_STATUS status = driver.OpenEx("FT1A", FT_OPEN_BY_SERIAL_NUMBER, &h);
        ::_exit(status == FT_DEVICE_NOT_OPENED ? static_cast<int>(driver.LastOpenFailure()) : 102);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), static_cast<int>(TPortOpenFailure::NoDescriptors));
    rlimit now{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &now), 0);
    // The reason quotes the soft limit, so it is compared with the parent's current limit. For
    // example, a limit of 1024 gives "...at its limit of 1024 open files".
    EXPECT_EQ(PortOpenFailureReason(TPortOpenFailure::NoDescriptors),
              "no free file descriptors: the process is at its limit of " + std::to_string(now.rlim_cur) +
                  " open files");
    EXPECT_EQ(PortOpenFailureReason(TPortOpenFailure::NoSystemDescriptors),
              "no free file descriptors: the system's table of open files is full");
}

TEST_F(FtdiLinux, AWriteThePeerDoesNotTakeEndsShortAfterTheTimeout) {
    auto driver = MakeDriver();
    driver->SetWriteTimeout(20);
    const FT_HANDLE h = Open(*driver, "FT1A");
    // 4 << 20 is 4194304 bytes. Nobody reads A, so the write stalls. It must return FT_OK with the
    // part that went out, more than 0 and less than all.
    const QByteArray big(4 << 20, 'x');
    uint32_t written = 0;
    ASSERT_EQ(driver->Write(h, big.constData(), static_cast<uint32_t>(big.size()), &written), FT_OK);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, static_cast<uint32_t>(big.size()));
}

TEST_F(FtdiLinux, AVanishedTtyFailsItsStatusQueries) {
    auto driver = MakeDriver();
    const FT_HANDLE h = Open(*driver, "FT1A");
    uint32_t rx = 0;
    uint32_t tx = 0;
    uint32_t events = 0;
    ASSERT_EQ(driver->GetStatus(h, &rx, &tx, &events), FT_OK);
    A.CloseMaster(); // the tty hangs up, as when the bridge is unplugged
    // After the hangup, status, queue and write queries all fail, yet Close still succeeds, so the
    // handle can be released.
    EXPECT_NE(driver->GetStatus(h, &rx, &tx, &events), FT_OK);
    EXPECT_NE(driver->GetQueueStatus(h, &rx), FT_OK);
    uint32_t written = 0;
    EXPECT_NE(driver->Write(h, "x", 1, &written), FT_OK);
    EXPECT_EQ(driver->Close(h), FT_OK);
}

TEST_F(FtdiLinux, ClosedOrUnknownHandlesAreRefused) {
    auto driver = MakeDriver();
    const FT_HANDLE h = Open(*driver, "FT1A");
    ASSERT_EQ(driver->Close(h), FT_OK);
    char buf[4];
    uint32_t n = 0;
    uint32_t rx = 0;
    // A closed handle is forgotten: closing it a second time, and every other call on it, gives
    // FT_INVALID_HANDLE.
    EXPECT_EQ(driver->Close(h), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->Read(h, buf, sizeof buf, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->Write(h, buf, sizeof buf, &n), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->GetQueueStatus(h, &rx), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->GetStatus(h, &rx, &rx, &rx), FT_INVALID_HANDLE);
    EXPECT_EQ(driver->SetBaudRate(h, 115200), FT_INVALID_HANDLE);
    // Handle 0, which Open never returns, is refused the same way.
    EXPECT_EQ(driver->GetQueueStatus(0, &rx), FT_INVALID_HANDLE);
}

} // namespace
