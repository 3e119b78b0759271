/*
 * Builds the CSV of one receiver's compliance figures. TReportCsvRows collects rows of figure,
 * value and unit, each ended by CR LF, with figure names translated by lang::tr. ReportCsv writes
 * the fixed figures in order, then rows that vary in number: identity changes, deviation histogram
 * bins with frames, and MPX power values that are not NaN. Numbers go through FigureText, as in
 * the other outputs, and NaN becomes an empty cell.
 */
#include "ComplianceReport.h"

#include "lang.h"

#include <QStringList>

#include <cmath>

namespace {

// A CSV cell: text a spreadsheet would read as a formula starts with a quote;
// commas, quotes and line ends are quoted.
QString ReportCsvCell(const QString& Text, bool Number) {
    QString cell = Text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // Number cells skip the guard, so a negative value such as "-3.20" stays a number; as text it
    // would become "'-3.20".
    if (!Number && !cell.isEmpty() && formulaStarts.contains(cell.front())) {
        cell.prepend(QLatin1Char('\''));
    }
    // Quoting is decided after the guard's quote is added, so the quote is kept inside the quoted
    // cell.
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                       cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'));
    if (!quote) {
        return cell;
    }
    // Quotes inside are doubled: a"b becomes "a""b".
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

// Numbers in the CSV: full precision for a program to read, "" for none.
QString ReportCsvNumber(double V, int Decimals) {
    return std::isnan(V) ? QString() : FigureText(V, Decimals);
}

// Row escapes the figure and the unit itself; the value must come already escaped, which Text does
// and Number, Count and Seconds leave to their number texts.
class TReportCsvRows {
public:
    void Text(const char* Figure, const QString& Value) {
        Row(Figure, ReportCsvCell(Value, false), QString());
    }
    void Number(const char* Figure, double V, int Decimals, const QString& Unit) {
        Row(Figure, ReportCsvNumber(V, Decimals), Unit);
    }
    void Count(const char* Figure, uint64_t V, const QString& Unit = QString()) {
        Row(Figure, QString::number(V), Unit);
    }
    void Seconds(const char* Figure, int64_t Ms) {
        // Milliseconds to seconds with 3 decimals: 2500 ms gives 2.500 s.
        Row(Figure, FigureText(Ms / 1000.0, 3), QStringLiteral("s"));
    }
    void Row(const QString& Figure, const QString& Value, const QString& Unit) {
        FText += ReportCsvCell(Figure, false) + QLatin1Char(',') + Value + QLatin1Char(',') +
                 ReportCsvCell(Unit, false) + QStringLiteral("\r\n");
    }
    void Row(const char* Figure, const QString& Value, const QString& Unit) {
        // The figure name is translated here; the QString overload takes names already built and
        // translated (identities, bins, series).
        Row(lang::tr(Figure), Value, Unit);
    }
    QString FText;
};

} // namespace

QByteArray ReportCsv(const TReportStation& Station) {
    const TComplianceFigures& f = Station.Figures;
    const QString dev = DeviationUnit(f.RBDS);
    TReportCsvRows r;
    // The header's Value cell is escaped by hand because Row leaves values as given.
    r.Row(lang::tr("Figure"), ReportCsvCell(lang::tr("Value"), false), lang::tr("Unit"));
    r.Count("Receiver ID", Station.ID);
    r.Text("Receiver", Station.Name);
    r.Text("Group", Station.Group);
    r.Text("First day (UTC)", f.First.toString(Qt::ISODate));
    r.Text("Last day (UTC)", f.Last.toString(Qt::ISODate));
    // A negative count is written as 0 rather than wrapping around in the unsigned conversion.
    r.Count("Days with data", uint64_t(std::max(f.DaysWithData, 0)));
    r.Text("Deviation unit", f.RBDS ? lang::tr("% of 75 kHz (RBDS)") : lang::tr("kHz (RDS)"));
    r.Number("Deviation limit", DeviationInUnit(f.DeviationLimitHz, f.RBDS), 2, dev);
    r.Number("MPX power limit", f.MPXPowerLimitDbr, 2, QStringLiteral("dBr"));
    r.Number("Validity floor", f.ValidityFloorDbuv, 1, QStringLiteral("dBuV"));
    r.Count("Frames", f.Frames);
    r.Count("Valid frames", f.ValidFrames);
    r.Count("Frames left out", f.LeftOutFrames);
    r.Seconds("Time left out", f.LeftOutMs);
    r.Number("Peak deviation", DeviationInUnit(f.PeakDeviationHz, f.RBDS), 2, dev);
    r.Number("Deviation 99th percentile", DeviationInUnit(f.Deviation99Hz, f.RBDS), 2, dev);
    r.Number("Deviation 99.9th percentile", DeviationInUnit(f.Deviation999Hz, f.RBDS), 2, dev);
    r.Count("Frames over the deviation limit", f.FramesOverLimit);
    // The share 0..1 is written in percent; a NaN share stays NaN and gives an empty cell.
    r.Number("Share of valid frames over the deviation limit", f.ShareOverLimit * 100.0, 4,
             QStringLiteral("%"));
    r.Seconds("Time over the deviation limit", f.MsOverLimit);
    r.Number("Maximum MPX power", f.MaxMPXPowerDbr, 2, QStringLiteral("dBr"));
    r.Text("Minute of the maximum MPX power (UTC)",
           f.WorstMPXMinute.isValid() ? f.WorstMPXMinute.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                      : QString());
    r.Count("MPX power minutes over the limit", uint64_t(std::max(f.MPXMinutesOverLimit, 0)),
            QStringLiteral("min"));
    r.Count("MPX power minutes measured", uint64_t(std::max(f.MPXMinutesMeasured, 0)), QStringLiteral("min"));
    r.Number("Pilot deviation minimum", f.PilotMinHz / 1000.0, 2, QStringLiteral("kHz"));
    r.Number("Pilot deviation mean", f.PilotMeanHz / 1000.0, 3, QStringLiteral("kHz"));
    r.Number("Pilot deviation maximum", f.PilotMaxHz / 1000.0, 2, QStringLiteral("kHz"));
    r.Number("RF level minimum", f.RFMinDbuv, 1, QStringLiteral("dBuV"));
    r.Number("RF level median", f.RFMedianDbuv, 1, QStringLiteral("dBuV"));
    r.Number("Multipath median", f.MultipathMedian, 2, QString());
    r.Number("Multipath maximum", f.MultipathMax, 2, QString());
    r.Seconds("Period", f.PeriodMs);
    r.Seconds("Link up", f.LinkUpMs);
    r.Seconds("Link lost", f.LinkLostMs);
    r.Seconds("Valid reception", f.ValidMs);
    // Availability in percent: 43200000 ms valid of 86400000 ms gives 50.000; a period of zero
    // gives NaN, an empty cell.
    r.Number("Availability (valid reception of the period)",
             f.PeriodMs > 0 ? 100.0 * double(f.ValidMs) / double(f.PeriodMs) : std::nan(""), 3,
             QStringLiteral("%"));
    r.Seconds("Audio silence", f.AudioSilenceMs);
    r.Number("Audio silence level", f.AudioSilenceDb, 1, QStringLiteral("dB"));
    for (const TComplianceFigures::TIdentityChange& c : f.Identities) {
        r.Row(
            lang::tr("Identity since %1 (UTC)").arg(c.Since.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))),
            ReportCsvCell(QStringLiteral("%1 %2").arg(PIText(c.PI), c.PS), false), QStringLiteral("PI PS"));
    }
    r.Text("Identity changes cut short", f.IdentitiesCut ? lang::tr("yes") : lang::tr("no"));
    for (size_t k = 0; k < f.Histogram1kHz.size(); ++k) {
        if (f.Histogram1kHz[k] != 0) {
            // Only bins with frames get a row; the last bin, 199, is open-ended and named "and
            // above".
            r.Row(k + 1 < f.Histogram1kHz.size() ? lang::tr("Deviation %1 to %2 kHz").arg(k).arg(k + 1)
                                                 : lang::tr("Deviation %1 kHz and above").arg(k),
                  QString::number(f.Histogram1kHz[k]), lang::tr("frames"));
        }
    }
    // A single day's series has 1440 minute values, so index 75 reads as 01:15; a longer period's
    // index counts days from First.
    const bool perMinute = f.First == f.Last;
    for (size_t i = 0; i < f.MPXPowerSeries.size(); ++i) {
        if (std::isnan(f.MPXPowerSeries[i])) {
            continue;
        }
        const QString when =
            perMinute
                ? lang::tr("MPX power %1 (UTC)")
                      .arg(QTime(int(i / 60), int(i % 60)).toString(QStringLiteral("HH:mm")))
                : lang::tr("Maximum MPX power %1").arg(f.First.addDays(qint64(i)).toString(Qt::ISODate));
        r.Row(when, ReportCsvNumber(f.MPXPowerSeries[i], 2), QStringLiteral("dBr"));
    }
    return r.FText.toUtf8();
}
