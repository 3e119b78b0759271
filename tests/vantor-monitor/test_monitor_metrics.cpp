// The metrics of one basic frame: raw receiver units in, base units out,
// whatever deviation unit (kHz or percent) the receiver is set to show.
#include "FleetSelection.h"
#include "MetricsExporter.h"
#include "ReceiverSeries.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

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
        // The PI counts only while RDS is received; without, it is NaN:
        // left off the page.
        if (mode == RDSMODE_RDS) {
            EXPECT_TRUE(std::isnan(S.PI->Value()));
        } else {
            EXPECT_EQ(S.PI->Value(), 0x54A8);
        }
    }
    // RDS received, but no RDS frame yet: no PI to tell.
    RES_RMT_GET_PAR_BASIC r{};
    r.dev_flags.rds = RDSSTATUS_YES;
    ExportBasicFrame(r, -1, S);
    EXPECT_TRUE(std::isnan(S.PI->Value()));
    // The link is down: every reading goes.
    ExportBasicFrame(r, 0x1234, S);
    ClearReadings(S);
    for (prometheus::Gauge* g : {S.Frequency, S.RFLevel, S.Multipath, S.Deviation, S.Pilot, S.SCA,
                                 S.AudioLeft, S.MPXPower, S.Stereo, S.RDS, S.PI})
        EXPECT_TRUE(std::isnan(g->Value()));
}

// The page is written without the library's serializer, so it must read as
// the serializer would have written it: the same label escapes and value
// spellings, line for line, but for the value's digits (the shortest exact
// form here, where the library writes 16 digits: both read back as Prometheus
// parses them) and a NaN reading, which is left off the page.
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
    const auto line = [](const std::string& text, const char* name) {
        const size_t at = text.find(std::string("\n") + name);
        return at == std::string::npos ? std::string()
                                       : text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    };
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
            const std::string ours = line(page, name);
            if (std::isnan(v)) {
                EXPECT_EQ(ours, std::string()) << name << ": a NaN reading has no line";
                continue;
            }
            const std::string library = line(expected, name);
            ASSERT_FALSE(ours.empty()) << name;
            const size_t space = ours.rfind(' ');
            EXPECT_EQ(ours.substr(0, space), library.substr(0, library.rfind(' '))) << v;
            const std::string value = ours.substr(space + 1);
            if (std::isinf(v)) {
                EXPECT_EQ(value, library.substr(library.rfind(' ') + 1));
            } else {
                EXPECT_EQ(std::strtod(value.c_str(), nullptr), v) << value;
            }
        }
    }
}

// Values in their shortest exact form: the text reads back as exactly the
// double written, and no shorter text would.
TEST(ReceiverPage, ValuesInShortestExactForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {87.1, "87.1"},
        {65.3, "65.3"},
        {-12.34, "-12.34"},
        {0.12, "0.12"},
        {0.1 + 0.2, "0.30000000000000004"}, // 16 digits would read back as 0.3
        {98.7e6, "98700000"},
        {1e6, "1e+06"},
        {0.0, "0"},
        {-0.0, "-0"},
        {1.0 / 3.0, "0.3333333333333333"},
        {2.0 / 3.0, "0.6666666666666666"},
        {123456789012345678.0, "123456789012345680"}, // shorter than 1.2345678901234568e+17
        {1765711784.123, "1765711784.123"},           // a Unix time in seconds and milliseconds
        {5e-324, "5e-324"},
        {1.7976931348623157e308, "1.7976931348623157e+308"},
    };
    for (const auto& c : cases) {
        std::string text;
        AppendSampleValue(text, c.value);
        EXPECT_EQ(text, c.text) << c.value;
        char* end = nullptr;
        const double back = std::strtod(text.c_str(), &end);
        EXPECT_EQ(*end, '\0');
        EXPECT_EQ(std::memcmp(&back, &c.value, sizeof back), 0) << text << " does not read back exactly";
        // With one significant digit fewer it would not read back.
        std::string significant;
        for (const char ch : text.substr(0, text.find('e')))
            if (ch >= '0' && ch <= '9')
                significant.push_back(ch);
        significant.erase(0, std::min(significant.find_first_not_of('0'), significant.size()));
        while (!significant.empty() && significant.back() == '0')
            significant.pop_back();
        const int digits = static_cast<int>(significant.size());
        if (digits > 1 && c.value != 0.0) {
            char shorter[512]; // room for any %g the compiler can imagine
            std::snprintf(shorter, sizeof shorter, "%.*g", digits - 1, c.value);
            EXPECT_NE(std::strtod(shorter, nullptr), c.value) << shorter << " would do for " << text;
        }
    }
}

