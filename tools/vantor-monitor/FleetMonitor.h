#pragma once
// Every receiver one monitor process watches, and the one timer that runs
// their reconnect and silence checks (one timer for the fleet, not one per
// receiver: a thousand receivers must stay cheap).
//
// Every receiver's link state, basic frames and PI codes feed the fleet's
// alarms, the same judgement the desktop makes; the timer raises and clears
// them as their times say.
#include "FleetAlarms.h"
#include "MonitoredDevice.h"

#include <QObject>
#include <QTimer>

#include <memory>
#include <vector>

class TFleetMonitor : public QObject {
    Q_OBJECT
public:
    // The check interval bounds how late a reconnect can be.
    static constexpr int TICK_MS = 250;

    TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, QObject* Parent = nullptr);
    TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, const TAlarmSettings& Alarms,
                  QObject* Parent = nullptr);
    ~TFleetMonitor() override;
    TFleetMonitor(const TFleetMonitor&) = delete;
    TFleetMonitor& operator=(const TFleetMonitor&) = delete;

    // Takes the targets and connects each of them.
    void Start(const std::vector<TMonitorTarget>& Targets);
    // Ends every link in order. Idempotent; the destructor calls it.
    void Stop();

    [[nodiscard]] const std::vector<std::unique_ptr<TMonitoredDevice>>& Devices() const { return FDevices; }
    [[nodiscard]] TFleetAlarms& Alarms() { return FAlarms; }

private:
    void FeedAlarms(TMonitoredDevice& Device);

    TReconnectPolicy FPolicy;
    TMonitorLogSink FLog;
    TFleetAlarms FAlarms;
    QTimer FTick;
    std::vector<std::unique_ptr<TMonitoredDevice>> FDevices;
};
