// When each endpoint of the server next has something to do (a frame due, a fault clock, a
// supervision deadline, the end of an accept rest): a min-heap of (time, endpoint), so that a
// wake-up visits only the endpoints that are due, however many there are.
//
// Each endpoint has at most one wake that counts. Asking for a later wake while an earlier one
// is pending keeps the earlier one: the endpoint is looked at a little early, finds nothing due
// and asks again. Asking for an earlier one supersedes the pending one, which stays in the heap
// and is skipped when it comes up. Times are milliseconds of the caller's clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <queue>
#include <utility>
#include <vector>

namespace vsim {

class WakeQueue {
public:
    static constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

    // Room for endpoints 0..count-1 (more can be added later).
    void Resize(size_t count) { FAt.resize(count, kNever); }

    // Endpoint `index` wants to be looked at no later than `at`.
    void Schedule(size_t index, int64_t at) {
        if (at == kNever || FAt[index] <= at) {
            return;
        }
        FAt[index] = at;
        FHeap.emplace(at, index);
    }
    // Forgets the endpoint's pending wake (its client went away).
    void Cancel(size_t index) { FAt[index] = kNever; }

    // The earliest pending wake, or kNever.
    [[nodiscard]] int64_t Next() {
        DropStale();
        return FHeap.empty() ? kNever : FHeap.top().first;
    }
    // Takes the next endpoint due at or before now; false when none is.
    [[nodiscard]] bool PopDue(int64_t now, size_t& index) {
        DropStale();
        if (FHeap.empty() || FHeap.top().first > now) {
            return false;
        }
        index = FHeap.top().second;
        FHeap.pop();
        FAt[index] = kNever;
        return true;
    }
    // Entries held, superseded ones included (for tests).
    [[nodiscard]] size_t Held() const { return FHeap.size(); }

private:
    using Entry = std::pair<int64_t, size_t>;

    void DropStale() {
        while (!FHeap.empty() && FAt[FHeap.top().second] != FHeap.top().first) {
            FHeap.pop();
        }
    }

    std::vector<int64_t> FAt; // per endpoint: the wake that counts, or kNever
    std::priority_queue<Entry, std::vector<Entry>, std::greater<>> FHeap;
};

} // namespace vsim
