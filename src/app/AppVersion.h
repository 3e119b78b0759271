#pragma once
// The program's version and the texts shown while it starts.

#include <QString>

// "Software Version: " and the four-part version (GetProgVer): the splash's
// bottom line, and what "vantor --version" prints.
[[nodiscard]] QString VersionLine();

// The splash's progress texts, in the order start-up shows them.
inline constexpr const char* STARTUP_TEXT_STARTING = "Starting";
inline constexpr const char* STARTUP_TEXT_PREPARE_DM = "Prepare Device Manager";
inline constexpr const char* STARTUP_TEXT_OPEN_DATA = "Open Data Module";
inline constexpr const char* STARTUP_TEXT_GROUPS = "Load Groups";
inline constexpr const char* STARTUP_TEXT_DEVICES = "Load Devices";
inline constexpr const char* STARTUP_TEXT_MAP = "Load Map";
inline constexpr const char* STARTUP_TEXT_SETTINGS = "Apply Settings";

// Where the progress text is drawn on the splash, pixels from its top.
inline constexpr int STARTUP_TEXT_Y = 240;
// How long the splash stays after the main window is shown, ms.
inline constexpr int SPLASH_HIDE_DELAY_MS = 2000;
