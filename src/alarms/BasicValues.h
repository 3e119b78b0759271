#pragma once
// One basic frame's measurements in base units, the one conversion the
// alarms, the monitor's metrics and its measurement log use, so they can
// never disagree.
//
// Deviations arrive in 0.1 kHz (MPX) and 0.01 kHz (pilot, SCA) whatever unit
// the window shows them in (kHz or percent); here they are always hertz.
// Multipath is a ratio; logarithmic levels keep their unit (dBuV, dB, dBr).
#include "VantorCommands.h"

struct TBasicValues {
    double FrequencyHz = 0;
    double RFLevelDbuv = 0;
    double MultipathRatio = 0;
    double DeviationHz = 0;
    double DeviationPositiveHz = 0;
    double DeviationNegativeHz = 0;
    double PilotHz = 0;
    double SCAHz = 0;
    double AudioLeftDb = 0;
    double AudioRightDb = 0;
    double AudioSumDb = 0;        // L+R
    double AudioDifferenceDb = 0; // L-R
    double MPXPowerDbr = 0;
    bool Stereo = false; // the pilot is detected
    bool RDS = false;    // RDS is received
};

[[nodiscard]] TBasicValues BasicValuesOf(const RES_RMT_GET_PAR_BASIC& Record);
