// The main window as a monitoring console, with the fleet's alarms on a fake
// clock fed directly: the tree's alarm column and what assistive technology
// reads of it, a group's worst, the markers' colours, the tray, the rate of
// desktop notifications, and screenshots for people to look at.
#include "AlarmConsole.h"
#include "AlarmLogForm.h"
#include "AlarmPresentation.h"
#include "MainPictures.h"
#include "MapAccessible.h"
#include "TColor.h"
#include "alarm_test_support.h"
#include "mainwin_test_support.h"

#include <QAccessible>
#include <QMenuBar>
#include <QSystemTrayIcon>

using namespace mwtest;

namespace {

struct Console : ::testing::Test {
    TFakeAlarms fake;
    QTemporaryDir pictures;
    Rig rig;
    TDeviceGroup* north = nullptr;
    TDeviceGroup* south = nullptr;
    TDev* hill = nullptr;
    TDev* mast = nullptr;
    TDev* coast = nullptr;
    struct TNote {
        QString Title;
        QString Text;
        TAlarmSeverity Severity;
    };
    std::vector<TNote> notes;

    void SetUp() override {
        const QString plan = pictures.filePath(QStringLiteral("plan.png"));
        ASSERT_TRUE(SitePlan(900, 700).save(plan));
        ASSERT_TRUE(rig.Form->NewMapFromFile(plan));
        north = rig.AddGroup(QStringLiteral("North"));
        south = rig.AddGroup(QStringLiteral("South"));
        hill = rig.AddDevice(Placed(QStringLiteral("Tx Hill"), north, 150, 150));
        mast = rig.AddDevice(Placed(QStringLiteral("Tx Mast"), north, 420, 260));
        coast = rig.AddDevice(Placed(QStringLiteral("Tx Coast"), south, 300, 380));
        rig.Form->SetFleetAlarms(&fake.Alarms);
        ASSERT_NE(rig.Form->AlarmConsole(), nullptr);
        rig.Form->AlarmConsole()->SetNotifier(
            [this](const QString& Title, const QString& Text, TAlarmSeverity Severity) {
                notes.push_back({Title, Text, Severity});
            });
        rig.Form->Tree()->expandAll();
    }

