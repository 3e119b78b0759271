// The configuration record is a file format: these tests pin its bytes.
#include "DeviceConfig.h"
#include "TColor.h"

#include <gtest/gtest.h>

#include <QtEndian>
#include <cstring>
#include <functional>

namespace {

// Reads a little-endian 32-bit integer at a byte offset of the serialised record; the caller keeps
// off + 4 within the array.
int32_t I32At(const QByteArray& b, int off) {
    return qFromLittleEndian<int32_t>(b.constData() + off);
}
// The same for an eight-byte little-endian double, read at any offset because the record has no
// alignment.
double F64At(const QByteArray& b, int off) {
    return qFromLittleEndian<double>(b.constData() + off);
}

} // namespace

// The expected image is laid out by hand: caller fields fill bytes 0..381, then four presets of 13
// bytes each (a four-byte value, a length byte and eight caption bytes) from 383, 28 colour
// entries of five bytes from 435, five integers from 575 and six doubles from 595, and 595 + 6 * 8
// = 643.
TEST(DeviceConfig, DefaultRecordByteForByte) {
    TDeviceConfig config;
    std::memset(&config, 0, sizeof config);
    GetDefaultDeviceConfig(config);
    const QByteArray b = DeviceConfigToBytes(config);
    // The record has a fixed size of 643 bytes, and every offset below depends on it.
    ASSERT_EQ(b.size(), 643);

    // Build the expected image independently from the offsets of the layout.
    QByteArray want(643, '\0');
    auto put32 = [&](int off, int32_t v) { qToLittleEndian<int32_t>(v, want.data() + off); };
    auto putF = [&](int off, double v) { qToLittleEndian<double>(v, want.data() + off); };
    want[382] = 1; // UsePSForPreset
    // The presets start 13 bytes apart, at 383, 396, 409 and 422, so the last one ends at 435,
    // where the colour entries begin.
    for (int off : {383, 396, 409, 422}) {
        put32(off, 87000); // caption length byte at off+4 stays 0
    }
    // The values are compared as stored 32-bit integers in table order; entry i sits at 435 + 5 *
    // i, with its fifth byte after the value.
    const uint32_t colours[28] = {0x0000FF, 0x000080, 0xFF0000, 0x00FFFF, 0xFF00FF, 0x008000, 0x00FF00,
                                  0xFFFF00, 0x4080FF, 0xFFFFFF, 0x8080FF, 0x0000FF, 0x0080FF, 0x00FF00,
                                  0x0000FF, 0x00FFFF, 0xFFFF00, 0x000000, 0xFFFFFF, 0xFFFF00, 0xFFFFFF,
                                  1,        0xFF00FF, 0x0000FF, 0x00FF00, 0xFFFF00, 0xFF00FF, 0x00FF00};
    const bool visible[12] = {true, false, false, true, true, true, true, false, false, true, true, true};
    // Only the first 12 entries get a default for their fifth byte; the others keep the zero from
    // the memset here.
    for (int i = 0; i < 28; ++i) {
        put32(435 + 5 * i, static_cast<int32_t>(colours[i]));
        if (i < 12) {
            want[435 + 5 * i + 4] = visible[i] ? 1 : 0;
        }
    }
    // 435 + 5 * 28 = 575, so the integers follow directly after the last colour entry.
    put32(575, 1);
    put32(579, 1);
    put32(583, 0);
    put32(587, 4);
    put32(591, 6);
    putF(595, 75.0);
    putF(603, 80.0);
    putF(611, 7.5);
    putF(619, 7.5);
    putF(627, 1.0);
    putF(635, 20.0);
    // Comparing hex dumps puts the first differing byte in the failure message instead of a bare
    // inequality.
    EXPECT_EQ(b.toHex(' '), want.toHex(' '));

    // Reading one field back through the local helpers checks the offset arithmetic itself, not
    // only equality with the hand-built image.
    EXPECT_EQ(I32At(b, 435 + 5 * 21), 1) << "entry 21 is a line width";
    EXPECT_DOUBLE_EQ(F64At(b, 627), 1.0);
}

