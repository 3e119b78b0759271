// Markers and their collection: position rules, change events, the named
// marker's picture and the key sign.
#include "MapTestSupport.h"

#include <gtest/gtest.h>

#include <QFontMetrics>

#include <set>
#include <utility>

using namespace maptest;

namespace {

// One position case: the marker starts at (start, start) with size 20, and value is set on one
// axis. expected is what that axis reads afterwards, and events is how many change callbacks
// fired.
struct PositionCase {
    const char* name;
    bool locked;
    int start;
    int value;
    int expected;
    int events;
};

class MarkerPosition : public ::testing::TestWithParam<PositionCase> {};

// Each case runs on X and then on Y, each time with a fresh marker, so both setters must keep the
// same rule.
TEST_P(MarkerPosition, SetterKeepsTheCentreOneSizeFromTheEdgeAndRespectsTheLock) {
    const PositionCase& c = GetParam();
    for (const bool vertical : {false, true}) {
        SquareMarker marker(c.start, c.start, 20);
        marker.SetLocked(c.locked);
        int events = 0;
        marker.SetOnChange([&](TMapItem*) { ++events; });
        if (vertical)
            marker.SetY(c.value);
        else
            marker.SetX(c.value);
        EXPECT_EQ(vertical ? marker.Y() : marker.X(), c.expected) << (vertical ? "Y" : "X");
        EXPECT_EQ(events, c.events) << (vertical ? "Y" : "X");
    }
}

// With size 20, 20 is the smallest accepted value. 19 and -5 are refused: the marker stays at 50
// and no event fires. Setting the current value fires nothing, and a locked marker ignores the
// setter.
INSTANTIATE_TEST_SUITE_P(Cases, MarkerPosition,
                         ::testing::Values(PositionCase{"Accepted", false, 50, 60, 60, 1},
                                           PositionCase{"ExactlyOneSizeFromTheEdge", false, 50, 20, 20, 1},
                                           PositionCase{"CloserThanItsSize", false, 50, 19, 50, 0},
                                           PositionCase{"Negative", false, 50, -5, 50, 0},
                                           PositionCase{"Unchanged", false, 50, 50, 50, 0},
                                           PositionCase{"Locked", true, 50, 60, 50, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MapItemIterator, HoldsMarkersOnceFreesThemOnClearAndReportsEveryChange) {
    TMapItemIterator items;
    int changes = 0;
    items.SetOnChange([&](TMapItemIterator* sender) {
        EXPECT_EQ(sender, &items);
        ++changes;
    });
    // The collection takes ownership of these raw pointers and frees them on Clear, so the test
    // never deletes them.
    auto* first = new SquareMarker(30, 30);
    auto* second = new SquareMarker(40, 40);
    EXPECT_TRUE(items.AddItem(first));
    EXPECT_TRUE(items.AddItem(std::unique_ptr<TMapItem>(second)));
    // A duplicate or null add returns false and raises no change, so the counter stays at 2 from
    // the two real adds.
    EXPECT_FALSE(items.AddItem(first));
    EXPECT_FALSE(items.AddItem(std::unique_ptr<TMapItem>(second))); // already owned: not freed
    EXPECT_FALSE(items.AddItem(nullptr));
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.FindItem(second), 1);
    EXPECT_EQ(items.Item(0), first);
    // Indices out of range on either side give null.
    EXPECT_EQ(items.Item(2), nullptr);
    EXPECT_EQ(items.Item(-1), nullptr);

    // A held marker's change is the collection's change.
    second->SetX(80);
    second->SetActive(true);
    // Each of the held marker's two changes adds one collection change: 2 + 2 = 4.
    EXPECT_EQ(changes, 4);

    items.Clear();
    // Clear raises a single change for the whole collection.
    EXPECT_EQ(changes, 5);
    EXPECT_EQ(items.Count(), 0);
    // After Clear, the address of a freed marker gives -1, the not-found index.
    EXPECT_EQ(items.FindItem(first), -1);
}

// cacheKey identifies the image itself. A move keeps the same image; a colour change yields a new
// one whose centre is opaque red.
TEST(MapItem, MovingKeepsThePictureAndALookChangePaintsItAnew) {
    TNamedMapItem item;
    item.SetColor(MARKER_LIME);
    const qint64 before = item.Picture(false).cacheKey();
    item.SetX(50);
    EXPECT_EQ(item.Picture(false).cacheKey(), before);
    item.SetColor(MARKER_RED);
    EXPECT_NE(item.Picture(false).cacheKey(), before);
    EXPECT_EQ(item.Picture(false).pixel(10, 10), Opaque(0xFF0000));
}

// The sign is checked pixel by pixel: the listed coordinates must be opaque yellow and every other
// pixel opaque red.
TEST(MapKeySign, IsARedFiveByNineWithAYellowKey) {
    const QImage& key = MapKeySign();
    ASSERT_EQ(key.size(), QSize(5, 9));
    const std::set<std::pair<int, int>> yellow = {{2, 1}, {1, 2}, {3, 2}, {2, 3}, {2, 4},
                                                  {2, 5}, {3, 5}, {2, 6}, {2, 7}, {3, 7}};
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 5; ++x) {
            const QRgb expected = yellow.count({x, y}) ? 0xFFFFFF00 : 0xFFFF0000;
            EXPECT_EQ(key.pixel(x, y), expected) << x << "," << y;
        }
    }
}

