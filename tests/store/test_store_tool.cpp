// The vantor-store program, run as the operator would run it.
#include "AppConfigFile.h"
#include "DeviceStore.h"
#include "StoreJson.h"
#include "StoreTestUtil.h"

#include "CommandLineAnswer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>
#include <sys/resource.h>

// The address-space limit below cannot bind a program built with
// AddressSanitizer, which reserves terabytes of address space up front.
#if defined(__SANITIZE_ADDRESS__)
#define VANTOR_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports AddressSanitizer through __has_feature rather than the GCC macro, so this sets the
// same flag, and ABombIsDamagedInEveryCommand then skips its run under an address-space limit.
#define VANTOR_ASAN 1
#endif
#endif

namespace {

// Exit stays -1 when the program could not be started or did not finish in time, and is -2 when it
// ended abnormally, so neither can be mistaken for a real exit code; Out and Err hold the captured
// stdout and stderr.
struct TRun {
    int Exit = -1;
    QByteArray Out;
    QByteArray Err;
};

// `inChild` runs in the child just before the program starts (limits).
TRun RunTool(const QStringList& args, const std::function<void()>& inChild = {}) {
    const QString bin = qEnvironmentVariable("VANTOR_BIN_DIR");
    TRun r;
    QProcess p;
    if (inChild) {
        // The modifier runs in the child after the fork and before the program replaces it, so any
        // limit set there binds only vantor-store and never the test process.
        p.setChildProcessModifier(inChild);
    }
    p.start(QDir(bin).filePath("vantor-store"), args);
    // Either wait failing leaves Exit at -1 and puts a message naming the folder in Err, so a
    // failed exit assertion shows where the program was looked for.
    if (!p.waitForStarted(30000) || !p.waitForFinished(120000)) {
        r.Err = "could not run vantor-store from " + bin.toLocal8Bit();
        return r;
    }
    // A crash or signal gives -2, kept apart from -1 (never ran) and from every exit code the
    // program can return.
    r.Exit = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -2;
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}

// Builds a minimal BMP: the 14-byte file header with "BM", then a 40-byte info header at offset 14
// holding its own size, the width at 18, the signed height at 22 and 24 bits per pixel at 28. The
// pixel bytes are w * 3 * |h| of 0x10, so BmpFile(40, -30) is 54 + 3600 = 3654 bytes.
QByteArray BmpFile(int32_t w, int32_t h) {
    QByteArray b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    qToLittleEndian<uint32_t>(40, b.data() + 14);
    qToLittleEndian<int32_t>(w, b.data() + 18);
    qToLittleEndian<int32_t>(h, b.data() + 22);
    qToLittleEndian<uint16_t>(24, b.data() + 28);
    // std::abs lets a negative height, which marks a top-down picture, still get |h| rows of
    // pixels.
    return b + QByteArray(w * 3 * std::abs(h), '\x10');
}

// A store with sparse identifiers, unusual field values and a map.
QByteArray RichConfig(int32_t gid, const QString& name) {
    // Every byte is zeroed before the defaults are applied, so any byte the defaults leave alone
    // has a fixed value and the round trip can compare whole records byte for byte.
    TDeviceConfig c;
    std::memset(&c, 0, sizeof c);
    GetDefaultDeviceConfig(c);
    c.GID = gid;
    c.Name.SetText(name);
    // Non-ASCII letters in the password check that text survives dump and import unchanged; the
    // round-trip test expects exactly this string back with --show-passwords.
    c.Password.SetText(QStringLiteral("pa\u00df \u20ac"));
    c.USBEnabled = 1;
    c.USBSerial.SetText("FT12AB34A");
    c.COMName.SetText("ttyUSB0");
    c.COMDefault = 1;
    c.TCPIP = 0xC0A80102;
    c.TCPPort = 8000;
    c.MapX = -12;
    c.MapY = 400;
    c.Locked = 1;
    // Only entry 1 of the presets and entries 14 and 21 of the values are set, so the round trip
    // must also carry the untouched entries around them.
    c.Presets[1].Freq = 101300;
    c.Presets[1].Caption.SetText("News");
    c.Values[21].Color = 3;
    c.Values[14].Visible = 7; // a byte the program never reads: still carried
    c.MPXMax = 82.25;
    c.UnitFactor = 0.75;
    return DeviceConfigToBytes(c);
}

// Each test gets two empty temporary folders: A usually holds the store under test, B the input
// files or a second store. SetUp stops the test if either folder could not be made.
class StoreTool : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(FA.isValid() && FB.isValid()); }
    QString A() const { return FA.path(); }
    QString B() const { return FB.path(); }
    // Three devices in groups 9, 5 and 9 (the first argument of SampleConfig and RichConfig), two
    // groups with identifiers 9 and 5, one group name with a non-ASCII byte, and a top-down 40x30
    // BMP after the records as the map.
    void MakeRichStore() {
        ASSERT_TRUE(WriteBytes(StoreFilePath(A()), Compressed(TPlainBuilder()
                                                                  .I32(3)
                                                                  .I32(2)
                                                                  .Device(4, 2, RichConfig(9, "Tower"))
                                                                  .Device(7, 0, RichConfig(5, "Hill"))
                                                                  .Device(8, 1, SampleConfig(9, "Coast"))
                                                                  .Group(9, 4, "Nord \xE9")
                                                                  .Group(5, 1, "South")
                                                                  .Raw(BmpFile(40, -30))
                                                                  .Data())));
    }

    QTemporaryDir FA, FB;
};

