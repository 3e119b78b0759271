#pragma once
// The measurement log: one CSV row per receiver and interval (1 s unless
// told otherwise), made from the basic frames of that interval.
//
// A row holds the interval's last frame, plus the highest total deviation of
// all its frames and how many there were: at one row a second and ten frames
// a second, a single peak over the limit must not vanish from the record.
// An interval without frames (the link is down) gives no row, so a gap in
// the time stamps is a gap in reception.
#include "BasicValues.h"

#include <QDateTime>
#include <QString>

#include <cstdint>

// The basic frames of one interval.
class TIntervalFrames {
public:
    void Add(const RES_RMT_GET_PAR_BASIC& Record);
    [[nodiscard]] int Frames() const { return FFrames; }
    [[nodiscard]] const TBasicValues& Last() const { return FLast; }
    [[nodiscard]] double PeakDeviationHz() const { return FPeakDeviationHz; }
    // Starts the next interval.
    void Clear() { *this = TIntervalFrames(); }

private:
    int FFrames = 0;
    TBasicValues FLast;
    double FPeakDeviationHz = 0;
};

[[nodiscard]] QString MeasurementCsvHeader();
// Time is stamped in UTC with milliseconds; PI is the last RDS PI code, -1
// while none is received; Overshoot the share of the last minute's frames at
// or over the limit.
[[nodiscard]] QString MeasurementCsvRow(const QDateTime& Time, const TIntervalFrames& Frames, int32_t PI,
                                        double Overshoot);

// "2026-12-13T11:30:28.123Z".
[[nodiscard]] QString UtcStamp(const QDateTime& Time);