    static TDeviceConfig Placed(const QString& Name, TDeviceGroup* Group, int X, int Y) {
        TDeviceConfig c = DeviceConfig(Name, Group->DBID());
        c.MapX = X;
        c.MapY = Y;
        return c;
    }
    static QString NameOf(const TDev* Device) { return Device->Config()->Name.Text(); }
    QModelIndex AlarmCell(const TDev* Device) {
        return rig.Model().IndexOf(Device, TDeviceTreeModel::colAlarm);
    }
    QModelIndex AlarmCell(const TDeviceGroup* Group) {
        return rig.Model().IndexOf(Group, TDeviceTreeModel::colAlarm);
    }
    TNamedMapItem* Marker(const TDev* Device) {
        return dynamic_cast<TNamedMapItem*>(rig.Form->Adaptor()->ItemOf(Device));
    }
};

TEST_F(Console, AlarmColumnShowsTheWorstAlarmAndListsAllForAssistiveTechnology) {
    EXPECT_EQ(rig.Model().headerData(TDeviceTreeModel::colAlarm, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Alarm"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QString());
    EXPECT_FALSE(AlarmCell(hill).data(Qt::DecorationRole).isValid());

    fake.LoseRds(hill->ID(), NameOf(hill));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QStringLiteral("RDS lost"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
              AlarmSeverityIcon(TAlarmSeverity::Warning).cacheKey());
    // Two at once: the critical one is shown, both are read out, worst first.
    fake.FadeOut(hill->ID(), NameOf(hill));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QStringLiteral("RF level low"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("RF level low (critical), RDS lost (warning)"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::ToolTipRole).toString(),
              QStringLiteral("RF level low (critical), RDS lost (warning)"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
              AlarmSeverityIcon(TAlarmSeverity::Critical).cacheKey());

    fake.LoseRds(mast->ID(), NameOf(mast));
    EXPECT_EQ(AlarmCell(mast).data(Qt::DisplayRole).toString(), QStringLiteral("RDS lost"));
    EXPECT_EQ(AlarmCell(mast).data(Qt::ToolTipRole).toString(), QStringLiteral("RDS lost (warning)"));

    // What a screen reader gets from the tree's cell itself.
    QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(rig.Form->Tree());
    ASSERT_NE(tree, nullptr);
    ASSERT_NE(tree->tableInterface(), nullptr);
    bool found = false;
    for (int i = 0; i < tree->childCount() && !found; ++i) {
        QAccessibleInterface* cell = tree->child(i);
        found = cell != nullptr && cell->text(QAccessible::Name) == QStringLiteral("RDS lost (warning)");
    }
    EXPECT_TRUE(found);

    fake.Alarms.Forget(mast->ID());
    EXPECT_EQ(AlarmCell(mast).data(Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(AlarmCell(mast).data(Qt::AccessibleTextRole).toString(), QString());
}

TEST_F(Console, AGroupRowShowsTheWorstOfItsReceivers) {
    EXPECT_EQ(AlarmCell(north).data(Qt::DisplayRole).toString(), QString());
    fake.LoseRds(mast->ID(), NameOf(mast));
    EXPECT_EQ(AlarmCell(north).data(Qt::DisplayRole).toString(), QStringLiteral("RDS lost"));
    EXPECT_EQ(AlarmCell(south).data(Qt::DisplayRole).toString(), QString());
    fake.LoseLink(hill->ID(), NameOf(hill));
    EXPECT_EQ(AlarmCell(north).data(Qt::DisplayRole).toString(), QStringLiteral("Link lost"));
    EXPECT_EQ(AlarmCell(north).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Tx Hill: Link lost (critical); Tx Mast: RDS lost (warning)"));
    EXPECT_EQ(AlarmCell(north).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
              AlarmSeverityIcon(TAlarmSeverity::Critical).cacheKey());
    fake.Receive(hill->ID(), NameOf(hill));
    EXPECT_EQ(AlarmCell(north).data(Qt::DisplayRole).toString(), QStringLiteral("RDS lost"));
    EXPECT_EQ(AlarmCell(north).data(Qt::DecorationRole).value<QIcon>().cacheKey(),
              AlarmSeverityIcon(TAlarmSeverity::Warning).cacheKey());
}

TEST_F(Console, MarkersTakeTheColourOfTheirWorstAlarmAndSayIt) {
    TMap* map = rig.Form->Map();
    map->FlashTimer()->stop();
    if (map->Flash())
        map->DoFlash();
    const auto centre = [&](const TDev* Device) {
        QApplication::processEvents();
        const QImage shot = map->grab().toImage();
        return QColor(shot.pixel(map->ItemViewPos(Marker(Device))));
    };
    const QColor aqua = TColorToQColor(MARKER_AQUA);
    EXPECT_EQ(centre(hill), aqua);

    struct TCase {
        const char* What;
        std::function<void()> Raise;
        QColor Expected;
    };
    const std::vector<TCase> cases = {
        {"warning", [&] { fake.LoseRds(hill->ID(), NameOf(hill)); },
         AlarmSeverityColor(TAlarmSeverity::Warning)},
        {"critical", [&] { fake.LoseLink(hill->ID(), NameOf(hill)); },
         AlarmSeverityColor(TAlarmSeverity::Critical)},
        {"cleared", [&] { fake.Receive(hill->ID(), NameOf(hill)); }, aqua},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        c.Raise();
        EXPECT_EQ(TColorToQColor(Marker(hill)->ShownColor()), c.Expected);
        EXPECT_EQ(centre(hill), c.Expected);
        EXPECT_EQ(centre(mast), aqua);
    }

    // Markers are made anew on every change of the manager; they keep their alarm.
    fake.LoseLink(coast->ID(), NameOf(coast));
    TDev* added = rig.AddDevice(Placed(QStringLiteral("Tx New"), south, 300, 500));
    ASSERT_NE(Marker(added), nullptr);
    EXPECT_EQ(TColorToQColor(Marker(coast)->ShownColor()), AlarmSeverityColor(TAlarmSeverity::Critical));
    EXPECT_EQ(centre(coast), AlarmSeverityColor(TAlarmSeverity::Critical));

    // The map's accessible child of the marker says the alarm after the state.
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(map);
    ASSERT_NE(acc, nullptr);
    const int index = rig.Form->Adaptor()->FindItem(Marker(coast));
    ASSERT_GE(index, 0);
    QAccessibleInterface* child = acc->child(index);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("Tx Coast"));
    EXPECT_TRUE(child->text(QAccessible::Description).endsWith(QStringLiteral("alarm: Link lost (critical)")))
        << child->text(QAccessible::Description).toStdString();
}

TEST_F(Console, TrayShowsTheFleetsWorstState) {
    QSystemTrayIcon* tray = rig.Form->Tray();
    const QString caption = TMainForm::Caption();
    EXPECT_EQ(tray->toolTip(), caption + QStringLiteral("\nNo alarms"));
    const qint64 plain = tray->icon().cacheKey();

    fake.LoseRds(hill->ID(), NameOf(hill));
    EXPECT_EQ(tray->toolTip(), caption + QStringLiteral("\n1 warning"));
    EXPECT_EQ(tray->icon().cacheKey(),
              TrayAlarmIcon(rig.Form->TrayFrame(), TAlarmSeverity::Warning).cacheKey());

    fake.LoseLink(mast->ID(), NameOf(mast));
    fake.LoseRds(coast->ID(), NameOf(coast));
    EXPECT_EQ(tray->toolTip(), caption + QStringLiteral("\n1 critical alarm, 2 warnings"));
    // The badge is the critical one, in the icon's lower right corner, on
    // every frame of the animation.
    rig.Form->TrayTick();
    const QImage badge = tray->icon().pixmap(32, 32).toImage();
    EXPECT_EQ(QColor(badge.pixel(20, 24)), AlarmSeverityColor(TAlarmSeverity::Critical));

    for (TDev* d : {hill, mast, coast})
        fake.Alarms.Forget(d->ID());
    EXPECT_EQ(tray->toolTip(), caption + QStringLiteral("\nNo alarms"));
    EXPECT_EQ(tray->icon().cacheKey(), TrayIcon(rig.Form->TrayFrame()).cacheKey());
    EXPECT_NE(plain, 0);
}

TEST_F(Console, ANotificationPerReceiverAndKindAtMostOncePerInterval) {
    const int64_t interval = fake.Alarms.Settings().NotifyIntervalMs;
    fake.LoseLink(hill->ID(), NameOf(hill));
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].Title, QStringLiteral("Critical alarm: Link lost"));
    EXPECT_EQ(notes[0].Text, QStringLiteral("Tx Hill: Link lost"));
    EXPECT_EQ(notes[0].Severity, TAlarmSeverity::Critical);

    // Flapping within the interval: raised again and again, told once.
    for (int i = 0; i < 5; ++i) {
        fake.Receive(hill->ID(), NameOf(hill));
        fake.LoseLink(hill->ID(), NameOf(hill));
    }
    EXPECT_EQ(notes.size(), 1U);
    // Another kind of the same receiver, and the same kind of another one.
    fake.Receive(hill->ID(), NameOf(hill));
    fake.LoseRds(hill->ID(), NameOf(hill));
    fake.LoseLink(mast->ID(), NameOf(mast));
    EXPECT_EQ(notes.size(), 3U);
    // Once the interval has passed since the last notification, again.
    fake.Alarms.OnLink(hill->ID(), NameOf(hill), false);
    fake.Advance(interval);
    fake.Receive(hill->ID(), NameOf(hill));
    fake.LoseLink(hill->ID(), NameOf(hill));
    EXPECT_EQ(notes.size(), 4U);
    // Clears and acknowledgements are not notified.
    fake.Receive(hill->ID(), NameOf(hill));
    EXPECT_EQ(notes.size(), 4U);
}

TEST_F(Console, NotificationsCarryNoMarkupFromANameOperatorsOrStationsGave) {
    TDev* odd = rig.AddDevice(Placed(QStringLiteral("<b>Tx</b> & <a href=\"x\">y</a>"), south, 200, 600));
    fake.LoseLink(odd->ID(), NameOf(odd));
    ASSERT_EQ(notes.size(), 1U);
    for (const QChar c : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('&')}) {
        EXPECT_FALSE(notes[0].Text.contains(c)) << notes[0].Text.toStdString();
        EXPECT_FALSE(notes[0].Title.contains(c));
    }
    EXPECT_TRUE(notes[0].Text.contains(QStringLiteral("Tx")));
}

TEST_F(Console, RemovingADeviceForgetsItsAlarms) {
    fake.LoseLink(mast->ID(), NameOf(mast));
    const uint32_t id = mast->ID();
    ASSERT_EQ(fake.Alarms.Worst(id), TAlarmSeverity::Critical);
    rig.Select(mast);
    AnswerMessage(QMessageBox::Ok);
    rig.Form->RemoveDevice();
    EXPECT_EQ(rig.Mgr->FindDevice(mast), -1);
    EXPECT_EQ(fake.Alarms.Worst(id), TAlarmSeverity::None);
    EXPECT_EQ(fake.Alarms.Log().back().Event.Change, TAlarmChange::Cleared);
    EXPECT_EQ(rig.Form->Tray()->toolTip(), TMainForm::Caption() + QStringLiteral("\nNo alarms"));
}

TEST_F(Console, ScreenshotsDuringAnAlarm) {
    fake.LoseLink(hill->ID(), NameOf(hill));
    fake.LoseRds(mast->ID(), NameOf(mast));
    fake.LoseLink(coast->ID(), NameOf(coast));
    fake.Receive(coast->ID(), NameOf(coast));
    fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::LinkLost);
    rig.Form->Map()->FlashTimer()->stop();
    if (rig.Form->Map()->Flash())
        rig.Form->Map()->DoFlash();
    QApplication::processEvents();
    EXPECT_TRUE(rig.Form->Tree()->grab().toImage().save(OutputPath(QStringLiteral("alarms_tree.png"))));
    EXPECT_TRUE(rig.Form->Map()->grab().toImage().save(OutputPath(QStringLiteral("alarms_map.png"))));
    EXPECT_TRUE(rig.Form->grab().toImage().save(OutputPath(QStringLiteral("alarms_main_window.png"))));
    TAlarmLogForm* log = rig.Form->AlarmConsole()->ShowLog();
    ASSERT_NE(log, nullptr);
    QApplication::processEvents();
    EXPECT_TRUE(log->grab().toImage().save(OutputPath(QStringLiteral("alarms_log.png"))));
}

} // namespace
