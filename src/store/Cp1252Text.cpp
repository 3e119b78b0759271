/*
 * Converts between Windows-1252 bytes and QString one unit per byte: 0x80-0x9F are looked up in a
 * 32-entry table and every other byte is taken as Latin-1.
 */
#include "Cp1252Text.h"

#include <array>

namespace {

// Code points of bytes 0x80-0x9F; 0 marks the unassigned ones, which keep
// their own value so that they round-trip.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

char16_t ByteToUnit(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) {
        const char16_t mapped = kHighTable[b - 0x80];
        // A zero entry returns the byte unchanged, so an unassigned byte becomes the C1 control of
        // the same value.
        return mapped != 0 ? mapped : char16_t(b);
    }
    return char16_t(b);
}

int UnitToByte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return u;
    }
    for (int i = 0; i < 32; ++i) {
        // The second test sends those C1 controls back to their own bytes, which closes the round
        // trip.
        if (kHighTable[i] == u || (kHighTable[i] == 0 && u == 0x80 + i)) {
            return 0x80 + i;
        }
    }
    return -1;
}

} // namespace

QString FromCp1252(const char* data, int len) {
    QString out;
    if (data == nullptr || len <= 0) {
        return out;
    }
    out.resize(len);
    for (int i = 0; i < len; ++i) {
        out[i] = QChar(ByteToUnit(static_cast<unsigned char>(data[i])));
    }
    return out;
}

QByteArray ToCp1252(const QString& text) {
    QByteArray out;
    out.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = UnitToByte(text.at(i).unicode());
        // A unit with no byte, such as either half of a surrogate pair, becomes '?'.
        out[i] = static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}
