// Draws the front-panel picture sheets (PNG_MISC_00 ... 07) and the indicator
// LEDs of the device window, and writes them as PNG files into the folder
// given on the command line. The output is committed, so a build never needs
// to run this; run it again after changing a drawing:
//
//   vantor-panel-gen resources/panel
//
// Everything is drawn with QPainter from the shapes below (seven-segment
// digits, a small pixel font, rings, bars), so the pictures do not depend on
// the fonts installed on the machine.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

namespace {

// How one picture is lit: the colour of lit shapes, of unlit ("ghost")
// segments that a real LCD shows faintly, of legends, and of the glow.
struct Look {
    QColor lit;
    QColor ghost;
    QColor legend;
    QColor glow;
    double glowOpacity;
};

const Look kGreen{QColor(0x6B, 0xFF, 0x7E), QColor(0x0C, 0x24, 0x10), QColor(0x3F, 0xD0, 0x58),
                  QColor(0x00, 0xFF, 0x40), 0.75};
const Look kGrey{QColor(0x9C, 0x9C, 0x9C), QColor(0x1E, 0x1E, 0x1E), QColor(0x78, 0x78, 0x78),
                 QColor(0x80, 0x80, 0x80), 0.25};

// What one picture holds: the shapes in each of the three roles.
struct Layers {
    std::function<void(QPainter&)> ghost;
    std::function<void(QPainter&)> legend;
    std::function<void(QPainter&)> lit;
};

// Separable box blur of a premultiplied image, run twice (close to a Gaussian).
QImage Blur(const QImage& src, int r) {
    QImage a = src.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = a.width();
    const int h = a.height();
    QImage b(w, h, QImage::Format_ARGB32_Premultiplied);
    auto pass = [&](const QImage& in, QImage& out, bool horizontal) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                int sum[4] = {0, 0, 0, 0};
                int n = 0;
                for (int k = -r; k <= r; ++k) {
                    const int xx = horizontal ? x + k : x;
                    const int yy = horizontal ? y : y + k;
                    ++n;
                    if (xx < 0 || yy < 0 || xx >= w || yy >= h) {
                        continue;
                    }
                    const QRgb c = reinterpret_cast<const QRgb*>(in.constScanLine(yy))[xx];
                    sum[0] += qAlpha(c);
                    sum[1] += qRed(c);
                    sum[2] += qGreen(c);
                    sum[3] += qBlue(c);
                }
                reinterpret_cast<QRgb*>(out.scanLine(y))[x] =
                    qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
            }
        }
    };
    for (int i = 0; i < 2; ++i) {
        pass(a, b, true);
        pass(b, a, false);
    }
    return a;
}

// One picture on black: ghost shapes, then the glow of everything lit, then
// the lit shapes and legends themselves, crisp.
QImage Render(QSize size, const Layers& layers, const Look& look) {
    QImage out(size, QImage::Format_RGB32);
    out.fill(Qt::black);
    QImage lit(size, QImage::Format_ARGB32_Premultiplied);
    lit.fill(Qt::transparent);
    {
        QPainter p(&lit);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        if (layers.legend) {
            p.setBrush(look.legend);
            layers.legend(p);
        }
        if (layers.lit) {
            p.setBrush(look.lit);
            layers.lit(p);
        }
    }
    QImage glow = Blur(lit, 2);
    {
        // The glow takes the glow colour, with the blurred shape's coverage.
        QPainter p(&glow);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(glow.rect(), look.glow);
    }
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    if (layers.ghost) {
        p.setBrush(look.ghost);
        layers.ghost(p);
    }
    p.setOpacity(look.glowOpacity);
    p.drawImage(0, 0, glow);
    p.setOpacity(1.0);
    p.drawImage(0, 0, lit);
    return out;
}

// ---- Seven-segment digits -------------------------------------------------

