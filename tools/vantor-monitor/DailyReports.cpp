/*
 * Turns each receiver's day statistics files into CSV and PDF reports for one day or one calendar
 * month. ReadReceiverDays gathers a receiver's days from every folder of its ID and merges them.
 * StationOf reduces those days to figures, and WriteReports writes each receiver's files plus a
 * fleet PDF, collecting paths, skips and problems in a TReportRun. TDailyReports runs this in the
 * background: DayFinished and CatchUp queue work through Queue, which starts each run only after
 * the one before it has finished. Wait and the destructor block until that chain ends, and the log
 * sinks are only called under FLogLock.
 */
#include "DailyReports.h"

#include "DailyLogFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <map>

// A month is named by its first day in "yyyy-MM" form; a day is named by its ISO date.
QString TReportPeriod::Name() const {
    return Month ? First.toString(QStringLiteral("yyyy-MM")) : First.toString(Qt::ISODate);
}

QString TReportPeriod::Title() const {
    return (Month ? QStringLiteral("Month report %1") : QStringLiteral("Day report %1")).arg(Name());
}

TReportPeriod DayReportPeriod(QDate Day) {
    return {Day, Day, false};
}

TReportPeriod MonthReportPeriod(QDate AnyDayOfIt) {
    // Snaps to the month's first day; for 2026-02-14 the period is 2026-02-01 through 2026-03-01
    // minus one day, which is 2026-02-28.
    const QDate first(AnyDayOfIt.year(), AnyDayOfIt.month(), 1);
    return {first, first.addMonths(1).addDays(-1), true};
}

std::optional<TReportPeriod> ParseReportPeriod(const QString& Text) {
    // This only checks the shape of the text; whether the date exists is left to
    // LastDayOfReportPeriod, and an invalid result from it yields nothing.
    static const QRegularExpression form(QStringLiteral("^\\d{4}-\\d{2}(-\\d{2})?$"));
    if (!form.match(Text).hasMatch())
        return std::nullopt;
    const QDate last = LastDayOfReportPeriod(Text);
    if (!last.isValid())
        return std::nullopt;
    // "YYYY-MM" is the only accepted form with 7 characters; every other text that gets this far
    // is the 10-character day form.
    return Text.size() == 7 ? MonthReportPeriod(last) : DayReportPeriod(last);
}

QString ReportFileName(const TReportPeriod& Period, const QString& Extension) {
    return QStringLiteral("report-%1.%2").arg(Period.Name(), Extension);
}

TReceiverDays ReadReceiverDays(const QString& DataDir, uint32_t ID, const TReportPeriod& Period) {
    TReceiverDays out;
    // An invalid period returns no days and no problems, so the caller sees it as a receiver
    // without data.
    if (!Period.Valid())
        return out;
    // The receiver's folders: its ID alone, or its ID and a name.
    const QRegularExpression own(QStringLiteral("^%1(-.*)?$").arg(ID));
    // Keyed by date, so the days come out in ascending order and a day found in several folders
    // shares one entry.
    std::map<QDate, TDayStatistics> days;
    const QDir data(DataDir);
    for (const QFileInfo& folder :
         data.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks, QDir::Name)) {
        if (!own.match(folder.fileName()).hasMatch())
            continue;
        const QDir dir(folder.absoluteFilePath());
        // Both ends of the period are inclusive: one statistics file per day, 28 to 31 for a
        // month.
        for (QDate day = Period.First; day <= Period.Last; day = day.addDays(1)) {
            const QString path =
                dir.filePath(DailyLogFileName(QStringLiteral("statistics"), day, QStringLiteral("txt")));
            QFile f(path);
            // A day without a file is not a problem; it just has no data.
            if (!f.exists())
                continue;
            if (!f.open(QIODevice::ReadOnly)) {
                out.Problems << QStringLiteral("%1: %2").arg(path, f.errorString());
                continue;
            }
            const QByteArray text = f.readAll();
            std::optional<TDayStatistics> parsed =
                TDayStatistics::Parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
            if (!parsed) {
                out.Problems << QStringLiteral("%1: damaged, left out").arg(path);
                continue;
            }
            // The day inside the file must match the day its name gives, or the file's figures
            // would be counted under the wrong date.
            if (parsed->Day() != day) {
                out.Problems << QStringLiteral("%1: holds the day %2, left out")
                                    .arg(path, parsed->Day().toString(Qt::ISODate));
                continue;
            }
            // The first folder's copy of a day is stored, and later copies of the same day are
            // merged into it.
            const auto [at, fresh] = days.try_emplace(day, *parsed);
            if (!fresh)
                at->second.Merge(*parsed);
        }
    }
    // Map iteration order, so Days is sorted by date.
    for (auto& [day, statistics] : days)
        out.Days.push_back(std::move(statistics));
    return out;
}

