// The service's unit and its /etc/default file, read as systemd reads them:
// a notify service with a watchdog whose options come from the defaults
// file, and a defaults file that documents every option the monitor takes
// there and whose example the monitor accepts.
#include "MonitorOptions.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>

#include <gtest/gtest.h>

namespace {

QStringList UnitLines(const char* Path) {
    QFile f(QString::fromLatin1(Path));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList out;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty())
            out << line.trimmed();
    return out;
}

TEST(MonitorUnitFiles, NotifyServiceWithWatchdogAndOptionsFromDefaults) {
    const QStringList unit = UnitLines(VANTOR_MONITOR_UNIT);
    ASSERT_FALSE(unit.isEmpty()) << VANTOR_MONITOR_UNIT;
    for (const char* line : {"Type=notify", "NotifyAccess=main",
                             "EnvironmentFile=-/etc/default/vantor-monitor", "RestartPreventExitStatus=2"})
        EXPECT_TRUE(unit.contains(QLatin1String(line))) << line;
    // A watchdog the monitor can feed at half its interval.
    const QStringList watchdog = unit.filter(QRegularExpression(QStringLiteral("^WatchdogSec=\\d+s$")));
    ASSERT_EQ(watchdog.size(), 1) << unit.join(QLatin1Char('\n')).toStdString();
    EXPECT_GE(watchdog.constFirst().mid(12).chopped(1).toInt(), 10);
    const QStringList exec = unit.filter(QRegularExpression(QStringLiteral("^ExecStart=")));
    ASSERT_EQ(exec.size(), 1);
    // Unquoted, so systemd splits the options into words.
    EXPECT_TRUE(exec.constFirst().endsWith(QLatin1String(" $VANTOR_MONITOR_OPTS")))
        << exec.constFirst().toStdString();
    // What the unit itself gives, the monitor takes.
    QStringList args = exec.constFirst().mid(10).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    args.removeFirst();
    args.removeLast();
    const TOptionsResult own = ParseMonitorOptions(args);
    EXPECT_TRUE(own.Ok()) << own.Error.toStdString();
    EXPECT_EQ(own.Options.ConfDir, QStringLiteral("/etc/vantor-monitor"));
    EXPECT_EQ(own.Options.DataDir, QStringLiteral("/var/lib/vantor-monitor"));
}

TEST(MonitorUnitFiles, DefaultsFileDocumentsEveryOptionAndItsExampleWorks) {
    QFile f(QStringLiteral(VANTOR_MONITOR_DEFAULTS));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << VANTOR_MONITOR_DEFAULTS;
    const QString text = QString::fromUtf8(f.readAll());
    // Every option that belongs in VANTOR_MONITOR_OPTS is described.
    for (const char* option :
         {"--group NAME", "--shard K/N", "--metrics ADDR:PORT", "--web-config FILE", "--log-interval S",
          "--retention-days N", "--alarms-ini FILE", "--allow-empty"}) {
        EXPECT_TRUE(text.contains(QStringLiteral("\n#   ") + QLatin1String(option))) << option;
        EXPECT_TRUE(QString::fromUtf8(MONITOR_HELP).contains(QStringLiteral("\n  ") + QLatin1String(option)))
            << option << " is no option of the monitor";
    }
    // The one assignment, empty: the service runs with the unit's own options.
    QStringList assignments;
    for (const QString& line : text.split(QLatin1Char('\n')))
        if (!line.startsWith(QLatin1Char('#')) && !line.trimmed().isEmpty())
            assignments << line;
    EXPECT_EQ(assignments, QStringList{QStringLiteral("VANTOR_MONITOR_OPTS=\"\"")});
    // The example, taken as the service would take it.
    const QRegularExpressionMatch example =
        QRegularExpression(QStringLiteral("\n#   VANTOR_MONITOR_OPTS=\"([^\"]*)\"\n")).match(text);
    ASSERT_TRUE(example.hasMatch());
    const TOptionsResult r =
        ParseMonitorOptions(example.captured(1).split(QLatin1Char(' '), Qt::SkipEmptyParts));
    EXPECT_TRUE(r.Ok()) << r.Error.toStdString();
}

} // namespace
