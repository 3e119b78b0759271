/*
 * Turns a received RDS record into the seven texts the RDS log follows, and formats CSV lines for
 * those that changed. RdsIdentityOf reduces a record to a TRdsIdentity. RdsChanges compares it
 * with the previous identity the caller kept. RdsCsvLine writes each resulting (field, value) pair
 * under RdsCsvHeader's three columns.
 */
#include "RdsChangeLog.h"

#include "MeasurementLog.h"
#include "RdsDecode.h"

TRdsIdentity RdsIdentityOf(const RES_RMT_PER_RDS& Record, E_RDSMODE Mode) {
    // The decoder of the RDS page gives the texts exactly as the operator
    // sees them in the device window.
    const TRdsTexts t = DecodeRds(Record, Mode, TRdsTexts::Cleared());
    TRdsIdentity id;
    // Four upper-case hex digits, zero-padded: PI 0x12 gives 0012.
    id.PI = QString::asprintf("%04X", static_cast<unsigned>(Record.RDSBasic.PI));
    id.PS = t.PS;
    id.PTY = QStringLiteral("%1 %2").arg(Record.RDSBasic.PTY).arg(t.PTY);
    id.RTA = t.RTA;
    id.RTB = t.RTB;
    id.TA = t.TA;
    id.TP = t.TP;
    return id;
}

std::vector<std::pair<QString, QString>> RdsChanges(const std::optional<TRdsIdentity>& Previous,
                                                    const TRdsIdentity& Now) {
    std::vector<std::pair<QString, QString>> out;
    const auto field = [&](const char* Name, QString TRdsIdentity::*Member) {
        if (!Previous || (*Previous).*Member != Now.*Member)
            out.emplace_back(QString::fromLatin1(Name), Now.*Member);
    };
    // The order of these calls is the order in which changed fields are returned and logged.
    field("PI", &TRdsIdentity::PI);
    field("PS", &TRdsIdentity::PS);
    field("PTY", &TRdsIdentity::PTY);
    field("RT A", &TRdsIdentity::RTA);
    field("RT B", &TRdsIdentity::RTB);
    field("TA", &TRdsIdentity::TA);
    field("TP", &TRdsIdentity::TP);
    return out;
}

QString RdsCsvHeader() {
    return QStringLiteral("time,field,value");
}

QString CsvTextCell(const QString& Text) {
    QString cell = Text;
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    // The apostrophe is added before quoting is decided. So -5 dB, live becomes '-5 dB, live and
    // then, because of its comma, a quoted cell.
    if (!cell.isEmpty() && formulaStarts.contains(cell.front()))
        cell.prepend(QLatin1Char('\''));
    if (cell.contains(QLatin1Char(',')) || cell.contains(QLatin1Char('"')) ||
        cell.contains(QLatin1Char('\n')) || cell.contains(QLatin1Char('\r')) ||
        cell.startsWith(QLatin1Char(' ')) || cell.endsWith(QLatin1Char(' '))) {
        // Inner quotes are doubled, so a"b is written as "a""b".
        cell.replace(QLatin1Char('"'), QStringLiteral("\"\""));
        cell = QLatin1Char('"') + cell + QLatin1Char('"');
    }
    return cell;
}

QString RdsCsvLine(const QDateTime& Time, const QString& Field, const QString& Value) {
    // Only the value is escaped; the field name goes in as it stands.
    return UtcStamp(Time) + QLatin1Char(',') + Field + QLatin1Char(',') + CsvTextCell(Value);
}
