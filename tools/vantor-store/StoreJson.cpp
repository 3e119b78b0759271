/*
 * Converts the raw device configuration record, a little-endian byte buffer laid out like
 * TDeviceConfig, to and from JSON, and reads the size of a BMP image. One table of scalar fields,
 * each with its kind, byte offset and text capacity, drives both directions; presets and visual
 * values are arrays of fixed-stride entries at fixed offsets. Reading turns each field into a JSON
 * value, while writing checks each key present, patches its bytes in place and collects non-fatal
 * warnings. A write stops at the first error, and the fields already applied stay written in the
 * buffer.
 */
#include "StoreJson.h"

#include "Cp1252Text.h"
#include "DeviceConfig.h"

#include <QJsonArray>
#include <QJsonValue>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// How a field sits in the record: Int32 and Port as a 4-byte little-endian word, Bool as one byte,
// Text as a length byte followed by Capacity bytes, IPv4 as a 32-bit word with the first octet in
// the high byte, Float64 as 8 bytes.
enum class TKind { Int32, Bool, Text, IPv4, Port, Float64 };

// Offset comes from offsetof, so the table follows the struct layout; both JSON directions walk
// this one table, so a field added here is read and written alike.
struct TField {
    const char* Name;
    TKind Kind;
    int Offset;
    int Capacity; // text fields only
};

// clang-format off
#define FIELD(name, kind) TField{#name, TKind::kind, static_cast<int>(offsetof(TDeviceConfig, name)), 0}
// Capacity counts the text bytes after the length byte, so the field occupies cap + 1 bytes; FIELD
// leaves it 0 because only Text uses it.
#define TEXT(name, cap) TField{#name, TKind::Text, static_cast<int>(offsetof(TDeviceConfig, name)), cap}
// clang-format on

// The scalar fields of the record in layout order; presets and values follow.
const TField kFields[] = {
    FIELD(GID, Int32),
    TEXT(Name, 255),
    TEXT(Password, 64),
    FIELD(USBEnabled, Bool),
    FIELD(USBDefault, Bool),
    TEXT(USBSerial, 16),
    FIELD(COMEnabled, Bool),
    FIELD(COMDefault, Bool),
    TEXT(COMName, 16),
    FIELD(TCPEnabled, Bool),
    FIELD(TCPDefault, Bool),
    FIELD(TCPIP, IPv4),
    FIELD(TCPPort, Port),
    FIELD(MapX, Int32),
    FIELD(MapY, Int32),
    FIELD(Locked, Bool),
    FIELD(UsePSForPreset, Bool),
    FIELD(WindowSpan, Int32),
    FIELD(MPXPowerWindowSpan, Int32),
    FIELD(LEDTheme, Int32),
    FIELD(RefreshRateB, Int32),
    FIELD(RefreshRateS, Int32),
    FIELD(MPXMin, Float64),
    FIELD(MPXMax, Float64),
    FIELD(PILOTMin, Float64),
    FIELD(PILOTMax, Float64),
    FIELD(UnitFactor, Float64),
    FIELD(RFLow, Float64),
};

#undef FIELD
#undef TEXT

// A preset entry holds Freq as an int32 at +0 and its caption at +4 (length byte plus 8 bytes); a
// visual value entry holds Color as an int32 at +0 and Visible as a byte at +4.
constexpr int kPresetsOffset = offsetof(TDeviceConfig, Presets);
constexpr int kValuesOffset = offsetof(TDeviceConfig, Values);
constexpr int kPresetSize = sizeof(TDevicePreset);
constexpr int kValueSize = sizeof(TVisualValue);
constexpr int kCaptionCapacity = 8;

// These accessors read and write at a raw offset, so the buffer must hold at least off + 4 (or off
// + 8) bytes.
int32_t GetI32(const QByteArray& r, int off) {
    return qFromLittleEndian<int32_t>(r.constData() + off);
}
void PutI32(QByteArray& r, int off, int32_t v) {
    qToLittleEndian<int32_t>(v, r.data() + off);
}
double GetF64(const QByteArray& r, int off) {
    return qFromLittleEndian<double>(r.constData() + off);
}
void PutF64(QByteArray& r, int off, double v) {
    qToLittleEndian<double>(v, r.data() + off);
}

// The stored length is clamped to the capacity, so a corrupt length byte of 200 in an 8-byte
// caption reads only 8 bytes and stays inside the field.
QString GetText(const QByteArray& r, int off, int cap) {
    const int len = std::min<int>(static_cast<uint8_t>(r[off]), cap);
    return FromCp1252(r.constData() + off + 1, len);
}

