#pragma once
// The balloon that opens over a device's map marker: the device's name, its
// group, its three connections and three links (connect or disconnect, view,
// lock or unlock).
//
// The balloon remembers the device by its store ID, never by its object: the
// device may be removed while the balloon shows, so a link click looks the
// device up again and does nothing when it is gone.
//
// Its window, labels and links are made when it is first filled for showing.

#include "Balloon.h"

#include <QLabel>
#include <QPushButton>

#include <cstdint>
#include <functional>

class TDev;
struct TDeviceConfig;

enum class TMapBalloonLink { Connect, View, Lock };

class TMapBalloon : public QObject {
    Q_OBJECT
public:
    explicit TMapBalloon(QWidget* Owner);
    ~TMapBalloon() override;

    // Rebuilds the contents for a device: its group's name, whether the
    // marker is locked. Remembers the device's ID for the links.
    void Fill(const TDev& Device, const QString& GroupName, bool Locked);
    // Points the balloon at a screen position and shows it again.
    void ShowAt(const QPoint& ScreenPos);
    void Hide();

    [[nodiscard]] uint32_t DeviceID() const { return FDeviceID; }
    [[nodiscard]] bool HasDevice() const { return FHasDevice; }
    // The balloon, made now if it was not yet.
    [[nodiscard]] TBalloon* Balloon();
    [[nodiscard]] bool Made() const { return FBalloon.IfMade() != nullptr; }

    // Called with the link and the remembered device ID; the balloon hides
    // first.
    void SetOnLink(std::function<void(TMapBalloonLink, uint32_t)> Handler) { FOnLink = std::move(Handler); }

    // nullptr until the balloon is made.
    QLabel* lbDeviceGroup = nullptr;
    QLabel* lbDeviceUSB = nullptr;
    QLabel* lbDeviceCOM = nullptr;
    QLabel* lbDeviceIP = nullptr;
    QPushButton* lbDeviceConnect = nullptr;
    QPushButton* lbDeviceView = nullptr;
    QPushButton* lbDeviceLock = nullptr;

private:
    void SetUp(TBalloon& Balloon);
    QPushButton* MakeLink(TBalloon& Balloon, TMapBalloonLink Link);
    void LinkClicked(TMapBalloonLink Link);

    TBalloonOnDemand FBalloon;
    uint32_t FDeviceID = 0;
    bool FHasDevice = false;
    std::function<void(TMapBalloonLink, uint32_t)> FOnLink;
};

// "TCP: 10.0.0.5:1234" and the like: a connection line of the balloon, with
// whether it is usable and the default.
struct TBalloonLine {
    QString Text;
    bool Usable = false;
    bool Default = false;
};
[[nodiscard]] TBalloonLine BalloonUsbLine(const TDeviceConfig& Config);
[[nodiscard]] TBalloonLine BalloonComLine(const TDeviceConfig& Config);
[[nodiscard]] TBalloonLine BalloonTcpLine(const TDeviceConfig& Config);
