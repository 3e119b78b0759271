// The metrics of one basic frame: raw receiver units in, base units out,
// whatever deviation unit (kHz or percent) the receiver is set to show.
#include "FleetSelection.h"
#include "MetricsExporter.h"
#include "ReceiverSeries.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <limits>

#include <gtest/gtest.h>

namespace {

class FrameMetrics : public ::testing::Test {
protected:
    FrameMetrics() {
        prometheus::Gauge** all[] = {
            &S.Frequency, &S.RFLevel, &S.Multipath, &S.Deviation,  &S.DeviationPositive, &S.DeviationNegative,
            &S.Pilot,     &S.SCA,     &S.AudioLeft, &S.AudioRight, &S.AudioSum,          &S.AudioDifference,
            &S.MPXPower,  &S.Stereo,  &S.RDS,       &S.PI};
        auto& family = prometheus::BuildGauge().Name("g").Register(Registry);
        int n = 0;
        for (prometheus::Gauge** g : all)
            *g = &family.Add({{"n", std::to_string(n++)}});
    }
    prometheus::Registry Registry;
    TDeviceSeries S;
};

TEST_F(FrameMetrics, BaseUnitsInBothDeviationModesAndBothFlagStates) {
    for (const E_RDSMODE mode : {RDSMODE_RDS, RDSMODE_RBDS}) {
        RES_RMT_GET_PAR_BASIC r{};
        r.RBDSMode = mode;
        r.Frequency = 98700; // kHz
        r.rf_lvl = 653;      // 0.1 dBuV
        r.mpath_lvl = 12;    // %
        r.mpx_lvl = 750;     // 0.1 kHz: 75 kHz
        r.mpxp_lvl = 731;
        r.mpxn_lvl = 702;
        r.pilot_lvl = 675;  // 0.01 kHz: 6.75 kHz
        r.sca_lvl = 700;    // 7 kHz
        r.left_lvl = -1234; // 0.01 dB
        r.right_lvl = -1100;
        r.lpr_lvl = -900;
        r.lmr_lvl = -2500;
        r.mpx_power_lvl = -15; // 0.1 dBr
        r.dev_flags.stereo = mode == RDSMODE_RDS ? SWSTEREO_STEREO : SWSTEREO_FMONO;
        r.dev_flags.rds = mode == RDSMODE_RDS ? RDSSTATUS_NO : RDSSTATUS_YES;
        ExportBasicFrame(r, 0x54A8, S);
        EXPECT_DOUBLE_EQ(S.Frequency->Value(), 98.7e6);
        EXPECT_DOUBLE_EQ(S.RFLevel->Value(), 65.3);
        EXPECT_DOUBLE_EQ(S.Multipath->Value(), 0.12);
        EXPECT_DOUBLE_EQ(S.Deviation->Value(), 75000);
        EXPECT_DOUBLE_EQ(S.DeviationPositive->Value(), 73100);
        EXPECT_DOUBLE_EQ(S.DeviationNegative->Value(), 70200);
        EXPECT_DOUBLE_EQ(S.Pilot->Value(), 6750);
        EXPECT_DOUBLE_EQ(S.SCA->Value(), 7000);
        EXPECT_DOUBLE_EQ(S.AudioLeft->Value(), -12.34);
        EXPECT_DOUBLE_EQ(S.AudioRight->Value(), -11.0);
        EXPECT_DOUBLE_EQ(S.AudioSum->Value(), -9.0);
        EXPECT_DOUBLE_EQ(S.AudioDifference->Value(), -25.0);
        EXPECT_DOUBLE_EQ(S.MPXPower->Value(), -1.5);
        EXPECT_EQ(S.Stereo->Value(), mode == RDSMODE_RDS ? 1 : 0);
        EXPECT_EQ(S.RDS->Value(), mode == RDSMODE_RDS ? 0 : 1);
        // The PI counts only while RDS is received.
        EXPECT_EQ(S.PI->Value(), mode == RDSMODE_RDS ? -1 : 0x54A8);
    }
}

// The page is written without the library's serializer, so it must read as
// the serializer would have written it: the same value spellings and label
// escapes, line for line.
TEST(ReceiverPage, LinesAreWhatTheLibrarysSerializerWrites) {
    TMonitorTarget target;
    target.ID = 4021;
    target.Name = QStringLiteral("Tower \"North\" \\ 2\nspare");
    target.Group = QStringLiteral("Grüne Hügel");
    TReceiverSeries table;
    TDeviceSeries& mine = table.Add(target);

    prometheus::Registry registry;
    const prometheus::Labels labels{
        {"device", target.Name.toStdString()}, {"group", target.Group.toStdString()}, {"id", "4021"}};
    auto& theirs = prometheus::BuildGauge().Name("vantor_rds_pi").Help("x").Register(registry).Add(labels);
    const auto& theirChannel = prometheus::BuildGauge()
                                   .Name("vantor_audio_level_db")
                                   .Help("x")
                                   .Register(registry)
                                   .Add({{"channel", "l_minus_r"},
                                         {"device", target.Name.toStdString()},
                                         {"group", target.Group.toStdString()},
                                         {"id", "4021"}});
    const double inf = std::numeric_limits<double>::infinity();
    for (const double v : {0.0, -1.0, 98.7e6, 0.12, 65.3, -12.34, 1.0 / 3.0, 1e-7, 1e22, 123456789012345678.0,
                           std::numeric_limits<double>::quiet_NaN(), inf, -inf}) {
        mine.PI->Set(v);
        mine.AudioDifference->Set(v);
        theirs.Set(v);
        const_cast<prometheus::Gauge&>(theirChannel).Set(v);
        std::string page;
        table.AppendTo(page);
        const std::string expected = prometheus::TextSerializer().Serialize(registry.Collect());
        for (const char* name : {"vantor_rds_pi{", "vantor_audio_level_db{channel=\"l_minus_r\""}) {
            const auto line = [name](const std::string& text) {
                const size_t at = text.find(std::string("\n") + name);
                return at == std::string::npos ? std::string()
                                               : text.substr(at + 1, text.find('\n', at + 1) - at);
            };
            EXPECT_FALSE(line(page).empty()) << name;
            EXPECT_EQ(line(page), line(expected)) << v;
        }
    }
}

// Every family once, with its HELP and TYPE, every receiver once in each.
TEST(ReceiverPage, EachFamilyIsOneBlockWithEveryReceiver) {
    TReceiverSeries table;
    for (uint32_t id : {7u, 9u}) {
        TMonitorTarget target;
        target.ID = id;
        target.Name = QStringLiteral("R%1").arg(id);
        table.Add(target).Reconnects->Increment(id);
    }
    std::string page;
    table.AppendTo(page);
    const QString text = QString::fromStdString(page);
    // 22 gauges, the four audio levels one family, the reconnect counter and
    // the three alarm families (active, held, disabled).
    EXPECT_EQ(text.count(QStringLiteral("# TYPE ")), 22 - 3 + 1 + 3);
    EXPECT_TRUE(text.contains(QStringLiteral("# TYPE vantor_receiver_reconnects_total counter\n")));
    EXPECT_TRUE(text.contains(
        QStringLiteral("vantor_receiver_reconnects_total{device=\"R9\",group=\"\",id=\"9\"} 9\n")));
    EXPECT_EQ(text.count(QStringLiteral("vantor_audio_level_db{channel=")), 2 * 4);
    for (const char* family : {"vantor_alarm_active", "vantor_alarm_held", "vantor_alarm_disabled"}) {
        EXPECT_EQ(text.count(QStringLiteral("# TYPE %1 gauge\n").arg(QLatin1String(family))), 1);
        EXPECT_EQ(text.count(QStringLiteral("\n%1{").arg(QLatin1String(family))), 2 * ALARM_KIND_COUNT);
    }
    EXPECT_EQ(text.count(QStringLiteral("\n")), 23 * 2 + 23 * 2 + 3 * 2 * ALARM_KIND_COUNT);
}

// One line per receiver and kind in each alarm family (raised, held back,
// turned off), labelled as the alert rules match it, set through the
// receiver's series and spelled as the library would.
TEST(ReceiverPage, AlarmLinesPerKind) {
    TMonitorTarget target;
    target.ID = 12;
    target.Name = QStringLiteral("Mast \"A\"");
    target.Group = QStringLiteral("West");
    TReceiverSeries table;
    TDeviceSeries& mine = table.Add(target);
    const struct {
        const char* family;
        std::array<prometheus::Gauge*, ALARM_KIND_COUNT> TDeviceSeries::*member;
        TAlarmKind set;
    } families[] = {
        {"vantor_alarm_active", &TDeviceSeries::Alarms, TAlarmKind::PilotLost},
        {"vantor_alarm_held", &TDeviceSeries::AlarmsHeld, TAlarmKind::RDSLost},
        {"vantor_alarm_disabled", &TDeviceSeries::AlarmsDisabled, TAlarmKind::PilotWarning},
    };
    prometheus::Registry registry;
    for (const auto& f : families) {
        (mine.*f.member)[static_cast<size_t>(f.set)]->Set(1);
        auto& family = prometheus::BuildGauge().Name(f.family).Help("x").Register(registry);
        for (int k = 0; k < ALARM_KIND_COUNT; ++k)
            family
                .Add({{"device", target.Name.toStdString()},
                      {"group", "West"},
                      {"id", "12"},
                      {"kind", AlarmKindKey(static_cast<TAlarmKind>(k))}})
                .Set(static_cast<TAlarmKind>(k) == f.set ? 1 : 0);
    }
    const std::string theirs = prometheus::TextSerializer().Serialize(registry.Collect());
    std::string page;
    table.AppendTo(page);
    const auto samples = [](const std::string& Text, const char* Family) {
        QStringList lines;
        for (const QString& line : QString::fromStdString(Text).split(QLatin1Char('\n')))
            if (line.startsWith(QLatin1String(Family) + QLatin1Char('{')))
                lines << line;
        lines.sort();
        return lines;
    };
    for (const auto& f : families) {
        EXPECT_EQ(samples(page, f.family).size(), ALARM_KIND_COUNT) << f.family;
        EXPECT_EQ(samples(page, f.family), samples(theirs, f.family)) << f.family;
    }
    EXPECT_TRUE(page.find("vantor_alarm_active{device=\"Mast \\\"A\\\"\",group=\"West\",id=\"12\","
                          "kind=\"pilot_lost\"} 1\n") != std::string::npos)
        << page;
}

} // namespace
