// The device windows the main window makes and answers.
#include "AlarmConsole.h"
#include "ConnectionWatchdog.h"
#include "DeviceForm.h"
#include "MainForm.h"

#include <QPointer>

void TMainForm::SetDeviceWindowFactory(TDev& Device) {
    Device.SetOnNewForm([this](TDev* /*Sender*/) {
        // An independent window with its own task-bar entry and no owner.
        TFormPtr<TDeviceForm> form = TBaseForm::CreateIndependent<TDeviceForm>();
        form->SetOnRequest(this, &TMainForm::OnFormRequest);
        // Closing the window disconnects its device, unless the watchdog holds
        // the link for "Keep connected". The window may outlive this one (it
        // goes with its device), hence the guarded pointer.
        form->SetKeptConnected([Watchdog = QPointer<TConnectionWatchdog>(FWatchdog)](const TDev* Dev) {
            if (Watchdog == nullptr || !Watchdog->KeepConnected(Dev))
                return false;
            const TWatchState state = Watchdog->State(Dev);
            return state == TWatchState::Linking || state == TWatchState::Waiting;
        });
        // Its session feeds the alarms whether the window is ever shown or not.
        if (FAlarmConsole != nullptr)
            FAlarmConsole->WatchSession(&form->Session());
        return TDeviceViewPtr(form.release());
    });
}

TBaseForm* TMainForm::DeviceWindow(TDev* Device, bool Create) {
    return FormOf(Create ? Device->Form() : Device->ExistingForm());
}
