#pragma once
// A receiver's day report as a page of the chart report: the statistics file
// the monitor keeps for that receiver and UTC day, read and judged as the
// monitor's own reports judge it, drawn by the same page layout.

#include "ComplianceReport.h"

#include <QString>

#include <optional>

class TPreviewPage;

struct TDayReport {
    TReportStation Station;
    QString Title; // "Day report 2026-12-13"
};

struct TDayReportLoad {
    std::optional<TDayReport> Report;
    QString Error; // why there is none, for the operator
};

// The monitor's data folder (~/.local/share/vantor-monitor): one folder per
// receiver, "<ID>-<name>", holding statistics-YYYY-MM-DD.txt.
[[nodiscard]] QString MonitorDataFolder();
// The receiver's own folder in DataFolder when the monitor keeps one for
// this ID; otherwise DataFolder itself.
[[nodiscard]] QString StatisticsFolderOf(const QString& DataFolder, uint32_t ID);
// The receiver a folder name stands for: "<ID>-<name>" or "<ID>" as the
// monitor names them; any other name is the station's name, ID 0.
void NameStationByFolder(TReportStation& Station, const QString& FolderName);

// Reads one statistics file. A file that cannot be read, is not a day's
// statistics or is damaged gives no report and a reason naming the file.
[[nodiscard]] TDayReportLoad LoadDayReport(const QString& Path);

// Makes Page the report's page (no chart, no legend, empty header).
void AssignDayReport(TPreviewPage& Page, const TDayReport& Report);
