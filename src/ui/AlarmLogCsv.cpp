#include "AlarmLogCsv.h"

#include "lang.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

QString AlarmTimeText(int64_t UtcMs) {
    return QDateTime::fromMSecsSinceEpoch(UtcMs, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) +
           QStringLiteral(" UTC");
}

QString AlarmChangeText(TAlarmChange Change) {
    switch (Change) {
    case TAlarmChange::Raised:
        return lang::tr("Raised");
    case TAlarmChange::Cleared:
        return lang::tr("Cleared");
    case TAlarmChange::Acknowledged:
        return lang::tr("Acknowledged");
    }
    return {};
}

QString AlarmValueText(double Value) {
    if (!std::isfinite(Value))
        return {};
    return QString::number(Value, 'f', 2);
}

QString CsvCell(const QString& Text, bool Number) {
    QString cell = Text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (!Number && !cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    const bool quote = cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
                       cell.contains(QLatin1Char('\r')) || cell.contains(QLatin1Char('\n'));
    if (!quote)
        return cell;
    cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + cell + QLatin1Char('"');
}

QByteArray AlarmLogCsv(const std::vector<TFleetAlarmEvent>& Log) {
    const QString lineEnd = QStringLiteral("\r\n");
    QStringList header;
    for (const char* title : {"Time (UTC)", "Event", "Receiver", "Alarm", "Severity", "Value"})
        header << CsvCell(lang::tr(title));
    QString text = header.join(QLatin1Char(',')) + lineEnd;
    for (const TFleetAlarmEvent& e : Log) {
        const QString severity =
            SeverityOf(e.Event.Kind) == TAlarmSeverity::Critical ? lang::tr("Critical") : lang::tr("Warning");
        const QStringList cells = {CsvCell(AlarmTimeText(e.Event.UtcMs)),
                                   CsvCell(AlarmChangeText(e.Event.Change)),
                                   CsvCell(e.DeviceName),
                                   CsvCell(AlarmKindTitle(e.Event.Kind)),
                                   CsvCell(severity),
                                   CsvCell(AlarmValueText(e.Event.Value), true)};
        text += cells.join(QLatin1Char(',')) + lineEnd;
    }
    return text.toUtf8();
}
