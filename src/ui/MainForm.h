#pragma once
// The main window: the fleet of receivers in groups, each receiver's status
// and connections at a glance, the map with one marker per receiver, and the
// way to every receiver's own window.
//
// The window works on a store, an application configuration and a device
// manager that its creator opens and keeps (start-up loads the stored groups
// and devices into the manager, preparing each device with PrepareDevice, then
// calls LoadMap and, once the window is shown, PostInit). Every change the
// operator makes is written through the store at once. CleanUp (run when the
// window is destroyed) copies the window's and the map's settings into the
// configuration and removes every device from the manager, closing their
// windows and ending their connections; writing the configuration and
// closing the store is then the creator's job.
//
// The window's work is split over files by concern: layout and life cycle
// (MainForm.cpp), actions and menus, group flows, device flows, the map, the
// tray icon and the device windows.
//
// UI thread only.

#include "AppConfigFile.h"
#include "Base_Form.h"
#include "CustomDeviceForm.h"
#include "DevManager.h"
#include "DeviceStore.h"
#include "EditDeviceForm.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class QDialog;
class QMenu;
class QMenuBar;
class QSplitter;
class QStatusBar;
class QSystemTrayIcon;
class QToolBar;
class QTreeView;
class TAlarmConsole;
class TFleetAlarms;
class TConnectionWatchdog;
class TDeviceManagerAdaptor;
class TDeviceTreeModel;
class TMap;
class TMapBalloon;
class TMapItem;
enum class TMapBalloonLink;

// The first selected node of the device tree.
struct TSelectionData {
    QModelIndex Node;
    TDev* Device = nullptr;
    TDeviceGroup* Group = nullptr; // the group node's group, null for a device node
    int Level = -1;                // -1 nothing selected, 0 group node, 1 device node
    QModelIndex Parent;
    QModelIndex Prev; // the siblings, invalid at the ends
    QModelIndex Next;
};

// A menu caption as it reads: the mnemonic marks gone, "&&" a plain "&".
[[nodiscard]] QString CaptionWithoutMnemonic(const QString& Caption);

class TMainForm : public TBaseForm {
    Q_OBJECT
public:
    enum TAction : int {
        acNewGroup,
        acEditGroup,
        acRemoveGroup,
        acMoveUpGroup,
        acMoveDownGroup,
        acConnectGroup,
        acDisconnectGroup,
        acNewDevice,
        acEditDevice,
        acRemoveDevice,
        acMoveUpDevice,
        acMoveDownDevice,
        acViewDevice,
        acLockDevice,
        acConnectDevice,
        acLocateDevice,
        acZoomInMap,
        ac100Map,
        acZoomOutMap,
        acColorMap,
        acNewMap,
        acClearMap,
        acSettings,
        acAbout,
        acHelp,
        acExit,
        acCount
    };

    // The store, the configuration and the manager stay the caller's and must
    // outlive the window. Ports lists the attached bridges and free ports for
    // the edit dialog.
    TMainForm(TDM& DM, TConfigData& Config, TDevManager& DMgr, QWidget* Parent = nullptr,
              TPortLister Ports = TPortLister::System());
    ~TMainForm() override;

    // --- Start-up and shut-down
    // Gives a device loaded from the store its window factory and a packet parser.
    void PrepareDevice(TDev& Device);
    // Loads the map image from the store's map stream.
    void LoadMap();
    // Window placement, map zoom, origin and grey scale from the
    // configuration, then PopulateSettings, then the tray icon.
    void PostInit() override;
    // Places the tree and the map by the split direction and sizes, and shows
    // or hides the markers' names.
    void PopulateSettings();
    // Copies the window's and the map's settings into the configuration.
    void StoreSettings();
    void CleanUp() override;

    // --- Actions
    [[nodiscard]] QAction* Action(TAction Which) const { return FActions[static_cast<size_t>(Which)]; }
    // The keys of the common actions: Ctrl+N new device, F2 edit, Delete
    // remove, Ctrl+O view (open its window), Ctrl+K connect or disconnect,
    // F1 help, Ctrl+Q quit, Ctrl++ / Ctrl+- zoom the map.
    [[nodiscard]] static std::vector<std::pair<TAction, QList<QKeySequence>>> MainShortcuts();
    // Re-evaluates every action's enabled state and switching caption.
    void UpdateActions();
    [[nodiscard]] TSelectionData GetSelectionData() const;