// Only 0 and 1 become JSON booleans; any other byte, say 7, is kept as the number 7, which
// ToByteBool accepts and writes back unchanged.
QJsonValue ByteAsBool(uint8_t b) {
    if (b <= 1) {
        return QJsonValue(b == 1);
    }
    return QJsonValue(static_cast<int>(b));
}

// JSON numbers cannot hold NaN or infinity, so those become the strings "nan", "inf" and "-inf",
// the exact spellings ToFloat reads back.
QJsonValue Float(double v) {
    if (std::isnan(v)) {
        return QStringLiteral("nan");
    }
    if (std::isinf(v)) {
        return v > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    }
    return v;
}

QString IPv4Text(uint32_t ip) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(ip >> 24)
        .arg((ip >> 16) & 0xFF)
        .arg((ip >> 8) & 0xFF)
        .arg(ip & 0xFF);
}

// Value readers: an empty return means success.
QString ToInt(const QJsonValue& v, int64_t lo, int64_t hi, int64_t& out) {
    // JSON numbers arrive as doubles, so a whole number is one that equals its floor: 3.5 is
    // refused and 1000.0 gives 1000.
    if (!v.isDouble()) {
        return QStringLiteral("must be a whole number");
    }
    const double d = v.toDouble();
    // The bounds are compared as doubles; for the int32 and 32-bit limits used here both ends
    // convert exactly.
    if (d != std::floor(d) || d < static_cast<double>(lo) || d > static_cast<double>(hi)) {
        return QStringLiteral("must be a whole number from %1 to %2").arg(lo).arg(hi);
    }
    out = static_cast<int64_t>(d);
    return {};
}

// Mirrors ByteAsBool: a boolean gives 0 or 1, and a plain number 0 to 255 is kept as that byte;
// the detailed range message of ToInt is replaced by one covering both forms.
QString ToByteBool(const QJsonValue& v, uint8_t& out) {
    if (v.isBool()) {
        out = v.toBool() ? 1 : 0;
        return {};
    }
    int64_t n = 0;
    if (!ToInt(v, 0, 255, n).isEmpty()) {
        return QStringLiteral("must be true, false or a byte value 0 to 255");
    }
    out = static_cast<uint8_t>(n);
    return {};
}

// Any other value, such as an object or null, yields an empty string from toString and falls
// through to the error.
QString ToFloat(const QJsonValue& v, double& out) {
    if (v.isDouble()) {
        out = v.toDouble();
        return {};
    }
    const QString s = v.toString();
    if (s == QLatin1String("nan")) {
        out = std::numeric_limits<double>::quiet_NaN();
    } else if (s == QLatin1String("inf")) {
        out = std::numeric_limits<double>::infinity();
    } else if (s == QLatin1String("-inf")) {
        out = -std::numeric_limits<double>::infinity();
    } else {
        return QStringLiteral("must be a number");
    }
    return {};
}

// One part of a dotted address: 1 to 3 ASCII digits, 0 to 255, no leading
// zero (resolvers read "010" as octal 8, so it would mean two things). Signs
// and spaces, which a number parser would let through, are refused.
bool AddressPart(const QString& p, uint32_t& n) {
    // A lone "0" passes, while "00" or "08" fails on the leading zero before any digit is looked
    // at.
    if (p.isEmpty() || p.size() > 3 || (p.size() > 1 && p[0] == QLatin1Char('0'))) {
        return false;
    }
    n = 0;
    for (const QChar c : p) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return false;
        }
        // At most three digits reach here, so n stays below 1000 and the 0 to 255 check after the
        // loop suffices.
        n = n * 10 + static_cast<uint32_t>(c.unicode() - '0');
    }
    return n <= 255;
}

QString ToIPv4(const QJsonValue& v, uint32_t& out) {
    if (v.isDouble()) {
        int64_t n = 0;
        const QString e = ToInt(v, 0, 0xFFFFFFFFLL, n);
        if (e.isEmpty()) {
            out = static_cast<uint32_t>(n);
        }
        return e;
    }
    const QString bad = QStringLiteral("must be an IPv4 address \"a.b.c.d\" (each part 0 to 255, plain "
                                       "digits) or its 32-bit number");
    // A non-string value gives an empty string that splits into one part, so the isString check on
    // the next line refuses it either way.
    const QStringList parts = v.toString().split(QLatin1Char('.'));
    if (!v.isString() || parts.size() != 4) {
        return bad;
    }
    uint32_t ip = 0;
    for (const QString& p : parts) {
        uint32_t n = 0;
        if (!AddressPart(p, n)) {
            return bad;
        }
        // Each part shifts the earlier ones up a byte, so the first part ends in the high byte,
        // matching IPv4Text.
        ip = (ip << 8) | n;
    }
    out = ip;
    return {};
}

