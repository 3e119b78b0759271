#pragma once
// The monitor's log: one line per event on stderr, stamped in UTC, so a
// service manager's journal and a terminal read the same thing.
#include <QString>

#include <functional>

using TMonitorLogSink = std::function<void(const QString& Line)>;

// Writes "YYYY-MM-DDThh:mm:ss.zzzZ vantor-monitor: <Line>" to stderr.
void LogToStderr(const QString& Line);
