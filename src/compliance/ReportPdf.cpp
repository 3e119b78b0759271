/*
 * Builds the report PDF: summary pages unless there is exactly one station, then one page per
 * station in ranking order.
 */
#include "ComplianceReport.h"
#include "PdfDocument.h"
#include "ReportLayout.h"

QByteArray ReportPdf(const std::vector<TReportStation>& Stations, const QString& Title) {
    TPdfDocument doc;
    if (Stations.size() != 1) {
        for (int p = 0; p < FleetSummaryPageCount(Stations.size()); ++p) {
            DrawFleetSummaryPage(doc.NewPage(), Stations, Title, p);
        }
    }
    for (const TReportStation* s : FleetRanking(Stations)) {
        DrawStationPage(doc.NewPage(), *s, Title);
    }
    return doc.Finish(Title);
}