TEST(DeviceConfig, DefaultsLeaveCallerFieldsAlone) {
    TDeviceConfig config;
    // The 0xAB fill marks every byte that the defaults do not write, because any byte they skip
    // keeps the fill.
    std::memset(&config, 0xAB, sizeof config);
    GetDefaultDeviceConfig(config);
    const QByteArray b = DeviceConfigToBytes(config);
    // GID, Name, Password, connection fields, MapX/MapY, Locked: 0..381 untouched.
    for (int i = 0; i < 382; ++i) {
        // ASSERT stops at the first byte that was overwritten instead of reporting hundreds of
        // them.
        ASSERT_EQ(static_cast<uint8_t>(b[i]), 0xAB) << "byte " << i;
    }
    // The Visible bytes of entries 12-27 are not the defaults' business.
    for (int i = 12; i < 28; ++i) {
        // 435 + 5 * i + 4 is the fifth byte of entry i; from entry 12 on, it must keep the 0xAB
        // fill.
        EXPECT_EQ(static_cast<uint8_t>(b[435 + 5 * i + 4]), 0xAB) << "entry " << i;
    }
}

TEST(DeviceConfig, TextFieldsAreCutToCapacity) {
    TDeviceConfig config{};
    struct Case {
        const char* field;
        int capacity;
        int given;
        std::function<void(const QString&)> set;
        std::function<QString()> get;
    };
    // Each case gives a few characters more than the field holds and states its capacity: 255 for
    // Name, 64 for Password, 16 for USBSerial and COMName, and 8 for a preset caption.
    const Case cases[] = {
        {"Name", 255, 300, [&](const QString& s) { config.Name.SetText(s); },
         [&] { return config.Name.Text(); }},
        {"Password", 64, 70, [&](const QString& s) { config.Password.SetText(s); },
         [&] { return config.Password.Text(); }},
        {"USBSerial", 16, 20, [&](const QString& s) { config.USBSerial.SetText(s); },
         [&] { return config.USBSerial.Text(); }},
        {"COMName", 16, 17, [&](const QString& s) { config.COMName.SetText(s); },
         [&] { return config.COMName.Text(); }},
        {"Caption", 8, 9, [&](const QString& s) { config.Presets[2].Caption.SetText(s); },
         [&] { return config.Presets[2].Caption.Text(); }},
    };
    for (const auto& c : cases) {
        QString text;
        // The letters cycle a..z, so a cut at the wrong place changes the compared text.
        for (int i = 0; i < c.given; ++i) {
            text += QChar('a' + i % 26);
        }
        c.set(text);
        EXPECT_EQ(c.get(), text.left(c.capacity)) << c.field;
        // Setting a short text after a full one shows that the stored length, not bytes left over
        // from before, decides what Text returns.
        c.set(QStringLiteral("ok"));
        EXPECT_EQ(c.get(), QStringLiteral("ok")) << c.field;
    }
    // The length byte sits at the field's first byte.
    config.Name.SetText(QStringLiteral("Tower"));
    // Offset 4 comes right after the four-byte GID, and "Tower" gives a length of 5.
    EXPECT_EQ(static_cast<uint8_t>(DeviceConfigToBytes(config)[4]), 5);
}

// A length byte above the capacity (200 against 8) is clamped: Bytes returns the eight data bytes
// and reads nothing past the field.
TEST(DeviceConfig, DamagedLengthByteIsReadWithinTheField) {
    TShortString<8> s{};
    s.Len = 200;
    std::memcpy(s.Data, "ABCDEFGH", 8);
    EXPECT_EQ(s.Bytes(), QByteArray("ABCDEFGH"));
}

