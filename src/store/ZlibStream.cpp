#include "ZlibStream.h"

#include <zlib.h>

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <limits>
#include <new>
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

namespace {

// Ends the inflater on every path out, including an allocation failure.
class TInflater {
public:
    TInflater() { FOk = inflateInit(&FStream) == Z_OK; }
    ~TInflater() {
        if (FOk) {
            inflateEnd(&FStream);
        }
    }
    TInflater(const TInflater&) = delete;
    TInflater& operator=(const TInflater&) = delete;
    [[nodiscard]] bool Ok() const { return FOk; }
    z_stream& Stream() { return FStream; }

private:
    z_stream FStream{};
    bool FOk = false;
};

constexpr qsizetype kChunkMax = std::numeric_limits<uInt>::max();
constexpr qsizetype kFirstOut = 16384;

TInflateResult Inflate(const QByteArray& packed, QByteArray& plain, qsizetype maxPlain) {
    TInflateResult result;
    TInflater inflater;
    if (!inflater.Ok()) {
        result.Status = TInflateStatus::OutOfMemory;
        return result;
    }
    z_stream& zs = inflater.Stream();
    qsizetype inPos = 0;
    // Start with a few times the input and grow geometrically up to the
    // maximum: a store is mostly the map image, which deflates by a small
    // factor, while a stream of repeated bytes can stand for a thousand
    // times its size and must not be taken at its word.
    QByteArray out;
    qsizetype outCap = std::min(std::max(kFirstOut, packed.size() * 4), maxPlain);
    out.resize(outCap);
    qsizetype produced = 0;
    int rc = Z_OK;
    while (true) {
        if (zs.avail_in == 0 && inPos < packed.size()) {
            const qsizetype take = std::min(packed.size() - inPos, kChunkMax);
            zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.constData() + inPos));
            zs.avail_in = static_cast<uInt>(take);
            inPos += take;
        }
        if (produced == outCap && outCap < maxPlain) {
            outCap = std::min(std::max(kFirstOut, outCap * 2), maxPlain);
            out.resize(outCap);
        }
        // With the output at the maximum, one more byte is asked for: if the
        // stream yields it, the stream is too large; if it ends instead, it
        // was exactly the maximum.
        char probe = 0;
        const bool atMax = produced == outCap;
        const qsizetype room = atMax ? 1 : std::min(outCap - produced, kChunkMax);
        zs.next_out = reinterpret_cast<Bytef*>(atMax ? &probe : out.data() + produced);
        zs.avail_out = static_cast<uInt>(room);
        rc = inflate(&zs, Z_NO_FLUSH);
        const qsizetype made = room - static_cast<qsizetype>(zs.avail_out);
        if (atMax && made > 0) {
            result.Status = TInflateStatus::TooLarge;
            return result;
        }
        produced += made;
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
    if (rc != Z_STREAM_END) {
        result.Status = rc == Z_MEM_ERROR ? TInflateStatus::OutOfMemory : TInflateStatus::Damaged;
        result.Error = ZText(rc == Z_OK ? Z_BUF_ERROR : rc, zs);
        return result;
    }
    result.Status = TInflateStatus::Ok;
    result.Trailing = static_cast<qsizetype>(zs.avail_in) + (packed.size() - inPos);
    out.resize(produced);
    plain = std::move(out);
    return result;
}

} // namespace

TInflateResult ZDecompress(const QByteArray& packed, QByteArray& plain, qsizetype maxPlain) {
    plain.clear();
    try {
        return Inflate(packed, plain, std::max<qsizetype>(maxPlain, 0));
    } catch (const std::bad_alloc&) {
        plain.clear();
        TInflateResult result;
        result.Status = TInflateStatus::OutOfMemory;
        return result;
    }
}
