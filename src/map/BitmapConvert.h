#pragma once
// Pictures of the map: reading the stored map image, its grey copy, and the
// nearest-neighbour scaling that shows the visible part of it.

#include <QByteArray>
#include <QImage>
#include <QRgb>
#include <QString>

// The grey value of one colour: R div 4 + R div 16 + G div 2 + G div 16 +
// B div 8, each quotient truncated before adding (white gives 251).
[[nodiscard]] constexpr int GrayValue(int R, int G, int B) {
    return R / 4 + R / 16 + G / 2 + G / 16 + B / 8;
}

[[nodiscard]] inline QRgb GrayPixel(QRgb c) {
    const int g = GrayValue(qRed(c), qGreen(c), qBlue(c));
    return (c & 0xFF000000u) | (QRgb(g) << 16) | (QRgb(g) << 8) | QRgb(g);
}

// Turns an image grey in place by its pixel format: an image with a palette
// through the palette (every entry becomes opaque grey), 32-bit pixels one by
// one (their fourth byte is left alone). Other formats stay as they are.
void ConvertToGray(QImage& Image);

// The outcome of reading a stored map image.
struct TMapImageRead {
    // The picture in a form the map draws directly: 32-bit pixels, or 8-bit
    // indices into a palette. Null when the bytes are not a readable picture.
    QImage Image;
    // Why the picture could not be read; empty on success.
    QString Error;
};

// Reads a Windows bitmap (BMP) from the start of Stream. Pictures of 16, 24
// and 32 bits arrive as 32-bit pixels, those of 1, 4 and 8 bits as palette
// indices.
[[nodiscard]] TMapImageRead ReadMapImage(const QByteArray& Stream);

// Fills Target (32-bit pixels) with Source scaled by Zoom / 100, nearest
// neighbour, scrolled by (OffsetX, OffsetY) source pixels, so that source
// pixel x lands on target column trunc(x * Zoom / 100) -
// trunc(OffsetX * Zoom / 100) (and likewise for rows): the same
// arithmetic the markers use, so they line up with the map. Target pixels
// beyond the source are left as they are. Only the target's pixels are
// visited, so the cost depends on the view, not on the size of the map.
void ScaleInto(const QImage& Source, QImage& Target, int Zoom, int OffsetX, int OffsetY);
