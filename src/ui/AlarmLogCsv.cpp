/*
 * Turns alarm log events into display text and into a CSV export. AlarmTimeText and
 * AlarmLogValueText format single fields, CsvCell neutralises and quotes one cell, and AlarmLogCsv
 * builds the header and one line per event from them. The whole export is assembled as a QString
 * and converted to UTF-8 only at the end.
 */
#include "AlarmLogCsv.h"

#include "lang.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

// Formatted in UTC whatever the local zone, so the same event reads the same on every machine.
QString AlarmTimeText(int64_t UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

QString AlarmLogValueText(const TFleetAlarmEvent& Event) {
    switch (Event.Event.Change) {
    case TAlarmChange::Reconnecting:
        // The watchdog's delay gets one decimal: a Value of 8 gives "in 8.0 s, " followed by the
        // Detail text.
        return lang::tr("in %1 s, %2").arg(Event.Event.Value, 0, 'f', 1).arg(Event.Detail);
    case TAlarmChange::GaveUp:
    case TAlarmChange::Disabled:
    case TAlarmChange::Enabled:
        return Event.Detail;
    case TAlarmChange::Accepted:
        // An accepted line prefers its own Detail; only when that is empty is the accepted value
        // worded from the kind and value.
        return !Event.Detail.isEmpty() ? Event.Detail
                                       : AcceptedValueText(Event.Event.Kind, Event.Event.Value);
    default:
        return AlarmValueText(Event.Event.Kind, Event.Event.Value);
    }
}

QString CsvCell(const QString& Text, bool Number) {
    QString cell = Text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // Numbers the program wrote skip the apostrophe, so a value such as "-3.5" stays a number in
    // the spreadsheet instead of turning into text.
    if (!Number && !cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                       cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'));
    if (!quote)
        return cell;
    // Quotes are doubled only once the cell needs quoting: the cell a"b,c becomes "a""b,c".
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QByteArray AlarmLogCsv(const std::vector<TFleetAlarmEvent>& Log, const TAlarmGroupOf& GroupOf) {
    const QString lineEnd = QStringLiteral("\r\n");
    QStringList header;
    for (const char* title : {"Time (UTC)", "Event", "Receiver ID", "Receiver", "Group", "Alarm", "Severity",
                              "Value", "Unit", "Detail"})
        header << CsvCell(lang::tr(title));
    QString text = header.join(QLatin1Char(',')) + lineEnd;
    for (const TFleetAlarmEvent& e : Log) {
        // Every severity other than Critical is written as Warning.
        const QString severity =
            SeverityOf(e.Event.Kind) == TAlarmSeverity::Critical ? lang::tr("Critical") : lang::tr("Warning");
        const TAlarmValue value = AlarmEventValueOf(e.Event);
        // An accepted stereo or mono says so in words; the lines of the
        // alarms and the watchdog carry their own detail.
        QString detail = e.Detail;
        if (detail.isEmpty() && e.Event.Change == TAlarmChange::Accepted &&
            e.Event.Kind == TAlarmKind::PilotLost)
            detail = AcceptedValueText(e.Event.Kind, e.Event.Value);
        const QStringList cells = {CsvCell(AlarmTimeText(e.Event.UtcMs)),
                                   CsvCell(AlarmChangeText(e.Event.Change)),
                                   CsvCell(QString::number(e.DeviceID), true),
                                   CsvCell(e.DeviceName),
                                   CsvCell(GroupOf ? GroupOf(e.DeviceID) : QString()),
                                   CsvCell(AlarmKindTitle(e.Event.Kind)),
                                   CsvCell(severity),
                                   CsvCell(value.Number, true),
                                   CsvCell(value.Unit),
                                   CsvCell(detail)};
        text += cells.join(QLatin1Char(',')) + lineEnd;
    }
    return text.toUtf8();
}
