/*
 * Reads, mends and writes the compressed device store, and keeps the open store in memory for the
 * program. A read goes ReadStoreFile, ReadStore, LoadStoreBytes, Load, ParseOwned, ParseRecords,
 * then SortAndRenumber on success and MendDeviceIds in every case. Each fault is recorded by
 * Fault, which sets KeepAside, and allocation failures are caught at the two public read entries.
 * A write goes SerializeStore, ZCompress, WriteFileSafely. TDM reads on construction and edits
 * FContent through its FDevices and FGroups references. It writes on WriteDB, CloseDB or
 * destruction, carrying the KeepAside flag from the read to the first write that keeps the damaged
 * file aside.
 */
#include "DeviceStore.h"

#include "Cp1252Text.h"
#include "SafeFile.h"
#include "ZlibStream.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <sys/stat.h>

namespace {

// Three 32-bit fields of 4 bytes each, the smallest size a record can have; the count check in
// ParseRecords and the size estimate in SerializeStore both rely on it.
constexpr qsizetype kRecordHead = 12; // ID, SubPos, length

// Reads little-endian fields from a byte image, never past its end.
class TReader {
public:
    // The reader holds a reference, not a copy, so the array must outlive the reader; ParseRecords
    // keeps both within one call.
    explicit TReader(const QByteArray& data) : FData(data) {}
    [[nodiscard]] qsizetype Remaining() const { return FData.size() - FPos; }
    [[nodiscard]] qsizetype Pos() const { return FPos; }
    // On too few bytes it returns false and neither `v` nor the position changes, so a caller can
    // report the position where the data ran out.
    bool Int32(int32_t& v) {
        if (Remaining() < 4) {
            return false;
        }
        v = qFromLittleEndian<int32_t>(FData.constData() + FPos);
        FPos += 4;
        return true;
    }
    // A negative count is refused here as well as by the callers, so a length read from the file
    // can never move the position backwards.
    bool Bytes(qsizetype n, QByteArray& out) {
        if (n < 0 || Remaining() < n) {
            return false;
        }
        out = FData.mid(FPos, n);
        FPos += n;
        return true;
    }

private:
    const QByteArray& FData;
    qsizetype FPos = 0;
};

// The mirror of TReader::Int32: 4 bytes, least significant first, as the plain layout requires.
void PutInt32(QByteArray& out, int32_t v) {
    char b[4];
    qToLittleEndian<int32_t>(v, b);
    out.append(b, 4);
}

const QByteArray& DefaultRecordBytes() {
    // Built once, on first use (function statics are initialised once even across threads). The
    // record is zeroed first, so the fields GetDefaultDeviceConfig leaves alone (ID, name,
    // password, connection, map place) are zero rather than indeterminate.
    static const QByteArray kBytes = [] {
        TDeviceConfig config;
        std::memset(&config, 0, sizeof config);
        GetDefaultDeviceConfig(config);
        return DeviceConfigToBytes(config);
    }();
    return kBytes;
}

// Notes about mended records: the first STORE_MAX_NOTES one by one, the rest
// counted, so a store of many short records cannot flood memory or the
// operator's screen.
class TNotes {
public:
    // Holds a reference to the result; the closing note is appended when the object is destroyed,
    // so it must be destroyed before the result is returned or read.
    explicit TNotes(TStoreReadResult& result) : FResult(result) {}
    TNotes(const TNotes&) = delete;
    TNotes& operator=(const TNotes&) = delete;
    // Whether the next note is listed; a caller skips composing it otherwise.
    bool Listed() {
        // Counts the notes already in the result, including any added before this object existed.
        // After 100 notes, each further record only raises the count.
        if (FResult.Notes.size() < STORE_MAX_NOTES) {
            return true;
        }
        ++FUnlisted;
        return false;
    }
    void Add(const QString& text) { FResult.Notes << text; }
    // The closing note on the records that were not listed.
    ~TNotes() {
        if (FUnlisted > 0) {
            FResult.Notes << QStringLiteral("%1 more device records were mended the same way").arg(FUnlisted);
        }
    }

private:
    TStoreReadResult& FResult;
    qsizetype FUnlisted = 0;
};

// A configuration of exactly 643 bytes: a shorter one keeps its bytes and takes
// the rest from a default record, a longer one is cut.
QByteArray NormalizeConfig(const QByteArray& raw, int32_t id, TStoreReadResult& result, TNotes& notes) {
    // Exactly 643 bytes pass through unchanged; no note and no copy.
    if (raw.size() == DEVICE_CONFIG_SIZE) {
        return raw;
    }
    if (raw.size() < DEVICE_CONFIG_SIZE) {
        // Example: a 600-byte record keeps bytes 0 to 599 and takes bytes 600 to 642 from the
        // default record. Nothing from the file is lost, so KeepAside stays as it was.
        QByteArray full = DefaultRecordBytes();
        std::memcpy(full.data(), raw.constData(), static_cast<size_t>(raw.size()));
        if (notes.Listed()) {
            notes.Add(QStringLiteral("Device %1: its configuration record has %2 bytes instead of %3; "
                                     "the missing fields were set to their defaults")
                          .arg(id)
                          .arg(raw.size())
                          .arg(DEVICE_CONFIG_SIZE));
        }
        return full;
    }
    if (notes.Listed()) {
        notes.Add(QStringLiteral("Device %1: its configuration record has %2 bytes instead of %3; "
                                 "the %4 extra bytes were dropped")
                      .arg(id)
                      .arg(raw.size())
                      .arg(DEVICE_CONFIG_SIZE)
                      .arg(raw.size() - DEVICE_CONFIG_SIZE));
    }
    // Example: a 650-byte record loses its last 7 bytes. The next write would drop them from disk,
    // so the file is marked to be kept aside.
    result.KeepAside = true;
    return raw.left(DEVICE_CONFIG_SIZE);
}

// Any fault means the file holds something that was not loaded, so the next write keeps the old
// file aside; the text is returned as well so it can be wrapped inline.
QString Fault(TStoreReadResult& result, const QString& text) {
    result.Error = text;
    result.KeepAside = true;
    return text;
}

// The `why` texts are written to follow "is damaged:", so each reads as one sentence here.
QString Damaged(const QString& path, const QString& why) {
    return QStringLiteral("The device store \"%1\" is damaged: %2. The records read before the damage "
                          "are loaded; the damaged file will be kept as \"%3<date>-<time>\" when the store "
                          "is saved.")
        .arg(path, why, QString::fromLatin1(STORE_DAMAGED_PREFIX));
}

// Reads the records; on success `mapAt` is where the map image begins (it
// runs to the end), otherwise -1.
void ParseRecords(const QByteArray& plain, TStoreContent& content, TStoreReadResult& result, TNotes& notes,
                  qsizetype& mapAt) {
    // Set before any check, so every early return leaves -1 and the caller attaches no map.
    mapAt = -1;
    // Load already limits decompression to maxPlain. This check covers ParseStore, which takes a
    // plain image of any size.
    if (plain.size() > STORE_MAX_BYTES) {
        Fault(result, QStringLiteral("it holds %1 bytes, more than the %2 a store may hold")
                          .arg(plain.size())
                          .arg(STORE_MAX_BYTES));
        return;
    }
    TReader in(plain);
    int32_t deviceCount = 0;
    int32_t groupCount = 0;
    if (!in.Int32(deviceCount) || !in.Int32(groupCount)) {
        Fault(result,
              QStringLiteral("it ends after %1 bytes, before the device and group counts").arg(plain.size()));
        return;
    }
    // Negative counts are refused before the sum below, so `needed` cannot come out negative and
    // pass the check.
    if (deviceCount < 0 || groupCount < 0) {
        Fault(
            result,
            QStringLiteral("negative record count (%1 devices, %2 groups)").arg(deviceCount).arg(groupCount));
        return;
    }
    if (deviceCount > STORE_MAX_DEVICES || groupCount > STORE_MAX_GROUPS) {
        Fault(result, QStringLiteral("it claims %1 devices and %2 groups; a store holds at most %3 devices "
                                     "and %4 groups")
                          .arg(deviceCount)
                          .arg(groupCount)
                          .arg(STORE_MAX_DEVICES)
                          .arg(STORE_MAX_GROUPS));
        return;
    }
    // Each record needs at least its 12-byte head, so the counts can be checked
    // against the data before anything is allocated.
    const int64_t needed = (int64_t(deviceCount) + int64_t(groupCount)) * kRecordHead;
    if (needed > in.Remaining()) {
        Fault(result, QStringLiteral("%1 devices and %2 groups need at least %3 bytes, but only %4 follow")
                          .arg(deviceCount)
                          .arg(groupCount)
                          .arg(needed)
                          .arg(in.Remaining()));
        return;
    }
    // Safe only because the counts have been checked against the limits and the remaining bytes
    // above.
    content.Devices.reserve(static_cast<size_t>(deviceCount));
    for (int32_t i = 0; i < deviceCount; ++i) {
        TDeviceDescr d;
        int32_t len = 0;
        if (!in.Int32(d.ID) || !in.Int32(d.SubPos) || !in.Int32(len)) {
            Fault(result, QStringLiteral("device record %1 of %2 is cut short").arg(i + 1).arg(deviceCount));
            return;
        }
        QByteArray raw;
        if (len < 0 || !in.Bytes(len, raw)) {
            Fault(result, QStringLiteral("device record %1 of %2 (ID %3) claims %4 configuration bytes, "
                                         "but only %5 follow")
                              .arg(i + 1)
                              .arg(deviceCount)
                              .arg(d.ID)
                              .arg(len)
                              .arg(in.Remaining()));
            return;
        }
        // A failure after this point keeps every device pushed so far in `content`, as the header
        // promises.
        d.Config = NormalizeConfig(raw, d.ID, result, notes);
        content.Devices.push_back(std::move(d));
    }
    content.Groups.reserve(static_cast<size_t>(groupCount));
    for (int32_t i = 0; i < groupCount; ++i) {
        TGroupDescr g;
        int32_t len = 0;
        if (!in.Int32(g.ID) || !in.Int32(g.SubPos) || !in.Int32(len)) {
            Fault(result, QStringLiteral("group record %1 of %2 is cut short").arg(i + 1).arg(groupCount));
            return;
        }
        // The name is read raw, without decoding; it stays Windows-1252 bytes until a caller
        // converts it.
        if (len < 0 || !in.Bytes(len, g.Name)) {
            Fault(result, QStringLiteral("group record %1 of %2 (ID %3) claims a %4-byte name, "
                                         "but only %5 bytes follow")
                              .arg(i + 1)
                              .arg(groupCount)
                              .arg(g.ID)
                              .arg(len)
                              .arg(in.Remaining()));
            return;
        }
        content.Groups.push_back(std::move(g));
    }
    // Reached only when every record was read. Whatever follows is the map image, possibly zero
    // bytes long.
    mapAt = in.Pos();
}

// Parses `plain`, which the caller gives up: the map image is moved to the
// front of its buffer and kept, so the largest part of a store is never
// copied.
TStoreReadResult ParseOwned(QByteArray&& plain, TStoreContent& content) {
    // The content is cleared first, so a failed parse never mixes new records with those of an
    // earlier call.
    content = TStoreContent{};
    TStoreReadResult result;
    qsizetype mapAt = -1;
    {
        TNotes notes(result);
        ParseRecords(plain, content, result, notes, mapAt);
    }
    // When no bytes follow the records the map stays empty. Otherwise the records are cut from the
    // front in place, so the map keeps the buffer without a second copy.
    if (mapAt >= 0 && mapAt < plain.size()) {
        plain.remove(0, mapAt);
        content.Map = std::move(plain);
    }
    return result;
}

} // namespace

