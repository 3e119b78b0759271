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

#include <QObject>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct RES_RMT_GET_PAR_BASIC;
struct TDeviceConfig;
class TAlarmEvaluator;

// One line of the alarm log.
struct TFleetAlarmEvent {
    uint32_t DeviceID = 0;
    QString DeviceName;
    TAlarmEvent Event;
    // The watchdog's words (attempt, reason) on its lines; empty on others.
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

    // What a receiver's session tells. Config holds the device's thresholds.
    void OnLink(uint32_t DeviceID, const QString& DeviceName, bool Receiving);
    void OnBasic(uint32_t DeviceID, const RES_RMT_GET_PAR_BASIC& Record, const TDeviceConfig& Config);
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
    void Acknowledge(uint32_t DeviceID, TAlarmKind Kind);
    // Whether the active alarm has been acknowledged since it last raised.
    [[nodiscard]] bool Acknowledged(uint32_t DeviceID, TAlarmKind Kind) const;
    // Oldest first. A fleet that runs for months would fill memory, so the
    // log keeps the newest LOG_LIMIT lines (the oldest tenth goes when full).
    [[nodiscard]] const std::vector<TFleetAlarmEvent>& Log() const { return FLog; }
    static constexpr size_t LOG_LIMIT = 100000;

signals:
    // A raise, clear or acknowledgement, right after it was logged.
    void Changed(const TFleetAlarmEvent& Event);

private:
    struct TReceiver;
    [[nodiscard]] TReceiver* Find(uint32_t DeviceID) const;
    // The receiver's entry, made on its first word.
    TReceiver& Receiver(uint32_t DeviceID);
    // Logs the receiver's events and tells each one.
    void Publish(const TReceiver& Receiver, const std::vector<TAlarmEvent>& Events);
    // Logs and tells FPending, unless that is already under way.
    void Flush();

    TAlarmSettings FSettings;
    TClock FClock;
    std::vector<TFleetAlarmEvent> FLog;
    // Changes not yet logged and told, while a listener is being told.
    std::vector<TFleetAlarmEvent> FPending;
    bool FPublishing = false;
    // In ID order.
    std::vector<std::unique_ptr<TReceiver>> FReceivers;
};
