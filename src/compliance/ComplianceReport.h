#pragma once
// A compliance report: who it is about, and its two outputs, a CSV of one
// receiver's figures and a PDF of one or more receivers.
#include "ComplianceFigures.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <vector>

struct TReportStation {
    uint32_t ID = 0;
    QString Name;
    QString Group;
    TComplianceFigures Figures;
};

// One receiver, UTF-8, one figure a row: "Figure,Value,Unit" (the station,
// the period, every figure; then each identity change, the deviation
// histogram's bins in use and the MPX power series' values). Text cells that
// a spreadsheet would take for a formula are quoted with a leading '.
[[nodiscard]] QByteArray ReportCsv(const TReportStation& Station);

// A day or a month of one or more stations: a fleet summary page (stations
// ranked by minutes over their limits) when more than one, then one page per
// station. Title: e.g. "Day report 2026-12-13".
[[nodiscard]] QByteArray ReportPdf(const std::vector<TReportStation>& Stations, const QString& Title);