TStoreReadResult ParseStore(const QByteArray& plain, TStoreContent& content) {
    // Same steps as ParseOwned, but the input is const, so the map is copied out with mid. With
    // mapAt equal to the size this yields an empty map.
    content = TStoreContent{};
    TStoreReadResult result;
    qsizetype mapAt = -1;
    {
        TNotes notes(result);
        ParseRecords(plain, content, result, notes, mapAt);
    }
    if (mapAt >= 0) {
        content.Map = plain.mid(mapAt);
    }
    return result;
}

namespace {

QString Mebibytes(qsizetype bytes) {
    // Rounds down to whole mebibytes: STORE_MAX_FILE_BYTES (512 MiB plus 576 KiB) is shown as "512
    // MiB".
    return QStringLiteral("%1 MiB").arg(bytes >> 20);
}

TStoreReadResult Load(const QByteArray& fileBytes, TStoreContent& content, qsizetype maxPlain) {
    TStoreReadResult result;
    // An empty file is a fault rather than an empty store. A store that was never written does not
    // exist at all and is handled in ReadStore.
    if (fileBytes.isEmpty()) {
        Fault(result, QStringLiteral("the file is empty (0 bytes)"));
        return result;
    }
    QByteArray plain;
    const TInflateResult inflated = ZDecompress(fileBytes, plain, maxPlain);
    switch (inflated.Status) {
    case TInflateStatus::Ok:
        break;
    case TInflateStatus::Damaged:
        Fault(result, QStringLiteral("its compressed data cannot be read (%1)").arg(inflated.Error));
        return result;
    case TInflateStatus::TooLarge:
        // Lowered limits, as the fuzzer uses, are below 1 MiB and would show as "0 MiB", so they
        // are given in bytes.
        Fault(result, QStringLiteral("its compressed data expand to more than %1, the most a store may hold")
                          .arg(maxPlain >= (qsizetype(1) << 20) ? Mebibytes(maxPlain)
                                                                : QStringLiteral("%1 bytes").arg(maxPlain)));
        return result;
    case TInflateStatus::OutOfMemory:
        Fault(result, QStringLiteral("there is not enough memory to decompress it"));
        return result;
    }
    // The decompressed buffer is moved in, so the map part is not copied again.
    result = ParseOwned(std::move(plain), content);
    // Whatever follows the stream is not part of the store and would be lost
    // by the next write: the records are loaded, the file is damaged.
    if (result.Ok() && inflated.Trailing > 0) {
        Fault(result,
              QStringLiteral("%1 bytes follow the end of its compressed data").arg(inflated.Trailing));
    }
    return result;
}

} // namespace

