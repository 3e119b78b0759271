#pragma once
// The store of a benchmark fleet: N TCP devices in groups of 50, named
// "Transmitter n", with the simulator's password, each placed (address, port,
// rate) by the caller.
#include "DeviceConfig.h"
#include "DeviceStore.h"

#include <functional>

constexpr int kDevicesPerGroup = 50;

// N device records; Place gives device i its address and port.
inline TStoreContent FleetStore(int count, const std::function<void(int, TDeviceConfig&)>& place) {
    TStoreContent content;
    const int groups = (count + kDevicesPerGroup - 1) / kDevicesPerGroup;
    for (int g = 0; g < groups; ++g)
        content.Groups.push_back({g + 1, g, QByteArray("Region ") + QByteArray::number(g + 1)});
    for (int d = 0; d < count; ++d) {
        TDeviceConfig c{};
        GetDefaultDeviceConfig(c);
        c.GID = d / kDevicesPerGroup + 1;
        c.Name.SetText(QStringLiteral("Transmitter %1").arg(d + 1));
        c.Password.SetText(QStringLiteral("0000"));
        c.TCPEnabled = 1;
        c.TCPDefault = 1;
        c.TCPIP = 0xC0000200u + static_cast<uint32_t>(d % 250);
        c.TCPPort = 1234;
        c.RefreshRateB = 1; // basic frames every 100 ms
        place(d, c);
        content.Devices.push_back({d + 1, d % kDevicesPerGroup, DeviceConfigToBytes(c)});
    }
    return content;
}
