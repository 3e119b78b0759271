/*
 * Paints every action picture, tray frame and logo in code with QPainter instead of loading files.
 * Small helpers each draw one motif on a 32 x 32 grid. Draw combines them per TMainPicture: a base
 * motif plus an optional badge or pencil. Paint wraps a drawing in a transparent, antialiased
 * pixmap. MainIcon and TrayIcon keep what they paint in function-local statics, so each picture is
 * drawn on its first request and returned from the cache after that. The logo has one drawing
 * routine, PaintLogo, which is replayed once into a double-resolution image and once into a
 * scalable picture.
 */
#include "MainPictures.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>
#include <functional>

namespace {
// All coordinates in the helpers below assume this size; Paint makes pixmaps of exactly S x S, so
// anything drawn outside 0..32 is clipped.
constexpr int S = 32; // every action picture is drawn on a 32 x 32 grid

const QColor kBlue(30, 90, 170);
const QColor kGreen(20, 140, 60);
const QColor kRed(200, 40, 40);
const QColor kGold(220, 170, 30);
const QColor kGrey(110, 110, 110);

// Base of the group pictures; the tab rectangle spans y 6..10 and so overlaps the body, which
// starts at y 9, by one unit.
void Folder(QPainter& p) {
    p.setPen(QPen(QColor(150, 110, 20), 1.5));
    p.setBrush(QColor(250, 210, 90));
    p.drawRoundedRect(QRectF(3, 9, 22, 16), 2, 2);
    p.drawRect(QRectF(3, 6, 9, 4));
}

void Receiver(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(QColor(70, 80, 95));
    p.drawRoundedRect(QRectF(3, 10, 22, 13), 2, 2);
    p.setBrush(QColor(120, 230, 120));
    p.drawRect(QRectF(6, 13, 9, 5));
    p.setBrush(QColor(230, 230, 230));
    p.drawEllipse(QPointF(20, 16.5), 2.5, 2.5);
    p.drawLine(QPointF(20, 10), QPointF(24, 3));
}

// A small badge in the lower right corner.
void Plus(QPainter& p, const QColor& c) {
    // The disc spans 18..31 on both axes with its centre at 24.5, and each white stroke runs 3.5
    // units either side of that centre, so the cross sits centred in the disc.
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(18, 18, 13, 13));
    p.setPen(QPen(Qt::white, 2.5));
    p.drawLine(QPointF(24.5, 21), QPointF(24.5, 28));
    p.drawLine(QPointF(21, 24.5), QPointF(28, 24.5));
}

// Same disc as Plus, always red, with only the horizontal stroke.
void Minus(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    p.drawEllipse(QRectF(18, 18, 13, 13));
    p.setPen(QPen(Qt::white, 2.5));
    p.drawLine(QPointF(21, 24.5), QPointF(28, 24.5));
}

// A gold pencil slanting down from the upper right to its tip near (17, 29), drawn over the lower
// right of a base motif.
void Pencil(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(kGold);
    QPolygonF body;
    body << QPointF(29, 15) << QPointF(31, 17) << QPointF(20, 28) << QPointF(17, 29) << QPointF(18, 26);
    p.drawPolygon(body);
}

// Up and down are mirror images about y = 16: a triangular head across 4..28 and an 8-unit shaft
// over 12..20 that reaches the opposite edge.
void Arrow(QPainter& p, bool Up) {
    p.setPen(Qt::NoPen);
    p.setBrush(kBlue);
    QPolygonF a;
    if (Up)
        a << QPointF(16, 3) << QPointF(28, 16) << QPointF(20, 16) << QPointF(20, 29) << QPointF(12, 29)
          << QPointF(12, 16) << QPointF(4, 16);
    else
        a << QPointF(16, 29) << QPointF(28, 16) << QPointF(20, 16) << QPointF(20, 3) << QPointF(12, 3)
          << QPointF(12, 16) << QPointF(4, 16);
    p.drawPolygon(a);
}

// The shackle is the top half of an ellipse plus two short legs; drawArc counts in sixteenths of a
// degree, so 0 to 180 * 16 covers 0° to 180°. Closed, the legs at x 9 and 23 enter the body at y
// 14. Open, the whole shackle shifts 6 units right, so its right leg at 29 stands past the body's
// right edge at 27.
void Padlock(QPainter& p, bool Closed) {
    p.setPen(QPen(QColor(90, 90, 90), 3));
    p.setBrush(Qt::NoBrush);
    if (Closed)
        p.drawArc(QRectF(9, 4, 14, 16), 0, 180 * 16);
    else
        p.drawArc(QRectF(15, 2, 14, 16), 0, 180 * 16);
    p.drawLine(QPointF(Closed ? 9 : 15, 12), QPointF(Closed ? 9 : 15, 15));
    p.drawLine(QPointF(Closed ? 23 : 29, 12), QPointF(Closed ? 23 : 29, 15));
    p.setPen(QPen(QColor(120, 80, 10), 1));
    p.setBrush(Closed ? kGold : QColor(250, 225, 130));
    p.drawRoundedRect(QRectF(5, 14, 22, 15), 2, 2);
    p.setBrush(QColor(60, 40, 10));
    p.drawEllipse(QPointF(16, 21), 2, 2);
}

