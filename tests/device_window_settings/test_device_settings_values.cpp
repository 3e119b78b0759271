// What the device settings dialog shows of a record and what it writes back,
// without the dialog.
#include "DeviceSettingsValues.h"
#include "SessionTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

namespace {

using TRange = std::pair<int, int>; // byte offset, length

// The i-th visual value entry: 5 bytes from offset 435, covering its 4-byte Color and 1-byte
// Visible together. For example, Entry(2) is {445, 5}.
TRange Entry(int i) {
    return {435 + 5 * i, 5};
}

// A record whose dialog fields all differ from the defaults.
TDeviceConfig EditedRecord() {
    TDeviceConfig c;
    // Filling every byte with the same nonzero pattern makes each dialog field differ from its
    // default, so any reset shows up in the bytes.
    std::memset(&c, 0x5A, sizeof c);
    // UnitFactor alone is given an ordinary value instead of the fill pattern.
    c.UnitFactor = 1.0;
    return c;
}

QByteArray ConfigBytes(const TDeviceConfig& c) {
    return DeviceConfigToBytes(c);
}

// Every field the dialog edits, one byte range each.
std::vector<TRange> DialogFieldRanges() {
    // Offset 382 is a single byte ahead of the presets. Each preset then takes 13 bytes: a 4-byte
    // Freq followed by a 9-byte Caption.
    std::vector<TRange> f{{382, 1}};
    for (int k = 0; k < PRESET_COUNT; ++k) {
        f.push_back({383 + 13 * k, 4}); // Freq
        f.push_back({387 + 13 * k, 9}); // Caption
    }
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i) {
        f.push_back({435 + 5 * i, 4}); // Color
        f.push_back({439 + 5 * i, 1}); // Visible
    }
    for (int at : {583, 587, 591}) // LEDTheme, RefreshRateB, RefreshRateS
        f.push_back({at, 4});
    // Offsets 595 to 627 hold four consecutive 8-byte thresholds. RFLow starts at 635, after an
    // unlisted 8-byte gap at 627.
    for (int at : {595, 603, 611, 619, 635}) // MPXMin, MPXMax, PILOTMin, PILOTMax, RFLow
        f.push_back({at, 8});
    return f;
}

} // namespace

TEST(DeviceSettingsValues, PageDefaultsReplaceExactlyThatPagesFields) {
    struct Case {
        int Page;
        std::vector<TRange> Ranges;
    };
    // The expected ranges for each page. In all, neighbouring ranges are merged: 53 bytes from 382
    // cover the byte at 382 and the presets, and 140 bytes from 435 cover Entry(0) to Entry(27).
    std::vector<TRange> fmGraph, osc{{587, 4}, {591, 4}},
        all{{382, 53}, {435, 140}, {583, 12}, {595, 32}, {635, 8}};
    for (int i = 0; i <= 10; ++i)
        fmGraph.push_back(Entry(i));
    for (int i : {12, 13, 14, 15, 16, 22, 27})
        osc.push_back(Entry(i));
    // The page values 0, 8 and -1 are each expected to reset every range in all.
    const Case cases[] = {
        {dsPresets, {{382, 1}, {383, 52}}},
        {dsCommonVisuals, {{583, 4}, Entry(17), Entry(18), Entry(19), Entry(20), Entry(21)}},
        {dsFMGraph, fmGraph},
        {dsMPXPower, {Entry(11)}},
        {dsOscilloscope, osc},
        {dsStereoMeasure, {Entry(23), Entry(24), Entry(25), Entry(26)}},
        {dsThresholds, {{595, 32}, {635, 8}}},
        {0, all},
        {8, all},
        {-1, all},
    };
    const TDeviceConfig edited = EditedRecord();
    // Defaults start as a copy of the edited record, so any byte GetDefaultDeviceConfig leaves
    // alone keeps its edited value.
    TDeviceConfig defaults = edited;
    GetDefaultDeviceConfig(defaults);
    const QByteArray d = ConfigBytes(defaults);
    for (const Case& c : cases) {
        QByteArray expected = ConfigBytes(edited);
        for (const TRange& r : c.Ranges)
            expected.replace(r.first, r.second, d.mid(r.first, r.second));
        TDeviceConfig got = edited;
        ApplyPageDefaults(got, c.Page);
        // Comparing hex strings makes a failure print the differing bytes readably.
        EXPECT_EQ(ConfigBytes(got).toHex(), expected.toHex()) << "page " << c.Page;
    }
}

