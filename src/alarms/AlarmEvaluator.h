#pragma once
// The alarms of one receiver: each kind's condition, read from the receiver's
// frames against its own thresholds, and the raise and clear times that turn
// a condition into an alarm.
//
// A condition must hold for its raise time before the alarm raises, and be
// gone for its clear time before it clears: a level dancing on a threshold
// raises once. Every call takes the time (UTC milliseconds) and appends the
// raises and clears it caused to Out, so tests drive it with a fake clock.
//
// While the link is down the frames the receiver last sent are stale: every
// measurement alarm clears at once and none can raise; LinkLost speaks for
// the receiver then. A retune (told, or seen as a new frequency in the
// frames) learns the station again: its PI, whether it was stereo, whether
// it had RDS.
#include "Alarm.h"
#include "BasicValues.h"
#include "OvershootWindow.h"

#include <array>
#include <cstdint>
#include <vector>

struct TDeviceConfig;

class TAlarmEvaluator {
public:
    explicit TAlarmEvaluator(const TAlarmSettings& Settings);

    // Receiving: basic frames arrive. The first call decides whether the
    // receiver starts with its link lost.
    void OnLink(const TAlarmSettings& Settings, int64_t Now, bool Receiving, std::vector<TAlarmEvent>& Out);
    // One basic frame; ignored while the link is down (it is stale).
    void OnBasic(const TAlarmSettings& Settings, int64_t Now, const TBasicValues& Values,
                 const TDeviceConfig& Config, std::vector<TAlarmEvent>& Out);
    // The PI code of an RDS frame; ignored while no RDS is received.
    void OnPI(const TAlarmSettings& Settings, int64_t Now, uint16_t PI, std::vector<TAlarmEvent>& Out);
    void OnRetune(int64_t Now, std::vector<TAlarmEvent>& Out);
    void Tick(const TAlarmSettings& Settings, int64_t Now, std::vector<TAlarmEvent>& Out);
    // Clears every active alarm (the receiver is forgotten).
    void ClearAll(int64_t Now, std::vector<TAlarmEvent>& Out);
    // New settings; the overshoot window starts again at its new length.
    void SetSettings(const TAlarmSettings& Settings);

    [[nodiscard]] bool Active(TAlarmKind Kind) const { return State(Kind).Active; }
    [[nodiscard]] bool Acknowledged(TAlarmKind Kind) const { return State(Kind).Acknowledged; }
    // Marks an active, unacknowledged alarm seen; false when there was none.
    [[nodiscard]] bool Acknowledge(TAlarmKind Kind);
    [[nodiscard]] TAlarmSeverity Worst() const;
    // The value the kind was last judged by (its unit: see TAlarmEvent).
    [[nodiscard]] double Value(TAlarmKind Kind) const { return State(Kind).Value; }

private:
    struct TKindState {
        bool Condition = false;
        int64_t Since = 0; // when the condition last changed
        bool Active = false;
        bool Acknowledged = false;
        double Value = 0;
    };
    enum class TLink { Unknown, Up, Down };

    TKindState& State(TAlarmKind Kind) { return FStates[static_cast<size_t>(Kind)]; }
    [[nodiscard]] const TKindState& State(TAlarmKind Kind) const {
        return FStates[static_cast<size_t>(Kind)];
    }
    void Judge(const TAlarmSettings& Settings, TAlarmKind Kind, bool Condition, double Value, int64_t Now,
               std::vector<TAlarmEvent>& Out);
    void Step(const TAlarmSettings& Settings, TAlarmKind Kind, int64_t Now, std::vector<TAlarmEvent>& Out);
    // The condition is gone and its alarm clears now, whatever the clear time.
    void Drop(TAlarmKind Kind, int64_t Now, std::vector<TAlarmEvent>& Out);
    void Relearn(int64_t Now, std::vector<TAlarmEvent>& Out);

    std::array<TKindState, ALARM_KIND_COUNT> FStates{};
    TLink FLink = TLink::Unknown;
    int64_t FLinkDownSince = 0;
    TOvershootWindow FOvershoot;
    // What this station is known for since the last retune.
    int32_t FLearnedPI = -1;
    bool FWasStereo = false;
    bool FHadRDS = false;
    bool FRDSNow = false;
    double FFrequencyHz = -1;
};