// With the name hidden, the picture is the 20 x 20 square for any name, including an empty one.
// Showing the name grows the picture to the label's lower-right corner. Width and Height still
// report the square, not the picture.
TEST(NamedMapItem, PictureIsTheSquareOrReachesToTheLabelsLowerRightCorner) {
    const QFontMetrics metrics(TNamedMapItem::LabelFont());
    for (const QString& name : {QString(), QStringLiteral("A"), QStringLiteral("Receiver Norvik 12"),
                                QStringLiteral("A much longer receiver name, Tower Hill West")}) {
        TNamedMapItem item;
        item.SetName(name);
        EXPECT_EQ(item.Picture(false).size(), QSize(20, 20)) << name.toStdString();
        item.SetShowName(true);
        // Label (25, 25) .. (25 + w + 4, 25 + h + 4): a 60 x 13 name gives 89 x 42.
        const QSize expected(25 + metrics.horizontalAdvance(name) + 4, 25 + metrics.height() + 4);
        EXPECT_EQ(item.Picture(false).size(), expected) << name.toStdString();
        EXPECT_EQ(item.Width(), 20);
        EXPECT_EQ(item.Height(), 20);
    }
}

// One look: the three flags set on a lime named marker, and the colour expected at each probe
// point.
struct LookCase {
    const char* name;
    bool active;
    bool locked;
    bool flash;
    QRgb frame;     // top edge of the square
    QRgb corner;    // (0, 0): the key sign's corner or the frame
    QRgb keyBit;    // (2, 1): yellow in the key sign, else the square's white
    QRgb labelFill; // inside the label, left of the text
    QRgb centre;    // (10, 10)
};

class NamedMarkerLook : public ::testing::TestWithParam<LookCase> {};

// The name "Tower" is shown, so the picture has a label to probe at (25, 25) and (26, 26).
TEST_P(NamedMarkerLook, FrameKeyLabelAndCentreFollowTheFlags) {
    const LookCase& c = GetParam();
    TNamedMapItem item;
    item.SetName(QStringLiteral("Tower"));
    item.SetShowName(true);
    item.SetColor(MARKER_LIME);
    item.SetActive(c.active);
    item.SetLocked(c.locked);
    const QImage picture = item.Picture(c.flash);
    EXPECT_EQ(picture.pixel(10, 0), c.frame);
    EXPECT_EQ(picture.pixel(0, 0), c.corner);
    EXPECT_EQ(picture.pixel(2, 1), c.keyBit);
    EXPECT_EQ(picture.pixel(26, 26), c.labelFill);
    EXPECT_EQ(picture.pixel(25, 25), 0xFF000000u); // label frame
    EXPECT_EQ(picture.pixel(10, 10), c.centre);
    EXPECT_EQ(picture.pixel(14, 14), c.centre);
    EXPECT_EQ(picture.pixel(15, 15), 0xFFFFFFFFu); // square, outside the centre
    EXPECT_EQ(qAlpha(picture.pixel(22, 5)), 0);    // beside the square: the map shows through
    // The picture is saved four times larger to the test output path so it can be looked at by
    // eye; nothing compares the saved file.
    picture.scaled(picture.size() * 4)
        .save(TestOutputPath(QStringLiteral("named-marker-%1.png").arg(c.name)));
}

// Locking puts the red key sign in the corner, with yellow at (2, 1), whether or not the marker is
// active. Active and locked together give a red frame and the active label fill. Flash turns the
// lime centre white.
INSTANTIATE_TEST_SUITE_P(Looks, NamedMarkerLook,
                         ::testing::Values(LookCase{"Plain", false, false, false, 0xFF000000, 0xFF000000,
                                                    0xFFFFFFFF, MARKER_LABEL_INACTIVE, 0xFF00FF00},
                                           LookCase{"PlainFlash", false, false, true, 0xFF000000, 0xFF000000,
                                                    0xFFFFFFFF, MARKER_LABEL_INACTIVE, 0xFFFFFFFF},
                                           LookCase{"ActiveLocked", true, true, false, 0xFFFF0000, 0xFFFF0000,
                                                    0xFFFFFF00, MARKER_LABEL_ACTIVE, 0xFF00FF00},
                                           LookCase{"LockedInactive", false, true, false, 0xFF000000,
                                                    0xFFFF0000, 0xFFFFFF00, MARKER_LABEL_INACTIVE,
                                                    0xFF00FF00}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