QString WriteReportFile(const QString& Path, const QByteArray& Data) {
    const QString folder = QFileInfo(Path).absolutePath();
    // The report's folder may not exist yet, for example when writing under an OutputDir.
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot create the folder %1").arg(folder);
    // QSaveFile writes to a temporary file and renames it over Path only on commit; a short write
    // or a failed commit leaves the earlier file untouched.
    QSaveFile f(Path);
    if (!f.open(QIODevice::WriteOnly))
        return QStringLiteral("cannot open %1: %2").arg(Path, f.errorString());
    if (f.write(Data) != Data.size() || !f.commit())
        return QStringLiteral("cannot write %1: %2").arg(Path, f.errorString());
    // An empty string means success.
    return {};
}

std::optional<TReportStation> StationOf(const TReportReceiver& Receiver,
                                        const std::vector<TDayStatistics>& Days,
                                        const TReportPeriod& Period) {
    if (Days.empty())
        return std::nullopt;
    TReportStation s;
    s.ID = Receiver.ID;
    s.Name = Receiver.Name;
    s.Group = Receiver.Group;
    // FiguresOf may still find no day with data inside the period, which counts the same as having
    // no days at all.
    s.Figures = FiguresOf(Days, Period.First, Period.Last);
    if (s.Figures.DaysWithData == 0)
        return std::nullopt;
    return s;
}

TReportRun WriteReports(const TReportTarget& Target, const std::vector<TReportReceiver>& Receivers,
                        const TReportPeriod& Period) {
    TReportRun run;
    // Statistics are always read from DataDir; only the reports move to OutputDir when it is set.
    const QString base = Target.OutputDir.isEmpty() ? Target.DataDir : Target.OutputDir;
    const auto write = [&run](const QString& Path, const QByteArray& Data) {
        const QString problem = WriteReportFile(Path, Data);
        if (problem.isEmpty())
            run.Written << Path;
        else
            run.Failed << problem;
    };
    // Only receivers with data are collected here; they form the fleet PDF.
    std::vector<TReportStation> stations;
    for (const TReportReceiver& r : Receivers) {
        TReceiverDays days = ReadReceiverDays(Target.DataDir, r.ID, Period);
        run.Problems << days.Problems;
        std::optional<TReportStation> station = StationOf(r, days.Days, Period);
        // A skipped receiver's read problems are still reported through run.Problems.
        if (!station) {
            run.Skipped << QStringLiteral("%1 (ID %2)").arg(r.Name).arg(r.ID);
            continue;
        }
        // Uses the same folder name under base as the receiver's statistics folder in DataDir.
        const QDir folder(QDir(base).filePath(DeviceLogFolderName(r.ID, r.Name)));
        write(folder.filePath(ReportFileName(Period, QStringLiteral("csv"))), ReportCsv(*station));
        write(folder.filePath(ReportFileName(Period, QStringLiteral("pdf"))),
              ReportPdf({*station}, Period.Title()));
        stations.push_back(std::move(*station));
    }
    run.Stations = static_cast<int>(stations.size());
    // One station gets only its own files; two or more also get the fleet PDF at the top of base.
    if (stations.size() > 1)
        write(QDir(base).filePath(ReportFileName(Period, QStringLiteral("pdf"))),
              ReportPdf(stations, Period.Title()));
    return run;
}

