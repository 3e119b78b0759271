#pragma once
// The share of basic frames over the last minute whose total deviation
// reached or exceeded the station's deviation limit: the figure a licence is
// judged by, counted round the clock.
//
// "Reached or exceeded" is the rule of the device window's deviation
// distribution, whose reading at the configured limit is the overshoot the
// operator knows; the monitor must report the same number.
//
// Frames are counted in one-second buckets, so the window is the last 60
// whole seconds of the clock (at most a second more), and memory stays a few
// dozen buckets per receiver however fast it sends frames.
#include <cstdint>
#include <deque>

class TOvershootWindow {
public:
    explicit TOvershootWindow(int64_t WindowMs = 60000) : FWindowMs(WindowMs) {}

    // One frame at NowMs (one clock for every call): its total deviation and the
    // limit, in the same unit.
    void Add(int64_t NowMs, double Deviation, double Limit);
    // Over / all frames counted in the window ending at NowMs; 0 when the
    // window holds no frame.
    [[nodiscard]] double Ratio(int64_t NowMs);
    // Forgets every frame (a new link: the old station's frames do not count).
    void Clear() { FBuckets.clear(); }

private:
    struct TBucket {
        int64_t Second = 0;
        int Frames = 0;
        int Over = 0;
    };
    void Expire(int64_t NowMs);

    int64_t FWindowMs;
    std::deque<TBucket> FBuckets;
};
