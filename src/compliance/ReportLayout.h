#pragma once
// The report's pages, drawn the same into the PDF and (on the desktop) into a
// QPainter: each call draws one whole A4 page on the canvas.
#include "ComplianceReport.h"
#include "ReportCanvas.h"

#include <vector>

// One station: title, station, period, every figure with its unit, the
// deviation histogram with the limit marked, the MPX power with its limit,
// availability, identity changes and the engineer's signature line.
void DrawStationPage(TReportCanvas& Canvas, const TReportStation& Station, const QString& Title);

// Several stations ranked by their minutes over the limits (time over the
// deviation limit plus MPX power minutes over its limit; ties by ID). A page
// holds FleetRowsPerPage of them: the first page of the summary.
void DrawFleetSummaryPage(TReportCanvas& Canvas, const std::vector<TReportStation>& Stations,
                          const QString& Title);
// The summary's pages (at least one) and page Page of them (from 0).
inline constexpr int FleetRowsPerPage = 40;
[[nodiscard]] int FleetSummaryPageCount(size_t Stations);
void DrawFleetSummaryPage(TReportCanvas& Canvas, const std::vector<TReportStation>& Stations,
                          const QString& Title, int Page);
// The stations in the summary's order.
[[nodiscard]] std::vector<const TReportStation*> FleetRanking(const std::vector<TReportStation>& Stations);
// A station's minutes over its limits, as ranked.
[[nodiscard]] double MinutesOverLimits(const TComplianceFigures& F);