TStoreReadResult LoadStoreBytes(const QByteArray& fileBytes, TStoreContent& content, qsizetype maxPlain) {
    // Cleared before the attempt, so the catch below also discards records read before the
    // allocation failed.
    content = TStoreContent{};
    try {
        return Load(fileBytes, content, maxPlain);
    } catch (const std::bad_alloc&) {
        // Free what was read so the program can go on; the file stays as it
        // is until it is kept aside at the next write.
        content = TStoreContent{};
        TStoreReadResult result;
        Fault(result, QStringLiteral("there is not enough memory to read it"));
        return result;
    }
}

QByteArray SerializeStore(const TStoreContent& content) {
    // Computed first so the output grows with a single allocation: 8 header bytes, 12 per record
    // plus its payload, and the map.
    qsizetype size = 8 + content.Map.size();
    for (const auto& d : content.Devices) {
        size += kRecordHead + d.Config.size();
    }
    for (const auto& g : content.Groups) {
        size += kRecordHead + g.Name.size();
    }
    QByteArray out;
    out.reserve(size);
    // The counts fit in 32 bits because WriteStoreFile refuses content past STORE_MAX_DEVICES and
    // STORE_MAX_GROUPS before calling this.
    PutInt32(out, static_cast<int32_t>(content.Devices.size()));
    PutInt32(out, static_cast<int32_t>(content.Groups.size()));
    for (const auto& d : content.Devices) {
        PutInt32(out, d.ID);
        PutInt32(out, d.SubPos);
        PutInt32(out, static_cast<int32_t>(d.Config.size()));
        out.append(d.Config);
    }
    for (const auto& g : content.Groups) {
        PutInt32(out, g.ID);
        PutInt32(out, g.SubPos);
        PutInt32(out, static_cast<int32_t>(g.Name.size()));
        out.append(g.Name);
    }
    out.append(content.Map);
    return out;
}

