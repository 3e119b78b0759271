#include "FleetMonitor.h"

#include <QRandomGenerator>

#include <chrono>

TFleetMonitor::TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, QObject* Parent)
    : TFleetMonitor(Policy, std::move(Log), DefaultAlarmSettings(), Parent) {}

TFleetMonitor::TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log,
                             const TAlarmSettings& Alarms, QObject* Parent)
    : QObject(Parent), FPolicy(Policy), FLog(std::move(Log)), FAlarms(Alarms) {
    FTick.setInterval(TICK_MS);
    connect(&FTick, &QTimer::timeout, this, [this] {
        for (const auto& d : FDevices)
            d->Tick();
        FAlarms.Tick();
    });
}

TFleetMonitor::~TFleetMonitor() {
    Stop();
}

void TFleetMonitor::Start(const std::vector<TMonitorTarget>& Targets) {
    const auto clock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const auto random = [] { return QRandomGenerator::global()->generateDouble(); };
    for (const TMonitorTarget& t : Targets)
        FDevices.push_back(std::make_unique<TMonitoredDevice>(t, FPolicy, FLog, clock, random));
    for (const auto& d : FDevices)
        FeedAlarms(*d);
    for (const auto& d : FDevices)
        d->Start();
    FTick.start();
}

// Every basic frame counts, paced or not, as in the overshoot the metrics
// show; a receiver stopped on purpose is forgotten, not lost.
void TFleetMonitor::FeedAlarms(TMonitoredDevice& Device) {
    const uint32_t id = Device.Target().ID;
    connect(&Device, &TMonitoredDevice::StateChanged, this, [this, &Device, id](TLinkState State) {
        if (State == TLinkState::Stopped)
            FAlarms.Forget(id);
        else
            FAlarms.OnLink(id, Device.Target().Name, State == TLinkState::Receiving);
    });
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this,
            [this, &Device, id](const RES_RMT_GET_PAR_BASIC& R) {
                FAlarms.OnBasic(id, R, Device.Target().Config);
            });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this,
            [this, id](const RES_RMT_PER_RDS& R) { FAlarms.OnPI(id, R.RDSBasic.PI); });
}

void TFleetMonitor::Stop() {
    FTick.stop();
    for (const auto& d : FDevices)
        d->Stop();
    FDevices.clear();
}
