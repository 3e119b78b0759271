#pragma once
// Where the monitor's logs live and how they are kept: one folder per
// receiver under the data folder, one file per kind and UTC day, the fleet's
// alarm log beside those folders, and old days removed after the retention
// period.
//
//   <data>/<ID>-<name>/measurements-YYYY-MM-DD.csv
//   <data>/<ID>-<name>/rds-YYYY-MM-DD.csv
//   <data>/<ID>-<name>/statistics-YYYY-MM-DD.txt   (StatisticsKeeper.h)
//   <data>/<ID>-<name>/report-YYYY-MM-DD.csv, .pdf (DailyReports.h)
//   <data>/<ID>-<name>/report-YYYY-MM.csv, .pdf    (a month's)
//   <data>/alarms-YYYY-MM-DD.csv
//   <data>/report-YYYY-MM-DD.pdf, report-YYYY-MM.pdf (the fleet's)
//
// The day is the UTC day, as are the time stamps inside: a fleet across time
// zones, and a night with a clock change, give one unambiguous record.
#include <QDate>
#include <QString>
#include <QStringList>

// The receiver's folder name: its store ID, then its name with anything but
// letters, digits, '.', '_' and '-' made '_' (a name is the operator's text
// and must not reach outside the data folder or make an awkward path).
[[nodiscard]] QString DeviceLogFolderName(uint32_t ID, const QString& Name);

// "measurements-2026-12-13.csv" for Kind "measurements"; Extension without
// the dot.
[[nodiscard]] QString DailyLogFileName(const QString& Kind, QDate Day,
                                       const QString& Extension = QStringLiteral("csv"));

// Appends Lines (each ended by "\n") to Path, writing Header first when the
// file is new or empty; creates the folder. Empty text on success, else why not.
[[nodiscard]] QString AppendToDailyLog(const QString& Path, const QString& Header, const QStringList& Lines);

struct TPruneResult {
    int Removed = 0;
    QStringList Errors;
};

// Removes the daily logs and reports in DataDir and its receivers' folders
// whose day lies more than RetentionDays days before Today (a month's report
// counts as its last day). Only files named as the monitor names them are
// touched; links are not followed. RetentionDays 0 keeps every file.
[[nodiscard]] TPruneResult PruneDailyLogs(const QString& DataDir, QDate Today, int RetentionDays);

// The last day of a period as the file names spell it: "2026-12-13" is that
// day, "2026-12" the month's last day; invalid for anything else.
[[nodiscard]] QDate LastDayOfReportPeriod(const QString& Period);
