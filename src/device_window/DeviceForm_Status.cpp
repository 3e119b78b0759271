// The status line, the texts of the connection states and the centred banner.
#include "DeviceForm.h"

#include "lang.h"

#include <QPainter>
#include <QPushButton>

namespace {

const QColor Aqua(0x00, 0xFF, 0xFF);
const QColor Red(0xFF, 0x00, 0x00);
const QColor Yellow(0xFF, 0xFF, 0x00);
const QColor Green(0x00, 0x80, 0x00);
const QColor White(0xFF, 0xFF, 0xFF);
const QColor Black(0x00, 0x00, 0x00);

// Translates the format first and only then puts the device name in place of every "%s", so a
// translated text may move the name. For example, "Connecting to %s" with the name R1 gives
// "Connecting to R1".
QString WithName(const char* Format, const QString& Name) {
    QString s = lang::tr(Format);
    s.replace(QLatin1String("%s"), Name);
    return s;
}

} // namespace

// The blink timer is stopped and Inverse is reset before the new text is stored. A blinking line
// that is replaced therefore never leaves the new text inverted or still toggling. The timer runs
// again only when Blink is asked for, and StatusChanged carries the plain text.
void TDeviceForm::DrawStatus(const QString& Text, const QColor& Bg, const QColor& Fg, bool Blink) {
    FStatusTimer->stop();
    FStatusState.StatusText = Text;
    FStatusState.BgColor = Bg;
    FStatusState.FgColor = Fg;
    FStatusState.Inverse = false;
    StatusImage->update();
    if (Blink)
        FStatusTimer->start();
    emit StatusChanged(Text);
}

// Runs only while the timer that DrawStatus started is active. Each tick flips Inverse and asks
// for a repaint.
void TDeviceForm::StatusBlinkTick() {
    FStatusState.Inverse = !FStatusState.Inverse;
    StatusImage->update();
}

