/*
 * Builds the map balloon's contents and routes its link clicks. The balloon window is held by a
 * TBalloonOnDemand, which calls SetUp when the window is made; SetUp creates the labels and link
 * buttons. Fill then writes a device's name, group, connection lines and link captions, and ShowAt
 * places and shows the balloon. The three Balloon*Line functions turn a device configuration into
 * one connection line's text, usability and default flag, which ShowLine applies to a label. A
 * link click hides the balloon and passes the link and the device ID stored by Fill to the
 * handler.
 */
#include "MapBalloon.h"

#include "Dev.h"
#include "ReadableColours.h"
#include "lang.h"

namespace {
// An unusable line is disabled, and only a line that is both usable and the default gets the
// green. Colours are chosen against the body colour of the label's parent, the balloon, when it
// has one.
void ShowLine(QLabel* Label, const TBalloonLine& Line) {
    Label->setText(Line.Text);
    Label->setEnabled(Line.Usable);
    // The balloon's text colour; the default connection in a green that
    // reads on the balloon's body.
    QPalette pal = Label->parentWidget() != nullptr ? Label->parentWidget()->palette() : Label->palette();
    const QColor body = pal.color(QPalette::Window);
    pal.setColor(QPalette::WindowText,
                 Line.Usable && Line.Default
                     ? ReadableAccent(QColor(0x00, 0x80, 0x00), QColor(0x7C, 0xE0, 0x7C), body)
                     : ReadableText(pal.color(QPalette::WindowText), body));
    Label->setPalette(pal);
    Label->setAccessibleName(Line.Text);
    Label->adjustSize();
}
} // namespace

// Usable only when USB is enabled and the serial is non-empty; otherwise the text is "USB: " plus
// the translated N/A. The default flag is copied as is, even for an unusable line.
TBalloonLine BalloonUsbLine(const TDeviceConfig& Config) {
    const bool usable = Config.USBEnabled != 0 && Config.USBSerial.Len > 0;
    return {QStringLiteral("USB: ") + (usable ? Config.USBSerial.Text() : lang::tr("N/A")), usable,
            Config.USBDefault != 0};
}

TBalloonLine BalloonComLine(const TDeviceConfig& Config) {
    const bool usable = Config.COMEnabled != 0 && Config.COMName.Len > 0;
    return {QStringLiteral("COM: ") + (usable ? Config.COMName.Text() : lang::tr("N/A")), usable,
            Config.COMDefault != 0};
}

TBalloonLine BalloonTcpLine(const TDeviceConfig& Config) {
    const bool usable = Config.TCPEnabled != 0 && Config.TCPIP != 0;
    const uint32_t ip = Config.TCPIP;
    const QString address = QString::asprintf("%d.%d.%d.%d", int((ip >> 24) & 0xFF), int((ip >> 16) & 0xFF),
                                              int((ip >> 8) & 0xFF), int(ip & 0xFF)) +
                            QStringLiteral(":") + QString::number(Config.TCPPort);
    return {QStringLiteral("TCP: ") + (usable ? address : lang::tr("N/A")), usable, Config.TCPDefault != 0};
}

// The owner is handed over as a getter and SetUp as the setup callback, so the balloon window is
// only created when FBalloon is first asked for it.
TMapBalloon::TMapBalloon(QWidget* Owner)
    : QObject(Owner), FBalloon([Owner] { return Owner; }, [this](TBalloon& b) { SetUp(b); }) {}

TMapBalloon::~TMapBalloon() = default;