// An invalid document or a top-level array gives an empty object, so later lookups yield undefined
// values and the expectations fail instead of crashing.
QJsonObject Json(const QByteArray& text) {
    return QJsonDocument::fromJson(text).object();
}

} // namespace

// Exit 0 is help, exit 2 a usage error; a dump of a folder that does not exist counts as a usage
// error too, unlike an import into a missing folder, which exits 1 in
// DamagedStoreIsReportedAndNeverReplacedByTheTool.
TEST(StoreToolHelp, DocumentsEveryCommandAndOption) {
    const TRun r = RunTool({"--help"});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    for (const char* word : {"dump", "check", "import", "--show-passwords", "--help", "CONF_DIR"}) {
        EXPECT_TRUE(r.Out.contains(word)) << word;
    }
    EXPECT_EQ(RunTool({}).Exit, 2);
    EXPECT_EQ(RunTool({"frobnicate"}).Exit, 2);
    EXPECT_EQ(RunTool({"dump", "--bogus"}).Exit, 2);
    EXPECT_EQ(RunTool({"check"}).Exit, 2);
    EXPECT_EQ(RunTool({"dump", "/nonexistent/conf"}).Exit, 2);
}

TEST_F(StoreTool, DumpImportDumpRoundTripsEveryRecord) {
    MakeRichStore();
    // ZOOM is written in hexadecimal and the dump must show 100, so hexadecimal numbers in the
    // config file are read as numbers; Gray=1 must come out as true.
    ASSERT_TRUE(WriteBytes(ConfigFilePath(A()), "[Map]\nZOOM=0x64\nGray=1\n"));
    const TRun dumpA = RunTool({"dump", "--show-passwords", A()});
    ASSERT_EQ(dumpA.Exit, 0) << dumpA.Err.toStdString();
    const QJsonObject a = Json(dumpA.Out);
    EXPECT_EQ(a["groups"].toArray().size(), 2);
    EXPECT_EQ(a["map"].toObject()["width"].toInt(), 40);
    EXPECT_EQ(a["map"].toObject()["height"].toInt(), 30);
    EXPECT_EQ(a["config"].toObject()["Map"].toObject()["ZOOM"].toInt(), 100);
    EXPECT_TRUE(a["config"].toObject()["Map"].toObject()["Gray"].toBool());
    // The dump lists the device named Tower third, although it is the first record written by
    // MakeRichStore.
    const QJsonObject tower = a["devices"].toArray()[2].toObject()["Config"].toObject();
    EXPECT_EQ(tower["Name"].toString(), "Tower");
    EXPECT_EQ(tower["TCPIP"].toString(), "192.168.1.2");
    EXPECT_EQ(tower["Password"].toString(), QStringLiteral("pa\u00df \u20ac"));

    // The dump goes into folder B and is imported there, so B, which had no store, gets one built
    // only from the dump.
    const QString jsonPath = QDir(B()).filePath("dump.json");
    ASSERT_TRUE(WriteBytes(jsonPath, dumpA.Out));
    const TRun imp = RunTool({"import", jsonPath, B()});
    ASSERT_EQ(imp.Exit, 0) << imp.Err.toStdString();

    // The records in the new store are the old ones byte for byte, apart from
    // the group identifiers the import handed out afresh.
    TStoreContent oldStore, newStore;
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(A()), oldStore).Ok());
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(B()), newStore).Ok());
    ASSERT_EQ(newStore.Groups.size(), 2u);
    ASSERT_EQ(newStore.Devices.size(), 3u);
    // Maps each old group identifier to the new one; the import numbers groups from 1 in file
    // order, so 9 becomes 1 and 5 becomes 2.
    QHash<int32_t, int32_t> newGid;
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(newStore.Groups[i].Name, oldStore.Groups[i].Name);
        EXPECT_EQ(newStore.Groups[i].ID, static_cast<int32_t>(i + 1));
        newGid.insert(oldStore.Groups[i].ID, newStore.Groups[i].ID);
    }
    for (size_t i = 0; i < 3; ++i) {
        QByteArray want = oldStore.Devices[i].Config;
        // The first four bytes of a record hold its group identifier, little endian; only they are
        // rewritten, e.g. Tower's 9 becomes 1, and every other byte must match, the byte the
        // program never reads included.
        const int32_t oldGid = qFromLittleEndian<int32_t>(want.constData());
        qToLittleEndian<int32_t>(newGid.value(oldGid), want.data());
        EXPECT_EQ(newStore.Devices[i].Config.toHex().toStdString(), want.toHex().toStdString())
            << "device " << i;
        // Device identifiers are handed out afresh too: 4, 7 and 8 become 1, 2 and 3.
        EXPECT_EQ(newStore.Devices[i].ID, static_cast<int32_t>(i + 1));
    }

    // Dumped again, only identifiers differ.
    const TRun dumpB = RunTool({"dump", "--show-passwords", B()});
    ASSERT_EQ(dumpB.Exit, 0) << dumpB.Err.toStdString();
    QJsonArray da = a["devices"].toArray(), db = Json(dumpB.Out)["devices"].toArray();
    ASSERT_EQ(da.size(), db.size());
    for (int i = 0; i < da.size(); ++i) {
        QJsonObject ca = da[i].toObject()["Config"].toObject(), cb = db[i].toObject()["Config"].toObject();
        // GID is dropped from both sides because the groups were renumbered; every other dumped
        // field must be equal.
        ca.remove("GID");
        cb.remove("GID");
        EXPECT_EQ(ca, cb) << "device " << i;
    }
}

