// "Add day report...": a receiver's day report from the monitor's statistics
// file, appended to the chart report as a page of its own.
#include "PrintPreviewForm.h"

#include "DayReportPage.h"
#include "lang.h"

#include <QFileDialog>
#include <QMessageBox>

// Sets the statistics folder and two replaceable hooks: AskStatisticsFile gives a path, or an
// empty string when the dialog is cancelled, and OnReportFailed shows a failure reason. The
// callers check each hook before use, so either may be left empty.
void TPrintPreviewForm::InitDayReports() {
    FStatisticsFolder = MonitorDataFolder();
    AskStatisticsFile = [this] {
        return QFileDialog::getOpenFileName(this, lang::tr("Add Day Report"), FStatisticsFolder,
                                            lang::tr("Day statistics (statistics-*.txt)"));
    };
    OnReportFailed = [this](const QString& Reason) {
        QMessageBox::critical(this, lang::tr("Add Day Report"), Reason);
    };
}

void TPrintPreviewForm::AskAndAddDayReport() {
    // An empty path, from a cancelled dialog or a missing hook, adds no page.
    const QString path = AskStatisticsFile ? AskStatisticsFile() : QString();
    if (!path.isEmpty())
        (void)AddDayReport(path);
}

bool TPrintPreviewForm::AddDayReport(const QString& Path) {
    const TDayReportLoad load = LoadDayReport(Path);
    // This is updated on every attempt, successful or not, so it always holds the loader's message
    // from the latest file.
    FLastReportError = load.Error;
    if (!load.Report) {
        if (OnReportFailed)
            OnReportFailed(load.Error);
        return false;
    }
    TDayReport report = *load.Report;
    // The name is replaced only when a known ID is set (nonzero), it matches the report's station,
    // and a known name exists. The change goes to a copy, so the loaded result stays as read.
    if (FKnownStationID != 0 && report.Station.ID == FKnownStationID && !FKnownStationName.isEmpty())
        report.Station.Name = FKnownStationName;
    AssignDayReport(addPage(), report);
    // The page just added is taken to be the last one, and it is shown.
    setActivePage(PageCount() - 1);
    return true;
}