void SortAndRenumber(TStoreContent& content) {
    // The sort is stable, so records with equal SubPos keep their file order. Example: SubPos 7,
    // 3, 3 sorts to the second, third, first record, which are renumbered 0, 1, 2.
    auto bySubPos = [](const auto& a, const auto& b) { return a.SubPos < b.SubPos; };
    std::stable_sort(content.Devices.begin(), content.Devices.end(), bySubPos);
    std::stable_sort(content.Groups.begin(), content.Groups.end(), bySubPos);
    for (size_t i = 0; i < content.Devices.size(); ++i) {
        content.Devices[i].SubPos = static_cast<int32_t>(i);
    }
    for (size_t i = 0; i < content.Groups.size(); ++i) {
        content.Groups[i].SubPos = static_cast<int32_t>(i);
    }
}

namespace {

// A store that is a symbolic link leading nowhere (to a disk not mounted yet,
// a share that is away) is not a missing store: it exists, and comes back. It
// is reported as a store that cannot be read, so nothing that depends on a
// store read whole (dropping the settings of devices it lacks) takes place.
QString UnreachableStoreLink(const QString& path) {
    const QFileInfo link(path);
    // Only a symbolic link can be reported as unreachable. An ordinary missing path returns an
    // empty text, which ReadStore reads as "no store yet".
    if (!link.isSymLink()) {
        return {};
    }
    struct stat st {};
    // stat follows the link, so errno tells why its target cannot be reached.
    const int err = ::stat(QFile::encodeName(path).constData(), &st) == 0 ? 0 : errno;
    return QStringLiteral("The device store \"%1\" cannot be read: it is a link to \"%2\", which cannot be "
                          "reached (%3). Nothing was loaded from it; should the file be there when the store "
                          "is saved, it will be kept as \"%4<date>-<time>\".")
        .arg(path, link.symLinkTarget(), QString::fromLocal8Bit(std::strerror(err)),
             QString::fromLatin1(STORE_DAMAGED_PREFIX));
}

TStoreReadResult ReadStore(const QString& path, TStoreContent& content) {
    TStoreReadResult result;
    // A store that does not exist yet loads as empty with no error and nothing kept aside. A
    // dangling link is the exception and gets both.
    if (!QFile::exists(path)) {
        result.Error = UnreachableStoreLink(path);
        result.KeepAside = !result.Error.isEmpty();
        return result;
    }
    QByteArray bytes;
    bool tooLarge = false;
    const QString error = ReadWholeFile(path, bytes, STORE_MAX_FILE_BYTES, &tooLarge);
    // A file past STORE_MAX_FILE_BYTES is rejected before decompression.
    if (tooLarge) {
        Fault(result, QStringLiteral("the file is larger than %1, more than any store can be")
                          .arg(Mebibytes(STORE_MAX_FILE_BYTES)));
        result.Error = Damaged(path, result.Error);
        return result;
    }
    if (!error.isEmpty()) {
        // A plain read failure, such as permissions, keeps the text from ReadWholeFile unwrapped,
        // because the file is not known to be damaged.
        result.Error = error;
        result.KeepAside = true;
        return result;
    }
    result = LoadStoreBytes(bytes, content);
    // Frees the compressed image before sorting, which can be close to the decompressed size for a
    // store that deflate could not shrink.
    bytes.clear();
    if (!result.Ok()) {
        result.Error = Damaged(path, result.Error);
        return result;
    }
    // Only a store read whole is renumbered. After a fault the records keep their SubPos as read.
    SortAndRenumber(content);
    return result;
}

QString DeviceLabel(const TDeviceDescr& d) {
    TDeviceConfig config;
    // The name comes from the record itself; a record DeviceConfigFromBytes refuses is named
    // generically.
    if (DeviceConfigFromBytes(d.Config, config)) {
        return QStringLiteral("Device \"%1\"").arg(config.Name.Text());
    }
    return QStringLiteral("A device");
}

// Every device record must have an ID of its own, at least 1: the program
// finds a device's record by its ID, so of two devices that share one, an
// edit of the second lands in the first's record, and a device with an ID
// below 1 is found by none. The first record with an ID keeps it; any later
// one, and one below 1, is given a free ID, and a note names it.
void MendDeviceIds(TStoreContent& content, TStoreReadResult& result) {
    // Starts at 0 rather than at the first ID, so when every ID is below 1 the new IDs start at 1.
    int32_t highest = 0;
    for (const TDeviceDescr& d : content.Devices) {
        highest = std::max(highest, d.ID);
    }
    std::vector<int32_t> seen;
    seen.reserve(content.Devices.size());
    std::vector<size_t> mend;
    for (size_t i = 0; i < content.Devices.size(); ++i) {
        const int32_t id = content.Devices[i].ID;
        // A linear search per record makes this quadratic. At most STORE_MAX_DEVICES records reach
        // it, because the parser refuses more.
        if (id < 1 || std::find(seen.begin(), seen.end(), id) != seen.end()) {
            mend.push_back(i);
        } else {
            seen.push_back(id);
        }
    }
    if (mend.empty()) {
        return;
    }
    std::sort(seen.begin(), seen.end());
    // Past the highest ID while there is room above it (as new devices get
    // theirs), else the lowest free ones.
    int32_t next = highest;
    auto freeId = [&]() {
        if (next < std::numeric_limits<int32_t>::max()) {
            return ++next;
        }
        // Reached only once an ID equal to INT32_MAX is in use. The smallest ID from 1 upward not
        // in `seen` is taken and inserted in order, so the next search skips it.
        int32_t candidate = 1;
        while (std::binary_search(seen.begin(), seen.end(), candidate)) {
            ++candidate;
        }
        seen.insert(std::upper_bound(seen.begin(), seen.end(), candidate), candidate);
        return candidate;
    };
    TNotes notes(result);
    for (const size_t i : mend) {
        TDeviceDescr& d = content.Devices[i];
        const int32_t old = d.ID;
        d.ID = freeId();
        if (notes.Listed()) {
            notes.Add((old < 1
                           ? QStringLiteral("%1 had the ID %2, which no device may have; it is now device %3")
                           : QStringLiteral("%1 had the ID %2 of another device; it is now device %3"))
                          .arg(DeviceLabel(d))
                          .arg(old)
                          .arg(d.ID));
        }
    }
}

TStoreReadResult ReadAndMend(const QString& path, TStoreContent& content) {
    // Mending runs even when the read failed, so the records that were loaded never share an ID.
    TStoreReadResult result = ReadStore(path, content);
    MendDeviceIds(content, result);
    return result;
}

} // namespace

