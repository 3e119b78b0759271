// The alarm log window behind "Alarms > Alarm Log": its lines, following the
// alarms live, acknowledging, and the CSV export, whose cells no spreadsheet
// may take for formulas.
#include "AlarmConsole.h"
#include "AlarmLogCsv.h"
#include "AlarmLogForm.h"
#include "ConnectionWatchdog.h"
#include "ExpectedIdentity.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTableWidget>

#include <algorithm>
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
            if (a->menu() != nullptr && a->menu()->accessibleName() == QStringLiteral("Alarms"))
                for (QAction* b : a->menu()->actions())
                    if (CaptionWithoutMnemonic(b->text()) == QStringLiteral("Alarm Log"))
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
    for (QWidget* control :
         {static_cast<QWidget*>(log->AcknowledgeButton()), static_cast<QWidget*>(log->AcceptButton()),
          static_cast<QWidget*>(log->ExportButton()), static_cast<QWidget*>(log->Status())}) {
        EXPECT_FALSE(control->accessibleName().isEmpty()) << control->metaObject()->className();
        EXPECT_FALSE(control->accessibleDescription().isEmpty()) << control->accessibleName().toStdString();
    }
    ASSERT_EQ(log->Table()->rowCount(), 1);
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colTime), QStringLiteral("2026-12-10 10:00:00 UTC"));
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colEvent), QStringLiteral("Raised"));
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colReceiver), QStringLiteral("Tx Hill"));
    EXPECT_EQ(Cell(*log, 0, TAlarmLogForm::colAlarm), QStringLiteral("Link lost"));

    // Live: the link comes back 65.3 s after its last sign of life.
    fake.Advance(65100);
    fake.Receive(hill->ID(), NameOf(hill));
    ASSERT_EQ(log->Table()->rowCount(), 2);
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colTime), QStringLiteral("2026-12-10 10:01:05 UTC"));
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colEvent), QStringLiteral("Cleared"));
    // The clear carries how long the link was down, in seconds.
    EXPECT_EQ(Cell(*log, 1, TAlarmLogForm::colValue), QStringLiteral("65.3 s"));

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
    const QString id = QString::number(hill->ID());
    EXPECT_EQ(lines[2],
              QStringLiteral("2026-12-10 10:00:00 UTC,Reconnecting,%1,Tx Hill,,Link lost,Critical,8.0,s,"
                             "attempt 3: no measurements for 15 s")
                  .arg(id));
    EXPECT_EQ(lines[3],
              QStringLiteral("2026-12-10 10:00:00 UTC,Not reconnecting,%1,Tx Hill,,Link lost,Critical,,,"
                             "after attempt 4: wrong password")
                  .arg(id));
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
    fake.Alarms.NoteGaveUp(9999, QStringLiteral("Gone"), 1, QStringLiteral("wrong password"));
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("log.csv"));
    ASSERT_EQ(log->WriteCsv(path), QString());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 5) << text.toStdString(); // header, three lines, the empty rest
    EXPECT_EQ(lines[0],
              QStringLiteral("Time (UTC),Event,Receiver ID,Receiver,Group,Alarm,Severity,Value,Unit,Detail"));
    // The receiver by its store ID, its name and its group.
    EXPECT_EQ(lines[1],
              QStringLiteral("2026-12-10 10:00:00 UTC,Raised,%1,'=cmd|' /C calc'!A0,North,Link lost,"
                             "Critical,0.1,s,")
                  .arg(hill->ID()));
    EXPECT_EQ(lines[2],
              QStringLiteral("2026-12-10 10:00:00 UTC,Raised,%1,\"Øster, \"\"Mast\"\"\",North,RDS lost,"
                             "Warning,0,,")
                  .arg(mast->ID()));
    // A receiver that is gone has no group any more.
    EXPECT_EQ(lines[3],
              QStringLiteral("2026-12-10 10:00:00 UTC,Not reconnecting,9999,Gone,,Link lost,Critical,,,"
                             "after attempt 1: wrong password"));
    EXPECT_EQ(lines[4], QString());
    // Unwritable: the reason, no file.
    EXPECT_FALSE(log->WriteCsv(dir.filePath(QStringLiteral("missing/log.csv"))).isEmpty());
}

} // namespace

