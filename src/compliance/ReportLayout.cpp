#include "ReportLayout.h"

void DrawStationPage(TReportCanvas& Canvas, const TReportStation& Station, const QString& Title) {
    Canvas.Text(40, 60, 16, true, Title);
    Canvas.Text(40, 84, 11, false, Station.Name);
}

void DrawFleetSummaryPage(TReportCanvas& Canvas, const std::vector<TReportStation>& Stations,
                          const QString& Title) {
    Canvas.Text(40, 60, 16, true, Title);
    (void)Stations;
}
