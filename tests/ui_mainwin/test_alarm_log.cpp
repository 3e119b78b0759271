// The alarm log window behind "Alarms > Alarm Log": its lines, following the
// alarms live, acknowledging, and the CSV export, whose cells no spreadsheet
// may take for formulas.
#include "AlarmConsole.h"
#include "AlarmLogCsv.h"
#include "AlarmLogForm.h"
#include "ConnectionWatchdog.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>

#include <limits>

using namespace mwtest;

namespace {

struct AlarmLog : ::testing::Test {
    TFakeAlarms fake;
    Rig rig;
    TDev* hill = nullptr;
    TDev* mast = nullptr;

    void SetUp() override {
        TDeviceGroup* g = rig.AddGroup(QStringLiteral("North"));
        hill = rig.AddDevice(QStringLiteral("Tx Hill"), g);
        mast = rig.AddDevice(QStringLiteral("Tx Mast"), g);
        rig.Form->SetFleetAlarms(&fake.Alarms);
        rig.Form->AlarmConsole()->SetNotifier({});
    }
    static QString NameOf(const TDev* Device) { return Device->Config()->Name.Text(); }
    // The log window as the operator opens it: through the menu bar.
    TAlarmLogForm* OpenFromMenu() {
        QAction* item = nullptr;
        for (QAction* a : rig.Form->MenuBar()->actions())
            if (a->menu() != nullptr && a->text() == QStringLiteral("Alarms"))
                for (QAction* b : a->menu()->actions())
                    if (b->text() == QStringLiteral("Alarm Log"))
                        item = b;
        EXPECT_NE(item, nullptr);
        if (item == nullptr)
            return nullptr;
        item->trigger();
        return rig.Form->AlarmConsole()->LogForm();
    }
    static QString Cell(const TAlarmLogForm& Log, int Row, int Column) {
        const QTableWidgetItem* item = Log.Table()->item(Row, Column);
        return item != nullptr ? item->text() : QString();
    }
    static void SelectRow(TAlarmLogForm& Log, int Row) {
        Log.Table()->clearSelection();
        Log.Table()->selectRow(Row);
    }
};

TEST_F(AlarmLog, LinesFollowTheAlarmsLiveWithUtcTimes) {
    fake.LoseLink(hill->ID(), NameOf(hill)); // raised at start + 200 ms
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->isVisible());
    EXPECT_EQ(log->accessibleName(), QStringLiteral("Alarm Log"));
    EXPECT_FALSE(log->Table()->accessibleName().isEmpty());
    EXPECT_FALSE(log->AcknowledgeButton()->accessibleName().isEmpty());
    EXPECT_FALSE(log->ExportButton()->accessibleName().isEmpty());
    ASSERT_EQ(log->Table()->rowCount(), 1);
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colTime), QStringLiteral("2026-12-10 10:00:00 UTC"));
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colEvent), QStringLiteral("Raised"));
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colReceiver), QStringLiteral("Tx Hill"));
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colAlarm), QStringLiteral("Link lost"));

    // Live: the link comes back 65.3 s later.
    fake.Advance(65100);
    fake.Receive(hill->ID(), NameOf(hill));
    ASSERT_EQ(log->Table()->rowCount(), 2);
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colTime), QStringLiteral("2026-12-10 10:01:05 UTC"));
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colEvent), QStringLiteral("Cleared"));
    // The clear carries how long the link was down, in seconds.
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colValue), QStringLiteral("65.2 s"));

    // Opening it again shows the same window.
    EXPECT_EQ(OpenFromMenu(), log);
}

TEST_F(AlarmLog, AcknowledgeTakesTheSelectedActiveAlarmsOnce) {
    fake.LoseLink(hill->ID(), NameOf(hill));
    fake.LoseRds(mast->ID(), NameOf(mast));
    fake.Receive(hill->ID(), NameOf(hill)); // Link lost of Tx Hill is over
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->Table()->rowCount(), 3);
    EXPECT_FALSE(log->AcknowledgeButton()->isEnabled());

    // A cleared alarm's line: nothing to acknowledge.
    SelectRow(*log, 0);
    EXPECT_FALSE(log->AcknowledgeButton()->isEnabled());
    // The active one, selected by its raise.
    SelectRow(*log, 1);
    ASSERT_TRUE(log->AcknowledgeButton()->isEnabled());
    QTest::mouseClick(log->AcknowledgeButton(), Qt::LeftButton);
    ASSERT_EQ(log->Table()->rowCount(), 4);
    EXPECT_EQ(Cell(*log, 3, TAlarmLogForm::colEvent), QStringLiteral("Acknowledged"));
    EXPECT_EQ(Cell(*log, 3, TAlarmLogForm::colReceiver), QStringLiteral("Tx Mast"));
    EXPECT_EQ(Cell(*log, 3, TAlarmLogForm::colAlarm), QStringLiteral("RDS lost"));
    EXPECT_EQ(fake.Alarms.Log().back().Event.Change, TAlarmChange::Acknowledged);
    // It stays active until it clears, and is not acknowledged twice.
    EXPECT_EQ(fake.Alarms.Worst(mast->ID()), TAlarmSeverity::Warning);
    SelectRow(*log, 1);
    EXPECT_FALSE(log->AcknowledgeButton()->isEnabled());
    log->AcknowledgeSelected();
    EXPECT_EQ(log->Table()->rowCount(), 4);
}

