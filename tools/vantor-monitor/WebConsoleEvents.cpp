/*
 * Keeps the console's alarm event log. Each fleet event is written once, as a JSON object and as
 * an alarm CSV line, then given a rising number and appended to a bounded deque under one lock.
 * Readers get the newest events as a JSON array, the events after a number they last saw, or the
 * whole log as CSV, and each copies text out under that lock.
 */
#include "WebConsoleEvents.h"

#include "AlarmEventLog.h"
#include "WebConsoleJson.h"

// An enum value outside these cases falls through the switch to "unknown".
const char* AlarmChangeKey(TAlarmChange Change) {
    switch (Change) {
    case TAlarmChange::Raised:
        return "raised";
    case TAlarmChange::Cleared:
        return "cleared";
    case TAlarmChange::Acknowledged:
        return "acknowledged";
    case TAlarmChange::Reconnecting:
        return "reconnecting";
    case TAlarmChange::GaveUp:
        return "not_reconnecting";
    case TAlarmChange::Disabled:
        return "off";
    case TAlarmChange::Enabled:
        return "on";
    case TAlarmChange::Accepted:
        return "accepted";
    }
    return "unknown";
}

void TConsoleEvents::Add(const TFleetAlarmEvent& Event, const QString& Group) {
    const TAlarmEvent& e = Event.Event;
    // The journal's words without the receiver's label in front: the page
    // shows the receiver in cells of its own.
    QString text = AlarmJournalLine(QString(), Event);
    if (text.startsWith(QStringLiteral(": ")))
        text.remove(0, 2);
    TEntry entry;
    entry.Id = Event.DeviceID;
    TJsonWriter w(entry.Json);
    // Only critical kinds are written as "alarm"; every other severity is written as "warning".
    w.BeginObject()
        .Key("time")
        .Integer(e.UtcMs)
        .Key("id")
        .Integer(Event.DeviceID)
        .Key("group")
        .String(Group)
        .Key("name")
        .String(Event.DeviceName)
        .Key("kind")
        .Latin1(AlarmKindKey(e.Kind))
        .Key("title")
        .Latin1(AlarmKindTitleText(e.Kind))
        .Key("severity")
        .Latin1(SeverityOf(e.Kind) == TAlarmSeverity::Critical ? "alarm" : "warning")
        .Key("event")
        .Latin1(AlarmChangeKey(e.Change))
        .Key("text")
        .String(text)
        .EndObject();
    entry.CsvLine = AlarmCsvLine(Event, Group);
    // The JSON and CSV are built before the lock is taken, so only the numbering and the push are
    // under it, and numbers rise along the deque from oldest to newest.
    const std::lock_guard lock(FLock);
    entry.Number = ++FLast;
    FEntries.push_back(std::move(entry));
    // One entry past LIMIT drops the oldest: after the 5001st event, event 1 is gone.
    if (FEntries.size() > LIMIT)
        FEntries.pop_front();
}

uint64_t TConsoleEvents::LastNumber() const {
    const std::lock_guard lock(FLock);
    return FLast;
}

std::string TConsoleEvents::Json(size_t Max, std::optional<uint32_t> Id) const {
    std::string out = "[";
    const std::lock_guard lock(FLock);
    size_t n = 0;
    // The walk starts at the newest entry, and Max counts only entries that pass the Id filter, so
    // Max 0 gives "[]".
    for (auto it = FEntries.rbegin(); it != FEntries.rend() && n < Max; ++it) {
        if (Id && it->Id != *Id)
            continue;
        if (n++ > 0)
            out.push_back(',');
        out.append(it->Json);
    }
    out.push_back(']');
    return out;
}

std::string TConsoleEvents::JsonAfter(uint64_t& Number) const {
    std::string out = "[";
    const std::lock_guard lock(FLock);
    bool first = true;
    // Because numbers rise toward the back, the walk stops at the first entry numbered Number or
    // lower: with Number 7 and entries up to 10, it yields 10, 9, 8.
    for (auto it = FEntries.rbegin(); it != FEntries.rend() && it->Number > Number; ++it) {
        if (!first)
            out.push_back(',');
        first = false;
        out.append(it->Json);
    }
    out.push_back(']');
    // The caller passes this back on its next call; events dropped past LIMIT in the meantime are
    // simply absent.
    Number = FLast;
    return out;
}

std::string TConsoleEvents::Csv(const QString& Query) const {
    QString text = AlarmCsvHeader() + QLatin1Char('\n');
    {
        const std::lock_guard lock(FLock);
        // A case-insensitive substring test on the whole CSV line; the conversion to UTF-8 happens
        // after the lock is released.
        for (const TEntry& e : FEntries)
            if (Query.isEmpty() || e.CsvLine.contains(Query, Qt::CaseInsensitive))
                text += e.CsvLine + QLatin1Char('\n');
    }
    return text.toStdString();
}
