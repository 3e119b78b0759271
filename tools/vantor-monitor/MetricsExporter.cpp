#include "MetricsExporter.h"

#include "BasicValues.h"
#include "FleetAlarms.h"
#include "ProcessMetrics.h"
#include "RdsChangeLog.h"
#include "ReceiverSeries.h"

#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <QDateTime>

#include <cmath>
#include <limits>

void ExportBasicFrame(const RES_RMT_GET_PAR_BASIC& R, int32_t LastPI, const TDeviceSeries& S) {
    const TBasicValues v = BasicValuesOf(R);
    S.Frequency->Set(v.FrequencyHz);
    S.RFLevel->Set(v.RFLevelDbuv);
    S.Multipath->Set(v.MultipathRatio);
    S.Deviation->Set(v.DeviationHz);
    S.DeviationPositive->Set(v.DeviationPositiveHz);
    S.DeviationNegative->Set(v.DeviationNegativeHz);
    S.Pilot->Set(v.PilotHz);
    S.SCA->Set(v.SCAHz);
    S.AudioLeft->Set(v.AudioLeftDb);
    S.AudioRight->Set(v.AudioRightDb);
    S.AudioSum->Set(v.AudioSumDb);
    S.AudioDifference->Set(v.AudioDifferenceDb);
    S.MPXPower->Set(v.MPXPowerDbr);
    S.Stereo->Set(v.Stereo ? 1 : 0);
    S.RDS->Set(v.RDS ? 1 : 0);
    S.PI->Set(v.RDS && LastPI >= 0 ? LastPI : std::numeric_limits<double>::quiet_NaN());
}

void ClearReadings(const TDeviceSeries& S) {
    constexpr double none = std::numeric_limits<double>::quiet_NaN();
    for (prometheus::Gauge* g : {S.Frequency, S.RFLevel, S.Multipath, S.Deviation, S.DeviationPositive,
                                 S.DeviationNegative, S.Pilot, S.SCA, S.AudioLeft, S.AudioRight, S.AudioSum,
                                 S.AudioDifference, S.MPXPower, S.Stereo, S.RDS, S.PI, S.Overshoot})
        if (g != nullptr)
            g->Set(none);
}

void TReceiverInfo::Set(int32_t PI, const QString& PS, const QString& Firmware) {
    // Each frame asks: a comparison, and the labels are written again only
    // when something changed.
    if (FSet && PI == FPI && PS == FPS && Firmware == FFirmware)
        return;
    FSet = true;
    FPI = PI;
    FPS = PS;
    FFirmware = Firmware;
    std::string labels = "pi=\"";
    if (PI >= 0)
        labels.append(QString::asprintf("%04X", static_cast<unsigned>(PI)).toStdString());
    labels.append("\",ps=\"");
    AppendLabelValue(labels, PS.toStdString());
    labels.append("\",firmware=\"");
    AppendLabelValue(labels, Firmware.toStdString());
    labels.push_back('"');
    const std::lock_guard lock(FLock);
    FLabels.swap(labels);
}

std::string TReceiverInfo::Labels() const {
    const std::lock_guard lock(FLock);
    return FLabels;
}

void ExportThresholds(const TDeviceConfig& C, const TDeviceSeries& S) {
    S.DeviationLimit->Set(std::round(C.MPXMin * 1000.0));
    S.PilotWarning->Set(std::round(C.PILOTMin * 1000.0));
    S.PilotLimit->Set(std::round(C.PILOTMax * 1000.0));
    S.RFLow->Set(C.RFLow);
}

TMetricsExporter::TMetricsExporter()
    : FRegistry(std::make_shared<prometheus::Registry>()), FProcess(std::make_shared<TProcessCollector>()),
      FReceivers(std::make_unique<TReceiverSeries>()) {
    prometheus::BuildGauge()
        .Name("vantor_monitor_build_info")
        .Help("The monitor's version, as a label; always 1")
        .Register(*FRegistry)
        .Add({{"version", VANTOR_MONITOR_VERSION}})
        .Set(1);
}

