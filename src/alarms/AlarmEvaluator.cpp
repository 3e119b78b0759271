#include "AlarmEvaluator.h"

#include "DeviceConfig.h"

#include <cmath>

namespace {

bool IsMeasurement(TAlarmKind Kind) {
    return Kind != TAlarmKind::LinkLost;
}

// The device's kHz thresholds in whole hertz, as the monitor exports them:
// a reading at the threshold compares equal whatever the stored rounding.
double WholeHertz(double KHz) {
    return std::isfinite(KHz) ? std::round(KHz * 1000.0) : 0.0;
}

} // namespace

TAlarmEvaluator::TAlarmEvaluator(const TAlarmSettings& Settings) : FOvershoot(Settings.OvershootWindowMs) {}

void TAlarmEvaluator::SetSettings(const TAlarmSettings& Settings) {
    FOvershoot = TOvershootWindow(Settings.OvershootWindowMs);
}

void TAlarmEvaluator::Judge(const TAlarmSettings& Settings, TAlarmKind Kind, bool Condition, double Value,
                            int64_t Now, std::vector<TAlarmEvent>& Out) {
    TKindState& s = State(Kind);
    if (s.Condition != Condition) {
        s.Condition = Condition;
        s.Since = Now;
    }
    s.Value = Value;
    Step(Settings, Kind, Now, Out);
}

void TAlarmEvaluator::Step(const TAlarmSettings& Settings, TAlarmKind Kind, int64_t Now,
                           std::vector<TAlarmEvent>& Out) {
    TKindState& s = State(Kind);
    const TAlarmTiming& t = Settings.Timing[static_cast<size_t>(Kind)];
    const int64_t held = Now - s.Since;
    if (!s.Active && s.Condition && held >= t.RaiseMs) {
        s.Active = true;
        s.Acknowledged = false;
        Out.push_back({Kind, TAlarmChange::Raised, Now, s.Value});
    } else if (s.Active && !s.Condition && held >= t.ClearMs) {
        s.Active = false;
        s.Acknowledged = false;
        Out.push_back({Kind, TAlarmChange::Cleared, Now, s.Value});
    }
}

void TAlarmEvaluator::Drop(TAlarmKind Kind, int64_t Now, std::vector<TAlarmEvent>& Out) {
    TKindState& s = State(Kind);
    s.Condition = false;
    s.Since = Now;
    if (s.Active) {
        s.Active = false;
        s.Acknowledged = false;
        Out.push_back({Kind, TAlarmChange::Cleared, Now, s.Value});
    }
}

void TAlarmEvaluator::OnLink(const TAlarmSettings& Settings, int64_t Now, bool Receiving,
                             std::vector<TAlarmEvent>& Out) {
    const TLink link = Receiving ? TLink::Up : TLink::Down;
    if (link == FLink)
        return;
    FLink = link;
    if (Receiving) {
        // The clear carries how long the link was down.
        const double downFor =
            State(TAlarmKind::LinkLost).Condition ? static_cast<double>(Now - FLinkDownSince) / 1000.0 : 0.0;
        Judge(Settings, TAlarmKind::LinkLost, false, downFor, Now, Out);
        return;
    }
    FLinkDownSince = Now;
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        if (IsMeasurement(static_cast<TAlarmKind>(k)))
            Drop(static_cast<TAlarmKind>(k), Now, Out);
    // A new link counts its own minute: the last link's frames are stale.
    FOvershoot.Clear();
    Judge(Settings, TAlarmKind::LinkLost, true, 0, Now, Out);
}

void TAlarmEvaluator::Relearn(int64_t Now, std::vector<TAlarmEvent>& Out) {
    FLearnedPI = -1;
    FWasStereo = false;
    FHadRDS = false;
    FOvershoot.Clear();
    // What was known of the old station says nothing about the new one.
    Drop(TAlarmKind::PIChanged, Now, Out);
    Drop(TAlarmKind::PilotLost, Now, Out);
    Drop(TAlarmKind::RDSLost, Now, Out);
    Drop(TAlarmKind::Overshoot, Now, Out);
}

