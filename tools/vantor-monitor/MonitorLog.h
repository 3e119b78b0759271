#pragma once
// The monitor's log: one line per event on stderr.
//
// Started by hand (or with stderr in a file), each line is stamped in UTC:
// "2026-12-14T10:56:24.123Z vantor-monitor: <text>". Under systemd's journal
// (JOURNAL_STREAM names the very stream stderr is) the journal stamps and
// names the line itself, so the line is "<6><text>": a severity prefix as
// sd-daemon(3) describes it, so `journalctl -p warning` finds the warnings.
//
// Every line goes through PrintableText: a device or group name from the
// store, or a text from the air, cannot end a line early, forge another or
// drive the terminal; a backslash is doubled so an escape always means one.
#include <QDateTime>
#include <QString>

#include <functional>

using TMonitorLogSink = std::function<void(const QString& Line)>;

// syslog(3) levels, as the journal's prefix spells them.
enum class TLogLevel { Error = 3, Warning = 4, Info = 6 };

// Writes Line to stderr at the info level.
void LogToStderr(const QString& Line);
void LogWarning(const QString& Line);
void LogError(const QString& Line);
void LogAt(TLogLevel Level, const QString& Line);

// The line as written (without its line end): for the journal, the level's
// prefix and the text; elsewhere the UTC stamp, the program's name and the text.
[[nodiscard]] QString FormatLogLine(TLogLevel Level, const QString& Line, bool Journal, const QDateTime& Now);

// True when JournalStream (the value of JOURNAL_STREAM, "device:inode")
// names the file open as descriptor Fd: a stream the journal reads, and not
// one a child inherited the variable past (a redirect to a file or a pipe).
[[nodiscard]] bool StreamIsJournal(const QByteArray& JournalStream, int Fd);