TStoreReadResult ReadStoreFile(const QString& path, TStoreContent& content) {
    // Cleared first, so after a bad_alloc at any depth the caller receives an empty store rather
    // than a partial one.
    content = TStoreContent{};
    try {
        return ReadAndMend(path, content);
    } catch (const std::bad_alloc&) {
        content = TStoreContent{};
        TStoreReadResult result;
        Fault(result, QStringLiteral("there is not enough memory to read it"));
        result.Error = Damaged(path, result.Error);
        return result;
    }
}

QString WriteStoreFile(const QString& path, const TStoreContent& content, const QString& keepOldAs) {
    const QString cannot = QStringLiteral("Cannot write file \"%1\": %2");
    // Checked before serialising, so the int32 counts SerializeStore writes cannot wrap and every
    // file written reads back.
    if (content.Devices.size() > size_t(STORE_MAX_DEVICES) ||
        content.Groups.size() > size_t(STORE_MAX_GROUPS)) {
        return cannot.arg(path, QStringLiteral("%1 devices and %2 groups are more than a store may hold "
                                               "(%3 devices, %4 groups)")
                                    .arg(content.Devices.size())
                                    .arg(content.Groups.size())
                                    .arg(STORE_MAX_DEVICES)
                                    .arg(STORE_MAX_GROUPS));
    }
    QByteArray packed;
    QString why;
    try {
        const QByteArray plain = SerializeStore(content);
        // The same limit the reader applies, so a store written here is never refused as too large
        // when read.
        if (plain.size() > STORE_MAX_BYTES) {
            return cannot.arg(path, QStringLiteral("the store would take %1 bytes, more than the %2 "
                                                   "a store may hold")
                                        .arg(plain.size())
                                        .arg(STORE_MAX_BYTES));
        }
        if (!ZCompress(plain, packed, &why)) {
            return cannot.arg(path, why);
        }
    } catch (const std::bad_alloc&) {
        return cannot.arg(path, QStringLiteral("not enough memory"));
    }
    TSafeWriteOptions options;
    // The records hold device passwords, so the file is opened for its owner only.
    options.Mode = 0600; // device passwords
    options.KeepOldAs = keepOldAs;
    return WriteFileSafely(path, packed, options);
}

