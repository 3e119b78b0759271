#pragma once
// Which of a receiver's configured connections a session uses.
#include "ConnectionParams.h"
#include "DeviceConfig.h"

#include <QString>

enum class TConnKind { None, USB, COM, TCP };

// The selector's entries: "USB", "COM", "TCP"; anything else is None.
[[nodiscard]] TConnKind KindOfText(const QString& Text);
[[nodiscard]] QString TextOfKind(TConnKind Kind);
// Whether the configuration makes a connection of this kind usable.
[[nodiscard]] bool KindUsable(const TDeviceConfig& Config, TConnKind Kind);
// The kind the configuration asks for when the operator picked none: the
// default one (with several, TCP over serial over USB), else the first
// usable of USB, serial, TCP.
[[nodiscard]] TConnKind KindFromConfig(const TDeviceConfig& Config);
// A dotted IPv4 address from the stored 32-bit value (first octet highest).
[[nodiscard]] QString IP2Str(uint32_t Address);
// The parameters of the configuration's connection of this kind (a usable one).
[[nodiscard]] TConnectionParams ParamsFor(const TDeviceConfig& Config, TConnKind Kind);