TEST(AlarmLogCsvCells, FormulaStartsAreNeutralisedAndCellsQuotedPerRfc4180) {
    const struct {
        const char* In;
        const char* Out;
    } cases[] = {
        {"Tx Hill", "Tx Hill"},
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"+1+1", "'+1+1"},
        {"-2-3", "'-2-3"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"\tTab", "'\tTab"},
        {"\rReturn", "\"'\rReturn\""},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"x=1", "x=1"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvCell(QString::fromUtf8(c.In)), QString::fromUtf8(c.Out)) << c.In;
    // Numbers the program wrote stay numbers.
    EXPECT_EQ(CsvCell(QStringLiteral("-3.50"), true), QStringLiteral("-3.50"));
}

TEST(AlarmLogValues, EachKindInTheUnitPeopleReadItIn) {
    const struct {
        TAlarmKind Kind;
        double Value;
        const char* Shown;
        const char* Number;
        const char* Unit;
    } cases[] = {
        {TAlarmKind::LinkLost, 65.2, "65.2 s", "65.2", "s"},
        {TAlarmKind::RFLow, 12.26, "12.3 dBuV", "12.3", "dBuV"},
        {TAlarmKind::Overshoot, 0.0153, "1.53 %", "1.53", "%"},
        {TAlarmKind::PilotLimit, 7600, "7.60 kHz", "7.60", "kHz"},
        {TAlarmKind::PilotWarning, 7100, "7.10 kHz", "7.10", "kHz"},
        {TAlarmKind::PilotLost, 0, "0.00 kHz", "0.00", "kHz"},
        {TAlarmKind::MPXPowerHigh, -0.5, "-0.5 dBr", "-0.5", "dBr"},
        {TAlarmKind::PIChanged, 0x54A9, "PI 54A9", "54A9", "PI"},
        {TAlarmKind::PIChanged, 70000, "", "", ""},
        {TAlarmKind::RDSLost, 0, "no RDS", "0", ""},
        {TAlarmKind::RDSLost, 1, "RDS", "1", ""},
        {TAlarmKind::RFLow, std::numeric_limits<double>::quiet_NaN(), "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shown);
        EXPECT_EQ(AlarmValueText(c.Kind, c.Value), QString::fromUtf8(c.Shown));
        const TAlarmValue v = AlarmValueOf(c.Kind, c.Value);
        EXPECT_EQ(v.Number, QString::fromUtf8(c.Number));
        EXPECT_EQ(v.Unit, QString::fromUtf8(c.Unit));
    }
}

// What the connection watchdog does about a lost link is a line of the log,
// beside the alarm, in the window and in the export; it changes no alarm.
TEST_F(AlarmLog, TheWatchdogsReconnectsAndItsGivingUpAreLines) {
    fake.LoseLink(hill->ID(), NameOf(hill));
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    TConnectionWatchdog* watchdog = rig.Form->Watchdog();
    emit watchdog->ReconnectScheduled(hill, 3, 8000, QStringLiteral("no measurements for 15 s"));
    emit watchdog->GaveUp(hill, 4, QStringLiteral("wrong password"));
    ASSERT_EQ(log->Table()->rowCount(), 3);
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colEvent), QStringLiteral("Reconnecting"));
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colReceiver), QStringLiteral("Tx Hill"));
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colValue),
              QStringLiteral("in 8.0 s, attempt 3: no measurements for 15 s"));
    EXPECT_EQ(Cell(*log, 2, TAlarmLogForm::colEvent), QStringLiteral("Not reconnecting"));
    EXPECT_EQ(Cell(*log, 2, TAlarmLogForm::colValue), QStringLiteral("after attempt 4: wrong password"));
    // The alarm stands as it was, still to be acknowledged.
    EXPECT_EQ(fake.Alarms.Active(hill->ID()), std::vector<TAlarmKind>{TAlarmKind::LinkLost});
    SelectRow(*log, 2);
    EXPECT_TRUE(log->AcknowledgeButton()->isEnabled());
    const QStringList lines = QString::fromUtf8(AlarmLogCsv(fake.Alarms.Log())).split(QStringLiteral("\r\n"));
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines[2],
              QStringLiteral("2026-12-10 10:00:00 UTC,Reconnecting,Tx Hill,Link lost,Critical,8.0,s,"
                             "attempt 3: no measurements for 15 s"));
    EXPECT_EQ(lines[3],
              QStringLiteral("2026-12-10 10:00:00 UTC,Not reconnecting,Tx Hill,Link lost,Critical,,,"
                             "after attempt 4: wrong password"));
}

TEST_F(AlarmLog, ExportWritesEveryLineAsUtf8CsvWithHostileNamesDefused) {
    auto rename = [](TDev* Device, const QString& Name) {
        TDeviceConfig c = *Device->Config();
        c.Name.SetText(Name);
        Device->SetConfig(c);
    };
    rename(hill, QStringLiteral("=cmd|' /C calc'!A0"));
    rename(mast, QStringLiteral("Øster, \"Mast\""));
    fake.LoseLink(hill->ID(), NameOf(hill));
    fake.LoseRds(mast->ID(), NameOf(mast));
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ASSERT_EQ(log->WriteCsv(path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 4) << text.toStdString(); // header, two lines, the empty rest
    EXPECT_EQ(lines[0], QStringLiteral("Time (UTC),Event,Receiver,Alarm,Severity,Value,Unit,Detail"));
    EXPECT_EQ(lines[1],
              QStringLiteral("2026-12-10 10:00:00 UTC,Raised,'=cmd|' /C calc'!A0,Link lost,Critical,0.0,s,"));
    EXPECT_EQ(lines[2],
              QStringLiteral("2026-12-10 10:00:00 UTC,Raised,\"Øster, \"\"Mast\"\"\",RDS lost,Warning,0,,"));
    EXPECT_EQ(lines[3], QString());
    // Unwritable: the reason, no file.
    EXPECT_FALSE(log->WriteCsv(dir.filePath(QStringLiteral("missing/log.csv"))).isEmpty());
}

} // namespace