QString StoreFilePath(const QString& confDir) {
    return QDir(confDir).filePath(QString::fromLatin1(STORE_FILE_NAME));
}

// ---------------------------------------------------------------------------

TDM::TDM(const QString& confDir, QObject* parent) : QObject(parent), FConfDir(confDir) {
    // The outcome is kept in FOpenResult. A constructor cannot return it, so callers read
    // OpenResult().
    OpenDB();
}

TDM::~TDM() {
    // A store that was closed or discarded is not written again.
    if (FOpen) {
        const QString error = CloseDB();
        if (!error.isEmpty() && FOnCloseError) {
            FOnCloseError(error);
        }
    }
}

const TStoreReadResult& TDM::OpenDB() {
    // FContent is replaced whole; FDevices and FGroups refer to its members and stay valid.
    FOpenResult = ReadStoreFile(StorePath(), FContent);
    FOpen = true;
    return FOpenResult;
}

QString TDM::CloseDB() {
    if (!FOpen) {
        return {};
    }
    if (const QString error = WriteDB(); !error.isEmpty()) {
        // Nothing is lost: the old file is as it was and every record stays
        // in memory for another attempt.
        return error;
    }
    // Records are freed only after a successful write, so a failed CloseDB can be retried with
    // nothing lost.
    FContent = TStoreContent{};
    FOpen = false;
    return {};
}