TEST_F(StoreTool, ImportAppendsAfterExistingRecordsAndHidesNothingSilently) {
    MakeRichStore();
    const TRun dump = RunTool({"dump", A()});
    ASSERT_EQ(dump.Exit, 0);
    EXPECT_TRUE(dump.Out.contains("\"Password\": \"***\""));
    // These bytes are the UTF-8 start of RichConfig's password; without --show-passwords the dump
    // shows only "***".
    EXPECT_FALSE(dump.Out.contains("pa\xC3\x9F")) << "the password stays hidden";

    // A minimal file: one new group, and a device in an existing group with
    // only a name; everything else takes the defaults of a new device.
    const QString jsonPath = QDir(B()).filePath("in.json");
    // The file's group 1 is not the store's: it gets the next free identifier, 10, one past the
    // highest existing 9. Pier names group 5, which exists only in the store, and Dock names the
    // file's group 1. Pier's "***" is the mask of a dump, so it is stored as an empty password and
    // the tool says so on stderr.
    ASSERT_TRUE(WriteBytes(jsonPath, R"({"groups": [{"Name": "West", "ID": 1}],
        "devices": [{"Config": {"GID": 5, "Name": "Pier", "Password": "***"}},
                    {"Config": {"GID": 1, "Name": "Dock"}}]})"));
    const TRun imp = RunTool({"import", jsonPath, A()});
    ASSERT_EQ(imp.Exit, 0) << imp.Err.toStdString();
    EXPECT_TRUE(imp.Err.contains("stored empty")) << imp.Err.toStdString();

    TStoreContent c;
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(A()), c).Ok());
    ASSERT_EQ(c.Groups.size(), 3u);
    EXPECT_EQ(c.Groups[2].ID, 10);
    EXPECT_EQ(c.Groups[2].Name, "West");
    ASSERT_EQ(c.Devices.size(), 5u);
    TDeviceConfig pier{}, dock{};
    ASSERT_TRUE(DeviceConfigFromBytes(c.Devices[3].Config, pier));
    ASSERT_TRUE(DeviceConfigFromBytes(c.Devices[4].Config, dock));
    // New devices take identifiers after the highest existing one, 8, so they get 9 and 10.
    EXPECT_EQ(c.Devices[3].ID, 9);
    EXPECT_EQ(c.Devices[4].ID, 10);
    EXPECT_EQ(pier.Name.Text(), "Pier");
    EXPECT_EQ(int32_t{pier.GID}, 5);
    EXPECT_TRUE(pier.Password.Text().isEmpty());
    EXPECT_EQ(int32_t{dock.GID}, 10) << "the file's group 1 became store group 10";
    // Dock gave only a group and a name, so every other field takes the default of a new device, a
    // refresh rate of 6 among them.
    EXPECT_EQ(int32_t{dock.RefreshRateS}, 6);
    EXPECT_EQ(c.Map, BmpFile(40, -30)) << "the map is left alone";
}

// Names is left null where only the general refusal is checked.
struct TBadImport {
    const char* What;
    const char* Json;
    const char* Names = nullptr; // what the message must name, if anything
};

class StoreToolBadImport : public ::testing::TestWithParam<TBadImport> {};

// Each bad file is imported into a store with one group, identifier 1, and no devices; the tool
// must exit 2, say nothing was imported and leave the store's bytes as they were.
TEST_P(StoreToolBadImport, IsRefusedAndNothingIsWritten) {
    QTemporaryDir dir;
    ASSERT_TRUE(WriteBytes(StoreFilePath(dir.path()),
                           Compressed(TPlainBuilder().I32(0).I32(1).Group(1, 0, "G").Data())));
    const QByteArray before = ReadBytes(StoreFilePath(dir.path()));
    const QString jsonPath = QDir(dir.path()).filePath("in.json");
    ASSERT_TRUE(WriteBytes(jsonPath, GetParam().Json));
    const TRun r = RunTool({"import", jsonPath, dir.path()});
    EXPECT_EQ(r.Exit, 2) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("nothing was imported")) << r.Err.toStdString();
    if (GetParam().Names != nullptr) {
        EXPECT_TRUE(r.Err.contains(GetParam().Names)) << r.Err.toStdString();
    }
    EXPECT_EQ(ReadBytes(StoreFilePath(dir.path())), before);
    // Two files means the store and in.json alone: no temporary or extra file is left behind after
    // the refusal.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2);
}

