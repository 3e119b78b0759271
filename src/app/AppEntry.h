#pragma once
// The program's entry sequence: single instance, splash, main window,
// message loop, and the one way out.

#include <memory>

class QApplication;
class TAppSession;
class TShutdownCoordinator;
class TSplash;

// The start-up splash: the "PNG_ABOUT" picture (none when it cannot be
// loaded), the progress text "Starting" at its fixed height, and the version
// line along the bottom edge. Not shown yet.
[[nodiscard]] std::unique_ptr<TSplash> MakeStartupSplash();

// Answers --help, --version and wrong usage before the program needs a
// display (a shell on a server, a packaging script), with the status
// RunVantor would give; -1 when the program is to start.
[[nodiscard]] int AnswerWithoutDisplay(int argc, char** argv);

// Runs the program in `app` (its arguments are read from it). Returns the
// process's exit status: 0 after a normal end or when another running copy
// was asked to come forward, 1 when the program could not start or a file
// could not be written at the end, 2 on wrong usage.
[[nodiscard]] int RunVantor(QApplication& app);

// What the one way out runs for `session`: its CleanUp when the program ends
// (the splash, when given, goes first), and its SaveNow when the desktop
// session ends while a dialog is open.
void ConnectShutdown(TShutdownCoordinator& shutdown, TAppSession& session, TSplash* splash);