QString TDM::WriteDB() {
    if (!FOpen) {
        return {};
    }
    QString keepAs;
    // Only a store flagged when read gets a kept copy; an ordinary save replaces the file without
    // one.
    if (FOpenResult.KeepAside) {
        const QDir dir(FConfDir);
        const QString base = QString::fromLatin1(STORE_DAMAGED_PREFIX) +
                             QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        keepAs = dir.filePath(base);
        // A second write in the same second gets "-2", then "-3" and so on, so an earlier kept
        // copy is never overwritten.
        for (int n = 2; QFile::exists(keepAs); ++n) {
            keepAs = dir.filePath(base + QStringLiteral("-%1").arg(n));
        }
    }
    const QString error = WriteStoreFile(StorePath(), FContent, keepAs);
    // Once the damaged file has a copy aside, a retry need not make another.
    if (error.isEmpty() || (!keepAs.isEmpty() && QFileInfo::exists(keepAs))) {
        FOpenResult.KeepAside = false;
    }
    return error;
}

// FOpen becomes false, so the destructor and CloseDB write nothing and the file on disk stays as
// it is.
void TDM::DiscardDB() {
    FContent = TStoreContent{};
    FOpen = false;
}

const TDeviceDescr* TDM::GetDevice(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= FDevices.size()) {
        return nullptr;
    }
    // The pointer aims into the vector, so a push_back or erase elsewhere invalidates it.
    return &FDevices[static_cast<size_t>(index)];
}

const TGroupDescr* TDM::GetGroup(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= FGroups.size()) {
        return nullptr;
    }
    return &FGroups[static_cast<size_t>(index)];
}

