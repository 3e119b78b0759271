#include "Alarm.h"

#include "lang.h"

namespace {

struct TKindText {
    const char* Key;
    const char* Title;
    TAlarmSeverity Severity;
};

// Critical: the programme is off the air, unlawful or audibly damaged.
// Warning: something an engineer should look at before it gets worse.
constexpr std::array<TKindText, ALARM_KIND_COUNT> kKinds{{
    {"link_lost", "Link lost", TAlarmSeverity::Critical},
    {"rf_low", "RF level low", TAlarmSeverity::Critical},
    {"overshoot", "Deviation overshoot", TAlarmSeverity::Critical},
    {"pilot_limit", "Pilot injection at its limit", TAlarmSeverity::Critical},
    {"pilot_warning", "Pilot injection near its limit", TAlarmSeverity::Warning},
    {"pilot_lost", "Pilot lost", TAlarmSeverity::Critical},
    {"mpx_power_high", "MPX power high", TAlarmSeverity::Critical},
    {"pi_changed", "RDS PI changed", TAlarmSeverity::Warning},
    {"rds_lost", "RDS lost", TAlarmSeverity::Warning},
}};

const TKindText& TextOf(TAlarmKind Kind) {
    const auto i = static_cast<size_t>(Kind);
    return kKinds[i < kKinds.size() ? i : 0];
}

constexpr int Seconds(int S) {
    return S * 1000;
}

TAlarmSettings MakeDefaults() {
    TAlarmSettings s;
    auto set = [&s](TAlarmKind Kind, int RaiseMs, int ClearMs) {
        s.Timing[static_cast<size_t>(Kind)] = {RaiseMs, ClearMs};
    };
    // The monitor calls a link silent after 15 s and reconnects after 1 s; a
    // receiver that drops and is back within half a minute was a hiccup, not
    // an outage. Ten seconds of frames prove a link is back for good.
    set(TAlarmKind::LinkLost, Seconds(30), Seconds(10));
    // Fading (a lorry beside the antenna, flutter) dips for a few seconds;
    // ten seconds below RF Low is the carrier itself.
    set(TAlarmKind::RFLow, Seconds(10), Seconds(10));
    // The share already averages a whole minute, so a few seconds over it is
    // enough to raise; it must stay under for half a minute before it clears,
    // or a processor hovering at the share would raise once a minute.
    set(TAlarmKind::Overshoot, Seconds(5), Seconds(30));
    // The pilot is steady on a sound transmitter: five seconds at the limit
    // is a setting, not a reading.
    set(TAlarmKind::PilotLimit, Seconds(5), Seconds(10));
    set(TAlarmKind::PilotWarning, Seconds(10), Seconds(10));
    // A fade below the stereo threshold loses the pilot for a moment.
    set(TAlarmKind::PilotLost, Seconds(10), Seconds(10));
    // The reading is a one-minute mean already; a minute above the limit in
    // a row is a programme processed too hot, not one reading rounding up.
    set(TAlarmKind::MPXPowerHigh, Seconds(60), Seconds(10));
    // One corrupted RDS group can carry a wrong PI; five seconds of the other
    // code is another programme.
    set(TAlarmKind::PIChanged, Seconds(5), Seconds(5));
    // The decoder needs a few seconds to find RDS again after a fade.
    set(TAlarmKind::RDSLost, Seconds(15), Seconds(10));
    // Overshoot: 1 % of a minute, the odd peak a processor lets through.
    s.OvershootShare = 0.01;
    s.OvershootWindowMs = Seconds(60);
    // The usual licence limit of MPX power.
    s.MPXPowerLimitDbr = 0.0;
    // A receiver in trouble pops up once every ten minutes, not each time it
    // flaps; the alarm log keeps every raise.
    s.NotifyIntervalMs = Seconds(600);
    return s;
}

} // namespace

TAlarmSeverity SeverityOf(TAlarmKind Kind) {
    return TextOf(Kind).Severity;
}

const char* AlarmKindKey(TAlarmKind Kind) {
    return TextOf(Kind).Key;
}

QString AlarmKindTitle(TAlarmKind Kind) {
    return lang::tr(TextOf(Kind).Title);
}

const TAlarmSettings& DefaultAlarmSettings() {
    static const TAlarmSettings kDefaults = MakeDefaults();
    return kDefaults;
}
