// vantor-store: look into, check and fill the device store from a shell.
//
// Exit status: 0 success, 1 the store or file is damaged or could not be
// written, 2 wrong usage or bad input.

#include "AppConfigFile.h"
#include "ConfFolder.h"
#include "DeviceStore.h"
#include "InstanceGuard.h"
#include "PrintableText.h"
#include "SafeFile.h"
#include "StoreJson.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cstdio>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// These three are the only values Run and main return as the exit status. kUsage also covers bad
// input found after parsing, such as a missing dump folder, an invalid import file or a device
// naming an unknown group, not only a wrong command line.
constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
// An import file larger than this is refused unread. The largest store the
// program accepts (STORE_MAX_DEVICES devices and as many groups) dumps to
// about 100 MB at worst: a device's JSON takes about 6.5 KB, and 9 KB when
// every text of its record is full of characters that JSON escapes ("\u0001"
// takes six bytes for one); such a group with a 255-character name takes
// 1.6 KB. The limit is two and a half times that worst dump (thirty thousand
// of those devices), and parsing a file holds several times its size in
// memory, which a desktop still has at this size.
constexpr qsizetype kMaxImportBytes = qsizetype(256) << 20;

// The limits in this text (10000 devices and groups, 512 MiB, 256 MiB) are written out by hand,
// not taken from kMaxImportBytes or the STORE_MAX_* constants, so they must be changed along with
// them. The raw string ends with a newline, which Out does not add.
const char kHelp[] =
    R"(Usage: vantor-store dump [--show-passwords] [CONF_DIR]
  or:  vantor-store check FILE
  or:  vantor-store import [--map PICTURE] JSON [CONF_DIR]
Look into, check and fill the device store of the Vantor Device Manager.

vantor-store reads the device store "vantor.dev" and the configuration file
"vantor.ini" of the Vantor Device Manager without a display, and adds groups
and receivers to the store. Run it while the Device Manager is closed: the
Device Manager writes the store when it exits, so import refuses a folder that
a running Device Manager uses. An option's value follows it as the next
argument or after an equals sign ("--map=region.bmp").

Commands:
  dump [--show-passwords] [CONF_DIR]
                        Print the groups, the devices with every field of
                        their configuration record, whether there is a map
                        image and its size in pixels, and the values of the
                        configuration file, as JSON on standard output.
                        Passwords are printed as "***" unless --show-passwords
                        is given. Nothing is written. Exits 1 when the store is
                        damaged (what could be read is still printed).
  check FILE            Read the store file FILE and check it: the compressed
                        data and nothing after them, every count and length,
                        the limits of a store (at most 10000 devices, 10000
                        groups and 512 MiB decompressed), 643-byte
                        configuration records, unique identifiers of at least
                        1, devices whose group exists, and the map's BMP
                        header. Prints "OK" and a summary and exits 0, or
                        prints each problem and exits 1.
  import [--map PICTURE] JSON [CONF_DIR]
                        Add the groups and devices of the file JSON (shaped
                        like the output of dump) to the store, giving them new
                        identifiers and positions after the existing ones, as
                        the Device Manager does. A device's "Config.GID" names
                        a group of the file (by that group's "ID") or a group
                        already in the store. Fields the file leaves out take
                        the defaults of a new device; a password of "***" (a
                        hidden one) is stored empty. With --map, the BMP
                        picture PICTURE becomes the store's map, as "New Map"
                        makes it. Nothing is written unless the whole file is
                        valid and the store reads without damage. A JSON file
                        larger than 256 MiB (268435456 bytes) is refused
                        unread: the dump of the largest store (10000 devices
                        and 10000 groups) takes about 100 MB at most.

Options:
  --show-passwords      dump: print passwords in clear text.
  --map PICTURE         import: the map picture, a BMP file.
  -h, --help            show this help and exit.
  --version             show the version and exit.

CONF_DIR is the folder that holds the two files; by default the one the Device
Manager uses: "conf" beside the program when it is there or can be made there,
otherwise $XDG_CONFIG_HOME/vantor (~/.config/vantor). Names of devices and
groups in messages show control characters escaped ("\n", "\e", "\x01"); the
JSON of dump carries them as they are.

Exit status:
  0                     success.
  1                     the store or a file is damaged, or could not be
                        written; the Device Manager holds the folder; memory
                        ran out.
  2                     wrong usage or bad input: an unknown command or
                        option, a missing folder, an import file that is not
                        valid.

Files:
  CONF_DIR/vantor.dev   the device store: groups, devices and the map.
  CONF_DIR/vantor.ini   the Device Manager's settings.

Examples:
  vantor-store check conf/vantor.dev
                        check a store file.
  vantor-store dump conf > receivers.json
                        save the groups and receivers, passwords hidden.
  vantor-store import --map region.bmp receivers.json other/conf
                        add them to another store, with a map.
)";

