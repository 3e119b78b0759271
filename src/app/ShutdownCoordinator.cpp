#include "ShutdownCoordinator.h"

#include "TerminationSignals.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QThread>
#include <QWidget>

TShutdownCoordinator::TShutdownCoordinator(QObject* parent) : QObject(parent) {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Windows other than the main one (device windows, the splash) must
        // not end the program by being the last one closed, nor keep it
        // running when the main window goes.
        app->setQuitOnLastWindowClosed(false);
        connect(app, &QGuiApplication::commitDataRequest, this, &TShutdownCoordinator::OnCommitData);
        connect(app, &QCoreApplication::aboutToQuit, this, &TShutdownCoordinator::Finish);
    }
}

TShutdownCoordinator::~TShutdownCoordinator() {
    if (FMainWindow) {
        FMainWindow->removeEventFilter(this);
    }
}

void TShutdownCoordinator::SetMainWindow(QWidget* window) {
    if (FMainWindow) {
        FMainWindow->removeEventFilter(this);
    }
    FMainWindow = window;
    if (window != nullptr) {
        window->installEventFilter(this);
    }
}

void TShutdownCoordinator::WatchSignals(TTerminationSignals* source) {
    connect(source, &TTerminationSignals::terminationRequested, this, &TShutdownCoordinator::RequestEnd);
}

void TShutdownCoordinator::RequestEnd() {
    if (FEndRequested) {
        return;
    }
    FEndRequested = true;
    emit endRequested();
    if (FMainWindow && FMainWindow->isVisible()) {
        FMainWindow->close();
    }
    // Leaves the main loop, and any dialog's loop still open at start-up.
    QCoreApplication::exit(0);
}

void TShutdownCoordinator::Finish() {
    // Re-entry happens when the session asks to save while a failed write's
    // question is open; the question already holds the end.
    if (FFinished || FFinishing) {
        return;
    }
    FFinishing = true;
    if (FFinisher) {
        FFinisher();
    }
    FFinished = true;
    FFinishing = false;
}

bool TShutdownCoordinator::eventFilter(QObject* watched, QEvent* event) {
    if (watched == FMainWindow && event->type() == QEvent::Close) {
        // Closing the main window ends the program; there is no confirmation.
        RequestEnd();
    }
    return QObject::eventFilter(watched, event);
}

void TShutdownCoordinator::OnCommitData(QSessionManager& manager) {
    Q_UNUSED(manager);
    SessionEnding();
}

void TShutdownCoordinator::SessionEnding() {
    RequestEnd();
    if (FFinished || FFinishing) {
        return;
    }
    // Above the program's own loop, a dialog's or a menu's loop runs: its
    // window and the code that opened it are on the stack below us. The end
    // asked for above makes those loops return; until then nothing may be
    // freed, so the files are written without it.
    if (FSaver && QThread::currentThread()->loopLevel() > 1) {
        FSaver();
        return;
    }
    Finish();
}
