// Draws the pictures of the application's dialogs and writes them as PNG files
// into the folder given on the command line:
//   about.png       the splash and About picture (PNG_ABOUT), 450 x 330
//   map_bottom.png  settings: the map below the device tree (32 x 32)
//   map_right.png   settings: the map right of the device tree (32 x 32)
// The output is committed, so a build never needs to run this; run it again
// after changing a drawing:
//
//   vantor-ui-gen resources/ui
//
// The lettering is drawn from the font found at generation time; the rest is
// plain geometry.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

namespace {

// An FM multiplex spectrum as the receiver's spectrum page shows it: the
// mono audio band, the 19 kHz pilot, the stereo subcarrier's two sidebands,
// the 57 kHz RDS carrier and the noise floor, in dB over 0..75 kHz.
double MpxLevel(double kHz) {
    auto bump = [](double x, double centre, double width) {
        const double d = (x - centre) / width;
        return std::exp(-d * d);
    };
    double level = 0.08 + 0.03 * std::sin(kHz * 2.1) * std::sin(kHz * 0.37);
    if (kHz < 15.5)
        level += 0.62 - 0.012 * kHz;
    level += 0.78 * bump(kHz, 19.0, 0.25);
    if (kHz > 23.0 && kHz < 53.0)
        level += 0.42 - 0.009 * std::abs(kHz - 38.0);
    level += 0.35 * bump(kHz, 57.0, 1.1);
    return std::min(level, 0.98);
}

// A mast with radiating arcs: the mark of the product.
void DrawMark(QPainter& p, QPointF base, double h) {
    p.save();
    QPen mast(QColor(0xE8, 0xF4, 0xFF), h * 0.05, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(mast);
    const QPointF top(base.x(), base.y() - h);
    p.drawLine(base + QPointF(-h * 0.22, 0), top);
    p.drawLine(base + QPointF(h * 0.22, 0), top);
    p.drawLine(base + QPointF(-h * 0.13, -h * 0.38), base + QPointF(h * 0.13, -h * 0.38));
    p.drawLine(base + QPointF(-h * 0.07, -h * 0.68), base + QPointF(h * 0.07, -h * 0.68));
    for (int i = 1; i <= 3; ++i) {
        const double r = h * 0.16 * i;
        const QRectF box(top.x() - r, top.y() - r, 2 * r, 2 * r);
        QColor c(0x39, 0xD5, 0xFF);
        c.setAlphaF(1.0 - 0.22 * i);
        p.setPen(QPen(c, h * 0.045, Qt::SolidLine, Qt::RoundCap));
        p.drawArc(box, 30 * 16, 120 * 16);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xFF, 0x4B, 0x3E));
    p.drawEllipse(top, h * 0.055, h * 0.055);
    p.restore();
}

QImage About() {
    const int W = 450;
    const int H = 330;
    QImage img(W, H, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    QLinearGradient sky(0, 0, 0, H);
    sky.setColorAt(0.0, QColor(0x0B, 0x2F, 0x78));
    sky.setColorAt(0.55, QColor(0x07, 0x1F, 0x55));
    sky.setColorAt(1.0, QColor(0x03, 0x10, 0x30));
    p.fillRect(img.rect(), sky);
    QRadialGradient glow(QPointF(W * 0.18, 70), 170);
    glow.setColorAt(0, QColor(0x39, 0xD5, 0xFF, 70));
    glow.setColorAt(1, QColor(0x39, 0xD5, 0xFF, 0));
    p.fillRect(img.rect(), glow);

    // The spectrum band across the middle, over a faint grid.
    const QRectF plot(24, 112, W - 48, 84);
    p.setPen(QPen(QColor(0xFF, 0xFF, 0xFF, 28), 1));
    for (int i = 0; i <= 10; ++i) {
        const double x = plot.left() + plot.width() * i / 10.0;
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    }
    for (int i = 0; i <= 4; ++i) {
        const double y = plot.top() + plot.height() * i / 4.0;
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
    QPainterPath trace;
    QPainterPath area;
    const int steps = 400;
    for (int i = 0; i <= steps; ++i) {
        const double kHz = 75.0 * i / steps;
        const QPointF pt(plot.left() + plot.width() * i / steps,
                         plot.bottom() - plot.height() * MpxLevel(kHz));
        if (i == 0) {
            trace.moveTo(pt);
            area.moveTo(plot.bottomLeft());
        }
        if (i > 0)
            trace.lineTo(pt);
        area.lineTo(pt);
    }
    area.lineTo(plot.bottomRight());
    area.closeSubpath();
    QLinearGradient fill(0, plot.top(), 0, plot.bottom());
    fill.setColorAt(0, QColor(0x39, 0xD5, 0xFF, 110));
    fill.setColorAt(1, QColor(0x39, 0xD5, 0xFF, 10));
    p.fillPath(area, fill);
    p.setPen(QPen(QColor(0x7F, 0xE9, 0xFF), 1.6));
    p.drawPath(trace);
    // The licence limit the receivers watch, as a dashed threshold line.
    p.setPen(QPen(QColor(0xFF, 0x4B, 0x3E, 200), 1.2, Qt::DashLine));
    p.drawLine(QPointF(plot.left(), plot.top() + 10), QPointF(plot.right(), plot.top() + 10));

    DrawMark(p, QPointF(58, 100), 60);

    QFont title(QStringLiteral("DejaVu Sans"));
    title.setPixelSize(40);
    title.setBold(true);
    title.setLetterSpacing(QFont::AbsoluteSpacing, 4);
    p.setFont(title);
    p.setPen(QColor(0xF4, 0xFA, 0xFF));
    p.drawText(QPointF(104, 64), QStringLiteral("VANTOR"));
    QFont sub(QStringLiteral("DejaVu Sans"));
    sub.setPixelSize(16);
    p.setFont(sub);
    p.setPen(QColor(0x9F, 0xE6, 0xFF));
    p.drawText(QPointF(106, 88), QStringLiteral("Device Manager"));
    QFont tag(QStringLiteral("DejaVu Sans"));
    tag.setPixelSize(10);
    p.setFont(tag);
    p.setPen(QColor(0xFF, 0xFF, 0xFF, 150));
    p.drawText(QPointF(W - 186, 100), QStringLiteral("FM broadcast monitoring"));

    // A thin rule above the area where the texts go.
    p.setPen(QPen(QColor(0x39, 0xD5, 0xFF, 120), 1));
    p.drawLine(QPointF(24, 206), QPointF(W - 24, 206));
    p.end();
    return img;
}

// A window with the device tree and the map; `mapRight` puts the map at the right.
QImage MapLayout(bool mapRight) {
    QImage img(32, 32, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    const QRect frame(1, 2, 29, 27);
    p.fillRect(frame, QColor(0xF2, 0xF2, 0xF2));
    p.fillRect(QRect(1, 2, 30, 4), QColor(0x1F, 0x4E, 0xA8)); // title bar
    const QRect tree = mapRight ? QRect(2, 7, 10, 21) : QRect(2, 7, 28, 8);
    const QRect map = mapRight ? QRect(13, 7, 17, 21) : QRect(2, 16, 28, 12);
    p.fillRect(tree, Qt::white);
    p.setPen(QColor(0x50, 0x50, 0x50));
    for (int y = tree.top() + 2; y + 1 < tree.bottom(); y += 3)
        p.drawLine(tree.left() + 1 + (y / 3 % 2), y, tree.left() + std::min(tree.width() - 2, 7), y);
    // The map: water, land and one device marker.
    p.fillRect(map, QColor(0x7C, 0xB8, 0xE8));
    QPainterPath land;
    land.moveTo(map.left(), map.bottom() + 1);
    land.lineTo(map.left(), map.top() + map.height() / 2);
    land.lineTo(map.left() + map.width() / 3, map.top() + 2);
    land.lineTo(map.left() + map.width() * 2 / 3, map.top() + map.height() / 3);
    land.lineTo(map.right() + 1, map.top() + map.height() / 4);
    land.lineTo(map.right() + 1, map.bottom() + 1);
    land.closeSubpath();
    p.fillPath(land, QColor(0x8F, 0xC9, 0x6A));
    p.fillRect(QRect(map.center().x() - 1, map.center().y() - 1, 3, 3), QColor(0xE0, 0x20, 0x20));
    p.setPen(QColor(0x30, 0x30, 0x30));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRect(1, 2, 29, 27));
    p.end();
    return img;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: vantor-ui-gen <output folder>\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    bool ok = About().save(out.filePath(QStringLiteral("about.png")));
    ok = MapLayout(false).save(out.filePath(QStringLiteral("map_bottom.png"))) && ok;
    ok = MapLayout(true).save(out.filePath(QStringLiteral("map_right.png"))) && ok;
    if (!ok) {
        std::fprintf(stderr, "could not write the pictures into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
