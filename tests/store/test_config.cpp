// The application configuration file: defaults, number forms, key order and
// what a write leaves alone.
#include "AppConfigFile.h"
#include "StoreTestUtil.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

// The lines that carry content; blank lines between sections are layout.
QList<QByteArray> ContentLines(const QByteArray& text) {
    // Keeps the lines that have something other than blanks, in file order, so that a comparison
    // ignores the blank lines between sections.
    QList<QByteArray> out;
    for (const QByteArray& line : text.split('\n')) {
        if (!line.trimmed().isEmpty()) {
            out << line;
        }
    }
    return out;
}

} // namespace

// Thirteen Application keys, five Map keys and one Dev key make the nineteen.
TEST(ConfigFile, FirstWriteListsAllNineteenKeysInOrder) {
    QTemporaryDir dir;
    TConfigData config;
    // ReadConfig returns an error text; empty means success, and a missing file fills the defaults
    // without an error.
    EXPECT_TRUE(ReadConfig(dir.path(), config).isEmpty()) << "a missing file is not an error";
    EXPECT_EQ(config, DefaultConfigData());
    EXPECT_EQ(config.DEV_DblClick, 1);
    EXPECT_EQ(config.APP_lang, "en");
    // The first write creates the file from nothing, in the fixed key order shown below.
    ASSERT_TRUE(WriteConfig(dir.path(), config).isEmpty());
    const QByteArray text = ReadBytes(ConfigFilePath(dir.path()));
    const QByteArray want = "[Application]\n"
                            "WIDTH=770\n"
                            "HEIGHT=550\n"
                            "Maximized=0\n"
                            "X=0\n"
                            "Y=0\n"
                            "Lang=en\n"
                            "MapSplitDir=1\n"
                            "MapSplitW=200\n"
                            "MapSplitH=150\n"
                            "DCW0=150\n"
                            "DCW1=150\n"
                            "DCW2=150\n"
                            "DCW3=150\n"
                            "\n"
                            "[Map]\n"
                            "ZOOM=100\n"
                            "X=0\n"
                            "Y=0\n"
                            "Gray=0\n"
                            "HideNames=0\n"
                            "\n"
                            "[Dev]\n"
                            "DblClick=1\n";
    // Only the content lines are compared, so the blank lines between sections may differ.
    EXPECT_EQ(ContentLines(text), ContentLines(want)) << text.toStdString();
    // Writing the same record again changes nothing.
    ASSERT_TRUE(WriteConfig(dir.path(), config).isEmpty());
    // A second write of an unchanged record must give identical bytes, with no keys duplicated or
    // moved.
    EXPECT_EQ(ReadBytes(ConfigFilePath(dir.path())), text);
}

// One integer form: the text, whether ParseIniInteger accepts it, and the value it must yield when
// accepted.
struct TIntCase {
    const char* Text;
    bool Ok;
    int32_t Value;
};

class IniInteger : public ::testing::TestWithParam<TIntCase> {};

TEST_P(IniInteger, Parses) {
    // v starts with a value no case expects; it is checked only when the parse succeeds.
    int32_t v = -12345;
    EXPECT_EQ(ParseIniInteger(GetParam().Text, v), GetParam().Ok);
    if (GetParam().Ok) {
        EXPECT_EQ(v, GetParam().Value);
    }
}

// Decimal, 0x/0X and $ hexadecimal, a sign and surrounding blanks are accepted. Hex up to 32 bits
// wraps to two's complement, so $FFFFFFFF gives -1. A decimal beyond the int32 range, a hex value
// over 32 bits, an empty string, a bare prefix or sign, trailing junk and fractions are refused.
INSTANTIATE_TEST_SUITE_P(
    Forms, IniInteger,
    ::testing::Values(TIntCase{"100", true, 100}, TIntCase{"0x64", true, 100}, TIntCase{"0X64", true, 100},
                      TIntCase{"$64", true, 100}, TIntCase{"$ff", true, 255}, TIntCase{"-5", true, -5},
                      TIntCase{" 42 ", true, 42}, TIntCase{"2147483647", true, 2147483647},
                      TIntCase{"-2147483648", true, std::numeric_limits<int32_t>::min()},
                      TIntCase{"$FFFFFFFF", true, -1}, TIntCase{"2147483648", false, 0},
                      TIntCase{"0x100000000", false, 0}, TIntCase{"", false, 0}, TIntCase{"0x", false, 0},
                      TIntCase{"$", false, 0}, TIntCase{"12a", false, 0}, TIntCase{"1.5", false, 0},
                      TIntCase{"abc", false, 0}, TIntCase{"-", false, 0}));

