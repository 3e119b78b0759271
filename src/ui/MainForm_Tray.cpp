// The main window's tray icon and the other ways of bringing it forward.
#include "AlarmConsole.h"
#include "MainForm.h"
#include "MainPictures.h"
#include "lang.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QWindow>

namespace {
constexpr int TRAY_STEP_MS = 250;
}

void TMainForm::BuildTray() {
    FTray = new QSystemTrayIcon(TrayIcon(0), this);
    FTray->setToolTip(Caption());
    FTrayMenu = new QMenu(this);
    FTrayMenu->setAccessibleName(lang::tr("Tray Menu"));
    FRestoreAction = FTrayMenu->addAction(TrayIcon(0), lang::tr("&Restore"));
    FRestoreAction->setStatusTip(lang::tr("Restore"));
    connect(FRestoreAction, &QAction::triggered, this, &TMainForm::ForceForeground);
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(Action(acSettings));
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(Action(acAbout));
    FTrayMenu->addAction(Action(acHelp));
    FTrayMenu->addSeparator();
    FTrayMenu->addAction(Action(acExit));
    FTray->setContextMenu(FTrayMenu);
    connect(FTray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason Reason) {
        if (Reason == QSystemTrayIcon::DoubleClick)
            ForceForeground();
    });
    FTrayTimer.setInterval(TRAY_STEP_MS);
    connect(&FTrayTimer, &QTimer::timeout, this, &TMainForm::TrayTick);
}

void TMainForm::ShowTray() {
    // Desktops without a notification area get no icon; the window stays
    // reachable through the task bar.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;
    FTray->show();
    UpdateTrayAnimation();
}

bool TMainForm::TrayHasNews() const {
    if (FCleanedUpHere)
        return false;
    for (int i = 0; i < FDMgr.Count(); ++i)
        if (const TDev* dev = FDMgr.Device(i))
            if (dev->LastStatus() == stConnecting || dev->LastStatus() == stResolving)
                return true;
    return FAlarmConsole != nullptr && FAlarmConsole->HasNewAlarm();
}

void TMainForm::UpdateTrayAnimation() {
    if (FTray == nullptr)
        return;
    if (TrayHasNews()) {
        if (!FTrayTimer.isActive())
            FTrayTimer.start();
        return;
    }
    // Still: the first frame, and no timer waking the program for nothing.
    FTrayTimer.stop();
    if (FTrayFrame != 0) {
        FTrayFrame = 0;
        FTray->setIcon(FAlarmConsole != nullptr ? FAlarmConsole->TrayIconFor(0) : TrayIcon(0));
    }
}

void TMainForm::TrayTick() {
    FTrayFrame = (FTrayFrame + 1) % TRAY_FRAME_COUNT;
    // The frame carries the fleet's alarm badge while any alarm is active.
    FTray->setIcon(FAlarmConsole != nullptr ? FAlarmConsole->TrayIconFor(FTrayFrame) : TrayIcon(FTrayFrame));
    // The news grows old on the alarms' clock, with nothing else to say so.
    UpdateTrayAnimation();
}

bool TMainForm::TrayMenuAttached() const {
    return FTray != nullptr && FTray->contextMenu() == FTrayMenu;
}

void TMainForm::ModalShown() {
    // A tray menu used while a dialog waits for an answer would start a
    // second dialog or close the window under the first.
    if (FTray == nullptr || FCleanedUpHere)
        return;
    FTrayMenu->close();
    FTray->setContextMenu(nullptr);
}

void TMainForm::ModalHidden() {
    // The dialog's hiding ends its modality only once the hide is done.
    QTimer::singleShot(0, this, [this] {
        if (FTray != nullptr && !FCleanedUpHere && QApplication::activeModalWidget() == nullptr)
            FTray->setContextMenu(FTrayMenu);
    });
}

void TMainForm::ForceForeground() {
    if (isMinimized())
        showNormal();
    show();
    raise();
    activateWindow();
    if (QWindow* w = windowHandle())
        w->requestActivate();
}