// Text is stored in Windows-1252; characters that do not survive the round trip and text longer
// than the capacity each only add a warning, and the field is still written.
QString PutText(const QJsonValue& v, QByteArray& r, int off, int cap, const QString& where,
                QStringList& warnings) {
    if (!v.isString()) {
        return QStringLiteral("must be a text");
    }
    const QString text = v.toString();
    QByteArray bytes = ToCp1252(text);
    if (FromCp1252(bytes) != text) {
        warnings
            << QStringLiteral("%1: characters outside the Windows-1252 code page stored as \"?\"").arg(where);
    }
    if (bytes.size() > cap) {
        warnings << QStringLiteral("%1: cut to its %2 characters").arg(where).arg(cap);
        // Truncation is by bytes of the encoded text, which for this single-byte code page equals
        // characters.
        bytes.truncate(cap);
    }
    // The largest capacity here is 255, so the length always fits the length byte; the whole
    // capacity is zeroed first so no bytes of a longer earlier text remain after the new one.
    r[off] = static_cast<char>(bytes.size());
    std::memset(r.data() + off + 1, 0, static_cast<size_t>(cap));
    std::memcpy(r.data() + off + 1, bytes.constData(), static_cast<size_t>(bytes.size()));
    return {};
}

// Only the first unknown key in the object's iteration order is reported.
QString UnknownKeys(const QJsonObject& json, const QStringList& known, const QString& where) {
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (!known.contains(it.key())) {
            return QStringLiteral("%1: unknown field \"%2\"").arg(where, it.key());
        }
    }
    return {};
}

} // namespace

// Exposes the whole-number check to callers outside this file, with the same messages.
QString JsonWholeNumber(const QJsonValue& v, int64_t lo, int64_t hi, int64_t& out) {
    return ToInt(v, lo, hi, out);
}

// On any failure the returned info stays as constructed, with Valid not set here; the first test
// needs the 14-byte file header plus the 4-byte header size and enough for a 12-byte core header.
TBmpInfo ReadBmpHeader(const QByteArray& image) {
    TBmpInfo info;
    // File header: "BM", size (4), reserved (4), pixel offset (4); then the
    // size of the info header that follows.
    if (image.size() < 14 + 12 || image[0] != 'B' || image[1] != 'M') {
        return info;
    }
    const uint32_t headerSize = qFromLittleEndian<uint32_t>(image.constData() + 14);
    // The core header keeps 16-bit width and height at 18 and 20, planes at 22 and the bit count
    // at 24.
    if (headerSize == 12) { // core header: 16-bit width and height
        info.Width = qFromLittleEndian<uint16_t>(image.constData() + 18);
        info.Height = qFromLittleEndian<uint16_t>(image.constData() + 20);
        info.BitCount = qFromLittleEndian<uint16_t>(image.constData() + 24);
    } else if (headerSize >= 40 && image.size() >= 14 + 40) {
        info.Width = qFromLittleEndian<int32_t>(image.constData() + 18);
        const int32_t h = qFromLittleEndian<int32_t>(image.constData() + 22);
        // The smallest int32 has no positive counterpart, so its negation would overflow; such a
        // header is refused.
        if (h == std::numeric_limits<int32_t>::min()) {
            return info;
        }
        info.Height = h < 0 ? -h : h; // negative: rows stored top-down
        info.BitCount = qFromLittleEndian<uint16_t>(image.constData() + 28);
    } else {
        return info;
    }
    // A negative width is not flipped like the height, so it leaves the image invalid.
    info.Valid = info.Width > 0 && info.Height > 0;
    return info;
}

QByteArray DefaultDeviceRecord() {
    TDeviceConfig c;
    // Zeroing first makes padding and any bytes the defaults do not touch zero, so the default
    // record has the same bytes every time.
    std::memset(&c, 0, sizeof c);
    GetDefaultDeviceConfig(c);
    return DeviceConfigToBytes(c);
}

