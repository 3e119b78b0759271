#include "NamedMapItem.h"

#include "TColor.h"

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

QFont TNamedMapItem::LabelFont() {
    const std::optional<QFont>& font = SharedLabelFont();
    return font ? *font : QFont();
}

void TNamedMapItem::SetLabelFont(const QFont& Font) {
    SharedLabelFont() = Font;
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

void TNamedMapItem::PaintOn(QImage& Bitmap, bool Flash) const {
    const QRect square(0, 0, 20, 20);
    QRect label = square;
    const QFont font = LabelFont();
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
        p.fillRect(label, QColor::fromRgb(Active() ? MARKER_LABEL_ACTIVE : MARKER_LABEL_INACTIVE));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QPoint(label.left() + 2, label.top() + 2 + metrics.ascent()), FName);
        p.setPen(QPen(Qt::black, 1));
        p.drawRect(label.adjusted(0, 0, -1, -1));
    }
    if (Locked())
        p.drawImage(0, 0, MapKeySign());
    p.fillRect(square.adjusted(5, 5, -5, -5), Flash ? QColor(Qt::white) : TColorToQColor(FColor));
}
