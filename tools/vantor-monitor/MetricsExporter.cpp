#include "MetricsExporter.h"

#include <prometheus/counter.h>
#include <prometheus/exposer.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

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
    // Deviations arrive in 0.1 kHz (MPX) and 0.01 kHz (pilot, SCA) whatever
    // unit the window shows them in; the metrics are always hertz.
    S.Frequency->Set(R.Frequency * 1000.0);
    S.RFLevel->Set(R.rf_lvl / 10.0);
    S.Multipath->Set(R.mpath_lvl / 100.0);
    S.Deviation->Set(R.mpx_lvl * 100.0);
    S.DeviationPositive->Set(R.mpxp_lvl * 100.0);
    S.DeviationNegative->Set(R.mpxn_lvl * 100.0);
    S.Pilot->Set(R.pilot_lvl * 10.0);
    S.SCA->Set(R.sca_lvl * 10.0);
    S.AudioLeft->Set(R.left_lvl / 100.0);
    S.AudioRight->Set(R.right_lvl / 100.0);
    S.AudioSum->Set(R.lpr_lvl / 100.0);
    S.AudioDifference->Set(R.lmr_lvl / 100.0);
    S.MPXPower->Set(R.mpx_power_lvl / 10.0);
    S.Stereo->Set(R.dev_flags.stereo == 1 ? 1 : 0);
    S.RDS->Set(R.dev_flags.rds == 1 ? 1 : 0);
    S.PI->Set(R.dev_flags.rds == 1 ? LastPI : -1);
}

TMetricsExporter::TMetricsExporter() : FRegistry(std::make_shared<prometheus::Registry>()) {}

TMetricsExporter::~TMetricsExporter() {
    // The exposer's threads end before the registry they read goes.
    FExposer.reset();
}

std::unique_ptr<TMetricsExporter> TMetricsExporter::Serve(const QString& Address, QString& Error) {
    std::unique_ptr<TMetricsExporter> out(new TMetricsExporter);
    try {
        out->FExposer = std::make_unique<prometheus::Exposer>(Address.toStdString(), 2);
        out->FExposer->RegisterCollectable(out->FRegistry);
    } catch (const std::exception& e) {
        Error =
            QStringLiteral("cannot serve metrics on %1: %2").arg(Address, QString::fromLocal8Bit(e.what()));
        return nullptr;
    }
    return out;
}

std::vector<int> TMetricsExporter::ListeningPorts() const {
    return FExposer ? FExposer->GetListeningPorts() : std::vector<int>{};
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
    auto& kept = FSeries[&Device] = s;

    connect(&Device, &TMonitoredDevice::FrameShown, this,
            [&Device, &kept] { ExportBasicFrame(Device.Session().LastBasic(), Device.LastPI(), kept); });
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
