#include "AlarmEvaluator.h"

#include "DeviceConfig.h"
#include "lang.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Raise numbers are unique in the process: a log line names its raise, and
// acknowledging the line marks that raise, never a later one of its kind.
uint64_t NextRaiseId() {
    static std::atomic<uint64_t> next{0};
    return ++next;
}

// The PS as the station means it: without the spaces that pad it. A view,
// so the ten records a second of a thousand receivers allocate nothing.
QLatin1StringView TrimmedPS(QLatin1StringView PS) {
    return PS.trimmed();
}

} // namespace

QString HoldReasonText(THoldReason Reason) {
    switch (Reason) {
    case THoldReason::NoLink:
        return lang::tr("held back: the link is not receiving");
    case THoldReason::NoReception:
        return lang::tr("held back: RF level below the validity floor");
    case THoldReason::None:
        break;
    }
    return {};
}

TAlarmEvaluator::TAlarmEvaluator(const TAlarmSettings& Settings) : FOvershoot(Settings.OvershootWindowMs) {}

void TAlarmEvaluator::SetSettings(const TAlarmSettings& Settings) {
    FOvershoot = TOvershootWindow(Settings.OvershootWindowMs);
}

THoldReason TAlarmEvaluator::HoldReason() const {
    if (FLink != TLink::Up)
        return THoldReason::NoLink;
    return FReceptionValid ? THoldReason::None : THoldReason::NoReception;
}

bool TAlarmEvaluator::Frozen(TAlarmKind Kind) const {
    if (Kind == TAlarmKind::LinkLost)
        return false;
    if (FLink != TLink::Up)
        return true;
    return !FReceptionValid && DependsOnReception(Kind);
}

bool TAlarmEvaluator::Held(TAlarmKind Kind) const {
    const TKindState& s = State(Kind);
    return Frozen(Kind) && (s.Condition || s.Active);
}

// Brings the kind's count up to Now with the condition it had since the last
// time. Toward a raise, held time counts up and lapsed time down; toward a
// clear the other way round. A held kind's count waits (its time pauses).
void TAlarmEvaluator::Count(const TAlarmSettings& Settings, TAlarmKind Kind, int64_t Now) {
    TKindState& s = State(Kind);
    const int64_t dt = s.LastAt != NOT_COUNTED ? std::max<int64_t>(Now - s.LastAt, 0) : 0;
    s.LastAt = Now;
    // A quiet kind has nothing to count: most kinds of most receivers, most
    // of the time.
    if ((!s.Condition && !s.Active && s.Count == 0) || Frozen(Kind))
        return;
    const TAlarmTiming& t = Settings.Timing[static_cast<size_t>(Kind)];
    const bool toward = s.Active ? !s.Condition : s.Condition;
    const int64_t target = s.Active ? t.ClearMs : t.RaiseMs;
    s.Count = std::clamp<int64_t>(s.Count + (toward ? dt : -dt), 0, std::max<int64_t>(target, 0));
}

void TAlarmEvaluator::Judge(const TAlarmSettings& Settings, TAlarmKind Kind, bool Condition, double Value,
                            int64_t Now, std::vector<TAlarmEvent>& Out) {
    Count(Settings, Kind, Now);
    TKindState& s = State(Kind);
    s.Condition = Condition;
    s.Value = Value;
    Step(Settings, Kind, Now, Out);
}

void TAlarmEvaluator::Step(const TAlarmSettings& Settings, TAlarmKind Kind, int64_t Now,
                           std::vector<TAlarmEvent>& Out) {
    TKindState& s = State(Kind);
    if ((!s.Condition && !s.Active) || Frozen(Kind))
        return;
    const TAlarmTiming& t = Settings.Timing[static_cast<size_t>(Kind)];
    if (!s.Active && s.Condition && s.Count >= t.RaiseMs) {
        s.Active = true;
        s.Acknowledged = false;
        s.Count = 0;
        s.RaiseId = NextRaiseId();
        Out.push_back({Kind, TAlarmChange::Raised, Now, s.Value, s.RaiseId});
    } else if (s.Active && !s.Condition && s.Count >= t.ClearMs) {
        s.Active = false;
        s.Acknowledged = false;
        s.Count = 0;
        Out.push_back({Kind, TAlarmChange::Cleared, Now, s.Value, s.RaiseId});
    }
}

void TAlarmEvaluator::Drop(TAlarmKind Kind, int64_t Now, std::vector<TAlarmEvent>& Out) {
    TKindState& s = State(Kind);
    s.Condition = false;
    s.Count = 0;
    s.LastAt = Now;
    if (s.Active) {
        s.Active = false;
        s.Acknowledged = false;
        Out.push_back({Kind, TAlarmChange::Cleared, Now, s.Value, s.RaiseId});
    }
}

