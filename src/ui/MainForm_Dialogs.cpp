// The application settings dialog and the About box of the main window.
#include "MainForm.h"

#include "AboutForm.h"
#include "SettingsForm.h"

void TMainForm::ShowApplicationSettings() {
    if (FSettingsDialog) {
        (void)FSettingsDialog(this, FConfig);
    } else {
        TSettingsForm dialog(this);
        dialog.PopulateSettings(FConfig);
        dialog.SetPage(0);
        if (dialog.exec() == QDialog::Accepted)
            dialog.CollectSettings(FConfig);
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
