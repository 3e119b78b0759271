// The map view: zoom and scroll rules, where the map and the markers are
// drawn, the repair of marker positions, the grey copy, unreadable pictures,
// and redrawing after a scroll change.
#include "MapTestSupport.h"

#include "BitmapConvert.h"

#include <gtest/gtest.h>

#include <QtEndian>

using namespace maptest;

namespace {

struct ZoomCase {
    int value;
    int expected;
};

class MapZoomLimits : public ::testing::TestWithParam<ZoomCase> {};

// Each case uses a fresh view, so the starting zoom of 100 is what remains when a value is
// refused. A value outside 20..300 is not clamped to the nearer bound; it leaves the zoom
// unchanged.
TEST_P(MapZoomLimits, OnlyTwentyToThreeHundredAreTaken) {
    auto map = MakeView(500, 400);
    map->LoadFromStream(BmpOf(Solid(100, 100, 0xFFFFFFFF)));
    map->SetZoom(GetParam().value);
    EXPECT_EQ(map->Zoom(), GetParam().expected);
}

// The cases 19 and 301 sit one step outside each bound, and 20 and 300 are the bounds themselves.
// The accepted range is therefore inclusive at both ends.
INSTANTIATE_TEST_SUITE_P(Values, MapZoomLimits,
                         ::testing::Values(ZoomCase{310, 100}, ZoomCase{10, 100}, ZoomCase{19, 100},
                                           ZoomCase{301, 100}, ZoomCase{300, 300}, ZoomCase{20, 20},
                                           ZoomCase{150, 150}));

// With no map loaded, the zoom cannot leave 100, yet markers still draw and answer clicks.
// Hit-testing and drawing of markers do not depend on a map image.
TEST(Map, WithoutAMapZoomIsRefusedAndMarkersStillShowAndClick) {
    auto map = MakeView(300, 200);
    EXPECT_TRUE(map->Empty());
    map->SetZoom(200);
    EXPECT_EQ(map->Zoom(), 100);
    auto items = std::make_unique<TMapItemIterator>();
    auto* marker = new SquareMarker(60, 60, 20, 0xFF0000FF);
    items->AddItem(marker);
    map->SetItemIterator(std::move(items));
    EXPECT_EQ(map->ItemClicked(60, 60), marker);
    const QImage shown = Shown(*map);
    // At zoom 100 with no offset, a 20-pixel marker at (60,60) covers view pixels 50..69, so the
    // pixel at (60,60) shows the marker's blue.
    EXPECT_EQ(shown.pixel(60, 60), 0xFF0000FFu);
    // "No Map Image" in red somewhere around the middle.
    bool red = false;
    // This checks four rows around the middle of the 200-high view for any pure red pixel. It
    // proves the caption is drawn without checking its text.
    for (int x = 0; x < 300 && !red; ++x)
        red = shown.pixel(x, 100) == 0xFFFF0000u || shown.pixel(x, 101) == 0xFFFF0000u ||
              shown.pixel(x, 99) == 0xFFFF0000u || shown.pixel(x, 98) == 0xFFFF0000u;
    EXPECT_TRUE(red);
}

TEST(Map, ScrollIsPulledBackToTheMapEdgeAndNegativeIsRefused) {
    auto map = MakeView(500, 400);
    map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
    // The width of 501 is one more than the view's 500. The scroll limit follows from this: 1000 −
    // 501 = 499 across and 800 − 401 = 399 down.
    EXPECT_EQ(map->ZoomRect(), QRect(0, 0, 501, 401));
    map->SetZoomX(700);
    EXPECT_EQ(map->ZoomX(), 499);
    map->SetZoomY(700);
    EXPECT_EQ(map->ZoomY(), 399);
    // A negative request is refused outright rather than pulled to 0, so the previous 499 stays.
    map->SetZoomX(-1);
    EXPECT_EQ(map->ZoomX(), 499);
    map->SetZoomX(100);
    EXPECT_EQ(map->ZoomX(), 100);
    // A map narrower than the view cannot scroll at all.
    map->LoadFromStream(BmpOf(Solid(300, 200, 0xFFFFFFFF)));
    // A 300-pixel-wide map fits inside the 500-pixel view, so any request is pulled back to 0.
    map->SetZoomX(50);
    EXPECT_EQ(map->ZoomX(), 0);
}

TEST(Map, MarkerAtTwentyTwentyIsDrawnFromThirtyToFiftyAtZoomTwoHundred) {
    auto map = MakeView(300, 200);
    map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
    map->SetZoom(200);
    auto items = std::make_unique<TMapItemIterator>();
    auto* marker = new SquareMarker(20, 20, 20, 0xFF0000FF);
    items->AddItem(marker);
    map->SetItemIterator(std::move(items));
    // Zoom 200 maps map x 20 to view x 40. The marker keeps its 20-pixel size unscaled and is
    // centred there, covering 30..49. QRect(30,30,20,20) has its right and bottom at 49.
    EXPECT_EQ(map->ItemViewRect(marker), QRect(30, 30, 20, 20));
    const QImage shown = Shown(*map);
    EXPECT_EQ(shown.pixel(30, 30), 0xFF0000FFu);
    EXPECT_EQ(shown.pixel(49, 49), 0xFF0000FFu);
    EXPECT_NE(shown.pixel(29, 30), 0xFF0000FFu);
    EXPECT_NE(shown.pixel(50, 49), 0xFF0000FFu);
    EXPECT_NE(shown.pixel(49, 50), 0xFF0000FFu);
    // Left and top edges inside, right and bottom edges outside.
    EXPECT_EQ(map->ItemClicked(30, 30), marker);
    EXPECT_EQ(map->ItemClicked(49, 49), marker);
    EXPECT_EQ(map->ItemClicked(50, 40), nullptr);
    EXPECT_EQ(map->ItemClicked(40, 50), nullptr);
    EXPECT_EQ(map->ItemClicked(29, 40), nullptr);
}

// In the overlap at (55,55), the first marker added is both drawn over the second and returned by
// the hit test. The two orders agree.
TEST(Map, FirstMarkerLiesOnTopAndIsTheOneClicked) {
    auto map = MakeView(300, 200);
    auto items = std::make_unique<TMapItemIterator>();
    auto* first = new SquareMarker(50, 50, 20, 0xFF0000FF);
    auto* second = new SquareMarker(55, 55, 20, 0xFF00FF00);
    items->AddItem(first);
    items->AddItem(second);
    map->SetItemIterator(std::move(items));
    EXPECT_EQ(map->ItemClicked(55, 55), first);
    EXPECT_EQ(Shown(*map).pixel(55, 55), 0xFF0000FFu);
}

// Map and markers use the same arithmetic at every zoom and scroll offset: a
// marker placed on a map pixel covers that pixel as the view shows it.
// (Below 100 % several map pixels share a view pixel: a 10-pixel block is
// seen whole there.)
TEST(Map, MapPixelsAndMarkerPositionsLineUpAtEveryZoom) {
    // A 10×10 red block at map (300,200) on white gives a single map pixel whose view position can
    // be checked.
    QImage image = Solid(800, 600, 0xFFFFFFFF);
    QPainter(&image).fillRect(300, 200, 10, 10, QColor(255, 0, 0));
    auto map = MakeView(400, 300);
    map->LoadFromStream(BmpOf(image));
    // The zooms cover below, at and above 100. The offsets are 0, 7 and 133, and each may be
    // clamped.
    for (const int zoom : {20, 30, 50, 90, 100, 110, 150, 200, 270, 300}) {
        for (const int offset : {0, 7, 133}) {
            map->SetZoom(zoom);
            map->SetZoomX(offset);
            map->SetZoomY(offset);
            map->Paint();
            // MapToView gives where map pixel (300,200) lands at the current zoom and offset.
            // Points off the view or on its one-pixel frame are skipped.
            const QPoint at = map->MapToView(300, 200);
            if (!map->rect().adjusted(1, 1, -1, -1).contains(at))
                continue;
            // ZoomX is printed rather than the loop's offset, because SetZoomX may have clamped
            // it.
            EXPECT_EQ(map->Bitmap().pixel(at), 0xFFFF0000u) << "zoom " << zoom << " offset " << map->ZoomX();
            // Below 100 % one view pixel may mix the block with white neighbours. Only the covered
            // pixel is checked there.
            if (zoom < 100)
                continue;
            // The white pixel up and to the left proves the block starts exactly at the mapped
            // point. A one-pixel shift between the map and the marker arithmetic would fail here.
            EXPECT_EQ(map->Bitmap().pixel(at - QPoint(1, 1)), 0xFFFFFFFFu) << "zoom " << zoom;
            // ViewToMap must invert MapToView exactly at these zooms.
            EXPECT_EQ(map->ViewToMap(at.x(), at.y()), QPoint(300, 200)) << "zoom " << zoom;
        }
    }
}

TEST(Map, CenterItemPutsTheMarkerInTheMiddleOfTheView) {
    auto map = MakeView(500, 400);
    map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFFFFFFFF)));
    SquareMarker marker(600, 500);
    map->CenterItem(&marker);
    // Zoom 100: 600 − 500/2 = 350 and 500 − 400/2 = 300. The offset is in map pixels.
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(350, 300));
    map->SetZoom(200);
    map->CenterItem(&marker);
    // At zoom 200 the half view covers half as many map pixels: 600 − 250/2 = 475 and 500 − 200/2
    // = 400.
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(475, 400));
    EXPECT_EQ(map->ItemViewPos(&marker), QPoint(250, 200));
    SquareMarker nearCorner(30, 30);
    map->CenterItem(&nearCorner);
    // 30 − 125 is negative, so the offset is pulled back to the map edge at 0.
    EXPECT_EQ(QPoint(map->ZoomX(), map->ZoomY()), QPoint(0, 0));
}

