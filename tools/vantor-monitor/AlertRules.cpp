/*
 * Builds the Prometheus rule file as text: a fixed head holding the monitor's own alerts and the
 * opening of the vantor-alarms group, then one rule per alarm kind that AlertRulesText appends in
 * the enum's numeric order. Each appended rule takes its alert name from AlarmAlertName and its
 * key, severity, title and condition from the alarm library. The title goes inside a double-quoted
 * YAML scalar made by QuotedYaml, and the condition goes into a folded block. The indentation of
 * the appended lines must match the "rules:" list that ends kRulesHead, or the YAML nests wrongly.
 */
#include "AlertRules.h"

#include <string_view>

namespace {

// A YAML double-quoted scalar.
std::string QuotedYaml(std::string_view Text) {
    // Only '"' and '\\' are escaped, each with a backslash in front: a title reading say "hi"
    // becomes "say \"hi\"", and every other character passes through unchanged.
    std::string out = "\"";
    for (const char c : Text) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out + "\"";
}

// The head must end right after the "rules:" key of the vantor-alarms group, with its newline,
// because AlertRulesText appends the list items at six spaces of indent directly after it.
constexpr std::string_view kRulesHead =
    R"(# Alerting rules for the receivers that vantor-monitor watches.
#
# Made by `vantor-monitor --print-alert-rules` from the alarm library the
# monitor and the desktop program share: edit the library, not this file.
# Load it from prometheus.yml (rule_files:) on the server that scrapes the
# monitors, and check it with `promtool check rules`.
#
# Every receiver series carries the labels device (its name in the device
# store), group and id; the alerts keep them, so routes and silences can pick
# a group or one receiver.
groups:
  - name: vantor-monitor
    rules:
      # The monitor itself. When a monitor stops, its receivers' series go
      # stale and every alert on them resolves: without this alert a dead
      # monitor would look like a quiet, healthy fleet. The scrape job must be
      # named vantor-monitor (see the scrape configuration in docs/monitor.md).
      - alert: VantorMonitorDown
        expr: up{job="vantor-monitor"} == 0
        for: 2m
        labels:
          severity: critical
        annotations:
          summary: "vantor-monitor on {{ $labels.instance }} cannot be scraped"
          description: >-
            The monitor on {{ $labels.instance }} has not answered scrapes for 2 minutes.
            None of its receivers is watched and their alerts have resolved.
      # A monitor that answers but watches no receiver (started with
      # --allow-empty on a store without enabled devices, or groups or a shard
      # that match none) says so itself: nothing it should watch can alert.
      - alert: VantorMonitorWatchesNothing
        expr: vantor_monitor_receivers{state="monitored"} == 0
        for: 5m
        labels:
          severity: warning
        annotations:
          summary: "vantor-monitor on {{ $labels.instance }} watches no receiver"
          description: >-
            The monitor on {{ $labels.instance }} has watched no receiver for 5 minutes.
            Check its device store, --group and --shard.

  # The alarms the monitor judges with the desktop's own alarm library: the
  # same conditions on each device's thresholds and on each station's expected
  # identity, the same raise and clear times (vantor.ini [Alarms], given to
  # the monitor with --alarms-ini). vantor_alarm_active is 1 exactly while the
  # alarm is raised, so these rules have no "for": waiting again would fire
  # later than the desktop. While a receiver's link is down, or its RF level
  # is below the validity floor, its alarms that depend on it stand as they
  # were (vantor_alarm_held is 1): stale, never cleared by a reading that is
  # not there. A kind off for a receiver (a threshold that is no usable
  # number) shows as vantor_alarm_disabled 1. Severity is the library's.
  - name: vantor-alarms
    rules:
)";

} // namespace

// Each enumerator gets its own name. A value that matches no case leaves the switch and reaches
// the empty string at the end.
const char* AlarmAlertName(TAlarmKind Kind) {
    switch (Kind) {
    case TAlarmKind::LinkLost:
        return "VantorAlarmLinkLost";
    case TAlarmKind::RFLow:
        return "VantorAlarmRFLevelLow";
    case TAlarmKind::Overshoot:
        return "VantorAlarmOvershoot";
    case TAlarmKind::PilotLimit:
        return "VantorAlarmPilotLimit";
    case TAlarmKind::PilotWarning:
        return "VantorAlarmPilotWarning";
    case TAlarmKind::PilotLost:
        return "VantorAlarmPilotLost";
    case TAlarmKind::MPXPowerHigh:
        return "VantorAlarmMPXPowerHigh";
    case TAlarmKind::PIChanged:
        return "VantorAlarmPIChanged";
    case TAlarmKind::RDSLost:
        return "VantorAlarmRDSLost";
    case TAlarmKind::PSChanged:
        return "VantorAlarmPSChanged";
    case TAlarmKind::AudioSilence:
        return "VantorAlarmAudioSilence";
    case TAlarmKind::AudioChannelLost:
        return "VantorAlarmAudioChannelLost";
    case TAlarmKind::AudioPhaseInverted:
        return "VantorAlarmAudioPhaseInverted";
    }
    return "";
}

std::string AlertRulesText() {
    std::string text(kRulesHead);
    // Each integer below ALARM_KIND_COUNT is cast to a kind, so the rules come out in the kinds'
    // numeric order. For LinkLost this gives "- alert: VantorAlarmLinkLost" with expr
    // vantor_alarm_active{kind="<its key>"} == 1.
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        const std::string key = AlarmKindKey(kind);
        // Every severity other than Critical is written as "warning".
        const std::string severity = SeverityOf(kind) == TAlarmSeverity::Critical ? "critical" : "warning";
        text += "      - alert: " + std::string(AlarmAlertName(kind)) + "\n";
        // No "for:" line follows the expression, so the alert fires on the first evaluation that
        // sees the gauge at 1.
        text += "        expr: vantor_alarm_active{kind=\"" + key + "\"} == 1\n";
        text += "        labels:\n";
        text += "          severity: " + severity + "\n";
        text += "        annotations:\n";
        // The summary must be quoted because it starts with "{{", which YAML would otherwise read
        // as the start of a flow mapping.
        text += "          summary: " +
                QuotedYaml("{{ $labels.device }}: " + std::string(AlarmKindTitleText(kind))) + "\n";
        // ">-" folds the indented line below into one string and drops the final newline. The
        // condition text goes in unquoted, and this code adds the closing period.
        text += "          description: >-\n";
        text += "            {{ $labels.device }} (group {{ $labels.group }}, ID {{ $labels.id }}): " +
                std::string(AlarmKindCondition(kind)) + ".\n";
    }
    return text;
}
