#pragma once
// Shared pieces of the device window tests: a device with its window, and a
// way to find the window's controls by the names they carry.
#include "../session/SessionTestSupport.h"
#include "TestOutput.h"

#include "DeviceForm.h"
#include "FrontPanel.h"
#include "MainPage.h"
#include "TracePage.h"
#include "WindowHelpers.h"

#include <QDir>

namespace formtest {

using namespace sessiontest;

// A device as the main window builds one, with its window attached.
class Rig {
public:
    explicit Rig(const TDeviceConfig& config) {
        FDev = std::make_unique<TDev>();
        FDev->SetPA(std::make_unique<TpaVantor>());
        FDev->SetConfig(config);
        FDev->SetSilent(false);
        FDev->SetForm(TDeviceViewPtr(new TDeviceForm));
        FForm = static_cast<TDeviceForm*>(FormOf(FDev->ExistingForm()));
        FDev->SetOnDevicePacket(this, &Rig::OnPacket);
        QObject::connect(FForm, &TDeviceForm::StatusChanged, [this](const QString& t) { FStatuses << t; });
        FForm->resize(900, 640);
    }
    ~Rig() {
        FDev.reset(); // closes the window, then ends and frees the connection
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    [[nodiscard]] TDev& Dev() { return *FDev; }
    [[nodiscard]] TDeviceForm& Form() { return *FForm; }
    [[nodiscard]] TReceiverSession& Session() { return FForm->Session(); }
    [[nodiscard]] const QStringList& Statuses() const { return FStatuses; }
    [[nodiscard]] const std::vector<QByteArray>& Packets() const { return FPackets; }
    [[nodiscard]] std::string History() const { return FStatuses.join(QLatin1Char('|')).toStdString(); }

    void OnPacket(TDev* /*sender*/, const TChange* changes, int count) {
        for (int i = 0; i < count; ++i)
            FPackets.push_back(changes[i].Data);
    }

private:
    std::unique_ptr<TDev> FDev;
    TDeviceForm* FForm = nullptr;
    QStringList FStatuses;
    std::vector<QByteArray> FPackets;
};

// A control of the window by its object name, as a test robot finds it; the
// test fails where the control is missing.
template <class T> T* Find(QObject& root, const char* name) {
    T* found = root.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << "no control named " << name;
    return found;
}

// A control inside one of the window's pages ("OscPage", "RdsPage", ...).
template <class T> T* FindOn(QObject& root, const char* page, const char* name) {
    QWidget* p = Find<QWidget>(root, page);
    return p != nullptr ? Find<T>(*p, name) : nullptr;
}

// Where screenshots go.
inline QString OutputPath(const QString& file) {
    return TestOutputFile(file);
}

// Waits until the window is ready for the operator: authorized, the first
// basic frame in, the pages enabled and the status line saying "Ready".
inline bool WaitForReady(Rig& rig, int TimeoutMs = 20000) {
    return QTest::qWaitFor(
        [&] {
            TDeviceForm& f = rig.Form();
            return rig.Session().Authenticated() == asAuth && rig.Session().HasLastBasic() &&
                   f.PagesEnabled() && f.StatusState().StatusText == QStringLiteral("Ready");
        },
        TimeoutMs);
}

} // namespace formtest