// Each case is named by What through the lambda at the end. SecondDeviceBad checks that a valid
// first device is not written when a later one fails. Addresses must be four plain decimal parts
// from 0 to 255, with no space, sign, empty part or leading zero. Identifiers must be whole
// numbers within int32, so 2.5, 1e300 and values one past either end are refused, and a port must
// lie from 0 to 65535.
INSTANTIATE_TEST_SUITE_P(
    Inputs, StoreToolBadImport,
    ::testing::Values(
        TBadImport{"NotJson", "{\"groups\": ["}, TBadImport{"NotAnObject", "[1, 2]"},
        TBadImport{"UnknownTopField", R"({"group": []})"},
        TBadImport{"GroupWithoutName", R"({"groups": [{"ID": 3}]})"},
        TBadImport{"DeviceWithoutGroup", R"({"devices": [{"Config": {"Name": "x"}}]})"},
        TBadImport{"UnknownGroup", R"({"devices": [{"Config": {"GID": 44}}]})"},
        TBadImport{"MisspelledField", R"({"devices": [{"Config": {"GID": 1, "Pasword": "x"}}]})"},
        TBadImport{"WrongType", R"({"devices": [{"Config": {"GID": 1, "TCPPort": "eighty"}}]})"},
        TBadImport{"OutOfRange", R"({"devices": [{"Config": {"GID": 1, "MapX": 3000000000}}]})"},
        TBadImport{"BadAddress", R"({"devices": [{"Config": {"GID": 1, "TCPIP": "10.0.0.256"}}]})"},
        TBadImport{"TooManyPresets", R"({"devices": [{"Config": {"GID": 1, "Presets": [{},{},{},{},{}]}}]})"},
        TBadImport{"SecondDeviceBad",
                   R"({"devices": [{"Config": {"GID": 1}}, {"Config": {"GID": 1, "Locked": "yes"}}]})"},
        TBadImport{"AddressLeadingSpace", R"({"devices": [{"Config": {"GID": 1, "TCPIP": " 1.2.3.4"}}]})",
                   "field \"TCPIP\""},
        TBadImport{"AddressPlusSign", R"({"devices": [{"Config": {"GID": 1, "TCPIP": "+1.2.3.4"}}]})",
                   "field \"TCPIP\""},
        TBadImport{"AddressPartSpace", R"({"devices": [{"Config": {"GID": 1, "TCPIP": "1.2. 3.4"}}]})",
                   "field \"TCPIP\""},
        TBadImport{"AddressTrailingSpace", R"({"devices": [{"Config": {"GID": 1, "TCPIP": "1.2.3.4 "}}]})",
                   "field \"TCPIP\""},
        TBadImport{"AddressOctalLooking", R"({"devices": [{"Config": {"GID": 1, "TCPIP": "010.0.0.1"}}]})",
                   "field \"TCPIP\""},
        TBadImport{"AddressEmptyPart", R"({"devices": [{"Config": {"GID": 1, "TCPIP": "1..3.4"}}]})",
                   "field \"TCPIP\""},
        TBadImport{"PortTooHigh", R"({"devices": [{"Config": {"GID": 1, "TCPPort": 65536}}]})",
                   "field \"TCPPort\" must be a whole number from 0 to 65535"},
        TBadImport{"PortNegative", R"({"devices": [{"Config": {"GID": 1, "TCPPort": -1}}]})",
                   "field \"TCPPort\""},
        TBadImport{"GroupIdPastInt32", R"({"groups": [{"Name": "G", "ID": 3000000000}]})",
                   "field \"ID\" must be a whole number from -2147483648 to 2147483647"},
        TBadImport{"GroupIdBelowInt32", R"({"groups": [{"Name": "G", "ID": -2147483649}]})", "field \"ID\""},
        TBadImport{"GroupIdHuge", R"({"groups": [{"Name": "G", "ID": 1e300}]})", "field \"ID\""},
        TBadImport{"GroupIdFraction", R"({"groups": [{"Name": "G", "ID": 2.5}]})", "field \"ID\""},
        TBadImport{"ColorPastInt32", R"({"devices": [{"Config": {"GID": 1, "Values": [{"Color": 1e19}]}}]})",
                   "field \"Color\""}),
    [](const auto& info) { return std::string(info.param.What); });

