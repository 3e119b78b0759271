/*
 * Turns fleet alarm events into text: a one-line journal entry per event, and CSV rows under a
 * fixed header. Both take the kind's title and value from shared helpers, so a journal line and a
 * CSV row for the same event name it the same way.
 */
#include "AlarmEventLog.h"

#include "MeasurementLog.h"
#include "RdsChangeLog.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

QString AlarmJournalLine(const QString& Label, const TFleetAlarmEvent& Event) {
    const TAlarmEvent& e = Event.Event;
    const QString title = QString::fromLatin1(AlarmKindTitleText(e.Kind));
    const TAlarmValue value = AlarmEventValueOf(e);
    // Accepted changes prefer the event's own Detail and fall back to the accepted value text; any
    // other change shows the alarm value's text.
    const QString what = e.Change != TAlarmChange::Accepted ? AlarmValueText(e.Kind, e.Value)
                         : !Event.Detail.isEmpty()          ? Event.Detail
                                                            : AcceptedValueText(e.Kind, e.Value);
    // An empty text leaves out the brackets entirely, not just their content.
    const QString inBrackets = what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what);
    switch (e.Change) {
    case TAlarmChange::Raised:
        return QStringLiteral("%1: alarm raised: %2%3").arg(Label, title, inBrackets);
    case TAlarmChange::Cleared:
        return QStringLiteral("%1: alarm cleared: %2%3").arg(Label, title, inBrackets);
    case TAlarmChange::Acknowledged:
        return QStringLiteral("%1: alarm acknowledged: %2").arg(Label, title);
    // The delay in seconds is value.Number; the reason comes from Detail.
    case TAlarmChange::Reconnecting:
        return QStringLiteral("%1: reconnecting in %2 s (%3)").arg(Label, value.Number, Event.Detail);
    case TAlarmChange::GaveUp:
        return QStringLiteral("%1: not reconnecting (%2)").arg(Label, Event.Detail);
    case TAlarmChange::Disabled:
        return QStringLiteral("%1: alarm off: %2: %3").arg(Label, title, Event.Detail);
    case TAlarmChange::Enabled:
        return QStringLiteral("%1: alarm on again: %2").arg(Label, title);
    case TAlarmChange::Accepted:
        return QStringLiteral("%1: accepted as normal: %2%3").arg(Label, title, inBrackets);
    }
    // Reached only for a change outside the cases above, and gives an empty line.
    return {};
}

// The column order must stay in step with the cells built in AlarmCsvLine.
QString AlarmCsvHeader() {
    return QStringLiteral("time,event,device,id,group,alarm,alarm_title,value,unit,detail");
}

QString AlarmCsvLine(const TFleetAlarmEvent& Event, const QString& Group) {
    const TAlarmEvent& e = Event.Event;
    const TAlarmValue value = AlarmEventValueOf(e);
    // Free text goes through CsvTextCell, while the id and the value number are written as they
    // are; the time is the event's UtcMs stamped in UTC.
    const QStringList cells{UtcStamp(QDateTime::fromMSecsSinceEpoch(e.UtcMs, Qt::UTC)),
                            CsvTextCell(AlarmChangeText(e.Change)),
                            CsvTextCell(Event.DeviceName),
                            QString::number(Event.DeviceID),
                            CsvTextCell(Group),
                            CsvTextCell(QString::fromLatin1(AlarmKindKey(e.Kind))),
                            CsvTextCell(QString::fromLatin1(AlarmKindTitleText(e.Kind))),
                            value.Number,
                            CsvTextCell(value.Unit),
                            CsvTextCell(Event.Detail)};
    return cells.join(QLatin1Char(','));
}
