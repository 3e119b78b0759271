#pragma once
// The alarms of one receiver: each kind's condition, read from the receiver's
// frames against its own thresholds and its station's expected identity, and
// the raise and clear times that turn a condition into an alarm.
//
// Raise and clear times count the time a condition held against the time it
// lapsed (an up-down count): a condition that holds most of the time raises,
// one that lapses for a moment does not start again from nothing. Every call
// takes the time (milliseconds, one clock for every call) and appends the
// raises and clears it caused to Out, so tests drive it with a fake clock.
//
// The link: connecting (the session fills its buffers) is not lost; a link
// that fails, is refused, or stays silent is lost from its last sign of
// life, and "Link lost" adds up the time lost within its window. While the
// link is not receiving, the measurement alarms are held as they stand: an
// active one stays raised (stale, never "cleared" by a reading that is not
// there), and their times pause. While the RF level is below the validity
// floor, the alarms that judge reception are held the same way and say so:
// "RF level low" alone speaks for a carrier that is gone.
#include "Alarm.h"
#include "AlarmThresholds.h"
#include "BasicValues.h"
#include "ExpectedIdentity.h"
#include "LostTimeWindow.h"
#include "OvershootWindow.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct TDeviceConfig;

// What the link's owner knows of it.
enum class TLinkSense { Connecting, Receiving, Lost };
// Why the alarms that judge reception are held back.
enum class THoldReason { None, NoLink, NoReception };
[[nodiscard]] QString HoldReasonText(THoldReason Reason);

class TAlarmEvaluator {
public:
    explicit TAlarmEvaluator(const TAlarmSettings& Settings);

    // The first call decides whether the receiver starts with its link lost.
    void OnLink(const TAlarmSettings& Settings, int64_t Now, TLinkSense Link, std::vector<TAlarmEvent>& Out);
    // One basic frame; ignored while the link is not receiving (it is stale).
    void OnBasic(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& Values,
                 const TDeviceConfig& Config, std::vector<TAlarmEvent>& Out);
    // The PI code (and PS, when given) of an RDS frame; ignored while no RDS
    // is received.
    // PS: the record's eight characters as sent (trailing spaces and zeros
    // do not count); an empty view: no PS in the record.
    void OnRDS(const TAlarmSettings& Settings, int64_t Now, uint16_t PI, QLatin1StringView PS,
               std::vector<TAlarmEvent>& Out);
    void OnRetune(int64_t Now, std::vector<TAlarmEvent>& Out);
    void Tick(const TAlarmSettings& Settings, int64_t Now, std::vector<TAlarmEvent>& Out);
    // Clears every active alarm (the receiver is forgotten).
    void ClearAll(int64_t Now, std::vector<TAlarmEvent>& Out);
    // New settings; the overshoot window starts again at its new length.
    void SetSettings(const TAlarmSettings& Settings);

    // The station's expected identity (stored beside the device).
    void SetExpected(const TExpectedIdentity& Expected) { FExpected = Expected; }
    [[nodiscard]] const TExpectedIdentity& Expected() const { return FExpected; }
    // What the station sends now taken as its normal for an identity kind
    // (IsIdentityKind): the stored identity with that part set from the
    // receiver's newest readings, for this frequency. The alarm clears at
    // once, logged as accepted. Nothing when the kind is no identity kind or
    // nothing has been received to accept.
    [[nodiscard]] std::optional<TExpectedIdentity> AcceptAsNormal(TAlarmKind Kind, int64_t Now,
                                                                  std::vector<TAlarmEvent>& Out);
    // The identity learnt since the last call, merged into the stored one,
    // when anything new was learnt (a first PI, stereo, RDS); else nothing.
    [[nodiscard]] std::optional<TExpectedIdentity> TakeLearnt();

