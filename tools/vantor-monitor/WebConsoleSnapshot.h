#pragma once
// What the web console shows of the fleet at one moment: an immutable
// snapshot of every receiver, made on the UI thread (the only thread that
// may read the receivers and their alarms) and read by the endpoint's
// threads without a lock once taken.
//
// Each receiver's part (TReceiverView) carries a version that changes only
// when what it shows changed: a receiver whose frames repeat the same
// readings keeps its view, shared by the snapshots, and costs a live channel
// nothing. The builder's state and one snapshot hold about 1.1 kB per
// receiver (names and group escaped once, the last RDS seen, the view);
// making a snapshot costs about 35 ns per receiver when nothing changed and
// 110 ns per receiver that changed (bench/vantor-monitor/bench_web_console).
//
// Readings are those of the metrics: absent (null in JSON) before the first
// frame of a link and whenever the link is not receiving; the station's RDS
// is shown while the link receives and the last frame says RDS is received.
#include "FleetSelection.h"
#include "MonitoredDevice.h"
#include "WebConsoleHistory.h"
#include "WebConsoleJson.h"

#include "Alarm.h"
#include "VantorCommands.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class TFleetAlarms;
struct TFleetAlarmEvent;

// What the console says of a station's RDS (JSON strings kept escaped).
struct TRdsView {
    int32_t PI = -1;
    std::string PIText = "\"\""; // "C201"
    std::string PS = "\"\"";
    int Pty = -1;
    std::string PtyName = "null"; // as the desktop names it in the receiver's mode
    std::string RT = "\"\"";      // radio text A, or B when A is empty
    int TP = -1;                  // 1 on, 0 off, -1 not told
    int TA = -1;
    std::vector<double> AF;    // MHz
    std::string CT = "null";   // "2026-12-14T15:04+01:00"
    std::string Call = "\"\""; // RBDS call letters (RBDS mode only)
    bool operator==(const TRdsView&) const = default;
};
// Decoded as the device window's RDS page decodes it (RdsDecode.h).
[[nodiscard]] TRdsView RdsViewOf(const RES_RMT_PER_RDS& Record, E_RDSMODE Mode);

enum class TAlarmState { Active, Acknowledged, Held };
[[nodiscard]] const char* AlarmStateKey(TAlarmState State);

struct TAlarmView {
    TAlarmKind Kind = TAlarmKind::LinkLost;
    TAlarmState State = TAlarmState::Active;
    int64_t Since = 0; // raised, Unix ms; 0 when not known
    bool operator==(const TAlarmView&) const = default;
};

// What the store says of a receiver; fixed while the monitor runs.
struct TReceiverStatic {
    uint32_t Id = 0;
    QString GroupText;
    std::string Name;  // JSON string
    std::string Group; // JSON string
    // The device's thresholds: deviation limit, pilot warning and limit
    // (kHz), RF low (dBuV); NaN when not a usable number.
    double LimitDev = 0;
    double PilotLow = 0;
    double PilotHigh = 0;
    double RFLow = 0;
    int32_t MapX = 0;
    int32_t MapY = 0;
};

struct TReceiverContent {
    TLinkState Link = TLinkState::Stopped;
    double FreqMHz = 0; // NaN when absent
    TMeterValues Meters = NoMeterValues();
    bool Rbds = false;
    std::shared_ptr<const TRdsView> Rds; // null: no RDS to show
    std::vector<TAlarmView> Alarms;      // worst first
    [[nodiscard]] bool Same(const TReceiverContent& Other) const;
};

struct TReceiverView {
    uint64_t Version = 0;
    std::shared_ptr<const TReceiverStatic> Static;
    TReceiverContent Content;
};

struct TLinkCounts {
    int Receiving = 0;
    int Connecting = 0;
    int Waiting = 0;
    int Stopped = 0;
    int Alarm = 0;
    int Warning = 0;
    bool operator==(const TLinkCounts&) const = default;
};

struct TConsoleSnapshot {
    int64_t Now = 0;                                             // the console's clock, Unix ms
    uint64_t Number = 0;                                         // one more with each snapshot
    std::vector<std::shared_ptr<const TReceiverView>> Receivers; // by ID
    TLinkCounts Counts;
    std::shared_ptr<const std::string> Groups; // JSON array of the groups' names
    bool Rbds = false;                         // a receiver is in RBDS mode
    // Changes whenever a receiver's alarms did; ActiveAlarms is then new.
    uint64_t AlarmsVersion = 0;
    std::shared_ptr<const std::string> ActiveAlarms; // JSON array, worst first
    [[nodiscard]] const TReceiverView* Find(uint32_t Id) const;
};

// JSON of a view, as the console's pages read it.
void AppendRowJson(TJsonWriter& W, const TReceiverView& View);
void AppendMarkerJson(TJsonWriter& W, const TReceiverView& View);
void AppendCountsJson(TJsonWriter& W, const TLinkCounts& Counts);
// {"link","meters","rds","alarms"}: what the receiver page follows live.
void AppendReceiverLiveJson(TJsonWriter& W, const TReceiverView& View);
// /api/receiver's body; Events: the receiver's events, a JSON array.
void AppendReceiverJson(TJsonWriter& W, const TReceiverView& View, std::string_view Events);

// Keeps what the console knows of each receiver and makes the snapshots.
// UI thread only.
class TSnapshotBuilder {
public:
    void Add(const TMonitorTarget& Target);
    [[nodiscard]] bool Knows(uint32_t Id) const { return FStates.count(Id) != 0; }
    [[nodiscard]] QString GroupOf(uint32_t Id) const;
    void SetLink(uint32_t Id, TLinkState Link);
    // A basic frame the session showed (the metrics' frame).
    void ShowFrame(uint32_t Id, const RES_RMT_GET_PAR_BASIC& Record);
    void TakeRds(uint32_t Id, const RES_RMT_PER_RDS& Record);
    // An alarm event: raise times are kept, and the receiver looked at again.
    void NoteAlarmEvent(const TFleetAlarmEvent& Event);
    // The next snapshot; Previous is the last one made (null for the first).
    [[nodiscard]] std::shared_ptr<const TConsoleSnapshot> Build(int64_t Now, const TFleetAlarms* Alarms,
                                                                const TConsoleSnapshot* Previous);

private:
    struct TState {
        std::shared_ptr<const TReceiverStatic> Static;
        TReceiverContent Content;
        bool Dirty = true;
        bool FrameSaysRds = false;
        std::shared_ptr<const TRdsView> RdsSeen;
        E_RDSMODE Mode = RDSMODE_RDS;
        std::shared_ptr<const TReceiverView> Last;
        std::map<TAlarmKind, int64_t> Raised;
    };
    [[nodiscard]] std::vector<TAlarmView> AlarmsOf(uint32_t Id, const TState& State,
                                                   const TFleetAlarms& Alarms) const;
    std::map<uint32_t, TState> FStates;
    uint64_t FVersion = 0;
    uint64_t FNumber = 0;
    uint64_t FAlarmsVersion = 0;
    bool FGroupsChanged = true;
    std::shared_ptr<const std::string> FGroups;
    std::shared_ptr<const std::string> FActiveAlarms;
};
