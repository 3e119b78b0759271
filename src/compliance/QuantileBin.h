#pragma once
// The quantile of a distribution kept as counts per bin, found the same way
// for one day and for the days of a month added together, so a month of one
// day reads as that day.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>

// The index of the bin holding the Share quantile: the smallest bin whose
// cumulative count reaches ceil(Share x total), at least the first count;
// -1 when every bin is empty.
template <typename TCount, size_t N> int QuantileBin(const std::array<TCount, N>& Bins, double Share) {
    uint64_t total = 0;
    for (const TCount c : Bins) {
        total += c;
    }
    if (total == 0) {
        return -1;
    }
    const auto rank = std::max<uint64_t>(
        1, static_cast<uint64_t>(std::ceil(std::clamp(Share, 0.0, 1.0) * double(total) - 1e-9)));
    uint64_t sum = 0;
    for (size_t i = 0; i < N; ++i) {
        sum += Bins[i];
        if (sum >= rank) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(N) - 1;
}
