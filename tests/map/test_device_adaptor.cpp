// The markers that mirror the device manager: rebuilt on every change, in
// device order, coloured by each device's connection state from their first
// paint; the map forgets freed markers; a change costs one repaint.
#include "MapTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <algorithm>

#include <string>
#include <vector>

using namespace maptest;

namespace {

// A map that counts its paints.
class CountingMap : public TMap {
public:
    // Reset to zero by the tests once the first paint is done, so that a later count measures only
    // the repaints a manager change causes.
    int paints = 0;
    // Counts first and then draws as the plain map does, so the pictures stay the same.
    void Paint() override {
        ++paints;
        TMap::Paint();
    }
};

// Moves carry no button and presses and releases the left one; the held buttons are passed as
// given, so a release passes none. The event goes straight to the map, with no window system
// involved.
void Mouse(TMap& map, QEvent::Type type, QPoint at, Qt::MouseButtons buttons) {
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent event(type, QPointF(at), QPointF(map.mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&map, &event);
}

// A manager with devices and a 1000 x 800 map view holding the adaptor, with
// markers made as the main window makes them.
struct AdaptorFixture : ::testing::Test {
    // The manager is declared before the map, and TearDown frees the map first, so the adaptor the
    // map owns goes while the manager is still alive.
    std::unique_ptr<TDevManager> manager = std::make_unique<TDevManager>();
    // The view is 500 by 400, while SetUp loads a 1000 by 800 picture into it.
    std::unique_ptr<TMap> map = MakeView(500, 400);
    TDeviceManagerAdaptor* adaptor = nullptr;

    // The map takes ownership of the adaptor; the raw pointer kept in adaptor stays valid until
    // the map is freed.
    void SetUp() override {
        manager->SetSilent(false);
        map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
        auto owned = std::make_unique<TDeviceManagerAdaptor>(manager.get());
        adaptor = owned.get();
        adaptor->SetOnCreateItem(CreateNamedItem);
        map->SetItemIterator(std::move(owned));
    }
    // Frees the map and its adaptor before the manager;
    // AManagerFreedFirstLeavesTheAdaptorEmptyAndDetached tests the reverse order.
    void TearDown() override {
        map.reset();
        manager.reset();
    }
    // The manager owns the device; the raw pointer is for identity checks and for reporting
    // states.
    TDev* Add(const QString& name, int x = 100, int y = 100, bool locked = false) {
        auto dev = MakeDevice(name, x, y, locked);
        TDev* raw = dev.get();
        manager->AddDevice(std::move(dev));
        return raw;
    }
    // The fixture's markers come from CreateNamedItem, so each item is a TNamedMapItem.
    TNamedMapItem* Marker(int i) const { return dynamic_cast<TNamedMapItem*>(adaptor->Item(i)); }
    std::vector<QString> Names() const {
        std::vector<QString> names;
        for (int i = 0; i < adaptor->Count(); ++i)
            names.push_back(Marker(i)->Name());
        return names;
    }
};

// The counter is attached after two devices exist, so only the third Add is counted: one change
// for clearing and one for each of its three markers, 1 + 3 = 4.
TEST_F(AdaptorFixture, AManagerChangeWithThreeDevicesRaisesFourCollectionChanges) {
    Add("One");
    Add("Two");
    int changes = 0;
    adaptor->SetOnChange([&](TMapItemIterator*) { ++changes; });
    Add("Three");
    EXPECT_EQ(changes, 4); // clearing, then one per marker
    EXPECT_EQ(Names(), (std::vector<QString>{"One", "Two", "Three"}));
}

TEST_F(AdaptorFixture, MarkerIFollowsDeviceIThroughEveryChange) {
    TDev* one = Add("One", 150, 160);
    TDev* two = Add("Two");
    TDev* three = Add("Three");
    EXPECT_EQ(QPoint(Marker(0)->X(), Marker(0)->Y()), QPoint(150, 160));
    EXPECT_EQ(adaptor->DeviceOf(Marker(1)), two);
    EXPECT_EQ(adaptor->ItemOf(three), Marker(2));
    // The markers are rebuilt in device order, so Three moves from index 2 to index 1.
    manager->RemoveDevice(two);
    EXPECT_EQ(Names(), (std::vector<QString>{"One", "Three"}));
    EXPECT_EQ(adaptor->DeviceOf(Marker(0)), one);
    EXPECT_EQ(adaptor->DeviceOf(Marker(1)), three);
    EXPECT_EQ(adaptor->ItemOf(two), nullptr);
    manager->ClearDevices();
    EXPECT_EQ(adaptor->Count(), 0);
}

// The adaptor is made after One was added, and neither that nor the later Two gives a marker when
// no creation callback is set.
TEST(DeviceManagerAdaptor, WithoutACreationCallbackTheCollectionStaysEmpty) {
    TDevManager manager;
    manager.AddDevice(MakeDevice("One"));
    TDeviceManagerAdaptor adaptor(&manager);
    EXPECT_EQ(adaptor.Count(), 0);
    manager.AddDevice(MakeDevice("Two"));
    EXPECT_EQ(adaptor.Count(), 0);
}

// The picture is 300 by 200. Edge at (5, 8) is too near the edge and Outside at (400, 100) lies
// beyond it, so both move to (20, 20); the locked one keeps its stored place.
TEST(DeviceManagerAdaptor, AStoredPositionTooNearTheEdgeIsRepairedToTwenty) {
    TDevManager manager;
    manager.AddDevice(MakeDevice("Edge", 5, 8));
    manager.AddDevice(MakeDevice("Outside", 400, 100));
    manager.AddDevice(MakeDevice("LockedOutside", 400, 100, true));
    auto map = MakeView(300, 200);
    map->LoadFromStream(BmpOf(Solid(300, 200, 0xFFFFFFFF)));
    auto adaptor = std::make_unique<TDeviceManagerAdaptor>(&manager);
    adaptor->SetOnCreateItem(CreateNamedItem);
    TDeviceManagerAdaptor* items = adaptor.get();
    map->SetItemIterator(std::move(adaptor));
    // The devices were added before the adaptor existed, and the callback and the map came later,
    // so the markers are built here by hand.
    items->Refill();
    EXPECT_EQ(QPoint(items->Item(0)->X(), items->Item(0)->Y()), QPoint(20, 20));
    EXPECT_EQ(QPoint(items->Item(1)->X(), items->Item(1)->Y()), QPoint(20, 20));
    EXPECT_EQ(QPoint(items->Item(2)->X(), items->Item(2)->Y()), QPoint(400, 100));
    map.reset();
}

struct StatusCase {
    TConnStatus status;
    TColor colour;
};

// Gives the expected colour for every state from 0 to CONN_STATUS_COUNT - 1: lime for connected,
// red for the six failing or disconnected states, and aqua for the rest.
std::vector<StatusCase> AllStatuses() {
    std::vector<StatusCase> cases;
    for (int s = 0; s < CONN_STATUS_COUNT; ++s) {
        const auto status = static_cast<TConnStatus>(s);
        TColor colour = MARKER_AQUA;
        if (status == stConnected)
            colour = MARKER_LIME;
        if (status == stDisconnected || status == stSocketError || status == stConnectTimeout ||
            status == stConnectionRefused || status == stDisconnectedFromDevice ||
            status == stUnableToConnect)
            colour = MARKER_RED;
        cases.push_back({status, colour});
    }
    return cases;
}

class MarkerStatus : public AdaptorFixture, public ::testing::WithParamInterface<StatusCase> {};

// Marker 0 sits at the default position (100, 100), so that pixel of the shown picture must carry
// its colour once the markers are rebuilt.
TEST_P(MarkerStatus, ColourFollowsTheStateAndANewMarkerStartsWithTheLastState) {
    const StatusCase& c = GetParam();
    TDev* dev = Add("Receiver");
    Add("Other");
    EXPECT_EQ(Marker(0)->Color(), MARKER_AQUA);
    // Only the device's own marker changes; marker 1 stays aqua.
    ReportStatus(*dev, c.status);
    EXPECT_EQ(Marker(0)->Color(), c.colour);
    EXPECT_EQ(Marker(0)->StatusText(), QString::fromUtf8(ConnStatusName(c.status)));
    EXPECT_EQ(Marker(1)->Color(), MARKER_AQUA);
    // Rebuilt markers (any change of the manager) start from the last state.
    Add("Third");
    EXPECT_EQ(Marker(0)->Color(), c.colour);
    EXPECT_EQ(Marker(0)->StatusText(), QString::fromUtf8(ConnStatusName(c.status)));
    EXPECT_EQ(Shown(*map).pixel(100, 100), Opaque(TColorToQColor(c.colour).rgb()));
}

INSTANTIATE_TEST_SUITE_P(Statuses, MarkerStatus, ::testing::ValuesIn(AllStatuses()),
                         [](const ::testing::TestParamInfo<StatusCase>& info) {
                             std::string name = ConnStatusName(info.param.status);
                             name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                             return name;
                         });

TEST_F(AdaptorFixture, AConnectedMarkerBlinksBetweenLimeAndWhiteFromItsFirstPaint) {
    TDev* dev = Add("Receiver", 200, 150);
    ReportStatus(*dev, stConnected);
    Add("Other", 300, 150); // rebuilds the markers
    // The flash starts off, so the four samples go lime, white, lime, white as DoFlash toggles it
    // each time.
    ASSERT_FALSE(map->Flash());
    std::vector<QRgb> centres;
    for (int second = 0; second < 4; ++second) {
        centres.push_back(Shown(*map).pixel(200, 150));
        map->DoFlash();
    }
    EXPECT_EQ(centres, (std::vector<QRgb>{0xFF00FF00, 0xFFFFFFFF, 0xFF00FF00, 0xFFFFFFFF}));
}

// The markers the map pointed at (active, hovered, pressed) are freed by a
// change of the manager; the next release or mouse-out must not reach them.
TEST_F(AdaptorFixture, RefillWithAnActiveHoveredAndPressedMarkerForgetsThemAll) {
    Add("One", 100, 100);
    Add("Two", 200, 100);
    std::vector<std::string> events;
    map->SetOnItemOut([&](TMap*, TMapItem*, int, int) { events.push_back("out"); });
    map->SetOnItemClick([&](TMap*, TMapItem*, int, int) { events.push_back("click"); });

    // Marker 1 becomes active, and the move and press over (100, 100) make marker 0 both hovered
    // and pressed, so the map points at two different freed markers after the rebuild.
    map->SetActiveItem(Marker(1));
    Mouse(*map, QEvent::MouseMove, {100, 100}, Qt::NoButton);
    Mouse(*map, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    ASSERT_EQ(map->HoveredItem(), Marker(0));
    ASSERT_EQ(map->PressedItem(), Marker(0));

    Add("Three", 300, 100); // for example a new device in a new group
    EXPECT_EQ(map->ActiveItem(), nullptr);
    EXPECT_EQ(map->HoveredItem(), nullptr);
    EXPECT_EQ(map->PressedItem(), nullptr);
    EXPECT_FALSE(map->Dragging());

    // If the map still held the old markers, this release would give a click and the move away
    // would give an out.
    Mouse(*map, QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    Mouse(*map, QEvent::MouseMove, {150, 300}, Qt::NoButton);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(map->ActiveItem(), nullptr);
    for (int i = 0; i < adaptor->Count(); ++i)
        EXPECT_FALSE(Marker(i)->Active());
}

TEST_F(AdaptorFixture, AMarkerDragEndsWhenTheManagerChanges) {
    Add("One", 100, 100);
    map->SetAllowItemDrag(true);
    // Dragging is allowed, so the press over marker 0 starts a drag at once.
    Mouse(*map, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    ASSERT_TRUE(map->Dragging());
    Add("Two", 200, 200);
    EXPECT_FALSE(map->Dragging());
    Mouse(*map, QEvent::MouseMove, {160, 170}, Qt::LeftButton);
    Mouse(*map, QEvent::MouseButtonRelease, {160, 170}, Qt::NoButton);
    // Marker 0 is now a rebuilt marker, and it keeps the stored (100, 100) because the move after
    // the change drags nothing.
    EXPECT_EQ(QPoint(Marker(0)->X(), Marker(0)->Y()), QPoint(100, 100));
}

// The click handler itself changes the manager, as "Lock" and storing a
// dragged position do: the release must not touch the marker afterwards.
TEST_F(AdaptorFixture, AClickHandlerThatChangesTheManagerLeavesNoStalePointer) {
    TDev* dev = Add("One", 100, 100);
    Add("Two", 200, 100);
    int clicks = 0;
    // The handler runs during the release, and its UpdateDevice rebuilds every marker, including
    // the clicked one.
    map->SetOnItemClick([&](TMap*, TMapItem* item, int, int) {
        ++clicks;
        EXPECT_EQ(adaptor->DeviceOf(item), dev);
        dev->Config()->Locked = 1;
        manager->UpdateDevice(dev);
    });
    map->SetAllowItemDrag(true);
    Mouse(*map, QEvent::MouseMove, {100, 100}, Qt::NoButton);
    Mouse(*map, QEvent::MouseButtonPress, {100, 100}, Qt::LeftButton);
    Mouse(*map, QEvent::MouseButtonRelease, {100, 100}, Qt::NoButton);
    EXPECT_EQ(clicks, 1);
    // The rebuilt marker takes the lock from the device's config.
    EXPECT_TRUE(Marker(0)->Locked());
    EXPECT_EQ(map->ActiveItem(), nullptr);
    // A move and a paint after the rebuild go through the hover and drawing code with the new
    // markers.
    Mouse(*map, QEvent::MouseMove, {300, 300}, Qt::NoButton);
    map->grab();
}

TEST(DeviceManagerAdaptor, OneChangeWithAThousandDevicesCostsOneRepaint) {
    TDevManager manager; // outlives the map
    auto counting = std::make_unique<CountingMap>();
    counting->FlashTimer()->stop();
    counting->resize(500, 400);
    counting->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
    auto owned = std::make_unique<TDeviceManagerAdaptor>(&manager);
    TDeviceManagerAdaptor* items = owned.get();
    counting->SetItemIterator(std::move(owned));
    // No creation callback is set yet, so these 999 additions build no markers. The positions are
    // x = 20 + i % 900 and y = 20 + i / 900 * 30; for example i = 950 gives (70, 50).
    for (int i = 0; i < 999; ++i)
        manager.AddDevice(MakeDevice(QStringLiteral("Rx %1").arg(i), 20 + i % 900, 20 + i / 900 * 30));
    items->SetOnCreateItem(CreateNamedItem);
    items->Refill();
    counting->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(counting.get()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return counting->paints > 0; }));
    QCoreApplication::processEvents();
    // Counting starts only after the first exposure has painted and the event loop is idle.
    counting->paints = 0;

    int changes = 0;
    items->SetOnChange([&](TMapItemIterator*) { ++changes; });
    manager.AddDevice(MakeDevice(QStringLiteral("Rx 999"), 300, 300));
    // Clearing and then 1000 markers give 1001 changes; the paint for them is queued, not done.
    EXPECT_EQ(changes, 1001);
    EXPECT_EQ(items->Count(), 1000);
    EXPECT_EQ(counting->paints, 0); // nothing painted yet: one repaint is pending
    ASSERT_TRUE(QTest::qWaitFor([&] { return counting->paints > 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(counting->paints, 1);
    // Detaches the lambda before the local changes it captures goes away.
    items->SetOnChange({});
}

TEST_F(AdaptorFixture, AManagerFreedFirstLeavesTheAdaptorEmptyAndDetached) {
    TDev* dev = Add("One");
    ReportStatus(*dev, stConnected);
    // When the manager goes first, the adaptor loses it and drops its markers.
    manager.reset();
    EXPECT_EQ(adaptor->DeviceManager(), nullptr);
    EXPECT_EQ(adaptor->Count(), 0);
    adaptor->Refill(); // nothing to mirror any more
    EXPECT_EQ(adaptor->Count(), 0);
    map.reset(); // frees the adaptor: it must not reach the freed manager
}

TEST_F(AdaptorFixture, DevicesThatOutliveTheAdaptorNoLongerReachIt) {
    TDev* dev = Add("One");
    // The adaptor listens to each device's status events, so there is at least one listener.
    const size_t listeners = dev->OnDeviceStatus().Count();
    EXPECT_GE(listeners, 1u);
    map.reset();
    // Freeing the adaptor removes exactly its own listener from the device.
    EXPECT_EQ(dev->OnDeviceStatus().Count(), listeners - 1);
    ReportStatus(*dev, stConnected);
    Add("Two"); // the manager's change event is free again
    EXPECT_FALSE(static_cast<bool>(manager->OnChange()));
}

TEST_F(AdaptorFixture, AnotherObserverTakingTheChangeEventEndsTheMirroring) {
    Add("One");
    int theirs = 0;
    // Taking the change event detaches the adaptor, so its single marker is not rebuilt for Two.
    manager->SetOnChange([&](TDevManager*) { ++theirs; });
    EXPECT_EQ(adaptor->DeviceManager(), nullptr);
    Add("Two");
    EXPECT_EQ(theirs, 1);
    EXPECT_EQ(adaptor->Count(), 1);
    map.reset();
    // Freeing the adaptor leaves the other observer's handler in place; it is cleared here because
    // it captures the local theirs.
    EXPECT_TRUE(static_cast<bool>(manager->OnChange()));
    manager->SetOnChange({});
}

TEST_F(AdaptorFixture, ScreenshotOfDevicesInEveryKindOfState) {
    const struct {
        const char* name;
        QPoint at;
        TConnStatus status;
        bool locked;
    } devices[] = {{"Tower Hill", {120, 90}, stConnected, true},
                   {"Harbour", {300, 80}, stSocketError, false},
                   {"Old Mill", {200, 220}, stConnecting, false},
                   {"Ridge", {380, 300}, stUnknown, false}};
    for (const auto& d : devices) {
        TDev* dev = Add(QString::fromUtf8(d.name), d.at.x(), d.at.y(), d.locked);
        ReportStatus(*dev, d.status);
    }
    // The picture is swapped after the markers exist; the Add that follows rebuilds them over the
    // new picture.
    map->LoadFromStream(BmpOf(Quarters(1000, 800)));
    Add("Spare", 450, 350);
    map->SetActiveItem(Marker(0));
    Shown(*map).save(TestOutputPath(QStringLiteral("map-devices.png")));
    map->DoFlash();
    Shown(*map).save(TestOutputPath(QStringLiteral("map-devices-flash.png")));
    // Tower Hill is connected, so after one DoFlash its centre shows the white phase.
    EXPECT_EQ(Shown(*map).pixel(120, 90), 0xFFFFFFFFu);
}

} // namespace
