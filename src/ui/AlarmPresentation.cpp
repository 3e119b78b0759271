/*
 * Turns the fleet's alarm state into pictures and texts. PaintAlarmSign draws one severity sign
 * into a square, and the icon functions keep each painted result in function-local static arrays,
 * so later calls return the kept icon. AlarmLookOf folds the active alarms of one or more
 * receivers into a worst severity and an acknowledged flag, and the icon, tray and marker
 * functions take that look. The text and count functions each walk TFleetAlarms::Active for a
 * receiver, so their order is the order Active returns.
 */
#include "AlarmPresentation.h"

#include "DevManager.h"
#include "FleetAlarms.h"
#include "MainPictures.h"
#include "NamedMapItem.h"
#include "TColor.h"
#include "lang.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <array>

namespace {
constexpr QRgb ALARM_AMBER = 0xFFFFBF00;
constexpr QRgb ALARM_RED = 0xFFE00000;
constexpr int ICON_SIZE = 16;
// The tray frame is asked for at this size, and the badge takes half of whatever width the frame's
// pixmap comes back with: 16 pixels at 32.
constexpr int TRAY_SIZE = 32;

// The severity's sign in a square of Size pixels at the painter's origin: a
// red disc for a critical alarm, an amber triangle for a warning, each with
// an exclamation mark; acknowledged, the shape hollow with a tick, so both
// read without their colours.
void PaintAlarmSign(QPainter& P, TAlarmSeverity Severity, int Size, bool Acknowledged) {
    // Both callers paint into a transparent pixmap, so antialiasing blends the edges into
    // transparency, not into a background.
    P.setRenderHint(QPainter::Antialiasing);
    const qreal s = Size;
    const QColor colour = QColor::fromRgba(Severity == TAlarmSeverity::Critical ? ALARM_RED : ALARM_AMBER);
    QPainterPath shape;
    if (Severity == TAlarmSeverity::Critical) {
        // Inset by one pixel on each side, so the 1-pixel black outline stays inside the Size
        // square instead of being clipped at its edges.
        shape.addEllipse(QRectF(1, 1, s - 2, s - 2));
    } else {
        // The triangle's apex is at the top middle, and its base runs along the bottom row, one
        // pixel in from each edge.
        shape.moveTo(s / 2, 1);
        shape.lineTo(s - 1, s - 1);
        shape.lineTo(1, s - 1);
        shape.closeSubpath();
    }
    if (Acknowledged) {
        // Hollow: a rim in the severity's colour inside a black edge, white
        // within, and a tick where the exclamation mark stood.
        P.setPen(QPen(Qt::black, 1));
        P.setBrush(colour);
        P.drawPath(shape);
        // For a 16-pixel sign, s / 8 gives a 2-pixel rim; the 1.5 floor keeps the rim visible on
        // smaller signs.
        const qreal rim = std::max(1.5, s / 8);
        P.setPen(Qt::NoPen);
        P.setBrush(Qt::white);
        // The white inside is scaled so the coloured band left on each side is about one rim wide:
        // at s = 16, rim 2, k = 12 / 16 = 0.75.
        const qreal k = (s - 2 * rim) / s;
        // The scaling applies only to the white inside; restore() puts the transform back, so the
        // tick that follows is drawn in unscaled square coordinates.
        P.save();
        // The white inside, the shape shrunk about its own middle (the
        // triangle's centroid sits lower than the square's centre).
        const QPointF middle = Severity == TAlarmSeverity::Critical ? QPointF(s / 2, s / 2)
                                                                    : QPointF(s / 2, (1 + 2 * (s - 1)) / 3);
        P.translate(middle);
        P.scale(k, k);
        P.translate(-middle);
        P.drawPath(shape);
        P.restore();
        // The tick's pen scales with the sign but never goes below 1.5 pixels; its round caps and
        // joins keep the short strokes from looking chopped.
        P.setPen(QPen(Qt::black, std::max(1.5, s / 9), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        P.setBrush(Qt::NoBrush);
        QPainterPath tick;
        if (Severity == TAlarmSeverity::Critical) {
            tick.moveTo(s * 0.32, s * 0.52);
            tick.lineTo(s * 0.45, s * 0.66);
            tick.lineTo(s * 0.69, s * 0.36);
        } else {
            // Smaller and lower, inside the triangle's white.
            tick.moveTo(s * 0.35, s * 0.66);
            tick.lineTo(s * 0.46, s * 0.78);
            tick.lineTo(s * 0.64, s * 0.53);
        }
        P.drawPath(tick);
        // An acknowledged sign ends here, so it never gets the exclamation mark painted below.
        return;
    }
    P.setPen(QPen(Qt::black, 1));
    P.setBrush(colour);
    P.drawPath(shape);
    if (Severity == TAlarmSeverity::Critical) {
        // On the red disc the mark is white, centred on the disc.
        P.setPen(QPen(Qt::white, s / 8, Qt::SolidLine, Qt::RoundCap));
        P.drawLine(QPointF(s / 2, s * 0.25), QPointF(s / 2, s * 0.56));
        // With a round-capped pen s / 8 wide, a single point comes out as the dot of the
        // exclamation mark.
        P.drawPoint(QPointF(s / 2, s * 0.74));
        return;
    }
    // On the amber triangle the mark is black and sits lower, where the triangle is wide enough to
    // hold it.
    P.setPen(QPen(Qt::black, s / 8, Qt::SolidLine, Qt::RoundCap));
    P.drawLine(QPointF(s / 2, s * 0.35), QPointF(s / 2, s * 0.66));
    P.drawPoint(QPointF(s / 2, s * 0.82));
}

// Only these two severities get a sign; None and any other value return a null icon or the plain
// tray frame.
bool IsAlarmSeverity(TAlarmSeverity Severity) {
    return Severity == TAlarmSeverity::Warning || Severity == TAlarmSeverity::Critical;
}

QString SeverityWord(TAlarmSeverity Severity) {
    return AlarmSeverityName(Severity).toLower();
}

// "2 critical alarms (1 acknowledged)", "1 warning (acknowledged)".
QString CountWithAcknowledged(const QString& Counted, int Count, int Acknowledged) {
    // Example with Count 2: Acknowledged 0 gives "2 critical alarms", 1 gives "2 critical alarms
    // (1 acknowledged)", and 2 gives "2 critical alarms (all acknowledged)"; with Count 1 and
    // Acknowledged 1 it gives "1 warning (acknowledged)".
    if (Acknowledged <= 0)
        return Counted;
    if (Acknowledged >= Count)
        return Count == 1 ? lang::tr("%1 (acknowledged)").arg(Counted)
                          : lang::tr("%1 (all acknowledged)").arg(Counted);
    return lang::tr("%1 (%2 acknowledged)").arg(Counted).arg(Acknowledged);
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

QIcon AlarmSeverityIcon(TAlarmSeverity Severity, bool Acknowledged) {
    // The cache has one slot per severity value and acknowledged flag; a null icon means the slot
    // has not been painted yet.
    static std::array<std::array<QIcon, 2>, 3> icons;
    if (!IsAlarmSeverity(Severity))
        return {};
    // A reference into the static cache, so assigning to it below stores the painted icon for
    // every later call.
    QIcon& icon = icons[static_cast<size_t>(Severity)][Acknowledged ? 1 : 0];
    if (icon.isNull()) {
        QPixmap pixmap(ICON_SIZE, ICON_SIZE);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        PaintAlarmSign(p, Severity, ICON_SIZE, Acknowledged);
        p.end();
        icon = QIcon(pixmap);
    }
    return icon;
}

QIcon TrayAlarmIcon(int Frame, TAlarmSeverity Severity, bool Acknowledged) {
    if (!IsAlarmSeverity(Severity))
        return TrayIcon(Frame);
    static std::array<std::array<std::array<QIcon, TRAY_FRAME_COUNT>, 2>, 3> icons;
    // Folds any frame number, negative ones included, into 0 to TRAY_FRAME_COUNT - 1: with a count
    // of 4, frame -1 gives 3 and frame 5 gives 1.
    const int f = ((Frame % TRAY_FRAME_COUNT) + TRAY_FRAME_COUNT) % TRAY_FRAME_COUNT;
    QIcon& icon = icons[static_cast<size_t>(Severity)][Acknowledged ? 1 : 0][static_cast<size_t>(f)];
    if (icon.isNull()) {
        QPixmap pixmap = TrayIcon(f).pixmap(TRAY_SIZE, TRAY_SIZE);
        // When the frame has no picture at this size, the badge is still drawn on an empty
        // transparent square, so the alarm stays visible.
        if (pixmap.isNull()) {
            pixmap = QPixmap(TRAY_SIZE, TRAY_SIZE);
            pixmap.fill(Qt::transparent);
        }
        QPainter p(&pixmap);
        const int badge = pixmap.width() / 2;
        // Moves the origin so the badge, half the pixmap's width, fills the bottom-right quarter:
        // on a 32-pixel frame, a 16-pixel sign at (16, 16).
        p.translate(pixmap.width() - badge, pixmap.height() - badge);
        PaintAlarmSign(p, Severity, badge, Acknowledged);
        p.end();
        icon = QIcon(pixmap);
    }
    return icon;
}

TAlarmLook AlarmLookOf(const TFleetAlarms& Alarms, uint32_t DeviceID) {
    return AlarmLookOf(Alarms, std::vector<uint32_t>{DeviceID});
}

TAlarmLook AlarmLookOf(const TFleetAlarms& Alarms, const std::vector<uint32_t>& DeviceIDs) {
    TAlarmLook look;
    // Tracks acknowledgement only for alarms of the worst severity found so far.
    bool allAcknowledged = true;
    for (uint32_t id : DeviceIDs) {
        for (TAlarmKind kind : Alarms.Active(id)) {
            const TAlarmSeverity severity = SeverityOf(kind);
            // Severities compare by their underlying values, so a kind whose value is below the
            // current worst is skipped and cannot affect the acknowledged flag.
            if (static_cast<int>(severity) < static_cast<int>(look.Severity))
                continue;
            if (severity != look.Severity) {
                look.Severity = severity;
                // A higher severity starts the acknowledged check over. Example: an acknowledged
                // warning followed by a new critical alarm leaves the look at Critical, not
                // acknowledged.
                allAcknowledged = true;
            }
            allAcknowledged = allAcknowledged && Alarms.Acknowledged(id, kind);
        }
    }
    // With no active alarms, Severity stays None and Acknowledged is false, whatever the loop left
    // in the flag.
    look.Acknowledged = look.Severity != TAlarmSeverity::None && allAcknowledged;
    return look;
}

QIcon AlarmLookIcon(const TAlarmLook& Look) {
    return AlarmSeverityIcon(Look.Severity, Look.Acknowledged);
}

QIcon TrayAlarmIcon(int Frame, const TAlarmLook& Look) {
    return TrayAlarmIcon(Frame, Look.Severity, Look.Acknowledged);
}

QString AlarmStateText(const TFleetAlarms& Alarms, uint32_t DeviceID, TAlarmKind Kind) {
    // The lower-cased severity word comes first, then "acknowledged" and "stale" when they apply,
    // giving for example "RDS lost (warning, acknowledged, stale)".
    QStringList states{SeverityWord(SeverityOf(Kind))};
    if (Alarms.Acknowledged(DeviceID, Kind))
        states << lang::tr("acknowledged");
    if (Alarms.Held(DeviceID, Kind))
        states << lang::tr("stale");
    return QStringLiteral("%1 (%2)").arg(AlarmKindTitle(Kind), states.join(QStringLiteral(", ")));
}

QString ActiveAlarmsText(const TFleetAlarms& Alarms, uint32_t DeviceID) {
    QStringList parts;
    for (TAlarmKind kind : Alarms.Active(DeviceID))
        parts << AlarmStateText(Alarms, DeviceID, kind);
    return parts.join(QStringLiteral(", "));
}

QString WorstAlarmTitle(const TFleetAlarms& Alarms, uint32_t DeviceID) {
    const std::vector<TAlarmKind> active = Alarms.Active(DeviceID);
    // Takes the first kind that Active returns; it is empty when the receiver has no active
    // alarms.
    return active.empty() ? QString() : AlarmKindTitle(active.front());
}

QStringList AlarmDetailLines(const TFleetAlarms& Alarms, uint32_t DeviceID) {
    QStringList lines;
    const QString held = HoldReasonText(Alarms.HoldReason(DeviceID));
    bool heldSaid = false;
    for (TAlarmKind kind : Alarms.Active(DeviceID)) {
        QString line = AlarmStateText(Alarms, DeviceID, kind);
        // Every held active alarm carries the hold reason on its own line, and heldSaid records
        // that the reason was given at least once.
        if (Alarms.Held(DeviceID, kind) && !held.isEmpty()) {
            line += QStringLiteral(", ") + held;
            heldSaid = true;
        }
        lines << line;
    }
    // Nothing active says so: what is not judged now, and why.
    if (!held.isEmpty() && !heldSaid)
        lines << (lines.isEmpty() ? lang::tr("Alarms %1") : lang::tr("Other alarms %1")).arg(held);
    // The device's off kinds come as newline-separated text; each non-empty piece becomes its own
    // line.
    const QString off = Alarms.UnusableText(DeviceID);
    if (!off.isEmpty())
        lines << off.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines;
}

TAlarmCount CountActiveAlarms(const TFleetAlarms& Alarms, const std::vector<uint32_t>& DeviceIDs) {
    TAlarmCount count;
    for (uint32_t id : DeviceIDs) {
        for (TAlarmKind kind : Alarms.Active(id)) {
            // Any severity other than Critical is counted as a warning.
            const bool critical = SeverityOf(kind) == TAlarmSeverity::Critical;
            ++(critical ? count.Critical : count.Warning);
            if (Alarms.Acknowledged(id, kind))
                ++(critical ? count.CriticalAcknowledged : count.WarningAcknowledged);
        }
    }
    return count;
}

QString TrayAlarmToolTip(const QString& Caption, const TAlarmCount& Count) {
    QStringList parts;
    if (Count.Critical > 0)
        parts << CountWithAcknowledged(Count.Critical == 1
                                           ? lang::tr("1 critical alarm")
                                           : lang::tr("%1 critical alarms").arg(Count.Critical),
                                       Count.Critical, Count.CriticalAcknowledged);
    if (Count.Warning > 0)
        parts << CountWithAcknowledged(Count.Warning == 1 ? lang::tr("1 warning")
                                                          : lang::tr("%1 warnings").arg(Count.Warning),
                                       Count.Warning, Count.WarningAcknowledged);
    const QString alarms = parts.isEmpty() ? lang::tr("No alarms") : parts.join(QStringLiteral(", "));
    // The caption and the alarm summary go on separate lines of the tool tip.
    return Caption + QLatin1Char('\n') + alarms;
}

std::vector<uint32_t> DeviceIDsOf(const TDevManager& Manager) {
    std::vector<uint32_t> ids;
    ids.reserve(static_cast<size_t>(Manager.Count()));
    for (int i = 0; i < Manager.Count(); ++i)
        if (const TDev* dev = Manager.Device(i))
            ids.push_back(dev->ID());
    return ids;
}

void ShowAlarmsOnMarker(const TFleetAlarms& Alarms, uint32_t DeviceID, TNamedMapItem& Marker) {
    const TAlarmLook look = AlarmLookOf(Alarms, DeviceID);
    // A receiver with no alarm gets colour 0 and empty text, which clears its ring and alarm text.
    if (look.Severity == TAlarmSeverity::None) {
        Marker.SetAlarm(0, QString());
        return;
    }
    // The ring is double for Critical and single for any other severity; the acknowledged flag is
    // passed on for the marker's own rendering.
    Marker.SetAlarm(QColorToTColor(AlarmSeverityColor(look.Severity)), ActiveAlarmsText(Alarms, DeviceID),
                    look.Severity == TAlarmSeverity::Critical ? TMarkerRing::Double : TMarkerRing::Single,
                    look.Acknowledged);
}
