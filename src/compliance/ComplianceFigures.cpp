/*
 * Combines per-day statistics into the figures of a compliance period, and formats figures as
 * text. FiguresOf selects the days from First to Last and sorts them by date. It sums their
 * counters and histograms, and keeps extremes with NaN meaning "none". Limits and settings come
 * from the latest day with frames. Quantiles, medians and the pilot mean are worked out only after
 * every day is summed. The text functions print NaN as "-" and format deviations, durations,
 * shares, PI codes and the period.
 */
#include "ComplianceFigures.h"

#include "QuantileBin.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Marks a figure that no day supplied; FigureText prints it as "-".
constexpr double FiguresNaN = std::numeric_limits<double>::quiet_NaN();

// Adds 32-bit day bins into 64-bit sums, so the counts of many days fit.
template <size_t N> void FiguresAddBins(std::array<uint64_t, N>& To, const std::array<uint32_t, N>& From) {
    for (size_t i = 0; i < N; ++i) {
        To[i] += From[i];
    }
}

// NaN-aware minimum and maximum: NaN is "none".
double FiguresMin(double A, double B) {
    // FiguresMin(NaN, 3) gives 3, and FiguresMin(NaN, NaN) stays NaN.
    return std::isnan(A) ? B : std::isnan(B) ? A : std::min(A, B);
}
double FiguresMax(double A, double B) {
    return std::isnan(A) ? B : std::isnan(B) ? A : std::max(A, B);
}

} // namespace