void TAlarmEvaluator::OnRetune(int64_t Now, std::vector<TAlarmEvent>& Out) {
    FFrequencyHz = -1;
    Relearn(Now, Out);
}

void TAlarmEvaluator::OnBasic(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& V,
                              const TDeviceConfig& Config, std::vector<TAlarmEvent>& Out) {
    if (FLink == TLink::Down)
        return;
    // Retuned by someone else (another program on the receiver, its front
    // panel): the frames say so before anyone tells.
    if (FFrequencyHz >= 0 && V.FrequencyHz != FFrequencyHz)
        Relearn(Now, Out);
    FFrequencyHz = V.FrequencyHz;

    Judge(Settings, TAlarmKind::RFLow, std::isfinite(Config.RFLow) && V.RFLevelDbuv < Config.RFLow,
          V.RFLevelDbuv, Now, Out);

    FOvershoot.Add(Now, V.DeviationHz, WholeHertz(Config.MPXMin));
    const double share = FOvershoot.Ratio(Now);
    Judge(Settings, TAlarmKind::Overshoot, share > Settings.OvershootShare, share, Now, Out);

    const double pilotLimit = WholeHertz(Config.PILOTMax);
    const double pilotWarning = WholeHertz(Config.PILOTMin);
    Judge(Settings, TAlarmKind::PilotLimit, V.PilotHz >= pilotLimit, V.PilotHz, Now, Out);
    Judge(Settings, TAlarmKind::PilotWarning, V.PilotHz >= pilotWarning && V.PilotHz < pilotLimit, V.PilotHz,
          Now, Out);
    FWasStereo = FWasStereo || V.Stereo;
    Judge(Settings, TAlarmKind::PilotLost, FWasStereo && !V.Stereo, V.PilotHz, Now, Out);

    Judge(Settings, TAlarmKind::MPXPowerHigh, V.MPXPowerDbr > Settings.MPXPowerLimitDbr, V.MPXPowerDbr, Now,
          Out);

    FHadRDS = FHadRDS || V.RDS;
    FRDSNow = V.RDS;
    Judge(Settings, TAlarmKind::RDSLost, FHadRDS && !V.RDS, V.RDS ? 1 : 0, Now, Out);
    // Without RDS there is no PI to compare; RDSLost speaks then.
    if (!V.RDS)
        Judge(Settings, TAlarmKind::PIChanged, false, State(TAlarmKind::PIChanged).Value, Now, Out);
}

void TAlarmEvaluator::OnPI(const TAlarmSettings& Settings, int64_t Now, uint16_t PI,
                           std::vector<TAlarmEvent>& Out) {
    if (FLink == TLink::Down || !FRDSNow)
        return;
    if (FLearnedPI < 0)
        FLearnedPI = PI;
    Judge(Settings, TAlarmKind::PIChanged, PI != FLearnedPI, PI, Now, Out);
}

void TAlarmEvaluator::Tick(const TAlarmSettings& Settings, int64_t Now, std::vector<TAlarmEvent>& Out) {
    if (FLink == TLink::Down)
        State(TAlarmKind::LinkLost).Value = static_cast<double>(Now - FLinkDownSince) / 1000.0;
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        Step(Settings, static_cast<TAlarmKind>(k), Now, Out);
}

void TAlarmEvaluator::ClearAll(int64_t Now, std::vector<TAlarmEvent>& Out) {
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        Drop(static_cast<TAlarmKind>(k), Now, Out);
    FLink = TLink::Unknown;
}

bool TAlarmEvaluator::Acknowledge(TAlarmKind Kind) {
    TKindState& s = State(Kind);
    if (!s.Active || s.Acknowledged)
        return false;
    s.Acknowledged = true;
    return true;
}

TAlarmSeverity TAlarmEvaluator::Worst() const {
    TAlarmSeverity worst = TAlarmSeverity::None;
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        if (State(kind).Active && SeverityOf(kind) > worst)
            worst = SeverityOf(kind);
    }
    return worst;
}