TEST(ConfigFile, ReadsNumbersBooleansAndLanguage) {
    TConfigData config;
    // HEIGHT is not a number, Maximized is 2, Lang has seven characters, "zoom" is in lower case
    // and X uses the $ form.
    ReadConfigData("[Application]\nWIDTH=1024\nHEIGHT=wide\nMaximized=2\nLang=english\n"
                   "[Map]\nzoom=0x64\nX=$10\nGray=0\nHideNames=-1\n[Dev]\nDblClick=0\n",
                   config);
    // Each field that is not listed keeps its default, HEIGHT included.
    TConfigData want = DefaultConfigData();
    want.APP_Width = 1024;     // decimal
    want.APP_Maximized = true; // any non-zero integer
    want.APP_lang = "engli";   // cut to five characters
    want.MAP_ZOOM = 100;       // hexadecimal, key without case
    want.MAP_X = 16;
    want.MAP_HideNames = true;
    want.DEV_DblClick = 0;
    EXPECT_EQ(config, want); // HEIGHT not a number: default

    // Written back, the boolean is "1".
    const QByteArray out = MergeConfigData("[Application]\nMaximized=2\n", config);
    // A boolean that was read from 2 is written back as 1, replacing the old value in place.
    EXPECT_TRUE(out.contains("Maximized=1\n")) << out.toStdString();
    EXPECT_FALSE(out.contains("Maximized=2"));
}

TEST(ConfigFile, LanguageCodeReadsBackAsWritten) {
    // The cut can leave blanks or control characters at the end, which the
    // INI reader would drop on the next start: the code is cleaned when read.
    const struct {
        const char* value;
        const char* want;
    } cases[] = {{"e\xff\xff\xff\tng", "e\xc3\xbf\xc3\xbf\xc3\xbf"},
                 {"de   x", "de"},
                 {"fr\x01xx", "fr"},
                 {"  en", "en"}};
    // "e" plus three 0xFF bytes plus a tab is cut to five characters, and the tab at the end is
    // dropped; each 0xFF byte reads back as U+00FF. "de   x" ends in blanks after the cut, which
    // go. "fr\x01xx" keeps only what precedes the control character. Leading blanks are dropped
    // from "  en".
    for (const auto& c : cases) {
        TConfigData config;
        ReadConfigData(QByteArray("[Application]\nLang=") + c.value + "\n", config);
        EXPECT_EQ(config.APP_lang, QString::fromUtf8(c.want)) << c.value;
        TConfigData back;
        // Merging into empty text and reading it again must give the record unchanged, so a
        // cleaned code reads back as written.
        ReadConfigData(MergeConfigData(QByteArray(), config), back);
        EXPECT_EQ(back, config) << c.value;
    }
}

TEST(ConfigFile, ForeignSectionsKeysAndCommentsSurviveAWrite) {
    QTemporaryDir dir;
    // The file holds a comment, a section this program does not know, and an unknown key inside a
    // known section.
    const QByteArray before = "; operator's note\n"
                              "[Custom]\n"
                              "Colour=blue\n"
                              "\n"
                              "[Map]\n"
                              "Extra=keep me\n"
                              "ZOOM=250\n";
    // WriteBytes returns true only when the file opened and every byte was written.
    ASSERT_TRUE(WriteBytes(ConfigFilePath(dir.path()), before));
    TConfigData config;
    ASSERT_TRUE(ReadConfig(dir.path(), config).isEmpty());
    EXPECT_EQ(config.MAP_ZOOM, 250);
    // ZOOM already exists in the file, while MapSplitDir and MapSplitH do not.
    config.MAP_ZOOM = 75;
    config.APP_MapSplitDir = 0;
    config.APP_MapSplitH = 300;
    ASSERT_TRUE(WriteConfig(dir.path(), config).isEmpty());
    const QByteArray after = ReadBytes(ConfigFilePath(dir.path()));
    const QList<QByteArray> lines = ContentLines(after);
    ASSERT_GE(lines.size(), 7);
    // The first seven content lines show the foreign lines kept in place, ZOOM rewritten where it
    // stood, and the missing Map keys added after the existing ones.
    EXPECT_EQ(lines.mid(0, 7), (QList<QByteArray>{"; operator's note", "[Custom]", "Colour=blue", "[Map]",
                                                  "Extra=keep me", "ZOOM=75", "X=0"}))
        << after.toStdString();
    TConfigData again;
    ASSERT_TRUE(ReadConfig(dir.path(), again).isEmpty());
    // Reading again gives the edited record, so the merged file keeps every value.
    EXPECT_EQ(again, config);
}

