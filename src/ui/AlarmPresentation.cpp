#include "AlarmPresentation.h"

#include "FleetAlarms.h"
#include "MainPictures.h"
#include "lang.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

namespace {
constexpr QRgb ALARM_AMBER = 0xFFFFBF00;
constexpr QRgb ALARM_RED = 0xFFE00000;
constexpr int ICON_SIZE = 16;
constexpr int TRAY_SIZE = 32;

// The severity's sign in a square of Size pixels at the painter's origin.
void PaintSign(QPainter& P, TAlarmSeverity Severity, int Size) {
    P.setRenderHint(QPainter::Antialiasing);
    const qreal s = Size;
    if (Severity == TAlarmSeverity::Critical) {
        P.setPen(QPen(Qt::black, 1));
        P.setBrush(QColor::fromRgba(ALARM_RED));
        P.drawEllipse(QRectF(1, 1, s - 2, s - 2));
        // An exclamation mark, so the sign reads without its colour.
        P.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(s / 2, s * 0.25), QPointF(s / 2, s * 0.56));
        P.drawPoint(QPointF(s / 2, s * 0.74));
        return;
    }
    QPainterPath triangle;
    triangle.moveTo(s / 2, 1);
    triangle.lineTo(s - 1, s - 1);
    triangle.lineTo(1, s - 1);
    triangle.closeSubpath();
    P.setPen(QPen(Qt::black, 1));
    P.setBrush(QColor::fromRgba(ALARM_AMBER));
    P.drawPath(triangle);
    P.setPen(QPen(Qt::black, s / 8, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(s / 2, s * 0.35), QPointF(s / 2, s * 0.66));
    P.drawPoint(QPointF(s / 2, s * 0.82));
}

QString SeverityWord(TAlarmSeverity Severity) {
    return AlarmSeverityName(Severity).toLower();
}
} // namespace

QColor AlarmSeverityColor(TAlarmSeverity Severity) {
    switch (Severity) {
    case TAlarmSeverity::Warning:
        return QColor::fromRgba(ALARM_AMBER);
    case TAlarmSeverity::Critical:
        return QColor::fromRgba(ALARM_RED);
    default:
        return {};
    }
}

QString AlarmSeverityName(TAlarmSeverity Severity) {
    switch (Severity) {
    case TAlarmSeverity::Warning:
        return lang::tr("Warning");
    case TAlarmSeverity::Critical:
        return lang::tr("Critical");
    default:
        return {};
    }
}

QIcon AlarmSeverityIcon(TAlarmSeverity Severity) {
    static std::array<QIcon, 3> icons;
    if (Severity != TAlarmSeverity::Warning && Severity != TAlarmSeverity::Critical)
        return {};
    QIcon& icon = icons[static_cast<size_t>(Severity)];
    if (icon.isNull()) {
        QPixmap pixmap(ICON_SIZE, ICON_SIZE);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        PaintSign(p, Severity, ICON_SIZE);
        p.end();
        icon = QIcon(pixmap);
    }
    return icon;
}

QIcon TrayAlarmIcon(int Frame, TAlarmSeverity Severity) {
    if (Severity != TAlarmSeverity::Warning && Severity != TAlarmSeverity::Critical)
        return TrayIcon(Frame);
    static std::array<std::array<QIcon, TRAY_FRAME_COUNT>, 3> icons;
    const int f = ((Frame % TRAY_FRAME_COUNT) + TRAY_FRAME_COUNT) % TRAY_FRAME_COUNT;
    QIcon& icon = icons[static_cast<size_t>(Severity)][static_cast<size_t>(f)];
    if (icon.isNull()) {
        QPixmap pixmap = TrayIcon(f).pixmap(TRAY_SIZE, TRAY_SIZE);
        if (pixmap.isNull()) {
            pixmap = QPixmap(TRAY_SIZE, TRAY_SIZE);
            pixmap.fill(Qt::transparent);
        }
        QPainter p(&pixmap);
        const int badge = pixmap.width() / 2;
        p.translate(pixmap.width() - badge, pixmap.height() - badge);
        PaintSign(p, Severity, badge);
        p.end();
        icon = QIcon(pixmap);
    }
    return icon;
}

QString ActiveAlarmsText(const TFleetAlarms& Alarms, uint32_t DeviceID) {
    QStringList parts;
    for (TAlarmKind kind : Alarms.Active(DeviceID))
        parts << QStringLiteral("%1 (%2)").arg(AlarmKindTitle(kind), SeverityWord(SeverityOf(kind)));
    return parts.join(QStringLiteral(", "));
}

QString WorstAlarmTitle(const TFleetAlarms& Alarms, uint32_t DeviceID) {
    const std::vector<TAlarmKind> active = Alarms.Active(DeviceID);
    return active.empty() ? QString() : AlarmKindTitle(active.front());
}

TAlarmCount CountActiveAlarms(const TFleetAlarms& Alarms, const std::vector<uint32_t>& DeviceIDs) {
    TAlarmCount count;
    for (uint32_t id : DeviceIDs)
        for (TAlarmKind kind : Alarms.Active(id))
            ++(SeverityOf(kind) == TAlarmSeverity::Critical ? count.Critical : count.Warning);
    return count;
}

QString TrayAlarmToolTip(const QString& Caption, const TAlarmCount& Count) {
    QStringList parts;
    if (Count.Critical > 0)
        parts << (Count.Critical == 1 ? lang::tr("1 critical alarm")
                                      : lang::tr("%1 critical alarms").arg(Count.Critical));
    if (Count.Warning > 0)
        parts << (Count.Warning == 1 ? lang::tr("1 warning") : lang::tr("%1 warnings").arg(Count.Warning));
    const QString alarms = parts.isEmpty() ? lang::tr("No alarms") : parts.join(QStringLiteral(", "));
    return Caption + QLatin1Char('\n') + alarms;
}
