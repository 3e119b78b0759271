#pragma once
// The numbers of a compliance report: one receiver's day (one TDayStatistics)
// or a longer period such as a month (its days), in the units the report
// prints them in, computed once so the PDF, the CSV and the desktop's page
// never disagree.
//
// A period of several days: counts and times add up; peaks, minima and maxima
// are over all days; percentiles and medians come from the days' histograms
// added together (not an average of the days' own); the limits, the validity
// floor and the RBDS mode are those of the latest day with frames.
#include "DayStatistics.h"

#include <QDate>
#include <QDateTime>
#include <QString>

#include <array>
#include <cstdint>
#include <vector>

struct TComplianceFigures {
    QDate First, Last;
    int DaysWithData = 0; // days with a frame or link time
    uint64_t Frames = 0, ValidFrames = 0, LeftOutFrames = 0;
    int64_t LeftOutMs = 0;
    // NaN without valid frames.
    double PeakDeviationHz = 0, Deviation99Hz = 0, Deviation999Hz = 0;
    uint64_t FramesOverLimit = 0;
    double ShareOverLimit = 0; // 0..1 of the valid frames; NaN without any
    int64_t MsOverLimit = 0;
    double DeviationLimitHz = 0;
    std::array<uint64_t, 200> Histogram1kHz{}; // index k: k..k+1 kHz (the last: 199 kHz and up)
    double MaxMPXPowerDbr = 0;                 // NaN without any minute measured
    QDateTime WorstMPXMinute;                  // UTC; invalid if none
    int MPXMinutesOverLimit = 0;
    int MPXMinutesMeasured = 0;
    double MPXPowerLimitDbr = 0;
    // A day: 1440 per-minute values; a longer period: each day's maximum; NaN = none.
    std::vector<double> MPXPowerSeries;
    double PilotMinHz = 0, PilotMeanHz = 0, PilotMaxHz = 0; // NaN without a pilot
    double RFMinDbuv = 0, RFMedianDbuv = 0, MultipathMedian = 0, MultipathMax = 0;
    int64_t LinkUpMs = 0, LinkLostMs = 0, ValidMs = 0, PeriodMs = 0;
    double ValidityFloorDbuv = 0; // NaN: no floor, every frame valid
    // Valid reception with L+R below the silence level; the level: NaN when none.
    int64_t AudioSilenceMs = 0;
    double AudioSilenceDb = 0;
    bool RBDS = false;
    struct TIdentityChange {
        QDateTime Since; // UTC
        int32_t PI = -1; // -1: not known
        QString PS;
    };
    std::vector<TIdentityChange> Identities;
    bool IdentitiesCut = false;
};

// The figures of the days from First to Last (both included); days outside
// are ignored, days missing count as days without data. Last before First
// gives the empty period of First alone.
[[nodiscard]] TComplianceFigures FiguresOf(const std::vector<TDayStatistics>& Days, QDate First, QDate Last);

// "kHz" or "%", and a deviation in those units (hertz in): RBDS shows
// deviation in percent of 75 kHz.
[[nodiscard]] QString DeviationUnit(bool RBDS);
[[nodiscard]] double DeviationInUnit(double Hz, bool RBDS);

// The texts a report prints, the same in every output ("-" for NaN).
// A deviation in the unit, 1 decimal ("75.0" kHz, "100.0" %).
[[nodiscard]] QString DeviationText(double Hz, bool RBDS);
// A number with Decimals decimals.
[[nodiscard]] QString FigureText(double V, int Decimals);
// A duration in hours, minutes and seconds to the tenth: "2:03:04.5",
// "0:00:04.0", "744:00:00.0" (its unit: "h:m:s").
[[nodiscard]] QString DurationText(int64_t Ms);
// A share 0..1 as percent with 3 decimals ("1.250").
[[nodiscard]] QString ShareText(double Share);
// A PI code: "C201", or "-" when not known.
[[nodiscard]] QString PIText(int32_t PI);
// The period: "2026-12-13" for a day, "2026-12-01 to 2026-12-31" otherwise.
[[nodiscard]] QString PeriodText(const TComplianceFigures& F);