    void NewGroup();
    void EditGroup();
    void RemoveGroup();
    void MoveGroup(int Delta);
    // Connect all / Disconnect all: every device of the selected group
    // (MainForm_KeepConnected.cpp).
    void ConnectGroup();
    void DisconnectGroup();
    void NewDevice();
    void EditDevice();
    void RemoveDevice();
    void MoveDevice(int Delta);
    void ViewDevice();
    void LockDevice();
    void ConnectDevice();
    void LocateDevice();
    void ZoomMap(int Delta);
    void ZoomMap100();
    void ToggleGrayScale();
    void NewMap();
    // The second half of "New Map": the picture file chosen. False when it
    // could not be read or stored (the error has been shown).
    bool NewMapFromFile(const QString& FileName);
    void ClearMap();
    // The application settings dialog; the layout is applied again after it,
    // whichever way it closed.
    void ShowApplicationSettings();
    void ShowAbout();
    // The double-click on a device node, by the configured choice.
    void DeviceDoubleClicked(TDev* Device);
    // Opens the device's window and connects it unless it is connected.
    void ViewAndConnect(TDev* Device);

    // Dialogs to run instead of the program's own settings dialog and About
    // box (which are used when none is set and they are linked in); the
    // settings one returns whether it closed with OK.
    void SetSettingsDialog(std::function<bool(QWidget* Parent, TConfigData& Config)> Dialog) {
        FSettingsDialog = std::move(Dialog);
    }
    void SetAboutDialog(std::function<void(QWidget* Parent)> Dialog) { FAboutDialog = std::move(Dialog); }

    // Requests from device windows.
    void OnFormRequest(const TDeviceFormRequestSubject& Subject, int32_t Kind);
    // Brings the application to the front.
    void ForceForeground();
    // The fleet's alarms the window shows and feeds from every device (null:
    // none); they must outlive the window (MainForm_Alarms.cpp).
    void SetFleetAlarms(TFleetAlarms* Alarms);
    [[nodiscard]] TAlarmConsole* AlarmConsole() const { return FAlarmConsole; }

    // --- Parts, for the creator and for tests
    [[nodiscard]] TDM& DM() const { return FDM; }
    [[nodiscard]] TDevManager& DMgr() const { return FDMgr; }
    [[nodiscard]] TConfigData& Config() const { return FConfig; }
    [[nodiscard]] TMap* Map() const { return FMap; }
    [[nodiscard]] TDeviceManagerAdaptor* Adaptor() const;
    [[nodiscard]] QTreeView* Tree() const { return FTree; }
    [[nodiscard]] TDeviceTreeModel* TreeModel() const { return FModel; }
    [[nodiscard]] TMapBalloon* MapBalloon() const { return FMapBalloon; }
    [[nodiscard]] TConnectionWatchdog* Watchdog() const { return FWatchdog; }
    [[nodiscard]] QStatusBar* StatusBar() const { return FStatusBar; }
    [[nodiscard]] QToolBar* ToolBar() const { return FToolBar; }
    [[nodiscard]] QMenuBar* MenuBar() const { return FMenuBar; }
    [[nodiscard]] QMenu* GroupMenu() const { return FGroupMenu; }
    [[nodiscard]] QMenu* DeviceMenu() const { return FDeviceMenu; }
    [[nodiscard]] QMenu* TrayMenu() const { return FTrayMenu; }
    [[nodiscard]] QSystemTrayIcon* Tray() const { return FTray; }
    [[nodiscard]] bool TrayMenuAttached() const;
    [[nodiscard]] QSplitter* Splitter() const { return FSplitter; }
    [[nodiscard]] int TrayFrame() const { return FTrayFrame; }
    // One step of the tray animation (its timer calls it every 250 ms).
    void TrayTick();
    // The tray icon moves only while something changes: a connection being
    // made, or an alarm raised within the last TRAY_NEWS_MS on the alarms'
    // clock that nobody acknowledged. Otherwise it is still and no timer runs.
    [[nodiscard]] bool TrayHasNews() const;
    [[nodiscard]] bool TrayAnimating() const { return FTrayTimer.isActive(); }
    void UpdateTrayAnimation();
    // The device with that store ID, or null.
    [[nodiscard]] TDev* FindDeviceByID(uint32_t ID) const;
    // Selects the device's node and scrolls it into view.
    void SelectDevice(TDev* Device);
    void SelectGroup(TDeviceGroup* Group);

