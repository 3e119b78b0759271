#include "NamedMapItem.h"

#include "ReadableColours.h"
#include "lang.h"

#include "TColor.h"

#include <QCache>
#include <QFontMetrics>
#include <QPainter>

#include <optional>

const QImage& MapKeySign() {
    static const QImage key = [] {
        QImage image(5, 9, QImage::Format_ARGB32_Premultiplied);
        image.fill(MARKER_KEY_BODY);
        // Ring at the top, shaft down the middle, two bits to the right.
        static constexpr int bits[][2] = {{2, 1}, {1, 2}, {3, 2}, {2, 3}, {2, 4},
                                          {2, 5}, {3, 5}, {2, 6}, {2, 7}, {3, 7}};
        for (const auto& p : bits)
            image.setPixel(p[0], p[1], MARKER_KEY_BIT);
        return image;
    }();
    return key;
}

namespace {
std::optional<QFont>& SharedLabelFont() {
    static std::optional<QFont> font;
    return font;
}
} // namespace

namespace {

// A square ring Width pixels wide whose outer edge lies Inset pixels inside
// the marker's 20 x 20 square. Dashed: along each side 2 pixels drawn and 2
// left out, in step from both ends so that every corner is drawn.
void PaintMarkerRing(QPainter& P, int Inset, int Width, const QColor& Colour, bool Dashed) {
    const int length = 20 - 2 * Inset;
    const int far = 20 - Inset - Width; // the first row (column) of the far side
    const int offset = length % 4 == 0 ? 1 : 0;
    for (int t = 0; t < length;) {
        int run = 1;
        if (Dashed) {
            if (((t + offset) / 2) % 2 != 0) {
                ++t;
                continue;
            }
            while (t + run < length && ((t + run + offset) / 2) % 2 == 0)
                ++run;
        } else {
            run = length;
        }
        const int at = Inset + t;
        P.fillRect(QRect(at, Inset, run, Width), Colour); // top
        P.fillRect(QRect(at, far, run, Width), Colour);   // bottom
        P.fillRect(QRect(Inset, at, Width, run), Colour); // left
        P.fillRect(QRect(far, at, Width, run), Colour);   // right
        t += run;
    }
}

// Pictures of markers that look alike are painted once. Every change of the
// device manager makes all markers anew, looking as before: they find their
// pictures here instead of laying out a thousand labels again. The pictures
// are shared with the markers that show them, so the cache mostly holds
// pictures that are on the map anyway; its bound caps what it keeps beyond.
QCache<QString, QImage>& PictureCache() {
    static QCache<QString, QImage> cache(48 * 1024 * 1024);
    return cache;
}

} // namespace

QFont TNamedMapItem::LabelFont() {
    const std::optional<QFont>& font = SharedLabelFont();
    return font ? *font : QFont();
}

void TNamedMapItem::SetLabelFont(const QFont& Font) {
    SharedLabelFont() = Font;
    ClearPictureCache();
}

void TNamedMapItem::ClearPictureCache() {
    PictureCache().clear();
}

void TNamedMapItem::SetColor(TColor Value) {
    if (Value == FColor)
        return;
    FColor = Value;
    Changed();
}

void TNamedMapItem::SetName(const QString& Value) {
    if (Value == FName)
        return;
    FName = Value;
    Changed();
}

void TNamedMapItem::SetShowName(bool Value) {
    if (Value == FShowName)
        return;
    FShowName = Value;
    Changed();
}

void TNamedMapItem::SetStatusText(const QString& Value) {
    if (Value == FStatusText)
        return;
    FStatusText = Value;
    // Not drawn: the pictures stay.
    Changed(false);
}

void TNamedMapItem::SetAlarm(TColor Color, const QString& Text, TMarkerRing Ring, bool Acknowledged) {
    if (Text.isEmpty()) {
        Color = 0;
        Ring = TMarkerRing::None;
        Acknowledged = false;
    }
    const bool looks = Color != FAlarmColor || Ring != FAlarmRing || Acknowledged != FAlarmAcknowledged;
    if (!looks && Text == FAlarmText)
        return;
    FAlarmColor = Color;
    FAlarmText = Text;
    FAlarmRing = Ring;
    FAlarmAcknowledged = Acknowledged;
    Changed(looks);
}

QString TNamedMapItem::AccessibleDescription() const {
    if (FAlarmText.isEmpty())
        return FStatusText;
    return FStatusText + QStringLiteral("; ") + lang::tr("alarm: %1").arg(FAlarmText);
}

void TNamedMapItem::PaintOn(QImage& Bitmap, bool Flash) const {
    const QFont font = LabelFont();
    const QString key = QStringLiteral("%1|%2|%3%4|%5%6%7%8|%9|")
                            .arg(FColor)
                            .arg(FAlarmColor)
                            .arg(int(AlarmRing()))
                            .arg(int(AlarmAcknowledged()))
                            .arg(int(FShowName))
                            .arg(int(Active()))
                            .arg(int(Locked()))
                            .arg(int(Flash))
                            .arg(font.key()) +
                        (FShowName ? FName : QString());
    if (const QImage* cached = PictureCache().object(key)) {
        Bitmap = *cached;
        return;
    }
    Paint(Bitmap, Flash, font);
    PictureCache().insert(key, new QImage(Bitmap), static_cast<qsizetype>(Bitmap.sizeInBytes()));
}

void TNamedMapItem::Paint(QImage& Bitmap, bool Flash, const QFont& font) const {
    const QRect square(0, 0, 20, 20);
    QRect label = square;
    const QFontMetrics metrics(font);
    if (FShowName)
        label = QRect(25, 25, metrics.horizontalAdvance(FName) + 4, metrics.height() + 4);

    // Everything outside the square and the label lets the map show through.
    Bitmap = QImage(label.right() + 1, label.bottom() + 1, QImage::Format_ARGB32_Premultiplied);
    Bitmap.fill(Qt::transparent);
    QPainter p(&Bitmap);

    p.fillRect(square, Qt::white);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(Active() ? Qt::red : Qt::black, 1));
    p.drawRect(square.adjusted(0, 0, -1, -1));

    if (FShowName) {
        p.setPen(QPen(Qt::black, 2));
        p.drawLine(19, 19, 25, 25);
        const QColor tag = QColor::fromRgb(Active() ? MARKER_LABEL_ACTIVE : MARKER_LABEL_INACTIVE);
        p.fillRect(label, tag);
        p.setFont(font);
        p.setPen(ContrastingText(tag));
        p.drawText(QPoint(label.left() + 2, label.top() + 2 + metrics.ascent()), FName);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(label.adjusted(0, 0, -1, -1));
    }
    // The alarm's ring in the white margin between the frame and the centre,
    // which keeps the link's colour.
    const QColor ring = TColorToQColor(FAlarmColor);
    switch (AlarmRing()) {
    case TMarkerRing::Single:
        PaintMarkerRing(p, 2, 2, ring, AlarmAcknowledged());
        break;
    case TMarkerRing::Double:
        PaintMarkerRing(p, 1, 1, ring, AlarmAcknowledged());
        PaintMarkerRing(p, 3, 1, ring, AlarmAcknowledged());
        break;
    case TMarkerRing::None:
        break;
    }
    if (Locked())
        p.drawImage(0, 0, MapKeySign());
    p.fillRect(square.adjusted(5, 5, -5, -5), Flash ? QColor(Qt::white) : TColorToQColor(FColor));
}