// The header claims two devices but holds one record and no groups, so reading runs out of data.
TEST_F(StoreTool, DamagedStoreIsReportedAndNeverReplacedByTheTool) {
    const QByteArray damaged =
        Compressed(TPlainBuilder().I32(2).I32(0).Device(1, 0, SampleConfig(1, "a")).Data());
    ASSERT_TRUE(WriteBytes(StoreFilePath(A()), damaged));
    // Dump exits 1 for a damaged store, puts the reason under store.error, and still lists the one
    // device it could read.
    const TRun dump = RunTool({"dump", A()});
    EXPECT_EQ(dump.Exit, 1);
    EXPECT_TRUE(Json(dump.Out)["store"].toObject().contains("error"));
    EXPECT_EQ(Json(dump.Out)["devices"].toArray().size(), 1) << "what could be read is shown";

    const QString jsonPath = QDir(B()).filePath("in.json");
    ASSERT_TRUE(WriteBytes(jsonPath, R"({"groups": [{"Name": "G"}]})"));
    // Import into a damaged store exits 1 and must leave the file byte for byte as it was.
    EXPECT_EQ(RunTool({"import", jsonPath, A()}).Exit, 1);
    EXPECT_EQ(ReadBytes(StoreFilePath(A())), damaged);

    const QString missing = QDir(B()).filePath("conf");
    // An import into a folder that does not exist exits 1 and must not create the folder.
    const TRun r = RunTool({"import", jsonPath, missing});
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("does not exist")) << r.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(StoreTool, CheckNamesEachProblem) {
    MakeRichStore();
    // Check takes the store file itself rather than its folder; the summary reports the map's
    // height as 30 although the BMP stores -30.
    const TRun good = RunTool({"check", StoreFilePath(A())});
    EXPECT_EQ(good.Exit, 0) << good.Err.toStdString();
    EXPECT_TRUE(good.Out.startsWith("OK")) << good.Out.toStdString();
    EXPECT_TRUE(good.Out.contains("3 devices, 2 groups, map 40x30")) << good.Out.toStdString();

    struct TCase {
        const char* What;
        QByteArray File;
        const char* Reason;
    };
    // Each file has exactly one thing wrong, and the reason must be named: a count of a million
    // devices with no records behind it, identifier 3 used by two devices, a device in group 4
    // when no group exists, a record cut to 600 bytes, junk where the map should be, four bytes
    // after the compressed data, and one device more than the limit.
    const TCase cases[] = {
        {"empty", QByteArray(), "empty"},
        {"not zlib", QByteArray("hello"), "compressed"},
        {"count beyond data", Compressed(TPlainBuilder().I32(1000000).I32(0).Data()), "1000000 devices"},
        {"duplicate ID",
         Compressed(TPlainBuilder()
                        .I32(2)
                        .I32(1)
                        .Device(3, 0, SampleConfig(1, "a"))
                        .Device(3, 1, SampleConfig(1, "b"))
                        .Group(1, 0, "G")
                        .Data()),
         "used twice"},
        {"orphan device", Compressed(TPlainBuilder().I32(1).I32(0).Device(3, 0, SampleConfig(4, "a")).Data()),
         "does not exist"},
        {"short record",
         Compressed(TPlainBuilder()
                        .I32(1)
                        .I32(1)
                        .Device(3, 0, SampleConfig(1, "a").left(600))
                        .Group(1, 0, "G")
                        .Data()),
         "600 bytes"},
        {"map not BMP", Compressed(TPlainBuilder().I32(0).I32(0).Raw("JUNKJUNKJUNKJUNKJUNKJUNKJUNK").Data()),
         "not a BMP"},
        {"bytes after the data", Compressed(TPlainBuilder().I32(0).I32(1).Group(1, 0, "G").Data()) + "more",
         "4 bytes follow the end"},
        {"too many devices",
         Compressed(TPlainBuilder()
                        .I32(STORE_MAX_DEVICES + 1)
                        .I32(0)
                        .Raw(QByteArray(12 * (STORE_MAX_DEVICES + 1), 0))
                        .Data()),
         "at most"},
    };
    for (const TCase& c : cases) {
        const QString path = QDir(B()).filePath("store.dev");
        ASSERT_TRUE(WriteBytes(path, c.File));
        const TRun r = RunTool({"check", path});
        EXPECT_EQ(r.Exit, 1) << c.What;
        EXPECT_TRUE(r.Err.contains(c.Reason)) << c.What << ": " << r.Err.toStdString();
    }
    // A store file that is missing is a failed check, exit 1, and not a usage error.
    EXPECT_EQ(RunTool({"check", QDir(B()).filePath("absent")}).Exit, 1);
}

// A file of under 2 MB that inflates past the most a store may hold. Each
// command calls it damaged and none writes; under a memory limit too small
// for the maximum, running out of memory is damage as well, never an abort.
TEST_F(StoreTool, ABombIsDamagedInEveryCommand) {
    // Zeros inflating to 1 MiB more than the maximum; the limits tests assert such a stream
    // compresses to under 2 MiB.
    const QByteArray bomb = ZeroStream(STORE_MAX_BYTES + (qsizetype(1) << 20));
    ASSERT_TRUE(WriteBytes(StoreFilePath(A()), bomb));
    const QString jsonPath = QDir(B()).filePath("in.json");
    ASSERT_TRUE(WriteBytes(jsonPath, R"({"groups": [{"Name": "G"}]})"));
    // The first setting is an empty function, which RunTool treats as no child modifier, so every
    // command runs once without limits.
    std::vector<std::function<void()>> settings{{}};
#ifndef VANTOR_ASAN
    settings.push_back([] {
        // 400 MiB of address space, soft and hard, is less than the 512 MiB maximum, so inflating
        // up to the maximum can fail to allocate; the test expects damage and exit 1 then, not an
        // abort.
        const rlimit r{rlim_t(400) << 20, rlim_t(400) << 20};
        ::setrlimit(RLIMIT_AS, &r);
    });
#endif
    for (const auto& inChild : settings) {
        // The label shows in every failure, so a message tells which of the two runs went wrong.
        const char* how = inChild ? "with 400 MB of address space" : "unlimited";
        const TRun check = RunTool({"check", StoreFilePath(A())}, inChild);
        EXPECT_EQ(check.Exit, 1) << how;
        EXPECT_TRUE(check.Err.contains("damaged")) << how << ": " << check.Err.toStdString();
        const TRun dump = RunTool({"dump", A()}, inChild);
        EXPECT_EQ(dump.Exit, 1) << how;
        EXPECT_TRUE(Json(dump.Out)["store"].toObject()["error"].toString().contains("damaged")) << how;
        const TRun imp = RunTool({"import", jsonPath, A()}, inChild);
        EXPECT_EQ(imp.Exit, 1) << how;
        EXPECT_TRUE(imp.Err.contains("nothing was imported")) << how << ": " << imp.Err.toStdString();
        EXPECT_EQ(ReadBytes(StoreFilePath(A())), bomb) << how;
        // Only the unlimited run checks the size in the message, since under the limit the failure
        // may come from memory running out first.
        if (!inChild) {
            EXPECT_TRUE(check.Err.contains("more than 512 MiB")) << check.Err.toStdString();
        }
    }
}

