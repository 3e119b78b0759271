/*
 * Accumulates one interval's basic frames in TIntervalFrames and turns them into CSV text whose
 * columns MeasurementCsvHeader names; MeasurementCsvRow must list its 20 cells in the header's
 * order.
 */
#include "MeasurementLog.h"

#include <QStringList>

#include <algorithm>

void TIntervalFrames::Add(const RES_RMT_GET_PAR_BASIC& Record) {
    FLast = BasicValuesOf(Record);
    // The first frame sets the peak outright, so the default 0 never stands in for a measured
    // value; for example, deviations of 60000, 75000 and 70000 leave a peak of 75000, Last at
    // 70000 and Frames at 3.
    FPeakDeviationHz = FFrames == 0 ? FLast.DeviationHz : std::max(FPeakDeviationHz, FLast.DeviationHz);
    ++FFrames;
}

QString MeasurementCsvHeader() {
    return QStringLiteral(
        "time,frames,frequency_hz,rf_level_dbuv,multipath_ratio,mpx_deviation_hz,"
        "mpx_deviation_peak_hz,mpx_deviation_positive_hz,mpx_deviation_negative_hz,"
        "pilot_injection_hz,sca_injection_hz,audio_left_db,audio_right_db,audio_l_plus_r_db,"
        "audio_l_minus_r_db,mpx_power_dbr,stereo,rds,rds_pi,overshoot_ratio");
}

QString UtcStamp(const QDateTime& Time) {
    // Converted to UTC first, so the trailing Z holds whatever zone Time carries.
    return Time.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ"));
}

QString MeasurementCsvRow(const QDateTime& Time, const TIntervalFrames& Frames, int32_t PI,
                          double Overshoot) {
    const TBasicValues& v = Frames.Last();
    // Shortest exact text of each value: the log keeps what was measured.
    const auto n = [](double x) { return QString::number(x, 'g', 12); };
    QStringList cells{UtcStamp(Time),
                      QString::number(Frames.Frames()),
                      n(v.FrequencyHz),
                      n(v.RFLevelDbuv),
                      n(v.MultipathRatio),
                      n(v.DeviationHz),
                      n(Frames.PeakDeviationHz()),
                      n(v.DeviationPositiveHz),
                      n(v.DeviationNegativeHz),
                      n(v.PilotHz),
                      n(v.SCAHz),
                      n(v.AudioLeftDb),
                      n(v.AudioRightDb),
                      n(v.AudioSumDb),
                      n(v.AudioDifferenceDb),
                      n(v.MPXPowerDbr),
                      v.Stereo ? QStringLiteral("1") : QStringLiteral("0"),
                      v.RDS ? QStringLiteral("1") : QStringLiteral("0"),
                      v.RDS && PI >= 0 ? QString::asprintf("%04X", static_cast<unsigned>(PI)) : QString(),
                      QString::number(Overshoot, 'f', 4)};
    return cells.join(QLatin1Char(','));
}
