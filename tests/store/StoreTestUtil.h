#pragma once
// Shared pieces of the store tests: a hand-built plain store image (written
// independently of the code under test), and minimal devices and groups.

#include "Cp1252Text.h"
#include "DeviceConfig.h"
#include "DeviceStore.h"
#include "ZlibStream.h"

#include <QByteArray>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <zlib.h>

// Builds a plain store image field by field.
class TPlainBuilder {
public:
    TPlainBuilder& I32(int32_t v) {
        char b[4];
        qToLittleEndian<int32_t>(v, b);
        FData.append(b, 4);
        return *this;
    }
    TPlainBuilder& Raw(const QByteArray& bytes) {
        FData.append(bytes);
        return *this;
    }
    TPlainBuilder& Device(int32_t id, int32_t pos, const QByteArray& config) {
        return I32(id).I32(pos).I32(static_cast<int32_t>(config.size())).Raw(config);
    }
    TPlainBuilder& Group(int32_t id, int32_t pos, const QByteArray& name) {
        return I32(id).I32(pos).I32(static_cast<int32_t>(name.size())).Raw(name);
    }
    [[nodiscard]] const QByteArray& Data() const { return FData; }

private:
    QByteArray FData;
};

// A configuration record with recognisable content: defaults, a name, a GID.
inline QByteArray SampleConfig(int32_t gid, const QString& name) {
    TDeviceConfig c;
    std::memset(&c, 0, sizeof c);
    GetDefaultDeviceConfig(c);
    c.GID = gid;
    c.Name.SetText(name);
    c.Password.SetText(QStringLiteral("secret-") + name);
    c.TCPEnabled = 1;
    c.TCPIP = 0x7F000001;
    c.TCPPort = 5000 + gid;
    return DeviceConfigToBytes(c);
}

inline QByteArray Compressed(const QByteArray& plain) {
    QByteArray packed;
    if (!ZCompress(plain, packed)) {
        return {};
    }
    return packed;
}

// A zlib stream of `n` zero bytes, about a thousand times smaller than what
// it stands for, as a crafted store would be. Run-length matching makes even
// hundreds of megabytes quick to produce.
inline QByteArray ZeroStream(qsizetype n) {
    z_stream zs{};
    if (deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS, 8, Z_RLE) != Z_OK) {
        return {};
    }
    static const QByteArray kZeros(1 << 20, '\0');
    QByteArray out;
    char buf[1 << 16];
    qsizetype left = n;
    int flush = Z_NO_FLUSH;
    while (flush != Z_FINISH) {
        const qsizetype take = std::min<qsizetype>(left, kZeros.size());
        zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(kZeros.constData()));
        zs.avail_in = static_cast<uInt>(take);
        left -= take;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            zs.next_out = reinterpret_cast<Bytef*>(buf);
            zs.avail_out = sizeof buf;
            deflate(&zs, flush);
            out.append(buf, static_cast<qsizetype>(sizeof buf - zs.avail_out));
        } while (zs.avail_out == 0);
    }
    deflateEnd(&zs);
    return out;
}

inline bool WriteBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A device as the store sees it.
class TFakeDevice : public IStoreDevice {
public:
    explicit TFakeDevice(const QString& name = {}, int32_t gid = 1) {
        std::memset(&FConfig, 0, sizeof FConfig);
        GetDefaultDeviceConfig(FConfig);
        FConfig.GID = gid;
        FConfig.Name.SetText(name);
    }
    uint32_t ID() const override { return FID; }
    void SetID(uint32_t id) override { FID = id; }
    int32_t SubPos() const override { return FSubPos; }
    void SetSubPos(int32_t pos) override {
        FSubPos = pos;
        ++PosChanges;
    }
    const TDeviceConfig* Config() const override { return &FConfig; }
    TDeviceConfig& MutableConfig() { return FConfig; }

    int PosChanges = 0;

private:
    uint32_t FID = 0;
    int32_t FSubPos = 0;
    TDeviceConfig FConfig;
};

class TFakeGroup : public IStoreGroup {
public:
    explicit TFakeGroup(const QString& name) : FName(name) {}
    int32_t DBID() const override { return FDBID; }
    void SetDBID(int32_t id) override { FDBID = id; }
    int32_t SubPos() const override { return FSubPos; }
    void SetSubPos(int32_t pos) override { FSubPos = pos; }
    QString Name() const override { return FName; }
    void SetName(const QString& name) { FName = name; }

private:
    int32_t FDBID = 0;
    int32_t FSubPos = 0;
    QString FName;
};
