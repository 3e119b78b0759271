// The metrics of one basic frame: raw receiver units in, base units out,
// whatever deviation unit (kHz or percent) the receiver is set to show.
#include "MetricsExporter.h"

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/registry.h>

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

} // namespace
