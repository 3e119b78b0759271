#include "AppSession.h"

#include "AlarmSettingsFile.h"
#include "AppVersion.h"
#include "BringToFront.h"
#include "DevManager.h"
#include "DeviceStore.h"
#include "ExpectedIdentity.h"
#include "FleetAlarms.h"
#include "FleetLoader.h"
#include "MainForm.h"
#include "UserMessages.h"
#include "lang.h"

#include <QGuiApplication>
#include <QScreen>

namespace {
// What the operator is told after the store was read: why it could not be
// read whole, and what was mended in it (the devices given new IDs among
// them, whose edits would otherwise land in another device's record).
QString StoreReadReport(const TStoreReadResult& read, const QString& path) {
    QString text = read.Error;
    if (!read.Notes.isEmpty()) {
        if (!text.isEmpty()) {
            text += QStringLiteral("\n\n");
        }
        text += lang::tr("These records of the device store \"%1\" were mended while it was read; they are "
                         "stored so when the program ends:")
                    .arg(path);
        for (const QString& note : read.Notes) {
            text += QStringLiteral("\n- ") + note;
        }
    }
    return text;
}

QList<QRect> ScreenAreas() {
    QList<QRect> areas;
    for (const QScreen* s : QGuiApplication::screens()) {
        areas << s->geometry();
    }
    return areas;
}
} // namespace

TAppSession::TAppSession(TAppContext context) : FContext(std::move(context)), FConfig(DefaultConfigData()) {}

TAppSession::~TAppSession() {
    CleanUp();
}

void TAppSession::Init() {
    FContext.Progress(lang::tr(STARTUP_TEXT_PREPARE_DM));
    FMgr = std::make_unique<TDevManager>();
    FContext.Progress(lang::tr(STARTUP_TEXT_OPEN_DATA));
    FDM = std::make_unique<TDM>(FContext.ConfDir);
    if (const QString report = StoreReadReport(FDM->OpenResult(), FDM->StorePath()); !report.isEmpty()) {
        FContext.ShowError(report);
    }
    if (const QString e = FDM->ReadConfig(FConfig); !e.isEmpty()) {
        FContext.ShowError(e);
    }
    FStored = FConfig;
    // A stored place off every screen opens at 0,0 for this start; the main
    // window applies what the configuration says, so it is told 0,0 and the
    // stored place is put back at the end unless the window was moved.
    FPlacement = PlaceMainWindow(FConfig, ScreenAreas());
    FConfig.APP_PosX = FPlacement.Pos.x();
    FConfig.APP_PosY = FPlacement.Pos.y();

    FForm = TBaseForm::CreateIndependent<TMainForm>(*FDM, FConfig, *FMgr);
    // A vantor.ini that cannot be read was reported with the configuration;
    // the alarms then judge with their defaults.
    TAlarmSettings alarmSettings = DefaultAlarmSettings();
    if (const QString e = ReadAlarmSettings(FContext.ConfDir, alarmSettings); !e.isEmpty()) {
        LogToStderr(e);
    }
    FAlarms = std::make_unique<TFleetAlarms>(alarmSettings);
    // The stations' expected identities, as accepted or learnt before: a
    // restart judges each station by them instead of learning it anew. The
    // main window stores what is learnt and accepted from now on.
    TExpectedIdentities expected;
    if (const QString e = ReadExpectedIdentities(FContext.ConfDir, expected); !e.isEmpty()) {
        FContext.ShowError(lang::tr("The stations' expected identities could not be read: %1\n\nThe alarms "
                                    "learn each station anew, and store nothing into that file until it "
                                    "can be read.")
                               .arg(e));
    }
    FAlarms->SetExpectedIdentities(expected);
    FForm->SetFleetAlarms(FAlarms.get());
    (void)LoadFleet(
        *FDM, *FMgr, [this](TDev& d) { FForm->PrepareDevice(d); },
        [this](const char* step) { FContext.Progress(lang::tr(step)); });
    FContext.Progress(lang::tr(STARTUP_TEXT_MAP));
    FForm->LoadMap();
    // Placed while hidden, where geometry takes effect at once: an end asked
    // for right after the start then stores what was read.
    FForm->resize(FPlacement.Size);
    FForm->move(FPlacement.Pos);
    if (FPlacement.Maximized) {
        FForm->setWindowState(FForm->windowState() | Qt::WindowMaximized);
    }
}

void TAppSession::Show() {
    FForm->show();
    FForm->repaint();
}

void TAppSession::PostInit() {
    FContext.Progress(lang::tr(STARTUP_TEXT_SETTINGS));
    FForm->PostInit();
}

void TAppSession::CleanUp() {
    if (FCleanedUp || !FDM) {
        return;
    }
    FCleanedUp = true;
    if (FForm) {
        FForm->RunCleanUp(); // devices stopped; window and map settings copied into FConfig
        KeepStoredPlacement();
    }
    const std::vector<TShutdownWrite> writes = {
        {ConfigFilePath(FContext.ConfDir), [this] { return FDM->WriteConfig(FConfig); }},
        {FDM->StorePath(), [this] { return FDM->CloseDB(); }},
    };
    FNotWritten = RunShutdownWrites(writes, FContext.OnWriteFailure);
    if (FDM->IsOpen()) {
        FDM->DiscardDB(); // given up: the old file stays as it was
    }
}

void TAppSession::KeepStoredPlacement() {
    if (!FConfig.APP_Maximized && !FPlacement.StoredPosUsed &&
        QPoint(FConfig.APP_PosX, FConfig.APP_PosY) == FPlacement.Pos) {
        FConfig.APP_PosX = FStored.APP_PosX; // never moved from where it was put for want of a screen
        FConfig.APP_PosY = FStored.APP_PosY;
    }
}

void TAppSession::SaveNow() {
    if (FCleanedUp || !FDM || !FDM->IsOpen()) {
        return;
    }
    if (FForm) {
        FForm->StoreSettings();
        KeepStoredPlacement();
    }
    // No question on failure: no dialog can run any more. CleanUp writes
    // again, and asks, if the program gets that far.
    for (const QString& error : {FDM->WriteConfig(FConfig), FDM->WriteDB()}) {
        if (!error.isEmpty()) {
            LogToStderr(error);
        }
    }
}

QStringList TAppSession::ConnectDevices(const QStringList& Names) {
    QStringList unknown;
    for (const QString& name : Names) {
        TDev* found = nullptr;
        for (int i = 0; i < FMgr->Count() && found == nullptr; ++i) {
            TDev* d = FMgr->Device(i);
            if (d->Config() != nullptr && d->Config()->Name.Text() == name) {
                found = d;
            }
        }
        if (found == nullptr) {
            unknown << name;
        } else {
            FForm->ViewAndConnect(found);
        }
    }
    return unknown;
}

void TAppSession::AppInform() {
    if (FForm) {
        BringToFront(FForm.get()); // a maximized window stays maximized
    }
}
