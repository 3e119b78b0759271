// vantor-demo-map: draws the demo region's map as a 24-bit BMP.
//
//   vantor-demo-map OUT.bmp [WIDTHxHEIGHT]
//
// A made-up stretch of coast with towns, roads and a river: enough for a new
// user to see receivers placed on a map. The default size is 1200x800; the
// start-up benchmark asks for a larger one. The drawing scales with the size.

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>

#include <cstdio>

namespace {

struct TTown {
    const char* Name;
    double X, Y; // fractions of the width and height
};

// Where the demo fleet's receivers stand (scripts/demo/fleet.json uses the
// same places at 1200x800).
const TTown kTowns[] = {
    {"Norvik", 0.30, 0.45},
    {"Eastholm", 0.72, 0.30},
    {"Brannfjord", 0.55, 0.70},
    {"Kelvik", 0.85, 0.78},
};

QPointF At(const QSizeF& s, double x, double y) {
    return {s.width() * x, s.height() * y};
}

void DrawMap(QImage& img) {
    const QSizeF s = img.size();
    const double u = std::min(s.width(), s.height()) / 800.0; // one unit at the default size
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(img.rect(), QColor(0xe9, 0xe4, 0xd4)); // land

    QPainterPath sea;
    sea.moveTo(0, 0);
    sea.lineTo(At(s, 0.18, 0));
    sea.cubicTo(At(s, 0.10, 0.25), At(s, 0.26, 0.35), At(s, 0.16, 0.55));
    sea.cubicTo(At(s, 0.08, 0.70), At(s, 0.30, 0.85), At(s, 0.22, 1.0));
    sea.lineTo(0, s.height());
    sea.closeSubpath();
    p.fillPath(sea, QColor(0x9c, 0xc3, 0xe0));
    p.setPen(QPen(QColor(0x5a, 0x86, 0xa8), 2 * u));
    p.drawPath(sea);

    p.setPen(QPen(QColor(0xd8, 0xd2, 0xbe), 1 * u)); // grid
    for (int i = 1; i < 10; ++i) {
        p.drawLine(At(s, i / 10.0, 0), At(s, i / 10.0, 1));
        p.drawLine(At(s, 0, i / 10.0), At(s, 1, i / 10.0));
    }

    QPainterPath river;
    river.moveTo(At(s, 1.0, 0.12));
    river.cubicTo(At(s, 0.70, 0.20), At(s, 0.60, 0.50), At(s, 0.14, 0.62));
    p.setPen(QPen(QColor(0x6f, 0xa3, 0xcc), 5 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawPath(river);

    p.setPen(QPen(QColor(0xc0, 0x7a, 0x3a), 3 * u, Qt::SolidLine, Qt::RoundCap)); // roads between towns
    for (size_t i = 0; i + 1 < std::size(kTowns); ++i) {
        p.drawLine(At(s, kTowns[i].X, kTowns[i].Y), At(s, kTowns[i + 1].X, kTowns[i + 1].Y));
    }

    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(std::max(10, int(18 * u)));
    p.setFont(f);
    for (const TTown& t : kTowns) {
        const QPointF c = At(s, t.X, t.Y);
        p.setPen(QPen(Qt::black, 1.5 * u));
        p.setBrush(QColor(0x44, 0x44, 0x44));
        p.drawEllipse(c, 5 * u, 5 * u);
        p.setPen(QColor(0x33, 0x33, 0x33));
        p.drawText(c + QPointF(9 * u, -9 * u), QString::fromLatin1(t.Name));
    }

    f.setPixelSize(std::max(10, int(14 * u)));
    f.setItalic(true);
    p.setFont(f);
    p.setPen(QColor(0x3b, 0x5f, 0x7c));
    p.drawText(At(s, 0.03, 0.30), QStringLiteral("Sea"));
    p.setPen(QColor(0x55, 0x55, 0x55));
    p.drawText(At(s, 0.60, 0.96), QStringLiteral("Demo region (drawn for the Vantor demo)"));

    const QPointF bar = At(s, 0.80, 0.93); // scale bar: 10 km
    p.setPen(QPen(Qt::black, 2 * u));
    p.drawLine(bar, bar + QPointF(s.width() * 0.1, 0));
    p.drawText(bar + QPointF(0, -6 * u), QStringLiteral("10 km"));
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.size() > 2 || args[0].startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "Usage: vantor-demo-map OUT.bmp [WIDTHxHEIGHT]\n");
        return 2;
    }
    QSize size(1200, 800);
    if (args.size() == 2) {
        const auto m = QRegularExpression(QStringLiteral("^(\\d{2,5})x(\\d{2,5})$")).match(args[1]);
        if (!m.hasMatch()) {
            std::fprintf(stderr, "vantor-demo-map: the size is WIDTHxHEIGHT, 10 to 99999 pixels each\n");
            return 2;
        }
        size = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    QImage img(size, QImage::Format_RGB32);
    if (img.isNull()) {
        std::fprintf(stderr, "vantor-demo-map: not enough memory for %dx%d\n", size.width(), size.height());
        return 1;
    }
    DrawMap(img);
    if (!img.save(args[0], "BMP")) {
        std::fprintf(stderr, "vantor-demo-map: %s could not be written\n", qPrintable(args[0]));
        return 1;
    }
    return 0;
}