// Every table field is emitted; the Presets and Values arrays always carry all PRESET_COUNT and
// VISUAL_VALUE_COUNT entries.
QJsonObject DeviceConfigToJson(const QByteArray& r, bool showPasswords) {
    QJsonObject out;
    for (const TField& f : kFields) {
        QJsonValue v;
        switch (f.Kind) {
        case TKind::Int32:
        case TKind::Port:
            v = GetI32(r, f.Offset);
            break;
        case TKind::Bool:
            v = ByteAsBool(static_cast<uint8_t>(r[f.Offset]));
            break;
        case TKind::Text:
            v = GetText(r, f.Offset, f.Capacity);
            break;
        case TKind::IPv4:
            v = IPv4Text(static_cast<uint32_t>(GetI32(r, f.Offset)));
            break;
        case TKind::Float64:
            v = Float(GetF64(r, f.Offset));
            break;
        }
        out.insert(QLatin1String(f.Name), v);
    }
    // insert replaces the real password already written by the loop, so hidden output never
    // carries it.
    if (!showPasswords) {
        out.insert(QStringLiteral("Password"), QLatin1String(HIDDEN_PASSWORD));
    }
    QJsonArray presets;
    for (int i = 0; i < PRESET_COUNT; ++i) {
        const int off = kPresetsOffset + i * kPresetSize;
        presets.append(QJsonObject{{QStringLiteral("Freq"), GetI32(r, off)},
                                   {QStringLiteral("Caption"), GetText(r, off + 4, kCaptionCapacity)}});
    }
    out.insert(QStringLiteral("Presets"), presets);
    QJsonArray values;
    for (int i = 0; i < VISUAL_VALUE_COUNT; ++i) {
        const int off = kValuesOffset + i * kValueSize;
        // The value caption comes from the fixed caption table, not from the record, which holds
        // no caption for values.
        values.append(QJsonObject{{QStringLiteral("Caption"), QLatin1String(VISUAL_VALUE_CAPTIONS[i])},
                                  {QStringLiteral("Color"), GetI32(r, off)},
                                  {QStringLiteral("Visible"), ByteAsBool(static_cast<uint8_t>(r[off + 4]))}});
    }
    out.insert(QStringLiteral("Values"), values);
    return out;
}

// A partial update: keys left out keep their bytes, so r must already be a full record, for
// instance from DefaultDeviceRecord; the result is the first error, prefixed with where and the
// field, or empty on success.
QString DeviceConfigFromJson(const QJsonObject& json, QByteArray& r, const QString& where,
                             QStringList& warnings) {
    // The known names are gathered inside the field loop, so the unknown-key check can only run
    // after it.
    QStringList known{QStringLiteral("Presets"), QStringLiteral("Values")};
    for (const TField& f : kFields) {
        known << QLatin1String(f.Name);
        const QJsonValue v = json.value(QLatin1String(f.Name));
        // Only an absent key is skipped; an explicit null is present and fails its type check.
        if (v.isUndefined()) {
            continue;
        }
        const QString at = QStringLiteral("%1, field \"%2\"").arg(where, QLatin1String(f.Name));
        QString e;
        switch (f.Kind) {
        case TKind::Int32: {
            int64_t n = 0;
            e = ToInt(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), n);
            if (e.isEmpty()) {
                PutI32(r, f.Offset, static_cast<int32_t>(n));
            }
            break;
        }
        case TKind::Bool: {
            uint8_t b = 0;
            e = ToByteBool(v, b);
            if (e.isEmpty()) {
                r[f.Offset] = static_cast<char>(b);
            }
            break;
        }
        case TKind::Port: {
            // 0 is what a device without a TCP set-up carries.
            int64_t n = 0;
            e = ToInt(v, 0, 65535, n);
            if (e.isEmpty()) {
                PutI32(r, f.Offset, static_cast<int32_t>(n));
            }
            break;
        }
        case TKind::Text:
            e = PutText(v, r, f.Offset, f.Capacity, at, warnings);
            break;
        case TKind::IPv4: {
            uint32_t ip = 0;
            e = ToIPv4(v, ip);
            if (e.isEmpty()) {
                PutI32(r, f.Offset, static_cast<int32_t>(ip));
            }
            break;
        }
        case TKind::Float64: {
            double d = 0;
            e = ToFloat(v, d);
            if (e.isEmpty()) {
                PutF64(r, f.Offset, d);
            }
            break;
        }
        }
        if (!e.isEmpty()) {
            return at + QStringLiteral(" ") + e;
        }
    }
    if (QString e = UnknownKeys(json, known, where); !e.isEmpty()) {
        return e;
    }

    struct TArray {
        const char* Name;
        int Count;
    };
    // A shorter list updates only its first entries and leaves the rest as they were; a longer one
    // is refused before any entry is written.
    for (const TArray a : {TArray{"Presets", PRESET_COUNT}, TArray{"Values", VISUAL_VALUE_COUNT}}) {
        const QJsonValue v = json.value(QLatin1String(a.Name));
        if (v.isUndefined()) {
            continue;
        }
        const bool presets = a.Count == PRESET_COUNT;
        if (!v.isArray() || v.toArray().size() > a.Count) {
            return QStringLiteral("%1, field \"%2\" must be a list of at most %3 entries")
                .arg(where, QLatin1String(a.Name))
                .arg(a.Count);
        }
        const QJsonArray items = v.toArray();
        for (int i = 0; i < items.size(); ++i) {
            // Entry numbers in messages count from 0.
            const QString at = QStringLiteral("%1, %2 entry %3").arg(where, QLatin1String(a.Name)).arg(i);
            if (!items[i].isObject()) {
                return at + QStringLiteral(" must be an object");
            }
            const QJsonObject item = items[i].toObject();
            QString e = UnknownKeys(item,
                                    presets ? QStringList{QStringLiteral("Freq"), QStringLiteral("Caption")}
                                            : QStringList{QStringLiteral("Caption"), QStringLiteral("Color"),
                                                          QStringLiteral("Visible")},
                                    at);
            if (!e.isEmpty()) {
                return e;
            }
            // Within an entry, each key is likewise optional and only the keys present are
            // written.
            if (presets) {
                const int off = kPresetsOffset + i * kPresetSize;
                if (item.contains(QStringLiteral("Freq"))) {
                    int64_t n = 0;
                    e = ToInt(item.value(QStringLiteral("Freq")), std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(), n);
                    if (!e.isEmpty()) {
                        return at + QStringLiteral(", field \"Freq\" ") + e;
                    }
                    PutI32(r, off, static_cast<int32_t>(n));
                }
                if (item.contains(QStringLiteral("Caption"))) {
                    e = PutText(item.value(QStringLiteral("Caption")), r, off + 4, kCaptionCapacity,
                                at + QStringLiteral(", field \"Caption\""), warnings);
                    // PutText fails only on a non-string; cut or re-coded captions add a warning
                    // and are still stored.
                    if (!e.isEmpty()) {
                        return at + QStringLiteral(", field \"Caption\" ") + e;
                    }
                }
            } else {
                // "Caption" of a value entry is the dialog's label, shown for
                // the reader; it is not stored.
                const int off = kValuesOffset + i * kValueSize;
                if (item.contains(QStringLiteral("Color"))) {
                    int64_t n = 0;
                    e = ToInt(item.value(QStringLiteral("Color")), std::numeric_limits<int32_t>::min(),
                              std::numeric_limits<int32_t>::max(), n);
                    if (!e.isEmpty()) {
                        return at + QStringLiteral(", field \"Color\" ") + e;
                    }
                    PutI32(r, off, static_cast<int32_t>(n));
                }
                if (item.contains(QStringLiteral("Visible"))) {
                    uint8_t b = 0;
                    e = ToByteBool(item.value(QStringLiteral("Visible")), b);
                    if (!e.isEmpty()) {
                        return at + QStringLiteral(", field \"Visible\" ") + e;
                    }
                    r[off + 4] = static_cast<char>(b);
                }
            }
        }
    }
    return {};
}

