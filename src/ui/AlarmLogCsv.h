#pragma once
// The alarm log as text: its time stamps, change words and values, and its
// export as CSV.
//
// Receiver names come from operators and station data, so every text cell
// is written so that no spreadsheet runs it: a cell starting with = + - @,
// a tab or a carriage return gets a leading apostrophe. Cells are quoted as
// RFC 4180 says (a cell holding a comma, a quote or a line break is enclosed
// in quotes, its quotes doubled); lines end in CR LF; the file is UTF-8.

#include "AlarmValue.h"
#include "FleetAlarms.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

// "yyyy-MM-dd HH:mm:ss UTC".
[[nodiscard]] QString AlarmTimeText(int64_t UtcMs);
// The Value column of a log line: the alarm's value in its unit, what the
// watchdog did ("in 8.0 s, attempt 3: no measurements for 15 s"), why a kind
// is off, or what was accepted as the station's normal ("PI 54A9", "mono").
[[nodiscard]] QString AlarmLogValueText(const TFleetAlarmEvent& Event);

// One cell: Text neutralised (unless it is a number the program wrote) and
// quoted when it needs to be.
[[nodiscard]] QString CsvCell(const QString& Text, bool Number = false);
// The name of a receiver's group; empty when it has none (or is gone).
using TAlarmGroupOf = std::function<QString(uint32_t DeviceID)>;
// The header line and one line per event, in log order: the receiver by its
// store ID, name and group (GroupOf empty: no group named), the value's
// number and unit in cells of their own, and the line's detail.
[[nodiscard]] QByteArray AlarmLogCsv(const std::vector<TFleetAlarmEvent>& Log,
                                     const TAlarmGroupOf& GroupOf = {});
