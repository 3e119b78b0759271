#pragma once
// One definition of an alarm, for the desktop and the monitor alike.
//
// An alarm is a condition on one receiver's link and measurements that has
// held for its raise time; it clears once the condition has been gone for
// its clear time. A level alarm enters its condition at its trigger level
// and leaves it only past its reset level (the dead band), and the raise and
// clear times count the time the condition held against the time it lapsed,
// so a level dancing on a threshold raises one alarm, not a hundred, and
// never none. The thresholds are the device's own (its RF Low, pilot and
// deviation limits); the times, dead bands, audio levels and shares are the
// application's alarm settings (vantor.ini, section [Alarms]).
//
// Qt Core only: the monitor, a service without a display, evaluates the very
// same alarms as the desktop.
#include <QString>

#include <array>
#include <cstdint>

enum class TAlarmKind : int {
    LinkLost,           // the link failed, was refused or fell silent
    RFLow,              // RF level below the device's RF Low
    Overshoot,          // share of the last 60 s at or over the deviation limit above the set share
    PilotLimit,         // pilot injection at or above the device's PILOT Max
    PilotWarning,       // pilot injection in the device's warning band (PILOT Min up to PILOT Max)
    PilotLost,          // the pilot is gone on a station expected in stereo
    MPXPowerHigh,       // MPX power above the set limit (0 dBr) for its raise time (a minute)
    PIChanged,          // the RDS PI code is not the station's
    RDSLost,            // RDS is gone on a station expected to carry it
    PSChanged,          // the RDS PS is not the one the station is expected to send
    AudioSilence,       // L+R below the silence level: dead air
    AudioChannelLost,   // one of L and R silent while the other is not
    AudioPhaseInverted, // L-R well above L+R: one channel's polarity is inverted
};
constexpr int ALARM_KIND_COUNT = 13;

// How bad an alarm is; a receiver's and the fleet's state is their worst.
enum class TAlarmSeverity : int { None = 0, Warning = 1, Critical = 2 };

[[nodiscard]] TAlarmSeverity SeverityOf(TAlarmKind Kind);
// The key of the kind in vantor.ini and in the monitor's kind label:
// "link_lost", "rf_low", "overshoot", "pilot_limit", "pilot_warning",
// "pilot_lost", "mpx_power_high", "pi_changed", "rds_lost", "ps_changed",
// "audio_silence", "audio_channel_lost", "audio_phase_inverted".
[[nodiscard]] const char* AlarmKindKey(TAlarmKind Kind);
// What the operator reads: "Link lost", "RF level low", ...
[[nodiscard]] QString AlarmKindTitle(TAlarmKind Kind);
// The kind's title untranslated (the monitor's logs and rules).
[[nodiscard]] const char* AlarmKindTitleText(TAlarmKind Kind);
// What the condition of the kind is, in one sentence for the operator.
[[nodiscard]] const char* AlarmKindCondition(TAlarmKind Kind);
// Whether the kind judges what the receiver receives (its readings are
// meaningless without a link and a usable carrier): every kind but LinkLost
// and RFLow, the two that are the root of the others.
[[nodiscard]] bool DependsOnReception(TAlarmKind Kind);
// Whether "Accept as normal" applies: the kinds judged against the station's
// expected identity (PI, PS, stereo, RDS).
[[nodiscard]] bool IsIdentityKind(TAlarmKind Kind);

// Raise and clear times of one kind, in milliseconds.
struct TAlarmTiming {
    int RaiseMs = 0;
    int ClearMs = 0;
    bool operator==(const TAlarmTiming&) const = default;
};

