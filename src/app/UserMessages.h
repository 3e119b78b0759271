#pragma once
// The program's own error boxes at start-up and shut-down.
//
// Each one also goes to standard error, so a program started from a terminal
// or a service manager leaves a trace of what went wrong even when nobody
// saw the box.

#include "ShutdownWrites.h"

#include <QString>

class QWidget;

// A critical box with `text`; returns when it is closed.
void ShowStartupError(QWidget* parent, const QString& text);

// The question after a failed write at shut-down: "Retry" or end without
// saving. A box that cannot be answered (the program is being torn down)
// counts as giving up.
[[nodiscard]] TWriteFailureChoice AskAfterFailedWrite(QWidget* parent, const QString& file,
                                                      const QString& reason);

// Writes "vantor: text" to standard error.
void LogToStderr(const QString& text);