// "Link lost" raises once the time lost within its window reaches the raise
// time, and clears once the link has received for the clear time, and for
// longer than it stayed up between the outages of the window; the count then
// starts afresh.
void TAlarmEvaluator::StepLinkLost(const TAlarmSettings& Settings, int64_t Now,
                                   std::vector<TAlarmEvent>& Out) {
    TKindState& s = State(TAlarmKind::LinkLost);
    const TAlarmTiming& t = Settings.Timing[static_cast<size_t>(TAlarmKind::LinkLost)];
    const int64_t lost = FLost.LostMs(Now, Settings.LinkLostWindowMs);
    s.Condition = FLink == TLink::Lost;
    if (!s.Active) {
        s.Value = static_cast<double>(lost) / 1000.0;
        if (s.Condition && lost >= t.RaiseMs) {
            s.Active = true;
            s.Acknowledged = false;
            s.RaiseId = NextRaiseId();
            Out.push_back({TAlarmKind::LinkLost, TAlarmChange::Raised, Now, s.Value, s.RaiseId});
        }
        return;
    }
    if (FLink != TLink::Up) {
        s.Value = static_cast<double>(lost) / 1000.0;
        return;
    }
    // A link that flapped must outlast the longest stretch it stayed up
    // between its outages: one flapping link is one alarm, not one an outage.
    if (Now - FLinkSince >= std::max<int64_t>(t.ClearMs, FLost.LongestUpBetweenMs() + 1)) {
        s.Active = false;
        s.Acknowledged = false;
        FLost.Reset(Now);
        // The clear carries the time lost within the window.
        Out.push_back({TAlarmKind::LinkLost, TAlarmChange::Cleared, Now, s.Value, s.RaiseId});
    }
}

void TAlarmEvaluator::OnLink(const TAlarmSettings& Settings, int64_t Now, TLinkSense Sense,
                             std::vector<TAlarmEvent>& Out) {
    const TLink link = Sense == TLinkSense::Receiving ? TLink::Up
                       : Sense == TLinkSense::Lost    ? TLink::Lost
                                                      : TLink::Connecting;
    if (link == FLink)
        return;
    // Every held kind's count is brought up to now before the link changes,
    // so the time a kind was held never counts for or against it.
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        if (static_cast<TAlarmKind>(k) != TAlarmKind::LinkLost)
            Count(Settings, static_cast<TAlarmKind>(k), Now);
    const TLink was = FLink;
    const int64_t wasSince = FLinkSince;
    FLink = link;
    FLinkSince = Now;
    if (link == TLink::Lost) {
        // Lost from the link's last sign of life: its last frame, or the
        // connect that never brought one.
        int64_t since = Now;
        if (was == TLink::Up)
            since = FLastSign >= 0 ? std::min(FLastSign, Now) : Now;
        else if (was == TLink::Connecting)
            since = std::min(wasSince, Now);
        FLost.Open(since);
        // A new link counts its own minute: the last link's frames are stale.
        FOvershoot.Clear();
    } else if (link == TLink::Up) {
        FLost.Close(Now);
        FLastSign = Now;
    } else if (was == TLink::Lost) {
        // Connecting again after a failure: the failure is over; whether the
        // new link is lost is for its own end to say.
        FLost.Close(Now);
    } else if (was == TLink::Up) {
        FOvershoot.Clear();
    }
    StepLinkLost(Settings, Now, Out);
}

void TAlarmEvaluator::Relearn(int64_t Now, std::vector<TAlarmEvent>& Out) {
    // The expected identity stays: it names its frequency, so it judges the
    // station again once the receiver is back on it (a reconnect announces
    // its station as a retune too), and says nothing elsewhere.
    FLearnedPI = -1;
    FWasStereo = false;
    FHadRDS = false;
    FPSKnown = false;
    FOvershoot.Clear();
    // What was known of the old station says nothing about the new one.
    Drop(TAlarmKind::PIChanged, Now, Out);
    Drop(TAlarmKind::PSChanged, Now, Out);
    Drop(TAlarmKind::PilotLost, Now, Out);
    Drop(TAlarmKind::RDSLost, Now, Out);
    Drop(TAlarmKind::Overshoot, Now, Out);
}

void TAlarmEvaluator::OnRetune(int64_t Now, std::vector<TAlarmEvent>& Out) {
    FFrequencyHz = -1;
    Relearn(Now, Out);
}

