/*
 * Pure geometry for the main window. From the stored configuration and the screens' rectangles, it
 * decides where the window opens. At exit, it writes the size and place back, using the TPlacement
 * from start to tell an untouched fallback position from a real move.
 */
#include "WindowPlacement.h"

#include <algorithm>

bool IsOnSomeScreen(const QRect& window, const QList<QRect>& screens) {
    // Only the strip where the title bar is grabbed is tested. For an 800x600 window at 100,50,
    // the strip is 800x24 at 100,50. It counts as on screen if its overlap with one screen is at
    // least 48 wide and 8 high. A window narrower than 48 needs only its own width. A zero-sized
    // window is never on screen.
    const QRect top(window.topLeft(), QSize(window.width(), std::min(window.height(), PLACEMENT_TOP_STRIP)));
    if (top.isEmpty()) {
        return false;
    }
    const int needW = std::min(top.width(), PLACEMENT_MIN_VISIBLE_WIDTH);
    const int needH = std::min(top.height(), PLACEMENT_MIN_VISIBLE_HEIGHT);
    return std::any_of(screens.cbegin(), screens.cend(), [&](const QRect& screen) {
        const QRect seen = top.intersected(screen);
        return seen.width() >= needW && seen.height() >= needH;
    });
}

TPlacement PlaceMainWindow(const TConfigData& config, const QList<QRect>& screens) {
    TPlacement p;
    p.Size = QSize(config.APP_Width, config.APP_Height);
    p.Maximized = config.APP_Maximized;
    const QRect stored(QPoint(config.APP_PosX, config.APP_PosY), p.Size);
    // With no screen known (a headless start) the stored place is kept.
    p.StoredPosUsed = screens.isEmpty() || IsOnSomeScreen(stored, screens);
    p.Pos = p.StoredPosUsed ? stored.topLeft() : QPoint(0, 0);
    return p;
}

void StoreMainWindowPlacement(TConfigData& config, const TPlacement& applied, bool maximizedNow,
                              const QRect& normalGeometryNow) {
    if (maximizedNow) {
        config.APP_Maximized = true;
        return;
    }
    config.APP_Maximized = false;
    config.APP_Width = normalGeometryNow.width();
    config.APP_Height = normalGeometryNow.height();
    // The fallback 0,0 is not written back unless the window moved, so the stored place survives
    // for a later start with the old screens.
    if (!applied.StoredPosUsed && normalGeometryNow.topLeft() == applied.Pos) {
        return; // still where it was put for want of a screen
    }
    config.APP_PosX = normalGeometryNow.x();
    config.APP_PosY = normalGeometryNow.y();
}