namespace {

// A line belongs to one raise: the line of a raise that cleared acknowledges
// nothing, even while a newer alarm of its kind stands; the newer one's
// line, or a line the watchdog logged during it, acknowledges that one.
TEST_F(AlarmLog, AcknowledgeTakesExactlyTheRaiseItsLineNames) {
    fake.LoseLink(hill->ID(), NameOf(hill)); // row 0: the first raise
    fake.Receive(hill->ID(), NameOf(hill));  // row 1: its clear
    fake.LoseLink(hill->ID(), NameOf(hill)); // row 2: a new raise
    fake.Alarms.NoteReconnect(hill->ID(), NameOf(hill), 1, 1000, QStringLiteral("socket error")); // row 3
    const uint64_t standing = fake.Alarms.RaiseId(hill->ID(), TAlarmKind::LinkLost);
    ASSERT_NE(standing, 0U);
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->Table()->rowCount(), 4);

    for (int row : {0, 1}) {
        SCOPED_TRACE(row);
        SelectRow(*log, row);
        EXPECT_FALSE(log->AcknowledgeButton()->isEnabled());
        log->AcknowledgeSelected();
        EXPECT_FALSE(fake.Alarms.Acknowledged(hill->ID(), TAlarmKind::LinkLost));
        EXPECT_EQ(log->Table()->rowCount(), 4);
    }
    // The watchdog's line names the raise that stood then.
    SelectRow(*log, 3);
    ASSERT_TRUE(log->AcknowledgeButton()->isEnabled());
    QTest::mouseClick(log->AcknowledgeButton(), Qt::LeftButton);
    EXPECT_TRUE(fake.Alarms.Acknowledged(hill->ID(), TAlarmKind::LinkLost));
    ASSERT_EQ(log->Table()->rowCount(), 5);
    EXPECT_EQ(fake.Alarms.Log().back().Event.Change, TAlarmChange::Acknowledged);
    EXPECT_EQ(fake.Alarms.Log().back().Event.RaiseId, standing);
    SelectRow(*log, 2);
    EXPECT_FALSE(log->AcknowledgeButton()->isEnabled()) << "acknowledged already";
}

