// The main window as a monitoring console, with the fleet's alarms on a fake
// clock fed directly: the tree's alarm column and the sign beside each name,
// what assistive technology reads of them and what their tool tips explain,
// a group's worst, acknowledged alarms apart from new ones, the markers'
// rings around the link's colour, the tray, the rate of desktop
// notifications, and screenshots for people to look at.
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

#include <algorithm>
#include <cmath>

using namespace mwtest;

namespace {

// The device's own thresholds judge its frames, as the feed passes them.
void ConsoleFrame(TFakeAlarms& Fake, const TDev* Device, const RES_RMT_GET_PAR_BASIC& Frame) {
    Fake.Alarms.OnBasic(Device->ID(), Frame, *Device->Config());
    Fake.Advance(100);
}

// A sound station on the receiver, then its carrier below the device's RF
// Low while the link streams on: "RF level low", critical.
void WeakCarrier(TFakeAlarms& Fake, const TDev* Device) {
    Fake.Alarms.OnLink(Device->ID(), Device->Config()->Name.Text(), TLinkSense::Receiving);
    ConsoleFrame(Fake, Device, StationFrame());
    RES_RMT_GET_PAR_BASIC weak = StationFrame();
    weak.rf_lvl = 100; // 10 dBuV
    ConsoleFrame(Fake, Device, weak);
}

// The station is back as it should be: its measurement alarms clear.
void SoundStation(TFakeAlarms& Fake, const TDev* Device) {
    Fake.Alarms.OnLink(Device->ID(), Device->Config()->Name.Text(), TLinkSense::Receiving);
    ConsoleFrame(Fake, Device, StationFrame());
}

// How many pixels of the rectangle are near the colour.
int PixelsNear(const QImage& Image, const QRect& Area, const QColor& Colour) {
    int count = 0;
    const QRect r = Area.intersected(Image.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = Image.pixelColor(x, y);
            if (std::abs(c.red() - Colour.red()) + std::abs(c.green() - Colour.green()) +
                    std::abs(c.blue() - Colour.blue()) <
                60)
                ++count;
        }
    }
    return count;
}

