// The configuration reader on arbitrary text, and the writer over it: after a
// write the file must read back as the record that was written. The "Keep
// connected" section rides in the same file: its reader yields only device
// IDs, within the store's count, and a key set or removed over any text reads
// back so, without disturbing the record.
#include "AppConfigFile.h"
#include "DeviceStore.h"
#include "KeepConnectedSetting.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray text(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    TConfigData config;
    ReadConfigData(text, config);
    if (config.APP_lang.size() > CONFIG_LANG_MAX) {
        __builtin_trap();
    }
    const QByteArray written = MergeConfigData(text, config);
    TConfigData back;
    ReadConfigData(written, back);
    if (!(back == config)) {
        __builtin_trap();
    }

    const std::set<uint32_t> ids = ReadKeepConnectedIds(written);
    if (ids.size() > static_cast<size_t>(STORE_MAX_DEVICES) || ids.count(0) != 0 ||
        (!ids.empty() && *ids.rbegin() > static_cast<uint32_t>(INT32_MAX))) {
        __builtin_trap();
    }
    // An ID from the input's length, so the fuzzer also meets keys already there.
    const uint32_t id = static_cast<uint32_t>(size % 97) + 1;
    const QByteArray kept = MergeKeepConnected(written, id, true);
    const QByteArray dropped = MergeKeepConnected(kept, id, false);
    if (ids.size() + 1 < static_cast<size_t>(STORE_MAX_DEVICES) &&
        ReadKeepConnectedIds(kept).count(id) == 0) {
        __builtin_trap();
    }
    if (ReadKeepConnectedIds(dropped).count(id) != 0) {
        __builtin_trap();
    }
    ReadConfigData(dropped, back);
    if (!(back == config)) {
        __builtin_trap();
    }
    return 0;
}