// A message on standard error. Messages name devices, groups and files, which
// may hold control characters: they are spelled out, never sent to the terminal.
void Err(const QString& text) {
    // PrintableText runs on the whole message, prefix and all, so a device name holding a newline
    // or an escape cannot move the cursor or split the message into two lines on the terminal.
    std::fprintf(stderr, "vantor-store: %s\n", PrintableText(text).toLocal8Bit().constData());
}

void Out(const QByteArray& text) {
    // Writes the bytes exactly as given, with no newline and no escaping, unlike Err. Callers pass
    // already-encoded text: JSON from dump, or strings already converted with toLocal8Bit.
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
}

QJsonObject MapJson(const QByteArray& map) {
    // "present" and "bytes" are always written. "bmp" is written only for a non-empty map, and the
    // size fields only when the header reads as a BMP. A map that is not a BMP therefore shows as
    // present with "bmp": false and no width.
    QJsonObject out{{QStringLiteral("present"), !map.isEmpty()}, {QStringLiteral("bytes"), map.size()}};
    if (!map.isEmpty()) {
        const TBmpInfo bmp = ReadBmpHeader(map);
        out.insert(QStringLiteral("bmp"), bmp.Valid);
        if (bmp.Valid) {
            out.insert(QStringLiteral("width"), bmp.Width);
            out.insert(QStringLiteral("height"), bmp.Height);
            out.insert(QStringLiteral("bitsPerPixel"), bmp.BitCount);
        }
    }
    return out;
}

int Dump(const QString& confDir, bool showPasswords) {
    // A missing folder is wrong input and returns kUsage before anything is printed. A folder
    // without a store file is not an error here; it shows as "exists": false, with whatever
    // ReadStoreFile reports.
    if (!QFileInfo(confDir).isDir()) {
        Err(QStringLiteral("the folder \"%1\" does not exist").arg(confDir));
        return kUsage;
    }
    const QString storePath = StoreFilePath(confDir);
    TStoreContent content;
    const TStoreReadResult read = ReadStoreFile(storePath, content);

    // "exists" is checked separately so the JSON can tell an absent store from a damaged one. Both
    // may come with an "error" from the read.
    QJsonObject store{{QStringLiteral("file"), storePath},
                      {QStringLiteral("exists"), QFile::exists(storePath)}};
    if (!read.Ok()) {
        store.insert(QStringLiteral("error"), read.Error);
    }
    if (!read.Notes.isEmpty()) {
        store.insert(QStringLiteral("notes"), QJsonArray::fromStringList(read.Notes));
    }
    QJsonArray groups;
    for (const TGroupDescr& g : content.Groups) {
        groups.append(QJsonObject{{QStringLiteral("ID"), g.ID},
                                  {QStringLiteral("SubPos"), g.SubPos},
                                  {QStringLiteral("Name"), FromCp1252(g.Name)}});
    }
    QJsonArray devices;
    // DeviceConfigToJson hides the password unless showPasswords is set. Import later turns a
    // hidden "***" back into an empty password.
    for (const TDeviceDescr& d : content.Devices) {
        devices.append(QJsonObject{{QStringLiteral("ID"), d.ID},
                                   {QStringLiteral("SubPos"), d.SubPos},
                                   {QStringLiteral("Config"), DeviceConfigToJson(d.Config, showPasswords)}});
    }

    TConfigData config;
    const QString configError = ReadConfig(confDir, config);
    // ConfigDataToJson runs even when ReadConfig failed, so the JSON carries whatever values
    // config holds then, next to the "error" field.
    QJsonObject ini = ConfigDataToJson(config);
    ini.insert(QStringLiteral("file"), ConfigFilePath(confDir));
    ini.insert(QStringLiteral("exists"), QFile::exists(ConfigFilePath(confDir)));
    if (!configError.isEmpty()) {
        ini.insert(QStringLiteral("error"), configError);
    }

    const QJsonObject root{{QStringLiteral("store"), store},
                           {QStringLiteral("groups"), groups},
                           {QStringLiteral("devices"), devices},
                           {QStringLiteral("map"), MapJson(content.Map)},
                           {QStringLiteral("config"), ini}};
    // The JSON is printed before any error is reported, so a damaged store still dumps what was
    // read. A store error is reported in preference to a config error, and only one of them goes
    // to standard error. Both stay in the JSON.
    Out(QJsonDocument(root).toJson(QJsonDocument::Indented));
    if (!read.Ok()) {
        Err(read.Error);
        return kFailed;
    }
    if (!configError.isEmpty()) {
        Err(configError);
        return kFailed;
    }
    return kOk;
}

