/*
 * Writes the monitor's log lines to stderr, one whole line per write, flushed at once. When stderr
 * is the journal's own stream, a line starts with the level's number in angle brackets; otherwise
 * it starts with a UTC timestamp and the program's name. The check is made once. Every line passes
 * through PrintableText first.
 */
#include "MonitorLog.h"

#include "PrintableText.h"

#include <cstdio>

#include <sys/stat.h>

namespace {

// Decided once, at the first line: stderr does not change under a running
// program.
bool StderrIsJournal() {
    // A function-local static is initialised once, on the first call, even when threads log at the
    // same time.
    static const bool journal = StreamIsJournal(qgetenv("JOURNAL_STREAM"), fileno(stderr));
    return journal;
}

} // namespace

bool StreamIsJournal(const QByteArray& JournalStream, int Fd) {
    // JOURNAL_STREAM reads "device:inode". For "8:1234", device 8 and inode 1234 must both equal
    // what fstat reports for Fd. A missing colon or one at index 0 gives false.
    const int colon = JournalStream.indexOf(':');
    if (colon <= 0)
        return false;
    bool deviceOk = false;
    bool inodeOk = false;
    const qulonglong device = JournalStream.left(colon).toULongLong(&deviceOk);
    const qulonglong inode = JournalStream.mid(colon + 1).toULongLong(&inodeOk);
    struct stat st {};
    if (!deviceOk || !inodeOk || fstat(Fd, &st) != 0)
        return false;
    return static_cast<qulonglong>(st.st_dev) == device && static_cast<qulonglong>(st.st_ino) == inode;
}

QString FormatLogLine(TLogLevel Level, const QString& Line, bool Journal, const QDateTime& Now) {
    const QString text = PrintableText(Line);
    if (Journal)
        return QStringLiteral("<%1>").arg(static_cast<int>(Level)) + text;
    return Now.toUTC().toString(Qt::ISODateWithMs) + QStringLiteral(" vantor-monitor: ") + text;
}

void LogAt(TLogLevel Level, const QString& Line) {
    const QByteArray text =
        (FormatLogLine(Level, Line, StderrIsJournal(), QDateTime::currentDateTimeUtc()) + QLatin1Char('\n'))
            .toUtf8();
    // The line and its newline go out in one fwrite, then a flush, so each line reaches the stream
    // whole.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stderr);
    std::fflush(stderr);
}

void LogToStderr(const QString& Line) {
    LogAt(TLogLevel::Info, Line);
}

void LogWarning(const QString& Line) {
    LogAt(TLogLevel::Warning, Line);
}

void LogError(const QString& Line) {
    LogAt(TLogLevel::Error, Line);
}
