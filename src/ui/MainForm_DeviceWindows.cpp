// The device windows the main window makes and answers.
#include "AlarmConsole.h"
#include "DeviceForm.h"
#include "MainForm.h"

void TMainForm::SetDeviceWindowFactory(TDev& Device) {
    Device.SetOnNewForm([this](TDev* /*Sender*/) {
        // An independent window with its own task-bar entry and no owner.
        TFormPtr<TDeviceForm> form = TBaseForm::CreateIndependent<TDeviceForm>();
        form->SetOnRequest(this, &TMainForm::OnFormRequest);
        // Its session feeds the alarms whether the window is ever shown or not.
        if (FAlarmConsole != nullptr)
            FAlarmConsole->WatchSession(&form->Session());
        return TDeviceViewPtr(form.release());
    });
}

TBaseForm* TMainForm::DeviceWindow(TDev* Device, bool Create) {
    return FormOf(Create ? Device->Form() : Device->ExistingForm());
}