int Check(const QString& path) {
    QByteArray bytes;
    bool tooLarge = false;
    // The read stops at STORE_MAX_FILE_BYTES. When tooLarge is set, the message calls the file
    // damaged rather than unreadable, since no valid store can be that long. Other read errors are
    // passed on as ReadWholeFile words them.
    if (const QString e = ReadWholeFile(path, bytes, STORE_MAX_FILE_BYTES, &tooLarge); !e.isEmpty()) {
        Err(tooLarge
                ? QStringLiteral("%1: damaged: the file is longer than %2 bytes, more than any store can be")
                      .arg(path)
                      .arg(STORE_MAX_FILE_BYTES)
                : e);
        return kFailed;
    }
    TStoreContent content;
    // From here every problem is collected rather than returned at once, so one run lists all of
    // them. The groups and devices that LoadStoreBytes did read are still checked after a damaged
    // read.
    const TStoreReadResult read = LoadStoreBytes(bytes, content);
    QStringList problems;
    if (!read.Ok()) {
        problems << QStringLiteral("damaged: %1").arg(read.Error);
    }
    problems << read.Notes;
    QSet<int32_t> groupIds;
    for (const TGroupDescr& g : content.Groups) {
        if (g.ID < 1) {
            problems << QStringLiteral("group \"%1\" has the identifier %2 (must be at least 1)")
                            .arg(FromCp1252(g.Name))
                            .arg(g.ID);
        }
        // The first use of an identifier is recorded silently, and each later use adds one
        // message. For example, three groups with ID 5 give two "used twice" messages.
        if (groupIds.contains(g.ID)) {
            problems << QStringLiteral("group identifier %1 is used twice").arg(g.ID);
        }
        groupIds.insert(g.ID);
    }
    QSet<int32_t> deviceIds;
    for (const TDeviceDescr& d : content.Devices) {
        if (d.ID < 1) {
            problems << QStringLiteral("device identifier %1 (must be at least 1)").arg(d.ID);
        }
        if (deviceIds.contains(d.ID)) {
            problems << QStringLiteral("device identifier %1 is used twice").arg(d.ID);
        }
        deviceIds.insert(d.ID);
        TDeviceConfig config{};
        // groupIds already holds every group, because groups are read before devices in the loop
        // above. The missing-group test runs only after an undamaged read, since a damaged read
        // may have lost groups and would give false reports. It also needs a record that decodes;
        // one that does not decode is not checked here.
        if (DeviceConfigFromBytes(d.Config, config) && read.Ok() && !groupIds.contains(config.GID)) {
            problems << QStringLiteral("device %1 (\"%2\") belongs to group %3, which does not exist")
                            .arg(d.ID)
                            .arg(config.Name.Text())
                            .arg(int32_t{config.GID});
        }
    }
    QString mapText = QStringLiteral("no map");
    if (!content.Map.isEmpty()) {
        const TBmpInfo bmp = ReadBmpHeader(content.Map);
        if (!bmp.Valid) {
            problems << QStringLiteral("the %1 bytes after the last group are not a BMP image")
                            .arg(content.Map.size());
        } else {
            mapText =
                QStringLiteral("map %1x%2 (%3 bytes)").arg(bmp.Width).arg(bmp.Height).arg(content.Map.size());
        }
    }
    // Every problem goes to standard error with the file path, and nothing goes to standard
    // output. "OK" and the summary appear only when the list is empty.
    if (!problems.isEmpty()) {
        for (const QString& p : problems) {
            Err(QStringLiteral("%1: %2").arg(path, p));
        }
        return kFailed;
    }
    Out(QStringLiteral("OK: %1: %2 devices, %3 groups, %4\n")
            .arg(PrintableText(path))
            .arg(content.Devices.size())
            .arg(content.Groups.size())
            .arg(mapText)
            .toLocal8Bit());
    return kOk;
}

