#pragma once
// The per-device configuration record.
//
// The record is stored byte for byte in the device store, so its layout is a
// file format: packed, little-endian, 643 bytes, no gaps. Every offset is
// pinned by a static_assert below.

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Colours: red in the lowest byte, then green, then blue, 0 on top.
using TColor = int32_t;

// #RRGGBB as written in colour tables, to the stored form.
[[nodiscard]] constexpr TColor RGBToTColor(uint32_t rrggbb) {
    return static_cast<TColor>(((rrggbb >> 16) & 0xFF) | (rrggbb & 0xFF00) | ((rrggbb & 0xFF) << 16));
}

#pragma pack(push, 1)

// Length-prefixed 8-bit text of capacity N (N + 1 bytes): byte 0 holds the
// length, the characters follow; bytes after the text carry no meaning.
template <int N> struct TShortString {
    static_assert(N > 0 && N <= 255);
    uint8_t Len;
    char Data[N];

    static constexpr int Capacity = N;

    // The stored characters; a length byte beyond the capacity (a damaged
    // record) is read as the capacity, never past the field.
    [[nodiscard]] QByteArray Bytes() const { return QByteArray(Data, Len > N ? N : Len); }
    [[nodiscard]] QString Text() const;
    // Stores the bytes, cut to the capacity.
    void SetBytes(const QByteArray& bytes) {
        const int n = bytes.size() > N ? N : static_cast<int>(bytes.size());
        Len = static_cast<uint8_t>(n);
        std::memset(Data, 0, N);
        std::memcpy(Data, bytes.constData(), static_cast<size_t>(n));
    }
    // Stores the text in the 8-bit code page, cut to the capacity.
    void SetText(const QString& text);
};

struct TDevicePreset {
    int32_t Freq;            // kHz
    TShortString<8> Caption; // hint of the preset button
};

struct TVisualValue {
    TColor Color; // entry 21 holds the line width here
    uint8_t Visible;
};

constexpr int VISUAL_VALUE_COUNT = 28;
constexpr int PRESET_COUNT = 4;

struct TDeviceConfig {
    int32_t GID;
    TShortString<255> Name;
    TShortString<64> Password;
    uint8_t USBEnabled;
    uint8_t USBDefault;
    TShortString<16> USBSerial;
    uint8_t COMEnabled;
    uint8_t COMDefault;
    TShortString<16> COMName;
    uint8_t TCPEnabled;
    uint8_t TCPDefault;
    uint32_t TCPIP; // first octet in the most significant byte
    int32_t TCPPort;
    int32_t MapX;
    int32_t MapY;
    uint8_t Locked;
    uint8_t UsePSForPreset;
    TDevicePreset Presets[PRESET_COUNT];
    TVisualValue Values[VISUAL_VALUE_COUNT];
    int32_t WindowSpan;
    int32_t MPXPowerWindowSpan;
    int32_t LEDTheme;
    int32_t RefreshRateB; // code 1..10, 100 ms per step
    int32_t RefreshRateS;
    double MPXMin;
    double MPXMax;
    double PILOTMin;
    double PILOTMax;
    double UnitFactor;
    double RFLow;
};

#pragma pack(pop)

static_assert(sizeof(TShortString<8>) == 9);
static_assert(sizeof(TDevicePreset) == 13);
static_assert(offsetof(TDevicePreset, Freq) == 0);
static_assert(offsetof(TDevicePreset, Caption) == 4);
static_assert(sizeof(TVisualValue) == 5);
static_assert(offsetof(TVisualValue, Color) == 0);
static_assert(offsetof(TVisualValue, Visible) == 4);
static_assert(sizeof(TDeviceConfig) == 643);
static_assert(offsetof(TDeviceConfig, GID) == 0);
static_assert(offsetof(TDeviceConfig, Name) == 4);
static_assert(offsetof(TDeviceConfig, Password) == 260);
static_assert(offsetof(TDeviceConfig, USBEnabled) == 325);
static_assert(offsetof(TDeviceConfig, USBDefault) == 326);
static_assert(offsetof(TDeviceConfig, USBSerial) == 327);
static_assert(offsetof(TDeviceConfig, COMEnabled) == 344);
static_assert(offsetof(TDeviceConfig, COMDefault) == 345);
static_assert(offsetof(TDeviceConfig, COMName) == 346);
static_assert(offsetof(TDeviceConfig, TCPEnabled) == 363);
static_assert(offsetof(TDeviceConfig, TCPDefault) == 364);
static_assert(offsetof(TDeviceConfig, TCPIP) == 365);
static_assert(offsetof(TDeviceConfig, TCPPort) == 369);
static_assert(offsetof(TDeviceConfig, MapX) == 373);
static_assert(offsetof(TDeviceConfig, MapY) == 377);
static_assert(offsetof(TDeviceConfig, Locked) == 381);
static_assert(offsetof(TDeviceConfig, UsePSForPreset) == 382);
static_assert(offsetof(TDeviceConfig, Presets) == 383);
static_assert(offsetof(TDeviceConfig, Presets) + 1 * sizeof(TDevicePreset) == 396);
static_assert(offsetof(TDeviceConfig, Presets) + 2 * sizeof(TDevicePreset) == 409);
static_assert(offsetof(TDeviceConfig, Presets) + 3 * sizeof(TDevicePreset) == 422);
static_assert(offsetof(TDeviceConfig, Values) == 435);
static_assert(offsetof(TDeviceConfig, WindowSpan) == 575);
static_assert(offsetof(TDeviceConfig, MPXPowerWindowSpan) == 579);
static_assert(offsetof(TDeviceConfig, LEDTheme) == 583);
static_assert(offsetof(TDeviceConfig, RefreshRateB) == 587);
static_assert(offsetof(TDeviceConfig, RefreshRateS) == 591);
static_assert(offsetof(TDeviceConfig, MPXMin) == 595);
static_assert(offsetof(TDeviceConfig, MPXMax) == 603);
static_assert(offsetof(TDeviceConfig, PILOTMin) == 611);
static_assert(offsetof(TDeviceConfig, PILOTMax) == 619);
static_assert(offsetof(TDeviceConfig, UnitFactor) == 627);
static_assert(offsetof(TDeviceConfig, RFLow) == 635);
static_assert(std::is_trivially_copyable_v<TDeviceConfig>);

constexpr int DEVICE_CONFIG_SIZE = sizeof(TDeviceConfig);

// Index of the line-width entry of `Values` (its `Color` holds a width 1..5).
constexpr int VV_LINE_WIDTH = 21;

// Captions of the `Values` entries, as the device settings dialog labels them.
extern const char* const VISUAL_VALUE_CAPTIONS[VISUAL_VALUE_COUNT];

// Writes the defaults of a new device: the preset, colour, visibility (entries
// 0-11), span, theme, refresh and threshold fields. Identity, password,
// connection fields, map place, lock and the Visible bytes of entries 12-27
// are left as they are.
void GetDefaultDeviceConfig(TDeviceConfig& config);

// A record as raw bytes and back. FromBytes reads exactly 643 bytes.
[[nodiscard]] QByteArray DeviceConfigToBytes(const TDeviceConfig& config);
[[nodiscard]] bool DeviceConfigFromBytes(const QByteArray& bytes, TDeviceConfig& config);

#include "Cp1252Text.h"

template <int N> QString TShortString<N>::Text() const {
    return FromCp1252(Bytes());
}

template <int N> void TShortString<N>::SetText(const QString& text) {
    SetBytes(ToCp1252(text));
}
