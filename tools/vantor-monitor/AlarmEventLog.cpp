#include "AlarmEventLog.h"

#include "MeasurementLog.h"
#include "RdsChangeLog.h"

#include <QDateTime>
#include <QStringList>

#include <cmath>

QString AlarmEventWord(TAlarmChange Change) {
    switch (Change) {
    case TAlarmChange::Raised:
        return QStringLiteral("Raised");
    case TAlarmChange::Cleared:
        return QStringLiteral("Cleared");
    case TAlarmChange::Acknowledged:
        return QStringLiteral("Acknowledged");
    case TAlarmChange::Reconnecting:
        return QStringLiteral("Reconnecting");
    case TAlarmChange::GaveUp:
        return QStringLiteral("Not reconnecting");
    case TAlarmChange::Disabled:
        return QStringLiteral("Off");
    case TAlarmChange::Enabled:
        return QStringLiteral("On");
    case TAlarmChange::Accepted:
        return QStringLiteral("Accepted as normal");
    }
    return {};
}

TAlarmValueText AlarmEventValue(const TAlarmEvent& Event) {
    const double v = Event.Value;
    switch (Event.Change) {
    case TAlarmChange::Reconnecting:
        return {QString::number(v, 'f', 1), QStringLiteral("s")};
    case TAlarmChange::GaveUp:
    case TAlarmChange::Disabled:
    case TAlarmChange::Enabled:
        return {};
    default:
        break;
    }
    if (!std::isfinite(v))
        return {};
    const auto fixed = [v](double Scale, int Decimals) { return QString::number(v * Scale, 'f', Decimals); };
    switch (Event.Kind) {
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
        if (v < 0 || v > 0xFFFF)
            return {};
        return {QString::asprintf("%04X", static_cast<unsigned>(v)), QStringLiteral("PI")};
    case TAlarmKind::RDSLost:
        return {QString::number(v > 0 ? 1 : 0), QString()};
    case TAlarmKind::PSChanged:
        return {};
    case TAlarmKind::AudioSilence:
    case TAlarmKind::AudioChannelLost:
    case TAlarmKind::AudioPhaseInverted:
        return {fixed(1, 1), QStringLiteral("dB")};
    }
    return {};
}

QString AlarmJournalLine(const QString& Label, const TFleetAlarmEvent& Event) {
    const TAlarmEvent& e = Event.Event;
    const QString title = QString::fromLatin1(AlarmKindTitleText(e.Kind));
    const TAlarmValueText value = AlarmEventValue(e);
    QString what;
    if (e.Kind == TAlarmKind::RDSLost && !value.Number.isEmpty())
        what = value.Number == QLatin1String("1") ? QStringLiteral("RDS") : QStringLiteral("no RDS");
    else if (e.Kind == TAlarmKind::PIChanged && !value.Number.isEmpty())
        what = value.Unit + QLatin1Char(' ') + value.Number;
    else if (!value.Number.isEmpty())
        what = value.Number + QLatin1Char(' ') + value.Unit;
    const QString inBrackets = what.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(what);
    switch (e.Change) {
    case TAlarmChange::Raised:
        return QStringLiteral("%1: alarm raised: %2%3").arg(Label, title, inBrackets);
    case TAlarmChange::Cleared:
        return QStringLiteral("%1: alarm cleared: %2%3").arg(Label, title, inBrackets);
    case TAlarmChange::Acknowledged:
        return QStringLiteral("%1: alarm acknowledged: %2").arg(Label, title);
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
    return {};
}

QString AlarmCsvHeader() {
    return QStringLiteral("time,event,device,id,group,alarm,alarm_title,value,unit,detail");
}

QString AlarmCsvLine(const TFleetAlarmEvent& Event, const QString& Group) {
    const TAlarmEvent& e = Event.Event;
    const TAlarmValueText value = AlarmEventValue(e);
    const QStringList cells{UtcStamp(QDateTime::fromMSecsSinceEpoch(e.UtcMs, Qt::UTC)),
                            CsvTextCell(AlarmEventWord(e.Change)),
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