TEST(Map, NextCollectionChangeRepairsPositionsOutsideTheMapUnlessLocked) {
    auto map = MakeView(500, 400);
    auto items = std::make_unique<TMapItemIterator>();
    auto* outside = new SquareMarker(400, 100);
    auto* locked = new SquareMarker(400, 100);
    locked->SetLocked(true);
    auto* inside = new SquareMarker(250, 150);
    items->AddItem(outside);
    items->AddItem(locked);
    items->AddItem(inside);
    TMapItemIterator* collection = items.get();
    map->SetItemIterator(std::move(items));

    map->LoadFromStream(BmpOf(Solid(300, 200, 0xFFFFFFFF)));
    // The x of 400 lies beyond the 300-wide map, but nothing is repaired until the collection next
    // changes.
    EXPECT_EQ(QPoint(outside->X(), outside->Y()), QPoint(400, 100)); // loading alone moves nothing

    // Adding any item triggers the repair. The marker outside is moved to (20,20) as a whole, even
    // though its y of 100 was inside. The locked marker and the marker inside are left where they
    // are.
    collection->AddItem(new SquareMarker(50, 50));
    EXPECT_EQ(QPoint(outside->X(), outside->Y()), QPoint(20, 20));
    EXPECT_EQ(QPoint(locked->X(), locked->Y()), QPoint(400, 100));
    EXPECT_EQ(QPoint(inside->X(), inside->Y()), QPoint(250, 150));
}

