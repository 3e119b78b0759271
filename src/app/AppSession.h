#pragma once
// One run of the program on one configuration folder: the device store, the
// application configuration, the device manager and the main window, brought
// up in the order of the start-up steps and taken down in the order of the
// shut-down steps.
//
// The main window works on the three parts it is given; loading the stored
// fleet into it and writing the two files at the end are done here, so the
// writes can be offered again when they fail.

#include "AppConfigFile.h"
#include "AppContext.h"
#include "Base_Form.h"
#include "WindowPlacement.h"

#include <QStringList>

#include <memory>

class TDM;
class TDevManager;
class TFleetAlarms;
class TMainForm;

class TAppSession {
public:
    explicit TAppSession(TAppContext context);
    ~TAppSession();
    TAppSession(const TAppSession&) = delete;
    TAppSession& operator=(const TAppSession&) = delete;

    // "Prepare Device Manager" to "Load Map": opens the store and the
    // configuration, builds the main window, loads the groups, the devices and
    // the map, and places the window (before it is first shown, so it appears
    // where it belongs).
    void Init();
    // Shows the main window and paints it at once.
    void Show();
    // "Apply Settings": the main window's PostInit.
    void PostInit();
    // The main window's CleanUp (devices stopped, settings copied back), then
    // the configuration and the store written, each offered again on failure.
    // Runs once.
    void CleanUp();
    // Writes the configuration and the store as they are now, taking nothing
    // down: for the end of the desktop session while a dialog's event loop
    // runs, when windows cannot be freed yet and the process may be ended at
    // any moment. Does nothing once CleanUp has run.
    void SaveNow();

    // Opens the windows of the devices with these names and connects them, as
    // a double-click set to "view and connect" does. Returns the names no
    // device has.
    [[nodiscard]] QStringList ConnectDevices(const QStringList& Names);

    // Brings the main window forward (a second start asked for it).
    void AppInform();

    [[nodiscard]] TMainForm* MainForm() const { return FForm.get(); }
    [[nodiscard]] TDM* DM() const { return FDM.get(); }
    [[nodiscard]] TDevManager* DevManager() const { return FMgr.get(); }
    // The fleet's alarms, judged with the settings of vantor.ini's [Alarms]
    // and the stations' expected identities of expected.ini.
    [[nodiscard]] TFleetAlarms* FleetAlarms() const { return FAlarms.get(); }
    [[nodiscard]] const TConfigData& Config() const { return FConfig; }
    [[nodiscard]] const TPlacement& Placement() const { return FPlacement; }
    [[nodiscard]] const QStringList& NotWritten() const { return FNotWritten; }

private:
    // A stored place that could not be used at this start is what is stored
    // again, unless the operator moved the window.
    void KeepStoredPlacement();

    TAppContext FContext;
    TConfigData FConfig;
    TConfigData FStored; // as read, for a placement that could not be used
    TPlacement FPlacement;
    std::unique_ptr<TDevManager> FMgr;
    std::unique_ptr<TDM> FDM;
    // Outlives the main window, which shows and feeds it.
    std::unique_ptr<TFleetAlarms> FAlarms;
    TFormPtr<TMainForm> FForm;
    QStringList FNotWritten;
    bool FCleanedUp = false;
};