TMetricsExporter::~TMetricsExporter() {
    // The endpoint's threads end before the registry they read goes.
    FEndpoint.reset();
}

std::unique_ptr<TMetricsExporter> TMetricsExporter::Serve(TEndpointSettings Settings, QString& Error) {
    std::unique_ptr<TMetricsExporter> out(new TMetricsExporter);
    Settings.LandingPage = "<!DOCTYPE html>\n"
                           "<html><head><meta charset=\"utf-8\"><title>vantor-monitor</title></head>\n"
                           "<body><h1>vantor-monitor</h1>\n"
                           "<p>Vantor receiver monitor " VANTOR_MONITOR_VERSION
                           ": the measurements of a receiver fleet for Prometheus.</p>\n"
                           "<p><a href=\"/metrics\">Metrics</a></p>\n"
                           "</body></html>\n";
    TMetricsExporter* exporter = out.get();
    out->FEndpoint = TMetricsEndpoint::Start(
        std::move(Settings), [exporter] { return exporter->PageText(); }, Error);
    if (!out->FEndpoint)
        return nullptr;
    return out;
}

quint16 TMetricsExporter::Port() const {
    return FEndpoint->Port();
}

QString TMetricsExporter::MetricsUrl() const {
    return FEndpoint->MetricsUrl();
}

std::string TMetricsExporter::PageText() const {
    std::string page;
    page.reserve(FLastPageSize.load(std::memory_order_relaxed) + 4096);
    std::vector<prometheus::MetricFamily> few = FRegistry->Collect();
    const std::vector<prometheus::MetricFamily> process = FProcess->Collect();
    few.insert(few.end(), process.begin(), process.end());
    page += prometheus::TextSerializer().Serialize(few);
    // The monitor's own view of its fleet, in the receivers' number format.
    int monitored = 0;
    int up = 0;
    FReceivers->Count(monitored, up);
    page.append(
        "# HELP vantor_monitor_receivers Receivers this monitor watches (monitored), and of those the "
        "ones sending measurements (up)\n# TYPE vantor_monitor_receivers gauge\n");
    page.append("vantor_monitor_receivers{state=\"monitored\"} ");
    AppendSampleValue(page, monitored);
    page.append("\nvantor_monitor_receivers{state=\"up\"} ");
    AppendSampleValue(page, up);
    page.push_back('\n');
    const double loaded = FStoreLoaded.load();
    if (!std::isnan(loaded)) {
        page.append(
            "# HELP vantor_monitor_store_loaded_timestamp_seconds When the device store was read, Unix "
            "time\n# TYPE vantor_monitor_store_loaded_timestamp_seconds gauge\n"
            "vantor_monitor_store_loaded_timestamp_seconds ");
        AppendSampleValue(page, loaded);
        page.push_back('\n');
    }
    FReceivers->AppendTo(page);
    FLastPageSize.store(page.size(), std::memory_order_relaxed);
    return page;
}

void TMetricsExporter::Track(TMonitoredDevice& Device) {
    TDeviceSeries& kept = FReceivers->Add(Device.Target());
    FSeriesByID[Device.Target().ID] = &kept;
    ExportThresholds(Device.Target().Config, kept);
    // Alarms raised before the receiver was tracked (a zero raise time).
    if (FAlarms != nullptr)
        for (const TAlarmKind kind : FAlarms->Active(Device.Target().ID))
            kept.Alarms[static_cast<size_t>(kind)]->Set(1);
    ExportAlarmStates(Device.Target().ID, kept);

    connect(&Device, &TMonitoredDevice::FrameShown, this, [&Device, &kept] {
        // A frame the session still plays after the link went down is no
        // reading of a receiver that is down.
        if (Device.State() != TLinkState::Connecting && Device.State() != TLinkState::Receiving)
            return;
        ExportBasicFrame(Device.Session().LastBasic(), Device.LastPI(), kept);
        kept.Overshoot->Set(Device.OvershootRatio());
        ExportInfo(Device, kept);
    });
    connect(&Device, &TMonitoredDevice::BasicFrameReceived, this, [&kept] {
        kept.Frames->Increment();
        kept.LastFrame->Set(static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0);
    });
    connect(&Device, &TMonitoredDevice::RdsFrameReceived, this,
            [&Device, &kept] { ExportInfo(Device, kept); });
    connect(&Device, &TMonitoredDevice::StateChanged, this,
            [this, &Device, &kept] { OnState(Device, kept); });
    OnState(Device, kept);
}

