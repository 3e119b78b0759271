#pragma once
// The alarms of every receiver the program or the monitor watches, and the
// log of their raises, clears and acknowledgements.
//
// Fed on the UI thread from each receiver's session (link state, basic
// frames, PI codes, retunes), whether its window is shown or not; Tick()
// raises and clears what their times say, so the owner calls it from the
// process tick. Time comes from a clock the owner gives (UTC milliseconds),
// so tests drive raise and clear times with a fake one.
#include "Alarm.h"
#include "AlarmEvaluator.h"
#include "ExpectedIdentity.h"

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct RES_RMT_GET_PAR_BASIC;
struct RES_RMT_PER_RDS;
struct TDeviceConfig;

// One line of the alarm log.
struct TFleetAlarmEvent {
    uint32_t DeviceID = 0;
    QString DeviceName;
    TAlarmEvent Event;
    // The watchdog's words (attempt, reason) on its lines, why a kind is
    // off on a Disabled line; empty on others.
    QString Detail;
};

class TFleetAlarms : public QObject {
    Q_OBJECT
public:
    using TClock = std::function<int64_t()>; // UTC milliseconds

    // Clock empty: the system's UTC clock.
    explicit TFleetAlarms(const TAlarmSettings& Settings, TClock Clock = {}, QObject* Parent = nullptr);
    ~TFleetAlarms() override;

    void SetSettings(const TAlarmSettings& Settings);
    [[nodiscard]] const TAlarmSettings& Settings() const { return FSettings; }
    // The time on the alarms' clock (UTC milliseconds), for what is timed
    // alongside them (the desktop's repeated notifications).
    [[nodiscard]] int64_t Now() const { return FClock(); }

    // What a receiver's session tells. Config holds the device's thresholds.
    void OnLink(uint32_t DeviceID, const QString& DeviceName, TLinkSense Link);
    // Receiving true: TLinkSense::Receiving; false: TLinkSense::Lost.
    void OnLink(uint32_t DeviceID, const QString& DeviceName, bool Receiving);
    void OnBasic(uint32_t DeviceID, const RES_RMT_GET_PAR_BASIC& Record, const TDeviceConfig& Config);
    // An RDS frame: its PI and PS.
    void OnRDS(uint32_t DeviceID, const RES_RMT_PER_RDS& Record);
    // A PI code alone (no PS to compare).
    void OnPI(uint32_t DeviceID, uint16_t PI);
    void OnRetune(uint32_t DeviceID);
    // The device is disconnected on purpose or deleted: its alarms clear
    // without a "Link lost".
    void Forget(uint32_t DeviceID);
    // Raises and clears whatever its time says now.
    void Tick();
    // Logs what the connection watchdog does about a lost link: a reconnect
    // after DelayMs (attempt Attempt, because of Reason), or its giving up.
    // The alarms stay as they are.
    void NoteReconnect(uint32_t DeviceID, const QString& DeviceName, int Attempt, int DelayMs,
                       const QString& Reason);
    void NoteGaveUp(uint32_t DeviceID, const QString& DeviceName, int Attempt, const QString& Reason);

    [[nodiscard]] TAlarmSeverity Worst(uint32_t DeviceID) const;
    [[nodiscard]] TAlarmSeverity FleetWorst() const;
    // The receiver's active alarms, worst first.
    [[nodiscard]] std::vector<TAlarmKind> Active(uint32_t DeviceID) const;
    // The operator has seen it; logged, the alarm stays until it clears.
    // RaiseId 0: the raise that stands; else only that raise (a log line's),
    // never a later one of the same kind.
    void Acknowledge(uint32_t DeviceID, TAlarmKind Kind, uint64_t RaiseId = 0);
    // Whether the active alarm has been acknowledged since it last raised.
    [[nodiscard]] bool Acknowledged(uint32_t DeviceID, TAlarmKind Kind) const;
    // The raise number of the active alarm; 0 when none stands.
    [[nodiscard]] uint64_t RaiseId(uint32_t DeviceID, TAlarmKind Kind) const;
    // Why the receiver's alarms that judge reception are held back now.
    [[nodiscard]] THoldReason HoldReason(uint32_t DeviceID) const;
    // The kind's condition holds, or its alarm stands, while it is held back
    // (an active held alarm is stale).
    [[nodiscard]] bool Held(uint32_t DeviceID, TAlarmKind Kind) const;
    // Why the kind is off for the device (a threshold that is no usable
    // number); null when it is judged.
    [[nodiscard]] const char* Unusable(uint32_t DeviceID, TAlarmKind Kind) const;
    // Every kind that is off for the device, a line each; empty when none.
    [[nodiscard]] QString UnusableText(uint32_t DeviceID) const;

    // The stations' expected identities (expected.ini): the identity kinds
    // are judged against them.
    void SetExpectedIdentities(const TExpectedIdentities& Identities);
    void SetExpected(uint32_t DeviceID, const TExpectedIdentity& Identity);
    [[nodiscard]] TExpectedIdentity Expected(uint32_t DeviceID) const;
    // What the station sends now becomes its normal for the identity kind
    // (PI, PS, stereo, RDS): the alarm clears, "Accepted" is logged, and the
    // new identity is returned for the owner to store. Nothing when the kind
    // is no identity kind or nothing was received to accept.
    std::optional<TExpectedIdentity> AcceptAsNormal(uint32_t DeviceID, TAlarmKind Kind);
    // Oldest first. A fleet that runs for months would fill memory, so the
    // log keeps the newest LOG_LIMIT lines (the oldest tenth goes when full).
    [[nodiscard]] const std::vector<TFleetAlarmEvent>& Log() const { return FLog; }
    static constexpr size_t LOG_LIMIT = 100000;

signals:
    // A raise, clear or acknowledgement, right after it was logged.
    void Changed(const TFleetAlarmEvent& Event);
    // The alarms learnt part of a station's identity they did not have (its
    // first PI, stereo, RDS): the owner may store it, so a restart judges
    // the station by what was learnt instead of learning anew.
    void IdentityLearnt(uint32_t DeviceID, const TExpectedIdentity& Identity);

private:
    struct TReceiver;
    [[nodiscard]] TReceiver* Find(uint32_t DeviceID) const;
    // The receiver's entry, made on its first word.
    TReceiver& Receiver(uint32_t DeviceID);
    // Logs the receiver's events and tells each one.
    void Publish(const TReceiver& Receiver, const std::vector<TAlarmEvent>& Events);
    // Logs and tells FPending, unless that is already under way.
    void Flush();
    // Publish, and then tells what the receiver's alarms learnt of its station.
    void PublishAndTellLearnt(TReceiver& Receiver, const std::vector<TAlarmEvent>& Events);

    TAlarmSettings FSettings;
    TClock FClock;
    std::vector<TFleetAlarmEvent> FLog;
    // Changes not yet logged and told, while a listener is being told.
    std::vector<TFleetAlarmEvent> FPending;
    bool FPublishing = false;
    TExpectedIdentities FExpected;
    // In ID order.
    std::vector<std::unique_ptr<TReceiver>> FReceivers;
};
