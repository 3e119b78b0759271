#include "ComplianceReport.h"

QByteArray ReportPdf(const std::vector<TReportStation>& Stations, const QString& Title) {
    (void)Stations;
    (void)Title;
    return {};
}
