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
// Several stations on one page, ranked by minutes over their limits.
void DrawFleetSummaryPage(TReportCanvas& Canvas, const std::vector<TReportStation>& Stations,
                          const QString& Title);
