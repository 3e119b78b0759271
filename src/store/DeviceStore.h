#pragma once
// The device store: groups, devices with their configuration records, and the
// map image, all in one zlib-compressed file "vantor.dev".
//
// `TDM` reads the whole file when it is created and writes it back when it is
// closed; in between the main window keeps the in-memory copy current through
// the add, update and remove operations. Nothing here shows UI: every failure
// comes back as a text for the caller to show.
//
// Plain (decompressed) layout, all integers 32-bit signed little-endian:
//   device count D, group count G,
//   D x { ID, SubPos, length L, L bytes of TDeviceConfig },
//   G x { ID, SubPos, length N, N bytes of name (Windows-1252) },
//   the map image (a complete BMP file) in the remaining bytes, if any.

#include "AppConfigFile.h"
#include "DeviceConfig.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr char STORE_FILE_NAME[] = "vantor.dev";

// The most a store may hold. Every figure is far beyond a real fleet, so a
// file past one of them is damaged or crafted: it is reported as damaged like
// any other, instead of being trusted with memory and time. The program never
// writes a store past them (adding a device, a group or a map past them is
// refused), so every store it writes reads back.
//  - the decompressed image, map included: 512 MiB (a 24-bit map of about
//    13,000 x 13,000 pixels);
constexpr qsizetype STORE_MAX_BYTES = qsizetype(512) << 20;
//  - the map image alone: 384 MiB, leaving room for the largest record lists;
constexpr qsizetype STORE_MAX_MAP_BYTES = qsizetype(384) << 20;
//  - devices and groups: 10,000 each (ten times the large store the
//    start-up and shut-down benchmarks measure; every device costs the
//    program a device object, a tree node and a map item);
constexpr int32_t STORE_MAX_DEVICES = 10000;
constexpr int32_t STORE_MAX_GROUPS = 10000;
//  - notes about mended records listed one by one: 100; the rest are counted
//    in one closing note.
constexpr int STORE_MAX_NOTES = 100;
// The largest store file that can hold an image within STORE_MAX_BYTES:
// deflate makes data it cannot shrink larger by a small fraction only (zlib's
// own bound is under 0.04 %), plus header and trailer. A larger file is
// damaged and is not read at all.
constexpr qsizetype STORE_MAX_FILE_BYTES = STORE_MAX_BYTES + STORE_MAX_BYTES / 1024 + 65536;
// A damaged store is kept beside the new one under this prefix followed by
// the date and time of the write that replaced it.
constexpr char STORE_DAMAGED_PREFIX[] = "vantor.dev.damaged-";

// What the store needs from a device (`TDev` implements it):
//  - ID() / SetID(): the store identifier (0 until the store assigns one);
//  - SubPos() / SetSubPos(): the position among all devices; SetSubPos is the
//    device's own position setter, so it announces the change as usual;
//  - Config(): the device's 643-byte configuration record (its group is the
//    record's GID), or null when it has none yet.
class IStoreDevice {
public:
    virtual ~IStoreDevice() = default;
    [[nodiscard]] virtual uint32_t ID() const = 0;
    virtual void SetID(uint32_t id) = 0;
    [[nodiscard]] virtual int32_t SubPos() const = 0;
    virtual void SetSubPos(int32_t pos) = 0;
    [[nodiscard]] virtual const TDeviceConfig* Config() const = 0;
};

// What the store needs from a group (`TDeviceGroup` implements it):
//  - DBID() / SetDBID(): the store identifier;
//  - SubPos() / SetSubPos(): the position among the groups;
//  - Name(): the group's name; it is stored in Windows-1252, so characters
//    outside that code page are stored as '?'.
class IStoreGroup {
public:
    virtual ~IStoreGroup() = default;
    [[nodiscard]] virtual int32_t DBID() const = 0;
    virtual void SetDBID(int32_t id) = 0;
    [[nodiscard]] virtual int32_t SubPos() const = 0;
    virtual void SetSubPos(int32_t pos) = 0;
    [[nodiscard]] virtual QString Name() const = 0;
};