// "Accept as normal": what the station sends now becomes its expected
// identity, kept in expected.ini, so a restart judges the station by it.
TEST_F(AlarmLog, AcceptAsNormalClearsTheIdentityAlarmAndARestartJudgesByIt) {
    const QString name = NameOf(hill);
    fake.SendPI(hill->ID(), name, 0x1234); // learnt, and stored at once
    TExpectedIdentities stored;
    ASSERT_EQ(ReadExpectedIdentities(rig.Folder(), stored), QString());
    ASSERT_EQ(stored.count(hill->ID()), 1U);
    EXPECT_EQ(stored[hill->ID()].PI, 0x1234);

    fake.SendPI(hill->ID(), name, 0x5678); // another programme
    fake.LoseLink(mast->ID(), NameOf(mast));
    const auto active = [this](TAlarmKind Kind) {
        const std::vector<TAlarmKind> a = fake.Alarms.Active(hill->ID());
        return std::find(a.begin(), a.end(), Kind) != a.end();
    };
    ASSERT_TRUE(active(TAlarmKind::PIChanged));
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    const auto rowOf = [&](uint32_t ID, TAlarmKind Kind) {
        for (int r = 0; r < log->Table()->rowCount(); ++r)
            if (Cell(*log, r, TAlarmLogForm::colReceiver) == NameOf(rig.Form->FindDeviceByID(ID)) &&
                Cell(*log, r, TAlarmLogForm::colAlarm) == AlarmKindTitle(Kind))
                return r;
        return -1;
    };
    // Not for an alarm of another kind.
    SelectRow(*log, rowOf(mast->ID(), TAlarmKind::LinkLost));
    EXPECT_FALSE(log->AcceptButton()->isEnabled());
    const int piRow = rowOf(hill->ID(), TAlarmKind::PIChanged);
    ASSERT_GE(piRow, 0);
    SelectRow(*log, piRow);
    ASSERT_TRUE(log->AcceptButton()->isEnabled());
    QTest::mouseClick(log->AcceptButton(), Qt::LeftButton);
    EXPECT_FALSE(active(TAlarmKind::PIChanged));
    EXPECT_FALSE(log->AcceptButton()->isEnabled()) << "nothing stands to accept";
    EXPECT_FALSE(log->Status()->isVisible());
    const int last = log->Table()->rowCount() - 1;
    EXPECT_EQ(Cell(*log, last - 1, TAlarmLogForm::colEvent), QStringLiteral("Accepted as normal"));
    EXPECT_EQ(Cell(*log, last - 1, TAlarmLogForm::colValue), QStringLiteral("PI 5678"));
    EXPECT_EQ(Cell(*log, last, TAlarmLogForm::colEvent), QStringLiteral("Cleared"));
    ASSERT_EQ(ReadExpectedIdentities(rig.Folder(), stored), QString());
    EXPECT_EQ(stored[hill->ID()].PI, 0x5678);

    // A restart: new alarms read the file and judge the station by it. The
    // old code is no station's first PI to learn now.
    TFakeAlarms restarted;
    TExpectedIdentities read;
    ASSERT_EQ(ReadExpectedIdentities(rig.Folder(), read), QString());
    restarted.Alarms.SetExpectedIdentities(read);
    restarted.SendPI(hill->ID(), name, 0x1234);
    const std::vector<TAlarmKind> after = restarted.Alarms.Active(hill->ID());
    EXPECT_NE(std::find(after.begin(), after.end(), TAlarmKind::PIChanged), after.end());
    restarted.SendPI(hill->ID(), name, 0x5678);
    EXPECT_TRUE(restarted.Alarms.Active(hill->ID()).empty());
}

// expected.ini that cannot be read is not replaced: what was accepted or
// learnt cannot be kept, and the operator is told so, never silently.
TEST_F(AlarmLog, AnIdentityThatCannotBeStoredIsToldInTheWindowAndAMessage) {
    ASSERT_TRUE(QDir(rig.Folder()).mkdir(QLatin1String(EXPECTED_IDENTITY_FILE)));
    fake.SendPI(hill->ID(), NameOf(hill), 0x1234); // learnt: not stored
    TAlarmConsole* console = rig.Form->AlarmConsole();
    ASSERT_FALSE(console->StoreError().isEmpty());
    EXPECT_TRUE(console->StoreError().contains(NameOf(hill)));
    // Told once in a message, which does not wait for its answer.
    QMessageBox* told = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(w); box != nullptr && box->isVisible())
            told = box;
    ASSERT_NE(told, nullptr);
    EXPECT_TRUE(told->text().contains(console->StoreError()));
    told->button(QMessageBox::Ok)->click();
    fake.SendPI(mast->ID(), NameOf(mast), 0x4321); // fails the same way: not told again
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            EXPECT_FALSE(box->isVisible()) << box->text().toStdString();
        }
    }

    fake.SendPI(hill->ID(), NameOf(hill), 0x5678);
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    EXPECT_TRUE(log->Status()->isVisible());
    EXPECT_EQ(log->Status()->text(), console->StoreError());
    SelectRow(*log, log->Table()->rowCount() - 1);
    ASSERT_TRUE(log->AcceptButton()->isEnabled());
    QString message;
    AnswerMessage(QMessageBox::Ok, &message);
    QTest::mouseClick(log->AcceptButton(), Qt::LeftButton);
    EXPECT_TRUE(message.contains(QLatin1String(EXPECTED_IDENTITY_FILE))) << message.toStdString();
    EXPECT_TRUE(log->Status()->text().contains(NameOf(hill)));
    // Cleared all the same: the station is judged by it until the program ends.
    EXPECT_TRUE(fake.Alarms.Active(hill->ID()).empty());
}

