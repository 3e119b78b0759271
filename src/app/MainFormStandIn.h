#pragma once
// A placeholder main window: the start-up and shut-down steps that belong to
// the main window (opening the store and the configuration, placing the
// window, writing both files at the end) without the device tree and the map.
// The entry sequence drives it exactly as it drives the full main window,
// which replaces it.

#include "AppConfigFile.h"
#include "AppContext.h"
#include "Base_Form.h"
#include "WindowPlacement.h"

#include <memory>

class QLabel;
class TDM;
class TDevManager;

class TMainFormStandIn : public TBaseForm {
    Q_OBJECT
public:
    explicit TMainFormStandIn(TAppContext context);
    ~TMainFormStandIn() override;

    void Init() override;
    void PostInit() override;
    void CleanUp() override;

    // Called when a second start asks this program to come forward.
    void AppInform();

    [[nodiscard]] const TConfigData& Config() const { return FConfig; }
    [[nodiscard]] const TPlacement& Placement() const { return FPlacement; }
    [[nodiscard]] TDM* DM() const { return FDM.get(); }
    [[nodiscard]] TDevManager* DevManager() const { return FMgr.get(); }
    // The files that could not be written at shut-down.
    [[nodiscard]] const QStringList& NotWritten() const { return FNotWritten; }

private:
    TAppContext FContext;
    TConfigData FConfig;
    TPlacement FPlacement;
    std::unique_ptr<TDM> FDM;
    std::unique_ptr<TDevManager> FMgr;
    QLabel* FSummary;
    QStringList FNotWritten;
};
