#pragma once
// Text colours that read on the backgrounds the program paints itself. Where
// a widget or a cell paints a background of its own (a shaded column, a
// marker's name tag, a balloon), its text takes the palette's text colour
// when that reads there, else black or white, whichever contrasts more: a
// dark desktop theme's light text never lands on a light background.
#include <QColor>
#include <QPalette>

// The relative luminance of a colour, 0 (black) to 1 (white), as the
// contrast ratio of readable text is defined on it.
[[nodiscard]] double ColourLuminance(const QColor& Colour);
// The contrast ratio of two colours, 1 (none) to 21 (black on white).
[[nodiscard]] double ContrastRatio(const QColor& A, const QColor& B);
// Black or white, whichever contrasts more with Background.
[[nodiscard]] QColor ContrastingText(const QColor& Background);
// Preferred when it reads on Background (a contrast ratio of at least
// READABLE_CONTRAST), else ContrastingText(Background).
[[nodiscard]] QColor ReadableText(const QColor& Preferred, const QColor& Background);
// A quieter text colour for secondary text (counts, hints) on Background,
// still readable there.
[[nodiscard]] QColor SecondaryText(const QColor& Text, const QColor& Background);
// Of two shades of one meaning (a link's blue, a default's green), the one
// that contrasts more with Background: the deep one on light backgrounds,
// the pale one on dark.
[[nodiscard]] QColor ReadableAccent(const QColor& Deep, const QColor& Pale, const QColor& Background);
// Whether the palette's background is dark (a dark desktop theme).
[[nodiscard]] bool DarkPalette(const QPalette& Palette);

inline constexpr double READABLE_CONTRAST = 4.5;