// An import that would take the store past its limits is refused whole, so
// the store written stays one that reads back.
TEST_F(StoreTool, ImportStopsAtTheLimits) {
    // Records of 12 bytes holding identifiers 1 to STORE_MAX_DEVICES and zeros after them, so the
    // store is exactly full and any added device is one too many.
    QByteArray records(qsizetype(12) * STORE_MAX_DEVICES, '\0');
    for (int32_t i = 0; i < STORE_MAX_DEVICES; ++i) {
        qToLittleEndian<int32_t>(i + 1, records.data() + qsizetype(i) * 12);
    }
    ASSERT_TRUE(WriteBytes(
        StoreFilePath(A()),
        Compressed(TPlainBuilder().I32(STORE_MAX_DEVICES).I32(1).Raw(records).Group(1, 0, "G").Data())));
    const QByteArray before = ReadBytes(StoreFilePath(A()));
    const QString jsonPath = QDir(B()).filePath("in.json");
    ASSERT_TRUE(WriteBytes(jsonPath, R"({"devices": [{"Config": {"GID": 1, "Name": "one too many"}}]})"));
    const TRun r = RunTool({"import", jsonPath, A()});
    // A store at its limits is a store problem, exit 1, not a usage error; the message is looked
    // for near the end of a long stderr.
    EXPECT_EQ(r.Exit, 1);
    EXPECT_TRUE(r.Err.contains("nothing was imported")) << r.Err.right(400).toStdString();
    EXPECT_EQ(ReadBytes(StoreFilePath(A())), before);
    // The help text names the device limit.
    EXPECT_TRUE(RunTool({"--help"}).Out.contains(QByteArray::number(STORE_MAX_DEVICES)));
}

// An import file larger than any dump of a store is refused by its size,
// before it is read, let alone parsed: the message names its size and the
// limit, and the store stays as it was.
TEST_F(StoreTool, ImportRefusesAFileLargerThanAnyDumpUnread) {
    ASSERT_TRUE(
        WriteBytes(StoreFilePath(A()), Compressed(TPlainBuilder().I32(0).I32(1).Group(1, 0, "G").Data())));
    const QByteArray before = ReadBytes(StoreFilePath(A()));
    // 256 MiB: files larger than this are refused by size alone.
    constexpr qint64 kLimit = qint64(256) << 20;
    const QString jsonPath = QDir(B()).filePath("huge.json");
    QFile file(jsonPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Valid JSON up front, so its size is the only thing wrong; sparse beyond.
    ASSERT_GT(file.write(R"({"groups": [{"ID": 7, "Name": "Huge"}]})"), 0);
    // Resizing past the written bytes leaves the file sparse, so 256 MiB + 1 costs no disk, and
    // the tool must refuse it from its size without reading it.
    ASSERT_TRUE(file.resize(kLimit + 1));
    file.close();

    const TRun r = RunTool({"import", jsonPath, A()});
    EXPECT_EQ(r.Exit, 2) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains(QByteArray::number(kLimit + 1) + " bytes")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("at most " + QByteArray::number(kLimit) + " bytes")) << r.Err.toStdString();
    EXPECT_TRUE(r.Err.contains("nothing was imported")) << r.Err.toStdString();
    EXPECT_EQ(ReadBytes(StoreFilePath(A())), before);
    // After the refusal the store's folder holds only vantor.dev, the store file, and nothing was
    // added beside it.
    EXPECT_EQ(QDir(A()).entryList(QDir::Files), QStringList{QStringLiteral("vantor.dev")});
    EXPECT_TRUE(RunTool({"--help"}).Out.contains(QByteArray::number(kLimit))) << "the limit is documented";
}

TEST(StoreToolBmp, ReadsSizeFromEitherHeaderKind) {
    // A 12-byte core header after the 14-byte file header: width and height are 16 bits each, at
    // offsets 18 and 20, and the bit count at 24.
    QByteArray core(26, '\0');
    core[0] = 'B';
    core[1] = 'M';
    qToLittleEndian<uint32_t>(12, core.data() + 14);
    qToLittleEndian<uint16_t>(640, core.data() + 18);
    qToLittleEndian<uint16_t>(480, core.data() + 20);
    qToLittleEndian<uint16_t>(8, core.data() + 24);
    QByteArray minHeight = BmpFile(1, 1);
    // The lowest int32 height is refused, since its absolute value has no int32.
    qToLittleEndian<int32_t>(std::numeric_limits<int32_t>::min(), minHeight.data() + 22);
    QByteArray notBm = BmpFile(2, 2);
    notBm[1] = 'A';
    struct TCase {
        const char* What;
        QByteArray Image;
        bool Valid;
        int32_t W, H;
    };
    // A cut info header (40 of 54 bytes), a wrong second signature byte and an empty image are all
    // invalid; top-down and bottom-up of 40x30 report the same positive size.
    const TCase cases[] = {
        {"bottom-up", BmpFile(40, 30), true, 40, 30},
        {"top-down", BmpFile(40, -30), true, 40, 30},
        {"core header", core, true, 640, 480},
        {"info header cut", BmpFile(40, 30).left(40), false, 0, 0},
        {"lowest height", minHeight, false, 0, 0},
        {"not BM", notBm, false, 0, 0},
        {"empty", QByteArray(), false, 0, 0},
    };
    for (const TCase& c : cases) {
        const TBmpInfo info = ReadBmpHeader(c.Image);
        EXPECT_EQ(info.Valid, c.Valid) << c.What;
        if (c.Valid) {
            EXPECT_EQ(info.Width, c.W) << c.What;
            EXPECT_EQ(info.Height, c.H) << c.What;
        }
    }
}

