#pragma once
// The Prometheus alerting rules for the receivers a monitor watches, made
// from the alarm library itself: one rule per alarm kind on
// vantor_alarm_active, with the kind's key, title, condition and severity,
// beside the rules on the monitors themselves. packaging/prometheus/
// vantor-alerts.yml is this text (`vantor-monitor --print-alert-rules`), and
// a test holds the two equal, so a kind added to the library cannot be
// missing from the rules, nor a fault judged twice by rules of their own.
#include "Alarm.h"

#include <string>

// The alert's name: "VantorAlarmLinkLost", "VantorAlarmRFLevelLow", ...
[[nodiscard]] const char* AlarmAlertName(TAlarmKind Kind);

// The whole rule file, YAML.
[[nodiscard]] std::string AlertRulesText();