TEST(Map, AMarkerLeftAtZeroIsBroughtToOneSizeFromTheEdge) {
    auto map = MakeView(500, 400);
    map->LoadFromStream(BmpOf(Solid(300, 200, 0xFFFFFFFF)));
    auto items = std::make_unique<TMapItemIterator>();
    TMapItemIterator* collection = items.get();
    map->SetItemIterator(std::move(items));
    auto* stored = new SquareMarker(5, 150); // a stored x of 5 is refused: the marker keeps 0
    collection->AddItem(stored);
    // The y of 150 is inside the map and kept. The x held at 0 is brought to 20.
    EXPECT_EQ(QPoint(stored->X(), stored->Y()), QPoint(20, 150));
}

// A hand-made 16-bit (5-5-5) BMP: Qt cannot write one.
QByteArray Bmp16(int w, int h, uint16_t pixel) {
    // Rows are padded to a multiple of 4 bytes. For example, w = 3 gives 6 bytes, padded to 8; w =
    // 40 gives 80, which needs no padding.
    const int rowBytes = (w * 2 + 3) & ~3;
    // 54 bytes is the 14-byte file header plus the 40-byte info header. The buffer starts zeroed,
    // so compression and the remaining header fields stay 0, which BMP reads as uncompressed
    // 5-5-5.
    QByteArray b(54 + rowBytes * h, '\0');
    auto put32 = [&](int at, uint32_t v) { qToLittleEndian<uint32_t>(v, b.data() + at); };
    auto put16 = [&](int at, uint16_t v) { qToLittleEndian<uint16_t>(v, b.data() + at); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    // The offset of the pixel data, right after the two headers.
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(w));
    // A positive height means rows are stored bottom-up. With every pixel equal, row order does
    // not matter.
    put32(22, static_cast<uint32_t>(h));
    put16(26, 1);
    // 16 bits per pixel over one plane.
    put16(28, 16);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            put16(54 + y * rowBytes + x * 2, pixel);
    return b;
}

