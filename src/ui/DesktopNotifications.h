#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus): each receiver has one
// notification on the desktop, which its next news replaces (replaces_id),
// with the program's icon "vantor" and an urgency by the alarm's severity.
// Summaries are plain text; bodies may be read as markup by the service, so
// their <, > and & are escaped. Where no service answers on the session bus
// (none runs, or there is no session bus), the news goes to the fallback,
// the tray icon's message.
//
// UI thread only.
#include "Alarm.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>

class TDesktopNotifications : public QObject {
public:
    using TFallback =
        std::function<void(const QString& Summary, const QString& Body, TAlarmSeverity Severity)>;

    static constexpr const char* SERVICE = "org.freedesktop.Notifications";
    static constexpr const char* PATH = "/org/freedesktop/Notifications";
    static constexpr const char* APP_ICON = "vantor";
    // How long the service shows one, ms.
    static constexpr int EXPIRE_MS = 10000;

    explicit TDesktopNotifications(TFallback Fallback, QObject* Parent = nullptr);

    // The bus to reach the service on (the session bus unless set, reached
    // on the first notification).
    void SetBus(const QDBusConnection& Bus) { FBus = Bus; }
    void SetFallback(TFallback Fallback) { FFallback = std::move(Fallback); }

    // Shows the news of the receiver Key, replacing its last notification.
    void Show(uint32_t Key, const QString& Summary, const QString& Body, TAlarmSeverity Severity);
    // The service's number of the receiver's last notification, 0 before one.
    [[nodiscard]] uint32_t ShownId(uint32_t Key) const;

    static QString AppName();
    // The body with the characters markup gives a meaning escaped.
    static QString BodyMarkup(const QString& Text);
    // The "urgency" hint: 0 low, 1 normal, 2 critical.
    static uchar Urgency(TAlarmSeverity Severity);

private:
    std::optional<QDBusConnection> FBus;
    TFallback FFallback;
    std::map<uint32_t, uint32_t> FShown;
};
