#pragma once
// How the desktop shows alarms: the colour and the small picture of each
// severity, the badge on the tray icon, the ring on a map marker, and the
// texts the tree, the map, the tray and assistive technology read.
//
// An alarm the operator has acknowledged looks apart from a new one
// everywhere: its sign is hollow with a tick, the marker's ring is dashed,
// and the texts say "acknowledged". A receiver's (a group's, the fleet's)
// sign is that of its worst alarms, acknowledged only when every one of
// those worst alarms is: a new critical alarm beside an acknowledged one
// shows as new.
//
// Every picture is painted here, once, and kept.

#include "Alarm.h"

#include <QColor>
#include <QIcon>
#include <QString>

#include <cstdint>
#include <vector>

class TDevManager;
class TFleetAlarms;
class TNamedMapItem;

// Amber for a warning, red for a critical alarm; invalid for none.
[[nodiscard]] QColor AlarmSeverityColor(TAlarmSeverity Severity);
// "Warning", "Critical", empty for none.
[[nodiscard]] QString AlarmSeverityName(TAlarmSeverity Severity);
// A 16 x 16 picture: an amber triangle with "!" for a warning, a red disc
// with "!" for a critical alarm; acknowledged, the same shape hollow (a rim
// of its colour, white inside) with a tick instead; null for none.
[[nodiscard]] QIcon AlarmSeverityIcon(TAlarmSeverity Severity, bool Acknowledged = false);
// A frame of the tray animation with the severity's sign as a badge in its
// corner; the plain frame for none.
[[nodiscard]] QIcon TrayAlarmIcon(int Frame, TAlarmSeverity Severity, bool Acknowledged = false);

// How alarms look at a glance: the worst severity among them, and whether
// every active alarm of that severity is acknowledged.
struct TAlarmLook {
    TAlarmSeverity Severity = TAlarmSeverity::None;
    bool Acknowledged = false;
    bool operator==(const TAlarmLook&) const = default;
};
[[nodiscard]] TAlarmLook AlarmLookOf(const TFleetAlarms& Alarms, uint32_t DeviceID);
// Over several receivers (a group, the fleet).
[[nodiscard]] TAlarmLook AlarmLookOf(const TFleetAlarms& Alarms, const std::vector<uint32_t>& DeviceIDs);
[[nodiscard]] QIcon AlarmLookIcon(const TAlarmLook& Look);
[[nodiscard]] QIcon TrayAlarmIcon(int Frame, const TAlarmLook& Look);

// One active alarm and its state: "Link lost (critical)", "RDS lost
// (warning, acknowledged)", "RDS lost (warning, stale)" (held back while it
// stands: the readings that would clear it do not come).
[[nodiscard]] QString AlarmStateText(const TFleetAlarms& Alarms, uint32_t DeviceID, TAlarmKind Kind);
// The receiver's active alarms, worst first, each with its state:
// "Link lost (critical), RDS lost (warning, stale)"; empty when none.
[[nodiscard]] QString ActiveAlarmsText(const TFleetAlarms& Alarms, uint32_t DeviceID);
// The title of the receiver's worst active alarm, empty when none.
[[nodiscard]] QString WorstAlarmTitle(const TFleetAlarms& Alarms, uint32_t DeviceID);
// What the receiver's alarms are, a line each: every active alarm with its
// state (a stale one says why it is held back), that the other alarms are
// held back and why when no active one says so, and every kind that is off
// for the device and why ("Pilot injection at its limit is off: PILOT Max
// is not a usable number"). Empty when there is nothing to say.
[[nodiscard]] QStringList AlarmDetailLines(const TFleetAlarms& Alarms, uint32_t DeviceID);

// How many active alarms of each severity the receivers hold, and how many
// of them are acknowledged.
struct TAlarmCount {
    int Critical = 0;
    int Warning = 0;
    int CriticalAcknowledged = 0;
    int WarningAcknowledged = 0;
};
[[nodiscard]] TAlarmCount CountActiveAlarms(const TFleetAlarms& Alarms,
                                            const std::vector<uint32_t>& DeviceIDs);
// The tray's tool tip: the program's caption, and under it the fleet's
// alarms ("2 critical alarms (1 acknowledged), 1 warning", "1 warning
// (acknowledged)") or "No alarms".
[[nodiscard]] QString TrayAlarmToolTip(const QString& Caption, const TAlarmCount& Count);

// The IDs of the manager's devices, in its order.
[[nodiscard]] std::vector<uint32_t> DeviceIDsOf(const TDevManager& Manager);
// Gives the marker the receiver's alarms: a ring in the worst severity's
// colour (single for a warning, double for a critical alarm, dashed once
// acknowledged) and the alarms in words; none when it has none.
void ShowAlarmsOnMarker(const TFleetAlarms& Alarms, uint32_t DeviceID, TNamedMapItem& Marker);