struct GrayCase {
    const char* name;
    QByteArray bmp;
    // The expected colour shows how 5-bit channels are widened. In 0x7C00 the five red bits are
    // all set, and 31 widened by 8 gives 248, hence 0xFFF80000.
    QRgb colour; // of the map as loaded
    int grey;
};

// White gives 251; a high-colour (16-bit) map, which has no palette, is made
// grey pixel by pixel rather than left in colour.
TEST(Map, GreyCopyIsMadeInEveryPixelFormat) {
    // A two-entry palette filled with index 0 makes an all-white 8-bit map.
    QImage indexed(40, 30, QImage::Format_Indexed8);
    indexed.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 255)});
    indexed.fill(0);
    const GrayCase cases[] = {
        {"24-bit", BmpOf(Solid(40, 30, 0xFFFFFFFF)), 0xFFFFFFFF, 251},
        {"8-bit palette", BmpOf(indexed), 0xFFFFFFFF, 251},
        {"1-bit palette", BmpOf(Solid(40, 30, 0xFFFFFFFF).convertToFormat(QImage::Format_Mono)), 0xFFFFFFFF,
         251},
        {"16-bit red", Bmp16(40, 30, 0x7C00), 0xFFF80000, GrayValue(248, 0, 0)},
    };
    // Each format gets a fresh 60×50 view, so one case's load cannot affect the next.
    for (const GrayCase& c : cases) {
        auto map = MakeView(60, 50);
        map->LoadFromStream(c.bmp);
        ASSERT_FALSE(map->Empty()) << c.name << ": " << map->LoadError().toStdString();
        // MapImageBW is the grey copy and MapImage keeps the colours. Grayscale is then switched
        // on and off to check both directions of the shown view.
        EXPECT_EQ(map->MapImageBW().pixel(10, 10), qRgb(c.grey, c.grey, c.grey)) << c.name;
        EXPECT_EQ(map->MapImage().pixel(10, 10), c.colour) << c.name;
        map->SetGrayScale(true);
        EXPECT_EQ(Shown(*map).pixel(10, 20), qRgb(c.grey, c.grey, c.grey)) << c.name;
        map->SetGrayScale(false);
        EXPECT_EQ(Shown(*map).pixel(10, 20), c.colour) << c.name;
    }
}

TEST(Map, GreyIsTheWeightedSumOfTruncatedQuotients) {
    // The expected values are sums of truncated quotients of 255: 63 = 255/4, 127 = 255/2, 15 =
    // 255/16, 31 = 255/8. White is 78 + 142 + 31 = 251, and (3,1,7) truncates every term to 0.
    EXPECT_EQ(GrayValue(255, 255, 255), 251);
    EXPECT_EQ(GrayValue(255, 0, 0), 63 + 15);
    EXPECT_EQ(GrayValue(0, 255, 0), 127 + 15);
    EXPECT_EQ(GrayValue(0, 0, 255), 31);
    EXPECT_EQ(GrayValue(3, 1, 7), 0);
    // The fourth byte of a 32-bit pixel is left alone.
    EXPECT_EQ(GrayPixel(0x12FFFFFF), 0x12FBFBFBu);
}

struct UnreadableCase {
    const char* name;
    QByteArray bytes;
};

