// The store loader on arbitrary bytes: as a whole file (zlib first) and as a
// decompressed image. Whatever is accepted must write back to an image that
// reads the same.
#include "DeviceStore.h"

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

void RoundTrip(const QByteArray& plain) {
    TStoreContent content;
    const TStoreReadResult r = ParseStore(plain, content);
    if (!r.Ok()) {
        Check(r.KeepAside);
        return;
    }
    const QByteArray again = SerializeStore(content);
    // A record of another length than 643 is mended while reading, so only an
    // image without notes comes back byte for byte.
    if (r.Notes.isEmpty()) {
        Check(again == plain);
    }
    TStoreContent second;
    const TStoreReadResult r2 = ParseStore(again, second);
    Check(r2.Ok() && r2.Notes.isEmpty());
    Check(second.Devices == content.Devices && second.Groups == content.Groups && second.Map == content.Map);
    SortAndRenumber(second);
    for (size_t i = 0; i < second.Devices.size(); ++i) {
        Check(second.Devices[i].SubPos == static_cast<int32_t>(i));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    RoundTrip(bytes);
    TStoreContent content;
    const TStoreReadResult r = LoadStoreBytes(bytes, content);
    Check(r.Ok() || r.KeepAside);
    return 0;
}
