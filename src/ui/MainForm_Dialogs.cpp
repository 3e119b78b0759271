// The application settings dialog and the About box of the main window.
#include "MainForm.h"

#include "AboutForm.h"
#include "AlarmConsole.h"
#include "AlarmSettingsFile.h"
#include "FleetAlarms.h"
#include "SettingsForm.h"

namespace {

// The page's alarm settings, applied live and written at once rather than at
// shut-down, so the operator's set-up survives a crash. An untouched page
// leaves vantor.ini as it is, hand edits made since the start included.
// Returns why the file could not be written.
QString ApplyAlarmSettings(const TSettingsForm& Dialog, TFleetAlarms& Alarms, const QString& ConfDir) {
    TAlarmSettings settings = Alarms.Settings();
    Dialog.CollectAlarmSettings(settings);
    if (settings == Alarms.Settings())
        return {};
    Alarms.SetSettings(settings);
    return WriteAlarmSettings(ConfDir, settings);
}

} // namespace

void TMainForm::ShowApplicationSettings() {
    if (FSettingsDialog) {
        (void)FSettingsDialog(this, FConfig);
    } else {
        TSettingsForm dialog(this);
        dialog.PopulateSettings(FConfig);
        // The alarm settings shown are the ones the fleet is judged by now;
        // a window without alarms has none to offer.
        if (FAlarmConsole != nullptr)
            dialog.PopulateAlarmSettings(FAlarmConsole->Alarms().Settings());
        else
            dialog.HideAlarmsPage();
        dialog.SetPage(0);
        if (dialog.exec() == QDialog::Accepted) {
            dialog.CollectSettings(FConfig);
            // Asked again: the console could have gone while the dialog was open.
            if (FAlarmConsole != nullptr) {
                const QString error = ApplyAlarmSettings(dialog, FAlarmConsole->Alarms(), FDM.ConfDir());
                if (!error.isEmpty())
                    ShowError(error);
            }
        }
    }
    // The layout is applied again whichever way the dialog closed.
    PopulateSettings();
}

void TMainForm::ShowAbout() {
    if (FAboutDialog) {
        FAboutDialog(this);
        return;
    }
    // Made once and kept, as the window keeps its About box.
    if (FAbout == nullptr)
        FAbout = new TAboutForm(this);
    FAbout->exec();
}