int TDM::FindDevice(int32_t id) const {
    // A linear scan in list order. After MendDeviceIds the IDs are unique, so the first match is
    // the only one.
    for (size_t i = 0; i < FDevices.size(); ++i) {
        if (FDevices[i].ID == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TDM::FindGroup(int32_t id) const {
    for (size_t i = 0; i < FGroups.size(); ++i) {
        if (FGroups[i].ID == id) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int TDM::IndexOfDevice(uint32_t id) const {
    // A device ID above INT32_MAX would turn negative in the cast and could match a record with a
    // negative ID, so it matches no record.
    if (id > static_cast<uint32_t>(std::numeric_limits<int32_t>::max())) {
        return -1;
    }
    return FindDevice(static_cast<int32_t>(id));
}

int32_t TDM::MaxDeviceID() const {
    int32_t best = 0;
    bool any = false;
    for (const auto& d : FDevices) {
        // The first record seeds the maximum, so 0 is returned only for an empty list.
        best = any ? std::max(best, d.ID) : d.ID;
        any = true;
    }
    return best;
}

int32_t TDM::MaxGroupID() const {
    int32_t best = 0;
    bool any = false;
    for (const auto& g : FGroups) {
        best = any ? std::max(best, g.ID) : g.ID;
        any = true;
    }
    return best;
}

int32_t TDM::GetDeviceMaxPos() const {
    int32_t best = -1;
    bool any = false;
    for (const auto& d : FDevices) {
        best = any ? std::max(best, d.SubPos) : d.SubPos;
        any = true;
    }
    return best;
}

bool TDM::SetMap(const QByteArray& image) {
    // Keeps the map within the part of STORE_MAX_BYTES that leaves room for the largest record
    // lists.
    if (image.size() > STORE_MAX_MAP_BYTES) {
        return false;
    }
    FContent.Map = image;
    return true;
}

bool TDM::AddDevice(IStoreDevice& device) {
    const int32_t max = MaxDeviceID();
    // An ID of INT32_MAX cannot be followed by max + 1 without overflow, so the add is refused, as
    // it is at the device limit.
    if (max == std::numeric_limits<int32_t>::max() || FDevices.size() >= size_t(STORE_MAX_DEVICES)) {
        return false;
    }
    TDeviceDescr d;
    d.ID = max + 1;
    // The new record's position equals its ID, which places it after the records read.
    // SortAndRenumber at the next open turns positions back into 0, 1, 2 and so on.
    d.SubPos = d.ID;
    const TDeviceConfig* config = device.Config();
    // A device without a configuration gets the default record, so every stored record is 643
    // bytes.
    d.Config = config != nullptr ? DeviceConfigToBytes(*config) : DefaultRecordBytes();
    FDevices.push_back(d);
    // The device learns its ID and position only after the record is stored, so a handler reacting
    // to SetSubPos finds the record already there.
    device.SetID(static_cast<uint32_t>(d.ID));
    device.SetSubPos(d.SubPos);
    return true;
}

void TDM::UpdateDevice(const IStoreDevice& device) {
    const int i = IndexOfDevice(device.ID());
    // A device the store has never added, or one already removed, is ignored.
    if (i < 0) {
        return;
    }
    TDeviceDescr& d = FDevices[static_cast<size_t>(i)];
    d.SubPos = device.SubPos();
    // A null configuration leaves the stored record as it was; only the position is updated.
    if (const TDeviceConfig* config = device.Config()) {
        d.Config = DeviceConfigToBytes(*config);
    }
}

void TDM::RemoveDevice(const IStoreDevice& device) {
    const int i = IndexOfDevice(device.ID());
    if (i >= 0) {
        FDevices.erase(FDevices.begin() + i);
    }
}

bool TDM::AddGroup(IStoreGroup& group) {
    const int32_t max = MaxGroupID();
    if (max == std::numeric_limits<int32_t>::max() || FGroups.size() >= size_t(STORE_MAX_GROUPS)) {
        return false;
    }
    TGroupDescr g;
    g.ID = max + 1;
    g.SubPos = g.ID;
    // Characters outside Windows-1252 are stored as '?', so the name read back can differ from the
    // group's own.
    g.Name = ToCp1252(group.Name());
    FGroups.push_back(g);
    group.SetDBID(g.ID);
    group.SetSubPos(g.SubPos);
    return true;
}

void TDM::UpdateGroup(const IStoreGroup& group) {
    const int i = FindGroup(group.DBID());
    if (i < 0) {
        return;
    }
    TGroupDescr& g = FGroups[static_cast<size_t>(i)];
    g.SubPos = group.SubPos();
    g.Name = ToCp1252(group.Name());
}

void TDM::RemoveGroup(const IStoreGroup& group) {
    const int i = FindGroup(group.DBID());
    if (i >= 0) {
        FGroups.erase(FGroups.begin() + i);
    }
}

QString TDM::ReadConfig(TConfigData& config) const {
    // The global function is named explicitly; without "::" the call would find this member and
    // recurse.
    return ::ReadConfig(FConfDir, config);
}

QString TDM::WriteConfig(const TConfigData& config) const {
    return ::WriteConfig(FConfDir, config);
}
