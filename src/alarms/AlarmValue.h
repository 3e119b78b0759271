#pragma once
// An alarm event's words and value as people read them, one wording for the
// desktop's alarm log, its CSV export and the monitor's alarm journal and
// CSV, so the two can never tell one event two ways.
#include "Alarm.h"

#include <QString>

// "Raised", "Cleared", "Acknowledged", "Reconnecting", "Not reconnecting",
// "Off", "On", "Accepted as normal".
[[nodiscard]] QString AlarmChangeText(TAlarmChange Change);

// The value that raised or cleared an alarm, in the unit people read it in:
// the number ("65.2", "-3.0", "54A9" for a PI code) and its unit ("s",
// "dBuV", "%", "kHz", "dBr", "PI", "dB"; none for RDS received, 0 or 1).
// Empty for a value that is not a finite number (or no PI code), and for a
// PS, which is no number.
struct TAlarmValue {
    QString Number;
    QString Unit;
};
[[nodiscard]] TAlarmValue AlarmValueOf(TAlarmKind Kind, double Value);
// As the log window shows it: "65.2 s", "PI 54A9", "no RDS".
[[nodiscard]] QString AlarmValueText(TAlarmKind Kind, double Value);
// What an "Accepted" line took as the station's normal: "PI 54A9", "mono",
// "no RDS"; empty for a PS (its line's detail names it).
[[nodiscard]] QString AcceptedValueText(TAlarmKind Kind, double Value);
// The number and unit of a log line, for a CSV: the alarm's value, a
// reconnect's wait in seconds, what was accepted; empty where the line has
// no value (giving up, a kind turned off or on).
[[nodiscard]] TAlarmValue AlarmEventValueOf(const TAlarmEvent& Event);
