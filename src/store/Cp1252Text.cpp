#include "Cp1252Text.h"

#include <array>

namespace {

// Code points of bytes 0x80-0x9F; 0 marks the unassigned ones, which keep
// their own value so that they round-trip.
constexpr std::array<char16_t, 32> kHighTable = {
    0x20AC, 0x0000, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x0000, 0x017D, 0x0000, 0x0000, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x0000, 0x017E, 0x0178};

char16_t ByteToUnit(unsigned char b) {
    if (b >= 0x80 && b <= 0x9F) {
        const char16_t mapped = kHighTable[b - 0x80];
        return mapped != 0 ? mapped : char16_t(b);
    }
    return char16_t(b);
}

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

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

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

namespace {

// Large stores (the map image) are deflated in fixed-size slices on all cores.
// Each slice is raw deflate at the default level, primed with the 32 KB that
// precede it so matches reach back as far as in one pass, and ended with a
// sync flush; the slices, a zlib header and the Adler-32 of the whole form one
// ordinary zlib stream that any inflater reads. Slice boundaries do not depend
// on the number of threads, so the output is the same on every machine.
constexpr qsizetype kSlice = qsizetype(1) << 20;
constexpr qsizetype kParallelMin = 4 * kSlice;
constexpr qsizetype kWindow = 32768;

struct TSlice {
    QByteArray Out;
    uLong Adler = 0;
    bool Ok = false;
};

bool DeflateSlice(const QByteArray& plain, qsizetype begin, qsizetype end, bool last, TSlice& slice) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        return false;
    }
    const auto* base = reinterpret_cast<const Bytef*>(plain.constData());
    bool ok = true;
    if (begin > 0) {
        const qsizetype dict = std::min(begin, kWindow);
        ok = deflateSetDictionary(&zs, base + begin - dict, static_cast<uInt>(dict)) == Z_OK;
    }
    const auto len = static_cast<uLong>(end - begin);
    slice.Out.resize(static_cast<qsizetype>(deflateBound(&zs, len)) + 64);
    zs.next_in = const_cast<Bytef*>(base + begin);
    zs.avail_in = static_cast<uInt>(len);
    qsizetype produced = 0;
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    while (ok) {
        if (produced == slice.Out.size()) {
            slice.Out.resize(slice.Out.size() * 2);
        }
        zs.next_out = reinterpret_cast<Bytef*>(slice.Out.data() + produced);
        zs.avail_out = static_cast<uInt>(slice.Out.size() - produced);
        const int rc = deflate(&zs, flush);
        produced = slice.Out.size() - static_cast<qsizetype>(zs.avail_out);
        if (rc == Z_STREAM_END ||
            (!last && (rc == Z_OK || rc == Z_BUF_ERROR) && zs.avail_in == 0 && zs.avail_out > 0)) {
            break;
        }
        ok = rc == Z_OK || rc == Z_BUF_ERROR;
    }
    deflateEnd(&zs);
    slice.Out.resize(produced);
    slice.Adler = adler32(adler32(0L, Z_NULL, 0), base + begin, static_cast<uInt>(len));
    return ok;
}

bool CompressParallel(const QByteArray& plain, QByteArray& packed) {
    const qsizetype count = (plain.size() + kSlice - 1) / kSlice;
    std::vector<TSlice> slices(static_cast<size_t>(count));
    std::atomic<qsizetype> next{0};
    auto work = [&] {
        for (qsizetype i = next++; i < count; i = next++) {
            const qsizetype begin = i * kSlice;
            const qsizetype end = std::min(plain.size(), begin + kSlice);
            TSlice& s = slices[static_cast<size_t>(i)];
            s.Ok = DeflateSlice(plain, begin, end, i == count - 1, s);
        }
    };
    std::vector<std::thread> helpers;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    for (unsigned t = 1; t < cores && t < static_cast<unsigned>(count); ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // fewer threads: the slices still get done below
        }
    }
    work();
    for (auto& h : helpers) {
        h.join();
    }
    qsizetype total = 2 + 4;
    uLong adler = adler32(0L, Z_NULL, 0);
    for (qsizetype i = 0; i < count; ++i) {
        const TSlice& s = slices[static_cast<size_t>(i)];
        if (!s.Ok) {
            return false;
        }
        total += s.Out.size();
        const qsizetype len = std::min(plain.size(), (i + 1) * kSlice) - i * kSlice;
        adler = adler32_combine(adler, s.Adler, static_cast<z_off_t>(len));
    }
    packed.clear();
    packed.reserve(total);
    packed.append('\x78'); // deflate, 32 KB window
    packed.append('\x9C'); // default level, no dictionary
    for (const TSlice& s : slices) {
        packed.append(s.Out);
    }
    char trailer[4];
    qToBigEndian<quint32>(static_cast<quint32>(adler), trailer);
    packed.append(trailer, 4);
    return true;
}

} // namespace

bool ZCompress(const QByteArray& plain, QByteArray& packed, QString* error) {
    packed.clear();
    if (plain.size() >= kParallelMin) {
        if (CompressParallel(plain, packed)) {
            return true;
        }
        packed.clear();
        SetError(error, QStringLiteral("out of memory while compressing"));
        return false;
    }
    const uLong srcLen = static_cast<uLong>(plain.size());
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
    qsizetype outCap = packed.size() < 4096 ? 16384 : packed.size() * 4;
    out.resize(outCap);
    qsizetype produced = 0;
    int rc = Z_OK;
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
    inflateEnd(&zs);
    if (ok) {
        out.resize(produced);
        plain = std::move(out);
    }
    return ok;
}