// The Qt application object lives for the whole test run and exists before any test uses Qt; tests
// defined below main are still run, since gtest registers them when the program starts.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// import --map: the picture becomes the store's map; anything but a BMP is
// refused before the store is touched.
TEST_F(StoreTool, ImportTakesAMapPicture) {
    // A() has no store here, so a refused import must not create one.
    const QString jsonPath = QDir(B()).filePath("in.json");
    ASSERT_TRUE(WriteBytes(jsonPath, R"({"groups": [{"ID": 1, "Name": "G"}]})"));
    const QString notBmp = QDir(B()).filePath("map.png");
    ASSERT_TRUE(WriteBytes(notBmp, "\x89PNG\r\n\x1a\n"));
    // A PNG signature is refused before anything is written, exit 2, naming the file as not a BMP.
    const TRun refused = RunTool({"import", "--map", notBmp, jsonPath, A()});
    EXPECT_EQ(refused.Exit, 2);
    EXPECT_TRUE(refused.Err.contains("not a BMP")) << refused.Err.toStdString();
    EXPECT_FALSE(QFileInfo::exists(StoreFilePath(A())));
    // --map with no picture after it is a usage error.
    EXPECT_EQ(RunTool({"import", "--map"}).Exit, 2);

    const QString bmpPath = QDir(B()).filePath("map.bmp");
    const QByteArray bmp = BmpFile(40, 30);
    ASSERT_TRUE(WriteBytes(bmpPath, bmp));
    const TRun r = RunTool({"import", "--map", bmpPath, jsonPath, A()});
    ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
    TStoreContent content;
    ASSERT_TRUE(ReadStoreFile(StoreFilePath(A()), content).Ok());
    // The map is stored as the picture's exact bytes.
    EXPECT_EQ(content.Map, bmp);
    EXPECT_EQ(content.Groups.size(), 1u);
}