// Every field gets a value that differs from its default, including negative positions and a
// DblClick of 2, so a dropped or swapped key shows up.
TEST(ConfigFile, EveryFieldRoundTrips) {
    TConfigData config{.APP_Width = 1,
                       .APP_Height = 2,
                       .APP_PosX = -3,
                       .APP_PosY = -4,
                       .APP_Maximized = true,
                       .APP_lang = "de",
                       .APP_MapSplitDir = 0,
                       .APP_MapSplitW = 5,
                       .APP_MapSplitH = 300,
                       .APP_DCW0 = 6,
                       .APP_DCW1 = 7,
                       .APP_DCW2 = 8,
                       .APP_DCW3 = 9,
                       .MAP_ZOOM = 400,
                       .MAP_X = 10,
                       .MAP_Y = 11,
                       .MAP_Gray = true,
                       .MAP_HideNames = true,
                       .DEV_DblClick = 2};
    TConfigData back;
    // An empty base text makes the merge write every key from scratch.
    ReadConfigData(MergeConfigData({}, config), back);
    EXPECT_EQ(back, config);
}

TEST(ConfigFile, WriteFailuresAreReported) {
    QTemporaryDir dir;
    // The folder "conf" does not exist, and a write must not create it.
    const QString missing = QDir(dir.path()).filePath("conf");
    const QString error = WriteConfig(missing, DefaultConfigData());
    EXPECT_TRUE(error.contains("does not exist")) << error.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));

    // A file too long to be a configuration is neither read nor replaced.
    {
        // A separate temporary folder keeps the oversized file away from the permission check
        // below.
        QTemporaryDir big;
        const QString path = ConfigFilePath(big.path());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.write("[Keep]\nA=1\n") > 0);
        // Resizing past the written bytes makes a sparse file one byte over the limit.
        ASSERT_TRUE(f.resize(CONFIG_MAX_BYTES + 1)); // sparse: no disk spent
        f.close();
        TConfigData config;
        const QString readError = ReadConfig(big.path(), config);
        // An oversized file is refused with a "longer than" message, and the record keeps its
        // defaults.
        EXPECT_TRUE(readError.contains("longer than")) << readError.toStdString();
        EXPECT_EQ(config, DefaultConfigData());
        // The write is refused too, and the file keeps its exact size, so it was not replaced.
        EXPECT_FALSE(WriteConfig(big.path(), config).isEmpty());
        EXPECT_EQ(QFileInfo(path).size(), CONFIG_MAX_BYTES + 1);
    }

    // A process running as root reads files regardless of their permission bits, so this part
    // would not fail the read there.
    if (::geteuid() != 0) { // permissions do not bind root
        const QString path = ConfigFilePath(dir.path());
        ASSERT_TRUE(WriteBytes(path, "[Keep]\nA=1\n"));
        // Write-only for the owner makes the file unreadable while it stays in place.
        ASSERT_TRUE(QFile::setPermissions(path, QFile::WriteOwner));
        TConfigData config;
        EXPECT_FALSE(ReadConfig(dir.path(), config).isEmpty());
        EXPECT_EQ(config, DefaultConfigData());
        // A file that could not be read is not replaced, since its content would be lost.
        EXPECT_FALSE(WriteConfig(dir.path(), config).isEmpty()) << "an unreadable file is not replaced";
        ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        // Once read permission is restored, the bytes are the original ones.
        EXPECT_EQ(ReadBytes(path), "[Keep]\nA=1\n");
    }
}
