/*
 * Finds the monitor's data and per-receiver folders, reads one day's statistics file into a day
 * report, and makes that report a preview page. NameStationByFolder gets the station's ID and name
 * from the file's folder. LoadDayReport returns either a report or an error text for the operator.
 * AssignDayReport then gives the page a drawing closure that holds its own copy of the station.
 */
#include "DayReportPage.h"

#include "DayStatistics.h"
#include "PainterReportCanvas.h"
#include "PreviewPage.h"
#include "ReportLayout.h"
#include "lang.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <limits>
#include <string_view>

namespace {

// A day's statistics file is some tens of kilobytes; anything far larger is
// not one, and is not read into memory to find that out.
constexpr qint64 kMaxStatisticsFileBytes = 16 * 1024 * 1024;

std::optional<uint32_t> FolderID(const QString& Digits) {
    bool ok = false;
    const qulonglong id = Digits.toULongLong(&ok);
    // The pattern allows ten digits, which can exceed 32 bits: "4294967296" is refused here, and
    // the folder then names a station with ID 0.
    if (!ok || id > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    return static_cast<uint32_t>(id);
}

const QRegularExpression& ReceiverFolderPattern() {
    // One to ten digits, optionally followed by "-" and at least one character. "12-North" gives
    // 12 and "North", and "12" gives 12 with an empty name. "12-" does not match. The pattern is
    // built once and reused.
    static const QRegularExpression pattern(QStringLiteral("^([0-9]{1,10})(?:-(.+))?$"));
    return pattern;
}

} // namespace

QString MonitorDataFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation))
        .filePath(QStringLiteral("vantor-monitor"));
}

QString StatisticsFolderOf(const QString& DataFolder, uint32_t ID) {
    const QDir data(DataFolder);
    const QString id = QString::number(ID);
    // Only a folder named exactly the ID, or the ID followed by "-", is matched, so ID 7 never
    // picks "70". Sorted by name, a bare "7" comes before "7-x".
    const QStringList candidates =
        data.entryList({id, id + QStringLiteral("-*")}, QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    return candidates.isEmpty() ? DataFolder : data.filePath(candidates.front());
}

void NameStationByFolder(TReportStation& Station, const QString& FolderName) {
    const QRegularExpressionMatch m = ReceiverFolderPattern().match(FolderName);
    const std::optional<uint32_t> id = m.hasMatch() ? FolderID(m.captured(1)) : std::nullopt;
    if (!id) {
        Station.ID = 0;
        Station.Name = FolderName;
        return;
    }
    Station.ID = *id;
    Station.Name = m.captured(2);
}

TDayReportLoad LoadDayReport(const QString& Path) {
    TDayReportLoad out;
    QFile f(Path);
    if (!f.open(QIODevice::ReadOnly)) {
        out.Error = lang::tr("Cannot read the statistics file \"%1\": %2").arg(Path, f.errorString());
        return out;
    }
    // Reading one byte past the limit shows whether a file is too large without loading all of it.
    // A file of exactly the limit is still parsed.
    const QByteArray text = f.read(kMaxStatisticsFileBytes + 1);
    const std::optional<TDayStatistics> day =
        text.size() > kMaxStatisticsFileBytes
            ? std::nullopt
            : TDayStatistics::Parse(std::string_view(text.constData(), static_cast<size_t>(text.size())));
    // A file that parses but has no valid day is treated as damaged too.
    if (!day || !day->Day().isValid()) {
        out.Error = lang::tr("\"%1\" is not a day statistics file of the monitor, or it is damaged: no "
                             "report was added.")
                        .arg(Path);
        return out;
    }
    TDayReport report;
    // The station is named by the folder that holds the file, not by the path that was given.
    NameStationByFolder(report.Station, QFileInfo(Path).absoluteDir().dirName());
    // The figures cover that single day, as both the first and the last day.
    report.Station.Figures = FiguresOf({*day}, day->Day(), day->Day());
    report.Title = lang::tr("Day report %1").arg(day->Day().toString(Qt::ISODate));
    out.Report = std::move(report);
    return out;
}

void AssignDayReport(TPreviewPage& Page, const TDayReport& Report) {
    auto drawing = std::make_shared<TReportDrawing>();
    drawing->SizePt = QSizeF(TReportCanvas::PageWidth, TReportCanvas::PageHeight);
    // The page owns a copy of the station: the file may change or go while
    // the preview is open, the page does not.
    drawing->Draw = [Station = Report.Station, Title = Report.Title](TReportCanvas& Canvas) {
        DrawStationPage(Canvas, Station, Title);
    };
    Page.Report = std::move(drawing);
    const QString name =
        Report.Station.Name.isEmpty() ? QString::number(Report.Station.ID) : Report.Station.Name;
    Page.Title = Report.Title + QStringLiteral(", ") + name;
    // The header is cleared, so the drawing starts at the top of the inner area.
    Page.setInfo(QString());
}
