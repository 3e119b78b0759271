/*
 * Turns alarm changes, kinds and values into the words and numbers people read. AlarmValueOf is
 * the base: it scales one value by its kind and formats it with its unit. AlarmValueText joins
 * number and unit for the log window, and the Accepted and event functions pick which of these a
 * log line shows, falling back to AlarmValueOf.
 */
#include "AlarmValue.h"

#include "lang.h"

#include <cmath>

// Each change to its translated word.
QString AlarmChangeText(TAlarmChange Change) {
    switch (Change) {
    case TAlarmChange::Raised:
        return lang::tr("Raised");
    case TAlarmChange::Cleared:
        return lang::tr("Cleared");
    case TAlarmChange::Acknowledged:
        return lang::tr("Acknowledged");
    case TAlarmChange::Reconnecting:
        return lang::tr("Reconnecting");
    case TAlarmChange::GaveUp:
        return lang::tr("Not reconnecting");
    case TAlarmChange::Disabled:
        return lang::tr("Off");
    case TAlarmChange::Enabled:
        return lang::tr("On");
    case TAlarmChange::Accepted:
        return lang::tr("Accepted as normal");
    }
    // Reached only for a value outside the enum.
    return {};
}

TAlarmValue AlarmValueOf(TAlarmKind Kind, double Value) {
    // A NaN or infinite value gives an empty number and unit, so no unit is shown alone.
    if (!std::isfinite(Value))
        return {};
    // Scaled, then fixed-point with the given decimals: 0.0123 with (100, 2) gives "1.23".
    const auto fixed = [Value](double Scale, int Decimals) {
        return QString::number(Value * Scale, 'f', Decimals);
    };
    switch (Kind) {
    case TAlarmKind::LinkLost:
        return {fixed(1, 1), QStringLiteral("s")};
    case TAlarmKind::RFLow:
        return {fixed(1, 1), QStringLiteral("dBuV")};
    case TAlarmKind::Overshoot:
        // The overshoot value is a share: 0.0123 shows as 1.23 %.
        return {fixed(100, 2), QStringLiteral("%")};
    case TAlarmKind::PilotLimit:
    case TAlarmKind::PilotWarning:
    case TAlarmKind::PilotLost:
        // Hz to kHz: 19000 Hz shows as "19.00".
        return {fixed(0.001, 2), QStringLiteral("kHz")};
    case TAlarmKind::MPXPowerHigh:
        return {fixed(1, 1), QStringLiteral("dBr")};
    case TAlarmKind::PIChanged:
        // A PI code is 16 bits; a negative or larger value gives no PI.
        if (Value < 0 || Value > 0xFFFF)
            return {};
        // Four upper-case hex digits, zero-padded: 21673 gives "54A9"; a fraction is cut off by
        // the cast.
        return {QString::asprintf("%04X", static_cast<unsigned>(Value)), QStringLiteral("PI")};
    case TAlarmKind::RDSLost:
        // Any positive value reads as RDS received, "1"; zero or less as "0".
        return {QString::number(Value > 0 ? 1 : 0), QString()};
    case TAlarmKind::PSChanged:
        return {};
    case TAlarmKind::AudioSilence:
    case TAlarmKind::AudioChannelLost:
    case TAlarmKind::AudioPhaseInverted:
        return {fixed(1, 1), QStringLiteral("dB")};
    }
    return {};
}

QString AlarmValueText(TAlarmKind Kind, double Value) {
    const TAlarmValue v = AlarmValueOf(Kind, Value);
    if (v.Number.isEmpty())
        return {};
    // RDS is told in words, from the "1" or "0" made above.
    if (Kind == TAlarmKind::RDSLost)
        return v.Number == QLatin1String("1") ? lang::tr("RDS") : lang::tr("no RDS");
    // A PI code puts its unit first: "PI 54A9".
    if (Kind == TAlarmKind::PIChanged)
        return v.Unit + QLatin1Char(' ') + v.Number;
    return v.Number + QLatin1Char(' ') + v.Unit;
}

namespace {

// What an "Accepted" line took as the station's normal, by its value: the
// PI code, stereo or mono, RDS or none. A PS has no number: its line's
// detail says it.
TAlarmValue AcceptedValueOf(TAlarmKind Kind, double Value) {
    switch (Kind) {
    case TAlarmKind::PIChanged:
    case TAlarmKind::RDSLost:
        return AlarmValueOf(Kind, Value);
    case TAlarmKind::PilotLost:
        // Here the pilot is a flag, stereo or mono, not a pilot level in kHz.
        return {QString::number(Value > 0 ? 1 : 0), QString()};
    default:
        return {};
    }
}

} // namespace

QString AcceptedValueText(TAlarmKind Kind, double Value) {
    // Checked first because AlarmValueText would show the pilot as a level in kHz.
    if (Kind == TAlarmKind::PilotLost)
        return Value > 0 ? lang::tr("stereo") : lang::tr("mono");
    // Kinds other than PI, RDS and the pilot, and a PI value that is no PI code, give no text.
    if (AcceptedValueOf(Kind, Value).Number.isEmpty())
        return {};
    return AlarmValueText(Kind, Value);
}

TAlarmValue AlarmEventValueOf(const TAlarmEvent& Event) {
    switch (Event.Change) {
    case TAlarmChange::GaveUp:
    case TAlarmChange::Disabled:
    case TAlarmChange::Enabled:
        // These lines carry no value.
        return {};
    case TAlarmChange::Accepted:
        return AcceptedValueOf(Event.Kind, Event.Value);
    default:
        // A reconnect's wait is in seconds, as Link lost's value is.
        return AlarmValueOf(Event.Kind, Event.Value);
    }
}