    [[nodiscard]] bool Active(TAlarmKind Kind) const { return State(Kind).Active; }
    [[nodiscard]] bool Acknowledged(TAlarmKind Kind) const { return State(Kind).Acknowledged; }
    [[nodiscard]] uint64_t RaiseId(TAlarmKind Kind) const { return State(Kind).RaiseId; }
    // Marks the active, unacknowledged alarm seen; RaiseId 0: whichever raise
    // stands, else only that raise. False when there was none to mark.
    [[nodiscard]] bool Acknowledge(TAlarmKind Kind, uint64_t RaiseId = 0);
    [[nodiscard]] TAlarmSeverity Worst() const;
    // The value the kind was last judged by (its unit: see TAlarmEvent).
    [[nodiscard]] double Value(TAlarmKind Kind) const { return State(Kind).Value; }
    // Why alarms that judge reception are held back now.
    [[nodiscard]] THoldReason HoldReason() const;
    // Held: the kind's condition holds (or its alarm stands) but it is not
    // judged now (HoldReason says why). An active held alarm is stale.
    [[nodiscard]] bool Held(TAlarmKind Kind) const;
    // Why the kind cannot be judged for this device; null when it can.
    [[nodiscard]] const char* Unusable(TAlarmKind Kind) const {
        return FThresholds.Unusable[static_cast<size_t>(Kind)];
    }
    [[nodiscard]] const TAlarmThresholds& Thresholds() const { return FThresholds; }

private:
    static constexpr int64_t NOT_COUNTED = INT64_MIN;
    struct TKindState {
        bool Condition = false;
        bool Active = false;
        bool Acknowledged = false;
        int64_t Count = 0;            // held time toward the raise, or lapsed time toward the clear
        int64_t LastAt = NOT_COUNTED; // when Count was last brought up to date
        double Value = 0;
        uint64_t RaiseId = 0;
    };
    enum class TLink { Unknown, Connecting, Up, Lost };

    TKindState& State(TAlarmKind Kind) { return FStates[static_cast<size_t>(Kind)]; }
    [[nodiscard]] const TKindState& State(TAlarmKind Kind) const {
        return FStates[static_cast<size_t>(Kind)];
    }
    [[nodiscard]] bool Frozen(TAlarmKind Kind) const;
    void Count(const TAlarmSettings& Settings, TAlarmKind Kind, int64_t Now);
    void Judge(const TAlarmSettings& Settings, TAlarmKind Kind, bool Condition, double Value, int64_t Now,
               std::vector<TAlarmEvent>& Out);
    void Step(const TAlarmSettings& Settings, TAlarmKind Kind, int64_t Now, std::vector<TAlarmEvent>& Out);
    void StepLinkLost(const TAlarmSettings& Settings, int64_t Now, std::vector<TAlarmEvent>& Out);
    // The condition is gone and its alarm clears now, whatever the clear time.
    void Drop(TAlarmKind Kind, int64_t Now, std::vector<TAlarmEvent>& Out);
    void Relearn(int64_t Now, std::vector<TAlarmEvent>& Out);
    void UpdateThresholds(const TDeviceConfig& Config, int64_t Now, std::vector<TAlarmEvent>& Out);
    void JudgeLevels(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& V,
                     std::vector<TAlarmEvent>& Out);
    void JudgeAudio(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& V,
                    std::vector<TAlarmEvent>& Out);
    [[nodiscard]] bool ExpectsStereo() const;
    [[nodiscard]] bool ExpectsRDS() const;
    [[nodiscard]] bool ExpectationApplies() const;

    std::array<TKindState, ALARM_KIND_COUNT> FStates{};
    TLink FLink = TLink::Unknown;
    int64_t FLinkSince = 0; // when FLink last changed
    int64_t FLastSign = -1; // the last basic frame, -1 before one
    TLostTimeWindow FLost;
    bool FReceptionValid = true;
    TOvershootWindow FOvershoot;
    TAlarmThresholds FThresholds;
    std::array<double, 5> FThresholdsKey{}; // what FThresholds were made from
    bool FThresholdsKnown = false;
    TExpectedIdentity FExpected;
    // What this station was seen to be since the last retune.
    int32_t FLearnedPI = -1;
    bool FWasStereo = false;
    bool FHadRDS = false;
    bool FLearntNews = false;
    // The receiver's newest readings, for "Accept as normal".
    bool FRDSNow = false;
    bool FStereoNow = false;
    int32_t FLastPI = -1;
    std::array<char, 8> FLastPS{};
    qsizetype FLastPSLength = 0;
    bool FPSKnown = false;
    double FFrequencyHz = -1;
};