TComplianceFigures FiguresOf(const std::vector<TDayStatistics>& Days, QDate First, QDate Last) {
    TComplianceFigures f;
    // An invalid Last, or one before First, shrinks the period to the single day First.
    if (!Last.isValid() || Last < First) {
        Last = First;
    }
    f.First = First;
    f.Last = Last;
    // The day count includes both ends: 1 to 3 March gives daysTo 2, so 3 days. An invalid First
    // gives 0 days and a zero period.
    const int64_t dayCount = First.isValid() ? First.daysTo(Last) + 1 : 0;
    f.PeriodMs = dayCount * TDayStatistics::DayMs;
    f.PeakDeviationHz = f.Deviation99Hz = f.Deviation999Hz = FiguresNaN;
    f.ShareOverLimit = f.DeviationLimitHz = f.MaxMPXPowerDbr = f.MPXPowerLimitDbr = FiguresNaN;
    f.PilotMinHz = f.PilotMeanHz = f.PilotMaxHz = FiguresNaN;
    f.RFMinDbuv = f.RFMedianDbuv = f.MultipathMedian = f.MultipathMax = f.ValidityFloorDbuv = FiguresNaN;
    f.AudioSilenceDb = FiguresNaN;
    const bool oneDay = dayCount == 1;
    // A single day gets one series entry per minute. A longer period gets one entry per day,
    // holding that day's highest MPX power.
    f.MPXPowerSeries.assign(oneDay ? TDayStatistics::Minutes : size_t(std::max<int64_t>(dayCount, 0)),
                            FiguresNaN);

    // In day order, so the latest day's limits win and identities run in time.
    std::vector<const TDayStatistics*> days;
    for (const TDayStatistics& d : Days) {
        // Days without a valid date, or outside the period, are skipped. The stable sort keeps
        // several entries for one date in their input order.
        if (d.Day().isValid() && d.Day() >= First && d.Day() <= Last) {
            days.push_back(&d);
        }
    }
    std::stable_sort(days.begin(), days.end(),
                     [](const TDayStatistics* A, const TDayStatistics* B) { return A->Day() < B->Day(); });

    std::array<uint64_t, TDayStatistics::DeviationBins> deviation{};
    std::array<uint64_t, TDayStatistics::RFBins> rf{};
    std::array<uint64_t, TDayStatistics::MultipathBins> multipath{};
    int64_t pilotSum = 0;
    uint64_t pilotFrames = 0;
    QDate lastWithData;
    for (const TDayStatistics* d : days) {
        if (d->Frames() > 0 || d->LinkUpMs() > 0 || d->LinkLostMs() > 0) {
            // After sorting, entries for the same date are adjacent, so a date counts once however
            // many entries it has.
            if (d->Day() != lastWithData) {
                ++f.DaysWithData;
            }
            lastWithData = d->Day();
        }
        // Only days with frames set the limits; after the sorted loop, the latest such day's
        // values remain.
        if (d->Frames() > 0) {
            f.DeviationLimitHz = d->DeviationLimitHz();
            f.ValidityFloorDbuv = d->ValidityFloorDbuv();
            f.MPXPowerLimitDbr = d->MPXPowerLimitDbr();
            f.AudioSilenceDb = d->AudioSilenceDb();
            f.RBDS = d->RBDS();
        }
        f.Frames += d->Frames();
        f.ValidFrames += d->ValidFrames();
        f.LeftOutFrames += d->LeftOutFrames();
        f.LeftOutMs += d->LeftOutMs();
        f.PeakDeviationHz = FiguresMax(f.PeakDeviationHz, d->PeakDeviationHz());
        f.FramesOverLimit += d->FramesOverDeviationLimit();
        f.MsOverLimit += d->MsOverDeviationLimit();
        FiguresAddBins(deviation, d->DeviationHistogram());
        FiguresAddBins(rf, d->RFHistogram());
        FiguresAddBins(multipath, d->MultipathHistogram());
        const double dayMax = d->MaxMPXPowerDbr();
        // A day must be strictly higher to win, so a tie keeps the earlier day's worst minute.
        // Minute 90 is 5,400,000 ms after that day's start.
        if (!std::isnan(dayMax) && (std::isnan(f.MaxMPXPowerDbr) || dayMax > f.MaxMPXPowerDbr)) {
            f.MaxMPXPowerDbr = dayMax;
            f.WorstMPXMinute = QDateTime::fromMSecsSinceEpoch(
                d->DayStartMs() + int64_t(d->WorstMPXMinute()) * 60000, Qt::UTC);
        }
        f.MPXMinutesOverLimit += d->MPXMinutesOverLimit();
        // Counts every measured minute over all days; for a single day it also fills the
        // per-minute series.
        for (int m = 0; m < TDayStatistics::Minutes; ++m) {
            const auto p = d->MPXPowerOfMinute(m);
            if (!p) {
                continue;
            }
            ++f.MPXMinutesMeasured;
            if (oneDay) {
                f.MPXPowerSeries[size_t(m)] = *p;
            }
        }
        if (!oneDay) {
            // The entry is the day's offset from First; several entries for one date keep the
            // highest value.
            f.MPXPowerSeries[size_t(First.daysTo(d->Day()))] =
                FiguresMax(f.MPXPowerSeries[size_t(First.daysTo(d->Day()))], dayMax);
        }
        f.PilotMinHz = FiguresMin(f.PilotMinHz, d->PilotMinHz());
        f.PilotMaxHz = FiguresMax(f.PilotMaxHz, d->PilotMaxHz());
        pilotSum += d->PilotSumHz();
        pilotFrames += d->PilotFrames();
        f.RFMinDbuv = FiguresMin(f.RFMinDbuv, d->RFMinDbuv());
        f.MultipathMax = FiguresMax(f.MultipathMax, d->MultipathMax());
        f.LinkUpMs += d->LinkUpMs();
        f.LinkLostMs += d->LinkLostMs();
        f.ValidMs += d->ValidMs();
        f.AudioSilenceMs += d->AudioSilenceMs();
        f.IdentitiesCut = f.IdentitiesCut || d->IdentitiesCut();
        for (const TDayStatistics::TIdentity& id : d->Identities()) {
            TComplianceFigures::TIdentityChange c;
            c.Since = QDateTime::fromMSecsSinceEpoch(id.SinceMs, Qt::UTC);
            c.PI = id.PI;
            c.PS = TDayStatistics::PSOf(id);
            // Each day records the identity it starts with: no change when the
            // day before ended with it.
            if (!f.Identities.empty() && f.Identities.back().PI == c.PI && f.Identities.back().PS == c.PS) {
                continue;
            }
            f.Identities.push_back(std::move(c));
        }
    }
    for (int i = 0; i < TDayStatistics::DeviationBins; ++i) {
        // Ten fine bins are grouped into each entry: bins 30 to 39 add to entry 3.
        f.Histogram1kHz[size_t(i / 10)] += deviation[size_t(i)];
    }
    // Stays NaN when there are no valid frames.
    if (f.ValidFrames > 0) {
        f.ShareOverLimit = double(f.FramesOverLimit) / double(f.ValidFrames);
    }
    // A bin converts to its index times the bin width; an empty histogram gives NaN. The last bin
    // has no upper bound, so its value is raised to the measured peak when the peak is higher.
    const auto deviationAt = [&](double Share) {
        const int bin = QuantileBin(deviation, Share);
        if (bin < 0) {
            return FiguresNaN;
        }
        const double hz = bin * TDayStatistics::DeviationBinHz;
        return bin == TDayStatistics::DeviationBins - 1 ? FiguresMax(hz, f.PeakDeviationHz) : hz;
    };
    f.Deviation99Hz = deviationAt(0.99);
    f.Deviation999Hz = deviationAt(0.999);
    if (const int bin = QuantileBin(rf, 0.5); bin >= 0) {
        f.RFMedianDbuv = bin * TDayStatistics::RFBinDb;
    }
    if (const int bin = QuantileBin(multipath, 0.5); bin >= 0) {
        f.MultipathMedian = bin / 100.0;
    }
    if (pilotFrames > 0) {
        f.PilotMeanHz = double(pilotSum) / double(pilotFrames);
    }
    return f;
}

