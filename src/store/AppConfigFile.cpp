#include "AppConfigFile.h"

#include "Cp1252Text.h"
#include "SafeFile.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#include <SimpleIni.h>

#include <string>

namespace {

enum class TKind { Int, Bool, Text };

struct TKey {
    const char* Section;
    const char* Key;
    TKind Kind;
    int32_t TConfigData::*Int;
    bool TConfigData::*Bool;
};

constexpr TKey Int(const char* s, const char* k, int32_t TConfigData::*f) {
    return {s, k, TKind::Int, f, nullptr};
}
constexpr TKey Bool(const char* s, const char* k, bool TConfigData::*f) {
    return {s, k, TKind::Bool, nullptr, f};
}

// Sections and keys in the order a new file lists them.
const TKey kKeys[] = {
    Int("Application", "WIDTH", &TConfigData::APP_Width),
    Int("Application", "HEIGHT", &TConfigData::APP_Height),
    Bool("Application", "Maximized", &TConfigData::APP_Maximized),
    Int("Application", "X", &TConfigData::APP_PosX),
    Int("Application", "Y", &TConfigData::APP_PosY),
    {"Application", "Lang", TKind::Text, nullptr, nullptr},
    Int("Application", "MapSplitDir", &TConfigData::APP_MapSplitDir),
    Int("Application", "MapSplitW", &TConfigData::APP_MapSplitW),
    Int("Application", "MapSplitH", &TConfigData::APP_MapSplitH),
    Int("Application", "DCW0", &TConfigData::APP_DCW0),
    Int("Application", "DCW1", &TConfigData::APP_DCW1),
    Int("Application", "DCW2", &TConfigData::APP_DCW2),
    Int("Application", "DCW3", &TConfigData::APP_DCW3),
    Int("Map", "ZOOM", &TConfigData::MAP_ZOOM),
    Int("Map", "X", &TConfigData::MAP_X),
    Int("Map", "Y", &TConfigData::MAP_Y),
    Bool("Map", "Gray", &TConfigData::MAP_Gray),
    Bool("Map", "HideNames", &TConfigData::MAP_HideNames),
    Int("Dev", "DblClick", &TConfigData::DEV_DblClick),
};

// The file is plain 8-bit text (Windows-1252 for the language code); no
// conversion on the way in or out, keys compared without case like the
// platform's INI functions do.
void Prepare(CSimpleIniA& ini) {
    ini.SetUnicode(false);
    ini.SetMultiKey(false);
    ini.SetSpaces(false);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

const TConfigData& DefaultConfigData() {
    static const TConfigData kDefaults{
        .APP_Width = 770,
        .APP_Height = 550,
        .APP_PosX = 0,
        .APP_PosY = 0,
        .APP_Maximized = false,
        .APP_lang = QStringLiteral("en"),
        .APP_MapSplitDir = 1,
        .APP_MapSplitW = 200,
        .APP_MapSplitH = 150,
        .APP_DCW0 = 150,
        .APP_DCW1 = 150,
        .APP_DCW2 = 150,
        .APP_DCW3 = 150,
        .MAP_ZOOM = 100,
        .MAP_X = 0,
        .MAP_Y = 0,
        .MAP_Gray = false,
        .MAP_HideNames = false,
        .DEV_DblClick = 1,
    };
    return kDefaults;
}

QString ConfigFilePath(const QString& confDir) {
    return QDir(confDir).filePath(QString::fromLatin1(CONFIG_FILE_NAME));
}

bool ParseIniInteger(const QByteArray& raw, int32_t& value) {
    const QByteArray text = raw.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i >= text.size()) {
        return false;
    }
    // Hexadecimal may spell the full 32-bit pattern ("$FFFFFFFF" is -1), as the
    // platform's reader takes it; decimal must fit the signed range.
    const int64_t limit = base == 16 ? 0xFFFFFFFFLL : (negative ? 0x80000000LL : 0x7FFFFFFFLL);
    int64_t v = 0;
    for (; i < text.size(); ++i) {
        const int d = HexDigit(text[i]);
        if (d < 0 || d >= base) {
            return false;
        }
        v = v * base + d;
        if (v > limit) {
            return false;
        }
    }
    if (base == 16) {
        v = static_cast<int32_t>(static_cast<uint32_t>(v));
    }
    value = static_cast<int32_t>(negative ? -v : v);
    return true;
}

// A language code is a short word on one line: the value ends at the first
// control character and is cut to its capacity, and the cut value is trimmed,
// so what is written back reads back the same (the INI reader drops
// surrounding blanks).
static QString CleanLangCode(const QString& raw) {
    qsizetype end = 0;
    while (end < raw.size() && raw.at(end).unicode() >= 0x20 && raw.at(end).unicode() != 0x7F) {
        ++end;
    }
    return raw.left(std::min<qsizetype>(end, CONFIG_LANG_MAX)).trimmed();
}

void ReadConfigData(const QByteArray& iniText, TConfigData& config) {
    const TConfigData& def = DefaultConfigData();
    config = def;
    CSimpleIniA ini;
    Prepare(ini);
    if (ini.LoadData(iniText.constData(), static_cast<size_t>(iniText.size())) < 0) {
        return;
    }
    for (const TKey& k : kKeys) {
        const char* raw = ini.GetValue(k.Section, k.Key, nullptr);
        if (raw == nullptr) {
            continue;
        }
        if (k.Kind == TKind::Text) {
            config.APP_lang = CleanLangCode(FromCp1252(QByteArray(raw)));
            continue;
        }
        int32_t v = 0;
        if (!ParseIniInteger(QByteArray(raw), v)) {
            continue;
        }
        if (k.Kind == TKind::Int) {
            config.*(k.Int) = v;
        } else {
            config.*(k.Bool) = v != 0;
        }
    }
}

QByteArray MergeConfigData(const QByteArray& existing, const TConfigData& config) {
    CSimpleIniA ini;
    Prepare(ini);
    // Loading never fails on 8-bit text without conversion; if it did, the
    // fields alone are written.
    (void)ini.LoadData(existing.constData(), static_cast<size_t>(existing.size()));
    for (const TKey& k : kKeys) {
        std::string value;
        switch (k.Kind) {
        case TKind::Int:
            value = std::to_string(config.*(k.Int));
            break;
        case TKind::Bool:
            // One character, not a literal: g++ 12 warns falsely (-Wrestrict)
            // on assigning a literal to a std::string.
            value.assign(1, config.*(k.Bool) ? '1' : '0');
            break;
        case TKind::Text:
            value = ToCp1252(config.APP_lang).toStdString();
            break;
        }
        ini.SetValue(k.Section, k.Key, value.c_str());
    }
    std::string out;
    (void)ini.Save(out);
    return QByteArray::fromStdString(out);
}

QString ReadConfig(const QString& confDir, TConfigData& config) {
    config = DefaultConfigData();
    const QString path = ConfigFilePath(confDir);
    if (!QFile::exists(path)) {
        return {};
    }
    QByteArray text;
    QString error = ReadWholeFile(path, text, CONFIG_MAX_BYTES);
    if (!error.isEmpty()) {
        return error;
    }
    ReadConfigData(text, config);
    return {};
}

QString WriteConfig(const QString& confDir, const TConfigData& config) {
    const QString path = ConfigFilePath(confDir);
    QByteArray existing;
    if (QFile::exists(path)) {
        const QString error = ReadWholeFile(path, existing, CONFIG_MAX_BYTES);
        if (!error.isEmpty()) {
            return error + QStringLiteral("; the configuration was not written");
        }
    }
    return WriteFileSafely(path, MergeConfigData(existing, config));
}
