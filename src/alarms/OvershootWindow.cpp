/*
 * Counts frames per clock second in a deque of buckets; Add and Ratio both first drop the buckets
 * whose second lies wholly before the window, then Add counts into the current second's bucket and
 * Ratio sums them all.
 */
#include "OvershootWindow.h"

namespace {

int64_t SecondOf(int64_t Ms) {
    // Floor division: -1 ms gives (-1000)/1000 = -1, while plain division would put it in second
    // 0.
    return Ms >= 0 ? Ms / 1000 : (Ms - 999) / 1000;
}

} // namespace

void TOvershootWindow::Add(int64_t NowMs, double Deviation, double Limit) {
    Expire(NowMs);
    const int64_t second = SecondOf(NowMs);
    // A bucket is only ever opened at the back, which relies on NowMs never going backwards.
    if (FBuckets.empty() || FBuckets.back().Second != second)
        FBuckets.push_back({second, 0, 0});
    ++FBuckets.back().Frames;
    if (Deviation >= Limit)
        ++FBuckets.back().Over;
}

double TOvershootWindow::Ratio(int64_t NowMs) {
    Expire(NowMs);
    int64_t frames = 0;
    int64_t over = 0;
    for (const TBucket& b : FBuckets) {
        frames += b.Frames;
        over += b.Over;
    }
    return frames == 0 ? 0.0 : static_cast<double>(over) / static_cast<double>(frames);
}

void TOvershootWindow::Expire(int64_t NowMs) {
    // A bucket goes once its whole second lies before the window.
    const int64_t oldest = SecondOf(NowMs - FWindowMs);
    while (!FBuckets.empty() && FBuckets.front().Second < oldest)
        FBuckets.pop_front();
}