// Groups the window, map and double-click settings into three nested objects under fixed key
// names; the values are copied as they are, with no checks.
QJsonObject ConfigDataToJson(const TConfigData& c) {
    return QJsonObject{
        {QStringLiteral("Application"), QJsonObject{{QStringLiteral("WIDTH"), c.APP_Width},
                                                    {QStringLiteral("HEIGHT"), c.APP_Height},
                                                    {QStringLiteral("Maximized"), c.APP_Maximized},
                                                    {QStringLiteral("X"), c.APP_PosX},
                                                    {QStringLiteral("Y"), c.APP_PosY},
                                                    {QStringLiteral("Lang"), c.APP_lang},
                                                    {QStringLiteral("MapSplitDir"), c.APP_MapSplitDir},
                                                    {QStringLiteral("MapSplitW"), c.APP_MapSplitW},
                                                    {QStringLiteral("MapSplitH"), c.APP_MapSplitH},
                                                    {QStringLiteral("DCW0"), c.APP_DCW0},
                                                    {QStringLiteral("DCW1"), c.APP_DCW1},
                                                    {QStringLiteral("DCW2"), c.APP_DCW2},
                                                    {QStringLiteral("DCW3"), c.APP_DCW3}}},
        {QStringLiteral("Map"), QJsonObject{{QStringLiteral("ZOOM"), c.MAP_ZOOM},
                                            {QStringLiteral("X"), c.MAP_X},
                                            {QStringLiteral("Y"), c.MAP_Y},
                                            {QStringLiteral("Gray"), c.MAP_Gray},
                                            {QStringLiteral("HideNames"), c.MAP_HideNames}}},
        {QStringLiteral("Dev"), QJsonObject{{QStringLiteral("DblClick"), c.DEV_DblClick}}},
    };
}
