#include "AlarmThresholds.h"

#include "DeviceConfig.h"
#include "ExpectedIdentity.h"
#include "lang.h"

#include <QStringList>

#include <cmath>

namespace {

bool UsableLimit(double KHz) {
    return std::isfinite(KHz) && KHz > 0;
}

// The device's kHz thresholds in whole hertz, as the monitor exports them:
// a reading at the threshold compares equal whatever the stored rounding.
double ThresholdHertz(double KHz) {
    return std::round(KHz * 1000.0);
}

} // namespace

TAlarmThresholds AlarmThresholdsOf(const TDeviceConfig& Config, const TExpectedIdentity& Expected) {
    TAlarmThresholds t;
    auto off = [&t](TAlarmKind Kind, const char* Why) { t.Unusable[static_cast<size_t>(Kind)] = Why; };
    t.RFLowDbuv = Config.RFLow;
    if (!std::isfinite(Config.RFLow))
        off(TAlarmKind::RFLow, "RF Low is not a number");
    if (UsableLimit(Config.MPXMin))
        t.DeviationLimitHz = ThresholdHertz(Config.MPXMin);
    else
        off(TAlarmKind::Overshoot, "the deviation limit (MPX Min) is not a usable number");
    if (UsableLimit(Config.PILOTMax)) {
        t.PilotLimitHz = ThresholdHertz(Config.PILOTMax);
        if (UsableLimit(Config.PILOTMin))
            t.PilotWarningHz = ThresholdHertz(Config.PILOTMin);
        else
            off(TAlarmKind::PilotWarning, "PILOT Min is not a usable number");
    } else {
        off(TAlarmKind::PilotLimit, "PILOT Max is not a usable number");
        off(TAlarmKind::PilotWarning, "PILOT Max is not a usable number");
    }
    // The floor defaults to RF Low: below it "RF level low" is the one alarm
    // that speaks for the station.
    t.ValidityFloorDbuv = std::isfinite(Expected.ValidityFloorDbuv) ? Expected.ValidityFloorDbuv
                          : std::isfinite(Config.RFLow)             ? Config.RFLow
                                                                    : std::nan("");
    return t;
}

QString UnusableThresholdsText(const TAlarmThresholds& Thresholds) {
    QStringList lines;
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        if (const char* why = Thresholds.Unusable[static_cast<size_t>(k)])
            lines << lang::tr("%1 is off: %2").arg(AlarmKindTitle(static_cast<TAlarmKind>(k)), lang::tr(why));
    return lines.join(QLatin1Char('\n'));
}