// Segment centre lines of a 26 x 39 digit cell, before the slant.
constexpr double kXl = 6, kXr = 19, kYt = 4.5, kYm = 19, kYb = 33.5;
constexpr double kHalf = 2.0, kGap = 0.9, kSlant = 0.085, kBase = 36;

QPointF Slant(double x, double y) {
    return {x + kSlant * (kBase - y), y};
}

QPolygonF Segment(int seg) {
    // a top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle
    auto horizontal = [](double y) {
        return QPolygonF({Slant(kXl + kGap, y), Slant(kXl + kGap + kHalf, y - kHalf),
                          Slant(kXr - kGap - kHalf, y - kHalf), Slant(kXr - kGap, y),
                          Slant(kXr - kGap - kHalf, y + kHalf), Slant(kXl + kGap + kHalf, y + kHalf)});
    };
    auto vertical = [](double x, double y0, double y1) {
        return QPolygonF({Slant(x, y0 + kGap), Slant(x + kHalf, y0 + kGap + kHalf),
                          Slant(x + kHalf, y1 - kGap - kHalf), Slant(x, y1 - kGap),
                          Slant(x - kHalf, y1 - kGap - kHalf), Slant(x - kHalf, y0 + kGap + kHalf)});
    };
    switch (seg) {
    case 0:
        return horizontal(kYt);
    case 1:
        return vertical(kXr, kYt, kYm);
    case 2:
        return vertical(kXr, kYm, kYb);
    case 3:
        return horizontal(kYb);
    case 4:
        return vertical(kXl, kYm, kYb);
    case 5:
        return vertical(kXl, kYt, kYm);
    default:
        return horizontal(kYm);
    }
}

// Lit segments of each digit, a..g as bits 0..6.
constexpr int kDigitSegments[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};

QImage Digit(int digit, const Look& look) {
    const int mask = (digit >= 0 && digit <= 9) ? kDigitSegments[digit] : 0;
    Layers l;
    l.ghost = [](QPainter& p) {
        for (int s = 0; s < 7; ++s) {
            p.drawPolygon(Segment(s));
        }
    };
    l.lit = [mask](QPainter& p) {
        for (int s = 0; s < 7; ++s) {
            if (mask & (1 << s)) {
                p.drawPolygon(Segment(s));
            }
        }
    };
    return Render(QSize(26, 39), l, look);
}

QImage DecimalPoint(const Look& look) {
    Layers l;
    l.lit = [](QPainter& p) { p.drawRect(QRectF(1, kYb - 2, 4, 4)); };
    return Render(QSize(6, 39), l, look);
}

// ---- Pixel font of the legends ----------------------------------------------

