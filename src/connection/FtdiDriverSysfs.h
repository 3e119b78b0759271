// Finding the bridge's channels among the kernel's ttys through sysfs.
#pragma once

#include "FtdiDriver.h"

#include <string>
#include <vector>

// One channel of an attached bridge, as the kernel's tty driver presents it.
struct TFtdiChannel {
    FT_Device_Info_Node Node{}; // the device-list entry offered to the transport
    std::string TtyName;        // "ttyUSB0": the device node under /dev
    std::string BaseSerial;     // the bridge's USB serial number, without a channel letter
    int Interface = 0;          // USB interface number: 0 is the first channel
    int ChannelCount = 1;       // channels of the bridge
};

// USB vendor identifier of the bridges this driver lists.
constexpr uint16_t FTDI_VENDOR_ID = 0x0403;

// Lists the bridge channels under sysRoot ("/sys" on a running system): every tty whose
// device sits on a USB interface of a device with the bridge vendor's identifier. A bridge
// with several channels lists one entry per channel whose serial number carries the channel
// letter ("A" for the first, "B" for the second), as the vendor's own driver lists them, so
// serial numbers stored by users stay valid. Entries come in the order of the devices' sysfs
// paths, channels in interface order.
[[nodiscard]] std::vector<TFtdiChannel> EnumerateFtdiChannels(const std::string& sysRoot);

// The channel a serial number names: the entry listed with exactly that serial number, or,
// for the serial number of a multi-channel bridge without a channel letter, its first channel.
// nullptr when nothing matches.
[[nodiscard]] const TFtdiChannel* FindFtdiChannel(const std::vector<TFtdiChannel>& channels,
                                                  const std::string& serial);
