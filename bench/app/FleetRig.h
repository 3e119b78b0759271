#pragma once
// The whole program on a fleet: a configuration folder whose store holds N
// devices in groups of 50, the program's session brought up on it as at a
// start (main window shown), and the device windows opened and connected from
// the main window, as the operator's "view and connect" does.
#include "AppSession.h"
#include "DevManager.h"
#include "DeviceConfig.h"
#include "DeviceForm.h"
#include "DeviceStore.h"
#include "FleetStore.h"
#include "MainForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

inline TAppContext QuietContext(const QString& conf) {
    TAppContext ctx;
    ctx.ConfDir = conf;
    ctx.Progress = [](const QString&) {};
    ctx.ShowError = [](const QString&) {};
    ctx.OnWriteFailure = [](const QString&, const QString&) { return TWriteFailureChoice::GiveUp; };
    return ctx;
}

// Init, the window shown, PostInit: a start up to the running event loop.
inline void StartUp(TAppSession& session) {
    session.Init();
    session.Show();
    session.PostInit();
    QCoreApplication::processEvents();
}

class TFleetProgram {
public:
    // Writes the store of `content` into a fresh folder and starts the session on it.
    bool Start(const TStoreContent& content) {
        if (!WriteStoreFile(StoreFilePath(FDir.path()), content).isEmpty())
            return false;
        Session = std::make_unique<TAppSession>(QuietContext(FDir.path()));
        StartUp(*Session);
        return Session->DevManager()->Count() == static_cast<int>(content.Devices.size());
    }

    [[nodiscard]] int Count() const { return Session->DevManager()->Count(); }
    [[nodiscard]] TDev* Device(int i) const { return Session->DevManager()->Device(i); }
    [[nodiscard]] TDeviceForm* Form(int i) const {
        return static_cast<TDeviceForm*>(FormOf(Device(i)->ExistingForm()));
    }

    // Connects device i from the main window's tree, as the operator does for a
    // receiver whose window stays closed: the window is made, never shown.
    void ConnectUnseen(int i) {
        Session->MainForm()->SelectDevice(Device(i));
        Session->MainForm()->ConnectDevice();
    }

    // Opens and connects device i; its window stays shown on `page` or is hidden.
    void ViewAndConnect(int i, bool shown, int page) {
        Session->MainForm()->ViewAndConnect(Device(i));
        TDeviceForm* form = Form(i);
        if (form == nullptr)
            return;
        if (auto* tabs = form->findChild<QTabWidget*>(); tabs != nullptr && shown)
            tabs->setCurrentIndex(page);
        if (!shown)
            form->hide();
    }

    // Windows whose receiver is connected and whose measurements flow.
    [[nodiscard]] int CountFlowing() const {
        int n = 0;
        for (int i = 0; i < Count(); ++i) {
            const TDeviceForm* form = Form(i);
            n += form != nullptr && Device(i)->Connected() && form->Session().HasLastBasic() &&
                         form->PagesEnabled()
                     ? 1
                     : 0;
        }
        return n;
    }

    [[nodiscard]] QString Folder() const { return FDir.path(); }

    std::unique_ptr<TAppSession> Session;

private:
    QTemporaryDir FDir;
};
