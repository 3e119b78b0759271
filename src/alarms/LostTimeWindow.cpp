#include "LostTimeWindow.h"

#include <algorithm>

void TLostTimeWindow::Open(int64_t SinceMs) {
    if (FOpenSince < 0)
        FOpenSince = SinceMs;
}

void TLostTimeWindow::Close(int64_t NowMs) {
    if (FOpenSince < 0)
        return;
    const TOutage o{FOpenSince, std::max(FOpenSince, NowMs),
                    FClosed.empty() ? -1 : std::max<int64_t>(FOpenSince - FClosed.back().To, 0)};
    FOpenSince = -1;
    if (o.To == o.From)
        return;
    FClosed.push_back(o);
    FClosedMs += o.To - o.From;
    if (FClosed.size() > MAX_OUTAGES) {
        // The two oldest become one spanning both: the sum may count the gap
        // between them once it leaves the window, never lose an outage.
        const TOutage first = FClosed.front();
        FClosed.pop_front();
        FClosedMs -= first.To - first.From;
        FClosedMs -= FClosed.front().To - FClosed.front().From;
        FClosed.front().From = first.From;
        FClosedMs += FClosed.front().To - FClosed.front().From;
    }
}

int64_t TLostTimeWindow::LongestUpBetweenMs() const {
    int64_t longest = 0;
    // The first outage's stretch before it reaches back out of the window.
    for (size_t i = 1; i < FClosed.size(); ++i)
        longest = std::max(longest, FClosed[i].UpBefore);
    return longest;
}

int64_t TLostTimeWindow::LostMs(int64_t NowMs, int64_t WindowMs) {
    const int64_t start = NowMs - WindowMs;
    while (!FClosed.empty() && FClosed.front().To <= start) {
        FClosedMs -= FClosed.front().To - FClosed.front().From;
        FClosed.pop_front();
    }
    int64_t lost = FClosedMs;
    // Only the oldest outage can reach back past the window's start.
    if (!FClosed.empty() && FClosed.front().From < start)
        lost -= start - FClosed.front().From;
    if (FOpenSince >= 0)
        lost += NowMs - std::max(FOpenSince, start);
    return std::max<int64_t>(lost, 0);
}

void TLostTimeWindow::Reset(int64_t NowMs) {
    FClosed.clear();
    FClosedMs = 0;
    if (FOpenSince >= 0)
        FOpenSince = NowMs;
}
