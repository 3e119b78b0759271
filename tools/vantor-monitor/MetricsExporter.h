#pragma once
// The monitor's metrics, served for a Prometheus server to scrape.
//
// The endpoint (TMetricsEndpoint) serves the page from its own HTTP
// threads; the values are atomics that the UI thread sets from each basic
// frame the receiver session shows, so a scrape never waits for a receiver
// and a receiver never waits for a scrape. Besides the receivers' series the
// endpoint serves what every exporter does: vantor_monitor_build_info (the
// version as a label) and the process metrics (process_*).
//
// Every series carries the labels device (the receiver's name), group and id
// (its store ID), the alarm series the kind besides. Values are in base units: deviations and frequencies in
// hertz, multipath as a ratio; levels that are logarithmic keep their unit in
// the name (dBuV, dB, dBr).
#include "Alarm.h"
#include "MetricsEndpoint.h"
#include "MonitoredDevice.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <atomic>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace prometheus {
class Collectable;
class Counter;
class Gauge;
class Registry;
} // namespace prometheus

// What vantor_receiver_info says of a receiver besides its own labels: the
// station's PI (four hex digits) and PS while RDS is received, empty
// otherwise, and the firmware version the receiver reported (empty until it
// has). Set on the UI thread, read by scrapes.
class TReceiverInfo {
public:
    // PI: the code, -1 when there is none to tell.
    void Set(int32_t PI, const QString& PS, const QString& Firmware);
    // The label text: pi="...",ps="...",firmware="..." (escaped).
    [[nodiscard]] std::string Labels() const;

private:
    mutable std::mutex FLock;
    std::string FLabels = R"(pi="",ps="",firmware="")";
    // What the labels were made from (UI thread).
    bool FSet = false;
    int32_t FPI = -1;
    QString FPS;
    QString FFirmware;
};

// The series of one receiver.
//
// The readings (the frame's levels and flags, the PI, the overshoot ratio)
// are NaN while the receiver has nothing to say - before its first frame
// and while its link is down - and a NaN reading is left off the page: an
// absent series is what Prometheus marks stale, so an alert on it stops
// matching and a graph has a gap, where a value kept or a zero would claim a
// measurement nobody made. The state (up, reconnects, frames, thresholds,
// alarms, info) is always there.
struct TDeviceSeries {
    prometheus::Gauge* Up = nullptr;
    prometheus::Counter* Reconnects = nullptr;
    prometheus::Gauge* Frequency = nullptr;
    prometheus::Gauge* RFLevel = nullptr;
    prometheus::Gauge* Multipath = nullptr;
    prometheus::Gauge* Deviation = nullptr;
    prometheus::Gauge* DeviationPositive = nullptr;
    prometheus::Gauge* DeviationNegative = nullptr;
    prometheus::Gauge* Pilot = nullptr;
    prometheus::Gauge* SCA = nullptr;
    prometheus::Gauge* AudioLeft = nullptr;
    prometheus::Gauge* AudioRight = nullptr;
    prometheus::Gauge* AudioSum = nullptr;
    prometheus::Gauge* AudioDifference = nullptr;
    prometheus::Gauge* MPXPower = nullptr;
    prometheus::Gauge* Stereo = nullptr;
    prometheus::Gauge* RDS = nullptr;
    prometheus::Gauge* PI = nullptr;
    prometheus::Gauge* Overshoot = nullptr;
    // The device's own thresholds, so alerting rules compare each receiver
    // with what its operator set up.
    prometheus::Gauge* DeviationLimit = nullptr;
    prometheus::Gauge* PilotWarning = nullptr;
    prometheus::Gauge* PilotLimit = nullptr;
    prometheus::Gauge* RFLow = nullptr;
    // Basic frames received since the monitor started, and the Unix time of
    // the last one (NaN, so absent, before the first).
    prometheus::Counter* Frames = nullptr;
    prometheus::Gauge* LastFrame = nullptr;
    TReceiverInfo* Info = nullptr;
    // 1 while the alarm of the kind (by TAlarmKind) is raised, else 0.
    std::array<prometheus::Gauge*, ALARM_KIND_COUNT> Alarms{};
    // 1 while the kind is held back (TFleetAlarms::Held: its condition holds
    // or its alarm stands while the link or the reception says nothing).
    std::array<prometheus::Gauge*, ALARM_KIND_COUNT> AlarmsHeld{};
    // 1 while the kind is off for the device (a threshold that is no usable
    // number: TFleetAlarms::Unusable).
    std::array<prometheus::Gauge*, ALARM_KIND_COUNT> AlarmsDisabled{};
    int ReconnectsCounted = 0;
};