void TDeviceForm::ShowConnStatus(TConnStatus Status) {
    const QString name = DeviceName();
    TDev* dev = Device();
    TConn* conn = dev != nullptr ? dev->Conn() : nullptr;
    // Why an attempt failed, when the transport can tell in words the user
    // can act on (a port held by another program, missing permissions).
    auto reason = [&]() -> QString {
        // The transport's own reason comes first. The generic sentence is used only after a socket
        // error was seen and no reason was given.
        QString r = conn != nullptr ? conn->LastErrorReason() : QString();
        if (r.isEmpty() && FSawSocketError)
            r = lang::tr("The receiver's address cannot be reached from this computer");
        if (r.isEmpty())
            return {};
        // Here r is known not to be empty, so its first character exists. For example, "port is
        // busy" becomes " Port is busy.", ready to follow a sentence ending in a full stop.
        r[0] = r[0].toUpper();
        return QStringLiteral(" ") + r + QStringLiteral(".");
    };
    switch (Status) {
    case stIdle:
        DrawStatus(lang::tr("Idle") + QStringLiteral("."), Aqua, Black, false);
        break;
    case stConnecting:
        DrawStatus(WithName("Connecting to %s", name) + QStringLiteral("..."), Red, Yellow, true);
        break;
    case stConnected:
        // Clears the flag so that a later failed attempt does not reuse the fallback from an
        // earlier socket error.
        FSawSocketError = false;
        DrawStatus(WithName("Connected to %s", name) + QStringLiteral("."), Green, White, false);
        break;
    case stDisconnected:
        // These are three separate ifs, not an else chain. With asWrongPass or asTooSlow the
        // generic line is drawn and then overwritten, so StatusChanged is emitted twice. With
        // asNoAuth nothing is drawn here, and the line keeps its previous text.
        if (FAuthenticated != asNoAuth)
            DrawStatus(WithName("Disconnected from %s", name) + QStringLiteral("."), Red, White, false);
        if (FAuthenticated == asWrongPass)
            DrawStatus(WithName("Disconnected from %s", name) + QStringLiteral(". ") +
                           lang::tr("Wrong Password") + QStringLiteral("!"),
                       Red, White, false);
        if (FAuthenticated == asTooSlow)
            DrawStatus(WithName("Disconnected from %s", name) + QStringLiteral(". ") +
                           lang::tr("Connection Too Slow. Please, Reconnect") + QStringLiteral("!"),
                       Red, White, false);
        break;
    case stConnectTimeout:
        DrawStatus(WithName("Disconnected from %s", name) + QStringLiteral(". ") +
                       lang::tr("Connection Timeout") + QStringLiteral(".") + reason(),
                   Red, White, false);
        break;
    case stConnectionRefused:
        DrawStatus(WithName("Connection Refused from %s", name) + QStringLiteral(".") + reason(), Red, White,
                   false);
        break;
    case stDisconnectedFromDevice:
        DrawStatus(WithName("Device %s caused Disconnect", name) + QStringLiteral("."), Red, White, false);
        break;
    case stUnableToConnect:
        DrawStatus(WithName("Unable to Connect to %s", name) + QStringLiteral(".") + reason(), Red, White,
                   false);
        break;
    case stSocketError:
        // A transport that cannot say why reports a socket error right after
        // "unable to connect": tell the user what that means for them.
        if (dev != nullptr && !dev->Connected() && FAuthenticated == asNoAuth) {
            // Setting the flag lets reason() offer the fallback sentence on later failures, even
            // when this branch draws nothing.
            FSawSocketError = true;
            // The reason is appended only while the line is exactly the bare "Unable to Connect"
            // text. After one append the text no longer matches, so a repeated socket error cannot
            // add it twice.
            if (FStatusState.StatusText == WithName("Unable to Connect to %s", name) + QStringLiteral("."))
                DrawStatus(FStatusState.StatusText + reason(), Red, White, false);
        }
        break;
    case stInvalidConnectionParams:
        // The blinking "Connecting" line would stay for good; say what is wrong.
        DrawStatus(WithName("Unable to Connect to %s", name) + QStringLiteral(". ") +
                       lang::tr("The connection settings are incomplete") + QStringLiteral("."),
                   Red, White, false);
        // Re-enables the button so the operator can try again after correcting the settings.
        btnConnect->setEnabled(true);
        break;
    default:
        break;
    }
}

// The text box is centred in Rect. For example, a 400-pixel-wide Rect and 100-pixel-wide text give
// a left edge of Rect.left() + 150. A one-pixel frame in colour a surrounds a fill in colour b
// padded 10 pixels around the text. Inverse swaps red and white. Text is drawn at the ascent below
// the top, since drawText takes a baseline. save/restore hand the caller back its own font and
// pen.
void OutCenterText(QPainter& Canvas, const QRect& Rect, bool Inverse, const QString& Text) {
    Canvas.save();
    QFont f = Canvas.font();
    f.setPointSize(24);
    f.setBold(true);
    Canvas.setFont(f);
    const QFontMetrics fm(f);
    const QSize size(fm.horizontalAdvance(Text), fm.height());
    const QPoint topLeft(Rect.left() + (Rect.width() - size.width()) / 2,
                         Rect.top() + (Rect.height() - size.height()) / 2);
    const QRect box(topLeft, size);
    const QColor a = Inverse ? QColor(0xFF, 0, 0) : QColor(0xFF, 0xFF, 0xFF);
    const QColor b = Inverse ? QColor(0xFF, 0xFF, 0xFF) : QColor(0xFF, 0, 0);
    Canvas.fillRect(box.adjusted(-11, -11, 11, 11), a);
    Canvas.fillRect(box.adjusted(-10, -10, 10, 10), b);
    Canvas.setPen(a);
    Canvas.drawText(box.left(), box.top() + fm.ascent(), Text);
    Canvas.restore();
}
