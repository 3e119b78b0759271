#pragma once
// 8-bit text of stored and wire records.
//
// Receivers and the device store keep text as single bytes in the Windows-1252
// code page. The conversion is fixed and table-driven (not the C library's
// iconv, which rejects the five unassigned bytes 0x81, 0x8D, 0x8F, 0x90, 0x9D):
// 0x80-0x9F go through one 32-entry table and every other byte is Latin-1, so
// every byte string survives a round trip through QString unchanged.

#include <QByteArray>
#include <QString>

// Bytes in Windows-1252 to text. Unassigned bytes map to the C1 control
// character of the same value, which maps back to the same byte.
[[nodiscard]] QString FromCp1252(const char* data, int len);
[[nodiscard]] inline QString FromCp1252(const QByteArray& bytes) {
    return FromCp1252(bytes.constData(), static_cast<int>(bytes.size()));
}

// Text to Windows-1252 bytes, one byte per UTF-16 unit; characters outside the
// code page become '?'.
[[nodiscard]] QByteArray ToCp1252(const QString& text);