// What the store needs from an imported device and group.
class TImportDevice : public IStoreDevice {
public:
    // The store reads and sets the identifier and position through these overrides; the import
    // code itself never sets FID. Both start at 0 until the store assigns them.
    uint32_t ID() const override { return FID; }
    void SetID(uint32_t id) override { FID = id; }
    int32_t SubPos() const override { return FSubPos; }
    void SetSubPos(int32_t pos) override { FSubPos = pos; }
    const TDeviceConfig* Config() const override { return &FConfig; }

    // FConfig is public so ParseImport can fill it and Import can rewrite its GID, from a file
    // group's identifier to the store's, before the device is added.
    TDeviceConfig FConfig{};
    // The position in the file, with the device's name when it has one ("device 3 (\"North\")"),
    // used to start messages about this device.
    QString FWhere;

private:
    uint32_t FID = 0;
    int32_t FSubPos = 0;
};

class TImportGroup : public IStoreGroup {
public:
    int32_t DBID() const override { return FDBID; }
    void SetDBID(int32_t id) override { FDBID = id; }
    int32_t SubPos() const override { return FSubPos; }
    void SetSubPos(int32_t pos) override { FSubPos = pos; }
    QString Name() const override { return FName; }

    QString FName;
    // This keeps a group without "ID" apart from a group whose "ID" is 0. Only groups with a file
    // ID can be named by a device's GID.
    bool FHasFileID = false;
    int32_t FFileID = 0;

private:
    // This is the identifier in the store, known only after AddGroup. Import reads it back through
    // DBID() to rewrite device GIDs.
    int32_t FDBID = 0;
    int32_t FSubPos = 0;
};

