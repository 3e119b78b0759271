// The application settings dialog and the About box of the main window.
#include "MainForm.h"

// The two dialogs live in this library once they are in; until then their
// actions run only a dialog handed in through SetSettingsDialog/SetAboutDialog.
#if __has_include("SettingsForm.h") && __has_include("AboutForm.h")
#include "AboutForm.h"
#include "SettingsForm.h"
#define VANTOR_HAS_APP_DIALOGS 1
#endif

void TMainForm::ShowApplicationSettings() {
    if (FSettingsDialog) {
        (void)FSettingsDialog(this, FConfig);
    } else {
#ifdef VANTOR_HAS_APP_DIALOGS
        TSettingsForm dialog(this);
        dialog.PopulateSettings(FConfig);
        dialog.SetPage(0);
        if (dialog.exec() == QDialog::Accepted)
            dialog.CollectSettings(FConfig);
#endif
    }
    // The layout is applied again whichever way the dialog closed.
    PopulateSettings();
}

void TMainForm::ShowAbout() {
    if (FAboutDialog) {
        FAboutDialog(this);
        return;
    }
#ifdef VANTOR_HAS_APP_DIALOGS
    // Made once and kept, as the window keeps its About box.
    if (FAbout == nullptr)
        FAbout = new TAboutForm(this);
    FAbout->exec();
#endif
}
