// The alarm settings in the main window's settings dialog: "OK" judges the
// fleet by them at once and writes them into vantor.ini beside what else the
// file holds; "Cancel", or "OK" on an untouched page, changes nothing; a
// file that cannot be written is reported and the fleet is judged by the new
// settings all the same.
#include "AlarmConsole.h"
#include "AlarmSettingsFile.h"
#include "SettingsForm.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>

using namespace mwtest;

namespace {

constexpr uint32_t HILL_ID = 7;
constexpr auto RF_LOW = static_cast<size_t>(TAlarmKind::RFLow);
const QString HILL = QStringLiteral("Tx Hill");
// What the operator wrote into the file besides the alarms, and an alarm
// setting of his own from before this start.
constexpr char HAND_WRITTEN[] = "; the operator's notes\n"
                                "[Operator]\n"
                                "note=kept\n"
                                "\n"
                                "[Alarms]\n"
                                "rf_low_raise_s=20\n";

struct AlarmSettingsDialog : ::testing::Test {
    TFakeAlarms fake;
    Rig rig;

    void SetUp() override {
        rig.Form->SetFleetAlarms(&fake.Alarms);
        ASSERT_NE(rig.Form->AlarmConsole(), nullptr);
        QFile file(IniPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(HAND_WRITTEN), qint64(sizeof(HAND_WRITTEN) - 1));
    }

    [[nodiscard]] QString IniPath() const { return ConfigFilePath(rig.Folder()); }
    [[nodiscard]] QByteArray IniText() const {
        QFile file(IniPath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Opens the settings dialog from the menu and lets Operate work it.
    void RunDialog(const std::function<void(TSettingsForm&)>& Operate) {
        bool operated = false;
        WhenModal([&operated, Operate](QWidget* w) {
            auto* dialog = qobject_cast<TSettingsForm*>(w);
            ASSERT_NE(dialog, nullptr);
            operated = true;
            Operate(*dialog);
        });
        rig.Form->Action(TMainForm::acSettings)->trigger();
        EXPECT_TRUE(operated);
    }
};

TEST_F(AlarmSettingsDialog, OkJudgesTheFleetByTheNewSettingsAndWritesThemKeepingTheRestOfTheFile) {
    RunDialog([](TSettingsForm& d) {
        // The page shows what the fleet is judged by now, not the file.
        EXPECT_EQ(d.sbAlarmRaise[RF_LOW]->value(), 0.0);
        d.sbAlarmRaise[RF_LOW]->setValue(5);
        d.sbOvershootShare->setValue(2.5);
        d.sbNotifyInterval->setValue(60);
        d.accept();
    });
    TAlarmSettings expected = ImmediateAlarmSettings();
    expected.Timing[RF_LOW].RaiseMs = 5000;
    expected.OvershootShare = 0.025;
    expected.NotifyIntervalMs = 60000;
    EXPECT_EQ(fake.Alarms.Settings(), expected);

    // Live: a carrier below RF Low now raises after 5 s, RDS lost at once.
    fake.FadeOut(HILL_ID, HILL);
    const std::vector<TAlarmKind> rdsOnly{TAlarmKind::RDSLost};
    EXPECT_EQ(fake.Alarms.Active(HILL_ID), rdsOnly);
    fake.Advance(4800);
    EXPECT_EQ(fake.Alarms.Active(HILL_ID), rdsOnly);
    fake.Advance(300);
    const std::vector<TAlarmKind> both{TAlarmKind::RFLow, TAlarmKind::RDSLost};
    EXPECT_EQ(fake.Alarms.Active(HILL_ID), both);

    // Written at once, over the operator's own alarm setting, beside his notes.
    TAlarmSettings read;
    EXPECT_EQ(ReadAlarmSettings(rig.Folder(), read), QString());
    EXPECT_EQ(read, expected);
    const QByteArray text = IniText();
    EXPECT_TRUE(text.contains("; the operator's notes")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Operator]\nnote=kept")) << text.toStdString();
    EXPECT_TRUE(text.contains("rf_low_raise_s=5\n")) << text.toStdString();
}

TEST_F(AlarmSettingsDialog, CancelOrAnUntouchedPageChangesNothing) {
    struct Case {
        const char* Name;
        bool Edit;
        bool Ok;
    };
    const Case cases[] = {{"cancel after edits", true, false}, {"OK untouched", false, true}};
    for (const Case& c : cases) {
        const TAlarmSettings before = fake.Alarms.Settings();
        RunDialog([&c](TSettingsForm& d) {
            if (c.Edit) {
                d.sbAlarmClear[0]->setValue(99);
                d.sbMPXPowerLimit->setValue(-12);
            }
            if (c.Ok)
                d.accept();
            else
                d.reject();
        });
        EXPECT_EQ(fake.Alarms.Settings(), before) << c.Name;
        EXPECT_EQ(IniText(), QByteArray(HAND_WRITTEN)) << c.Name;
    }
}

TEST_F(AlarmSettingsDialog, AFileThatCannotBeWrittenIsReportedAndTheFleetTakesTheSettingsAllTheSame) {
    // A folder where vantor.ini belongs: it cannot be read, so it is not replaced.
    ASSERT_TRUE(QFile::remove(IniPath()));
    ASSERT_TRUE(QDir(rig.Folder()).mkdir(CONFIG_FILE_NAME));
    QString shown;
    RunDialog([&shown](TSettingsForm& d) {
        d.sbOvershootWindow->setValue(30);
        AnswerMessage(QMessageBox::Ok, &shown);
        d.accept();
    });
    EXPECT_TRUE(QTest::qWaitFor([&shown] { return !shown.isEmpty(); }, 5000));
    EXPECT_TRUE(shown.contains("the alarm settings were not written")) << shown.toStdString();
    EXPECT_EQ(fake.Alarms.Settings().OvershootWindowMs, 30000);
    EXPECT_TRUE(QFileInfo(IniPath()).isDir());
}

// A window without alarms offers no alarm settings.
TEST(MainFormSettingsDialog, AWindowWithoutAlarmsHasNoAlarmsPage) {
    Rig rig;
    QStringList nodes;
    WhenModal([&nodes](QWidget* w) {
        auto* dialog = qobject_cast<TSettingsForm*>(w);
        ASSERT_NE(dialog, nullptr);
        for (int i = 0; i < dialog->Ftv()->topLevelItemCount(); ++i)
            nodes << dialog->Ftv()->topLevelItem(i)->text(0);
        dialog->accept();
    });
    rig.Form->Action(TMainForm::acSettings)->trigger();
    EXPECT_EQ(nodes, (QStringList{"General", "Map"}));
    EXPECT_FALSE(QFile::exists(ConfigFilePath(rig.Folder())));
}

} // namespace