// Reads and checks the whole import file before the store is touched.
QString ParseImport(const QByteArray& text, std::vector<std::unique_ptr<TImportGroup>>& groups,
                    std::vector<std::unique_ptr<TImportDevice>>& devices, QStringList& warnings) {
    // The parse error's offset is a byte offset into the file. It is put into the message so the
    // fault can be found in a large dump.
    QJsonParseError pe{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &pe);
    if (pe.error != QJsonParseError::NoError) {
        return QStringLiteral("not valid JSON at offset %1: %2").arg(pe.offset).arg(pe.errorString());
    }
    if (!doc.isObject()) {
        return QStringLiteral("the file must hold a JSON object with \"groups\" and \"devices\"");
    }
    const QJsonObject root = doc.object();
    // Everything dump prints is accepted; only groups and devices are imported.
    for (auto it = root.begin(); it != root.end(); ++it) {
        // Any top-level key dump writes is accepted, so a dump file imports unchanged, but
        // "store", "map" and "config" are ignored. Any other key fails the whole import, which
        // catches typos.
        static const QStringList known{QStringLiteral("groups"), QStringLiteral("devices"),
                                       QStringLiteral("store"), QStringLiteral("map"),
                                       QStringLiteral("config")};
        if (!known.contains(it.key())) {
            return QStringLiteral("unknown field \"%1\" at the top level").arg(it.key());
        }
    }
    const QJsonValue gv = root.value(QStringLiteral("groups"));
    const QJsonValue dv = root.value(QStringLiteral("devices"));
    // A missing "groups" or "devices" is allowed. toArray on an undefined value gives an empty
    // list, so a file with only devices imports no groups.
    if ((!gv.isUndefined() && !gv.isArray()) || (!dv.isUndefined() && !dv.isArray())) {
        return QStringLiteral("\"groups\" and \"devices\" must be lists");
    }
    QSet<int32_t> fileIds;
    const QJsonArray ga = gv.toArray();
    for (int i = 0; i < ga.size(); ++i) {
        const QString where = QStringLiteral("group %1").arg(i);
        if (!ga[i].isObject()) {
            return where + QStringLiteral(" must be an object");
        }
        const QJsonObject o = ga[i].toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() != QLatin1String("ID") && it.key() != QLatin1String("SubPos") &&
                it.key() != QLatin1String("Name")) {
                return QStringLiteral("%1: unknown field \"%2\"").arg(where, it.key());
            }
        }
        auto g = std::make_unique<TImportGroup>();
        // Only "Name" is required in a group. "SubPos" passes the key check but is never read,
        // since the store assigns positions.
        if (!o.value(QStringLiteral("Name")).isString()) {
            return where + QStringLiteral(": \"Name\" must be a text");
        }
        g->FName = o.value(QStringLiteral("Name")).toString();
        // The round trip through the code page shows whether the name would change when stored.
        // For example, "Zürich" survives, while a name with a character outside the code page
        // comes back with "?" in its place and gives a warning, not an error.
        if (FromCp1252(ToCp1252(g->FName)) != g->FName) {
            warnings << QStringLiteral(
                            "%1 (\"%2\"): characters outside the Windows-1252 code page stored as \"?\"")
                            .arg(where, g->FName);
        }
        if (o.contains(QStringLiteral("ID"))) {
            int64_t id = 0;
            // The range check runs inside JsonWholeNumber, on the JSON value before any
            // conversion. That is why the static_cast below cannot wrap: 3000000000 is refused,
            // not turned negative.
            if (const QString e =
                    JsonWholeNumber(o.value(QStringLiteral("ID")), std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max(), id);
                !e.isEmpty()) {
                return where + QStringLiteral(", field \"ID\" ") + e;
            }
            g->FHasFileID = true;
            g->FFileID = static_cast<int32_t>(id);
            // Duplicate file IDs are refused because byFileId in Import could keep only one group
            // per ID, and the devices naming it would be ambiguous. A file ID may still equal the
            // ID of a store group; the file's group then wins.
            if (fileIds.contains(g->FFileID)) {
                return QStringLiteral("%1: \"ID\" %2 is used by an earlier group of the file")
                    .arg(where)
                    .arg(g->FFileID);
            }
            fileIds.insert(g->FFileID);
        }
        groups.push_back(std::move(g));
    }
    const QJsonArray da = dv.toArray();
    for (int i = 0; i < da.size(); ++i) {
        QString where = QStringLiteral("device %1").arg(i);
        if (!da[i].isObject()) {
            return where + QStringLiteral(" must be an object");
        }
        const QJsonObject o = da[i].toObject();
        for (auto it = o.begin(); it != o.end(); ++it) {
            if (it.key() != QLatin1String("ID") && it.key() != QLatin1String("SubPos") &&
                it.key() != QLatin1String("Config")) {
                return QStringLiteral("%1: unknown field \"%2\"").arg(where, it.key());
            }
        }
        // toObject on a non-object gives an empty object, so cfg is safe to build first. The
        // isObject test on the next line is what rejects a "Config" that is a number or a list.
        const QJsonObject cfg = o.value(QStringLiteral("Config")).toObject();
        if (!o.value(QStringLiteral("Config")).isObject() || !cfg.contains(QStringLiteral("GID"))) {
            return where +
                   QStringLiteral(": \"Config\" with at least \"GID\" (the device's group) is needed");
        }
        if (cfg.value(QStringLiteral("Name")).isString()) {
            where += QStringLiteral(" (\"%1\")").arg(cfg.value(QStringLiteral("Name")).toString());
        }
        // Starting from the defaults is what lets a device give only "GID". Every field it leaves
        // out keeps the value of a new device.
        QByteArray record = DefaultDeviceRecord();
        if (const QString e = DeviceConfigFromJson(cfg, record, where, warnings); !e.isEmpty()) {
            return e;
        }
        auto d = std::make_unique<TImportDevice>();
        // The record was built by this program at the fixed size, so a failure to decode it is
        // reported as an internal error, not as bad input.
        if (!DeviceConfigFromBytes(record, d->FConfig)) {
            return where + QStringLiteral(": internal error building the record");
        }
        // The raw JSON value is compared, and toString of a non-string is empty. Only a literal
        // "***" counts as hidden, and only then is the password emptied and a warning given.
        if (cfg.value(QStringLiteral("Password")).toString() == QLatin1String(HIDDEN_PASSWORD)) {
            d->FConfig.Password.SetBytes({});
            warnings << where + QStringLiteral(
                                    ": the password was hidden in the dump (\"***\") and is stored empty; "
                                    "dump with --show-passwords to carry passwords");
        }
        d->FWhere = where;
        devices.push_back(std::move(d));
    }
    return {};
}

