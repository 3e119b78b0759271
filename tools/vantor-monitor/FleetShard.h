#pragma once
// Splitting one device store between N monitors by device ID alone.
//
// Each monitor works out its share by itself, from nothing but the store and
// its own K/N, so the rule must give every host the same answer, on every
// build and every run: the device ID, as an unsigned 32-bit number widened to
// 64 bits, goes through the splitmix64 finaliser (fixed constants, no seed),
// and the device belongs to shard (mix mod N) + 1. Shards are counted from 1,
// as an operator names "the first of three". The standard library's and Qt's
// hashes are no use here: they may change between versions, and Qt's is
// seeded per process.
//
// Changing this function moves receivers between monitors on the next
// restart; the tests pin its values.
#include <cstdint>

struct TFleetShard {
    int Index = 1; // 1..Count
    int Count = 1; // 1: the whole store
};

// The largest N --shard takes: far above any fleet's monitor count, low
// enough that a typo of extra digits is caught.
inline constexpr int MAX_SHARD_COUNT = 1000;

[[nodiscard]] constexpr uint64_t DeviceIdMix(uint32_t ID) {
    uint64_t z = uint64_t{ID} + 0x9E3779B97F4A7C15ULL;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// The shard, 1..Count, that device ID belongs to when the store is split Count ways.
[[nodiscard]] constexpr int ShardOfDevice(uint32_t ID, int Count) {
    return Count <= 1 ? 1 : static_cast<int>(DeviceIdMix(ID) % static_cast<uint64_t>(Count)) + 1;
}

[[nodiscard]] constexpr bool InShard(uint32_t ID, const TFleetShard& Shard) {
    return ShardOfDevice(ID, Shard.Count) == Shard.Index;
}
