#pragma once
// A device with its own device window, configured for one simulated receiver
// on loopback TCP with basic frames every 100 ms: what both device-window
// benchmarks measure.
#include "DeviceForm.h"
#include "VantorParser.h"

#include <memory>

inline std::unique_ptr<TDev> MakeSimulatedDevice(quint16 port, const QString& name) {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.Name.SetText(name);
    c.Password.SetText(QStringLiteral("0000"));
    c.TCPEnabled = 1;
    c.TCPDefault = 1;
    c.TCPIP = 0x7F000001;
    c.TCPPort = port;
    c.RefreshRateB = 1; // 100 ms
    auto dev = std::make_unique<TDev>();
    dev->SetPA(std::make_unique<TpaVantor>());
    dev->SetConfig(c);
    dev->SetSilent(false);
    dev->SetForm(TDeviceViewPtr(new TDeviceForm));
    return dev;
}
