#include "Alarm.h"

#include "lang.h"

namespace {

struct TKindText {
    const char* Key;
    const char* Title;
    TAlarmSeverity Severity;
    const char* Condition;
};

// Critical: the programme is off the air, unlawful or audibly damaged.
// Warning: something an engineer should look at before it gets worse.
constexpr std::array<TKindText, ALARM_KIND_COUNT> kKinds{{
    {"link_lost", "Link lost", TAlarmSeverity::Critical,
     "the link failed, was refused, or carried no measurements for 15 s"},
    {"rf_low", "RF level low", TAlarmSeverity::Critical, "RF level below the device's RF Low"},
    {"overshoot", "Deviation overshoot", TAlarmSeverity::Critical,
     "too much of the last minute at or over the deviation limit"},
    {"pilot_limit", "Pilot injection at its limit", TAlarmSeverity::Critical,
     "pilot injection at or above PILOT Max"},
    {"pilot_warning", "Pilot injection near its limit", TAlarmSeverity::Warning,
     "pilot injection from PILOT Min up to PILOT Max"},
    {"pilot_lost", "Pilot lost", TAlarmSeverity::Critical, "no pilot on a station expected in stereo"},
    {"mpx_power_high", "MPX power high", TAlarmSeverity::Critical, "MPX power above its limit"},
    {"pi_changed", "RDS PI changed", TAlarmSeverity::Warning, "another RDS PI than the station's"},
    {"rds_lost", "RDS lost", TAlarmSeverity::Warning, "no RDS on a station expected to carry it"},
    {"ps_changed", "RDS PS changed", TAlarmSeverity::Warning, "another RDS PS than the station's"},
    {"audio_silence", "Audio silence", TAlarmSeverity::Critical, "L+R below the silence level: dead air"},
    {"audio_channel_lost", "Audio channel lost", TAlarmSeverity::Critical,
     "one of L and R silent while the other is not"},
    {"audio_phase_inverted", "Audio phase inverted", TAlarmSeverity::Critical,
     "L-R well above L+R: one channel is inverted"},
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
    // A station may send its PS in parts or change it for a moment; half a
    // minute of another name is another programme or a wrong encoder setting.
    set(TAlarmKind::PSChanged, Seconds(30), Seconds(10));
    // Speech pauses and quiet passages last seconds; twenty seconds of
    // silence is dead air. Sound for five seconds is the programme back.
    set(TAlarmKind::AudioSilence, Seconds(20), Seconds(5));
    set(TAlarmKind::AudioChannelLost, Seconds(20), Seconds(5));
    set(TAlarmKind::AudioPhaseInverted, Seconds(20), Seconds(10));
    // Outages are added up over five minutes: a link that drops for seconds
    // again and again is lost as surely as one that stays down.
    s.LinkLostWindowMs = Seconds(300);
    // Overshoot: 1 % of a minute, the odd peak a processor lets through.
    s.OvershootShare = 0.01;
    // Half the share: a processor hovering at 1 % raises once, not each minute.
    s.OvershootResetShare = 0.005;
    s.OvershootWindowMs = Seconds(60);
    // The usual licence limit of MPX power.
    s.MPXPowerLimitDbr = 0.0;
    // The reading has a tenth of a dB resolution and wanders a few tenths.
    s.MPXPowerDeadBandDb = 0.5;
    // RF wanders by a dB or two with multipath; two dB above RF Low is a
    // carrier that is back.
    s.RFDeadBandDb = 2.0;
    // The pilot reading wanders by a few tens of hertz.
    s.PilotDeadBandHz = 200.0;
    // -40 dB is well below any programme (music sits around -20 to -10),
    // above the receiver's noise floor with a carrier and no modulation.
    s.AudioSilenceDb = -40.0;
    s.AudioDeadBandDb = 5.0;
    // A programme's L-R stays below its L+R; 6 dB above it is out of phase.
    s.AudioPhaseMarginDb = 6.0;
    // A receiver in trouble pops up once every ten minutes, not each time it
    // flaps; the alarm log keeps every raise.
    s.NotifyIntervalMs = Seconds(600);
    // Nobody has acknowledged a critical alarm for half an hour: tell again.
    s.NotifyRepeatMs = Seconds(1800);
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

const char* AlarmKindTitleText(TAlarmKind Kind) {
    return TextOf(Kind).Title;
}

const char* AlarmKindCondition(TAlarmKind Kind) {
    return TextOf(Kind).Condition;
}

bool DependsOnReception(TAlarmKind Kind) {
    return Kind != TAlarmKind::LinkLost && Kind != TAlarmKind::RFLow;
}

bool IsIdentityKind(TAlarmKind Kind) {
    return Kind == TAlarmKind::PIChanged || Kind == TAlarmKind::PSChanged || Kind == TAlarmKind::PilotLost ||
           Kind == TAlarmKind::RDSLost;
}

const TAlarmSettings& DefaultAlarmSettings() {
    static const TAlarmSettings kDefaults = MakeDefaults();
    return kDefaults;
}
