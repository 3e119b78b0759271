#pragma once
// SIGTERM and SIGINT as events of the main thread.
//
// The signals are blocked before any thread starts (every thread inherits the
// mask) and read from a signalfd instead, so a stop request arrives where the
// receivers can be disconnected in order rather than in a handler that may do
// almost nothing. After the first one the signals get their default action
// back: a second Ctrl-C ends a shut-down that hangs.
#include <functional>

class QObject;

// Blocks the stop signals in this thread and returns a descriptor that reads
// them (or -1). Call before the application object exists.
[[nodiscard]] int BlockStopSignals();

// Calls OnStop (with the signal's name) at the first stop signal.
void WatchStopSignals(int Descriptor, QObject* Owner, std::function<void(const char* Name)> OnStop);