TEST(DeviceSettingsValues, ChangedFieldsAreConvertedBack) {
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    c.UnitFactor = 0.75;
    c.MPXMax = 75;
    // With UnitFactor 0.75 the view shows kHz divided by the factor: 75 / 0.75 = 100 %.
    const double uf = DeviceSettingsUnitFactor(c);
    const TDeviceSettingsView shown = DeviceSettingsViewOf(c, uf);
    EXPECT_DOUBLE_EQ(shown.MPXMax, 100.0) << "75 kHz is 100 %";

    TDeviceSettingsView now = shown;
    // Edits are converted back by multiplying by the factor: 150 × 0.75 = 112.5 kHz, and 8 × 0.75
    // = 6 kHz.
    now.MPXMax = 150; // 112.5 kHz: above the old 90 kHz ceiling
    now.PILOTMin = 8; // 6 kHz
    now.RefreshB = 4; // "500 ms"
    // A ten-character alias comes back as its first eight characters in the preset's Caption.
    now.Alias[2] = "ABCDEFGHIJ";
    now.Visible[3] = !shown.Visible[3];
    now.Colours[17] = RGBToTColor(0x102030);
    now.LineWidth = 3;
    // Only edited fields are written back. MPXMin was not touched, so it keeps the record's value,
    // and UnitFactor stays 0.75.
    TDeviceConfig out = c;
    ApplyChangedSettings(out, shown, now, uf);
    EXPECT_DOUBLE_EQ(out.MPXMax, 112.5);
    EXPECT_DOUBLE_EQ(out.PILOTMin, 6.0);
    EXPECT_DOUBLE_EQ(out.MPXMin, c.MPXMin);
    // The refresh choice 4 is expected to be stored as the value 5.
    EXPECT_EQ(int32_t(out.RefreshRateB), 5);
    EXPECT_EQ(out.Presets[2].Caption.Text(), "ABCDEFGH");
    EXPECT_EQ(out.Values[3].Visible, c.Values[3].Visible ? 0 : 1);
    EXPECT_EQ(int32_t(out.Values[17].Color), RGBToTColor(0x102030));
    // The line width is kept in the Color field of the VV_LINE_WIDTH entry.
    EXPECT_EQ(int32_t(out.Values[VV_LINE_WIDTH].Color), 3);
    EXPECT_DOUBLE_EQ(out.UnitFactor, 0.75);
}

// "OK" writes back only what the operator changed: the record may have
// changed while the dialog was open (a slow link raised the signal period,
// the receiver's mode changed the unit factor), and whatever the dialog did
// not change stays as the record has it now.
TEST(DeviceSettingsValues, OnlyFieldsChangedInTheDialogGoBack) {
    const TDeviceConfig opened = EditedRecord();
    TDeviceConfig meanwhile = opened;
    // These changes arrive while the dialog is open, in fields it leaves unedited, and they must
    // survive the write-back.
    meanwhile.RefreshRateS = 2;
    meanwhile.UnitFactor = 0.75;
    meanwhile.WindowSpan = 3;

    TDeviceConfig untouched = meanwhile;
    // With opened and edited equal, nothing is copied and the record stays exactly as it was
    // meanwhile.
    CopyChangedDialogFields(untouched, opened, opened);
    EXPECT_EQ(ConfigBytes(untouched), ConfigBytes(meanwhile)) << "nothing changed in the dialog";

    for (const auto& [at, length] : DialogFieldRanges()) {
        TDeviceConfig edited = opened;
        // The last byte of the field: for a caption one of its characters.
        reinterpret_cast<unsigned char*>(&edited)[at + length - 1] ^= 0xFF;
        // Each field is tested alone. Flipping its last byte with XOR 0xFF makes it differ from
        // opened, and the result must be the meanwhile record with only that range taken from the
        // edit.
        TDeviceConfig out = meanwhile;
        CopyChangedDialogFields(out, opened, edited);
        QByteArray expected = ConfigBytes(meanwhile);
        expected.replace(at, length, ConfigBytes(edited).mid(at, length));
        EXPECT_EQ(ConfigBytes(out), expected) << "field at " << at;
    }
}

TEST(DeviceSettingsValues, PresetFrequenciesLandOnWholeKilohertz) {
    // Values such as 88.05 and 107.95 have no exact binary double, so these kHz results hold only
    // if the conversion rounds to the nearest kilohertz rather than truncating.
    const std::pair<double, int32_t> cases[] = {{99.9, 99900},    {87.1, 87100},   {88.05, 88050},
                                                {107.95, 107950}, {108.0, 108000}, {95.3, 95300}};
    TDeviceConfig c{};
    GetDefaultDeviceConfig(c);
    const TDeviceSettingsView shown = DeviceSettingsViewOf(c, 1.0);
    for (const auto& [mhz, khz] : cases) {
        TDeviceSettingsView now = shown;
        now.PresetMHz[0] = mhz;
        TDeviceConfig out = c;
        ApplyChangedSettings(out, shown, now, 1.0);
        EXPECT_EQ(int32_t(out.Presets[0].Freq), khz) << mhz;
    }
}

TEST(DeviceSettingsValues, UnusableUnitFactorReadsAsKilohertz) {
    // A zero, negative or NaN factor is replaced by 1.0, so values read as plain kilohertz; usable
    // factors pass through unchanged.
    const std::pair<double, double> cases[] = {{0.75, 0.75}, {1.0, 1.0}, {0.0, 1.0}, {-2.0, 1.0}, {NAN, 1.0}};
    for (const auto& [stored, used] : cases) {
        TDeviceConfig c{};
        c.UnitFactor = stored;
        EXPECT_EQ(DeviceSettingsUnitFactor(c), used) << stored;
    }
}

TEST(DeviceSettingsValues, PageForEveryTabOfTheDeviceWindow) {
    // Tabs without a settings page of their own, and the unknown tab -1, fall back to the presets
    // page. The two spectrum tabs share the oscilloscope page.
    const std::pair<int, int> cases[] = {{dpMain, dsPresets},
                                         {dpRDS, dsPresets},
                                         {dpFMGraph, dsFMGraph},
                                         {dpMPXDeviation, dsThresholds},
                                         {dpMPXPower, dsMPXPower},
                                         {dpOscilloscope, dsOscilloscope},
                                         {dpMPXSpectrum, dsOscilloscope},
                                         {dpRFSpectrum, dsOscilloscope},
                                         {dpStereo, dsStereoMeasure},
                                         {dpDebug, dsPresets},
                                         {-1, dsPresets}};
    for (const auto& [tab, page] : cases)
        EXPECT_EQ(DeviceSettingsPageForTab(tab), page) << tab;
}