struct Console : ::testing::Test {
    TFakeAlarms fake;
    QTemporaryDir pictures;
    Rig rig;
    TDeviceGroup* north = nullptr;
    TDeviceGroup* south = nullptr;
    TDev* hill = nullptr;
    TDev* mast = nullptr;
    TDev* coast = nullptr;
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
        rig.Form->AlarmConsole()->SetNotifier([this](uint32_t /*DeviceID*/, const QString& Title,
                                                     const QString& Text, TAlarmSeverity Severity) {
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
    // The cell beside which the sign stands: a receiver's alias, a group's name.
    QModelIndex NameCell(const TDev* Device) {
        return rig.Model().IndexOf(Device, TDeviceTreeModel::colAlias);
    }
    QModelIndex NameCell(const TDeviceGroup* Group) { return rig.Model().IndexOf(Group, 0); }
    TNamedMapItem* Marker(const TDev* Device) {
        return dynamic_cast<TNamedMapItem*>(rig.Form->Adaptor()->ItemOf(Device));
    }
    static qint64 IconKey(const QModelIndex& Cell) {
        return Cell.data(Qt::DecorationRole).value<QIcon>().cacheKey();
    }
    // Whether a cell of the tree reads Text to a screen reader.
    bool TreeReads(const QString& Text) {
        QAccessibleInterface* tree = QAccessible::queryAccessibleInterface(rig.Form->Tree());
        if (tree == nullptr || tree->tableInterface() == nullptr)
            return false;
        for (int i = 0; i < tree->childCount(); ++i) {
            QAccessibleInterface* cell = tree->child(i);
            if (cell != nullptr && cell->text(QAccessible::Name) == Text)
                return true;
        }
        return false;
    }
    void ForgetAll() {
        for (const TDev* d : {hill, mast, coast})
            fake.Alarms.Forget(d->ID());
    }
    // The map with its flash stopped on the plain phase.
    TMap* SteadyMap() {
        TMap* map = rig.Form->Map();
        map->FlashTimer()->stop();
        if (map->Flash())
            map->DoFlash();
        return map;
    }
};

TEST_F(Console, AlarmColumnShowsTheWorstAlarmAndListsAllForAssistiveTechnology) {
    EXPECT_EQ(rig.Model().headerData(TDeviceTreeModel::colAlarm, Qt::Horizontal, Qt::DisplayRole).toString(),
              QStringLiteral("Alarm"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QString());
    EXPECT_FALSE(AlarmCell(hill).data(Qt::DecorationRole).isValid());

    fake.LoseRds(hill->ID(), NameOf(hill));
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QStringLiteral("RDS lost"));
    EXPECT_EQ(IconKey(AlarmCell(hill)), AlarmSeverityIcon(TAlarmSeverity::Warning).cacheKey());
    // Two at once: the critical one is shown, both are read out, worst first.
    // Below RF Low the RDS alarm is held as it stands: stale, and why.
    RES_RMT_GET_PAR_BASIC weak = StationFrame(false);
    weak.rf_lvl = 100;
    ConsoleFrame(fake, hill, weak);
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QStringLiteral("RF level low"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("RF level low (critical); "
                             "RDS lost (warning, stale), held back: RF level below the validity floor"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::ToolTipRole).toString(),
              QStringLiteral("RF level low (critical)\n"
                             "RDS lost (warning, stale), held back: RF level below the validity floor"));
    EXPECT_EQ(IconKey(AlarmCell(hill)), AlarmSeverityIcon(TAlarmSeverity::Critical).cacheKey());

    fake.LoseRds(mast->ID(), NameOf(mast));
    EXPECT_EQ(AlarmCell(mast).data(Qt::DisplayRole).toString(), QStringLiteral("RDS lost"));
    EXPECT_EQ(AlarmCell(mast).data(Qt::ToolTipRole).toString(), QStringLiteral("RDS lost (warning)"));

    // What a screen reader gets from the tree's cell itself.
    EXPECT_TRUE(TreeReads(QStringLiteral("RDS lost (warning)")));

    fake.Alarms.Forget(mast->ID());
    EXPECT_EQ(AlarmCell(mast).data(Qt::DisplayRole).toString(), QString());
    EXPECT_EQ(AlarmCell(mast).data(Qt::AccessibleTextRole).toString(), QString());
    EXPECT_FALSE(AlarmCell(mast).data(Qt::ToolTipRole).isValid());
}

TEST_F(Console, TheWorstAlarmIsInSightBesideTheNameAtTheWindowsFirstSize) {
    // The window as a first start opens it; the alarm column lies beyond the
    // tree's right edge there.
    const TConfigData& first = DefaultConfigData();
    rig.Form->resize(first.APP_Width, first.APP_Height);
    QTreeView* tree = rig.Form->Tree();
    ASSERT_TRUE(QTest::qWaitFor([&] { return rig.Form->width() == first.APP_Width; }, 10000));
    fake.LoseLink(hill->ID(), NameOf(hill));
    QApplication::processEvents();

    const QRect view = tree->viewport()->rect();
    const QImage shot = tree->viewport()->grab().toImage();
    EXPECT_TRUE(
        rig.Form->grab().toImage().save(OutputPath(QStringLiteral("alarms_main_window_first_size.png"))));
    const QColor red = AlarmSeverityColor(TAlarmSeverity::Critical);
    // The sign stands at the left of the receiver's alias and of its group's
    // name, inside the viewport, and is painted there.
    for (const QModelIndex& cell : {NameCell(hill), NameCell(north)}) {
        SCOPED_TRACE(cell.data(Qt::DisplayRole).toString().toStdString());
        EXPECT_EQ(IconKey(cell), AlarmSeverityIcon(TAlarmSeverity::Critical).cacheKey());
        const QRect rect = tree->visualRect(cell);
        const QRect signArea(rect.left(), rect.top(), 40, rect.height());
        EXPECT_TRUE(view.contains(signArea)) << rect.left() << " " << view.width();
        EXPECT_GT(PixelsNear(shot, signArea, red), 20);
    }
    EXPECT_EQ(PixelsNear(shot, tree->visualRect(NameCell(mast)), red), 0);

    // A screen reader hears the alarm with the name, first in the row.
    EXPECT_EQ(NameCell(hill).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Tx Hill; alarm: Link lost (critical)"));
    EXPECT_EQ(NameCell(north).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("North [2]; alarm: Tx Hill: Link lost (critical)"));
    EXPECT_EQ(NameCell(mast).data(Qt::AccessibleTextRole).toString(), QStringLiteral("Tx Mast"));
    EXPECT_TRUE(TreeReads(QStringLiteral("Tx Hill; alarm: Link lost (critical)")));
    EXPECT_TRUE(TreeReads(QStringLiteral("North [2]; alarm: Tx Hill: Link lost (critical)")));
    // The display keeps the name alone.
    EXPECT_EQ(NameCell(hill).data(Qt::DisplayRole).toString(), QStringLiteral("Tx Hill"));
}

TEST_F(Console, ToolTipsListEachAlarmsStateAndTheAlarmsThatAreOff) {
    // Acknowledged and stale: the RDS alarm stands while the link is gone.
    fake.LoseRds(hill->ID(), NameOf(hill));
    fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::RDSLost);
    fake.Alarms.OnLink(hill->ID(), NameOf(hill), TLinkSense::Lost);
    fake.Advance(100);
    const QStringList lines = {
        QStringLiteral("Link lost (critical)"),
        QStringLiteral("RDS lost (warning, acknowledged, stale), held back: the link is not receiving")};
    EXPECT_EQ(AlarmCell(hill).data(Qt::ToolTipRole).toString(), lines.join(QLatin1Char('\n')));
    EXPECT_EQ(AlarmCell(hill).data(Qt::AccessibleTextRole).toString(), lines.join(QStringLiteral("; ")));
    EXPECT_EQ(NameCell(hill).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Tx Hill\n") + lines.join(QLatin1Char('\n')));
    // The group's tool tip names each receiver with its alarms.
    EXPECT_EQ(AlarmCell(north).data(Qt::ToolTipRole).toString(),
              QStringLiteral("Tx Hill: Link lost (critical), RDS lost (warning, acknowledged, stale)"));
    EXPECT_EQ(
        NameCell(north).data(Qt::ToolTipRole).toString(),
        QStringLiteral("North\nTx Hill: Link lost (critical), RDS lost (warning, acknowledged, stale)"));

    // A pilot limit that is no usable number turns the pilot alarms off for
    // the device instead of raising them on every frame; the tool tip says so.
    const QString off =
        QStringLiteral("Pilot injection at its limit is off: PILOT Max is not a usable number\n"
                       "Pilot injection near its limit is off: PILOT Max is not a usable number");
    struct TCase {
        const char* Name;
        double PilotMax;
        bool Raises;
    };
    const TCase cases[] = {
        {"Tx NaN", std::nan(""), false},
        {"Tx Zero", 0.0, false},
        {"Tx Sound", 7.5, true},
    };
    int y = 450;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TDeviceConfig config = Placed(QString::fromLatin1(c.Name), south, 600, y += 60);
        config.PILOTMax = c.PilotMax;
        TDev* dev = rig.AddDevice(config);
        fake.Alarms.OnLink(dev->ID(), NameOf(dev), TLinkSense::Receiving);
        RES_RMT_GET_PAR_BASIC hot = StationFrame();
        hot.pilot_lvl = 900; // 9 kHz, over any usable PILOT Max here
        ConsoleFrame(fake, dev, hot);
        ConsoleFrame(fake, dev, hot);
        const std::vector<TAlarmKind> active = fake.Alarms.Active(dev->ID());
        const bool pilot = std::find(active.begin(), active.end(), TAlarmKind::PilotLimit) != active.end();
        EXPECT_EQ(pilot, c.Raises);
        if (c.Raises) {
            EXPECT_EQ(AlarmCell(dev).data(Qt::ToolTipRole).toString(),
                      QStringLiteral("Pilot injection at its limit (critical)"));
        } else {
            EXPECT_TRUE(active.empty());
            EXPECT_EQ(AlarmCell(dev).data(Qt::DisplayRole).toString(), QString());
            EXPECT_FALSE(AlarmCell(dev).data(Qt::DecorationRole).isValid());
            EXPECT_EQ(AlarmCell(dev).data(Qt::ToolTipRole).toString(), off);
            EXPECT_EQ(AlarmCell(dev).data(Qt::AccessibleTextRole).toString(),
                      QString(off).replace(QLatin1Char('\n'), QStringLiteral("; ")));
            EXPECT_EQ(NameCell(dev).data(Qt::ToolTipRole).toString(), NameOf(dev) + QLatin1Char('\n') + off);
        }
    }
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

TEST_F(Console, MarkersKeepTheLinksColourAndRingTheirAlarm) {
    TMap* map = SteadyMap();
    const QColor lime = TColorToQColor(MARKER_LIME);
    const QColor red = AlarmSeverityColor(TAlarmSeverity::Critical);
    const QColor amber = AlarmSeverityColor(TAlarmSeverity::Warning);
    // The pixel Dx, Dy from the marker square's top left corner, on screen.
    const auto at = [&](const TDev* Device, int Dx, int Dy) {
        QApplication::processEvents();
        const QImage shot = map->grab().toImage();
        const QPoint centre = map->ItemViewPos(Marker(Device));
        return QColor(shot.pixel(centre.x() - 10 + Dx, centre.y() - 10 + Dy));
    };
    // How many pixels of the outer ring's top edge are in the colour.
    const auto topEdge = [&](const TDev* Device, const QColor& Colour) {
        int n = 0;
        for (int x = 1; x <= 18; ++x)
            n += at(Device, x, 1) == Colour ? 1 : 0;
        return n;
    };
    // Streaming receivers: the device manager's adaptor paints them lime.
    Marker(hill)->SetColor(MARKER_LIME);
    Marker(mast)->SetColor(MARKER_LIME);
    EXPECT_EQ(at(hill, 10, 10), lime);
    EXPECT_EQ(topEdge(hill, QColor(Qt::white)), 18);

    // The streaming receiver whose carrier is weak stays lime inside a
    // double ring: told apart from one whose link is gone.
    WeakCarrier(fake, hill);
    EXPECT_EQ(at(hill, 10, 10), lime);
    EXPECT_EQ(at(hill, 10, 1), red);
    EXPECT_EQ(at(hill, 10, 2), QColor(Qt::white));
    EXPECT_EQ(at(hill, 10, 3), red);
    EXPECT_EQ(topEdge(hill, red), 18);
    // A warning: a single ring.
    fake.LoseRds(mast->ID(), NameOf(mast));
    EXPECT_EQ(at(mast, 10, 10), lime);
    EXPECT_EQ(at(mast, 10, 1), QColor(Qt::white));
    EXPECT_EQ(at(mast, 10, 2), amber);
    EXPECT_EQ(at(mast, 10, 3), amber);
    EXPECT_EQ(at(coast, 10, 1), QColor(Qt::white));

    // Acknowledged: the ring is dashed, the centre still the link's.
    fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::RFLow);
    EXPECT_EQ(at(hill, 10, 10), lime);
    const int dashes = topEdge(hill, red);
    EXPECT_GT(dashes, 5);
    EXPECT_LT(dashes, 13);
    EXPECT_EQ(topEdge(hill, red) + topEdge(hill, QColor(Qt::white)), 18);

    // Markers are made anew on every change of the manager; they keep their
    // alarm as it is, acknowledged or not.
    TDev* added = rig.AddDevice(Placed(QStringLiteral("Tx New"), south, 300, 500));
    ASSERT_NE(Marker(added), nullptr);
    EXPECT_EQ(Marker(hill)->AlarmRing(), TMarkerRing::Double);
    EXPECT_TRUE(Marker(hill)->AlarmAcknowledged());
    EXPECT_EQ(Marker(mast)->AlarmRing(), TMarkerRing::Single);
    EXPECT_FALSE(Marker(mast)->AlarmAcknowledged());
    EXPECT_EQ(topEdge(hill, red), dashes);

    // The map's accessible child of the marker says the alarm after the state.
    QAccessibleInterface* acc = QAccessible::queryAccessibleInterface(map);
    ASSERT_NE(acc, nullptr);
    const int index = rig.Form->Adaptor()->FindItem(Marker(hill));
    ASSERT_GE(index, 0);
    QAccessibleInterface* child = acc->child(index);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->text(QAccessible::Name), QStringLiteral("Tx Hill"));
    EXPECT_EQ(child->text(QAccessible::Description),
              Marker(hill)->StatusText() + QStringLiteral("; alarm: RF level low (critical, acknowledged)"));

    // Cleared: the ring goes, the description is the state alone.
    Marker(hill)->SetColor(MARKER_LIME);
    SoundStation(fake, hill);
    EXPECT_EQ(topEdge(hill, QColor(Qt::white)), 18);
    EXPECT_EQ(at(hill, 10, 10), lime);
    EXPECT_EQ(acc->child(rig.Form->Adaptor()->FindItem(Marker(hill)))->text(QAccessible::Description),
              Marker(hill)->StatusText());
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

TEST_F(Console, TrayCountsAcknowledgedAlarmsApart) {
    QSystemTrayIcon* tray = rig.Form->Tray();
    const QString caption = TMainForm::Caption() + QLatin1Char('\n');
    struct TStep {
        const char* What;
        std::function<void()> Act;
        const char* Tip;
        TAlarmSeverity Badge;
        bool BadgeAcknowledged;
    };
    const std::vector<TStep> steps = {
        {"a weak carrier", [&] { WeakCarrier(fake, hill); }, "1 critical alarm", TAlarmSeverity::Critical,
         false},
        {"a lost link", [&] { fake.LoseLink(mast->ID(), NameOf(mast)); }, "2 critical alarms",
         TAlarmSeverity::Critical, false},
        {"lost RDS", [&] { fake.LoseRds(coast->ID(), NameOf(coast)); }, "2 critical alarms, 1 warning",
         TAlarmSeverity::Critical, false},
        {"one critical seen", [&] { fake.Alarms.Acknowledge(mast->ID(), TAlarmKind::LinkLost); },
         "2 critical alarms (1 acknowledged), 1 warning", TAlarmSeverity::Critical, false},
        {"both critical seen", [&] { fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::RFLow); },
         "2 critical alarms (all acknowledged), 1 warning", TAlarmSeverity::Critical, true},
        {"the warning seen", [&] { fake.Alarms.Acknowledge(coast->ID(), TAlarmKind::RDSLost); },
         "2 critical alarms (all acknowledged), 1 warning (acknowledged)", TAlarmSeverity::Critical, true},
        {"one cleared", [&] { SoundStation(fake, hill); },
         "1 critical alarm (acknowledged), 1 warning (acknowledged)", TAlarmSeverity::Critical, true},
        {"a new one", [&] { WeakCarrier(fake, hill); },
         "2 critical alarms (1 acknowledged), 1 warning (acknowledged)", TAlarmSeverity::Critical, false},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.What);
        step.Act();
        EXPECT_EQ(tray->toolTip(), caption + QString::fromUtf8(step.Tip));
        rig.Form->TrayTick();
        EXPECT_EQ(tray->icon().cacheKey(),
                  TrayAlarmIcon(rig.Form->TrayFrame(), step.Badge, step.BadgeAcknowledged).cacheKey());
    }
    // The badges differ: hollow once seen.
    EXPECT_NE(TrayAlarmIcon(0, TAlarmSeverity::Critical, true).cacheKey(),
              TrayAlarmIcon(0, TAlarmSeverity::Critical, false).cacheKey());
    const QImage fresh = TrayAlarmIcon(0, TAlarmSeverity::Critical, false).pixmap(32, 32).toImage();
    const QImage seen = TrayAlarmIcon(0, TAlarmSeverity::Critical, true).pixmap(32, 32).toImage();
    const QColor red = AlarmSeverityColor(TAlarmSeverity::Critical);
    EXPECT_LT(PixelsNear(seen, QRect(16, 16, 16, 16), red) * 2,
              PixelsNear(fresh, QRect(16, 16, 16, 16), red));
}

