#pragma once
// Where the main window opens, and what is stored of its place at exit.
//
// A position stored while a second monitor was attached, or at another
// resolution, can lie off every screen now; a window opened there cannot be
// reached. Such a start opens the window at 0,0, but the stored position is
// kept until the operator moves the window, so plugging the monitor back in
// brings the old place back. A stored maximized flag is honoured; the stored
// size and position then stay as they are for the next normal start.

#include "AppConfigFile.h"

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

// How much of the window's top edge (where the title bar is grabbed) must lie
// on one screen for a stored position to count as on screen.
constexpr int PLACEMENT_TOP_STRIP = 24;
constexpr int PLACEMENT_MIN_VISIBLE_WIDTH = 48;
constexpr int PLACEMENT_MIN_VISIBLE_HEIGHT = 8;

struct TPlacement {
    QPoint Pos;                // top-left corner to move the window to
    QSize Size;                // size of the normal (not maximized) window
    bool Maximized = false;    // show maximized
    bool StoredPosUsed = true; // false: the stored position was off every screen
};

// True when enough of `window`'s top edge lies on one of `screens` to grab it.
[[nodiscard]] bool IsOnSomeScreen(const QRect& window, const QList<QRect>& screens);

// The placement for a start with `config`, given the screens' areas.
[[nodiscard]] TPlacement PlaceMainWindow(const TConfigData& config, const QList<QRect>& screens);

// At shut-down: copies the window's place back into `config`. Maximized: only
// the flag is set. Otherwise size and position are stored and the flag
// cleared, except that a window placed at 0,0 for want of a screen and never
// moved keeps the stored position.
void StoreMainWindowPlacement(TConfigData& config, const TPlacement& applied, bool maximizedNow,
                              const QRect& normalGeometryNow);
