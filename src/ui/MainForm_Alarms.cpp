// The main window's part in the fleet's alarms: it hands them to its console
// (AlarmConsole.h), which shows and feeds them.
#include "AlarmConsole.h"
#include "MainForm.h"

void TMainForm::SetFleetAlarms(TFleetAlarms* Alarms) {
    if (FAlarmConsole != nullptr) {
        FAlarmConsole->Detach();
        delete FAlarmConsole;
        FAlarmConsole = nullptr;
    }
    if (Alarms != nullptr && !FCleanedUpHere)
        FAlarmConsole = new TAlarmConsole(*Alarms, *this);
    UpdateActions();
}