// The info series: the receiver's labels, then PI, PS and firmware, escaped
// as every label value is; always 1.
TEST(ReceiverPage, InfoLabels) {
    TMonitorTarget target;
    target.ID = 3;
    target.Name = QStringLiteral("Ridge");
    target.Group = QStringLiteral("East");
    TReceiverSeries table;
    TDeviceSeries& mine = table.Add(target);
    std::string page;
    table.AppendTo(page);
    EXPECT_NE(page.find("\nvantor_receiver_info{device=\"Ridge\",group=\"East\",id=\"3\",pi=\"\",ps=\"\","
                        "firmware=\"\"} 1\n"),
              std::string::npos)
        << page;
    mine.Info->Set(0x54A8, QStringLiteral("RADIO \"1\"\\\n"), QStringLiteral("2.14.3"));
    page.clear();
    table.AppendTo(page);
    EXPECT_NE(page.find("\nvantor_receiver_info{device=\"Ridge\",group=\"East\",id=\"3\",pi=\"54A8\","
                        "ps=\"RADIO \\\"1\\\"\\\\\\n\",firmware=\"2.14.3\"} 1\n"),
              std::string::npos)
        << page;
}

// Every family once, with its HELP and TYPE, every receiver once in each.
TEST(ReceiverPage, EachFamilyIsOneBlockWithEveryReceiver) {
    TReceiverSeries table;
    std::vector<TDeviceSeries*> series;
    for (uint32_t id : {7u, 9u}) {
        TMonitorTarget target;
        target.ID = id;
        target.Name = QStringLiteral("R%1").arg(id);
        series.push_back(&table.Add(target));
        series.back()->Reconnects->Increment(id);
    }
    // Before any frame the readings (17 gauges, the audio levels four of
    // them) and the last frame's time are absent: their families have a
    // head and no line.
    for (const bool measured : {false, true}) {
        if (measured) {
            RES_RMT_GET_PAR_BASIC r{};
            r.dev_flags.rds = RDSSTATUS_YES;
            for (TDeviceSeries* s : series) {
                ExportBasicFrame(r, 0x54A8, *s);
                s->Overshoot->Set(0);
                s->LastFrame->Set(1765711784.5);
            }
        }
        std::string page;
        table.AppendTo(page);
        const QString text = QString::fromStdString(page);
        // 23 gauges, the four audio levels one family, the two counters, the
        // info and the three alarm families (active, held, disabled).
        constexpr int families = 23 - 3 + 2 + 1 + 3;
        EXPECT_EQ(text.count(QStringLiteral("# TYPE ")), families);
        EXPECT_TRUE(text.contains(QStringLiteral("# TYPE vantor_receiver_reconnects_total counter\n")));
        EXPECT_TRUE(text.contains(QStringLiteral("# TYPE vantor_receiver_frames_total counter\n")));
        EXPECT_TRUE(text.contains(
            QStringLiteral("vantor_receiver_reconnects_total{device=\"R9\",group=\"\",id=\"9\"} 9\n")));
        EXPECT_EQ(text.count(QStringLiteral("vantor_audio_level_db{channel=")), measured ? 2 * 4 : 0);
        EXPECT_EQ(text.count(QStringLiteral("\nvantor_receiver_last_frame_timestamp_seconds{")),
                  measured ? 2 : 0);
        for (const char* family : {"vantor_alarm_active", "vantor_alarm_held", "vantor_alarm_disabled"}) {
            EXPECT_EQ(text.count(QStringLiteral("# TYPE %1 gauge\n").arg(QLatin1String(family))), 1);
            EXPECT_EQ(text.count(QStringLiteral("\n%1{").arg(QLatin1String(family))), 2 * ALARM_KIND_COUNT);
        }
        // Per receiver: up, the four thresholds, the two counters and the
        // info always; the 17 readings and the last frame once measured.
        const int perReceiver = 1 + 4 + 2 + 1 + (measured ? 17 + 1 : 0);
        EXPECT_EQ(text.count(QStringLiteral("\n")), families * 2 + perReceiver * 2 + 3 * 2 * ALARM_KIND_COUNT)
            << page;
    }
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
