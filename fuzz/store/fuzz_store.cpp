// The store loader on arbitrary bytes: as a whole file (zlib first) and as a
// decompressed image. Whatever is accepted must write back to an image that
// reads the same, and nothing may cost more than the limits allow.
//
// The whole-file load runs with a decompression maximum of 4 MiB instead of
// the program's 512 MiB, so that a zlib bomb is cut off after milliseconds and
// the fuzzer keeps its pace; the logic at the limit is the same.
#include "DeviceStore.h"
#include "ZlibStream.h"

#include <cstddef>
#include <cstdint>

namespace {

void Check(bool ok) {
    if (!ok) {
        __builtin_trap();
    }
}

constexpr qsizetype kFuzzMaxPlain = qsizetype(4) << 20;

// What any read leaves, sound or not, stays within the limits.
void CheckBounded(const TStoreReadResult& r, const TStoreContent& content) {
    Check(content.Devices.size() <= size_t(STORE_MAX_DEVICES));
    Check(content.Groups.size() <= size_t(STORE_MAX_GROUPS));
    Check(r.Notes.size() <= STORE_MAX_NOTES + 1);
}

void RoundTrip(const QByteArray& plain) {
    TStoreContent content;
    const TStoreReadResult r = ParseStore(plain, content);
    CheckBounded(r, content);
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
    const TStoreReadResult r = LoadStoreBytes(bytes, content, kFuzzMaxPlain);
    Check(r.Ok() || r.KeepAside);
    CheckBounded(r, content);
    // A sound file is exactly one stream within the maximum: what it reads
    // as writes back to a stream that reads the same.
    if (r.Ok()) {
        QByteArray again;
        Check(ZCompress(SerializeStore(content), again));
        TStoreContent second;
        Check(LoadStoreBytes(again, second, kFuzzMaxPlain).Ok());
        Check(second.Devices == content.Devices && second.Groups == content.Groups &&
              second.Map == content.Map);
    }
    return 0;
}
