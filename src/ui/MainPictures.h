#pragma once
// The main window's pictures, drawn here rather than loaded from files: one
// per action and per state an action switches between (lock/unlock,
// connect/disconnect, colour/grey), the two dialog icons, the refresh
// button, the tray animation and the two logos drawn onto charts.
//
// Every picture is painted once, on first use, and kept.

#include <QIcon>
#include <QImage>
#include <QPicture>

enum class TMainPicture {
    NewGroup,
    EditGroup,
    RemoveGroup,
    MoveUp,
    MoveDown,
    NewDevice,
    EditDevice,
    RemoveDevice,
    ViewDevice,
    Lock,
    Unlock,
    Connect,
    Disconnect,
    Locate,
    ZoomIn,
    Zoom100,
    ZoomOut,
    ColorMap,
    GrayMap,
    NewMap,
    ClearMap,
    Settings,
    About,
    Help,
    Exit,
    Refresh,
    EditNew,  // the new-device dialog
    EditEdit, // the edit-device dialog
    Count
};

// Frames of the tray icon's animation.
constexpr int TRAY_FRAME_COUNT = 4;

[[nodiscard]] QIcon MainIcon(TMainPicture Picture);
// One frame of the tray icon (0 .. TRAY_FRAME_COUNT-1); the first is the
// program's own icon.
[[nodiscard]] QIcon TrayIcon(int Frame);
// The raster logo drawn into on-screen charts, at its natural size.
[[nodiscard]] const QImage& RasterLogo();
// The vector logo drawn into printed charts; its natural size is 70 x 25.
[[nodiscard]] const QPicture& VectorLogo();