void TMetricsExporter::TrackAlarms(const TFleetAlarms& Alarms) {
    FAlarms = &Alarms;
    connect(&Alarms, &TFleetAlarms::Changed, this, [this](const TFleetAlarmEvent& E) {
        const auto it = FSeriesByID.find(E.DeviceID);
        const auto kind = static_cast<size_t>(E.Event.Kind);
        if (it == FSeriesByID.end() || kind >= ALARM_KIND_COUNT)
            return;
        if (E.Event.Change == TAlarmChange::Raised)
            it->second->Alarms[kind]->Set(1);
        else if (E.Event.Change == TAlarmChange::Cleared)
            it->second->Alarms[kind]->Set(0);
        ExportAlarmStates(E.DeviceID, *it->second);
    });
    // Holding follows the readings (RF below the validity floor) as well as
    // the link; a second is well within a scrape interval, and a fleet of
    // ten thousand costs a few milliseconds of it.
    FAlarmStates.setInterval(1000);
    connect(&FAlarmStates, &QTimer::timeout, this, [this] {
        for (const auto& [id, series] : FSeriesByID)
            ExportAlarmStates(id, *series);
    });
    FAlarmStates.start();
    for (const auto& [id, series] : FSeriesByID)
        ExportAlarmStates(id, *series);
}

void TMetricsExporter::ExportAlarmStates(uint32_t DeviceID, const TDeviceSeries& Series) const {
    if (FAlarms == nullptr)
        return;
    for (size_t k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        Series.AlarmsHeld[k]->Set(FAlarms->Held(DeviceID, kind) ? 1 : 0);
        Series.AlarmsDisabled[k]->Set(FAlarms->Unusable(DeviceID, kind) != nullptr ? 1 : 0);
    }
}

int TMetricsExporter::Monitored() const {
    int monitored = 0;
    int up = 0;
    FReceivers->Count(monitored, up);
    return monitored;
}

int TMetricsExporter::Up() const {
    int monitored = 0;
    int up = 0;
    FReceivers->Count(monitored, up);
    return up;
}

void TMetricsExporter::ExportInfo(const TMonitoredDevice& Device, const TDeviceSeries& Series) {
    // The station's identity while RDS is received on a live link; the
    // firmware once the receiver has told it (kept across its reconnects).
    const bool rds = Device.State() == TLinkState::Receiving && Device.LastPI() >= 0 &&
                     BasicValuesOf(Device.Session().LastBasic()).RDS;
    Series.Info->Set(rds ? Device.LastPI() : -1, rds ? Device.LastPS() : QString(), Device.Firmware());
}

void TMetricsExporter::OnState(const TMonitoredDevice& Device, TDeviceSeries& Series) {
    const bool receiving = Device.State() == TLinkState::Receiving;
    // A receiver not receiving has no readings; its first frame after the
    // link is made again brings them back (FrameShown comes before the state
    // turns to Receiving, so the readings are there when up says 1). They go
    // before up says 0, and the info follows the state before up does, so no
    // scrape sees a receiver down with readings or a station.
    if (!receiving)
        ClearReadings(Series);
    ExportInfo(Device, Series);
    Series.Up->Set(receiving ? 1 : 0);
    // The alarms heard of the change first (the fleet's feed was connected
    // before the receiver was tracked): what they hold back now is exported.
    ExportAlarmStates(Device.Target().ID, Series);
    const int made = Device.ReconnectCount();
    if (made > Series.ReconnectsCounted) {
        Series.Reconnects->Increment(made - Series.ReconnectsCounted);
        Series.ReconnectsCounted = made;
    }
}
