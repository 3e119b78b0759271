#pragma once
// Colours of stored records: 32-bit values with red in the lowest byte, then
// green, then blue, and 0 in the top byte (#RRGGBB is written 0x00BBGGRR).
//
// Header-only, so the store library itself stays free of QtGui; the windows
// that draw with these colours include it.

#include "DeviceConfig.h"

#include <QColor>

[[nodiscard]] inline QColor TColorToQColor(TColor c) {
    const auto v = static_cast<uint32_t>(c);
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

[[nodiscard]] inline TColor QColorToTColor(const QColor& c) {
    return static_cast<TColor>(uint32_t(c.red()) | (uint32_t(c.green()) << 8) | (uint32_t(c.blue()) << 16));
}