// gap pulls the halves apart. Joined, the blocks span 4..14 and 18..28, and the prongs bridge
// 14..18. Unjoined, each block shrinks to 7.5 units (4..11.5 and 20.5..28) and the prongs stop 3
// units short at 17.5, leaving a break that the red slash crosses.
void Plug(QPainter& p, bool Joined) {
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(Joined ? kGreen : kGrey);
    const double gap = Joined ? 0 : 5;
    p.drawRect(QRectF(4, 11, 10 - gap / 2, 10));
    p.drawRect(QRectF(18 + gap / 2, 11, 10 - gap / 2, 10));
    p.setPen(QPen(QColor(40, 40, 40), 2));
    p.drawLine(QPointF(14 - gap / 2, 14), QPointF(18 + gap / 2 - (Joined ? 0 : 3), 14));
    p.drawLine(QPointF(14 - gap / 2, 18), QPointF(18 + gap / 2 - (Joined ? 0 : 3), 18));
    p.drawLine(QPointF(1, 16), QPointF(4, 16));
    p.drawLine(QPointF(28, 16), QPointF(31, 16));
    if (!Joined) {
        p.setPen(QPen(kRed, 2.5));
        p.drawLine(QPointF(12, 4), QPointF(20, 28));
    }
}

// Sign picks the lens content: positive draws a plus, negative a minus, and zero the text 1:1,
// returning early so no stroke is drawn over the text.
void Magnifier(QPainter& p, int Sign) {
    p.setPen(QPen(QColor(60, 60, 60), 3));
    p.drawLine(QPointF(19, 19), QPointF(29, 29));
    p.setPen(QPen(QColor(60, 60, 60), 2));
    p.setBrush(QColor(215, 235, 255));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(QPen(kBlue, 2.5));
    if (Sign == 0) {
        QFont f;
        f.setPixelSize(8);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(4, 8, 18, 10), Qt::AlignCenter, QStringLiteral("1:1"));
        return;
    }
    p.drawLine(QPointF(9, 13), QPointF(17, 13));
    if (Sign > 0)
        p.drawLine(QPointF(13, 9), QPointF(13, 17));
}

// Three vertical strips over 3..12, 12..21 and 21..29; Colour only swaps the fills, so the colour
// and grey map pictures share one layout.
void MapSheet(QPainter& p, bool Colour) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    const std::array<QColor, 3> c =
        Colour ? std::array<QColor, 3>{QColor(110, 190, 110), QColor(120, 170, 230), QColor(240, 220, 140)}
               : std::array<QColor, 3>{QColor(150, 150, 150), QColor(190, 190, 190), QColor(225, 225, 225)};
    p.setBrush(c[0]);
    p.drawRect(QRectF(3, 6, 9, 20));
    p.setBrush(c[1]);
    p.drawRect(QRectF(12, 6, 9, 20));
    p.setBrush(c[2]);
    p.drawRect(QRectF(21, 6, 8, 20));
}

// Draws around the centre: after translate, each tooth is a rectangle above the origin and the
// painter turns 45° for the next one, so eight turns make a full circle. resetTransform then
// returns to the identity, which is the state Paint hands in.
void Gear(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(kGrey);
    p.translate(16, 16);
    for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-2.5, -14, 5, 6));
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 10, 10);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 4, 4);
    p.resetTransform();
}

// One character centred on a filled disc, with the font sized in pixels to match the pixmap's
// pixel grid.
void Letter(QPainter& p, const QString& Text, const QColor& Back) {
    p.setPen(Qt::NoPen);
    p.setBrush(Back);
    p.drawEllipse(QRectF(2, 2, 28, 28));
    QFont f;
    f.setPixelSize(20);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(2, 2, 28, 28), Qt::AlignCenter, Text);
}

void Door(QPainter& p) {
    p.setPen(QPen(QColor(80, 50, 20), 1.5));
    p.setBrush(QColor(170, 120, 60));
    p.drawRect(QRectF(4, 3, 14, 26));
    p.setPen(Qt::NoPen);
    p.setBrush(kRed);
    QPolygonF a;
    a << QPointF(30, 16) << QPointF(22, 8) << QPointF(22, 13) << QPointF(13, 13) << QPointF(13, 19)
      << QPointF(22, 19) << QPointF(22, 24);
    p.drawPolygon(a);
}

