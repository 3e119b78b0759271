#pragma once
// How long a link was lost within the last window: its outages, added up.
//
// A link that drops for a few seconds again and again is as lost as one that
// stays down, and must raise "Link lost" just the same; counting one unbroken
// stretch would never raise for it. Outages are kept as intervals, oldest
// first; memory is bounded by merging the oldest two when there are many.
#include <cstdint>
#include <deque>

class TLostTimeWindow {
public:
    // The link is lost from SinceMs on (at most one outage is open).
    void Open(int64_t SinceMs);
    // The open outage ends at NowMs.
    void Close(int64_t NowMs);
    [[nodiscard]] bool IsOpen() const { return FOpenSince >= 0; }
    // Milliseconds lost within (NowMs - WindowMs, NowMs]; an open outage
    // counts up to NowMs.
    [[nodiscard]] int64_t LostMs(int64_t NowMs, int64_t WindowMs);
    // The longest stretch the link stayed up between two outages still in
    // the window: how long it must stay up to prove it no longer flaps.
    [[nodiscard]] int64_t LongestUpBetweenMs() const;
    // Forgets every outage (the alarm cleared: a fresh count starts); an open
    // outage starts again at NowMs.
    void Reset(int64_t NowMs);

private:
    struct TOutage {
        int64_t From;
        int64_t To;
        int64_t UpBefore; // since the outage before it ended; -1 for the first
    };
    static constexpr size_t MAX_OUTAGES = 512;

    std::deque<TOutage> FClosed;
    int64_t FClosedMs = 0; // the lengths of FClosed, summed
    int64_t FOpenSince = -1;
};
