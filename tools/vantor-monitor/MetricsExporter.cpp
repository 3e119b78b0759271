#include "MetricsExporter.h"

#include "BasicValues.h"
#include "ProcessMetrics.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

#include <cmath>
#include <exception>

namespace {

using prometheus::Labels;

prometheus::Gauge* AddGauge(prometheus::Registry& Registry, const char* Name, const char* Help,
                            const Labels& L) {
    return &prometheus::BuildGauge().Name(Name).Help(Help).Register(Registry).Add(L);
}

Labels With(Labels L, const char* Key, const char* Value) {
    L.emplace(Key, Value);
    return L;
}

} // namespace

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
    S.PI->Set(v.RDS ? LastPI : -1);
}

void ExportThresholds(const TDeviceConfig& C, const TDeviceSeries& S) {
    S.DeviationLimit->Set(std::round(C.MPXMin * 1000.0));
    S.PilotWarning->Set(std::round(C.PILOTMin * 1000.0));
    S.PilotLimit->Set(std::round(C.PILOTMax * 1000.0));
    S.RFLow->Set(C.RFLow);
}

TMetricsExporter::TMetricsExporter()
    : FRegistry(std::make_shared<prometheus::Registry>()), FProcess(std::make_shared<TProcessCollector>()) {
    AddGauge(*FRegistry, "vantor_monitor_build_info", "The monitor's version, as a label; always 1",
             {{"version", VANTOR_MONITOR_VERSION}})
        ->Set(1);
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
    out->FEndpoint = TMetricsEndpoint::Start(std::move(Settings), {out->FRegistry, out->FProcess}, Error);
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

void TMetricsExporter::Track(TMonitoredDevice& Device) {
    const TMonitorTarget& t = Device.Target();
    const Labels l{
        {"device", t.Name.toStdString()}, {"group", t.Group.toStdString()}, {"id", std::to_string(t.ID)}};
    prometheus::Registry& r = *FRegistry;
    TDeviceSeries s;
    s.Up = AddGauge(r, "vantor_receiver_up", "1 while the receiver sends measurements, else 0", l);
    s.Reconnects = &prometheus::BuildCounter()
                        .Name("vantor_receiver_reconnects_total")
                        .Help("Reconnects made since the monitor started")
                        .Register(r)
                        .Add(l);
    s.Frequency = AddGauge(r, "vantor_tuned_frequency_hertz", "Frequency the receiver is tuned to", l);
    s.RFLevel = AddGauge(r, "vantor_rf_level_dbuv", "RF level at the antenna input, dBuV", l);
    s.Multipath = AddGauge(r, "vantor_multipath_ratio", "Multipath indication, 0 to 1", l);
    s.Deviation = AddGauge(r, "vantor_mpx_deviation_hertz", "Total MPX deviation", l);
    s.DeviationPositive =
        AddGauge(r, "vantor_mpx_deviation_positive_hertz", "Positive MPX deviation peak", l);
    s.DeviationNegative =
        AddGauge(r, "vantor_mpx_deviation_negative_hertz", "Negative MPX deviation peak", l);
    s.Pilot = AddGauge(r, "vantor_pilot_injection_hertz", "Deviation by the 19 kHz pilot", l);
    s.SCA = AddGauge(r, "vantor_sca_injection_hertz", "Deviation by the SCA/RDS subcarrier", l);
    const char* audio = "vantor_audio_level_db";
    const char* audioHelp = "Audio level by channel, dB";
    s.AudioLeft = AddGauge(r, audio, audioHelp, With(l, "channel", "left"));
    s.AudioRight = AddGauge(r, audio, audioHelp, With(l, "channel", "right"));
    s.AudioSum = AddGauge(r, audio, audioHelp, With(l, "channel", "l_plus_r"));
    s.AudioDifference = AddGauge(r, audio, audioHelp, With(l, "channel", "l_minus_r"));
    s.MPXPower = AddGauge(r, "vantor_mpx_power_dbr", "MPX power, dBr", l);
    s.Stereo = AddGauge(r, "vantor_stereo", "1 while the pilot is detected", l);
    s.RDS = AddGauge(r, "vantor_rds_present", "1 while RDS is received", l);
    s.PI = AddGauge(r, "vantor_rds_pi", "RDS programme identification code; -1 while no RDS is received", l);
    s.Overshoot = AddGauge(r, "vantor_mpx_deviation_overshoot_ratio",
                           "Share of the basic frames of the last 60 s at or over the deviation limit", l);
    s.DeviationLimit =
        AddGauge(r, "vantor_mpx_deviation_limit_hertz", "The device's MPX deviation limit (its MPX Min)", l);
    s.PilotWarning = AddGauge(r, "vantor_pilot_injection_warning_hertz",
                              "Pilot injection from which the device's pilot meter warns (its PILOT Min)", l);
    s.PilotLimit =
        AddGauge(r, "vantor_pilot_injection_limit_hertz",
                 "Pilot injection from which the device's pilot meter shows red (its PILOT Max)", l);
    s.RFLow =
        AddGauge(r, "vantor_rf_level_low_dbuv", "RF level below which the device's RF meter shows low", l);
    ExportThresholds(t.Config, s);
    auto& kept = FSeries[&Device] = s;

    connect(&Device, &TMonitoredDevice::FrameShown, this, [&Device, &kept] {
        ExportBasicFrame(Device.Session().LastBasic(), Device.LastPI(), kept);
        kept.Overshoot->Set(Device.OvershootRatio());
    });
    connect(&Device, &TMonitoredDevice::StateChanged, this,
            [this, &Device, &kept] { OnState(Device, kept); });
    OnState(Device, kept);
}

void TMetricsExporter::OnState(const TMonitoredDevice& Device, TDeviceSeries& Series) {
    Series.Up->Set(Device.State() == TLinkState::Receiving ? 1 : 0);
    const int made = Device.ReconnectCount();
    if (made > Series.ReconnectsCounted) {
        Series.Reconnects->Increment(made - Series.ReconnectsCounted);
        Series.ReconnectsCounted = made;
    }
}