void Crosshair(QPainter& p) {
    p.setPen(QPen(kRed, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(16, 16), 10, 10);
    p.drawLine(QPointF(16, 1), QPointF(16, 10));
    p.drawLine(QPointF(16, 22), QPointF(16, 31));
    p.drawLine(QPointF(1, 16), QPointF(10, 16));
    p.drawLine(QPointF(22, 16), QPointF(31, 16));
    p.setBrush(kRed);
    p.drawEllipse(QPointF(16, 16), 2, 2);
}

// The outline is two quadratic curves between (2, 16) and (30, 16), bulging up and down through
// control points at y 2 and y 30.
void Eye(QPainter& p) {
    p.setPen(QPen(QColor(40, 40, 40), 1.5));
    p.setBrush(Qt::white);
    QPainterPath eye;
    eye.moveTo(2, 16);
    eye.quadTo(16, 2, 30, 16);
    eye.quadTo(16, 30, 2, 16);
    p.drawPath(eye);
    p.setBrush(kBlue);
    p.drawEllipse(QPointF(16, 16), 5, 5);
}

// The arc starts at 30° and runs 280° counter-clockwise, leaving an 80° gap on the right; the
// triangular head sits at the upper right of that gap.
void RefreshArrows(QPainter& p) {
    p.setPen(QPen(kGreen, 3));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(6, 6, 20, 20), 30 * 16, 280 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(kGreen);
    QPolygonF head;
    head << QPointF(27, 4) << QPointF(28, 14) << QPointF(19, 11);
    p.drawPolygon(head);
}

// Paints each picture's motifs in order, so badges and pencils land on top of the base. The dialog
// pictures EditNew and EditEdit reuse the device pictures, and Count draws nothing, which leaves a
// fully transparent pixmap.
void Draw(QPainter& p, TMainPicture What) {
    switch (What) {
    case TMainPicture::NewGroup:
        Folder(p);
        Plus(p, kGreen);
        break;
    case TMainPicture::EditGroup:
        Folder(p);
        Pencil(p);
        break;
    case TMainPicture::RemoveGroup:
        Folder(p);
        Minus(p);
        break;
    case TMainPicture::MoveUp:
        Arrow(p, true);
        break;
    case TMainPicture::MoveDown:
        Arrow(p, false);
        break;
    case TMainPicture::NewDevice:
    case TMainPicture::EditNew:
        Receiver(p);
        Plus(p, kGreen);
        break;
    case TMainPicture::EditDevice:
    case TMainPicture::EditEdit:
        Receiver(p);
        Pencil(p);
        break;
    case TMainPicture::RemoveDevice:
        Receiver(p);
        Minus(p);
        break;
    case TMainPicture::ViewDevice:
        Eye(p);
        break;
    case TMainPicture::Lock:
        Padlock(p, true);
        break;
    case TMainPicture::Unlock:
        Padlock(p, false);
        break;
    case TMainPicture::Connect:
        Plug(p, true);
        break;
    case TMainPicture::Disconnect:
        Plug(p, false);
        break;
    case TMainPicture::Locate:
        Crosshair(p);
        break;
    case TMainPicture::ZoomIn:
        Magnifier(p, 1);
        break;
    case TMainPicture::Zoom100:
        Magnifier(p, 0);
        break;
    case TMainPicture::ZoomOut:
        Magnifier(p, -1);
        break;
    case TMainPicture::ColorMap:
        MapSheet(p, true);
        break;
    case TMainPicture::GrayMap:
        MapSheet(p, false);
        break;
    case TMainPicture::NewMap:
        MapSheet(p, true);
        Plus(p, kGreen);
        break;
    case TMainPicture::ClearMap:
        MapSheet(p, true);
        Minus(p);
        break;
    case TMainPicture::Settings:
        Gear(p);
        break;
    case TMainPicture::About:
        Letter(p, QStringLiteral("i"), kBlue);
        break;
    case TMainPicture::Help:
        Letter(p, QStringLiteral("?"), kGreen);
        break;
    case TMainPicture::Exit:
        Door(p);
        break;
    case TMainPicture::Refresh:
        RefreshArrows(p);
        break;
    case TMainPicture::Count:
        break;
    }
}

// The transparent fill is needed because a new QPixmap's contents are undefined; antialiasing is
// switched on here once for every helper.
QPixmap Paint(const std::function<void(QPainter&)>& Painter) {
    QPixmap pm(S, S);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    Painter(p);
    return pm;
}

// The program's mark: a mast with radio waves; Phase 0..3 lights that many waves.
void Mast(QPainter& p, int Waves) {
    p.setPen(QPen(QColor(30, 60, 120), 2.5));
    p.drawLine(QPointF(16, 12), QPointF(9, 30));
    p.drawLine(QPointF(16, 12), QPointF(23, 30));
    p.drawLine(QPointF(12, 22), QPointF(20, 22));
    p.setBrush(kRed);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(16, 10), 3, 3);
    p.setBrush(Qt::NoBrush);
    // Three arcs of radius 6, 10 and 14 around the red tip at (16, 10), each from 30° to 150°, so
    // they fan upward. Wave i is orange when i < Waves, so 0 lights none and 3 lights all three.
    for (int i = 0; i < 3; ++i) {
        p.setPen(QPen(i < Waves ? QColor(240, 120, 20) : QColor(190, 190, 190), 2));
        const double r = 6 + 4 * i;
        p.drawArc(QRectF(16 - r, 10 - r, 2 * r, 2 * r), 30 * 16, 120 * 16);
    }
}

