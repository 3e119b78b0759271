#pragma once
// Brings the program's window forward when a second start asks for it.

class QWidget;

// A minimized window is restored to the state it had (a maximized one stays
// maximized), shown, raised and activated. While a modal dialog is open, the
// dialog is what comes forward, so the operator sees what waits for an answer.
// Returns true when the window is active afterwards (window systems may refuse
// to hand over the focus; the window is then at least raised and marked).
bool BringToFront(QWidget* window);
