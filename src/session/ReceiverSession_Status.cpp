// The status texts of the connection states, and the enabling of the
// controls the view shows.
#include "ReceiverSession.h"

#include "lang.h"

namespace {

QString WithName(const char* Format, const QString& Name) {
    QString s = lang::tr(Format);
    s.replace(QLatin1String("%s"), Name);
    return s;
}

} // namespace

void TReceiverSession::DrawStatus(const QString& Text, TStatusLook Look, bool Blink) {
    FStatus.Text = Text;
    FStatus.Look = Look;
    FStatus.Blink = Blink;
    emit StatusChanged(FStatus);
}

void TReceiverSession::SetEnabling(bool Form, bool Radio) {
    // Told on every frame tick while buffering or idle: a window re-enables
    // each of its widgets when told, so only a change is told.
    if (Form == FFormEnabled && Radio == FRadioEnabled)
        return;
    FFormEnabled = Form;
    FRadioEnabled = Radio;
    emit EnablingChanged();
}

void TReceiverSession::SetRadioEnabled(bool Enabled) {
    SetEnabling(FFormEnabled, Enabled);
}

void TReceiverSession::SetLinkControls(const TLinkControls& Controls) {
    FLinkControls = Controls;
    emit LinkControlsChanged();
}

void TReceiverSession::ShowConnStatus(TConnStatus Status) {
    const QString name = DeviceName();
    TConn* conn = FDevice != nullptr ? FDevice->Conn() : nullptr;
    // Why an attempt failed, when the transport can tell in words the user
    // can act on (a port held by another program, missing permissions).
    auto reason = [&]() -> QString {
        QString r = conn != nullptr ? conn->LastErrorReason() : QString();
        if (r.isEmpty() && FSawSocketError)
            r = lang::tr("The receiver's address cannot be reached from this computer");
        if (r.isEmpty())
            return {};
        r[0] = r[0].toUpper();
        return QStringLiteral(" ") + r + QStringLiteral(".");
    };
    const QString disconnected = WithName("Disconnected from %s", name) + QStringLiteral(".");
    const QString unable = WithName("Unable to Connect to %s", name) + QStringLiteral(".");
    switch (Status) {
    case stIdle:
        DrawStatus(lang::tr("Idle") + QStringLiteral("."), TStatusLook::Idle, false);
        break;
    case stConnecting:
        DrawStatus(WithName("Connecting to %s", name) + QStringLiteral("..."), TStatusLook::Progress, true);
        break;
    case stConnected:
        FSawSocketError = false;
        DrawStatus(WithName("Connected to %s", name) + QStringLiteral("."), TStatusLook::Good, false);
        break;
    case stDisconnected:
        if (FAuthenticated != asNoAuth)
            DrawStatus(disconnected, TStatusLook::Fault, false);
        if (FAuthenticated == asWrongPass)
            DrawStatus(disconnected + QStringLiteral(" ") + lang::tr("Wrong Password") + QStringLiteral("!"),
                       TStatusLook::Fault, false);
        if (FAuthenticated == asTooSlow)
            DrawStatus(disconnected + QStringLiteral(" ") +
                           lang::tr("Connection Too Slow. Please, Reconnect") + QStringLiteral("!"),
                       TStatusLook::Fault, false);
        break;
    case stConnectTimeout:
        DrawStatus(disconnected + QStringLiteral(" ") + lang::tr("Connection Timeout") + QStringLiteral(".") +
                       reason(),
                   TStatusLook::Fault, false);
        break;
    case stConnectionRefused:
        DrawStatus(WithName("Connection Refused from %s", name) + QStringLiteral(".") + reason(),
                   TStatusLook::Fault, false);
        break;
    case stDisconnectedFromDevice:
        DrawStatus(WithName("Device %s caused Disconnect", name) + QStringLiteral("."), TStatusLook::Fault,
                   false);
        break;
    case stUnableToConnect:
        DrawStatus(unable + reason(), TStatusLook::Fault, false);
        break;
    case stSocketError:
        // A transport that cannot say why reports a socket error right after
        // "unable to connect": tell the user what that means for them.
        if (FDevice != nullptr && !FDevice->Connected() && FAuthenticated == asNoAuth) {
            FSawSocketError = true;
            if (FStatus.Text == unable)
                DrawStatus(FStatus.Text + reason(), TStatusLook::Fault, false);
        }
        break;
    case stInvalidConnectionParams: {
        // The blinking "Connecting" line would stay for good; say what is wrong.
        DrawStatus(unable + QStringLiteral(" ") + lang::tr("The connection settings are incomplete") +
                       QStringLiteral("."),
                   TStatusLook::Fault, false);
        TLinkControls c = FLinkControls;
        c.ConnectEnabled = true;
        SetLinkControls(c);
        break;
    }
    default:
        break;
    }
}