// The logo: the mark and the program's name, drawn into any painter at 70 x 25 units.
void PaintLogo(QPainter& p) {
    // Sets antialiasing itself because it paints through the image and QPicture painters of
    // RasterLogo and VectorLogo, not through Paint.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 60, 120), 1));
    p.setBrush(QColor(255, 255, 255, 210));
    p.drawRoundedRect(QRectF(0.5, 0.5, 69, 24), 4, 4);
    // save and restore confine the offset and the 0.7 scale to the mark. The 32-unit grid shrinks
    // to about 22.4 units, fitting the 25-unit height, and the text after it is laid out in plain
    // logo units.
    p.save();
    p.translate(2, 1);
    p.scale(0.7, 0.7);
    Mast(p, 3);
    p.restore();
    // The text box starts at x 24 beside the mark and ends at 68, inside the 69-unit-wide frame.
    const QRectF box(24, 1, 44, 23);
    const QString name = QStringLiteral("Vantor");
    QFont f;
    f.setPixelSize(13);
    f.setBold(true);
    // The name stays whole in whatever bold face the system has: the font
    // shrinks until the name fits its box.
    while (f.pixelSize() > 6 && QFontMetricsF(f).horizontalAdvance(name) > box.width())
        f.setPixelSize(f.pixelSize() - 1);
    // The loop stops at 6 pixels even if the name is still wider than the 44-unit box.
    p.setFont(f);
    p.setPen(QColor(30, 60, 120));
    p.drawText(box, Qt::AlignVCenter | Qt::AlignLeft, name);
}
} // namespace

// Each picture is painted the first time it is asked for and kept for the rest of the run, keyed
// by the enum's integer value; later calls return the stored icon.
QIcon MainIcon(TMainPicture Picture) {
    static QHash<int, QIcon> cache;
    const int key = static_cast<int>(Picture);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.insert(key, QIcon(Paint([Picture](QPainter& p) { Draw(p, Picture); })));
    return *it;
}

// The frame is reduced into 0..3 even when negative: -1 gives ((-1 % 4) + 4) % 4 = 3, and 5 gives
// 1. Frame 0 shows all three waves and frame f > 0 shows f - 1, so frames 1, 2 and 3 light 0, 1
// and 2 waves. Each frame's icon stays null until it is first used.
QIcon TrayIcon(int Frame) {
    static std::array<QIcon, TRAY_FRAME_COUNT> frames;
    const int f = ((Frame % TRAY_FRAME_COUNT) + TRAY_FRAME_COUNT) % TRAY_FRAME_COUNT;
    QIcon& icon = frames[static_cast<size_t>(f)];
    if (icon.isNull())
        icon = QIcon(Paint([f](QPainter& p) { Mast(p, f == 0 ? 3 : f - 1); }));
    return icon;
}

// Drawn once into a 140 x 50 image with the painter scaled by 2, so the 70 x 25 logo gets twice as
// many pixels per unit.
const QImage& RasterLogo() {
    static const QImage logo = [] {
        QImage img(140, 50, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(2, 2);
        PaintLogo(p);
        return img;
    }();
    return logo;
}

// QPicture records painter commands rather than pixels, so the logo can be replayed at any scale.
// end() finishes the recording, and then the bounding rectangle is fixed to the natural 70 x 25.
const QPicture& VectorLogo() {
    static const QPicture logo = [] {
        QPicture pic;
        QPainter p(&pic);
        PaintLogo(p);
        p.end();
        pic.setBoundingRect(QRect(0, 0, 70, 25));
        return pic;
    }();
    return logo;
}
