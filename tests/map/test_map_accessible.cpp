// What assistive technology finds: a named map that says what it shows, and
// one named child per marker with the device's connection state.
#include "MapTestSupport.h"

#include <gtest/gtest.h>

#include <QAccessible>

using namespace maptest;

namespace {

// The map starts with no image, so the description gives the empty-state text and there are no
// marker children. The same interface pointer is then read again after loading a 640 x 480 image
// and zooming to 150, so its texts follow the map's current state rather than the state at query
// time.
TEST(MapAccessibility, MapIsANamedListThatDescribesWhatItShows) {
    TMap map;
    map.resize(300, 200);
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(&map);
    ASSERT_NE(iface, nullptr);
    EXPECT_EQ(iface->role(), QAccessible::List);
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Map"));
    EXPECT_EQ(iface->text(QAccessible::Description), QStringLiteral("No Map Image"));
    EXPECT_EQ(iface->childCount(), 0);
    map.LoadFromStream(BmpOf(Solid(640, 480, 0xFFFFFFFF)));
    map.SetZoom(150);
    EXPECT_EQ(iface->text(QAccessible::Description),
              QStringLiteral("Map image 640 x 480 pixels, zoom 150 %"));
    // A name the window gives it wins.
    map.setAccessibleName(QStringLiteral("Site plan"));
    EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("Site plan"));
}

// Two devices go in through the manager. The adaptor, with CreateNamedItem, gives one marker per
// device in the order they were added, so child 0 is Tower Hill and child 1 is Harbour. Only Tower
// Hill gets a status report, so Harbour's description stays "Unknown".
TEST(MapAccessibility, MarkersAreChildrenNamedByDeviceWithTheirStateAndFollowRefills) {
    TDevManager manager;
    manager.SetSilent(false);
    auto map = MakeView(500, 400);
    map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
    auto owned = std::make_unique<TDeviceManagerAdaptor>(&manager);
    owned->SetOnCreateItem(CreateNamedItem);
    // The raw pointer is taken before ownership moves into the map, so the test can still ask the
    // adaptor for markers by index.
    TDeviceManagerAdaptor* adaptor = owned.get();
    map->SetItemIterator(std::move(owned));
    auto first = MakeDevice(QStringLiteral("Tower Hill"), 100, 100);
    TDev* tower = first.get();
    manager.AddDevice(std::move(first));
    manager.AddDevice(MakeDevice(QStringLiteral("Harbour"), 200, 120));
    ReportStatus(*tower, stConnected);
    // Activating Harbour's marker is what the selected column checks: only child 1 reports
    // selected.
    map->SetActiveItem(adaptor->Item(1));

    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(map.get());
    ASSERT_EQ(iface->childCount(), 2);
    struct Expected {
        const char* name;
        const char* state;
        bool selected;
    };
    const Expected expected[] = {{"Tower Hill", "Connected", false}, {"Harbour", "Unknown", true}};
    for (int i = 0; i < 2; ++i) {
        QAccessibleInterface* child = iface->child(i);
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->role(), QAccessible::ListItem);
        EXPECT_EQ(child->text(QAccessible::Name), QString::fromUtf8(expected[i].name));
        EXPECT_EQ(child->text(QAccessible::Description), QString::fromUtf8(expected[i].state));
        EXPECT_EQ(child->state().selected, expected[i].selected);
        EXPECT_EQ(child->parent(), iface);
        EXPECT_EQ(iface->indexOfChild(child), i);
        // A child's rectangle is its marker's view rectangle moved to screen coordinates, with the
        // 20 x 20 marker size.
        EXPECT_EQ(child->rect(),
                  QRect(map->mapToGlobal(map->ItemViewRect(adaptor->Item(i)).topLeft()), QSize(20, 20)));
    }
    // Harbour's map position, turned into screen coordinates, must hit-test to the second child.
    const QPoint onHarbour = map->mapToGlobal(QPoint(200, 120));
    EXPECT_EQ(iface->childAt(onHarbour.x(), onHarbour.y()), iface->child(1));

    // After the markers are rebuilt the children read the new ones; a child
    // past the end is no longer valid.
    QAccessibleInterface* second = iface->child(1);
    // Removing Tower Hill rebuilds the markers. Harbour moves to index 0, and the rebuilt marker
    // is not selected.
    manager.RemoveDevice(tower);
    ASSERT_EQ(iface->childCount(), 1);
    EXPECT_EQ(iface->child(0)->text(QAccessible::Name), QStringLiteral("Harbour"));
    EXPECT_FALSE(iface->child(0)->state().selected);
    EXPECT_FALSE(second->isValid());
    EXPECT_EQ(iface->child(1), nullptr);
    map.reset();
}

} // namespace
