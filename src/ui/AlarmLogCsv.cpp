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
    case TAlarmChange::Reconnecting:
        return lang::tr("Reconnecting");
    case TAlarmChange::GaveUp:
        return lang::tr("Not reconnecting");
    case TAlarmChange::Disabled:
        return lang::tr("Off");
    case TAlarmChange::Enabled:
        return lang::tr("On");
    case TAlarmChange::Accepted:
        return lang::tr("Accepted as normal");
    }
    return {};
}

namespace {
// What an "Accepted" line took as the station's normal, by its value: the
// PI code, stereo or mono, RDS or none. A PS has no number: its line's
// detail says it.
TAlarmValue AcceptedValueOf(TAlarmKind Kind, double Value) {
    switch (Kind) {
    case TAlarmKind::PIChanged:
    case TAlarmKind::RDSLost:
        return AlarmValueOf(Kind, Value);
    case TAlarmKind::PilotLost:
        return {QString::number(Value > 0 ? 1 : 0), QString()};
    default:
        return {};
    }
}

QString AcceptedValueText(TAlarmKind Kind, double Value) {
    if (Kind == TAlarmKind::PilotLost)
        return Value > 0 ? lang::tr("stereo") : lang::tr("mono");
    if (AcceptedValueOf(Kind, Value).Number.isEmpty())
        return {};
    return AlarmValueText(Kind, Value);
}

// The number and unit of a line in the export; none where the line has no
// measured value.
TAlarmValue LogValueOf(const TFleetAlarmEvent& Event) {
    switch (Event.Event.Change) {
    case TAlarmChange::GaveUp:
    case TAlarmChange::Disabled:
    case TAlarmChange::Enabled:
        return {};
    case TAlarmChange::Accepted:
        return AcceptedValueOf(Event.Event.Kind, Event.Event.Value);
    default:
        // A reconnect's wait is in seconds, as Link lost's value is.
        return AlarmValueOf(Event.Event.Kind, Event.Event.Value);
    }
}
} // namespace

QString AlarmLogValueText(const TFleetAlarmEvent& Event) {
    switch (Event.Event.Change) {
    case TAlarmChange::Reconnecting:
        return lang::tr("in %1 s, %2").arg(Event.Event.Value, 0, 'f', 1).arg(Event.Detail);
    case TAlarmChange::GaveUp:
    case TAlarmChange::Disabled:
    case TAlarmChange::Enabled:
        return Event.Detail;
    case TAlarmChange::Accepted:
        return !Event.Detail.isEmpty() ? Event.Detail
                                       : AcceptedValueText(Event.Event.Kind, Event.Event.Value);
    default:
        return AlarmValueText(Event.Event.Kind, Event.Event.Value);
    }
}

TAlarmValue AlarmValueOf(TAlarmKind Kind, double Value) {
    if (!std::isfinite(Value))
        return {};
    const auto fixed = [Value](double Scale, int Decimals) {
        return QString::number(Value * Scale, 'f', Decimals);
    };
    switch (Kind) {
    case TAlarmKind::LinkLost:
        return {fixed(1, 1), QStringLiteral("s")};
    case TAlarmKind::RFLow:
        return {fixed(1, 1), QStringLiteral("dBuV")};
    case TAlarmKind::Overshoot:
        return {fixed(100, 2), QStringLiteral("%")};
    case TAlarmKind::PilotLimit:
    case TAlarmKind::PilotWarning:
    case TAlarmKind::PilotLost:
        return {fixed(0.001, 2), QStringLiteral("kHz")};
    case TAlarmKind::MPXPowerHigh:
        return {fixed(1, 1), QStringLiteral("dBr")};
    case TAlarmKind::PIChanged:
        if (Value < 0 || Value > 0xFFFF)
            return {};
        return {QString::asprintf("%04X", static_cast<unsigned>(Value)), QStringLiteral("PI")};
    case TAlarmKind::RDSLost:
        return {QString::number(Value > 0 ? 1 : 0), QString()};
    case TAlarmKind::PSChanged:
        return {};
    case TAlarmKind::AudioSilence:
    case TAlarmKind::AudioChannelLost:
    case TAlarmKind::AudioPhaseInverted:
        return {fixed(1, 1), QStringLiteral("dB")};
    }
    return {};
}

QString AlarmValueText(TAlarmKind Kind, double Value) {
    const TAlarmValue v = AlarmValueOf(Kind, Value);
    if (v.Number.isEmpty())
        return {};
    if (Kind == TAlarmKind::RDSLost)
        return v.Number == QLatin1String("1") ? lang::tr("RDS") : lang::tr("no RDS");
    if (Kind == TAlarmKind::PIChanged)
        return v.Unit + QLatin1Char(' ') + v.Number;
    return v.Number + QLatin1Char(' ') + v.Unit;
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

QByteArray AlarmLogCsv(const std::vector<TFleetAlarmEvent>& Log, const TAlarmGroupOf& GroupOf) {
    const QString lineEnd = QStringLiteral("\r\n");
    QStringList header;
    for (const char* title : {"Time (UTC)", "Event", "Receiver ID", "Receiver", "Group", "Alarm", "Severity",
                              "Value", "Unit", "Detail"})
        header << CsvCell(lang::tr(title));
    QString text = header.join(QLatin1Char(',')) + lineEnd;
    for (const TFleetAlarmEvent& e : Log) {
        const QString severity =
            SeverityOf(e.Event.Kind) == TAlarmSeverity::Critical ? lang::tr("Critical") : lang::tr("Warning");
        const TAlarmValue value = LogValueOf(e);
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