const std::map<QChar, std::vector<const char*>>& Glyphs() {
    static const std::map<QChar, std::vector<const char*>> g = {
        {'A', {".#.", "#.#", "###", "#.#", "#.#"}},
        {'D', {"##.", "#.#", "#.#", "#.#", "##."}},
        {'E', {"###", "#..", "##.", "#..", "###"}},
        {'F', {"###", "#..", "##.", "#..", "#.."}},
        {'G', {".##", "#..", "#.#", "#.#", ".##"}},
        {'H', {"#.#", "#.#", "###", "#.#", "#.#"}},
        {'I', {"###", ".#.", ".#.", ".#.", "###"}},
        {'L', {"#..", "#..", "#..", "#..", "###"}},
        {'M', {"#...#", "##.##", "#.#.#", "#...#", "#...#"}},
        {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
        {'O', {".#.", "#.#", "#.#", "#.#", ".#."}},
        {'P', {"##.", "#.#", "##.", "#..", "#.."}},
        {'Q', {".#.", "#.#", "#.#", "#.#", ".##"}},
        {'R', {"##.", "#.#", "##.", "#.#", "#.#"}},
        {'S', {".##", "#..", ".#.", "..#", "##."}},
        {'T', {"###", ".#.", ".#.", ".#.", ".#."}},
        {'U', {"#.#", "#.#", "#.#", "#.#", "###"}},
        {'W', {"#...#", "#...#", "#.#.#", "##.##", "#...#"}},
        {'X', {"#.#", "#.#", ".#.", "#.#", "#.#"}},
        {'Y', {"#.#", "#.#", ".#.", ".#.", ".#."}},
        {'0', {"###", "#.#", "#.#", "#.#", "###"}},
        {'1', {".#", "##", ".#", ".#", ".#"}},
        {'2', {"##.", "..#", ".#.", "#..", "###"}},
        {'3', {"##.", "..#", ".#.", "..#", "##."}},
        {'5', {"###", "#..", "##.", "..#", "##."}},
        {'7', {"###", "..#", ".#.", ".#.", ".#."}},
        {'-', {"..", "..", "##", "..", ".."}},
        {' ', {"..", "..", "..", "..", ".."}},
    };
    return g;
}

int TextWidth(const QString& s, int scale = 1) {
    int w = 0;
    for (QChar c : s) {
        auto it = Glyphs().find(c);
        if (it != Glyphs().end()) {
            w += int(std::strlen(it->second[0])) * scale + scale;
        }
    }
    return w > 0 ? w - scale : 0;
}

// Draws text with the current brush, one square per pixel of the font.
void Text(QPainter& p, int x, int y, const QString& s, int scale = 1) {
    for (QChar c : s) {
        auto it = Glyphs().find(c);
        if (it == Glyphs().end()) {
            continue;
        }
        const auto& rows = it->second;
        const int gw = int(std::strlen(rows[0]));
        for (int r = 0; r < int(rows.size()); ++r) {
            for (int k = 0; k < gw; ++k) {
                if (rows[r][k] == '#') {
                    p.drawRect(QRect(x + k * scale, y + r * scale, scale, scale));
                }
            }
        }
        x += (gw + 1) * scale;
    }
}

// A legend over a row of choices, one of them lit (or none with lit < 0).
// The legend and the first choice start at `left`; the choices are spread to
// the right edge, or packed `packGap` pixels apart when that is 0 or more.
QImage Choices(QSize size, const QString& legend, const QStringList& choices, int lit, int legendY, int rowY,
               const Look& look, int left = 1, int packGap = -1) {
    int total = 0;
    for (const auto& c : choices) {
        total += TextWidth(c);
    }
    int gaps = packGap;
    if (gaps < 0) {
        gaps = choices.size() > 1 ? (size.width() - 1 - left - total) / int(choices.size() - 1) : 0;
    }
    std::vector<int> xs;
    int x = left;
    for (const auto& c : choices) {
        xs.push_back(x);
        x += TextWidth(c) + gaps;
    }
    // Spread out, the last choice ends at the right edge, one pixel in.
    if (packGap < 0 && !choices.isEmpty()) {
        xs.back() = size.width() - 1 - TextWidth(choices.back());
    }
    Layers l;
    l.legend = [=](QPainter& p) { Text(p, left, legendY, legend); };
    l.ghost = [=](QPainter& p) {
        for (int i = 0; i < choices.size(); ++i) {
            Text(p, xs[i], rowY, choices[i]);
        }
    };
    l.lit = [=](QPainter& p) {
        if (lit >= 0 && lit < choices.size()) {
            Text(p, xs[lit], rowY, choices[lit]);
        }
    };
    return Render(size, l, look);
}

// ---- Indicators ----------------------------------------------------------------

QImage StereoRings(bool on, const Look& look) {
    auto rings = [](QPainter& p) {
        QPainterPath path;
        path.setFillRule(Qt::WindingFill);
        for (double cx : {8.0, 17.0}) {
            QPainterPath ring;
            ring.addEllipse(QPointF(cx, 8), 6.3, 6.3);
            QPainterPath hole;
            hole.addEllipse(QPointF(cx, 8), 4.4, 4.4);
            path = path.united(ring.subtracted(hole));
        }
        p.drawPath(path);
    };
    Layers l;
    l.ghost = rings;
    if (on) {
        l.lit = rings;
    }
    return Render(QSize(25, 16), l, look);
}

QImage RdsEmblem(bool on, const Look& look) {
    auto emblem = [](QPainter& p) {
        // A rounded frame around the letters, open at the sides like a badge.
        QPainterPath frame;
        frame.addRoundedRect(QRectF(1, 1.5, 28, 16), 4, 4);
        QPainterPath inner;
        inner.addRoundedRect(QRectF(2.3, 2.8, 25.4, 13.4), 3, 3);
        p.drawPath(frame.subtracted(inner));
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        Text(p, 15 - TextWidth("RDS", 2) / 2, 5, "RDS", 2);
        p.restore();
    };
    Layers l;
    l.ghost = emblem;
    if (on) {
        l.lit = emblem;
    }
    return Render(QSize(30, 20), l, look);
}

QImage RfBars(int bars, const Look& look) {
    auto bar = [](QPainter& p, int i) {
        const int h = 3 * (i + 1);
        p.drawRect(QRect(9 + 3 * i, 16 - h, 2, h));
    };
    Layers l;
    l.legend = [](QPainter& p) {
        p.save();
        p.setRenderHint(QPainter::Antialiasing, false);
        // Antenna: a V on a mast.
        p.drawRect(QRect(3, 5, 1, 11));
        for (int k = 0; k < 4; ++k) {
            p.drawRect(QRect(k, 1 + k, 1, 1));
            p.drawRect(QRect(6 - k, 1 + k, 1, 1));
        }
        p.drawRect(QRect(0, 1, 7, 1));
        p.restore();
    };
    l.ghost = [=](QPainter& p) {
        for (int i = 0; i < 5; ++i) {
            bar(p, i);
        }
    };
    l.lit = [=](QPainter& p) {
        for (int i = 0; i < bars && i < 5; ++i) {
            bar(p, i);
        }
    };
    return Render(QSize(23, 17), l, look);
}

// ---- Indicator LEDs of the window (on its light background) -----------------

QImage Led(QColor hi, QColor mid, QColor edge, bool lit) {
    QImage img(16, 16, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(QPointF(6.5, 6), 7.5, QPointF(6, 5.5));
    g.setColorAt(0, hi);
    g.setColorAt(0.55, mid);
    g.setColorAt(1, edge);
    p.setPen(QPen(QColor(40, 40, 40), 1));
    p.setBrush(g);
    p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
    if (lit) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 170));
        p.drawEllipse(QPointF(6, 5.5), 2, 1.5);
    }
    return img;
}