// The command line: options before, among or after the command's arguments,
// their values after them or after "=", the help and the version on stdout
// with exit 0, and a usage error on stderr with exit 2 and a hint.
TEST(StoreToolCommandLine, HelpVersionAndUsageErrorsGoWhereTheyBelong) {
    // Says is checked against the right stream by ExpectCommandLineAnswer, with the program's
    // name.
    struct TCase {
        QStringList Args;
        int Exit;
        const char* Says; // on stdout for exit 0, on stderr for exit 2
    };
    // "--map=" with an empty value counts as no picture at all, and a value given to
    // --show-passwords is refused because it is a switch.
    const TCase cases[] = {
        {{"--help"}, 0, "Usage: vantor-store dump [--show-passwords] [CONF_DIR]\n"},
        {{"-h"}, 0, "Usage: vantor-store"},
        {{"dump", "--help"}, 0, "--map PICTURE"},
        {{"--version"}, 0, "vantor-store " VANTOR_TEST_PROJECT_VERSION "\n"},
        {{}, 2, "vantor-store: a command is needed: dump, check or import\n"},
        {{"--frobnicate"}, 2, "vantor-store: Unknown option 'frobnicate'."},
        {{"dump", "--bogus"}, 2, "Unknown option 'bogus'."},
        {{"frobnicate"}, 2, "unknown command \"frobnicate\""},
        {{"check", "--show-passwords", "x"}, 2, "--show-passwords is an option of dump, not of check"},
        {{"dump", "--map=x.bmp"}, 2, "--map is an option of import, not of dump"},
        {{"import", "--map"}, 2, "--map needs a picture file"},
        {{"import", "--map=", "in.json"}, 2, "--map needs a picture file"},
        {{"dump", "--show-passwords=yes"}, 2, "Unexpected value after '--show-passwords'"},
        {{"check"}, 2, "check takes one store file"},
        {{"dump", "a", "b"}, 2, "dump takes at most one folder"},
        {{"import"}, 2, "import takes a JSON file and at most one folder"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        const TRun r = RunTool(c.Args);
        ASSERT_EQ(r.Exit, c.Exit) << r.Err.toStdString();
        ExpectCommandLineAnswer("vantor-store", r.Exit, r.Out, r.Err, c.Says);
    }
    const TRun version = RunTool({"--version"});
    // The version must be alone on the first line of stdout.
    EXPECT_EQ(version.Out.split('\n').value(0), QByteArray("vantor-store " VANTOR_TEST_PROJECT_VERSION))
        << "help2man reads the version from the first line";
}

TEST_F(StoreTool, DumpTakesItsOptionAnywhere) {
    MakeRichStore();
    // UTF-8 bytes of RichConfig's password, looked for in the raw output.
    const QByteArray clear = "pa\xC3\x9F \xE2\x82\xAC";
    struct TCase {
        QStringList Args;
        bool Shown;
    };
    // The option counts before the command, after it and after the folder; "--" before the folder
    // still lets it be read as the folder.
    const TCase cases[] = {
        {{"dump", "--show-passwords", A()}, true},
        {{"dump", A(), "--show-passwords"}, true},
        {{"--show-passwords", "dump", A()}, true},
        {{"dump", "--", A()}, false},
        {{"dump", A()}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Args.join(QLatin1Char(' ')).toStdString());
        const TRun r = RunTool(c.Args);
        ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
        EXPECT_EQ(Json(r.Out)["devices"].toArray().size(), 3);
        EXPECT_EQ(r.Out.contains(clear), c.Shown);
    }
}

TEST(StoreToolCommandLine, ImportTakesTheMapInEitherFormAndPlace) {
    QTemporaryDir files;
    ASSERT_TRUE(files.isValid());
    const QString json = QDir(files.path()).filePath("in.json");
    ASSERT_TRUE(WriteBytes(json, R"({"groups": [{"ID": 1, "Name": "G"}]})"));
    const QString other = QDir(files.path()).filePath("other.bmp");
    ASSERT_TRUE(WriteBytes(other, BmpFile(4, 4)));
    const QString bmp = QDir(files.path()).filePath("map.bmp");
    const QByteArray picture = BmpFile(20, 10);
    ASSERT_TRUE(WriteBytes(bmp, picture));
    // Each form builds the arguments for a given store folder: the map with a space or "=", before
    // or after the JSON file and folder.
    const std::function<QStringList(const QString&)> forms[] = {
        [&](const QString& dir) {
            return QStringList{"import", "--map", bmp, json, dir};
        },
        [&](const QString& dir) {
            return QStringList{"import", "--map=" + bmp, json, dir};
        },
        [&](const QString& dir) {
            return QStringList{"import", json, dir, "--map", bmp};
        },
        [&](const QString& dir) {
            return QStringList{"import", json, "--map=" + bmp, dir};
        },
        // Given twice, the later one counts.
        [&](const QString& dir) { return QStringList{"import", "--map", other, json, dir, "--map=" + bmp}; },
    };
    for (const auto& form : forms) {
        // A fresh folder for each form, so every import starts with no store.
        QTemporaryDir conf;
        ASSERT_TRUE(conf.isValid());
        const QStringList args = form(conf.path());
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        const TRun r = RunTool(args);
        ASSERT_EQ(r.Exit, 0) << r.Err.toStdString();
        TStoreContent content;
        ASSERT_TRUE(ReadStoreFile(StoreFilePath(conf.path()), content).Ok());
        EXPECT_EQ(content.Map, picture);
        EXPECT_EQ(content.Groups.size(), 1u);
    }
}

// Names of devices and groups are typed by whoever edits the store: in the
// text the tool prints, a line end or an escape sequence in one is spelled
// out, so it can neither forge a line nor drive the terminal. The JSON of a
// dump keeps them exactly.
TEST_F(StoreTool, NamesInMessagesCannotDriveTheTerminal) {
    // An escape sequence that sets the terminal title, ended by BEL, then a line end followed by
    // text that looks like one of the tool's own messages.
    const QByteArray evil = "Evil\x1b]0;owned\x07\nvantor-store: forged";
    // Group identifier 0 and a device naming group 99, which does not exist, give check two
    // problems to report, both quoting the name.
    ASSERT_TRUE(WriteBytes(StoreFilePath(A()),
                           Compressed(TPlainBuilder()
                                          .I32(1)
                                          .I32(1)
                                          .Device(3, 0, SampleConfig(99, QString::fromLatin1(evil)))
                                          .Group(0, 0, evil)
                                          .Data())));
    const TRun check = RunTool({"check", StoreFilePath(A())});
    ASSERT_EQ(check.Exit, 1) << check.Err.toStdString();
    EXPECT_FALSE(check.Err.contains('\x1b')) << check.Err.toStdString();
    EXPECT_FALSE(check.Err.contains('\x07')) << check.Err.toStdString();
    // In messages ESC is spelled "\e", BEL "\x07" and the line end "\n", so the quoted name stays
    // on its one line.
    EXPECT_TRUE(
        check.Err.contains("group \"Evil\\e]0;owned\\x07\\nvantor-store: forged\" has the identifier 0"))
        << check.Err.toStdString();
    EXPECT_TRUE(
        check.Err.contains("device 3 (\"Evil\\e]0;owned\\x07\\nvantor-store: forged\") belongs to group 99"))
        << check.Err.toStdString();
    // Two line ends for two problems: the name's own line end never reaches stderr.
    EXPECT_EQ(check.Err.count('\n'), 2) << "one line for each problem: " << check.Err.toStdString();

    const TRun dump = RunTool({"dump", A()});
    // Dump exits 0 for this store even though check found two problems, and its JSON keeps the
    // name exactly as stored.
    ASSERT_EQ(dump.Exit, 0) << dump.Err.toStdString();
    EXPECT_EQ(Json(dump.Out)["groups"].toArray()[0].toObject()["Name"].toString(), QString::fromLatin1(evil));
}
