// The map under the mouse: clicks, marker drags, map drags (also slow ones at
// high zoom), hovering and leaving.
#include "MapTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include <string>
#include <vector>

using namespace maptest;

namespace {

// Builds a mouse event at a view point with the matching screen point and delivers it
// synchronously, so its effects are visible as soon as the helper returns.
void Send(TMap& map, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent event(type, QPointF(at), QPointF(map.mapToGlobal(at)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(&map, &event);
}
void Press(TMap& map, QPoint at) {
    Send(map, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
// A move with the left button held; Hover sends the same move with no button held.
void Drag(TMap& map, QPoint at) {
    Send(map, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void Hover(TMap& map, QPoint at) {
    Send(map, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
}
void Release(TMap& map, QPoint at) {
    Send(map, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}
void Leave(TMap& map) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(&map, &event);
}

// A 1000 x 800 map in a 500 x 400 view with two markers and every event logged.
struct MouseFixture : ::testing::Test {
    // The markers are made with new and owned by the collection once SetUp adds them; the fixture
    // keeps only raw pointers for its checks.
    std::unique_ptr<TMap> map = MakeView(500, 400);
    SquareMarker* first = new SquareMarker(100, 100);
    SquareMarker* second = new SquareMarker(200, 100);
    std::vector<std::string> events;

    void SetUp() override {
        map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
        auto items = std::make_unique<TMapItemIterator>();
        items->AddItem(first);
        items->AddItem(second);
        map->SetItemIterator(std::move(items));
        // log returns one callback per event kind. Each appends "kind:name@x,y", so a test can
        // compare the exact order and coordinates of events.
        auto log = [this](const char* kind) {
            return [this, kind](TMap*, TMapItem* item, int x, int y) {
                events.push_back(std::string(kind) + ":" + Name(item) + "@" + std::to_string(x) + "," +
                                 std::to_string(y));
            };
        };
        map->SetOnItemOver(log("over"));
        map->SetOnItemOut(log("out"));
        map->SetOnItemClick(log("click"));
        map->SetOnMapDrag([this](TMap*) { events.push_back("drag"); });
    }
    std::string Name(const TMapItem* item) const {
        return item == first ? "first" : item == second ? "second" : item == nullptr ? "none" : "other";
    }
    // Hover events carry screen coordinates, so expected strings are built from view points
    // through mapToGlobal.
    std::string Screen(QPoint viewPoint) const {
        const QPoint p = map->mapToGlobal(viewPoint);
        return std::to_string(p.x()) + "," + std::to_string(p.y());
    }
};

// Without SetAllowItemDrag, pressing on first at (95, 95) starts no drag. The moves shift neither
// the marker nor the scroll. The release still activates first and reports one click at the
// release point.
TEST_F(MouseFixture, PressWithoutDragPermissionActivatesAndClicksButMovesNothing) {
    Press(*map, {95, 95});
    EXPECT_FALSE(map->Dragging());
    Drag(*map, {150, 160});
    Drag(*map, {60, 40});
    Release(*map, {60, 40});
    EXPECT_EQ(map->ActiveItem(), first);
    EXPECT_TRUE(first->Active());
    EXPECT_EQ(QPoint(first->X(), first->Y()), QPoint(100, 100));
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(0, 0));
    EXPECT_EQ(std::count(events.begin(), events.end(), "click:first@60,40"), 1);

    // Clicking the other one moves the selection.
    Press(*map, {200, 100});
    Release(*map, {200, 100});
    EXPECT_EQ(map->ActiveItem(), second);
    EXPECT_FALSE(first->Active());
    EXPECT_TRUE(second->Active());
}

TEST_F(MouseFixture, AMarkerDragFollowsTheMouseAndEndsInAClick) {
    map->SetAllowItemDrag(true);
    map->SetZoom(200);
    // At zoom 200 with no scroll, map (100, 100) shows at view (200, 200).
    Press(*map, {200, 200}); // first's centre at zoom 200
    EXPECT_TRUE(map->Dragging());
    // A move of (101, 51) view pixels at zoom 200 is 101 / 2 and 51 / 2 map pixels with the
    // fraction dropped, so the marker moves from (100, 100) to (150, 125).
    Drag(*map, {301, 251});
    EXPECT_EQ(QPoint(first->X(), first->Y()), QPoint(150, 125));
    Release(*map, {301, 251});
    EXPECT_FALSE(map->Dragging());
    EXPECT_EQ(map->ActiveItem(), first);
    EXPECT_EQ(events.back(), "click:first@301,251");
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(0, 0));

    second->SetLocked(true);
    // (400, 200) is second's centre at zoom 200. Being locked, second stays put but still becomes
    // active.
    Press(*map, {400, 200});
    Drag(*map, {450, 300});
    Release(*map, {450, 300});
    EXPECT_EQ(QPoint(second->X(), second->Y()), QPoint(200, 100));
    EXPECT_EQ(map->ActiveItem(), second);
}

TEST_F(MouseFixture, PressingAMarkerToDragItEndsTheHover) {
    map->SetAllowItemDrag(true);
    Hover(*map, {100, 100});
    Press(*map, {100, 100});
    // Pressing ends the hover: the out event carries the press point in view coordinates, while
    // the over event carries the screen point.
    EXPECT_EQ(events, (std::vector<std::string>{"over:first@" + Screen({100, 100}), "out:first@100,100"}));
}

TEST_F(MouseFixture, ADragOnTheMapScrollsByTheMouseMovement) {
    // A press on empty map followed by moves of (-30, -10) and (-20, -40) totals (-50, -50). At
    // zoom 100 that scrolls to (50, 50), and each move raises one drag event.
    Press(*map, {300, 300});
    Drag(*map, {270, 290});
    Drag(*map, {250, 250});
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(50, 50));
    EXPECT_EQ(std::count(events.begin(), events.end(), "drag"), 2);
    // Past the edge the drag stops at the edge.
    Drag(*map, {400, 400});
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(0, 0));
    Release(*map, {400, 400});
    EXPECT_FALSE(map->Dragging());
    EXPECT_EQ(map->ActiveItem(), nullptr);
    // Releasing after a map drag activates nothing and reports no click.
    EXPECT_EQ(std::count(events.begin(), events.end(), "click:none@400,400"), 0);
}

// One slow drag: steps diagonal moves of one view pixel each at zoom, and expected is how far the
// scroll moves on each axis.
struct SlowDragCase {
    int zoom;
    int steps; // one view pixel each
    int expected;
};

class SlowMapDrag : public ::testing::TestWithParam<SlowDragCase> {};

// Each step is less than one map pixel above 100 %: what is left over is
// carried, so the map follows a slow hand as far as a quick one.
TEST_P(SlowMapDrag, ScrollsByTheWholeMovementDividedByTheZoom) {
    const SlowDragCase& c = GetParam();
    auto map = MakeView(500, 400);
    map->LoadFromStream(BmpOf(Solid(2000, 2000, 0xFFFFFFFF)));
    map->SetZoom(c.zoom);
    // Starting the scroll at (500, 500) keeps both directions of the drag inside the 2000 x 2000
    // image.
    map->SetZoomX(500);
    map->SetZoomY(500);
    Press(*map, {250, 200});
    for (int i = 1; i <= c.steps; ++i)
        Drag(*map, {250 - i, 200 - i});
    EXPECT_EQ(map->ZoomX(), 500 + c.expected);
    EXPECT_EQ(map->ZoomY(), 500 + c.expected);
    // Retracing the same steps must bring the scroll back to exactly 500, so leftovers must cancel
    // rather than build up.
    for (int i = c.steps - 1; i >= 0; --i)
        Drag(*map, {250 - i, 200 - i});
    EXPECT_EQ(map->ZoomX(), 500) << "back where it started";
    Release(*map, {250, 200});
}

// 30 pixels at 150 % scroll 20 map pixels. 20 pixels at 300 % give 6, which is 6.67 with the
// fraction dropped. At 50 % each view pixel is two map pixels, so 10 steps give 20.
INSTANTIATE_TEST_SUITE_P(Zooms, SlowMapDrag,
                         ::testing::Values(SlowDragCase{100, 20, 20}, SlowDragCase{150, 30, 20},
                                           SlowDragCase{200, 20, 10}, SlowDragCase{300, 20, 6},
                                           SlowDragCase{50, 10, 20}),
                         [](const auto& info) { return "Zoom" + std::to_string(info.param.zoom); });

// Moving within first's square raises over only once. Moving off the square raises out and clears
// the hovered marker, and a Leave event ends second's hover the same way, four events in all.
TEST_F(MouseFixture, HoveringRaisesOverOnceAndOutWhenTheMouseLeavesTheMarkerOrTheView) {
    Hover(*map, {95, 95});
    Hover(*map, {105, 105});
    ASSERT_EQ(events, (std::vector<std::string>{"over:first@" + Screen({100, 100})}));
    EXPECT_EQ(map->HoveredItem(), first);
    Hover(*map, {150, 150});
    EXPECT_EQ(events.back(), "out:first@" + Screen({100, 100}));
    EXPECT_EQ(map->HoveredItem(), nullptr);
    Hover(*map, {200, 100});
    EXPECT_EQ(events.back(), "over:second@" + Screen({200, 100}));
    Leave(*map);
    EXPECT_EQ(events.back(), "out:second@" + Screen({200, 100}));
    EXPECT_EQ(map->HoveredItem(), nullptr);
    EXPECT_EQ(events.size(), 4u);
}

} // namespace
