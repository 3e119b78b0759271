#pragma once
// The RDS log: one CSV line per change of what a station identifies itself
// with (PI, PS, PTY, the two radiotexts, TA and TP) and when RDS is lost or
// received again, so a changed or hijacked identity can be traced to the
// second.
#include "VantorCommands.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

// The fields the log follows, as texts ("" when absent).
struct TRdsIdentity {
    QString PI; // four hex digits
    QString PS;
    QString PTY; // "<number> <name>"
    QString RTA;
    QString RTB;
    QString TA;
    QString TP;
    bool operator==(const TRdsIdentity&) const = default;
};

[[nodiscard]] TRdsIdentity RdsIdentityOf(const RES_RMT_PER_RDS& Record, E_RDSMODE Mode);

// (field, new value) of each field that differs, in the order of the header
// comment; every field when there was no previous identity.
[[nodiscard]] std::vector<std::pair<QString, QString>> RdsChanges(const std::optional<TRdsIdentity>& Previous,
                                                                  const TRdsIdentity& Now);

[[nodiscard]] QString RdsCsvHeader();
// One line: time (UTC), field, value. The value is quoted as CSV needs, and
// a text that a spreadsheet would take for a formula is kept as text.
[[nodiscard]] QString RdsCsvLine(const QDateTime& Time, const QString& Field, const QString& Value);

// A CSV cell for free text (a station's own words): quoted when it holds a
// separator, quote or line break; a leading '=', '+', '-', '@', tab or carriage
// return is escaped with an apostrophe so no spreadsheet runs it as a formula.
[[nodiscard]] QString CsvTextCell(const QString& Text);