TDailyReports::TDailyReports(QString DataDir, TMonitorLogSink Log, QObject* Parent)
    : QObject(Parent), FDataDir(std::move(DataDir)), FLog(std::move(Log)) {}

TDailyReports::~TDailyReports() {
    // Queued runs capture this, so the object must outlive every one of them.
    Wait();
}

void TDailyReports::AddReceiver(const TReportReceiver& Receiver) {
    // A receiver whose ID is already present is ignored; the first entry is kept.
    const auto same = [&](const TReportReceiver& R) { return R.ID == Receiver.ID; };
    if (std::none_of(FReceivers.begin(), FReceivers.end(), same))
        FReceivers.push_back(Receiver);
}

void TDailyReports::Wait() {
    // FRun is not valid until something has been queued.
    if (FRun.valid())
        FRun.wait();
}

namespace {

// The periods a finished day closes: the day, and its month on its last day.
std::vector<TReportPeriod> PeriodsClosedBy(QDate Day) {
    std::vector<TReportPeriod> periods{DayReportPeriod(Day)};
    // For 2026-01-31 the next day falls in February, so January's month report is added after the
    // day report.
    if (Day.addDays(1).month() != Day.month())
        periods.push_back(MonthReportPeriod(Day));
    return periods;
}

} // namespace

void TDailyReports::Queue(std::function<void()> Work) {
    // Never waits here: the run before is waited for on the new run's thread.
    FRun = std::async(std::launch::async, [before = FRun, Work = std::move(Work)]() mutable {
               if (before.valid())
                   before.wait();
               // Holds no chain of finished runs.
               before = {};
               Work();
           }).share();
}

void TDailyReports::WriteAndTell(const std::vector<TReportReceiver>& Receivers,
                                 const std::vector<TReportPeriod>& Periods) {
    // No OutputDir, so the reports go beside the statistics.
    const TReportTarget target{FDataDir, {}};
    for (const TReportPeriod& p : Periods) {
        const TReportRun run = WriteReports(target, Receivers, p);
        // The lock is held for one period's messages, so lines from two runs never interleave.
        const std::lock_guard lock(FLogLock);
        for (const QString& problem : run.Problems + run.Failed)
            (FWarn ? FWarn : FLog)(QStringLiteral("reports: %1").arg(problem));
        FLog(QStringLiteral("%1: %2 file(s) for %3 receiver(s) with data")
                 .arg(p.Title())
                 .arg(run.Written.size())
                 .arg(run.Stations));
    }
}

void TDailyReports::DayFinished(QDate Day) {
    if (!Day.isValid())
        return;
    Queue(
        [this, receivers = FReceivers, periods = PeriodsClosedBy(Day)] { WriteAndTell(receivers, periods); });
}

void TDailyReports::CatchUp(QDate Today) {
    if (!Today.isValid() || FReceivers.empty())
        return;
    Queue([this, receivers = FReceivers, Today] {
        const QDir data(FDataDir);
        // Oldest day first, and never Today itself: for Today 2026-03-08 this checks 03-01 through
        // 03-07.
        for (int back = CatchUpDays; back >= 1; --back) {
            const QDate day = Today.addDays(-back);
            const QString statistics =
                DailyLogFileName(QStringLiteral("statistics"), day, QStringLiteral("txt"));
            const QString report = ReportFileName(DayReportPeriod(day), QStringLiteral("pdf"));
            // A day is redone when any receiver has statistics for it but no day PDF in its
            // folder; the whole list is then rewritten, and the month too when the day ends one.
            const bool missing =
                std::any_of(receivers.begin(), receivers.end(), [&](const TReportReceiver& R) {
                    const QDir folder(data.filePath(DeviceLogFolderName(R.ID, R.Name)));
                    return folder.exists(statistics) && !folder.exists(report);
                });
            if (missing)
                WriteAndTell(receivers, PeriodsClosedBy(day));
        }
    });
}