struct TAlarmSettings {
    std::array<TAlarmTiming, ALARM_KIND_COUNT> Timing{};
    // LinkLost counts the time the link was lost within this window: a link
    // that keeps dropping adds its outages up.
    int LinkLostWindowMs = 300000;
    // Overshoot: the share of the last OvershootWindowMs of frames at or over
    // the deviation limit above which the condition holds, and the share
    // below which it is gone again.
    double OvershootShare = 0.01;
    double OvershootResetShare = 0.005;
    int OvershootWindowMs = 60000;
    // MPX power above this many dBr is the condition of MPXPowerHigh; it is
    // gone once the power is the dead band below.
    double MPXPowerLimitDbr = 0.0;
    double MPXPowerDeadBandDb = 0.5;
    // RFLow is gone (and reception valid again) this far above its level.
    double RFDeadBandDb = 2.0;
    // The pilot kinds are gone this far below their limits.
    double PilotDeadBandHz = 200.0;
    // Programme audio: a level below AudioSilenceDb (dB, as the receiver
    // reports L, R, L+R) is silence; it is sound again from
    // AudioSilenceDb + AudioDeadBandDb. Phase inverted: L-R at least
    // AudioPhaseMarginDb above L+R, gone once less than
    // AudioPhaseMarginDb - AudioDeadBandDb above.
    double AudioSilenceDb = -40.0;
    double AudioDeadBandDb = 5.0;
    double AudioPhaseMarginDb = 6.0;
    // A desktop notification for one receiver and kind at most this often.
    int NotifyIntervalMs = 600000;
    // An unacknowledged critical alarm is told again this often (0: never).
    int NotifyRepeatMs = 1800000;
    bool operator==(const TAlarmSettings&) const = default;
};

// The settings a new vantor.ini holds (and a missing or bad key yields).
// Raise / clear times, and why (Alarm.cpp says more):
//   LinkLost          30 s / 10 s  of a 5 min window; a hiccup is no outage
//   RFLow             10 s / 10 s  fading dips for seconds, a carrier fault stays
//   Overshoot          5 s / 30 s  the share already spans a minute; clear slowly
//   PilotLimit         5 s / 10 s  a steady pilot: seconds at the limit are a setting
//   PilotWarning      10 s / 10 s
//   PilotLost         10 s / 10 s  a fade below the stereo threshold is brief
//   MPXPowerHigh      60 s / 10 s  a minute of one-minute means above the limit
//   PIChanged          5 s /  5 s  one corrupted group is not another programme
//   RDSLost           15 s / 10 s  the decoder needs seconds after a fade
//   PSChanged         30 s / 10 s  a PS sent in parts must settle
//   AudioSilence      20 s /  5 s  a pause in speech is no dead air
//   AudioChannelLost  20 s /  5 s
//   AudioPhaseInverted 20 s / 10 s
[[nodiscard]] const TAlarmSettings& DefaultAlarmSettings();

// One raise, clear or acknowledgement, as the alarm log keeps it. The log
// also lists what the connection watchdog does about a lost link (always of
// kind LinkLost): each reconnect it schedules (Value: the wait in seconds)
// and its giving up (a wrong password); neither changes an alarm. Disabled
// says that a kind cannot be judged for the device (a threshold that is no
// usable number); Enabled that it can again. Accepted: the operator took
// what the station sends now as its normal identity.
enum class TAlarmChange : int {
    Raised,
    Cleared,
    Acknowledged,
    Reconnecting,
    GaveUp,
    Disabled,
    Enabled,
    Accepted
};
struct TAlarmEvent {
    TAlarmKind Kind = TAlarmKind::LinkLost;
    TAlarmChange Change = TAlarmChange::Raised;
    int64_t UtcMs = 0; // when it happened, milliseconds since the Unix epoch
    // The measured value that raised or cleared it, in the kind's unit:
    // LinkLost seconds lost in its window, RFLow dBuV, Overshoot the share
    // (0 to 1), the pilot kinds the pilot injection in Hz, MPXPowerHigh dBr,
    // PIChanged the PI code received, RDSLost 0 or 1 (RDS received),
    // PSChanged 0, the audio kinds dB (L+R; for a lost channel the silent
    // channel's level; for phase, L-R minus L+R).
    double Value = 0;
    // Which raise the line belongs to: a raise, its acknowledgement and its
    // clear carry the same number, unique in the process; 0 on other lines.
    uint64_t RaiseId = 0;
};
