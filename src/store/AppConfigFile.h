#pragma once
// The application configuration: window placement, map view and tree
// preferences, kept in "vantor.ini" beside the device store.
//
// The file is read once at start-up and written once at shut-down. Writing
// keeps every other section, key and comment of an existing file as it is, so
// an operator's own notes in the file survive, and so does the "Keep
// connected" section, which is written as the operator changes it
// (KeepConnectedSetting.h).

#include <QByteArray>
#include <QString>

#include <cstdint>

constexpr char CONFIG_FILE_NAME[] = "vantor.ini";
constexpr int CONFIG_LANG_MAX = 5;
// The file holds nineteen short keys and whatever the operator adds; one
// longer than this is not read (and not replaced), so a stray or crafted
// file cannot exhaust memory at start-up.
constexpr qsizetype CONFIG_MAX_BYTES = qsizetype(16) << 20;

struct TConfigData {
    int32_t APP_Width;
    int32_t APP_Height;
    int32_t APP_PosX;
    int32_t APP_PosY;
    bool APP_Maximized;
    QString APP_lang;        // up to 5 characters
    int32_t APP_MapSplitDir; // 0 tree left of the map, 1 tree above the map
    int32_t APP_MapSplitW;
    int32_t APP_MapSplitH;
    int32_t APP_DCW0;
    int32_t APP_DCW1;
    int32_t APP_DCW2;
    int32_t APP_DCW3;
    int32_t MAP_ZOOM; // percent, 100 = 1:1
    int32_t MAP_X;
    int32_t MAP_Y;
    bool MAP_Gray;
    bool MAP_HideNames;
    int32_t DEV_DblClick; // 0 edit, 1 view, 2 view and connect

    bool operator==(const TConfigData&) const = default;
};

// The defaults: what a missing file or key yields and what the settings
// dialog's "Default" button restores.
[[nodiscard]] const TConfigData& DefaultConfigData();

// Path of the configuration file in the folder `confDir`.
[[nodiscard]] QString ConfigFilePath(const QString& confDir);

// Fills `config` from INI text; every missing or non-numeric value takes its
// default. Integers may be decimal or hexadecimal with "0x" or "$".
void ReadConfigData(const QByteArray& iniText, TConfigData& config);

// Returns `existing` INI text with every field of `config` set, everything
// else left as it is. A new file lists the keys in their fixed order.
[[nodiscard]] QByteArray MergeConfigData(const QByteArray& existing, const TConfigData& config);

// Reads the file in `confDir`. A missing file gives the defaults and no error;
// a file that exists but cannot be read, or is longer than CONFIG_MAX_BYTES,
// gives the defaults and the reason.
[[nodiscard]] QString ReadConfig(const QString& confDir, TConfigData& config);

// Writes the file in `confDir` safely (see SafeFile.h). Returns an empty text
// on success, otherwise the reason; a missing folder is an error, never
// created. An existing file that cannot be read is not replaced, so its other
// sections are not lost.
[[nodiscard]] QString WriteConfig(const QString& confDir, const TConfigData& config);

// Parses an INI integer the way the reader does: optional sign, then decimal
// digits, or hexadecimal digits after "0x"/"0X" or "$". False when the text is
// not such a number or does not fit 32 bits.
[[nodiscard]] bool ParseIniInteger(const QByteArray& text, int32_t& value);
