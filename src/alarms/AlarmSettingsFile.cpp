/*
 * Reads and writes the alarm numbers of one INI section through a single table of keys, each with
 * its range in file units, its scale to the settings unit and a getter and setter into
 * TAlarmSettings. Reading starts from the defaults and applies only keys that parse as numbers
 * inside their range, multiplied by their scale. Merging loads the existing text, sets every key
 * of the table from the settings divided by its scale, and saves the whole text, so other sections
 * and keys stay. The file functions add existence checks and size-limited reads, and a write is
 * refused when an existing file cannot be read.
 */
#include "AlarmSettingsFile.h"

#include "AppConfigFile.h"
#include "SafeFile.h"

#include <QFile>
#include <QLocale>

#include <SimpleIni.h>

#include <cmath>
#include <string>

namespace {

// Seconds in a day, the upper bound of the timing and notify keys in file units.
constexpr double DAY_S = 86400;

// One number of the section: its key, its range, and where it lives.
struct TNumberKey {
    std::string Key;
    // Min and Max bound the number as the file writes it, before Scale is applied; both ends are
    // accepted.
    double Min;
    double Max;
    double Scale; // file unit to settings unit (seconds to milliseconds)
    // Get and Set receive Kind as the index into Timing; the lambdas of keys that are not timing
    // keys ignore it.
    double (*Get)(const TAlarmSettings&, int);
    void (*Set)(TAlarmSettings&, int, double);
    int Kind; // the kind of a timing key, else -1
};

// Built once, on the first call, as a function-local static; reading and merging both walk it in
// the same order: each kind's raise and clear key, then the other keys.
const std::vector<TNumberKey>& Keys() {
    static const std::vector<TNumberKey> kKeys = [] {
        std::vector<TNumberKey> keys;
        for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
            const std::string kind = AlarmKindKey(static_cast<TAlarmKind>(k));
            // In the file seconds, in the settings milliseconds: "link_lost_raise_s=1.5" becomes
            // 1500 ms.
            keys.push_back({kind + "_raise_s", 0, DAY_S, 1000,
                            [](const TAlarmSettings& s, int i) {
                                return double(s.Timing[static_cast<size_t>(i)].RaiseMs);
                            },
                            [](TAlarmSettings& s, int i, double v) {
                                // Rounded to whole milliseconds: 0.0004 s gives 0.4, stored as 0;
                                // the largest value, 86400 s, is 86,400,000 ms and fits in an int.
                                s.Timing[static_cast<size_t>(i)].RaiseMs = static_cast<int>(std::lround(v));
                            },
                            k});
            keys.push_back({kind + "_clear_s", 0, DAY_S, 1000,
                            [](const TAlarmSettings& s, int i) {
                                return double(s.Timing[static_cast<size_t>(i)].ClearMs);
                            },
                            [](TAlarmSettings& s, int i, double v) {
                                s.Timing[static_cast<size_t>(i)].ClearMs = static_cast<int>(std::lround(v));
                            },
                            k});
        }
        // A ratio in both places (scale 1), so 0.01 stays 0.01.
        keys.push_back({"overshoot_share", 0, 1, 1,
                        [](const TAlarmSettings& s, int) { return s.OvershootShare; },
                        [](TAlarmSettings& s, int, double v) { s.OvershootShare = v; }, -1});
        // The window is at least 1 s: 0.5 is out of range and the default is kept.
        keys.push_back(
            {"overshoot_window_s", 1, 3600, 1000,
             [](const TAlarmSettings& s, int) { return double(s.OvershootWindowMs); },
             [](TAlarmSettings& s, int, double v) { s.OvershootWindowMs = static_cast<int>(std::lround(v)); },
             -1});
        keys.push_back({"mpx_power_limit_dbr", -30, 30, 1,
                        [](const TAlarmSettings& s, int) { return s.MPXPowerLimitDbr; },
                        [](TAlarmSettings& s, int, double v) { s.MPXPowerLimitDbr = v; }, -1});
        keys.push_back(
            {"notify_interval_s", 0, DAY_S, 1000,
             [](const TAlarmSettings& s, int) { return double(s.NotifyIntervalMs); },
             [](TAlarmSettings& s, int, double v) { s.NotifyIntervalMs = static_cast<int>(std::lround(v)); },
             -1});
        keys.push_back(
            {"link_lost_window_s", 10, DAY_S, 1000,
             [](const TAlarmSettings& s, int) { return double(s.LinkLostWindowMs); },
             [](TAlarmSettings& s, int, double v) { s.LinkLostWindowMs = static_cast<int>(std::lround(v)); },
             -1});
        keys.push_back({"overshoot_reset_share", 0, 1, 1,
                        [](const TAlarmSettings& s, int) { return s.OvershootResetShare; },
                        [](TAlarmSettings& s, int, double v) { s.OvershootResetShare = v; }, -1});
        keys.push_back({"mpx_power_dead_band_db", 0, 10, 1,
                        [](const TAlarmSettings& s, int) { return s.MPXPowerDeadBandDb; },
                        [](TAlarmSettings& s, int, double v) { s.MPXPowerDeadBandDb = v; }, -1});
        keys.push_back({"rf_dead_band_db", 0, 20, 1,
                        [](const TAlarmSettings& s, int) { return s.RFDeadBandDb; },
                        [](TAlarmSettings& s, int, double v) { s.RFDeadBandDb = v; }, -1});
        // kHz in the file, Hz in the settings, not rounded: 0.25 becomes 250 Hz.
        keys.push_back({"pilot_dead_band_khz", 0, 5, 1000,
                        [](const TAlarmSettings& s, int) { return s.PilotDeadBandHz; },
                        [](TAlarmSettings& s, int, double v) { s.PilotDeadBandHz = v; }, -1});
        keys.push_back({"audio_silence_db", -90, 0, 1,
                        [](const TAlarmSettings& s, int) { return s.AudioSilenceDb; },
                        [](TAlarmSettings& s, int, double v) { s.AudioSilenceDb = v; }, -1});
        keys.push_back({"audio_dead_band_db", 0, 30, 1,
                        [](const TAlarmSettings& s, int) { return s.AudioDeadBandDb; },
                        [](TAlarmSettings& s, int, double v) { s.AudioDeadBandDb = v; }, -1});
        keys.push_back({"audio_phase_margin_db", 0, 40, 1,
                        [](const TAlarmSettings& s, int) { return s.AudioPhaseMarginDb; },
                        [](TAlarmSettings& s, int, double v) { s.AudioPhaseMarginDb = v; }, -1});
        keys.push_back(
            {"notify_repeat_s", 0, DAY_S, 1000,
             [](const TAlarmSettings& s, int) { return double(s.NotifyRepeatMs); },
             [](TAlarmSettings& s, int, double v) { s.NotifyRepeatMs = static_cast<int>(std::lround(v)); },
             -1});
        return keys;
    }();
    return kKeys;
}

