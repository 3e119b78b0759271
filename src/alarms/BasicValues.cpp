/*
 * Converts one basic record's integer fields to base units by fixed factors: rf_lvl 652 becomes
 * 65.2 dBuV, mpx_lvl 750 becomes 75000 Hz.
 */
#include "BasicValues.h"

TBasicValues BasicValuesOf(const RES_RMT_GET_PAR_BASIC& R) {
    TBasicValues v;
    v.FrequencyHz = R.Frequency * 1000.0;
    v.RFLevelDbuv = R.rf_lvl / 10.0;
    v.MultipathRatio = R.mpath_lvl / 100.0;
    v.DeviationHz = R.mpx_lvl * 100.0;
    v.DeviationPositiveHz = R.mpxp_lvl * 100.0;
    v.DeviationNegativeHz = R.mpxn_lvl * 100.0;
    v.PilotHz = R.pilot_lvl * 10.0;
    v.SCAHz = R.sca_lvl * 10.0;
    v.AudioLeftDb = R.left_lvl / 100.0;
    v.AudioRightDb = R.right_lvl / 100.0;
    v.AudioSumDb = R.lpr_lvl / 100.0;
    v.AudioDifferenceDb = R.lmr_lvl / 100.0;
    v.MPXPowerDbr = R.mpx_power_lvl / 10.0;
    // Each flag is true only when its bit field is exactly 1.
    v.Stereo = R.dev_flags.stereo == 1;
    v.RDS = R.dev_flags.rds == 1;
    return v;
}
