/*
 * Turns stored Windows bitmaps into images the map can draw, makes their grey copies and scales
 * the visible part into the view's picture. ReadMapImage first checks an uncompressed bitmap's
 * header against the stream length with CutShort. It then decodes through Qt's BMP reader and
 * reduces the result to 8-bit palette indices or 32-bit pixels, the only two forms ConvertToGray's
 * palette path and ScaleInto handle. ScaleInto builds one source index table for the columns and
 * one for the rows with SourceIndices, then copies pixels through them, reusing the previous
 * target row whenever the same source row repeats.
 */
#include "BitmapConvert.h"

#include "lang.h"

#include <QBuffer>
#include <QImageReader>
#include <QtEndian>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

// Palette formats change only their colour table, so the indices stay as they are; 32-bit formats
// are rewritten pixel by pixel.
void ConvertToGray(QImage& Image) {
    switch (Image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
    case QImage::Format_Indexed8: {
        QList<QRgb> table = Image.colorTable();
        for (QRgb& entry : table) {
            const int g = GrayValue(qRed(entry), qGreen(entry), qBlue(entry));
            entry = qRgb(g, g, g);
        }
        // colorTable() hands back a value, so the edited table only takes effect once it is set
        // back.
        Image.setColorTable(table);
        break;
    }
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        for (int y = 0; y < Image.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(Image.scanLine(y));
            for (int x = 0; x < Image.width(); ++x)
                row[x] = GrayPixel(row[x]);
        }
        break;
    default:
        break;
    }
}

namespace {

// Reads a little-endian field at a byte offset; the caller must already have checked that the
// stream holds those bytes.
uint32_t Le32(const QByteArray& b, int at) {
    return qFromLittleEndian<uint32_t>(b.constData() + at);
}
uint16_t Le16(const QByteArray& b, int at) {
    return qFromLittleEndian<uint16_t>(b.constData() + at);
}

// True when an uncompressed bitmap's header promises more pixel rows than the
// stream holds. The reader would show such a picture with the missing rows
// left unset.
bool CutShort(const QByteArray& Stream) {
    // 26 bytes is the 14-byte file header plus the smallest (12-byte) info header. Streams without
    // the "BM" signature, or shorter than this, are left for the reader to judge.
    if (Stream.size() < 26 || Stream[0] != 'B' || Stream[1] != 'M')
        return false;
    // The file header gives the start of the pixel rows at offset 10; the info header starts at 14
    // with its own size.
    const int64_t pixelsAt = Le32(Stream, 10);
    const uint32_t headerSize = Le32(Stream, 14);
    int64_t width = 0;
    int64_t height = 0;
    int64_t bits = 0;
    uint32_t compression = 0;
    // A 12-byte core header stores width, height and bit count as 16-bit fields; larger headers
    // store signed 32-bit sizes, and the size check keeps the compression field at 30 inside the
    // stream.
    if (headerSize == 12) {
        width = Le16(Stream, 18);
        height = Le16(Stream, 20);
        bits = Le16(Stream, 24);
    } else if (headerSize >= 40 && Stream.size() >= 34) {
        // The cast keeps the sign: a negative height marks top-down rows, so only the magnitude
        // counts below.
        width = static_cast<int32_t>(Le32(Stream, 18));
        height = static_cast<int32_t>(Le32(Stream, 22));
        bits = Le16(Stream, 28);
        compression = Le32(Stream, 30);
    } else {
        return false;
    }
    constexpr uint32_t BI_RGB = 0, BI_BITFIELDS = 3, BI_ALPHABITFIELDS = 6;
    // Compressed rows have no fixed length, so the size check cannot apply to them.
    if (compression != BI_RGB && compression != BI_BITFIELDS && compression != BI_ALPHABITFIELDS)
        return false;
    // Rows are padded to 4 bytes: width 10 at 24 bits is 240 bits, (240 + 31) / 32 * 4 = 32 bytes
    // per row.
    const int64_t rowBytes = (std::abs(width) * bits + 31) / 32 * 4;
    // With that row size, a height of 5 and pixels starting at 54, the stream needs at least 54 +
    // 160 bytes.
    return Stream.size() < pixelsAt + rowBytes * std::abs(height);
}

} // namespace

