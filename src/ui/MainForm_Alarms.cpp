// The main window's part in the fleet's alarms: it hands them to its console
// (AlarmConsole.h), which shows and feeds them.
#include "AlarmConsole.h"
#include "AlarmFeed.h"
#include "ConnectionWatchdog.h"
#include "DeviceForm.h"
#include "FleetAlarms.h"
#include "MainForm.h"

#include <QPointer>

void TMainForm::SetFleetAlarms(TFleetAlarms* Alarms) {
    if (FAlarmConsole != nullptr) {
        FAlarmConsole->Detach();
        delete FAlarmConsole;
        FAlarmConsole = nullptr;
    }
    if (Alarms != nullptr && !FCleanedUpHere) {
        FAlarmConsole = new TAlarmConsole(*Alarms, *this);
        // The watchdog ends a silent link itself and connects it again: that
        // disconnect leaves the link wanted, and lost. So does the session's
        // own after the receiver refused the password: the link was refused,
        // not let go, and the station goes unwatched until it is mended.
        FAlarmConsole->Feed().SetReconnectPending(
            [this, watchdog = QPointer<TConnectionWatchdog>(FWatchdog)](const TDev* Device) {
                if (watchdog && watchdog->State(Device) == TWatchState::Waiting)
                    return true;
                const auto* form = dynamic_cast<TDeviceForm*>(DeviceWindow(const_cast<TDev*>(Device), false));
                return form != nullptr && form->Session().Authenticated() == asWrongPass;
            });
        // What the watchdog does about a lost link goes into the alarm log
        // beside the alarm itself. The console is the connections' context:
        // they end with it.
        const auto nameOf = [](const TDev* Device) {
            return Device->Config() != nullptr ? Device->Config()->Name.Text() : QString();
        };
        connect(FWatchdog, &TConnectionWatchdog::ReconnectScheduled, FAlarmConsole,
                [Alarms, nameOf](TDev* Device, int Attempt, int DelayMs, const QString& Reason) {
                    Alarms->NoteReconnect(Device->ID(), nameOf(Device), Attempt, DelayMs, Reason);
                });
        connect(FWatchdog, &TConnectionWatchdog::GaveUp, FAlarmConsole,
                [Alarms, nameOf](TDev* Device, int Attempt, const QString& Reason) {
                    Alarms->NoteGaveUp(Device->ID(), nameOf(Device), Attempt, Reason);
                });
    }
    UpdateActions();
}
