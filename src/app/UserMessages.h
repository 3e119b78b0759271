#pragma once
// The program's own error boxes at start-up and shut-down.
//
// Each one also goes to standard error, so a program started from a terminal
// or a service manager leaves a trace of what went wrong even when nobody
// saw the box.

#include "ShutdownWrites.h"

#include <QString>

#include <functional>
#include <memory>

class QMessageBox;
class QWidget;

// A critical box with `text`; returns when it is closed.
void ShowStartupError(QWidget* parent, const QString& text);

// The question after a failed write at shut-down: "Retry" or end without
// saving. A box that cannot be answered (the program is being torn down)
// counts as giving up.
[[nodiscard]] TWriteFailureChoice AskAfterFailedWrite(QWidget* parent, const QString& file,
                                                      const QString& reason);

// Writes "vantor: text" to standard error, its controls spelled out
// (PrintableText).
void LogToStderr(const QString& text);

// What a second start asks when the copy already running on its folder does
// not answer (it hangs, or it was stopped): wait on, or end this start. The
// box does not block: the wait for the running copy goes on behind it, and
// whoever ends that wait closes the box by destroying this object.
class TNoAnswerQuestion {
public:
    TNoAnswerQuestion();
    ~TNoAnswerQuestion();
    TNoAnswerQuestion(const TNoAnswerQuestion&) = delete;
    TNoAnswerQuestion& operator=(const TNoAnswerQuestion&) = delete;

    // Shows the box about the copy on `folder` with process id `pid` (0:
    // unknown), unless it is shown already.
    void Ask(const QString& folder, qint64 pid);
    // Called when the operator chooses to wait on.
    void SetOnWait(std::function<void()> callback) { FOnWait = std::move(callback); }
    // The operator chose to end this start.
    [[nodiscard]] bool EndChosen() const { return FEndChosen; }
    // The box while it is shown, else null.
    [[nodiscard]] QMessageBox* Box() const;

private:
    std::unique_ptr<QMessageBox> FBox;
    std::function<void()> FOnWait;
    bool FEndChosen = false;
};
