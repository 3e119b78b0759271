/*
 * Restores, shows, raises and activates a window, and hands the activation to an open modal dialog
 * instead when there is one.
 */
#include "BringToFront.h"

#include <QApplication>
#include <QWidget>
#include <QWindow>

bool BringToFront(QWidget* window) {
    if (window == nullptr) {
        return false;
    }
    if (window->isMinimized()) {
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    }
    window->show();
    window->raise();
    QWidget* target = window;
    if (QWidget* modal = QApplication::activeModalWidget()) {
        modal->raise();
        target = modal;
    }
    target->activateWindow();
    if (QWindow* w = target->windowHandle()) {
        w->requestActivate();
    }
    // The result is read back from the target, so a refused focus hand-over returns false even
    // though the window was raised.
    return target->isActiveWindow();
}
