#pragma once
// A device's alarm thresholds in base units, as the alarms judge them, and
// which of them cannot be used.
//
// A threshold that is not a number, or that no station could ever be judged
// by (a deviation limit or a PILOT Max of zero or less), turns its alarm off
// for the device instead of becoming zero: a NaN pilot limit would otherwise
// make every station "at its limit", a PILOT Max of 0 every mono station.
// The device's log and tool tip say which alarm is off and why.
#include "Alarm.h"

#include <QString>

#include <array>

struct TDeviceConfig;
struct TExpectedIdentity;

struct TAlarmThresholds {
    double RFLowDbuv = 0;
    double DeviationLimitHz = 0;
    double PilotLimitHz = 0;
    double PilotWarningHz = 0; // at or above PilotLimitHz: no warning band
    // Below this RF level the readings say nothing of the station; not a
    // number: no floor.
    double ValidityFloorDbuv = 0;
    // Why the kind cannot be judged for this device; null when it can.
    std::array<const char*, ALARM_KIND_COUNT> Unusable{};
};

[[nodiscard]] TAlarmThresholds AlarmThresholdsOf(const TDeviceConfig& Config,
                                                 const TExpectedIdentity& Expected);
// "Pilot injection at its limit is off: PILOT Max is not a usable number", a
// line per kind that is off; empty when every kind can be judged.
[[nodiscard]] QString UnusableThresholdsText(const TAlarmThresholds& Thresholds);
