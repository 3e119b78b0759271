#pragma once
// How the desktop shows alarms: the colour and the small picture of each
// severity, the badge on the tray icon, and the texts the tree, the map, the
// tray and assistive technology read.
//
// Every picture is painted here, once, and kept.

#include "Alarm.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <vector>

class TFleetAlarms;

// Amber for a warning, red for a critical alarm; invalid for none.
[[nodiscard]] QColor AlarmSeverityColor(TAlarmSeverity Severity);
// "Warning", "Critical", empty for none.
[[nodiscard]] QString AlarmSeverityName(TAlarmSeverity Severity);
// A 16 x 16 picture: an amber triangle for a warning, a red disc for a
// critical alarm; null for none.
[[nodiscard]] QIcon AlarmSeverityIcon(TAlarmSeverity Severity);
// A frame of the tray animation with the severity's badge in its corner;
// the plain frame for none.
[[nodiscard]] QIcon TrayAlarmIcon(int Frame, TAlarmSeverity Severity);

// The receiver's active alarms, worst first, each with its severity:
// "Link lost (critical), RF level low (warning)"; empty when none.
[[nodiscard]] QString ActiveAlarmsText(const TFleetAlarms& Alarms, uint32_t DeviceID);
// The title of the receiver's worst active alarm, empty when none.
[[nodiscard]] QString WorstAlarmTitle(const TFleetAlarms& Alarms, uint32_t DeviceID);

// How many active alarms of each severity the receivers hold.
struct TAlarmCount {
    int Critical = 0;
    int Warning = 0;
};
[[nodiscard]] TAlarmCount CountActiveAlarms(const TFleetAlarms& Alarms,
                                            const std::vector<uint32_t>& DeviceIDs);
// The tray's tool tip: the program's caption, and under it the fleet's
// alarms ("2 critical alarms, 1 warning") or "No alarms".
[[nodiscard]] QString TrayAlarmToolTip(const QString& Caption, const TAlarmCount& Count);
