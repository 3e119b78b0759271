/*
 * Names and maintains the monitor's daily files on disk. DeviceLogFolderName and DailyLogFileName
 * build the names, and AppendToDailyLog writes lines with a header when the file is empty.
 * PruneDailyLogs walks the data folder and each folder directly inside it, matching file names
 * against a pattern for that place. It turns the captured period into a date with
 * LastDayOfReportPeriod and compares that date with the cutoff.
 */
#include "DailyLogFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace {

constexpr int MAX_NAME_CHARS = 64;

bool SafeChar(QChar C) {
    return (C >= QLatin1Char('a') && C <= QLatin1Char('z')) ||
           (C >= QLatin1Char('A') && C <= QLatin1Char('Z')) ||
           (C >= QLatin1Char('0') && C <= QLatin1Char('9')) || C == QLatin1Char('.') ||
           C == QLatin1Char('_') || C == QLatin1Char('-');
}

} // namespace

QString DeviceLogFolderName(uint32_t ID, const QString& Name) {
    QString safe;
    // The name is trimmed and cut to 64 characters before any replacement. "Ridge / East" with ID
    // 4 gives "4-Ridge___East", and a name of only spaces gives "4".
    for (const QChar c : Name.trimmed().left(MAX_NAME_CHARS))
        safe += SafeChar(c) ? c : QLatin1Char('_');
    // The ID in front keeps two receivers of one name apart and the folder
    // from ever being "." or "..".
    return safe.isEmpty() ? QString::number(ID) : QStringLiteral("%1-%2").arg(ID).arg(safe);
}

QString DailyLogFileName(const QString& Kind, QDate Day, const QString& Extension) {
    return QStringLiteral("%1-%2.%3").arg(Kind, Day.toString(Qt::ISODate), Extension);
}

QDate LastDayOfReportPeriod(const QString& Period) {
    // The day form goes straight to fromString, which gives an invalid date for text such as
    // "2026-13-40".
    static const QRegularExpression day(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    static const QRegularExpression month(QStringLiteral("^(\\d{4})-(\\d{2})$"));
    if (day.match(Period).hasMatch())
        return QDate::fromString(Period, Qt::ISODate);
    const QRegularExpressionMatch m = month.match(Period);
    if (!m.hasMatch())
        return {};
    const QDate first(m.captured(1).toInt(), m.captured(2).toInt(), 1);
    // "2026-02" gives 2026-02-01, plus one month, minus one day: 2026-02-28. A month such as
    // "2026-13" gives an invalid date.
    return first.isValid() ? first.addMonths(1).addDays(-1) : QDate();
}

QString AppendToDailyLog(const QString& Path, const QString& Header, const QStringList& Lines) {
    const QFileInfo info(Path);
    if (!QDir().mkpath(info.absolutePath()))
        return QStringLiteral("cannot create the folder %1").arg(info.absolutePath());
    QFile f(Path);
    // The file is opened in append mode, so the size checked next is the existing length, and the
    // header is written only when that length is zero.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Append))
        return QStringLiteral("cannot open %1: %2").arg(Path, f.errorString());
    QByteArray text;
    if (f.size() == 0)
        text += Header.toUtf8() + '\n';
    for (const QString& line : Lines)
        text += line.toUtf8() + '\n';
    // A short write, or a failed flush, counts as a failure.
    if (f.write(text) != text.size() || !f.flush())
        return QStringLiteral("cannot write %1: %2").arg(Path, f.errorString());
    return {};
}

TPruneResult PruneDailyLogs(const QString& DataDir, QDate Today, int RetentionDays) {
    TPruneResult r;
    // A RetentionDays of zero or less returns an empty result and touches nothing.
    if (RetentionDays <= 0)
        return r;
    // The receivers' logs, day statistics and reports in their folders, the
    // fleet's alarm log and reports beside them. The period is the one group
    // that matched: a day, or a month that counts as its last day.
    static const QRegularExpression perReceiver(
        QStringLiteral("^(?:measurements|rds)-(\\d{4}-\\d{2}-\\d{2})\\.csv$"
                       "|^statistics-(\\d{4}-\\d{2}-\\d{2})\\.txt$"
                       "|^report-(\\d{4}-\\d{2}(?:-\\d{2})?)\\.(?:csv|pdf)$"));
    static const QRegularExpression fleetWide(QStringLiteral("^alarms-(\\d{4}-\\d{2}-\\d{2})\\.csv$"
                                                             "|^report-(\\d{4}-\\d{2}(?:-\\d{2})?)\\.pdf$"));
    // Today 2026-12-13 with RetentionDays 30 gives 2026-11-13: a file for 2026-11-12 is removed,
    // and one for 2026-11-13 stays. A month report "2026-10" counts as 2026-10-31 and is removed.
    const QDate oldestKept = Today.addDays(-RetentionDays);
    const QDir data(DataDir);
    // The data folder is scanned with fleetWide and each folder directly inside it with
    // perReceiver; linked folders are skipped and nothing deeper is visited.
    QList<std::pair<QString, const QRegularExpression*>> places{{data.absolutePath(), &fleetWide}};
    for (const QFileInfo& folder : data.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
        places.append({folder.absoluteFilePath(), &perReceiver});
    for (const auto& [place, daily] : places) {
        const auto files = QDir(place).entryInfoList(QDir::Files | QDir::NoSymLinks);
        for (const QFileInfo& file : files) {
            const QRegularExpressionMatch m = daily->match(file.fileName());
            if (!m.hasMatch())
                continue;
            QString periodText;
            // Only one alternative of the pattern can match, so the first non-empty group is the
            // period.
            for (int g = 1; g <= m.lastCapturedIndex() && periodText.isEmpty(); ++g)
                periodText = m.captured(g);
            const QDate day = LastDayOfReportPeriod(periodText);
            // A period with no valid date, such as month 13, is left alone.
            if (!day.isValid() || day >= oldestKept)
                continue;
            if (QFile::remove(file.absoluteFilePath()))
                ++r.Removed;
            else
                r.Errors << QStringLiteral("cannot remove %1").arg(file.absoluteFilePath());
        }
    }
    return r;
}