struct TDeviceDescr {
    int32_t ID = 0;
    int32_t SubPos = 0;
    QByteArray Config; // a TDeviceConfig record, 643 bytes

    bool operator==(const TDeviceDescr&) const = default;
};

struct TGroupDescr {
    int32_t ID = 0;
    int32_t SubPos = 0;
    QByteArray Name; // Windows-1252 bytes, no terminator

    bool operator==(const TGroupDescr&) const = default;
};

// Everything a store file holds.
struct TStoreContent {
    std::vector<TDeviceDescr> Devices;
    std::vector<TGroupDescr> Groups;
    QByteArray Map;
};

// The outcome of reading a store.
struct TStoreReadResult {
    // Empty when the store was read whole; otherwise why not. The records read
    // before the fault are kept.
    QString Error;
    // Records that were mended while reading (a configuration padded from the
    // defaults or cut to 643 bytes; a device given a new ID because its own was
    // another device's or below 1), each naming its record.
    QStringList Notes;
    // True when the file on disk holds something that the next write would
    // lose; it is then kept aside before being replaced.
    bool KeepAside = false;

    [[nodiscard]] bool Ok() const { return Error.isEmpty(); }
};

// Reads a plain store image into `content`, checking every count and length
// against the bytes that remain and against the limits above. On a fault the
// records read so far stay in `content` and the error names the fault.
// Configurations of another length than 643 are padded from the defaults or
// cut, with a note.
[[nodiscard]] TStoreReadResult ParseStore(const QByteArray& plain, TStoreContent& content);

// Decompresses and parses a store file's bytes. Damaged: a zero-length file,
// a stream that is damaged or inflates to more than `maxPlain` bytes, and
// bytes after the end of the stream (the records before them are loaded). A
// failed allocation is reported as damage too, with nothing loaded; no store
// file ends the program. `maxPlain` is lowered only by the fuzzer, to keep its
// runs small.
[[nodiscard]] TStoreReadResult LoadStoreBytes(const QByteArray& fileBytes, TStoreContent& content,
                                              qsizetype maxPlain = STORE_MAX_BYTES);

// The plain image of `content`, records in list order, map last when present.
[[nodiscard]] QByteArray SerializeStore(const TStoreContent& content);

// Orders devices and groups by SubPos and renumbers them from 0.
void SortAndRenumber(TStoreContent& content);

// Reads the store file at `path` as OpenDB does (missing file: empty, no
// error; a symbolic link that leads nowhere is a store that cannot be read),
// then sorts and renumbers unless the read failed. Device IDs that
// are shared or below 1 are replaced by free ones in any case, with a note.
[[nodiscard]] TStoreReadResult ReadStoreFile(const QString& path, TStoreContent& content);

// Compresses and writes `content` to `path` safely, readable by its owner
// only. `keepOldAs`, when not empty, keeps the file being replaced under that
// path (also readable by its owner only). Returns an empty text on success,
// otherwise the reason; content past the limits above is not written.
[[nodiscard]] QString WriteStoreFile(const QString& path, const TStoreContent& content,
                                     const QString& keepOldAs = {});

// Path of the store file in `confDir`.
[[nodiscard]] QString StoreFilePath(const QString& confDir);

// The data module of the device store.
class TDM : public QObject {
    Q_OBJECT
public:
    // Opens the store in `confDir` (OpenDB); see OpenResult() for how it went.
    explicit TDM(const QString& confDir, QObject* parent = nullptr);
    // Closes the store (CloseDB) if it is still open; a failure then goes to
    // the close-error handler, if one is set, and the records are lost with
    // the object. Callers that want to offer a retry call CloseDB first.
    ~TDM() override;
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // Reads the store file into fresh containers, sorting and renumbering
    // when it was read whole.
    const TStoreReadResult& OpenDB();
    // Writes the store file and frees the containers. Returns an empty text on
    // success, otherwise the reason. A store that was damaged when read is kept
    // beside the new one as "vantor.dev.damaged-<date>-<time>" first. When the
    // write fails, the old file is left as it was and the store stays open
    // with every record, so the caller can report it and call CloseDB again
    // (or give up with DiscardDB).
    [[nodiscard]] QString CloseDB();
    // Writes the store file as CloseDB does (a damaged one kept aside first),
    // but keeps the store open with every record.
    [[nodiscard]] QString WriteDB();
    // Frees the containers without writing anything (the file stays as it is).
    void DiscardDB();

