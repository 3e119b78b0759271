#pragma once
// One definition of an alarm, for the desktop and the monitor alike.
//
// An alarm is a condition on one receiver's link and measurements that has
// held for its raise time; it clears once the condition has been gone for
// its clear time (hysteresis), so a level dancing on a threshold raises one
// alarm, not a hundred. The thresholds are the device's own (its RF Low,
// pilot and deviation limits); the times and shares are the application's
// alarm settings (vantor.ini, section [Alarms]).
//
// Qt Core only: the monitor, a service without a display, evaluates the very
// same alarms as the desktop.
#include <QString>

#include <array>
#include <cstdint>

enum class TAlarmKind : int {
    LinkLost,     // the link failed or fell silent
    RFLow,        // RF level below the device's RF Low
    Overshoot,    // share of the last 60 s at or over the deviation limit above the set share
    PilotLimit,   // pilot injection at or above the device's PILOT Max
    PilotWarning, // pilot injection in the device's warning band (PILOT Min up to PILOT Max)
    PilotLost,    // the pilot is gone on a station that was stereo
    MPXPowerHigh, // MPX power above the set limit (0 dBr) for its raise time (a minute)
    PIChanged,    // the RDS PI code changed without a retune
    RDSLost,      // RDS is gone on a station that had it
};
constexpr int ALARM_KIND_COUNT = 9;

// How bad an alarm is; a receiver's and the fleet's state is their worst.
enum class TAlarmSeverity : int { None = 0, Warning = 1, Critical = 2 };

[[nodiscard]] TAlarmSeverity SeverityOf(TAlarmKind Kind);
// The key of the kind in vantor.ini and in the monitor's kind label:
// "link_lost", "rf_low", "overshoot", "pilot_limit", "pilot_warning",
// "pilot_lost", "mpx_power_high", "pi_changed", "rds_lost".
[[nodiscard]] const char* AlarmKindKey(TAlarmKind Kind);
// What the operator reads: "Link lost", "RF level low", ...
[[nodiscard]] QString AlarmKindTitle(TAlarmKind Kind);

// Raise and clear times of one kind, in milliseconds.
struct TAlarmTiming {
    int RaiseMs = 0;
    int ClearMs = 0;
    bool operator==(const TAlarmTiming&) const = default;
};

struct TAlarmSettings {
    std::array<TAlarmTiming, ALARM_KIND_COUNT> Timing{};
    // Overshoot: the share of the last OvershootWindowMs of frames at or over
    // the deviation limit above which the condition holds.
    double OvershootShare = 0.01;
    int OvershootWindowMs = 60000;
    // MPX power above this many dBr is the condition of MPXPowerHigh.
    double MPXPowerLimitDbr = 0.0;
    // A desktop notification for one receiver and kind at most this often.
    int NotifyIntervalMs = 600000;
    bool operator==(const TAlarmSettings&) const = default;
};

// The settings a new vantor.ini holds (and a missing or bad key yields).
// Raise / clear times, and why (Alarm.cpp says more):
//   LinkLost      30 s / 10 s  a reconnect within half a minute is a hiccup
//   RFLow         10 s / 10 s  fading dips for seconds, a carrier fault stays
//   Overshoot      5 s / 30 s  the share already spans a minute; clear slowly
//   PilotLimit     5 s / 10 s  a steady pilot: seconds at the limit are a setting
//   PilotWarning  10 s / 10 s
//   PilotLost     10 s / 10 s  a fade below the stereo threshold is brief
//   MPXPowerHigh  60 s / 10 s  a minute of one-minute means above the limit
//   PIChanged      5 s /  5 s  one corrupted group is not another programme
//   RDSLost       15 s / 10 s  the decoder needs seconds after a fade
// Overshoot share 1 % of 60 s; MPX power limit 0 dBr; a notification for
// one receiver and kind at most every 10 minutes.
[[nodiscard]] const TAlarmSettings& DefaultAlarmSettings();

// One raise, clear or acknowledgement, as the alarm log keeps it. The log
// also lists what the connection watchdog does about a lost link (always of
// kind LinkLost): each reconnect it schedules (Value: the wait in seconds)
// and its giving up (a wrong password); neither changes an alarm.
enum class TAlarmChange : int { Raised, Cleared, Acknowledged, Reconnecting, GaveUp };
struct TAlarmEvent {
    TAlarmKind Kind = TAlarmKind::LinkLost;
    TAlarmChange Change = TAlarmChange::Raised;
    int64_t UtcMs = 0; // when it happened, milliseconds since the Unix epoch
    // The measured value that raised or cleared it, in the kind's unit:
    // LinkLost seconds down, RFLow dBuV, Overshoot the share (0 to 1), the
    // pilot kinds the pilot injection in Hz, MPXPowerHigh dBr, PIChanged the
    // PI code received, RDSLost 0 or 1 (RDS received).
    double Value = 0;
};
