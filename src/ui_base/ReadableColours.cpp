/*
 * Turns sRGB colours into relative luminance and contrast ratio, then picks text colours from
 * them: the preferred colour when its ratio reaches READABLE_CONTRAST, else black or white, with
 * quieter and accent shades built on those choices.
 */
#include "ReadableColours.h"

#include <algorithm>
#include <cmath>

namespace {
double LinearChannel(double C) {
    // Linearises one 0..1 channel: a straight segment up to 0.03928, a 2.4 power above it; 0.5
    // gives about 0.214.
    return C <= 0.03928 ? C / 12.92 : std::pow((C + 0.055) / 1.055, 2.4);
}
} // namespace

double ColourLuminance(const QColor& Colour) {
    const QColor c = Colour.toRgb();
    return 0.2126 * LinearChannel(c.redF()) + 0.7152 * LinearChannel(c.greenF()) +
           0.0722 * LinearChannel(c.blueF());
}

double ContrastRatio(const QColor& A, const QColor& B) {
    const double a = ColourLuminance(A);
    const double b = ColourLuminance(B);
    // Brighter over darker keeps the ratio at least 1 in either order; the 0.05 keeps black
    // finite, so white on black is 1.05 / 0.05 = 21.
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ContrastingText(const QColor& Background) {
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    // On a tie black wins.
    return ContrastRatio(black, Background) >= ContrastRatio(white, Background) ? black : white;
}

QColor ReadableText(const QColor& Preferred, const QColor& Background) {
    return ContrastRatio(Preferred, Background) >= READABLE_CONTRAST ? Preferred
                                                                     : ContrastingText(Background);
}

QColor SecondaryText(const QColor& Text, const QColor& Background) {
    const QColor t = ReadableText(Text, Background).toRgb();
    const QColor b = Background.toRgb();
    // A third of the way to the background: quieter, and well apart from it.
    const auto mix = [](int From, int To) { return From + (To - From) / 3; };
    // Integer division truncates toward zero: 0 toward 255 gives 85, 255 toward 0 gives 170.
    return QColor(mix(t.red(), b.red()), mix(t.green(), b.green()), mix(t.blue(), b.blue()));
}

QColor ReadableAccent(const QColor& Deep, const QColor& Pale, const QColor& Background) {
    return ContrastRatio(Deep, Background) >= ContrastRatio(Pale, Background) ? Deep : Pale;
}

bool DarkPalette(const QPalette& Palette) {
    return ColourLuminance(Palette.color(QPalette::Window)) < 0.2;
}