void TAlarmEvaluator::UpdateThresholds(const TDeviceConfig& Config, int64_t Now,
                                       std::vector<TAlarmEvent>& Out) {
    // The thresholds change when the operator edits the device: compared
    // bit for bit (NaN included), a frame costs five comparisons, not a
    // fresh set.
    const std::array<double, 5> key{Config.RFLow, Config.MPXMin, Config.PILOTMin, Config.PILOTMax,
                                    FExpected.ValidityFloorDbuv};
    if (FThresholdsKnown && std::memcmp(key.data(), FThresholdsKey.data(), sizeof key) == 0)
        return;
    FThresholdsKey = key;
    const TAlarmThresholds next = AlarmThresholdsOf(Config, FExpected);
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        const char* was = FThresholdsKnown ? FThresholds.Unusable[static_cast<size_t>(k)] : nullptr;
        const char* now = next.Unusable[static_cast<size_t>(k)];
        if ((was == nullptr) == (now == nullptr))
            continue;
        if (now != nullptr) {
            Drop(kind, Now, Out);
            Out.push_back({kind, TAlarmChange::Disabled, Now, 0, 0});
        } else {
            Out.push_back({kind, TAlarmChange::Enabled, Now, 0, 0});
        }
    }
    FThresholds = next;
    FThresholdsKnown = true;
}

bool TAlarmEvaluator::ExpectationApplies() const {
    return FFrequencyHz >= 0 && FExpected.AppliesAt(FFrequencyHz);
}

bool TAlarmEvaluator::ExpectsStereo() const {
    if (ExpectationApplies() && FExpected.Stereo != TExpectation::Learn)
        return FExpected.Stereo == TExpectation::Yes;
    return FWasStereo;
}

bool TAlarmEvaluator::ExpectsRDS() const {
    if (ExpectationApplies() && FExpected.RDS != TExpectation::Learn)
        return FExpected.RDS == TExpectation::Yes;
    return FHadRDS;
}

void TAlarmEvaluator::JudgeLevels(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& V,
                                  std::vector<TAlarmEvent>& Out) {
    const TAlarmThresholds& t = FThresholds;
    auto usable = [&t](TAlarmKind Kind) { return t.Unusable[static_cast<size_t>(Kind)] == nullptr; };
    // Each level enters its condition at its trigger and leaves it only past
    // its reset level, the dead band apart.
    auto holding = [this](TAlarmKind Kind) { return State(Kind).Condition; };

    if (usable(TAlarmKind::RFLow)) {
        const double level = t.RFLowDbuv + (holding(TAlarmKind::RFLow) ? Settings.RFDeadBandDb : 0.0);
        Judge(Settings, TAlarmKind::RFLow, V.RFLevelDbuv < level, V.RFLevelDbuv, Now, Out);
    }

    if (usable(TAlarmKind::Overshoot)) {
        if (FReceptionValid)
            FOvershoot.Add(Now, V.DeviationHz, t.DeviationLimitHz);
        const double share = FOvershoot.Ratio(Now);
        const double over = holding(TAlarmKind::Overshoot)
                                ? std::min(Settings.OvershootResetShare, Settings.OvershootShare)
                                : Settings.OvershootShare;
        Judge(Settings, TAlarmKind::Overshoot, share > over, share, Now, Out);
    }

    if (usable(TAlarmKind::PilotLimit)) {
        const double limit =
            t.PilotLimitHz - (holding(TAlarmKind::PilotLimit) ? Settings.PilotDeadBandHz : 0.0);
        Judge(Settings, TAlarmKind::PilotLimit, V.PilotHz >= limit, V.PilotHz, Now, Out);
    }
    if (usable(TAlarmKind::PilotWarning)) {
        const double from =
            t.PilotWarningHz - (holding(TAlarmKind::PilotWarning) ? Settings.PilotDeadBandHz : 0.0);
        Judge(Settings, TAlarmKind::PilotWarning, V.PilotHz >= from && V.PilotHz < t.PilotLimitHz, V.PilotHz,
              Now, Out);
    }
    if (FReceptionValid)
        FWasStereo = FWasStereo || V.Stereo;
    Judge(Settings, TAlarmKind::PilotLost, ExpectsStereo() && !V.Stereo, V.PilotHz, Now, Out);

    const double powerLimit =
        Settings.MPXPowerLimitDbr - (holding(TAlarmKind::MPXPowerHigh) ? Settings.MPXPowerDeadBandDb : 0.0);
    Judge(Settings, TAlarmKind::MPXPowerHigh, V.MPXPowerDbr > powerLimit, V.MPXPowerDbr, Now, Out);

    if (FReceptionValid)
        FHadRDS = FHadRDS || V.RDS;
    FRDSNow = V.RDS;
    Judge(Settings, TAlarmKind::RDSLost, ExpectsRDS() && !V.RDS, V.RDS ? 1 : 0, Now, Out);
    // Without RDS there is no PI or PS to compare; RDSLost speaks then.
    if (!V.RDS) {
        Judge(Settings, TAlarmKind::PIChanged, false, State(TAlarmKind::PIChanged).Value, Now, Out);
        Judge(Settings, TAlarmKind::PSChanged, false, 0, Now, Out);
    }
}

