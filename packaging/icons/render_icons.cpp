// Renders the program's icon from its SVG drawing into the fixed sizes of the
// hicolor icon theme, so that desktops which do not scale SVG icons (and menus
// that want crisp small ones) find a picture at every usual size:
//
//   vantor-icon-render DRAWING.svg OUTPUT_FOLDER NAME SIZE...
//
// writes OUTPUT_FOLDER/<SIZE>x<SIZE>/apps/NAME.png for every SIZE.
// Plain raster painting: no display and no platform plugin are needed.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>

#include <cstdio>

namespace {

constexpr int kMinSize = 8;
constexpr int kMaxSize = 1024;

int Fail(const QString& text) {
    std::fprintf(stderr, "vantor-icon-render: %s\n", text.toLocal8Bit().constData());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: vantor-icon-render DRAWING.svg OUTPUT_FOLDER NAME SIZE...\n");
        return 2;
    }
    const QString drawing = QString::fromLocal8Bit(argv[1]);
    const QDir out(QString::fromLocal8Bit(argv[2]));
    const QString name = QString::fromLocal8Bit(argv[3]);

    QSvgRenderer renderer(drawing);
    if (!renderer.isValid()) {
        return Fail(QStringLiteral("%1 is not a drawing that can be rendered").arg(drawing));
    }
    for (int i = 4; i < argc; ++i) {
        bool ok = false;
        const int size = QString::fromLocal8Bit(argv[i]).toInt(&ok);
        if (!ok || size < kMinSize || size > kMaxSize) {
            return Fail(QStringLiteral("\"%1\" is not an icon size").arg(QString::fromLocal8Bit(argv[i])));
        }
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            renderer.render(&painter);
        }
        const QString folder = QStringLiteral("%1x%1/apps").arg(size);
        if (!out.mkpath(folder)) {
            return Fail(QStringLiteral("cannot make the folder %1").arg(out.filePath(folder)));
        }
        const QString file = out.filePath(folder + QLatin1Char('/') + name + QLatin1String(".png"));
        if (!image.save(file, "PNG")) {
            return Fail(QStringLiteral("cannot write %1").arg(file));
        }
    }
    return 0;
}