    static QString Caption();

protected:
    bool event(QEvent* Event) override;
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    // Layout and actions (MainForm.cpp, MainForm_Actions.cpp).
    void BuildLayout();
    void BuildActions();
    void BuildMenus();
    QAction* MakeAction(TAction Which, const QString& Caption, int Picture);
    void SetSwitchingCaption(TAction Which, const QString& Caption, int Picture);
    void ShowTreeMenu(const QPoint& Pos);
    void TreeCurrentChanged(const QModelIndex& Current);

    // Device manager events (MainForm_Devices.cpp).
    void OnDeviceManagerUpdate(TDevManager* Sender, TDev* Device, TDevMgrUpdateAction Action,
                               TDeviceGroup* Group);
    void OnDeviceStatus(TDev* Sender, TConnStatus Status);
    // Fills a device's record from the closed edit dialog.
    void WriteDialogFields(const TEditDeviceForm& Dialog, TDeviceConfig& Config, int32_t GID) const;
    // The group the dialog names: the chosen one, or a new one (stored first).
    TDeviceGroup* DialogGroup(const TEditDeviceForm& Dialog, bool ClearActiveFirst);
    void PrepareDialog(TEditDeviceForm& Dialog, const TSelectionData& Sel) const;
    // Stores the device and tells the manager it changed, then marks its
    // marker active again (the manager's change rebuilt the markers).
    void StoreAndAnnounce(TDev* Device);
    void ToggleLock(TDev* Device);
    void ToggleConnection(TDev* Device);
    void ShowDeviceWindow(TDev* Device);
    [[nodiscard]] QString GroupNameOf(const TDev& Device) const;

    // Map (MainForm_Map.cpp).
    void BuildMap();
    std::unique_ptr<TMapItem> OnCreateMapItem(TDev* Device);
    void OnMapItemOver(TMapItem* Item, int X, int Y);
    void OnMapItemOut(TMapItem* Item);
    void OnMapItemClick(TMapItem* Item);
    void OnBalloonLink(TMapBalloonLink Link, uint32_t DeviceID);
    void ActivateMarkerOf(TDev* Device);
    void DrawLogoOnChart(QObject* Chart);

    // Tray (MainForm_Tray.cpp).
    void BuildTray();
    void ShowTray();
    void ModalShown();
    void ModalHidden();

    // Device windows (MainForm_DeviceWindows.cpp).
    void SetDeviceWindowFactory(TDev& Device);
    [[nodiscard]] TBaseForm* DeviceWindow(TDev* Device, bool Create);

    // "Keep connected" (MainForm_KeepConnected.cpp).
    void BuildWatchdog();
    void WatchDevice(TDev* Device);
    // Stores the setting beside the store and hands it to the watchdog.
    void SetKeepConnected(TDev* Device, bool On);
    // Drops the setting of IDs the loaded store does not hold (devices
    // removed by other means), so a device stored later under such an ID
    // does not inherit it. Nothing is dropped unless the store was read whole.
    void ForgetKeepConnectedOfMissingDevices();
    void ConnectGroupDevices(bool Connect);

    // Dialog helpers.
    bool AskText(const QString& Title, const QString& Prompt, QString& Value);
    bool Confirm(const QString& Text);
    void ShowError(const QString& Text);

    TDM& FDM;
    TConfigData& FConfig;
    TDevManager& FDMgr;
    TPortLister FPorts;
    std::array<QAction*, acCount> FActions{};
    QMenuBar* FMenuBar = nullptr;
    QToolBar* FToolBar = nullptr;
    QSplitter* FSplitter = nullptr;
    QTreeView* FTree = nullptr;
    TDeviceTreeModel* FModel = nullptr;
    TMap* FMap = nullptr;
    QStatusBar* FStatusBar = nullptr;
    QMenu* FGroupMenu = nullptr;
    QMenu* FDeviceMenu = nullptr;
    TMapBalloon* FMapBalloon = nullptr;
    QSystemTrayIcon* FTray = nullptr;
    QMenu* FTrayMenu = nullptr;
    QAction* FRestoreAction = nullptr;
    QTimer FTrayTimer;
    int FTrayFrame = 0;
    bool FMapEntered = false;
    bool FCleanedUpHere = false;
    std::function<bool(QWidget*, TConfigData&)> FSettingsDialog;
    std::function<void(QWidget*)> FAboutDialog;
    // "Keep connected": the watchdog (a child of the window) and the store IDs
    // of the devices kept connected, as read at start.
    TConnectionWatchdog* FWatchdog = nullptr;
    std::set<uint32_t> FKeepConnectedIDs;
    QDialog* FAbout = nullptr;              // the About box, made on first use
    TAlarmConsole* FAlarmConsole = nullptr; // a child of the window
};
