#pragma once
// What the entry sequence hands the main window: the folder of its files and
// the ways to reach the operator while starting and ending.

#include "ShutdownWrites.h"

#include <QString>

#include <functional>

struct TAppContext {
    QString ConfDir;
    // Shows a start-up step on the splash.
    std::function<void(const QString& text)> Progress;
    // Reports an unexpected error (a damaged store, an unreadable file).
    std::function<void(const QString& text)> ShowError;
    // Asked after a failed write at shut-down.
    TWriteFailurePrompt OnWriteFailure;
};