// ---- Sheets -----------------------------------------------------------------------

QImage Sheet(QSize size) {
    QImage s(size, QImage::Format_RGB32);
    s.fill(Qt::black);
    return s;
}

void Put(QImage& sheet, int x, int y, const QImage& part) {
    QPainter p(&sheet);
    p.drawImage(x, y, part);
}

bool Save(const QImage& img, const QDir& dir, const QString& name) {
    const QString path = dir.filePath(name);
    if (!img.save(path, "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s %dx%d\n", qPrintable(path), img.width(), img.height());
    return true;
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    bool ok = true;

    // 00: digits 0-9, a blank digit and the decimal point; grey copies below.
    QImage s0 = Sheet({312, 78});
    for (int row = 0; row < 2; ++row) {
        const Look& look = row == 0 ? kGreen : kGrey;
        for (int i = 0; i <= 10; ++i) {
            Put(s0, 28 * i, 39 * row, Digit(i, look));
        }
        Put(s0, 306, 39 * row, DecimalPoint(look));
    }
    ok &= Save(s0, dir, "misc00.png");

    // 01: stereo rings, dark and lit, then grey.
    QImage s1 = Sheet({25, 64});
    for (int i = 0; i < 4; ++i) {
        Put(s1, 0, 16 * i, StereoRings(i % 2 == 1, i < 2 ? kGreen : kGrey));
    }
    ok &= Save(s1, dir, "misc01.png");

    // 02: RDS emblem, dark and lit, then grey (rows at 0, 21, 41, 61).
    QImage s2 = Sheet({30, 80});
    const int rdsY[4] = {0, 21, 41, 61};
    for (int i = 0; i < 4; ++i) {
        Put(s2, 0, rdsY[i], RdsEmblem(i % 2 == 1, i < 2 ? kGreen : kGrey));
    }
    ok &= Save(s2, dir, "misc02.png");

    // 03: antenna with 0-5 bars; grey column on the right.
    QImage s3 = Sheet({46, 102});
    for (int i = 0; i < 6; ++i) {
        Put(s3, 0, 17 * i, RfBars(i, kGreen));
        Put(s3, 23, 17 * i, RfBars(i, kGrey));
    }
    ok &= Save(s3, dir, "misc03.png");

    // 04: de-emphasis OFF / 50 / 75; grey column on the right.
    QImage s4 = Sheet({70, 60});
    for (int i = 0; i < 3; ++i) {
        Put(s4, 0, 20 * i, Choices({35, 20}, "DE-EMPH", {"OFF", "50", "75"}, i, 4, 12, kGreen));
        Put(s4, 35, 20 * i, Choices({35, 20}, "DE-EMPH", {"OFF", "50", "75"}, i, 4, 12, kGrey));
    }
    ok &= Save(s4, dir, "misc04.png");

    // 05: input ANT / MPX, then grey.
    QImage s5 = Sheet({47, 56});
    for (int i = 0; i < 4; ++i) {
        Put(s5, 0, 14 * i,
            Choices({47, 14}, "INPUT", {"ANT", "MPX"}, i % 2, 1, 8, i < 2 ? kGreen : kGrey, 1, 5));
    }
    ok &= Save(s5, dir, "misc05.png");

    // 06: attenuator none / -10 / -20 / -30, then grey.
    QImage s6 = Sheet({45, 112});
    for (int i = 0; i < 8; ++i) {
        Put(s6, 0, 14 * i,
            Choices({45, 14}, "ATT", {"-10", "-20", "-30"}, (i % 4) - 1, 1, 8, i < 4 ? kGreen : kGrey, 4));
    }
    ok &= Save(s6, dir, "misc06.png");

    // 07: quality LOW / GOOD / HI; grey column on the right.
    QImage s7 = Sheet({98, 42});
    for (int i = 0; i < 3; ++i) {
        Put(s7, 0, 14 * i, Choices({49, 14}, "QUALITY", {"LOW", "GOOD", "HI"}, i, 1, 8, kGreen, 4));
        Put(s7, 49, 14 * i, Choices({49, 14}, "QUALITY", {"LOW", "GOOD", "HI"}, i, 1, 8, kGrey, 4));
    }
    ok &= Save(s7, dir, "misc07.png");

    // Indicator LEDs: red lit, red unlit, green lit, green unlit.
    QImage leds(64, 16, QImage::Format_ARGB32_Premultiplied);
    leds.fill(Qt::transparent);
    Put(leds, 0, 0, Led(QColor(255, 170, 160), QColor(240, 20, 20), QColor(140, 0, 0), true));
    Put(leds, 16, 0, Led(QColor(120, 60, 60), QColor(90, 25, 25), QColor(55, 10, 10), false));
    Put(leds, 32, 0, Led(QColor(200, 255, 190), QColor(30, 220, 40), QColor(0, 110, 10), true));
    Put(leds, 48, 0, Led(QColor(70, 110, 70), QColor(30, 70, 30), QColor(12, 40, 12), false));
    ok &= Save(leds, dir, "statuses.png");

    return ok ? 0 : 1;
}