// Why an import file is refused for its size; `size` says how large it is.
QString ImportTooLarge(const QString& path, const QString& size) {
    return QStringLiteral("%1 is %2; an import file may have at most %3 bytes (256 MiB), and the dump of the "
                          "largest store takes about 100 MB; nothing was imported")
        .arg(path, size)
        .arg(kMaxImportBytes);
}

int Import(const QString& jsonPath, const QString& confDir, const QString& mapPath) {
    // The size first, so an oversized file costs neither the memory nor the
    // time of reading it; the read itself stops one byte past the limit, for
    // a file that grows meanwhile or a pipe that has no size.
    if (const QFileInfo info(jsonPath); info.isFile() && info.size() > kMaxImportBytes) {
        // The size check only applies to regular files. Pipes and other special files skip it and
        // are caught by the read limit below.
        Err(ImportTooLarge(jsonPath, QStringLiteral("%1 bytes").arg(info.size())));
        return kUsage;
    }
    QByteArray text;
    bool tooLarge = false;
    if (const QString e = ReadWholeFile(jsonPath, text, kMaxImportBytes, &tooLarge); !e.isEmpty()) {
        Err(tooLarge ? ImportTooLarge(jsonPath, QStringLiteral("more than %1 bytes").arg(kMaxImportBytes))
                     : e);
        return kUsage;
    }
    QByteArray map;
    if (!mapPath.isEmpty()) {
        // The map is read and checked before the JSON is parsed and before the folder is claimed.
        // A bad picture stops the import without touching the store. No tooLarge flag is passed,
        // so an oversized picture reports ReadWholeFile's own message.
        if (const QString e = ReadWholeFile(mapPath, map, STORE_MAX_MAP_BYTES); !e.isEmpty()) {
            Err(QStringLiteral("%1; nothing was imported").arg(e));
            return kUsage;
        }
        if (!ReadBmpHeader(map).Valid) {
            Err(QStringLiteral("%1 is not a BMP picture; nothing was imported").arg(mapPath));
            return kUsage;
        }
    }
    std::vector<std::unique_ptr<TImportGroup>> groups;
    std::vector<std::unique_ptr<TImportDevice>> devices;
    QStringList warnings;
    // Parsing finishes before the store is opened, so a bad file leaves the store unread and
    // unlocked, and it exits 2.
    if (const QString e = ParseImport(text, groups, devices, warnings); !e.isEmpty()) {
        Err(QStringLiteral("%1: %2; nothing was imported").arg(jsonPath, e));
        return kUsage;
    }

    // The Device Manager writes the whole store when it ends, over anything
    // added meanwhile; so a folder it holds is not written. The lock is held
    // until the import is done, so the program does not start on the folder
    // halfway through.
    const TConfDirClaim claim = ClaimConfDir(confDir, InstanceRuntimeDir());
    if (claim.HeldByOther) {
        Err(QStringLiteral(
                "the Device Manager is running on %1 (process %2); close it first, since it writes "
                "the store when it ends; nothing was imported")
                .arg(confDir)
                .arg(claim.OtherPid));
        return kFailed;
    }
    // A claim that is neither held here nor held by another process means the lock itself failed.
    // claim.Error says why, and the exit is 1 because the input was fine.
    if (!claim.Held()) {
        Err(QStringLiteral("%1; nothing was imported").arg(claim.Error));
        return kFailed;
    }

    TDM dm(confDir);
    // Every refusal from here on calls DiscardDB before returning. Only the path that reaches
    // CloseDB writes the store.
    if (!dm.OpenResult().Ok()) {
        Err(dm.OpenResult().Error);
        Err(QStringLiteral(
            "the store must read without damage before anything is added; nothing was imported"));
        dm.DiscardDB();
        return kFailed;
    }
    // Notes from opening are only shown; unlike an error, they do not stop the import.
    for (const QString& n : dm.OpenResult().Notes) {
        Err(n);
    }
    // The store must stay within what a store may hold, or the next read
    // would find it damaged.
    if (dm.GetDeviceCount() + qsizetype(devices.size()) > STORE_MAX_DEVICES ||
        dm.GetGroupCount() + qsizetype(groups.size()) > STORE_MAX_GROUPS) {
        Err(QStringLiteral("the store holds %1 devices and %2 groups; adding %3 and %4 would pass the most "
                           "a store may hold (%5 devices, %6 groups); nothing was imported")
                .arg(dm.GetDeviceCount())
                .arg(dm.GetGroupCount())
                .arg(devices.size())
                .arg(groups.size())
                .arg(STORE_MAX_DEVICES)
                .arg(STORE_MAX_GROUPS));
        dm.DiscardDB();
        return kFailed;
    }
    // Every device must name a group of the file or of the store.
    QHash<int32_t, TImportGroup*> byFileId;
    // Groups without a file "ID" are left out of the map. They are imported but cannot be named by
    // any device in the file.
    for (const auto& g : groups) {
        if (g->FHasFileID) {
            byFileId.insert(g->FFileID, g.get());
        }
    }
    for (const auto& d : devices) {
        const int32_t gid = d->FConfig.GID;
        // A GID is first looked up among the file's groups and then among the store's groups. All
        // devices are checked before the first AddGroup, so an unknown group refuses the whole
        // import with exit 2.
        if (!byFileId.contains(gid) && dm.FindGroup(gid) < 0) {
            Err(QStringLiteral(
                    "%1: %2: group %3 is neither in the file nor in the store; nothing was imported")
                    .arg(jsonPath, d->FWhere)
                    .arg(gid));
            dm.DiscardDB();
            return kUsage;
        }
    }
    for (const auto& g : groups) {
        // Groups go in before devices: each AddGroup gives its group a DBID, and the device loop
        // needs it to point devices at their new groups.
        if (!dm.AddGroup(*g)) {
            Err(QStringLiteral("no group identifiers left; nothing was imported"));
            dm.DiscardDB();
            return kFailed;
        }
    }
    for (const auto& d : devices) {
        const int32_t gid = d->FConfig.GID;
        // Only a GID that names a file group is rewritten, to that group's new store identifier. A
        // GID naming a group already in the store is kept as it is.
        if (const auto it = byFileId.constFind(gid); it != byFileId.constEnd()) {
            d->FConfig.GID = (*it)->DBID();
        }
        if (!dm.AddDevice(*d)) {
            Err(QStringLiteral("no device identifiers left; nothing was imported"));
            dm.DiscardDB();
            return kFailed;
        }
    }
    // SetMap's size limit is checked after the groups and devices are added, but DiscardDB still
    // drops everything, so an oversized map imports nothing.
    if (!map.isEmpty() && !dm.SetMap(map)) {
        Err(QStringLiteral("%1 is larger than a map may be; nothing was imported").arg(mapPath));
        dm.DiscardDB();
        return kFailed;
    }
    // Warnings are printed only once every addition has succeeded, so a refused import shows just
    // its reason. They come before CloseDB, so they appear even if the write then fails.
    for (const QString& w : warnings) {
        Err(w);
    }
    // CloseDB is the only step here that writes the store; an empty text means the write
    // succeeded. On failure, the message says the file was left as it was.
    if (const QString e = dm.CloseDB(); !e.isEmpty()) {
        Err(e);
        Err(QStringLiteral("the store file was left as it was; nothing was imported"));
        dm.DiscardDB();
        return kFailed;
    }
    Out(QStringLiteral("Imported %1 groups and %2 devices%3 into %4\n")
            .arg(groups.size())
            .arg(devices.size())
            .arg(map.isEmpty() ? QString() : QStringLiteral(" and the map"))
            .arg(PrintableText(dm.StorePath()))
            .toLocal8Bit());
    return kOk;
}

