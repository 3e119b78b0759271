// The map area of the main window: the map picture, zoom, markers, the
// balloon, requests from device windows, the tray and the settings dialog.
#include "mainwin_test_support.h"

#include "ChartLogo.h"
#include "MainPictures.h"

#include <QMenu>
#include <QSplitter>
#include <QWheelEvent>

using namespace mwtest;

namespace {

// Saves the image under Name in Dir and returns the full path; a failed save only marks the test
// failed, so the path is still returned and the caller's load of it then fails.
QString SavePicture(const QTemporaryDir& Dir, const QImage& Image, const char* Name) {
    const QString path = Dir.filePath(QString::fromLatin1(Name));
    EXPECT_TRUE(Image.save(path));
    return path;
}

// Each test starts with a 900 by 700 site plan loaded as the map, a group "North" and one device
// "Tx Hill" in it; members are destroyed in reverse order, so the Rig goes before the picture
// folder.
struct MapRig : ::testing::Test {
    QTemporaryDir pictures;
    Rig rig;
    TDeviceGroup* group = nullptr;
    TDev* dev = nullptr;
    void SetUp() override {
        // A fatal failure here skips the test body, so no test runs without a map.
        ASSERT_TRUE(rig.Form->NewMapFromFile(SavePicture(pictures, SitePlan(900, 700), "plan.png")));
        group = rig.AddGroup(QStringLiteral("North"));
        dev = rig.AddDevice(QStringLiteral("Tx Hill"), group);
    }
    // Looked up on every call, so it follows the adaptor's current marker; the dynamic_cast yields
    // null if the marker is not a TNamedMapItem.
    TNamedMapItem* Item() { return dynamic_cast<TNamedMapItem*>(rig.Form->Adaptor()->ItemOf(dev)); }
};

TEST_F(MapRig, NewMapIsStoredAsBitmapAndClearMapDisablesZoom) {
    // "BM" is the signature that opens a BMP file, so the PNG was converted before it was stored.
    EXPECT_TRUE(rig.DM->Map().startsWith("BM"));
    EXPECT_FALSE(rig.Form->Map()->Empty());
    // The colour action is listed with the zoom actions because all four need a picture and must
    // go dark once the map is cleared.
    const TMainForm::TAction zoomActions[] = {TMainForm::acZoomInMap, TMainForm::ac100Map,
                                              TMainForm::acZoomOutMap, TMainForm::acColorMap};
    for (auto a : zoomActions)
        EXPECT_TRUE(rig.Form->Action(a)->isEnabled()) << a;
    QString text;
    AnswerMessage(QMessageBox::Ok, &text);
    rig.Form->ClearMap();
    EXPECT_EQ(text, QStringLiteral("Are You Sure?"));
    EXPECT_TRUE(rig.Form->Map()->Empty());
    EXPECT_TRUE(rig.DM->Map().isEmpty());
    for (auto a : zoomActions)
        EXPECT_FALSE(rig.Form->Action(a)->isEnabled()) << a;
    // New Map stays enabled with an empty map, so a picture can be loaded again.
    EXPECT_TRUE(rig.Form->Action(TMainForm::acNewMap)->isEnabled());
}

TEST_F(MapRig, UnreadablePictureLeavesTheMapAsItWas) {
    // The stored bytes are copied first so the failed load can be shown to leave them unchanged.
    const QByteArray before = rig.DM->Map();
    QFile junk(pictures.filePath(QStringLiteral("junk.png")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a picture");
    junk.close();
    QString text;
    AnswerMessage(QMessageBox::Ok, &text);
    EXPECT_FALSE(rig.Form->NewMapFromFile(junk.fileName()));
    EXPECT_FALSE(text.isEmpty());
    EXPECT_EQ(rig.DM->Map(), before);
}

TEST_F(MapRig, ZoomStepsByActionAndWheelWithinTheLimits) {
    TMap* map = rig.Form->Map();
    // Sends a synthetic wheel event at view point 50,50 with a vertical angle delta of Dy; 120 is
    // one standard wheel notch.
    const auto wheel = [map](int Dy) {
        QWheelEvent e(QPointF(50, 50), QPointF(map->mapToGlobal(QPoint(50, 50))), QPoint(), QPoint(0, Dy),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(map, &e);
    };
    // Trace: one notch up takes 100 to 110, then two notches down take 110 to 100 to 90, so each
    // notch steps the zoom by 10.
    wheel(120);
    EXPECT_EQ(map->Zoom(), 110);
    wheel(-120);
    wheel(-120);
    EXPECT_EQ(map->Zoom(), 90);
    // Thirty steps of Zoom In would pass any limit; the zoom stops at 300 and the action is
    // disabled at the top.
    for (int i = 0; i < 30; ++i)
        rig.Form->Action(TMainForm::acZoomInMap)->trigger();
    EXPECT_EQ(map->Zoom(), 300);
    EXPECT_FALSE(rig.Form->Action(TMainForm::acZoomInMap)->isEnabled());
    rig.Form->Action(TMainForm::ac100Map)->trigger();
    EXPECT_EQ(map->Zoom(), 100);
    QAction* colour = rig.Form->Action(TMainForm::acColorMap);
    // The action's label names the mode it switches to, so it flips once the map turns grey.
    EXPECT_EQ(colour->text(), QStringLiteral("&Grayscale Map"));
    colour->trigger();
    EXPECT_TRUE(map->GrayScale());
    EXPECT_EQ(colour->text(), QStringLiteral("&Color Map"));
}

TEST_F(MapRig, HiddenNamesShowWhileHovered) {
    // Hidden names come from the configuration and take effect only through PopulateSettings.
    rig.Config.MAP_HideNames = true;
    rig.Form->PopulateSettings();
    ASSERT_FALSE(Item()->ShowName());
    TMap* map = rig.Form->Map();
    MapHover(*map, map->ItemViewPos(Item()));
    EXPECT_TRUE(Item()->ShowName());
    EXPECT_TRUE(rig.Form->MapBalloon()->Balloon()->isVisible());
    // A point away from the marker ends the hover, and the name hides again.
    MapHover(*map, QPoint(400, 400));
    EXPECT_FALSE(Item()->ShowName());
}

TEST_F(MapRig, TheBalloonIsMadeOnTheFirstHover) {
    TMapBalloon* b = rig.Form->MapBalloon();
    // The balloon is built lazily; a Hide before any hover must not build it.
    EXPECT_FALSE(b->Made());
    b->Hide(); // nothing made, nothing to hide
    EXPECT_FALSE(b->Made());
    // Counting top-level widgets shows that the first hover adds exactly one window, the balloon.
    const auto before = QApplication::topLevelWidgets().size();
    TMap* map = rig.Form->Map();
    MapHover(*map, map->ItemViewPos(Item()));
    ASSERT_TRUE(b->Made());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), before + 1);
    EXPECT_TRUE(b->Balloon()->isVisible());
}

TEST_F(MapRig, BalloonShowsTheDeviceAndItsLinks) {
    // The device's config is copied, changed and given back through SetConfig, as an edit would
    // do.
    TDeviceConfig c = *dev->Config();
    c.USBEnabled = 1;
    c.USBSerial.SetText(QStringLiteral("FT77A"));
    c.TCPEnabled = 1;
    c.TCPDefault = 1;
    // A packed IPv4 address, expected further down as dotted text with the port in the TCP line.
    c.TCPIP = 0xC0A80114;
    c.TCPPort = 1234;
    dev->SetConfig(c);
    TMap* map = rig.Form->Map();
    MapHover(*map, map->ItemViewPos(Item()));
    TMapBalloon* b = rig.Form->MapBalloon();
    EXPECT_EQ(b->Balloon()->Caption(), QStringLiteral("Tx Hill"));
    EXPECT_EQ(b->lbDeviceGroup->text(), QStringLiteral("Group: North"));
    EXPECT_EQ(b->lbDeviceUSB->text(), QStringLiteral("USB: FT77A"));
    EXPECT_TRUE(b->lbDeviceUSB->isEnabled());
    EXPECT_EQ(b->lbDeviceCOM->text(), QStringLiteral("COM: N/A"));
    EXPECT_FALSE(b->lbDeviceCOM->isEnabled());
    EXPECT_EQ(b->lbDeviceIP->text(), QStringLiteral("TCP: 192.168.1.20:1234"));
    // The default link, TCP here, is drawn in green; COM is not enabled, so its label reads N/A
    // and is disabled.
    EXPECT_EQ(b->lbDeviceIP->palette().color(QPalette::WindowText), QColor(0x00, 0x80, 0x00));
    EXPECT_EQ(b->lbDeviceConnect->text(), QStringLiteral("Connect"));
    EXPECT_EQ(b->lbDeviceLock->text(), QStringLiteral("Lock"));
    EXPECT_EQ(b->lbDeviceView->accessibleName(), QStringLiteral("View"));
    // A click on Lock hides the balloon and sets Locked in the device's config.
    b->lbDeviceLock->click();
    EXPECT_FALSE(b->Balloon()->isVisible());
    EXPECT_EQ(+dev->Config()->Locked, 1);
}

TEST_F(MapRig, BalloonLinkAfterItsDeviceWasRemovedDoesNothing) {
    TMap* map = rig.Form->Map();
    MapHover(*map, map->ItemViewPos(Item()));
    TMapBalloon* b = rig.Form->MapBalloon();
    ASSERT_TRUE(b->Balloon()->isVisible());
    // Removed by another path while the balloon shows: it hides.
    rig.DM->RemoveDevice(*dev);
    rig.Mgr->RemoveDevice(dev);
    EXPECT_FALSE(b->Balloon()->isVisible());
    // A click on a link now finds no device (the sanitizer build proves
    // nothing freed is touched).
    for (QPushButton* link : {b->lbDeviceLock, b->lbDeviceConnect, b->lbDeviceView})
        link->click();
    EXPECT_EQ(rig.Mgr->Count(), 0);
}

TEST_F(MapRig, DraggedMarkerPositionIsStored) {
    TMap* map = rig.Form->Map();
    const QPoint from = map->ItemViewPos(Item());
    const QPoint to = from + QPoint(60, 40);
    // Press, move with the left button held, then release: a full drag by 60,40.
    MapMouse(*map, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton);
    MapMouse(*map, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
    MapMouse(*map, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton);
    // The stored position is the marker's start plus the 60,40 drag, and the drag also selects the
    // device.
    EXPECT_EQ(+dev->Config()->MapX, 160);
    EXPECT_EQ(+dev->Config()->MapY, 140);
    EXPECT_EQ(rig.GetSelectedDevice(), dev);
    // After the restart the marker is rebuilt from the stored record, so it stands at the dragged
    // place.
    rig.Restart();
    TDev* back = rig.DeviceNamed(QStringLiteral("Tx Hill"));
    TMapItem* item = rig.Form->Adaptor()->ItemOf(back);
    EXPECT_EQ(item->X(), 160);
    EXPECT_EQ(item->Y(), 140);
}

TEST_F(MapRig, ChoosingADeviceNodeActivatesItsMarkerAndRequestsAreChecked) {
    TDev* other = rig.AddDevice(QStringLiteral("Tx Valley"), group);
    // Selecting the other device first makes the active marker change when dev is chosen.
    rig.Select(other);
    rig.Select(dev);
    EXPECT_EQ(rig.Form->Map()->ActiveItem(), Item());
    // Cleared so that the request checks below start from no active marker.
    rig.Form->Map()->SetActiveItem(nullptr);
    // "Show on map" from a device window; a chart or a stranger is no device.
    TDev stranger;
    rig.Form->OnFormRequest(TDeviceFormRequestSubject(&stranger), dfrShowOnMap);
    EXPECT_EQ(rig.Form->Map()->ActiveItem(), nullptr);
    rig.Form->OnFormRequest(TDeviceFormRequestSubject(static_cast<QObject*>(rig.Form.get())), dfrShowOnMap);
    EXPECT_EQ(rig.Form->Map()->ActiveItem(), nullptr);
    rig.Form->OnFormRequest(TDeviceFormRequestSubject(dev), dfrShowOnMap);
    EXPECT_EQ(rig.Form->Map()->ActiveItem(), Item());
    // "Store" writes the device's record.
    dev->Config()->RefreshRateB = 7;
    rig.Form->OnFormRequest(TDeviceFormRequestSubject(dev), dfrStoreDevice);
    TDeviceConfig stored{};
    ASSERT_TRUE(
        DeviceConfigFromBytes(rig.DM->Device(rig.DM->FindDevice(int32_t(dev->ID())))->Config, stored));
    EXPECT_EQ(+stored.RefreshRateB, 7);
}

TEST_F(MapRig, TrayMenuIsDetachedWhileAModalDialogIsOpen) {
    // The tray menu is attached before the dialog, detached while it is modal, and attached again
    // after it; the last step may take a turn of the event loop, hence the wait.
    ASSERT_TRUE(rig.Form->TrayMenuAttached());
    bool attachedDuring = true;
    WhenModal([&attachedDuring, this](QWidget* w) {
        attachedDuring = rig.Form->TrayMenuAttached();
        // Cancel answers the question, so ClearMap leaves the map in place.
        qobject_cast<QMessageBox*>(w)->button(QMessageBox::Cancel)->click();
    });
    rig.Form->ClearMap();
    EXPECT_FALSE(attachedDuring);
    EXPECT_TRUE(QTest::qWaitFor([this] { return rig.Form->TrayMenuAttached(); }, 5000));
    EXPECT_FALSE(rig.Form->Map()->Empty());
    // The tray menu's entries.
    QStringList texts;
    // Separators are written as "-", so the menu's whole layout is compared as one list.
    for (QAction* a : rig.Form->TrayMenu()->actions())
        texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(texts,
              (QStringList{"&Restore", "-", "&Settings", "-", "&About", "&Help Contents", "-", "E&xit"}));
    // Nothing is changing: a stray step of the animation comes back to rest.
    rig.Form->TrayTick();
    EXPECT_EQ(rig.Form->TrayFrame(), 0);
    EXPECT_FALSE(rig.Form->TrayAnimating());
}

TEST_F(MapRig, LayoutIsAppliedAgainAfterTheSettingsDialogEvenOnCancel) {
    rig.Config.APP_MapSplitDir = 0;
    rig.Form->PopulateSettings();
    EXPECT_EQ(rig.Form->Splitter()->orientation(), Qt::Horizontal);
    // The stub changes the config and returns false, as a cancel would; the layout is still
    // applied again from the changed values, so the split turns vertical and names hide.
    rig.Form->SetSettingsDialog([](QWidget*, TConfigData& Config) {
        Config.APP_MapSplitDir = 1;
        Config.APP_MapSplitH = 180;
        Config.MAP_HideNames = true;
        return false;
    });
    rig.Form->Action(TMainForm::acSettings)->trigger();
    EXPECT_EQ(rig.Form->Splitter()->orientation(), Qt::Vertical);
    EXPECT_FALSE(Item()->ShowName());
    // The tree's new height settles only after layout events, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([this] { return rig.Tree().height() >= 100; }, 2000));
}

TEST(ChartLogo, PlacedInTheTopRightCornerOfThePlot) {
    const QRect plot(40, 20, 600, 300);
    // Screen logo: its right edge is 10 in from the plot's right (40+600-10 = 630) and its top is
    // 10 below the plot's top (20+10 = 30).
    const QRect screen = ChartLogoRect(plot, CHART_TAG_SCREEN);
    EXPECT_EQ(screen.size(), RasterLogo().size());
    EXPECT_EQ(screen.left() + screen.width(), 40 + 600 - 10);
    EXPECT_EQ(screen.top(), 30);
    const QRect print = ChartLogoRect(plot, CHART_TAG_PRINT);
    // Print logo: 70 by 25, placed 5 in from the right and 5 down, so its left is 40+600-5-70 =
    // 565 and its top 25.
    EXPECT_EQ(print, QRect(40 + 600 - 5 - 70, 25, 70, 25));
    // A tag that is neither screen nor print gives an empty rectangle.
    EXPECT_TRUE(ChartLogoRect(plot, 2).isEmpty());
    // Drawn where it says: the screen logo's pixels land inside its rectangle only.
    QImage chart(700, 400, QImage::Format_ARGB32);
    chart.fill(Qt::white);
    QPainter p(&chart);
    DrawChartLogo(p, plot, CHART_TAG_SCREEN);
    p.end();
    int inked = 0;
    // Every non-white pixel must lie inside the screen rectangle, and more than 100 of them show
    // that something was drawn.
    for (int y = 0; y < chart.height(); ++y)
        for (int x = 0; x < chart.width(); ++x)
            if (chart.pixel(x, y) != QColor(Qt::white).rgb()) {
                EXPECT_TRUE(screen.contains(x, y)) << x << "," << y;
                ++inked;
            }
    EXPECT_GT(inked, 100);
}

TEST(MainPictures, EveryPictureIsDrawnAndSwitchingPairsDiffer) {
    // Each picture index below Count must render a non-null 32 pixel image.
    for (int i = 0; i < static_cast<int>(TMainPicture::Count); ++i)
        EXPECT_FALSE(MainIcon(static_cast<TMainPicture>(i)).pixmap(32).toImage().isNull()) << i;
    // Pictures that stand for the two states of one toggle must look different.
    const auto differ = [](TMainPicture A, TMainPicture B) {
        return MainIcon(A).pixmap(32).toImage() != MainIcon(B).pixmap(32).toImage();
    };
    EXPECT_TRUE(differ(TMainPicture::Lock, TMainPicture::Unlock));
    EXPECT_TRUE(differ(TMainPicture::Connect, TMainPicture::Disconnect));
    EXPECT_TRUE(differ(TMainPicture::ColorMap, TMainPicture::GrayMap));
    EXPECT_TRUE(differ(TMainPicture::EditNew, TMainPicture::EditEdit));
    // The vector logo's bounds match the 70 by 25 size of the print rectangle.
    EXPECT_EQ(VectorLogo().boundingRect(), QRect(0, 0, 70, 25));
}

} // namespace

#include "SettingsForm.h"

#include <QComboBox>
#include <QRadioButton>

namespace {

// The program's own settings dialog: "OK" takes its choices, and the layout
// follows either way.
TEST(MainFormDialogs, SettingsDialogChoicesApplyOnOK) {
    Rig rig;
    rig.Config.APP_MapSplitDir = 0;
    rig.Form->PopulateSettings();
    WhenModal([](QWidget* w) {
        auto* dlg = qobject_cast<TSettingsForm*>(w);
        ASSERT_NE(dlg, nullptr);
        // The dialog is answered with the map at the bottom and double-click choice 2, then
        // accepted.
        dlg->rbMapBottom->setChecked(true);
        dlg->cbDeviceDblClick->setCurrentIndex(2);
        dlg->accept();
    });
    rig.Form->Action(TMainForm::acSettings)->trigger();
    // OK writes the choices back into the config, and the splitter follows them at once.
    EXPECT_EQ(rig.Config.APP_MapSplitDir, 1);
    EXPECT_EQ(rig.Config.DEV_DblClick, 2);
    EXPECT_EQ(rig.Form->Splitter()->orientation(), Qt::Vertical);
    // The About dialog is rejected so the trigger returns.
    WhenModal([](QWidget* w) { qobject_cast<QDialog*>(w)->reject(); });
    rig.Form->Action(TMainForm::acAbout)->trigger();
}

} // namespace

#include "Chart.h"

namespace {

// A chart asks for the logo from its after-draw pass: the logo lands in the
// plot's top-right corner of what the chart draws.
TEST(MainFormRequests, LogoIsDrawnIntoTheAskingChart) {
    Rig rig;
    TChart chart;
    chart.resize(600, 300);
    // The first after-draw hook sends the logo request with the chart as subject; the second
    // records the plot rectangle of the same pass.
    chart.AddAfterDraw([&rig, &chart](TChartCanvas&) {
        rig.Form->OnFormRequest(TDeviceFormRequestSubject(static_cast<QObject*>(&chart)), dfrDrawLogo);
    });
    QRect plot;
    chart.AddAfterDraw([&plot](TChartCanvas& Canvas) { plot = Canvas.PlotRect; });
    const QImage withLogo = chart.RenderImage();
    ASSERT_FALSE(plot.isEmpty());
    const QRect logo = ChartLogoRect(plot, CHART_TAG_SCREEN);
    int differing = 0;
    // A plain chart of the same size is the baseline; every pixel that differs must lie inside the
    // logo rectangle, and more than 100 must differ.
    TChart plain;
    plain.resize(600, 300);
    const QImage without = plain.RenderImage();
    ASSERT_EQ(without.size(), withLogo.size());
    for (int y = 0; y < withLogo.height(); ++y)
        for (int x = 0; x < withLogo.width(); ++x)
            if (withLogo.pixel(x, y) != without.pixel(x, y)) {
                EXPECT_TRUE(logo.contains(x, y)) << x << "," << y;
                ++differing;
            }
    EXPECT_GT(differing, 100);
}

} // namespace