QString DeviationUnit(bool RBDS) {
    return RBDS ? QStringLiteral("%") : QStringLiteral("kHz");
}

double DeviationInUnit(double Hz, bool RBDS) {
    // 75 kHz is 100 %.
    return RBDS ? Hz / 750.0 : Hz / 1000.0;
}

QString FigureText(double V, int Decimals) {
    if (std::isnan(V)) {
        return QStringLiteral("-");
    }
    // No "-0.0".
    const double scale = std::pow(10.0, Decimals);
    // A value that rounds to zero at the shown decimals is set to 0, so −0.04 with one decimal
    // prints "0.0".
    if (std::round(V * scale) == 0) {
        V = 0;
    }
    return QString::number(V, 'f', Decimals);
}

QString DeviationText(double Hz, bool RBDS) {
    return FigureText(DeviationInUnit(Hz, RBDS), 1);
}

QString DurationText(int64_t Ms) {
    const bool negative = Ms < 0;
    // Tenths of a second, rounded.
    int64_t tenths = ((negative ? -Ms : Ms) + 50) / 100;
    const int64_t hours = tenths / 36000;
    tenths -= hours * 36000;
    const int64_t minutes = tenths / 600;
    tenths -= minutes * 600;
    return QStringLiteral("%1%2:%3:%4.%5")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(tenths / 10, 2, 10, QLatin1Char('0'))
        .arg(tenths % 10);
}

QString ShareText(double Share) {
    // A fraction printed as a percentage with three decimals: 0.01234 gives "1.234".
    return FigureText(Share * 100.0, 3);
}

QString PIText(int32_t PI) {
    // A negative PI means none. Otherwise the low 16 bits print as four upper-case hex digits,
    // padded with zeros.
    return PI < 0 ? QStringLiteral("-")
                  : QStringLiteral("%1").arg(PI & 0xffff, 4, 16, QLatin1Char('0')).toUpper();
}

QString PeriodText(const TComplianceFigures& F) {
    // A single-day period prints one ISO date.
    if (F.First == F.Last) {
        return F.First.toString(Qt::ISODate);
    }
    return QStringLiteral("%1 to %2").arg(F.First.toString(Qt::ISODate), F.Last.toString(Qt::ISODate));
}