TEST(DeviceConfig, FromBytesNeedsExactSize) {
    TDeviceConfig config{};
    // Sizes one below and one above 643 are both refused, so only the exact size decodes.
    EXPECT_FALSE(DeviceConfigFromBytes(QByteArray(642, '\0'), config));
    EXPECT_FALSE(DeviceConfigFromBytes(QByteArray(644, '\0'), config));
    // Byte 4 is the Name length and bytes 5..7 its characters; every other byte stays zero.
    QByteArray raw(643, '\0');
    raw[4] = 3;
    raw[5] = 'a';
    raw[6] = 'b';
    raw[7] = 'c';
    ASSERT_TRUE(DeviceConfigFromBytes(raw, config));
    EXPECT_EQ(config.Name.Text(), QStringLiteral("abc"));
    // Decoding and then encoding reproduces the input byte for byte.
    EXPECT_EQ(DeviceConfigToBytes(config), raw);
}

TEST(Cp1252, EveryByteRoundTrips) {
    QByteArray all;
    for (int i = 0; i < 256; ++i) {
        all.append(static_cast<char>(i));
    }
    const QString text = FromCp1252(all);
    ASSERT_EQ(text.size(), 256);
    EXPECT_EQ(ToCp1252(text), all);
}

TEST(Cp1252, KnownCharacters) {
    EXPECT_EQ(FromCp1252(QByteArray("\x80\x99\xB5\xE9")), QString::fromUtf8("€™µé"));
    EXPECT_EQ(ToCp1252(QString::fromUtf8("€ µ ü")), QByteArray("\x80 \xB5 \xFC"));
    // Each character outside the code page becomes one '?'.
    EXPECT_EQ(ToCp1252(QString::fromUtf8("Ω→")), QByteArray("??")) << "outside the code page";
    // A null pointer with a non-zero length gives an empty string instead of a read.
    EXPECT_TRUE(FromCp1252(nullptr, 5).isEmpty());
}

TEST(Colour, RedInTheLowestByte) {
    // A TColor keeps red in the lowest byte and blue in the third, so 0xFF8040 written as RGB
    // becomes 0x4080FF.
    EXPECT_EQ(RGBToTColor(0xFF8040), 0x4080FF);
    const QColor c = TColorToQColor(0x4080FF);
    EXPECT_EQ(c.red(), 0xFF);
    EXPECT_EQ(c.green(), 0x80);
    EXPECT_EQ(c.blue(), 0x40);
    EXPECT_EQ(QColorToTColor(QColor(0x12, 0x34, 0x56)), 0x563412);
    // A value whose top byte is zero comes back unchanged through QColor.
    EXPECT_EQ(QColorToTColor(TColorToQColor(0x00ABCDEF)), 0x00ABCDEF);
}

#include "PrintableText.h"

// A name that reaches a terminal or a log keeps its printable characters and
// loses the power to end the line, drive the terminal or reorder what it shows.
TEST(PrintableText, ControlsAreSpelledAndTextStays) {
    const struct {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("Norvik 98.4 Ærø"), QStringLiteral("Norvik 98.4 Ærø")},
        {QStringLiteral("a\nb\r\tc"), QStringLiteral("a\\nb\\r\\tc")},
        {QStringLiteral("\x1b]0;owned\x07"), QStringLiteral("\\e]0;owned\\x07")},
        {QStringLiteral("x\x7f") + QChar(0x9b) + QStringLiteral("2J"), QStringLiteral("x\\x7f\\u{009b}2J")},
        {QStringLiteral("abc") + QChar(0x202e) + QStringLiteral("fed"), QStringLiteral("abc\\u{202e}fed")},
        {QStringLiteral("C:\\n"), QStringLiteral("C:\\\\n")},
    };
    // On failure the raw input is printed next to the mismatch.
    for (const auto& c : cases) {
        EXPECT_EQ(PrintableText(c.in), c.out) << c.in.toStdString();
    }
}
