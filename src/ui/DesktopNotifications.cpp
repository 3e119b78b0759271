/*
 * Sends each receiver's news as an asynchronous Notify call on the bus. Per key, it keeps the
 * number the service answers with, so the next Show for that key passes it back and the
 * notification is replaced rather than added. When the bus is not connected or the call returns an
 * error, the same summary, body and severity go to the fallback instead.
 */
#include "DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

TDesktopNotifications::TDesktopNotifications(TFallback Fallback, QObject* Parent)
    : QObject(Parent), FFallback(std::move(Fallback)) {}

QString TDesktopNotifications::AppName() {
    return QStringLiteral("Vantor Device Manager");
}

QString TDesktopNotifications::BodyMarkup(const QString& Text) {
    QString escaped;
    escaped.reserve(Text.size());
    // Each character is handled on its own, so an & added as an escape is never escaped again:
    // "a<b & c" becomes "a&lt;b &amp; c".
    for (const QChar c : Text) {
        if (c == QLatin1Char('&'))
            escaped += QStringLiteral("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QStringLiteral("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QStringLiteral("&gt;");
        else
            escaped += c;
    }
    return escaped;
}

// Critical maps to 2, None to 0, and every other severity to 1.
uchar TDesktopNotifications::Urgency(TAlarmSeverity Severity) {
    switch (Severity) {
    case TAlarmSeverity::Critical:
        return 2;
    case TAlarmSeverity::None:
        return 0;
    default:
        return 1;
    }
}

// 0 is returned for a key never answered; the Notification spec reads a replaces_id of 0 as a new
// notification.
uint32_t TDesktopNotifications::ShownId(uint32_t Key) const {
    const auto it = FShown.find(Key);
    return it != FShown.end() ? it->second : 0;
}

void TDesktopNotifications::Show(uint32_t Key, const QString& Summary, const QString& Body,
                                 TAlarmSeverity Severity) {
    // The bus is fixed on the first Show unless SetBus set it earlier, and it is kept after that.
    if (!FBus)
        FBus = QDBusConnection::sessionBus();
    if (!FBus->isConnected()) {
        if (FFallback)
            FFallback(Summary, Body, Severity);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(SERVICE), QLatin1String(PATH),
                                                       QLatin1String(SERVICE), QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(Urgency(Severity)));
    // Arguments in the order of Notify's signature: app name, replaces id, icon, summary, body, an
    // empty action list, hints, timeout.
    call << AppName() << ShownId(Key) << QString::fromLatin1(APP_ICON) << Summary << BodyMarkup(Body)
         << QStringList() << hints << qint32(EXPIRE_MS);
    // Not waited for: a slow service must not hold the window. The answer
    // tells the number to replace next time, or that no service is there.
    auto* watcher = new QDBusPendingCallWatcher(FBus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, Key, Summary, Body, Severity](QDBusPendingCallWatcher* Watcher) {
                // The watcher deletes itself later, because this slot is still running inside its
                // signal.
                Watcher->deleteLater();
                const QDBusPendingReply<uint32_t> reply = *Watcher;
                if (reply.isError()) {
                    if (FFallback)
                        FFallback(Summary, Body, Severity);
                    return;
                }
                // Only a successful reply updates the key's number, so a failed call keeps the
                // previous one for the next replacement.
                FShown[Key] = reply.value();
            });
}