TMapImageRead ReadMapImage(const QByteArray& Stream) {
    TMapImageRead result;
    if (CutShort(Stream)) {
        result.Error = lang::tr("The stored map image cannot be read: it is cut short");
        return result;
    }
    QByteArray bytes = Stream; // shares the data; the reader never writes
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    // The format is named, so the reader does not guess it from the contents.
    QImageReader reader(&buffer, "BMP");
    QImage image;
    // The reader's own reason is appended only when it gives one.
    if (!reader.read(&image) || image.isNull()) {
        const QString why = reader.errorString();
        result.Error = lang::tr("The stored map image cannot be read") +
                       (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        return result;
    }
    switch (image.format()) {
    case QImage::Format_Indexed8:
    case QImage::Format_RGB32:
        break;
    // 1-bit pictures become one index per byte, the only palette form ScaleInto accepts.
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        image = image.convertToFormat(QImage::Format_Indexed8);
        break;
    default:
        // The map is opaque: a 32-bit bitmap's fourth byte is not shown.
        image = image.convertToFormat(QImage::Format_RGB32);
        break;
    }
    // convertToFormat gives a null image when it cannot make the copy, reported here as too large.
    if (image.isNull()) {
        result.Error = lang::tr("The stored map image is too large to show");
        return result;
    }
    result.Image = std::move(image);
    return result;
}

namespace {

// Source index shown at target position T (view position plus offset): the
// last source pixel p with trunc(p * Zoom / 100) <= T.
inline int64_t SourceIndex(int64_t T, int Zoom) {
    // Worked example, Zoom 200 and T 3: (400 + 199) / 200 - 1 = 1, since source pixel 1 lands on 2
    // and pixel 2 on 4. At Zoom 50 and T 0 the result is 1: pixels 0 and 1 both fold onto 0, and
    // the last one is shown.
    return ((T + 1) * 100 + Zoom - 1) / Zoom - 1;
}

// For each target position 0 .. Count-1, the source index, or -1 beyond the
// source's end.
std::vector<int> SourceIndices(int Count, int Zoom, int Offset, int SourceSize) {
    std::vector<int> map(static_cast<size_t>(Count), -1);
    for (int t = 0; t < Count; ++t) {
        const int64_t s = SourceIndex(int64_t(t) + Offset, Zoom);
        // Indices only grow with t, so once one passes the source's end every later entry keeps
        // -1.
        if (s >= SourceSize)
            break;
        map[static_cast<size_t>(t)] = static_cast<int>(s);
    }
    return map;
}

} // namespace

void ScaleInto(const QImage& Source, QImage& Target, int Zoom, int OffsetX, int OffsetY) {
    // Null images, a zoom of 0 or less, or negative offsets leave Target untouched, as do source
    // formats other than the three handled.
    if (Source.isNull() || Target.isNull() || Zoom <= 0 || OffsetX < 0 || OffsetY < 0)
        return;
    const bool indexed = Source.format() == QImage::Format_Indexed8;
    if (!indexed && Source.format() != QImage::Format_RGB32 && Source.format() != QImage::Format_ARGB32)
        return;
    // The scroll offset in view pixels, truncated as the markers' positions are.
    const auto viewX = static_cast<int>(int64_t(OffsetX) * Zoom / 100);
    const auto viewY = static_cast<int>(int64_t(OffsetY) * Zoom / 100);
    const std::vector<int> cols = SourceIndices(Target.width(), Zoom, viewX, Source.width());
    const std::vector<int> rows = SourceIndices(Target.height(), Zoom, viewY, Source.height());
    int width = 0;
    // The -1 entries sit only at the end, so every column below width has a valid source index for
    // every row.
    while (width < Target.width() && cols[static_cast<size_t>(width)] >= 0)
        ++width;
    const QList<QRgb> table = indexed ? Source.colorTable() : QList<QRgb>();
    // Indices missing from the colour table map to opaque black, so any byte value can be looked
    // up.
    QRgb palette[256];
    for (int i = 0; i < 256; ++i)
        palette[i] = i < table.size() ? (table[i] | 0xFF000000u) : 0xFF000000u;

    int previousSource = -1;
    const QRgb* previousRow = nullptr;
    for (int y = 0; y < Target.height(); ++y) {
        const int sy = rows[static_cast<size_t>(y)];
        // The rows' -1 entries also sit only at the end, so the remaining target rows are left as
        // they are.
        if (sy < 0)
            break;
        auto* out = reinterpret_cast<QRgb*>(Target.scanLine(y));
        // previousRow points at an earlier row of Target, already filled across width.
        if (sy == previousSource && previousRow != nullptr) {
            // Zoomed in: a source row covers several target rows.
            std::memcpy(out, previousRow, sizeof(QRgb) * static_cast<size_t>(width));
            continue;
        }
        if (indexed) {
            const uchar* in = Source.constScanLine(sy);
            for (int x = 0; x < width; ++x)
                out[x] = palette[in[cols[static_cast<size_t>(x)]]];
        } else {
            const auto* in = reinterpret_cast<const QRgb*>(Source.constScanLine(sy));
            for (int x = 0; x < width; ++x)
                out[x] = in[cols[static_cast<size_t>(x)]] | 0xFF000000u;
        }
        previousSource = sy;
        previousRow = out;
    }
}
