#pragma once
// The alarm settings in vantor.ini, section [Alarms], beside the program's
// other settings (AppConfigFile.h): the desktop reads and writes them there,
// and the monitor reads the same file (--alarms-ini), so both judge alike.
//
// Keys (case does not matter):
//   <kind>_raise_s, <kind>_clear_s  seconds, 0 to 86400, fractions allowed;
//                                   <kind> is AlarmKindKey: link_lost, rf_low, ...
//   link_lost_window_s              10 to 86400
//   overshoot_share                 0 to 1 (0.01 is 1 %)
//   overshoot_reset_share           0 to 1
//   overshoot_window_s              1 to 3600
//   mpx_power_limit_dbr             -30 to 30
//   mpx_power_dead_band_db          0 to 10
//   rf_dead_band_db                 0 to 20
//   pilot_dead_band_khz             0 to 5
//   audio_silence_db                -90 to 0
//   audio_dead_band_db              0 to 30
//   audio_phase_margin_db           0 to 40
//   notify_interval_s               0 to 86400
//   notify_repeat_s                 0 to 86400 (0: never again)
// A missing key, a value that is not a number, or one out of its range takes
// its default. Writing keeps every other section, key and comment.
#include "Alarm.h"

#include <QByteArray>
#include <QString>

constexpr char ALARM_SECTION[] = "Alarms";

// Fills Settings from INI text (defaults first).
void ReadAlarmSettingsData(const QByteArray& IniText, TAlarmSettings& Settings);
// Existing INI text with every alarm key set from Settings, all else kept.
[[nodiscard]] QByteArray MergeAlarmSettings(const QByteArray& Existing, const TAlarmSettings& Settings);

// Reads the INI file at Path. Settings are the defaults plus what the file
// holds; the result is empty, or why the file could not be read (missing,
// unreadable, longer than the configuration file may be), in which case
// Settings are the defaults.
[[nodiscard]] QString ReadAlarmSettingsFile(const QString& Path, TAlarmSettings& Settings);
// vantor.ini in the configuration folder: a missing file gives the defaults
// and no error.
[[nodiscard]] QString ReadAlarmSettings(const QString& ConfDir, TAlarmSettings& Settings);
// Merges Settings into vantor.ini in the configuration folder, written
// safely; an existing file that cannot be read is not replaced.
[[nodiscard]] QString WriteAlarmSettings(const QString& ConfDir, const TAlarmSettings& Settings);