TEST(Map, AStreamThatIsNoPictureShowsNoMapImageWithTheReasonAndIsKept) {
    const QByteArray bmp = BmpOf(Quarters(200, 100));
    // The cases are plain text, headers with no pixels, a file cut at half its length, and a
    // well-formed PNG. All must be refused.
    const UnreadableCase cases[] = {
        {"text", QByteArray("this is not a picture at all")},
        {"header only", bmp.left(54)},
        {"cut short", bmp.left(bmp.size() / 2)},
        {"PNG",
         [] {
             QByteArray png;
             QBuffer buffer(&png);
             buffer.open(QIODevice::WriteOnly);
             Quarters(20, 20).save(&buffer, "PNG");
             return png;
         }()},
    };
    for (const UnreadableCase& c : cases) {
        auto map = MakeView(400, 200);
        // A good map is loaded first, so a failed load must replace a real picture rather than
        // leave it in place.
        map->LoadFromStream(bmp);
        ASSERT_FALSE(map->Empty());
        int changes = 0;
        map->SetOnMapChange([&](TMap*) { ++changes; });
        const QByteArray stream = c.bytes;
        map->LoadFromStream(stream);
        // The input stream must be left as it was.
        EXPECT_EQ(stream, c.bytes) << c.name;
        EXPECT_TRUE(map->Empty()) << c.name;
        EXPECT_FALSE(map->LoadError().isEmpty()) << c.name;
        // An unreadable stream raises the change event exactly once. An empty stream raises none.
        EXPECT_EQ(changes, 1) << c.name;
        EXPECT_TRUE(map->AccessibleDescriptionText().contains(map->LoadError())) << c.name;
        // The reason is written under "No Map Image": dark text in the lower half.
        const QImage shown = Shown(*map);
        bool text = false;
        // The scan covers the lower half inside the frame, looking for any pixel darker than grey
        // 100.
        for (int y = 110; y < 190 && !text; ++y)
            for (int x = 2; x < 398 && !text; ++x)
                text = qGray(shown.pixel(x, y)) < 100;
        EXPECT_TRUE(text) << c.name;
        if (std::string(c.name) == "text")
            shown.save(TestOutputPath(QStringLiteral("map-unreadable.png")));
    }
}

TEST(Map, AnEmptyStreamEmptiesTheMapWithoutAnEvent) {
    auto map = MakeView(400, 200);
    map->LoadFromStream(BmpOf(Solid(50, 50, 0xFFFFFFFF)));
    int changes = 0;
    map->SetOnMapChange([&](TMap*) { ++changes; });
    // Unlike an unreadable stream, an empty one sets no error and raises no event.
    map->LoadFromStream(QByteArray());
    EXPECT_TRUE(map->Empty());
    EXPECT_TRUE(map->LoadError().isEmpty());
    EXPECT_EQ(changes, 0);
}

struct ArrowCase {
    const char* name;
    bool horizontal;
    QPoint inside;  // filled blue
    QPoint outline; // on the outline
};

TEST(Map, ArrowsShowMoreMapLeftAndAboveOutlinedByTheFlash) {
    const ArrowCase cases[] = {{"left", true, QPoint(20, 8), QPoint(26, 8)},
                               {"up", false, QPoint(8, 20), QPoint(8, 26)}};
    for (const ArrowCase& c : cases) {
        auto map = MakeView(300, 200);
        map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFF808080)));
        map->Paint();
        // At offset 0 there is no map to the left or above, so the arrow spot still shows the
        // map's grey.
        EXPECT_EQ(map->Bitmap().pixel(c.inside), 0xFF808080u) << c.name;
        if (c.horizontal)
            map->SetZoomX(10);
        else
            map->SetZoomY(10);
        map->Paint();
        EXPECT_EQ(map->Bitmap().pixel(c.inside), 0xFF0000FFu) << c.name;
        // The outline is white until a flash turns it red.
        EXPECT_EQ(map->Bitmap().pixel(c.outline), 0xFFFFFFFFu) << c.name;
        map->DoFlash();
        map->Paint();
        EXPECT_EQ(map->Bitmap().pixel(c.outline), 0xFFFF0000u) << c.name;
    }
}

TEST(Map, ZoomIsWrittenWhiteOutlinedInBlackAtTheTopRight) {
    auto map = MakeView(300, 200);
    map->LoadFromStream(BmpOf(Solid(1000, 800, 0xFF808080)));
    for (const int zoom : {100, 250}) {
        map->SetZoom(zoom);
        map->Paint();
        // The zoom is written in the widget's font made bold, so the expected width uses the same
        // bold metrics.
        const QFontMetrics metrics([&] {
            QFont bold = map->font();
            bold.setBold(true);
            return bold;
        }());
        const int textWidth = metrics.horizontalAdvance(QString::number(zoom) + QStringLiteral("%"));
        // Antialiased text: count light and dark pixels on the grey map.
        int light = 0;
        int dark = 0;
        for (int y = 2; y < 6 + metrics.height(); ++y) {
            for (int x = 1; x < 299; ++x) {
                const int grey = qGray(map->Bitmap().pixel(x, y));
                // The allowed text box ends one pixel short of the right edge and reaches
                // textWidth plus 6 pixels to the left. The map is mid-grey, so pixels above 200
                // can only come from the white text, and pixels below 60 from its black outline.
                const bool inText = x >= 300 - textWidth - 6 && x < 300 - 1;
                if (grey > 200) {
                    EXPECT_TRUE(inText) << x << "," << y;
                    ++light;
                }
                if (grey < 60 && inText)
                    ++dark;
            }
        }
        EXPECT_GT(light, 10) << zoom;
        EXPECT_GT(dark, 10) << zoom;
    }
}

