// The monitor's alarm log and its Prometheus rules in process: the journal's
// words, the alarm CSV written by the fleet logger on a fake clock into a
// real folder, and the packaged rules against the library they are made from.
#include "AlarmEventLog.h"
#include "AlertRules.h"
#include "DailyLogFiles.h"
#include "FleetLogger.h"
#include "MonitorTestSupport.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using monitortest::ReadLines;

namespace {

// All events come from device 7, "Hill", at one fixed UTC instant, so the expected CSV rows can
// carry the stamp 2026-12-13T01:02:03.456Z.
TFleetAlarmEvent EventOf(TAlarmKind Kind, TAlarmChange Change, double Value, const QString& Detail = {}) {
    TFleetAlarmEvent e;
    e.DeviceID = 7;
    e.DeviceName = QStringLiteral("Hill");
    e.Event.Kind = Kind;
    e.Event.Change = Change;
    e.Event.Value = Value;
    e.Event.UtcMs = QDateTime(QDate(2026, 12, 13), QTime(1, 2, 3, 456), Qt::UTC).toMSecsSinceEpoch();
    e.Detail = Detail;
    return e;
}

// Each case pairs an event with the journal line it must become. The value is shown in the
// reader's units: 31.25 s becomes "31.3 s", an overshoot of 0.0125 becomes "1.25 %", and PI 0x54A9
// is shown in hex. An acknowledged or accepted alarm shows no value. A Detail follows a colon when
// the alarm is switched off, and sits in parentheses when the device gives up reconnecting.
TEST(MonitorAlarmJournal, OneLinePerEventInTheReadersUnits) {
    const QString label = QStringLiteral("\"Hill\" (North, ID 7)");
    const struct {
        TFleetAlarmEvent event;
        const char* line;
    } cases[] = {
        {EventOf(TAlarmKind::LinkLost, TAlarmChange::Raised, 31.25),
         "\"Hill\" (North, ID 7): alarm raised: Link lost (31.3 s)"},
        {EventOf(TAlarmKind::RFLow, TAlarmChange::Cleared, 23.04),
         "\"Hill\" (North, ID 7): alarm cleared: RF level low (23.0 dBuV)"},
        {EventOf(TAlarmKind::Overshoot, TAlarmChange::Raised, 0.0125),
         "\"Hill\" (North, ID 7): alarm raised: Deviation overshoot (1.25 %)"},
        {EventOf(TAlarmKind::PilotLimit, TAlarmChange::Acknowledged, 9000),
         "\"Hill\" (North, ID 7): alarm acknowledged: Pilot injection at its limit"},
        {EventOf(TAlarmKind::PIChanged, TAlarmChange::Raised, 0x54A9),
         "\"Hill\" (North, ID 7): alarm raised: RDS PI changed (PI 54A9)"},
        {EventOf(TAlarmKind::RDSLost, TAlarmChange::Cleared, 1),
         "\"Hill\" (North, ID 7): alarm cleared: RDS lost (RDS)"},
        {EventOf(TAlarmKind::PSChanged, TAlarmChange::Accepted, 0),
         "\"Hill\" (North, ID 7): accepted as normal: RDS PS changed"},
        {EventOf(TAlarmKind::AudioSilence, TAlarmChange::Raised, -90),
         "\"Hill\" (North, ID 7): alarm raised: Audio silence (-90.0 dB)"},
        {EventOf(TAlarmKind::PilotWarning, TAlarmChange::Disabled, 0,
                 QStringLiteral("PILOT Min is not a usable number")),
         "\"Hill\" (North, ID 7): alarm off: Pilot injection near its limit: PILOT Min is not a usable "
         "number"},
        {EventOf(TAlarmKind::PilotWarning, TAlarmChange::Enabled, 0),
         "\"Hill\" (North, ID 7): alarm on again: Pilot injection near its limit"},
        {EventOf(TAlarmKind::LinkLost, TAlarmChange::GaveUp, 0,
                 QStringLiteral("after attempt 3: wrong password")),
         "\"Hill\" (North, ID 7): not reconnecting (after attempt 3: wrong password)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AlarmJournalLine(label, c.event), QString::fromUtf8(c.line));
}

// The fleet logger on a fake wall clock, fed by real alarms on a fake clock.
class AlarmCsvTest : public ::testing::Test {
protected:
    // Data, Now and Log are declared before Alarms, Device and Logger, so they already exist when
    // the initializers use Data.path() and when the lambdas read Now or append to Log. Both the
    // alarms and the logger read the one Now, so moving Now moves time for both.
    AlarmCsvTest()
        : Alarms(Settings(), [this] { return Now.toMSecsSinceEpoch(); }),
          Device(
              Target(), TReconnectPolicy{}, [](const QString&) {}, [] { return int64_t{0}; },
              [] { return 0.0; }),
          Logger(
              {Data.path(), 1000, 2}, [this](const QString& Line) { Log << Line; }, [this] { return Now; }) {}
    // Short LinkLost timing lets the test expect a 1.5 s loss to raise the alarm and a 1 s
    // recovery to clear it.
    static TAlarmSettings Settings() {
        TAlarmSettings s = DefaultAlarmSettings();
        s.Timing[static_cast<size_t>(TAlarmKind::LinkLost)] = {1000, 1000};
        return s;
    }
    // An operator's names: a spreadsheet must not run them.
    static TMonitorTarget Target() {
        // The name starts with '=' and holds a comma and a quote, and the group starts with '@'.
        // The CSV must keep both from being read as formulas.
        TMonitorTarget t;
        t.ID = 9;
        t.Name = QStringLiteral("=Hill, \"B\"");
        t.Group = QStringLiteral("@North");
        // The device config is built from the same name. GID 0 and port 1 are only filler for
        // TcpDevice.
        t.Config = monitortest::TcpDevice(t.Name, 0, 1);
        return t;
    }
    // Each day has its own alarm file, and the logger decides its path.
    QString FileOf(QDate Day) const { return Logger.AlarmLogPath(Day); }

    QTemporaryDir Data;
    // Starts two seconds before midnight, so the events below fall on both sides of the day
    // boundary.
    QDateTime Now{QDate(2026, 12, 13), QTime(23, 59, 58), Qt::UTC};
    QStringList Log;
    TFleetAlarms Alarms;
    TMonitoredDevice Device;
    TFleetLogger Logger;
};

// Prepare must succeed (empty text) before Track and TrackAlarms hook up the device and its
// alarms. The clock then runs from 23:59:58.000: the link is lost and reconnect attempt 1 is noted
// with 1100 ms. At +1500 ms (23:59:59.500) the alarm is raised with a value of 1.5 s. The link is
// back at 00:00:00.500, and the alarm clears at 00:00:01.500 on the next day.
TEST_F(AlarmCsvTest, EveryEventIsARowOfItsDaysFileWithTheReceiversIdAndGroup) {
    ASSERT_EQ(Logger.Prepare(), QString());
    Logger.Track(Device);
    Logger.TrackAlarms(Alarms);
    const QString name = Device.Target().Name;
    Alarms.OnLink(9, name, TLinkSense::Lost);
    Alarms.NoteReconnect(9, name, 1, 1100, QStringLiteral("Connection Refused"));
    Now = Now.addMSecs(1500);
    Alarms.Tick(); // raised at 23:59:59.500
    Logger.WriteInterval();
    Now = Now.addMSecs(1000);
    Alarms.OnLink(9, name, TLinkSense::Receiving);
    Now = Now.addMSecs(1000);
    Alarms.Tick(); // cleared on the next day
    Logger.WriteInterval();

    const QStringList first = ReadLines(FileOf(QDate(2026, 12, 13)));
    // The header, then the Reconnecting row, then the Raised row. The reconnect's 1100 ms is
    // written as 1.1 s.
    ASSERT_EQ(first.size(), 3) << first.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(first[0], QStringLiteral("time,event,device,id,group,alarm,alarm_title,value,unit,detail"));
    EXPECT_EQ(first[1],
              QStringLiteral("2026-12-13T23:59:58.000Z,Reconnecting,\"'=Hill, \"\"B\"\"\",9,'@North,"
                             "link_lost,Link lost,1.1,s,attempt 1: Connection Refused"));
    EXPECT_EQ(first[2], QStringLiteral("2026-12-13T23:59:59.500Z,Raised,\"'=Hill, \"\"B\"\"\",9,'@North,"
                                       "link_lost,Link lost,1.5,s,"));
    const QStringList second = ReadLines(FileOf(QDate(2026, 12, 14)));
    // The new day's file starts with a header of its own, then the Cleared row.
    ASSERT_EQ(second.size(), 2) << second.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(second[1].startsWith(QLatin1String("2026-12-14T00:00:01.500Z,Cleared,")))
        << second[1].toStdString();
    // A run with no failure logs nothing.
    EXPECT_TRUE(Log.isEmpty()) << Log.join(QLatin1Char('\n')).toStdString();
}

// Three intervals fail but give only one message. Once the obstacle is gone, the next write holds
// every row that waited and adds one more message.
TEST_F(AlarmCsvTest, AFailedWriteIsLoggedOnceAndTheRowsWait) {
    ASSERT_EQ(Logger.Prepare(), QString());
    Logger.Track(Device);
    Logger.TrackAlarms(Alarms);
    // A folder where the day's file should be: nothing can be written.
    const QString file = FileOf(Now.date());
    // A folder made at the file's own path keeps the CSV file from being opened.
    ASSERT_TRUE(QDir().mkpath(file));
    for (int attempt = 1; attempt <= 3; ++attempt) {
        Alarms.NoteReconnect(9, Device.Target().Name, attempt, 1000, QStringLiteral("Connection Refused"));
        Logger.WriteInterval();
    }
    ASSERT_EQ(Log.size(), 1) << Log.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(Log[0].startsWith(QLatin1String("alarm log not written: "))) << Log[0].toStdString();
    ASSERT_TRUE(QDir().rmdir(file));
    Logger.WriteInterval();
    EXPECT_EQ(Log.size(), 2);
    // One header and one row for each of the three reconnect attempts.
    EXPECT_EQ(ReadLines(file).size(), 1 + 3) << "the rows of the failed writes are kept";
}

// Text cells are the operator's and the station's words: quoted as RFC 4180
// says, never a formula; the numbers the monitor writes stay numbers.
TEST(MonitorAlarmCsv, TextCellsAreQuotedAndNeverFormulasNumbersStayNumbers) {
    // The value -52.5 stays a plain number, while a name starting with '-' gets the apostrophe.
    // The name's CR LF stays inside a single quoted cell.
    TFleetAlarmEvent e = EventOf(TAlarmKind::AudioSilence, TAlarmChange::Raised, -52.5);
    e.DeviceName = QStringLiteral("-Hill\r\nTwo");
    EXPECT_EQ(AlarmCsvLine(e, QStringLiteral("+East")),
              QStringLiteral("2026-12-13T01:02:03.456Z,Raised,\"'-Hill\r\nTwo\",7,'+East,audio_silence,"
                             "Audio silence,-52.5,dB,"));
    // A Disabled event is written as "Off" with empty value and unit. A detail starting with a tab
    // gets the apostrophe, an empty group gives an empty cell, and a plain name stays unquoted.
    e = EventOf(TAlarmKind::PilotLimit, TAlarmChange::Disabled, 0,
                QStringLiteral("\tPILOT Max is not a usable number"));
    EXPECT_EQ(
        AlarmCsvLine(e, QString()),
        QStringLiteral("2026-12-13T01:02:03.456Z,Off,Hill,7,,pilot_limit,Pilot injection at its limit,,,"
                       "'\tPILOT Max is not a usable number"));
}

// With 90 days kept, the file from 90 days back survives and the one from 91 days back goes. The
// old measurements file is left alone because it is not of the alarms kind.
TEST(MonitorAlarmCsv, OldDaysOfTheAlarmLogGoWithTheRetention) {
    QTemporaryDir data;
    ASSERT_TRUE(data.isValid());
    const QDate today(2026, 12, 13);
    const QString kept =
        QDir(data.path()).filePath(DailyLogFileName(QStringLiteral("alarms"), today.addDays(-90)));
    const QString old =
        QDir(data.path()).filePath(DailyLogFileName(QStringLiteral("alarms"), today.addDays(-91)));
    const QString foreign = QDir(data.path()).filePath(QStringLiteral("measurements-2001-01-01.csv"));
    for (const QString& path : {kept, old, foreign}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Removed counts only the one deleted alarm file.
    const TPruneResult r = PruneDailyLogs(data.path(), today, 90);
    EXPECT_EQ(r.Removed, 1);
    EXPECT_TRUE(QFile::exists(kept));
    EXPECT_FALSE(QFile::exists(old));
    EXPECT_TRUE(QFile::exists(foreign)) << "a receiver's kind of log is only the receiver folder's";
}

// The packaged rules are what the library makes of its kinds, so no kind can
// be missing from them and no fault has a second rule of its own.
TEST(MonitorAlertRules, ThePackagedFileIsTheLibrarysRules) {
    // VANTOR_ALERT_RULES is the path of the packaged file, compared byte for byte with the rules
    // the library makes.
    QFile shipped(QStringLiteral(VANTOR_ALERT_RULES));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly)) << VANTOR_ALERT_RULES;
    const std::string made = AlertRulesText();
    EXPECT_EQ(shipped.readAll().toStdString(), made)
        << "packaging/prometheus/vantor-alerts.yml is out of date: "
           "vantor-monitor --print-alert-rules > packaging/prometheus/vantor-alerts.yml";

    // The program's --print-alert-rules must print the same text and exit with 0.
    QProcess program;
    program.start(qEnvironmentVariable("VANTOR_BIN_DIR") + QStringLiteral("/vantor-monitor"),
                  {QStringLiteral("--print-alert-rules")});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_EQ(program.readAllStandardOutput().toStdString(), made);

    const QString text = QString::fromStdString(made);
    std::set<std::string> names;
    // For each kind the name must start with VantorAlarm and be new to the set; insert's second is
    // false on a duplicate. The exact rule block, with the kind's key and its severity (critical
    // or warning), must appear once, and the kind's condition must appear in the text.
    for (int k = 0; k < ALARM_KIND_COUNT; ++k) {
        const auto kind = static_cast<TAlarmKind>(k);
        const std::string name = AlarmAlertName(kind);
        EXPECT_TRUE(name.starts_with("VantorAlarm")) << name;
        EXPECT_TRUE(names.insert(name).second) << name;
        const QString rule =
            QStringLiteral("      - alert: %1\n        expr: vantor_alarm_active{kind=\"%2\"} == 1\n"
                           "        labels:\n          severity: %3\n")
                .arg(QString::fromStdString(name), QLatin1String(AlarmKindKey(kind)),
                     SeverityOf(kind) == TAlarmSeverity::Critical ? QLatin1String("critical")
                                                                  : QLatin1String("warning"));
        EXPECT_EQ(text.count(rule), 1) << name;
        EXPECT_TRUE(text.contains(QLatin1String(AlarmKindCondition(kind)))) << name;
    }
    // The monitor's own two, and nothing else.
    EXPECT_EQ(text.count(QStringLiteral("- alert: ")), ALARM_KIND_COUNT + 2);
    EXPECT_EQ(text.count(QStringLiteral("- alert: VantorMonitorDown\n")), 1);
    EXPECT_EQ(text.count(QStringLiteral("- alert: VantorMonitorWatchesNothing\n")), 1);
}

} // namespace
