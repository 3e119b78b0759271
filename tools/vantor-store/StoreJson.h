#pragma once
// JSON form of the store's records, shared by the dump and import commands.
//
// A device's configuration record is handled as its 643 raw bytes and every
// field is read and written at its fixed offset, so the JSON form is exact:
// booleans whose byte is neither 0 nor 1 are written as that number, and
// non-finite numbers as "nan", "inf" or "-inf".

#include "AppConfigFile.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

#include <cstdint>

// Width and height from the header of a BMP image (file header "BM", then a
// core or info header). Valid is false when the bytes are not such an image.
struct TBmpInfo {
    bool Valid = false;
    int32_t Width = 0;
    int32_t Height = 0; // rows; a top-down image is given as positive too
    int BitCount = 0;
};
[[nodiscard]] TBmpInfo ReadBmpHeader(const QByteArray& image);

// The fields of a 643-byte record by name. With `showPasswords` false the
// password reads "***".
[[nodiscard]] QJsonObject DeviceConfigToJson(const QByteArray& record, bool showPasswords);

// Applies the fields present in `json` over `record` (643 bytes). Returns an
// empty text on success, otherwise the first problem, naming the field; fields
// that had to be changed to fit (text cut to capacity, characters outside the
// code page) are listed in `warnings`. `where` prefixes every message.
[[nodiscard]] QString DeviceConfigFromJson(const QJsonObject& json, QByteArray& record, const QString& where,
                                           QStringList& warnings);

// Reads a JSON number that must be whole and within [lo, hi], checked before
// any conversion. Returns an empty text on success, otherwise what is wrong
// ("must be a whole number from lo to hi").
[[nodiscard]] QString JsonWholeNumber(const QJsonValue& v, int64_t lo, int64_t hi, int64_t& out);

// A fresh device record: zeros with the defaults of a new device.
[[nodiscard]] QByteArray DefaultDeviceRecord();

// The configuration record by section and key, as the INI file names them.
[[nodiscard]] QJsonObject ConfigDataToJson(const TConfigData& config);

// The password text the dump writes in place of a hidden password.
constexpr char HIDDEN_PASSWORD[] = "***";
