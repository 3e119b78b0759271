// Finding bridge channels in sysfs trees laid out as the kernel lays them out.
#include "FakeSysfs.h"
#include "FtdiDriverSysfs.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fixture tree with three kinds of tty. It has a two-channel bridge whose ttys are numbered
// against interface order, a single-channel bridge, and a two-channel bridge with no serial. It
// also has four ttys that are not bridge channels and must not be listed.
class FtdiSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        // A two-channel bridge whose second channel got the lower tty number.
        const auto dual = Sys.AddUsbDevice("1-2", {{"idVendor", "0403"},
                                                   {"idProduct", "6010"},
                                                   {"serial", "FT4XYZ12"},
                                                   {"bNumInterfaces", " 2"},
                                                   {"product", "Dual RS232-HS"},
                                                   {"bcdDevice", "0700"},
                                                   {"speed", "480"},
                                                   {"busnum", "1"},
                                                   {"devnum", "5"}});
        // Interface 1 gets ttyUSB0, so the listing must order channels by interface number, not by
        // tty name.
        Sys.AddUsbSerialTty(dual, 1, "ttyUSB0");
        Sys.AddUsbSerialTty(dual, 0, "ttyUSB1");
        const auto single = Sys.AddUsbDevice("1-3", {{"idVendor", "0403"},
                                                     {"idProduct", "6001"},
                                                     {"serial", "A9QWERTY"},
                                                     {"bNumInterfaces", " 1"},
                                                     {"product", "FT232R USB UART"},
                                                     {"bcdDevice", "0600"},
                                                     {"speed", "12"}});
        Sys.AddUsbSerialTty(single, 0, "ttyUSB2");
        // A two-channel bridge whose EEPROM carries no serial number.
        const auto blank = Sys.AddUsbDevice("1-4", {{"idVendor", "0403"},
                                                    {"idProduct", "6010"},
                                                    {"bNumInterfaces", " 2"},
                                                    {"product", "Dual RS232"}});
        Sys.AddUsbSerialTty(blank, 0, "ttyUSB3");
        Sys.AddUsbSerialTty(blank, 1, "ttyUSB4");
        // Serial ports that are not the bridge: a modem-class board, another maker's
        // USB-serial cable, a built-in UART and a console.
        const auto acm =
            Sys.AddUsbDevice("1-5", {{"idVendor", "2341"}, {"idProduct", "0043"}, {"serial", "85736323"}});
        Sys.AddAcmTty(acm, 0, "ttyACM0");
        // A USB-serial device with a different idVendor and no serial; it must stay out of the
        // list.
        const auto other = Sys.AddUsbDevice("1-6", {{"idVendor", "067b"}, {"idProduct", "2303"}});
        Sys.AddUsbSerialTty(other, 0, "ttyUSB5");
        Sys.AddPlatformTty("ttyS0");
        Sys.AddVirtualTty("tty0");
    }

    TFakeSysfs Sys;
};

TEST_F(FtdiSysfs, ListsEveryBridgeChannelWithChannelLettersInInterfaceOrder) {
    const auto list = EnumerateFtdiChannels(Sys.Root().string());
    struct TExpected {
        const char* Tty;
        const char* Serial;
        const char* Description;
        uint32_t ID;
        uint32_t Type;
        uint32_t Flags;
    };
    // ID joins idVendor and idProduct: "0403" and "6010" give 0x04036010. The blank-serial device
    // has the same ID but no bcdDevice and comes out FT_DEVICE_UNKNOWN. Speed 480 gives
    // FT_FLAGS_HISPEED, speed 12 gives none. Multi-channel descriptions get " A" or " B" appended
    // to product.
    const TExpected expected[] = {
        {"ttyUSB1", "FT4XYZ12A", "Dual RS232-HS A", 0x04036010, FT_DEVICE_2232H, FT_FLAGS_HISPEED},
        {"ttyUSB0", "FT4XYZ12B", "Dual RS232-HS B", 0x04036010, FT_DEVICE_2232H, FT_FLAGS_HISPEED},
        {"ttyUSB2", "A9QWERTY", "FT232R USB UART", 0x04036001, FT_DEVICE_232R, 0},
        {"ttyUSB3", "", "Dual RS232 A", 0x04036010, FT_DEVICE_UNKNOWN, 0},
        {"ttyUSB4", "", "Dual RS232 B", 0x04036010, FT_DEVICE_UNKNOWN, 0},
    };
    ASSERT_EQ(list.size(), std::size(expected));
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected[i].Tty);
        EXPECT_EQ(list[i].TtyName, expected[i].Tty);
        EXPECT_EQ(FtdiNodeSerial(list[i].Node), expected[i].Serial);
        EXPECT_STREQ(list[i].Node.Description, expected[i].Description);
        EXPECT_EQ(list[i].Node.ID, expected[i].ID);
        EXPECT_EQ(list[i].Node.DeviceType, expected[i].Type);
        EXPECT_EQ(list[i].Node.Flags, expected[i].Flags);
        // Nothing is open during enumeration, so every DeviceHandle is 0.
        EXPECT_EQ(list[i].Node.DeviceHandle, 0u);
    }
    // The two channels of one device must get distinct LocID values so they can be told apart.
    EXPECT_NE(list[0].Node.LocID, list[1].Node.LocID);
}

TEST_F(FtdiSysfs, SerialNumberNamesItsChannel) {
    const auto list = EnumerateFtdiChannels(Sys.Root().string());
    struct TCase {
        const char* Serial;
        const char* Tty; // nullptr: nothing matches
    };
    // The empty serial finds ttyUSB3, the first channel of the blank-serial bridge, by the same
    // no-letter rule as FT4XYZ12. 85736323 belongs to the modem-class board, which is never
    // listed.
    const TCase cases[] = {
        {"FT4XYZ12A", "ttyUSB1"}, {"FT4XYZ12B", "ttyUSB0"},
        {"FT4XYZ12", "ttyUSB1"}, // no letter: first channel
        {"FT4XYZ12C", nullptr},   {"A9QWERTY", "ttyUSB2"},
        {"A9QWERTYA", nullptr}, // single channel: no letters
        {"85736323", nullptr},    {"", "ttyUSB3"},
        {"ft4xyz12a", nullptr}, // serials match exactly
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        const TFtdiChannel* found = FindFtdiChannel(list, c.Serial);
        if (c.Tty == nullptr) {
            EXPECT_EQ(found, nullptr);
        } else {
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->TtyName, c.Tty);
        }
    }
}

TEST(FtdiSysfsMissing, NoSysfsListsNothing) {
    // A missing root and an empty tree both give an empty list, not an error.
    EXPECT_TRUE(EnumerateFtdiChannels("/nonexistent/sysfs").empty());
    TFakeSysfs empty;
    EXPECT_TRUE(EnumerateFtdiChannels(empty.Root().string()).empty());
}

TEST(FtdiNodeSerial, StopsAtTheFirstZeroOrAfterSixteenCharacters) {
    FT_Device_Info_Node node{};
    // The copy places a zero after FT12, so the XX after it must not show.
    std::memcpy(node.SerialNumber, "FT12\0XX", 7);
    EXPECT_EQ(FtdiNodeSerial(node), "FT12");
    std::memcpy(node.SerialNumber, "0123456789ABCDEF", 16);
    // All 16 serial bytes are used, leaving no terminator. Setting Description[0] to Z makes any
    // read past 16 bytes show as a trailing Z.
    node.Description[0] = 'Z';
    EXPECT_EQ(FtdiNodeSerial(node), "0123456789ABCDEF");
}

} // namespace
