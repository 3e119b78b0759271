/*
 * Holds the captions of the visual values, fills a device configuration with defaults, and copies
 * a configuration to and from a raw image of DEVICE_CONFIG_SIZE bytes. The defaults come from a
 * colour-and-visibility table indexed like Values; the byte image is a plain memory copy, so it
 * follows the struct's in-memory layout.
 */
#include "DeviceConfig.h"

const char* const VISUAL_VALUE_CAPTIONS[VISUAL_VALUE_COUNT] = {
    "MPX",        "MPX Pos", "MPX Neg", "RF Level",   "MULTIPATH", "LEFT",     "RIGHT",
    "L+R",        "L-R",     "PILOT",   "SCA",        "MPX Power", "Marker 1", "Marker 2",
    "Source",     "Average", "Min",     "Background", "Grid",      "Cursor",   "Axis",
    "Line Width", "Max",     "Draw",    "Max",        "Left",      "Right",    "Trigger"};

namespace {

struct TValueDefault {
    uint32_t rgb;
    bool visible;
};

// Colour (#RRGGBB) and visibility per `Values` entry; entry 21 is a line width.
constexpr TValueDefault kValueDefaults[VISUAL_VALUE_COUNT] = {
    {0xFF0000, true},  {0x800000, false}, {0x0000FF, false}, {0xFFFF00, true},  {0xFF00FF, true},
    {0x008000, true},  {0x00FF00, true},  {0x00FFFF, false}, {0xFF8040, false}, {0xFFFFFF, true},
    {0xFF8080, true},  {0xFF0000, true},  {0xFF8000, false}, {0x00FF00, false}, {0xFF0000, false},
    {0xFFFF00, false}, {0x00FFFF, false}, {0x000000, false}, {0xFFFFFF, false}, {0x00FFFF, false},
    {0xFFFFFF, false}, {0, false},        {0xFF00FF, false}, {0xFF0000, false}, {0x00FF00, false},
    {0x00FFFF, false}, {0xFF00FF, false}, {0x00FF00, false}};

// Visible flags of entries 12 and above are never written, so they keep whatever the passed config
// already held.
constexpr int kVisibleDefaultsUsed = 12; // only entries 0-11 use their flag

} // namespace

void GetDefaultDeviceConfig(TDeviceConfig& config) {
    config.UsePSForPreset = 1;
    for (auto& preset : config.Presets) {
        preset.Freq = 87000;
        // Every preset gets the same frequency and an empty caption.
        preset.Caption.SetBytes(QByteArray());
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i) {
        config.Values[i].Color = RGBToTColor(kValueDefaults[i].rgb);
        if (i < kVisibleDefaultsUsed) {
            config.Values[i].Visible = kValueDefaults[i].visible ? 1 : 0;
        }
    }
    // Overrides the colour the loop above wrote for this entry, which holds a width rather than a
    // colour.
    config.Values[VV_LINE_WIDTH].Color = 1;
    config.WindowSpan = 1;
    config.MPXPowerWindowSpan = 1;
    config.LEDTheme = 0;
    config.RefreshRateB = 4;
    config.RefreshRateS = 6;
    config.MPXMin = 75.0;
    config.MPXMax = 80.0;
    config.PILOTMin = 7.5;
    config.PILOTMax = 7.5;
    config.UnitFactor = 1.0;
    config.RFLow = 20.0;
}

QByteArray DeviceConfigToBytes(const TDeviceConfig& config) {
    return QByteArray(reinterpret_cast<const char*>(&config), DEVICE_CONFIG_SIZE);
}

bool DeviceConfigFromBytes(const QByteArray& bytes, TDeviceConfig& config) {
    // Any other length is refused and config is left untouched; a matching length is copied as is,
    // relying on the same struct layout the bytes were written with.
    if (bytes.size() != DEVICE_CONFIG_SIZE) {
        return false;
    }
    std::memcpy(&config, bytes.constData(), DEVICE_CONFIG_SIZE);
    return true;
}