// As the rest of vantor.ini: plain 8-bit text, keys without case.
void Prepare(CSimpleIniA& Ini) {
    // Bytes are taken as they are, a repeated key keeps one value, and keys are written as
    // "key=value" with no spaces around the equals sign.
    Ini.SetUnicode(false);
    Ini.SetMultiKey(false);
    Ini.SetSpaces(false);
}

// A plain decimal number ("1.5", "-3", "2e1"); nothing else is read as one.
bool ParseNumber(const char* Raw, double& Value) {
    // Surrounding spaces are ignored; text longer than 32 bytes is refused before it is parsed.
    const QByteArray text = QByteArray(Raw).trimmed();
    if (text.isEmpty() || text.size() > 32)
        return false;
    bool ok = false;
    const double v = text.toDouble(&ok);
    // Infinities and NaN are refused as well, so no key can take one.
    if (!ok || !std::isfinite(v))
        return false;
    // On failure Value is left as it was.
    Value = v;
    return true;
}

} // namespace

void ReadAlarmSettingsData(const QByteArray& IniText, TAlarmSettings& Settings) {
    // Defaults first, so text that does not load, and every key skipped below, leave the defaults.
    Settings = DefaultAlarmSettings();
    CSimpleIniA ini;
    Prepare(ini);
    // A negative SimpleIni result is a load failure; then all settings stay the defaults.
    if (ini.LoadData(IniText.constData(), static_cast<size_t>(IniText.size())) < 0)
        return;
    for (const TNumberKey& k : Keys()) {
        double v = 0;
        // A missing key yields the empty default, which ParseNumber refuses; the range test uses
        // the file unit, before scaling.
        if (!ParseNumber(ini.GetValue(ALARM_SECTION, k.Key.c_str(), ""), v) || v < k.Min || v > k.Max)
            continue;
        // Timing setters write Timing[Kind]; the others ignore Kind.
        k.Set(Settings, k.Kind, v * k.Scale);
    }
}

QByteArray MergeAlarmSettings(const QByteArray& Existing, const TAlarmSettings& Settings) {
    CSimpleIniA ini;
    Prepare(ini);
    // Loading 8-bit text without conversion does not fail; if it did, the
    // alarm section alone is written.
    (void)ini.LoadData(Existing.constData(), static_cast<size_t>(Existing.size()));
    for (const TNumberKey& k : Keys()) {
        // The shortest text that reads back as the same number.
        const QByteArray value =
            QByteArray::number(k.Get(Settings, k.Kind) / k.Scale, 'g', QLocale::FloatingPointShortest);
        // With multi-key off, an existing key's value is replaced; a missing key is added.
        ini.SetValue(ALARM_SECTION, k.Key.c_str(), value.constData());
    }
    std::string out;
    (void)ini.Save(out);
    return QByteArray::fromStdString(out);
}

// Unlike ReadAlarmSettings, a missing file here is an error; every early return leaves the
// defaults.
QString ReadAlarmSettingsFile(const QString& Path, TAlarmSettings& Settings) {
    Settings = DefaultAlarmSettings();
    if (!QFile::exists(Path))
        return QStringLiteral("%1: no such file").arg(Path);
    QByteArray text;
    // Reads at most CONFIG_MAX_BYTES; a non-empty result is the reason the file could not be read.
    const QString error = ReadWholeFile(Path, text, CONFIG_MAX_BYTES);
    if (!error.isEmpty())
        return error;
    // Text that does not load as INI still counts as read: the defaults, and no error.
    ReadAlarmSettingsData(text, Settings);
    return {};
}

// A missing vantor.ini is not an error: the defaults are used.
QString ReadAlarmSettings(const QString& ConfDir, TAlarmSettings& Settings) {
    const QString path = ConfigFilePath(ConfDir);
    if (!QFile::exists(path)) {
        Settings = DefaultAlarmSettings();
        return {};
    }
    return ReadAlarmSettingsFile(path, Settings);
}

QString WriteAlarmSettings(const QString& ConfDir, const TAlarmSettings& Settings) {
    const QString path = ConfigFilePath(ConfDir);
    QByteArray existing;
    // If the existing file cannot be read, nothing is written; merging into empty text would
    // replace its other sections with the alarm section alone.
    if (QFile::exists(path)) {
        const QString error = ReadWholeFile(path, existing, CONFIG_MAX_BYTES);
        if (!error.isEmpty())
            return error + QStringLiteral("; the alarm settings were not written");
    }
    // A missing file gives an empty Existing, so the new file holds just the alarm section.
    return WriteFileSafely(path, MergeAlarmSettings(existing, Settings));
}
