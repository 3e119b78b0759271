/*
 * Builds small pictures and captions for device-window controls and switches groups of controls on
 * or off. The glyph helpers work as a pair. MakeGlyph draws four framed colour cells side by side
 * on a fuchsia background. GlyphIcon cuts such a strip back into cells, makes fuchsia transparent
 * and maps the cells to icon modes and check states. The other helpers each stand alone: a
 * hand-drawn store icon, a colour swatch sized to its button, a recursive enable, and a preset
 * caption formatted from the tuning frequency.
 */
#include "WindowHelpers.h"

#include "Freq.h"

#include <QAbstractButton>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <array>

// The picture of a store-preset button: an arrow into a memory slot.
QIcon StoreIcon() {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x20, 0x20), 1));
    p.setBrush(QColor(0x30, 0x60, 0xC0));
    // The half-pixel coordinates put the 1-pixel antialiased outline on pixel centres, so it stays
    // sharp.
    p.drawRect(QRectF(1.5, 10.5, 13, 4));
    QPainterPath arrow;
    arrow.moveTo(8, 9);
    arrow.lineTo(3.5, 4.5);
    arrow.lineTo(6.5, 4.5);
    arrow.lineTo(6.5, 1);
    arrow.lineTo(9.5, 1);
    arrow.lineTo(9.5, 4.5);
    arrow.lineTo(12.5, 4.5);
    arrow.closeSubpath();
    p.setBrush(QColor(0xE0, 0x30, 0x30));
    p.drawPath(arrow);
    p.end();
    return QIcon(QPixmap::fromImage(img));
}

QImage MakeGlyph(int Width, int Height) {
    QImage bmp(4 * Width, Height, QImage::Format_ARGB32);
    bmp.fill(QColor(0xFF, 0x00, 0xFF));
    QPainter p(&bmp);
    const std::array<QColor, 4> cells = {QColor(0xFF, 0, 0), QColor(0x80, 0x80, 0x80), QColor(0, 0xFF, 0xFF),
                                         QColor(0, 0xFF, 0)};
    for (int i = 0; i < 4; ++i) {
        // Cell i starts at x = i * Width; with Width 12, cell 2 covers x 24 to 35.
        const QRect r(i * Width, 0, Width, Height);
        p.fillRect(r, cells[static_cast<size_t>(i)]);
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        // The rectangle is shrunk by one so its outline covers exactly the cell's own pixels and
        // does not spill into the next cell.
        p.drawRect(r.adjusted(0, 0, -1, -1));
    }
    p.end();
    return bmp;
}

QIcon GlyphIcon(const QImage& Glyph, int Width) {
    auto cell = [&](int i) {
        // Each cell keeps the glyph's full height. The fuchsia test compares exact colours, so
        // only pure 0xFF00FF pixels turn transparent.
        QImage c = Glyph.copy(i * Width, 0, Width, Glyph.height()).convertToFormat(QImage::Format_ARGB32);
        // Fuchsia is the glyph's transparent colour.
        for (int y = 0; y < c.height(); ++y)
            for (int x = 0; x < c.width(); ++x)
                if (c.pixelColor(x, y) == QColor(0xFF, 0x00, 0xFF))
                    c.setPixelColor(x, y, Qt::transparent);
        return QPixmap::fromImage(c);
    };
    QIcon icon;
    // An unchecked button shows cell 0 and a checked one cell 3. Disabled shows cell 1 in both
    // states. Active and Selected show cell 2 when unchecked and cell 3 when checked.
    icon.addPixmap(cell(0), QIcon::Normal, QIcon::Off);
    icon.addPixmap(cell(3), QIcon::Normal, QIcon::On);
    icon.addPixmap(cell(1), QIcon::Disabled, QIcon::Off);
    icon.addPixmap(cell(1), QIcon::Disabled, QIcon::On);
    icon.addPixmap(cell(2), QIcon::Active, QIcon::Off);
    icon.addPixmap(cell(3), QIcon::Active, QIcon::On);
    icon.addPixmap(cell(2), QIcon::Selected, QIcon::Off);
    icon.addPixmap(cell(3), QIcon::Selected, QIcon::On);
    return icon;
}

void ColorizeButton(QAbstractButton* Button, const QColor& Colour) {
    // The 8 pixels subtracted leave a 4-pixel margin on each side; a 24 x 24 button gets a 16 x 16
    // swatch. The floor of 1 keeps the pixmap valid on buttons under 9 pixels.
    const QSize s(std::max(1, Button->width() - 8), std::max(1, Button->height() - 8));
    QPixmap swatch(s);
    swatch.fill(Colour);
    Button->setIcon(QIcon(swatch));
    Button->setIconSize(s);
}

void EnableControl(QWidget* Container, bool Enabled) {
    // Only direct children are listed, and recursion reaches the deeper ones, so each widget is
    // set once.
    for (QWidget* w : Container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        w->setEnabled(Enabled);
        EnableControl(w, Enabled);
    }
}

QString PresetCaption(int32_t FreqKHz) {
    // The frequency the button tunes to, not the stored one: a preset off the
    // raster must not read 99.97 and tune to 99.95.
    const QString f = QString::asprintf("%3.2f", PresetTuningKHz(FreqKHz) / 1000.0);
    return f.rightJustified(6, QLatin1Char(' '));
}
