/*
 * Reads and rewrites one INI section of the configuration file, which holds one key per
 * kept-connected device, named by its ID and set to 1. ReadKeepConnectedIds turns INI text into a
 * set of IDs. MergeKeepConnected drops every key naming one device and writes its decimal key back
 * when On. The two file wrappers read the whole file under CONFIG_MAX_BYTES, and the writer hands
 * the merged text to WriteFileSafely.
 */
#include "KeepConnectedSetting.h"

#include "AppConfigFile.h"
#include "DeviceStore.h"
#include "SafeFile.h"

#include <QFile>

#include <SimpleIni.h>

#include <string>
#include <vector>

namespace {

// With multi-key off, SetValue replaces an existing key instead of adding a second one. With
// spaces off, keys are saved as "5=1".
void PrepareKeepConnected(CSimpleIniA& Ini) {
    Ini.SetUnicode(false);
    Ini.SetMultiKey(false);
    Ini.SetSpaces(false);
}

// A device ID as the store hands them out: a positive decimal number.
bool ParseDeviceId(const char* Text, uint32_t& ID) {
    int32_t v = 0;
    // Zero, negative numbers and any text ParseIniInteger rejects are all refused, so key "0" or
    // "-3" never becomes an ID.
    if (Text == nullptr || !ParseIniInteger(QByteArray(Text), v) || v <= 0)
        return false;
    ID = static_cast<uint32_t>(v);
    return true;
}

} // namespace

std::set<uint32_t> ReadKeepConnectedIds(const QByteArray& IniText) {
    std::set<uint32_t> ids;
    CSimpleIniA ini;
    PrepareKeepConnected(ini);
    if (ini.LoadData(IniText.constData(), static_cast<size_t>(IniText.size())) < 0)
        return ids;
    CSimpleIniA::TNamesDepend keys;
    if (!ini.GetAllKeys(KEEP_CONNECTED_SECTION, keys))
        return ids;
    for (const CSimpleIniA::Entry& key : keys) {
        // The cap counts distinct accepted IDs, so "5" and "05" together count once.
        if (ids.size() >= static_cast<size_t>(STORE_MAX_DEVICES))
            break;
        uint32_t id = 0;
        int32_t on = 0;
        const char* value = ini.GetValue(KEEP_CONNECTED_SECTION, key.pItem, nullptr);
        // A value that is missing, not a number, or 0 leaves the device out, so "7=0" means not
        // kept connected.
        if (ParseDeviceId(key.pItem, id) && value != nullptr && ParseIniInteger(QByteArray(value), on) &&
            on != 0)
            ids.insert(id);
    }
    return ids;
}

QByteArray MergeKeepConnected(const QByteArray& Existing, uint32_t ID, bool On) {
    CSimpleIniA ini;
    PrepareKeepConnected(ini);
    (void)ini.LoadData(Existing.constData(), static_cast<size_t>(Existing.size()));
    // Every key that names the device goes ("05" or "0x5" written by hand
    // are device 5 to the reader), then the device's own key is written.
    CSimpleIniA::TNamesDepend keys;
    (void)ini.GetAllKeys(KEEP_CONNECTED_SECTION, keys);
    // The names are copied before any Delete because the Entry pointers point into the ini's own
    // storage, which deleting a key frees.
    std::vector<std::string> same;
    for (const CSimpleIniA::Entry& key : keys) {
        uint32_t id = 0;
        if (ParseDeviceId(key.pItem, id) && id == ID)
            same.emplace_back(key.pItem);
    }
    for (const std::string& key : same)
        ini.Delete(KEEP_CONNECTED_SECTION, key.c_str(), true);
    if (On)
        ini.SetValue(KEEP_CONNECTED_SECTION, std::to_string(ID).c_str(), "1");
    std::string out;
    (void)ini.Save(out);
    return QByteArray::fromStdString(out);
}

QString ReadKeepConnected(const QString& ConfDir, std::set<uint32_t>& IDs) {
    // Clearing first means a missing file or a failed read leaves the caller with no IDs.
    IDs.clear();
    const QString path = ConfigFilePath(ConfDir);
    if (!QFile::exists(path))
        return {};
    QByteArray text;
    const QString error = ReadWholeFile(path, text, CONFIG_MAX_BYTES);
    if (!error.isEmpty())
        return error;
    IDs = ReadKeepConnectedIds(text);
    return {};
}

QString WriteKeepConnected(const QString& ConfDir, uint32_t ID, bool On) {
    const QString path = ConfigFilePath(ConfDir);
    QByteArray existing;
    // When the file is missing, the merge starts from empty text, so the new file holds only this
    // section.
    if (QFile::exists(path)) {
        const QString error = ReadWholeFile(path, existing, CONFIG_MAX_BYTES);
        // A failed read stops the write, because merging into empty text would replace the file
        // and lose every other section.
        if (!error.isEmpty())
            return error + QStringLiteral("; the \"Keep connected\" setting was not written");
    }
    return WriteFileSafely(path, MergeKeepConnected(existing, ID, On));
}