// Sets the frame's gauges from one basic frame (raw receiver units in,
// base units out). The PI gauge shows LastPI while the frame says RDS is
// received, and is NaN (absent) while it is not or before any RDS frame came.
void ExportBasicFrame(const RES_RMT_GET_PAR_BASIC& Record, int32_t LastPI, const TDeviceSeries& Series);
// Sets every reading to NaN: the receiver has nothing to say (no link yet,
// or the link is down), and its readings leave the page.
void ClearReadings(const TDeviceSeries& Series);
// Sets the threshold gauges from the device's configuration (kHz and dBuV in,
// hertz and dBuV out).
void ExportThresholds(const TDeviceConfig& Config, const TDeviceSeries& Series);

class TReceiverSeries;
class TFleetAlarms;

class TMetricsExporter : public QObject {
    Q_OBJECT
public:
    // Serves as Settings say (the landing page is the exporter's own). Null,
    // with Error set, when the address cannot be served (taken, not local,
    // not permitted) or TLS cannot start.
    [[nodiscard]] static std::unique_ptr<TMetricsExporter> Serve(TEndpointSettings Settings, QString& Error);
    ~TMetricsExporter() override;
    TMetricsExporter(const TMetricsExporter&) = delete;
    TMetricsExporter& operator=(const TMetricsExporter&) = delete;

    // Adds the receiver's series and follows its frames and link state.
    void Track(TMonitoredDevice& Device);
    // Says when the device store was read (vantor_monitor_store_loaded_timestamp_seconds).
    void StoreLoaded(double UnixSeconds) { FStoreLoaded.store(UnixSeconds); }
    // How many receivers are tracked, and how many of them are receiving.
    [[nodiscard]] int Monitored() const;
    [[nodiscard]] int Up() const;
    // Follows the alarms of the receivers tracked: their raises and clears
    // (vantor_alarm_active), the kinds held back (vantor_alarm_held, looked
    // at with each change of link state and every second, as holding follows
    // the readings) and the kinds turned off (vantor_alarm_disabled).
    void TrackAlarms(const TFleetAlarms& Alarms);
    // The port actually served (port 0 asks the system for one).
    [[nodiscard]] quint16 Port() const;
    // Where Prometheus scrapes: "http://127.0.0.1:9464/metrics".
    [[nodiscard]] QString MetricsUrl() const;

private:
    TMetricsExporter();
    void OnState(const TMonitoredDevice& Device, TDeviceSeries& Series);
    // Sets the info series' PI, PS and firmware from what the device has now.
    static void ExportInfo(const TMonitoredDevice& Device, const TDeviceSeries& Series);
    // Sets the receiver's held and disabled gauges from the alarms.
    void ExportAlarmStates(uint32_t DeviceID, const TDeviceSeries& Series) const;
    // The whole /metrics page; on the endpoint's threads.
    [[nodiscard]] std::string PageText() const;

    // The monitor's own series (build information).
    std::shared_ptr<prometheus::Registry> FRegistry;
    std::shared_ptr<prometheus::Collectable> FProcess;
    std::unique_ptr<TReceiverSeries> FReceivers;
    // When the device store was read (Unix seconds; NaN until the fleet is tracked).
    std::atomic<double> FStoreLoaded{std::numeric_limits<double>::quiet_NaN()};
    // The tracked receivers' series by store ID, for the alarms. UI thread.
    std::unordered_map<uint32_t, TDeviceSeries*> FSeriesByID;
    const TFleetAlarms* FAlarms = nullptr;
    QTimer FAlarmStates;
    std::unique_ptr<TMetricsEndpoint> FEndpoint;
    // The last page's size, so the next one is written into one allocation
    // (about 2 kB a receiver).
    mutable std::atomic<size_t> FLastPageSize{0};
};