void TAlarmEvaluator::JudgeAudio(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& V,
                                 std::vector<TAlarmEvent>& Out) {
    const double silence = Settings.AudioSilenceDb;
    const double sound = Settings.AudioSilenceDb + Settings.AudioDeadBandDb;
    auto holding = [this](TAlarmKind Kind) { return State(Kind).Condition; };

    const double sumBelow = holding(TAlarmKind::AudioSilence) ? sound : silence;
    Judge(Settings, TAlarmKind::AudioSilence, V.AudioSumDb < sumBelow, V.AudioSumDb, Now, Out);

    // One channel silent while the other carries programme.
    const double quiet = std::min(V.AudioLeftDb, V.AudioRightDb);
    const double loud = std::max(V.AudioLeftDb, V.AudioRightDb);
    const double channelBelow = holding(TAlarmKind::AudioChannelLost) ? sound : silence;
    Judge(Settings, TAlarmKind::AudioChannelLost, quiet < channelBelow && loud >= sound, quiet, Now, Out);

    // Out of phase, L-R carries what L+R should: it is well above L+R, and
    // is programme, not noise.
    const double excess = V.AudioDifferenceDb - V.AudioSumDb;
    const double margin = Settings.AudioPhaseMarginDb -
                          (holding(TAlarmKind::AudioPhaseInverted) ? Settings.AudioDeadBandDb : 0.0);
    Judge(Settings, TAlarmKind::AudioPhaseInverted, excess >= margin && V.AudioDifferenceDb >= sound, excess,
          Now, Out);
}

void TAlarmEvaluator::OnBasic(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& V,
                              const TDeviceConfig& Config, std::vector<TAlarmEvent>& Out) {
    if (FLink == TLink::Lost || FLink == TLink::Connecting)
        return;
    if (FLink == TLink::Unknown) // a first frame before anyone spoke of the link
        OnLink(Settings, Now, TLinkSense::Receiving, Out);
    FLastSign = Now;
    // Retuned by someone else (another program on the receiver, its front
    // panel): the frames say so before anyone tells.
    if (FFrequencyHz >= 0 && V.FrequencyHz != FFrequencyHz)
        Relearn(Now, Out);
    FFrequencyHz = V.FrequencyHz;
    UpdateThresholds(Config, Now, Out);

    // Reception is valid from the floor up, and valid again a dead band
    // above it. Held kinds' counts are brought up to now at the change.
    const double floor = FThresholds.ValidityFloorDbuv;
    bool valid = FReceptionValid;
    if (!std::isfinite(floor))
        valid = true;
    else if (FReceptionValid)
        valid = V.RFLevelDbuv >= floor;
    else
        valid = V.RFLevelDbuv >= floor + Settings.RFDeadBandDb;
    if (valid != FReceptionValid) {
        for (int k = 0; k < ALARM_KIND_COUNT; ++k)
            if (DependsOnReception(static_cast<TAlarmKind>(k)))
                Count(Settings, static_cast<TAlarmKind>(k), Now);
        FReceptionValid = valid;
    }
    FStereoNow = V.Stereo;

    JudgeLevels(Settings, Now, V, Out);
    JudgeAudio(Settings, Now, V, Out);
    // Stereo and RDS seen on a station whose identity does not say yet.
    if (!ExpectationApplies() || FExpected.Stereo == TExpectation::Learn)
        FLearntNews = FLearntNews || FWasStereo;
    if (!ExpectationApplies() || FExpected.RDS == TExpectation::Learn)
        FLearntNews = FLearntNews || FHadRDS;
}

