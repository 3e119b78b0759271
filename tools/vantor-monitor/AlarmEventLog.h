#pragma once
// The monitor's alarm log as text: a line of the journal and a row of the
// daily alarm CSV for each raise, clear, acknowledgement, kind turned off or
// on, identity accepted as normal, and each reconnect the policy schedules.
//
// The CSV (alarms-YYYY-MM-DD.csv in the data folder, beside the receivers'
// folders) has the columns
//   time,event,device,id,group,alarm,alarm_title,value,unit,detail
// time in UTC (ISO 8601 with milliseconds), event as the desktop's log words
// it (Raised, Cleared, Acknowledged, Reconnecting, Not reconnecting, Off, On,
// Accepted as normal), alarm the kind's key (the kind label of
// vantor_alarm_active), value and unit as the desktop's alarm log shows them.
// Cells are quoted as RFC 4180 says, and a text cell a spreadsheet would run
// as a formula (= + - @, tab, carriage return first) starts with an
// apostrophe; the numbers the monitor writes are left as they are.
#include "AlarmValue.h"
#include "FleetAlarms.h"

#include <QString>

// One journal line, Label naming the receiver as the monitor's log does
// ("Ridge" (East, ID 4)): "<Label>: alarm raised: RF level low (12.0 dBuV)".
[[nodiscard]] QString AlarmJournalLine(const QString& Label, const TFleetAlarmEvent& Event);

[[nodiscard]] QString AlarmCsvHeader();
// One CSV line (no line end); Group is the receiver's group in the store.
[[nodiscard]] QString AlarmCsvLine(const TFleetAlarmEvent& Event, const QString& Group);
