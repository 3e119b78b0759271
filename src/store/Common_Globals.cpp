/*
 * Converts Windows-1252 bytes to and from QString through a fixed table, and wraps zlib: a
 * one-shot compress2 and a streaming inflate loop that grows its output until the stream ends.
 * None of the functions keeps state; the zlib ones clear their output first and report a failure
 * as text through an optional error pointer.
 */
#include "Common_Globals.h"

#include <array>

namespace {

// Code points of bytes 0x80-0x9F; 0 marks the unassigned ones, which keep
// their own value so that they round-trip.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

// Only bytes 0x80-0x9F go through the table, where a zero entry hands back the byte itself; every
// other byte becomes the code point of equal value.
char16_t ByteToUnit(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) {
        const char16_t mapped = kHighTable[b - 0x80];
        return mapped != 0 ? mapped : char16_t(b);
    }
    return char16_t(b);
}

// Returns -1 when no byte fits. Units below 0x80 and 0xA0-0xFF map to themselves; any other unit
// is searched in the table, which also sends the C1 controls of unassigned bytes back to those
// bytes.
int UnitToByte(char16_t u) {
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
        return u;
    }
    for (int i = 0; i < 32; ++i) {
        if (kHighTable[i] == u || (kHighTable[i] == 0 && u == 0x80 + i)) {
            return 0x80 + i;
        }
    }
    return -1;
}

} // namespace

// Null data or a length of zero or less gives an empty string; otherwise the result has exactly
// len units.
QString FromCp1252(const char* data, int len) {
    QString out;
    if (data == nullptr || len <= 0) {
        return out;
    }
    out.resize(len);
    for (int i = 0; i < len; ++i) {
        out[i] = QChar(ByteToUnit(static_cast<unsigned char>(data[i])));
    }
    return out;
}

// The output always has one byte per UTF-16 unit, so a character outside the BMP becomes two '?'
// bytes.
QByteArray ToCp1252(const QString& text) {
    QByteArray out;
    out.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const int b = UnitToByte(text.at(i).unicode());
        out[i] = static_cast<char>(b < 0 ? '?' : b);
    }
    return out;
}

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

void SetError(QString* error, const QString& text) {
    if (error != nullptr) {
        *error = text;
    }
}

QString ZText(int rc, const z_stream& zs) {
    if (zs.msg != nullptr) {
        return QString::fromLatin1(zs.msg);
    }
    switch (rc) {
    case Z_MEM_ERROR:
        return QStringLiteral("out of memory");
    case Z_BUF_ERROR:
        return QStringLiteral("unexpected end of compressed data");
    case Z_NEED_DICT:
        return QStringLiteral("compressed data need a preset dictionary");
    case Z_DATA_ERROR:
        return QStringLiteral("invalid compressed data");
    default:
        return QStringLiteral("zlib error %1").arg(rc);
    }
}

} // namespace

bool ZCompress(const QByteArray& plain, QByteArray& packed, QString* error) {
    packed.clear();
    const uLong srcLen = static_cast<uLong>(plain.size());
    // uLong may be narrower than qsizetype, so a size that changes in the cast is refused instead
    // of being compressed cut short.
    if (static_cast<qsizetype>(srcLen) != plain.size()) {
        SetError(error, QStringLiteral("data too large to compress"));
        return false;
    }
    // compressBound gives the worst-case packed size, so compress2 has room for any input; the
    // buffer is cut to the real length afterwards.
    uLongf dstLen = compressBound(srcLen);
    packed.resize(static_cast<qsizetype>(dstLen));
    const int rc =
        compress2(reinterpret_cast<Bytef*>(packed.data()), &dstLen,
                  reinterpret_cast<const Bytef*>(plain.constData()), srcLen, Z_DEFAULT_COMPRESSION);
    if (rc != Z_OK) {
        packed.clear();
        SetError(error, rc == Z_MEM_ERROR ? QStringLiteral("out of memory while compressing")
                                          : QStringLiteral("zlib error %1 while compressing").arg(rc));
        return false;
    }
    packed.resize(static_cast<qsizetype>(dstLen));
    return true;
}

bool ZDecompress(const QByteArray& packed, QByteArray& plain, QString* error) {
    plain.clear();
    z_stream zs{};
    if (inflateInit(&zs) != Z_OK) {
        SetError(error, QStringLiteral("out of memory while decompressing"));
        return false;
    }
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData()));
    zs.avail_in = 0;
    qsizetype inPos = 0;
    // Start with a few times the input and grow geometrically: a store is
    // mostly the map image, which deflates by a small factor.
    QByteArray out;
    // 10000 packed bytes start at 40000; anything under 4096 starts at 16384; the buffer then
    // doubles whenever it is full.
    qsizetype outCap = packed.size() < 4096 ? 16384 : packed.size() * 4;
    out.resize(outCap);
    qsizetype produced = 0;
    int rc = Z_OK;
    // zlib's counters are uInt, so input and output are handed over in pieces no larger than its
    // maximum.
    constexpr qsizetype kChunkMax = std::numeric_limits<uInt>::max();
    while (true) {
        if (zs.avail_in == 0 && inPos < packed.size()) {
            const qsizetype take = std::min(packed.size() - inPos, kChunkMax);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData() + inPos));
            zs.avail_in = static_cast<uInt>(take);
            inPos += take;
        }
        if (produced == outCap) {
            outCap *= 2;
            out.resize(outCap);
        }
        const qsizetype room = std::min(outCap - produced, kChunkMax);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        produced += room - static_cast<qsizetype>(zs.avail_out);
        if (rc == Z_STREAM_END) {
            break;
        }
        // Z_BUF_ERROR with all input consumed means the data ended early; with input left it only
        // means no progress, and the next pass brings more room or input.
        if (rc == Z_BUF_ERROR && zs.avail_in == 0 && inPos >= packed.size()) {
            break; // the input ended before the stream did
        }
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            break;
        }
    }
    const bool ok = rc == Z_STREAM_END;
    if (!ok) {
        SetError(error, ZText(rc == Z_OK ? Z_BUF_ERROR : rc, zs));
    }
    // inflateEnd runs on both paths; plain is replaced only on success, so after a failure it
    // stays empty.
    inflateEnd(&zs);
    if (ok) {
        out.resize(produced);
        plain = std::move(out);
    }
    return ok;
}