TEST(Map, FlashTimerRunsOnceASecondFromTheStart) {
    // A TMap made directly, without MakeView, still has its flash timer running at 1000 ms.
    // DoFlash toggles Flash.
    TMap map;
    EXPECT_TRUE(map.FlashTimer()->isActive());
    EXPECT_EQ(map.FlashTimer()->interval(), 1000);
    const bool before = map.Flash();
    map.DoFlash();
    EXPECT_NE(map.Flash(), before);
}

// A scroll request pulled back to 0 changes what is shown; the view must be
// drawn again then, not only when something else happens to redraw it.
TEST(Map, ScrollPulledBackToZeroRedrawsTheView) {
    for (const bool horizontal : {true, false}) {
        auto map = MakeView(500, 400);
        // A shown and exposed widget repaints through the event loop, so Bitmap changes only when
        // a real paint happens.
        map->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(map.get()));
        map->LoadFromStream(BmpOf(Solid(300, 200, 0xFF808080)));
        // At zoom 300 the 300×200 map is 900×600, larger than the view, so scrolling to 100 or 60
        // is allowed.
        map->SetZoom(300);
        if (horizontal)
            map->SetZoomX(100);
        else
            map->SetZoomY(60);
        // Returning to zoom 100 keeps the offset, so the arrow is shown although the map now fits.
        map->SetZoom(100); // the offset is not re-clamped
        const QPoint arrow = horizontal ? QPoint(20, 8) : QPoint(8, 20);
        ASSERT_TRUE(QTest::qWaitFor([&] { return map->Bitmap().pixel(arrow) == 0xFF0000FFu; }));
        if (horizontal)
            map->SetZoomX(10);
        else
            map->SetZoomY(10);
        // The request of 10 is pulled back to 0 on a map that cannot scroll. The arrow vanishing
        // proves the view was repainted.
        EXPECT_EQ(horizontal ? map->ZoomX() : map->ZoomY(), 0);
        EXPECT_TRUE(QTest::qWaitFor([&] { return map->Bitmap().pixel(arrow) != 0xFF0000FFu; }))
            << (horizontal ? "ZoomX" : "ZoomY");
    }
}

TEST(Map, ScreenshotOfAScrolledZoomedMapWithMarkers) {
    auto map = MakeView(480, 320);
    // A 1200×900 map at zoom 150, scrolled to (300,200), puts all three markers inside the 480×320
    // view.
    map->LoadFromStream(BmpOf(Quarters(1200, 900)));
    map->SetZoom(150);
    map->SetZoomX(300);
    map->SetZoomY(200);
    auto items = std::make_unique<TMapItemIterator>();
    const struct {
        const char* name;
        QPoint at;
        TColor colour;
        bool active;
        bool locked;
    } markers[] = {{"Tower Hill", {400, 300}, MARKER_LIME, true, true},
                   {"Harbour", {480, 330}, MARKER_RED, false, false},
                   {"Old Mill", {360, 380}, MARKER_AQUA, false, false}};
    for (const auto& m : markers) {
        auto* item = new TNamedMapItem;
        item->SetX(m.at.x());
        item->SetY(m.at.y());
        item->SetName(QString::fromUtf8(m.name));
        item->SetShowName(true);
        item->SetColor(m.colour);
        item->SetActive(m.active);
        item->SetLocked(m.locked);
        items->AddItem(item);
    }
    map->SetItemIterator(std::move(items));
    // Shown captures the view for saved screenshots in colour and grey.
    const QImage shown = Shown(*map);
    shown.save(TestOutputPath(QStringLiteral("map-markers.png")));
    map->SetGrayScale(true);
    Shown(*map).save(TestOutputPath(QStringLiteral("map-gray.png")));
    // The frame around the whole view.
    EXPECT_EQ(shown.pixel(0, 100), 0xFF000000u);
    EXPECT_EQ(shown.pixel(479, 100), 0xFF000000u);
    EXPECT_EQ(shown.pixel(100, 319), 0xFF000000u);
}

} // namespace
