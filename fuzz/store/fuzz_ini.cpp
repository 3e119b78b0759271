// The configuration reader on arbitrary text, and the writer over it: after a
// write the file must read back as the record that was written.
#include "AppConfigFile.h"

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
    return 0;
}
