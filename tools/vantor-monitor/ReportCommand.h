#pragma once
// `vantor-monitor report`: the compliance reports of a day or a month, made
// from the statistics files in the data folder (DailyReports.h), with no
// monitor running. The same program and options as the monitor, so a
// package holds one tool and a report reads the same store and folder the
// monitor writes to.
//
//   vantor-monitor report [--day YYYY-MM-DD | --month YYYY-MM | --today | --yesterday]
//                         [--receiver ID]... [--group NAME]... [--conf DIR] [--data DIR] [--output DIR]
//
// The receivers are the store's devices (enabled or not: a receiver switched
// off today still has last month's days), narrowed to the IDs and groups
// given; a receiver without a statistics file in the period is named and
// skipped. What was written is printed, a path a line, on stdout.
// Exit status: 0 when reports were written; 1 when there was nothing to
// report, the store could not be read or a file not written; 2 for a mistake
// on the command line (an ID or group the store does not hold included).
#include "DailyReports.h"

#include <QDate>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct TReportOptions {
    TReportPeriod Period;
    std::vector<uint32_t> Receivers; // empty: every receiver of the store
    QStringList Groups;              // empty: every group
    QString ConfDir;
    QString DataDir;
    QString OutputDir;
    bool Help = false;
};

struct TReportOptionsResult {
    TReportOptions Options;
    QString Error; // empty when understood
    [[nodiscard]] bool Ok() const { return Error.isEmpty(); }
};

// Args after the word "report"; Today is the UTC day --today and --yesterday
// count from (no period given: yesterday, the last whole day).
[[nodiscard]] TReportOptionsResult ParseReportOptions(const QStringList& Args, QDate Today);

// What `vantor-monitor report --help` prints.
extern const char* const REPORT_HELP;

// The whole command: argv as main() has it, argv[1] being "report".
[[nodiscard]] int RunReportCommand(int argc, char** argv);
