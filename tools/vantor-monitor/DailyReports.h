#pragma once
// The monitor's compliance reports (ComplianceReport.h), made from the day
// statistics files the keeper writes (StatisticsKeeper.h), beside them:
//
//   <data>/<ID>-<name>/report-YYYY-MM-DD.csv, .pdf   one receiver's day
//   <data>/<ID>-<name>/report-YYYY-MM.csv, .pdf      its month
//   <data>/report-YYYY-MM-DD.pdf, report-YYYY-MM.pdf the fleet's (more than
//                                                    one receiver with data)
//
// The same code makes them after midnight (TDailyReports), on request
// (`vantor-monitor report`, ReportCommand.h) and for the web console, so a
// report of a day reads the same whoever made it. Each file is written to a
// temporary file beside it and renamed over, so a reader (the console, a
// copy job) never sees half a report. They are kept as long as the logs
// (PruneDailyLogs).
#include "ComplianceReport.h"
#include "DayStatistics.h"
#include "MonitorLog.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

// A day or a calendar month.
struct TReportPeriod {
    QDate First;
    QDate Last;
    bool Month = false;
    // "2026-12-13" or "2026-12": how the files name it.
    [[nodiscard]] QString Name() const;
    // "Day report 2026-12-13", "Month report 2026-12".
    [[nodiscard]] QString Title() const;
    [[nodiscard]] bool Valid() const { return First.isValid() && Last.isValid() && First <= Last; }
    bool operator==(const TReportPeriod&) const = default;
};

[[nodiscard]] TReportPeriod DayReportPeriod(QDate Day);
[[nodiscard]] TReportPeriod MonthReportPeriod(QDate AnyDayOfIt);
// "YYYY-MM-DD" (a day) or "YYYY-MM" (a month), digits exactly so; nothing
// for anything else, a date that does not exist included.
[[nodiscard]] std::optional<TReportPeriod> ParseReportPeriod(const QString& Text);

// "report-2026-12-13.pdf" for Extension "pdf".
[[nodiscard]] QString ReportFileName(const TReportPeriod& Period, const QString& Extension);

// A receiver a report is about.
struct TReportReceiver {
    uint32_t ID = 0;
    QString Name;  // the store's: names its folder
    QString Group; // empty: none
};

// What a receiver's statistics files of a period hold.
struct TReceiverDays {
    std::vector<TDayStatistics> Days;
    // Files that did not read back (damaged, another day inside), each "path: why".
    QStringList Problems;
};

// The days of Period kept for a receiver in DataDir: its folder, and any
// other folder of its ID (a receiver renamed keeps its earlier folder); a day
// found in two folders is merged.
[[nodiscard]] TReceiverDays ReadReceiverDays(const QString& DataDir, uint32_t ID,
                                             const TReportPeriod& Period);

// Writes Data to Path through a temporary file renamed over it, making the
// folder; empty on success, else why not.
[[nodiscard]] QString WriteReportFile(const QString& Path, const QByteArray& Data);

struct TReportRun {
    QStringList Written;  // paths, in the order written
    QStringList Skipped;  // receivers without data, "<name> (ID n)"
    QStringList Problems; // statistics files that did not read back
    QStringList Failed;   // reports that could not be written, and why
    int Stations = 0;     // receivers with data
};

// Where a run writes: per receiver its folder under DataDir (or, with
// OutputDir, a folder of the same name there), the fleet's PDF in DataDir
// (or OutputDir).
struct TReportTarget {
    QString DataDir;
    QString OutputDir; // empty: beside the statistics
};

// The station of a receiver for Period, from Days; nothing when the period
// holds no day with data of it.
[[nodiscard]] std::optional<TReportStation> StationOf(const TReportReceiver& Receiver,
                                                      const std::vector<TDayStatistics>& Days,
                                                      const TReportPeriod& Period);

// Reads, makes and writes the reports of Period for Receivers: each
// receiver's CSV and PDF, and the fleet's PDF when more than one has data.
[[nodiscard]] TReportRun WriteReports(const TReportTarget& Target,
                                      const std::vector<TReportReceiver>& Receivers,
                                      const TReportPeriod& Period);

// Writes the finished day's reports, and the month's when the day ended it,
// for every receiver added, when the statistics keeper says a day is done
// (connect its DayFinished here). The work runs on a thread of its own, so
// a fleet's PDFs never hold up the receivers; a day finished while the last
// one's reports are still being written is taken up after them, in order.
// Each run and each problem is a log line.
class TDailyReports : public QObject {
    Q_OBJECT
public:
    TDailyReports(QString DataDir, TMonitorLogSink Log, QObject* Parent = nullptr);
    ~TDailyReports() override;
    TDailyReports(const TDailyReports&) = delete;
    TDailyReports& operator=(const TDailyReports&) = delete;

    void SetWarningLog(TMonitorLogSink Warn) { FWarn = std::move(Warn); }
    void AddReceiver(const TReportReceiver& Receiver);

    // The reports of Day (and of its month when Day is the month's last).
    Q_SLOT void DayFinished(QDate Day);
    // At start: the days of the week before Today whose reports are missing
    // although a receiver's statistics of that day are there (the monitor was
    // stopped, or crashed, across a midnight) are written now, in order, on
    // the reports' thread. Older days are left to `vantor-monitor report`.
    void CatchUp(QDate Today);
    static constexpr int CatchUpDays = 7;
    // Waits until every report asked for is written.
    void Wait();

private:
    // Runs Work after every run asked for before it, on a thread of its own.
    void Queue(std::function<void()> Work);
    void WriteAndTell(const std::vector<TReportReceiver>& Receivers,
                      const std::vector<TReportPeriod>& Periods);

    QString FDataDir;
    TMonitorLogSink FLog;
    TMonitorLogSink FWarn;
    std::vector<TReportReceiver> FReceivers;
    // The sinks are called by one run at a time.
    std::mutex FLogLock;
    // The latest run; each run waits for the one before.
    std::shared_future<void> FRun;
};