// The log keeps its newest lines (the oldest tenth goes when it is full);
// the window lets the same lines go, so it never shows lines the export
// lacks.
TEST(AlarmLogBound, TheWindowDropsTheLinesTheLogDrops) {
    TFakeAlarms fake;
    const size_t limit = TFleetAlarms::LOG_LIMIT;
    for (size_t i = 0; i + 3 < limit; ++i)
        fake.Alarms.NoteReconnect(1, QStringLiteral("Tx"), static_cast<int>(i), 1000, QStringLiteral("x"));
    TAlarmLogForm log(fake.Alarms);
    ASSERT_EQ(static_cast<size_t>(log.Table()->rowCount()), fake.Alarms.Log().size());
    for (size_t i = limit - 3; i < limit + 5; ++i) {
        fake.Alarms.NoteReconnect(1, QStringLiteral("Tx"), static_cast<int>(i), 1000, QStringLiteral("x"));
        const std::vector<TFleetAlarmEvent>& lines = fake.Alarms.Log();
        ASSERT_EQ(static_cast<size_t>(log.Table()->rowCount()), lines.size()) << i;
        ASSERT_EQ(log.Table()->item(0, TAlarmLogForm::colValue)->text(), AlarmLogValueText(lines.front()));
        ASSERT_EQ(log.Table()->item(log.Table()->rowCount() - 1, TAlarmLogForm::colValue)->text(),
                  AlarmLogValueText(lines.back()));
    }
    EXPECT_LT(fake.Alarms.Log().size(), limit);
    const QString csv = QString::fromUtf8(AlarmLogCsv(fake.Alarms.Log()));
    EXPECT_EQ(csv.count(QStringLiteral("\r\n")), log.Table()->rowCount() + 1);
}

// A kind turned off for the device (a threshold that is no usable number),
// on again, and an identity accepted as normal: lines with what they say.
TEST_F(AlarmLog, KindsOffAndOnAndAcceptedIdentitiesAreLinesWithTheirDetail) {
    const QString name = NameOf(hill);
    fake.Alarms.OnLink(hill->ID(), name, TLinkSense::Receiving);
    TDeviceConfig broken = fake.Config;
    broken.PILOTMax = std::numeric_limits<double>::quiet_NaN();
    fake.Alarms.OnBasic(hill->ID(), StationFrame(), broken);
    fake.Alarms.OnBasic(hill->ID(), StationFrame(), fake.Config);
    fake.Advance(100);
    fake.Alarms.OnBasic(hill->ID(), StationFrame(false), fake.Config); // RDS gone
    fake.Advance(100);
    ASSERT_TRUE(fake.Alarms.AcceptAsNormal(hill->ID(), TAlarmKind::RDSLost).has_value());
    TAlarmLogForm* log = OpenFromMenu();
    ASSERT_NE(log, nullptr);
    QStringList shown;
    for (int r = 0; r < log->Table()->rowCount(); ++r)
        shown << QStringLiteral("%1 | %2 | %3")
                     .arg(Cell(*log, r, TAlarmLogForm::colEvent), Cell(*log, r, TAlarmLogForm::colAlarm),
                          Cell(*log, r, TAlarmLogForm::colValue));
    const QString offWhy = QStringLiteral("PILOT Max is not a usable number");
    for (const QString& line : {QStringLiteral("Off | Pilot injection at its limit | %1").arg(offWhy),
                                QStringLiteral("Off | Pilot injection near its limit | %1").arg(offWhy),
                                QStringLiteral("On | Pilot injection at its limit | "),
                                QStringLiteral("Raised | RDS lost | no RDS"),
                                QStringLiteral("Accepted as normal | RDS lost | no RDS"),
                                QStringLiteral("Cleared | RDS lost | no RDS")})
        EXPECT_TRUE(shown.contains(line)) << line.toStdString() << "\n" << shown.join('\n').toStdString();
    const QString csv = QString::fromUtf8(AlarmLogCsv(fake.Alarms.Log()));
    EXPECT_TRUE(csv.contains(QStringLiteral(",Off,%1,Tx Hill,,Pilot injection at its limit,Critical,,,%2\r\n")
                                 .arg(hill->ID())
                                 .arg(offWhy)))
        << csv.toStdString();
}

} // namespace
