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
#include "MainForm.h"

#include <QCoreApplication>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>

#include <functional>
#include <memory>

constexpr int kDevicesPerGroup = 50;

// N device records; Place gives device i its address and port.
inline TStoreContent FleetStore(int count, const std::function<void(int, TDeviceConfig&)>& place) {
    TStoreContent content;
    const int groups = (count + kDevicesPerGroup - 1) / kDevicesPerGroup;
    for (int g = 0; g < groups; ++g)
        content.Groups.push_back({g + 1, g, QByteArray("Region ") + QByteArray::number(g + 1)});
    for (int d = 0; d < count; ++d) {
        TDeviceConfig c{};
        GetDefaultDeviceConfig(c);
        c.GID = d / kDevicesPerGroup + 1;
        c.Name.SetText(QStringLiteral("Transmitter %1").arg(d + 1));
        c.Password.SetText(QStringLiteral("0000"));
        c.TCPEnabled = 1;
        c.TCPDefault = 1;
        c.TCPIP = 0xC0000200u + static_cast<uint32_t>(d % 250);
        c.TCPPort = 1234;
        c.RefreshRateB = 1; // basic frames every 100 ms
        place(d, c);
        content.Devices.push_back({d + 1, d % kDevicesPerGroup, DeviceConfigToBytes(c)});
    }
    return content;
}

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
