#pragma once
// Drawing helpers of the device window.
#include <QColor>
#include <QString>

#include <cstdint>

class QAbstractButton;
class QIcon;
class QImage;
class QWidget;

// The four-state LED glyph of the switch buttons: cells up (red), disabled
// (grey), pressed (cyan), down (green), each width x height, side by side.
[[nodiscard]] QImage MakeGlyph(int Width, int Height);
// Icon of a checkable button whose modes come from the glyph's cells.
[[nodiscard]] QIcon GlyphIcon(const QImage& Glyph, int Width);
// The picture of a store-preset button: an arrow into a memory slot.
[[nodiscard]] QIcon StoreIcon();
// Turns a small button into a colour swatch.
void ColorizeButton(QAbstractButton* Button, const QColor& Colour);
// Enables or disables every control inside Container, recursively, leaving
// the container itself as it is.
void EnableControl(QWidget* Container, bool Enabled);
// The caption of a preset button: the frequency it tunes to (PresetTuningKHz)
// in MHz, "%3.2f", right-aligned to six.
[[nodiscard]] QString PresetCaption(int32_t FreqKHz);