// The Device Manager's own folder, made (owner-only) when it is missing, as
// the program would make it.
QString DefaultImportDir() {
    // This differs from dump's default in Run, which takes FindConfDir().Path without making the
    // folder. A MakeConfDir error is printed but the path is still returned, and the failure then
    // shows up again when the folder is claimed or the store is opened.
    const QString dir = FindConfDir().Path;
    if (const QString e = MakeConfDir(dir); !e.isEmpty()) {
        Err(e);
    }
    return dir;
}

int Usage(const QString& why) {
    Err(why);
    std::fprintf(stderr, "Try 'vantor-store --help'.\n");
    return kUsage;
}

// The command line: a command, its arguments, and options anywhere among
// them, each option's value after it or after "=".
struct TStoreOptions {
    // The help option is registered as a plain option rather than through the parser's built-in
    // help, so Run prints kHelp itself when it is set.
    QCommandLineOption Help{{QStringLiteral("h"), QStringLiteral("help")}, QString()};
    QCommandLineOption Version{QStringLiteral("version"), QString()};
    QCommandLineOption ShowPasswords{QStringLiteral("show-passwords"), QString()};
    // Only --map takes a value. QCommandLineParser accepts it as the next argument or after "=",
    // as the help text promises.
    QCommandLineOption Map{QStringLiteral("map"), QString(), QStringLiteral("PICTURE")};
    explicit TStoreOptions(QCommandLineParser& parser) {
        parser.addOption(Help);
        parser.addOption(Version);
        parser.addOption(ShowPasswords);
        parser.addOption(Map);
    }
};