TEST_F(Console, AcknowledgedAlarmsLookApartInTheTree) {
    WeakCarrier(fake, hill);
    const qint64 fresh = AlarmSeverityIcon(TAlarmSeverity::Critical).cacheKey();
    const qint64 seen = AlarmSeverityIcon(TAlarmSeverity::Critical, true).cacheKey();
    EXPECT_NE(fresh, seen);
    for (const QModelIndex& cell : {NameCell(hill), AlarmCell(hill), NameCell(north), AlarmCell(north)})
        EXPECT_EQ(IconKey(cell), fresh);
    EXPECT_EQ(NameCell(hill).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Tx Hill; alarm: RF level low (critical)"));

    fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::RFLow);
    for (const QModelIndex& cell : {NameCell(hill), AlarmCell(hill), NameCell(north), AlarmCell(north)})
        EXPECT_EQ(IconKey(cell), seen);
    EXPECT_EQ(AlarmCell(hill).data(Qt::DisplayRole).toString(), QStringLiteral("RF level low"));
    // Below RF Low the alarms that judge reception are held back: said too.
    EXPECT_EQ(AlarmCell(hill).data(Qt::ToolTipRole).toString(),
              QStringLiteral("RF level low (critical, acknowledged)\n"
                             "Other alarms held back: RF level below the validity floor"));
    EXPECT_EQ(AlarmCell(hill).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("RF level low (critical, acknowledged); "
                             "Other alarms held back: RF level below the validity floor"));
    EXPECT_EQ(NameCell(hill).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Tx Hill; alarm: RF level low (critical, acknowledged)"));
    EXPECT_EQ(NameCell(north).data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("North [2]; alarm: Tx Hill: RF level low (critical, acknowledged)"));

    // The hollow sign: little of the severity's colour left inside.
    const QColor red = AlarmSeverityColor(TAlarmSeverity::Critical);
    const QImage freshImage = AlarmSeverityIcon(TAlarmSeverity::Critical).pixmap(16, 16).toImage();
    const QImage seenImage = AlarmSeverityIcon(TAlarmSeverity::Critical, true).pixmap(16, 16).toImage();
    EXPECT_LT(PixelsNear(seenImage, QRect(4, 4, 8, 8), red), 4);
    EXPECT_GT(PixelsNear(freshImage, QRect(4, 4, 8, 8), red), 30);
    // Every sign side by side, for people to look at.
    QImage signs(80, 20, QImage::Format_ARGB32);
    signs.fill(Qt::white);
    QPainter p(&signs);
    int x = 2;
    for (const TAlarmSeverity severity : {TAlarmSeverity::Critical, TAlarmSeverity::Warning})
        for (const bool acknowledged : {false, true}) {
            p.drawPixmap(x, 2, AlarmSeverityIcon(severity, acknowledged).pixmap(16, 16));
            x += 20;
        }
    p.end();
    EXPECT_TRUE(signs.scaled(signs.size() * 6).save(OutputPath(QStringLiteral("alarm_signs.png"))));
}

TEST_F(Console, AGroupLooksAcknowledgedOnlyWhenAllOfItsWorstAlarmsAre) {
    struct TCase {
        const char* What;
        std::function<void()> Raise;
        TAlarmSeverity Severity;
        bool Acknowledged;
        const char* Shown; // the group's alarm column
    };
    const auto seenLinkLost = [&] {
        fake.LoseLink(hill->ID(), NameOf(hill));
        fake.Alarms.Acknowledge(hill->ID(), TAlarmKind::LinkLost);
    };
    const std::vector<TCase> cases = {
        {"a new critical beside a seen one",
         [&] {
             seenLinkLost();
             WeakCarrier(fake, mast);
         },
         TAlarmSeverity::Critical, false, "RF level low"},
        {"every critical seen",
         [&] {
             seenLinkLost();
             WeakCarrier(fake, mast);
             fake.Alarms.Acknowledge(mast->ID(), TAlarmKind::RFLow);
         },
         TAlarmSeverity::Critical, true, "Link lost"},
        {"a new warning below a seen critical",
         [&] {
             seenLinkLost();
             fake.LoseRds(mast->ID(), NameOf(mast));
         },
         TAlarmSeverity::Critical, true, "Link lost"},
        {"a seen warning alone",
         [&] {
             fake.LoseRds(mast->ID(), NameOf(mast));
             fake.Alarms.Acknowledge(mast->ID(), TAlarmKind::RDSLost);
         },
         TAlarmSeverity::Warning, true, "RDS lost"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        ForgetAll();
        c.Raise();
        const qint64 expected = AlarmSeverityIcon(c.Severity, c.Acknowledged).cacheKey();
        EXPECT_EQ(IconKey(AlarmCell(north)), expected);
        EXPECT_EQ(IconKey(NameCell(north)), expected);
        EXPECT_EQ(AlarmCell(north).data(Qt::DisplayRole).toString(), QString::fromUtf8(c.Shown));
        EXPECT_FALSE(NameCell(south).data(Qt::DecorationRole).isValid());
    }
}

TEST_F(Console, ANotificationPerReceiverAndKindAtMostOncePerInterval) {
    const int64_t interval = fake.Alarms.Settings().NotifyIntervalMs;
    // Raises told, and clears told (a clear is told when its raise was).
    const auto told = [this](bool Clears) {
        return std::count_if(notes.begin(), notes.end(), [Clears](const auto& n) {
            return n.Text.endsWith(QStringLiteral(" cleared")) == Clears;
        });
    };
    fake.LoseLink(hill->ID(), NameOf(hill));
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0].Title, QStringLiteral("Critical alarm: Link lost"));
    EXPECT_EQ(notes[0].Text, QStringLiteral("Tx Hill: Link lost"));
    EXPECT_EQ(notes[0].Severity, TAlarmSeverity::Critical);

    // Flapping within the interval: raised again and again, told once, and
    // the clear of the raise that was told.
    for (int i = 0; i < 5; ++i) {
        fake.Receive(hill->ID(), NameOf(hill));
        fake.LoseLink(hill->ID(), NameOf(hill));
    }
    EXPECT_EQ(told(false), 1);
    EXPECT_EQ(told(true), 1);
    // Another kind of the same receiver, and the same kind of another one.
    fake.Receive(hill->ID(), NameOf(hill));
    fake.LoseRds(hill->ID(), NameOf(hill));
    fake.LoseLink(mast->ID(), NameOf(mast));
    EXPECT_EQ(told(false), 3);
    EXPECT_EQ(told(true), 1);
    // Once the interval has passed since the last notification, again.
    fake.Alarms.OnLink(hill->ID(), NameOf(hill), false);
    fake.Advance(interval);
    fake.Receive(hill->ID(), NameOf(hill));
    fake.LoseLink(hill->ID(), NameOf(hill));
    EXPECT_EQ(told(false), 4);
    // Its clear is told; an acknowledgement is not.
    fake.Alarms.Acknowledge(mast->ID(), TAlarmKind::LinkLost);
    fake.Receive(hill->ID(), NameOf(hill));
    EXPECT_EQ(told(false), 4);
    EXPECT_EQ(told(true), 2);
    EXPECT_EQ(notes.back().Text, QStringLiteral("Tx Hill: Link lost cleared"));
}

TEST_F(Console, NotificationsCarryNoMarkupFromANameOperatorsOrStationsGave) {
    TDev* odd = rig.AddDevice(Placed(QStringLiteral("<b>Tx</b> & <a href=\"x\">y</a>"), south, 200, 600));
    fake.LoseLink(odd->ID(), NameOf(odd));
    ASSERT_EQ(notes.size(), 1U);
    // The console tells the name as it is; each way to the desktop makes it
    // safe for itself (the service's body markup: DesktopNotifications).
    EXPECT_TRUE(notes[0].Text.startsWith(NameOf(odd))) << notes[0].Text.toStdString();
    // The tray's message, which the platform may pass on unread.
    const QString tray = NotificationText(notes[0].Text);
    for (const QChar c : {QLatin1Char('<'), QLatin1Char('>'), QLatin1Char('&')})
        EXPECT_FALSE(tray.contains(c)) << tray.toStdString();
    EXPECT_TRUE(tray.contains(QStringLiteral("Tx")));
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