// Runs once for each balloon that is made; the labels and links are the balloon's children, and
// each one is passed to Adopt.
void TMapBalloon::SetUp(TBalloon& Balloon) {
    Balloon.setAccessibleName(lang::tr("Device on the Map"));
    Balloon.SetAlignControl(nullptr);
    Balloon.SetAlignV(blnTop);
    Balloon.SetAlignH(blnCenter);
    Balloon.SetCaption(QString());
    Balloon.LoadIcon(QStringLiteral(":/INFO"));
    lbDeviceGroup = new QLabel(&Balloon);
    lbDeviceUSB = new QLabel(&Balloon);
    lbDeviceCOM = new QLabel(&Balloon);
    lbDeviceIP = new QLabel(&Balloon);
    for (QLabel* l : {lbDeviceGroup, lbDeviceUSB, lbDeviceCOM, lbDeviceIP})
        Balloon.Adopt(l);
    lbDeviceConnect = MakeLink(Balloon, TMapBalloonLink::Connect);
    lbDeviceView = MakeLink(Balloon, TMapBalloonLink::View);
    lbDeviceLock = MakeLink(Balloon, TMapBalloonLink::Lock);
    Balloon.SetDuration(5000);
}

TBalloon* TMapBalloon::Balloon() {
    return FBalloon.Get();
}

// Links are flat push buttons styled as underlined text. Each one captures its TMapBalloonLink, so
// the single slot LinkClicked serves all three.
QPushButton* TMapBalloon::MakeLink(TBalloon& Balloon, TMapBalloonLink Link) {
    auto* b = new QPushButton(&Balloon);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    // A link's blue that reads on the balloon's body.
    const QColor link = ReadableAccent(QColor(0x00, 0x00, 0xEE), QColor(0x8A, 0xB4, 0xF8),
                                       Balloon.palette().color(QPalette::Window));
    b->setStyleSheet(QStringLiteral("QPushButton { color: %1; text-decoration: underline; border: none; "
                                    "text-align: left; padding: 0; }")
                         .arg(link.name()));
    connect(b, &QPushButton::clicked, this, [this, Link] { LinkClicked(Link); });
    Balloon.Adopt(b);
    return b;
}

// The ID and flag are stored before Get(), which makes the balloon, and with it the labels used
// below, if it does not exist yet. Without a configuration the name is empty and the three
// connection labels keep their previous text.
void TMapBalloon::Fill(const TDev& Device, const QString& GroupName, bool Locked) {
    FDeviceID = Device.ID();
    FHasDevice = true;
    TBalloon* balloon = FBalloon.Get();
    const TDeviceConfig* c = Device.Config();
    const QString name = c != nullptr ? c->Name.Text() : QString();
    balloon->SetCaption(name);
    lbDeviceGroup->setText(lang::tr("Group") + QStringLiteral(": ") + GroupName);
    lbDeviceGroup->setAccessibleName(lbDeviceGroup->text());
    lbDeviceGroup->adjustSize();
    if (c != nullptr) {
        ShowLine(lbDeviceUSB, BalloonUsbLine(*c));
        ShowLine(lbDeviceCOM, BalloonComLine(*c));
        ShowLine(lbDeviceIP, BalloonTcpLine(*c));
    }
    lbDeviceConnect->setText(Device.Connected() ? lang::tr("Disconnect") : lang::tr("Connect"));
    lbDeviceView->setText(lang::tr("View"));
    lbDeviceLock->setText(Locked ? lang::tr("Unlock") : lang::tr("Lock"));
    for (QPushButton* b : {lbDeviceConnect, lbDeviceView, lbDeviceLock}) {
        b->setAccessibleName(b->text());
        b->setAccessibleDescription(name);
        b->adjustSize();
    }
    balloon->setAccessibleDescription(name);
}

// The balloon is hidden before the new position is set, then shown again at that position.
void TMapBalloon::ShowAt(const QPoint& ScreenPos) {
    TBalloon* balloon = FBalloon.Get();
    balloon->hide();
    balloon->SetControlPosX(ScreenPos.x());
    balloon->SetControlPosY(ScreenPos.y());
    balloon->ShowBalloon();
}

void TMapBalloon::Hide() {
    FBalloon.Hide();
}

// Hides before calling the handler. Nothing is called if Fill has not yet stored a device or if no
// handler was set.
void TMapBalloon::LinkClicked(TMapBalloonLink Link) {
    FBalloon.Hide();
    if (FHasDevice && FOnLink)
        FOnLink(Link, FDeviceID);
}
