#include "FleetMonitor.h"

#include <QRandomGenerator>

#include <chrono>

TFleetMonitor::TFleetMonitor(const TReconnectPolicy& Policy, TMonitorLogSink Log, QObject* Parent)
    : QObject(Parent), FPolicy(Policy), FLog(std::move(Log)) {
    FTick.setInterval(TICK_MS);
    connect(&FTick, &QTimer::timeout, this, [this] {
        for (const auto& d : FDevices)
            d->Tick();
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
        d->Start();
    FTick.start();
}

void TFleetMonitor::Stop() {
    FTick.stop();
    for (const auto& d : FDevices)
        d->Stop();
    FDevices.clear();
}