    [[nodiscard]] const TStoreReadResult& OpenResult() const { return FOpenResult; }
    [[nodiscard]] bool IsOpen() const { return FOpen; }
    [[nodiscard]] const QString& ConfDir() const { return FConfDir; }
    [[nodiscard]] QString StorePath() const { return StoreFilePath(FConfDir); }
    // Called from the destructor when its CloseDB fails.
    void SetOnCloseError(std::function<void(const QString&)> handler) { FOnCloseError = std::move(handler); }

    [[nodiscard]] int32_t GetDeviceCount() const { return static_cast<int32_t>(FDevices.size()); }
    [[nodiscard]] int32_t GetGroupCount() const { return static_cast<int32_t>(FGroups.size()); }
    [[nodiscard]] int32_t DeviceCount() const { return GetDeviceCount(); }
    [[nodiscard]] int32_t GroupCount() const { return GetGroupCount(); }
    // The record at `index`, or null when the index is out of range. The pointer
    // stays valid until the next add or remove.
    [[nodiscard]] const TDeviceDescr* GetDevice(int index) const;
    [[nodiscard]] const TGroupDescr* GetGroup(int index) const;
    [[nodiscard]] const TDeviceDescr* Device(int index) const { return GetDevice(index); }
    [[nodiscard]] const TGroupDescr* Group(int index) const { return GetGroup(index); }
    // Index of the record with that ID, or -1.
    [[nodiscard]] int FindDevice(int32_t id) const;
    [[nodiscard]] int FindGroup(int32_t id) const;
    // Largest ID, 0 when there are no records.
    [[nodiscard]] int32_t MaxDeviceID() const;
    [[nodiscard]] int32_t MaxGroupID() const;
    // Largest device position, -1 when there are no devices.
    [[nodiscard]] int32_t GetDeviceMaxPos() const;
    [[nodiscard]] int32_t DeviceMaxPos() const { return GetDeviceMaxPos(); }

    // Appends a record for the device with the next free ID (largest + 1) and
    // that ID as position, then gives both to the device. False, with nothing
    // changed, only when the IDs are exhausted or the store already holds
    // STORE_MAX_DEVICES devices.
    [[nodiscard]] bool AddDevice(IStoreDevice& device);
    // Copies the device's position and configuration into its record, if any.
    void UpdateDevice(const IStoreDevice& device);
    void RemoveDevice(const IStoreDevice& device);
    // As AddDevice, for groups (at most STORE_MAX_GROUPS); the group's
    // previous ID and position are ignored.
    [[nodiscard]] bool AddGroup(IStoreGroup& group);
    void UpdateGroup(const IStoreGroup& group);
    void RemoveGroup(const IStoreGroup& group);

    // The map image exactly as stored; empty when there is no map.
    [[nodiscard]] const QByteArray& Map() const { return FContent.Map; }
    // Replaces the map image. False, with the map unchanged, when the image
    // is larger than STORE_MAX_MAP_BYTES.
    [[nodiscard]] bool SetMap(const QByteArray& image);
    void ClearMap() { FContent.Map.clear(); }

    // The application configuration file in the same folder.
    [[nodiscard]] QString ReadConfig(TConfigData& config) const;
    [[nodiscard]] QString WriteConfig(const TConfigData& config) const;

private:
    [[nodiscard]] int IndexOfDevice(uint32_t id) const;

    QString FConfDir;
    bool FOpen = false;
    TStoreReadResult FOpenResult;
    TStoreContent FContent;
    std::vector<TDeviceDescr>& FDevices = FContent.Devices;
    std::vector<TGroupDescr>& FGroups = FContent.Groups;
    std::function<void(const QString&)> FOnCloseError;
};
