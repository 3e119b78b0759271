// Where the main window opens, and what is stored of its place at exit.
#include "WindowPlacement.h"

#include <gtest/gtest.h>

namespace {

// A 1920x1080 screen and a second one to its right at 1280x1024.
const QList<QRect> kTwoScreens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};

// X, Y, W and H go into the stored config; Used says whether PlaceMainWindow is expected to keep
// that position.
struct TWindowPlaceCase {
    const char* What;
    QList<QRect> Screens;
    int X, Y, W, H;
    bool Used;
};

class PlaceMainWindowTest : public ::testing::TestWithParam<TWindowPlaceCase> {};

TEST_P(PlaceMainWindowTest, UsesTheStoredPositionOnlyWhenReachable) {
    const TWindowPlaceCase& c = GetParam();
    TConfigData cfg = DefaultConfigData();
    cfg.APP_PosX = c.X;
    cfg.APP_PosY = c.Y;
    cfg.APP_Width = c.W;
    cfg.APP_Height = c.H;
    const TPlacement p = PlaceMainWindow(cfg, c.Screens);
    EXPECT_EQ(p.StoredPosUsed, c.Used);
    // When the stored position is rejected the window falls back to 0,0.
    EXPECT_EQ(p.Pos, c.Used ? QPoint(c.X, c.Y) : QPoint(0, 0));
    // The size is taken from the config even when the position is not.
    EXPECT_EQ(p.Size, QSize(c.W, c.H)) << "the size is kept either way";
    EXPECT_FALSE(p.Maximized);
}

// The pairs of cases mark the limits: with its top 8 px above a screen's bottom the window is kept
// and at 7 px it is not, and with 48 px left of its right edge on screen it is kept and at 47 px
// it is not. A top edge above the screen is rejected even when the body is visible, y 1024 lies
// just below the second screen, and with no screens known any place is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceMainWindowTest,
    ::testing::Values(
        TWindowPlaceCase{"first start", kTwoScreens, 0, 0, 770, 550, true},
        TWindowPlaceCase{"on the second screen", kTwoScreens, 2000, 100, 770, 550, true},
        TWindowPlaceCase{"second screen unplugged", {QRect(0, 0, 1920, 1080)}, 2000, 100, 770, 550, false},
        TWindowPlaceCase{"far off every screen", kTwoScreens, -5000, -5000, 770, 550, false},
        TWindowPlaceCase{"top edge 8 px above the bottom", kTwoScreens, 100, 1080 - 8, 770, 550, true},
        TWindowPlaceCase{"top edge 7 px above the bottom", kTwoScreens, 100, 1080 - 7, 770, 550, false},
        TWindowPlaceCase{"title bar above the top, body on screen", kTwoScreens, 100, -24, 770, 550, false},
        TWindowPlaceCase{"hanging off the left edge, 48 px left", kTwoScreens, 48 - 770, 200, 770, 550, true},
        TWindowPlaceCase{"hanging off the left edge, 47 px left", kTwoScreens, 47 - 770, 200, 770, 550,
                         false},
        TWindowPlaceCase{"below the bottom of the second screen", kTwoScreens, 2000, 1024, 770, 550, false},
        TWindowPlaceCase{"straddling the two screens", kTwoScreens, 1800, 40, 770, 550, true},
        TWindowPlaceCase{"no screens known", {}, 4000, 4000, 770, 550, true}),
    [](const auto& info) { return std::to_string(info.index); });

// The maximized flag passes through, and the far-off X of 9000 still yields Pos 0,0.
TEST(PlaceMainWindow, HonoursTheMaximizedFlag) {
    TConfigData cfg = DefaultConfigData();
    cfg.APP_Maximized = true;
    cfg.APP_PosX = 9000;
    const TPlacement p = PlaceMainWindow(cfg, kTwoScreens);
    EXPECT_TRUE(p.Maximized);
    EXPECT_EQ(p.Pos, QPoint(0, 0));
}

// StoredUsed is what startup placement reported, MaximizedNow and Now describe the window at exit,
// and the remaining fields are the config values expected afterwards.
struct TStoreCase {
    const char* What;
    bool StoredUsed;
    bool MaximizedNow;
    QRect Now;
    // Expected stored values
    int X, Y, W, H;
    bool Maximized;
};

class StorePlacementTest : public ::testing::TestWithParam<TStoreCase> {};

TEST_P(StorePlacementTest, StoresWhatTheOperatorDid) {
    const TStoreCase& c = GetParam();
    TConfigData cfg = DefaultConfigData();
    // Every case starts from a stored 3000,200 at 900x700, not maximized.
    cfg.APP_PosX = 3000;
    cfg.APP_PosY = 200;
    cfg.APP_Width = 900;
    cfg.APP_Height = 700;
    cfg.APP_Maximized = false;
    TPlacement applied;
    applied.StoredPosUsed = c.StoredUsed;
    applied.Pos = c.StoredUsed ? QPoint(3000, 200) : QPoint(0, 0);
    StoreMainWindowPlacement(cfg, applied, c.MaximizedNow, c.Now);
    EXPECT_EQ(cfg.APP_PosX, c.X);
    EXPECT_EQ(cfg.APP_PosY, c.Y);
    EXPECT_EQ(cfg.APP_Width, c.W);
    EXPECT_EQ(cfg.APP_Height, c.H);
    EXPECT_EQ(cfg.APP_Maximized, c.Maximized);
}

// Maximized at exit keeps the stored normal geometry and only sets the flag. A window placed at
// 0,0 for want of a screen and never moved keeps 3000,200, so the old place survives, but a resize
// (1000x750) is still stored. Once moved off 0,0, for example to 5,0, the new place replaces the
// stored one.
INSTANTIATE_TEST_SUITE_P(Cases, StorePlacementTest,
                         ::testing::Values(TStoreCase{"maximized keeps size and place", true, true,
                                                      QRect(0, 0, 1920, 1080), 3000, 200, 900, 700, true},
                                           TStoreCase{"moved and resized", true, false,
                                                      QRect(10, 20, 800, 600), 10, 20, 800, 600, false},
                                           TStoreCase{"put at 0,0 for want of a screen, not moved", false,
                                                      false, QRect(0, 0, 900, 700), 3000, 200, 900, 700,
                                                      false},
                                           TStoreCase{"put at 0,0, resized but not moved", false, false,
                                                      QRect(0, 0, 1000, 750), 3000, 200, 1000, 750, false},
                                           TStoreCase{"put at 0,0, then moved", false, false,
                                                      QRect(5, 0, 900, 700), 5, 0, 900, 700, false}),
                         [](const auto& info) { return std::to_string(info.index); });

} // namespace