void TAlarmEvaluator::OnRDS(const TAlarmSettings& Settings, int64_t Now, uint16_t PI, QLatin1StringView PS,
                            std::vector<TAlarmEvent>& Out) {
    if (FLink != TLink::Up || !FRDSNow)
        return;
    FLastPI = PI;
    const bool expectedPI = ExpectationApplies() && FExpected.PI >= 0;
    if (!expectedPI && FLearnedPI < 0 && FReceptionValid) {
        FLearnedPI = PI;
        FLearntNews = true;
    }
    bool changed = false;
    if (expectedPI)
        changed = !FExpected.PIMatches(PI);
    else if (FLearnedPI >= 0)
        changed = PI != FLearnedPI;
    Judge(Settings, TAlarmKind::PIChanged, changed, PI, Now, Out);
    const QLatin1StringView ps = TrimmedPS(PS.left(8));
    // A PS the decoder has not filled yet is no other name.
    if (!ps.isEmpty()) {
        FLastPSLength = ps.size();
        std::copy_n(ps.data(), ps.size(), FLastPS.begin());
        FPSKnown = true;
        const bool expectedPS = ExpectationApplies() && !FExpected.PS.isEmpty();
        Judge(Settings, TAlarmKind::PSChanged, expectedPS && FExpected.PS != ps, 0, Now, Out);
    }
}

void TAlarmEvaluator::Tick(const TAlarmSettings& Settings, int64_t Now, std::vector<TAlarmEvent>& Out) {
    StepLinkLost(Settings, Now, Out);
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        if (kind == TAlarmKind::LinkLost)
            continue;
        Count(Settings, kind, Now);
        Step(Settings, kind, Now, Out);
    }
}

void TAlarmEvaluator::ClearAll(int64_t Now, std::vector<TAlarmEvent>& Out) {
    for (int k = 0; k < ALARM_KIND_COUNT; ++k)
        Drop(static_cast<TAlarmKind>(k), Now, Out);
    FLink = TLink::Unknown;
    FLost = TLostTimeWindow();
}

std::optional<TExpectedIdentity> TAlarmEvaluator::AcceptAsNormal(TAlarmKind Kind, int64_t Now,
                                                                 std::vector<TAlarmEvent>& Out) {
    if (!IsIdentityKind(Kind) || FFrequencyHz < 0)
        return std::nullopt;
    TExpectedIdentity next = ExpectationApplies() ? FExpected : TExpectedIdentity{};
    next.ValidityFloorDbuv = FExpected.ValidityFloorDbuv;
    next.FrequencyKHz = static_cast<int32_t>(std::llround(FFrequencyHz / 1000.0));
    double value = 0;
    switch (Kind) {
    case TAlarmKind::PIChanged:
        if (FLastPI < 0)
            return std::nullopt;
        next.PI = FLastPI;
        value = FLastPI;
        break;
    case TAlarmKind::PSChanged:
        if (!FPSKnown)
            return std::nullopt;
        next.PS = QLatin1StringView(FLastPS.data(), FLastPSLength);
        break;
    case TAlarmKind::PilotLost:
        next.Stereo = FStereoNow ? TExpectation::Yes : TExpectation::No;
        value = FStereoNow ? 1 : 0;
        break;
    case TAlarmKind::RDSLost:
        next.RDS = FRDSNow ? TExpectation::Yes : TExpectation::No;
        value = FRDSNow ? 1 : 0;
        break;
    default:
        return std::nullopt;
    }
    next.Accepted = true;
    FExpected = next;
    const uint64_t raise = State(Kind).Active ? State(Kind).RaiseId : 0;
    Out.push_back({Kind, TAlarmChange::Accepted, Now, value, raise});
    Drop(Kind, Now, Out);
    return next;
}

std::optional<TExpectedIdentity> TAlarmEvaluator::TakeLearnt() {
    if (!FLearntNews || FFrequencyHz < 0)
        return std::nullopt;
    FLearntNews = false;
    // A station the operator accepted is kept when the receiver visits
    // another: what is learnt there is judged by, not stored over it.
    if (!ExpectationApplies() && FExpected.Accepted)
        return std::nullopt;
    TExpectedIdentity next = ExpectationApplies() ? FExpected : TExpectedIdentity{};
    next.ValidityFloorDbuv = FExpected.ValidityFloorDbuv;
    next.FrequencyKHz = static_cast<int32_t>(std::llround(FFrequencyHz / 1000.0));
    if (next.PI < 0 && FLearnedPI >= 0)
        next.PI = FLearnedPI;
    if (next.Stereo == TExpectation::Learn && FWasStereo)
        next.Stereo = TExpectation::Yes;
    if (next.RDS == TExpectation::Learn && FHadRDS)
        next.RDS = TExpectation::Yes;
    if (next == FExpected)
        return std::nullopt;
    FExpected = next;
    return next;
}

bool TAlarmEvaluator::Acknowledge(TAlarmKind Kind, uint64_t RaiseId) {
    TKindState& s = State(Kind);
    if (!s.Active || s.Acknowledged || (RaiseId != 0 && RaiseId != s.RaiseId))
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