int Run(const QCoreApplication& app) {
    const QStringList arguments = app.arguments();
    QCommandLineParser parser;
    const TStoreOptions o(parser);
    if (!parser.parse(arguments)) {
        // A value can only be missing at the end.
        if (parser.unknownOptionNames().isEmpty() && arguments.last() == QLatin1String("--map")) {
            return Usage(QStringLiteral("--map needs a picture file"));
        }
        return Usage(parser.errorText());
    }
    if (parser.isSet(o.Help)) {
        Out(kHelp);
        return kOk;
    }
    if (parser.isSet(o.Version)) {
        // VANTOR_STORE_VERSION must expand to a string literal, since it is joined to the literals
        // around it at compile time.
        Out(QByteArrayLiteral("vantor-store " VANTOR_STORE_VERSION "\n"));
        return kOk;
    }
    QStringList positional = parser.positionalArguments();
    if (positional.isEmpty()) {
        return Usage(QStringLiteral("a command is needed: dump, check or import"));
    }
    const QString command = positional.takeFirst();
    static const QStringList commands{QStringLiteral("dump"), QStringLiteral("check"),
                                      QStringLiteral("import")};
    if (!commands.contains(command)) {
        return Usage(QStringLiteral("unknown command \"%1\"").arg(command));
    }
    // Options are checked against the command before the positional arguments are counted, so
    // "check --map x FILE" is refused for the option.
    if (parser.isSet(o.ShowPasswords) && command != QLatin1String("dump")) {
        return Usage(QStringLiteral("--show-passwords is an option of dump, not of %1").arg(command));
    }
    if (parser.isSet(o.Map) && command != QLatin1String("import")) {
        return Usage(QStringLiteral("--map is an option of import, not of %1").arg(command));
    }
    // Given twice, the later one counts.
    const QString mapPath = parser.values(o.Map).value(parser.values(o.Map).size() - 1);
    // isSet together with an empty path catches an explicit empty value such as "--map=". Import
    // would otherwise treat that as having no map.
    if (parser.isSet(o.Map) && mapPath.isEmpty()) {
        return Usage(QStringLiteral("--map needs a picture file"));
    }
    if (command == QLatin1String("dump")) {
        if (positional.size() > 1) {
            return Usage(QStringLiteral("dump takes at most one folder"));
        }
        return Dump(positional.isEmpty() ? FindConfDir().Path : positional[0], parser.isSet(o.ShowPasswords));
    }
    if (command == QLatin1String("check")) {
        if (positional.size() != 1) {
            return Usage(QStringLiteral("check takes one store file"));
        }
        return Check(positional[0]);
    }
    // Import takes the JSON file and an optional folder. Without the folder, DefaultImportDir
    // finds it and makes it if it is missing.
    if (positional.isEmpty() || positional.size() > 2) {
        return Usage(QStringLiteral("import takes a JSON file and at most one folder"));
    }
    return Import(positional[0], positional.size() == 2 ? positional[1] : DefaultImportDir(), mapPath);
}
} // namespace

int main(int argc, char** argv) {
    // QCoreApplication is built first because Run reads the arguments through it.
    QCoreApplication app(argc, argv);
    // The store is bounded, but a machine can still be short of memory:
    // that is a failure to report, never a reason to abort.
    try {
        // A std::bad_alloc thrown anywhere under Run ends here with exit 1, as the help lists.
        // Import writes the store only in CloseDB, so running out of memory before that leaves it
        // as it was.
        return Run(app);
    } catch (const std::bad_alloc&) {
        Err(QStringLiteral("not enough memory; nothing was written"));
        return kFailed;
    }
}
