#include "MainFormStandIn.h"

#include "AppVersion.h"
#include "BringToFront.h"
#include "DevManager.h"
#include "DeviceStore.h"
#include "FleetLoader.h"
#include "lang.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace {
QList<QRect> ScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens()) {
        areas << s->geometry();
    }
    return areas;
}
} // namespace

TMainFormStandIn::TMainFormStandIn(TAppContext context)
    : FContext(std::move(context)), FConfig(DefaultConfigData()), FSummary(new QLabel(this)) {
    const QString title = lang::tr("Vantor Device Manager") + QLatin1String(" - ") + lang::tr("Norvik Ltd.");
    setWindowTitle(title);
    QGuiApplication::setApplicationDisplayName(title);
    setAccessibleName(title);
    FSummary->setAlignment(Qt::AlignCenter);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(FSummary);
}

TMainFormStandIn::~TMainFormStandIn() = default;

void TMainFormStandIn::Init() {
    FContext.Progress(lang::tr(STARTUP_TEXT_PREPARE_DM));
    FMgr = std::make_unique<TDevManager>();
    FContext.Progress(lang::tr(STARTUP_TEXT_OPEN_DATA));
    FDM = std::make_unique<TDM>(FContext.ConfDir);
    if (!FDM->OpenResult().Ok()) {
        FContext.ShowError(FDM->OpenResult().Error);
    }
    if (const QString e = FDM->ReadConfig(FConfig); !e.isEmpty()) {
        FContext.ShowError(e);
    }
    (void)LoadFleet(*FDM, *FMgr, {}, [this](const char* step) { FContext.Progress(lang::tr(step)); });
    FContext.Progress(lang::tr(STARTUP_TEXT_MAP));
    const QString summary = lang::tr("%1 groups, %2 devices").arg(FMgr->GroupCount()).arg(FMgr->Count());
    FSummary->setText(summary);
    FSummary->setAccessibleName(summary);
    // Placed before the first show: the window appears where it belongs
    // instead of jumping there, and a hidden window takes its geometry at
    // once, so an end requested right after the start stores what was read.
    FPlacement = PlaceMainWindow(FConfig, ScreenAreas());
    resize(FPlacement.Size);
    move(FPlacement.Pos);
    if (FPlacement.Maximized) {
        setWindowState(windowState() | Qt::WindowMaximized);
    }
}

void TMainFormStandIn::PostInit() {
    FContext.Progress(lang::tr(STARTUP_TEXT_SETTINGS));
}

void TMainFormStandIn::CleanUp() {
    if (!FDM) {
        return; // never initialised
    }
    // Every device's window closes and every connection ends before the
    // files are written.
    FMgr.reset();
    StoreMainWindowPlacement(FConfig, FPlacement, isMaximized(), QRect(pos(), size()));
    const std::vector<TShutdownWrite> writes = {
        {ConfigFilePath(FContext.ConfDir), [this] { return FDM->WriteConfig(FConfig); }},
        {FDM->StorePath(), [this] { return FDM->CloseDB(); }},
    };
    FNotWritten = RunShutdownWrites(writes, FContext.OnWriteFailure);
    if (FDM->IsOpen()) {
        FDM->DiscardDB(); // given up: the old file stays as it was
    }
}

void TMainFormStandIn::AppInform() {
    BringToFront(this);
}
