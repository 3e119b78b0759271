/*
 * Keeps one measured quantity's history, running min/max/average and deviation distribution, all
 * fed by AddValue. Each sample gets an absolute time from anchors set by the first sample. It is
 * then appended or merged into the second-newest entry, and the history is trimmed in batches. The
 * statistics take every sample, and CalculateDeviation counts its rounded value; Recount then
 * refreshes the cumulative shares. FMArray and DevArray turn history and distribution into chart
 * data.
 */
#include "ValueCollector.h"

#include <algorithm>
#include <cmath>

uint32_t DevColourValue(TDevColour c) {
    switch (c) {
    case TDevColour::Green:
        return 0x008000u;
    case TDevColour::Yellow:
        return 0x00FFFFu;
    case TDevColour::Red:
        return 0x0000FFu;
    }
    // A value outside the three enumerators gives 0.
    return 0;
}

TValueCollector::TValueCollector() {
    Clear();
}

TValueCollector::~TValueCollector() {
    Clear();
}

void TValueCollector::Clear() {
    FValues.clear();
    FDeviation.clear();
    FDevSorted = true;
    AverageReset();
    // NO_VALUE marks no sample yet, so the first sample sets both extremes and the getters report
    // 0 until then.
    FMin = NO_VALUE;
    FMax = NO_VALUE;
    FTimeAnchor = 0;
    FRelativeAnchor = 0;
}

void TValueCollector::AverageReset() {
    FValueSum = 0.0;
    FValueCounter = 0;
}

double TValueCollector::GetMin() const {
    return FMin == NO_VALUE ? 0.0 : FMin;
}

double TValueCollector::GetMax() const {
    return FMax == NO_VALUE ? 0.0 : FMax;
}

double TValueCollector::GetAverage() const {
    return FValueCounter == 0 ? 0.0 : FValueSum / FValueCounter;
}

// Example: with the relative anchor at 4294967290, a sample at relative 4 still lies 10 ms after
// the absolute anchor.
void TValueCollector::Append(uint32_t relativeTime, double value) {
    TValuePart p;
    p.Value = value;
    p.RelativeTime = relativeTime;
    // Unsigned difference: the receiver's 32-bit millisecond counter may wrap.
    p.AbsoluteTime =
        FTimeAnchor + static_cast<int64_t>(static_cast<uint32_t>(relativeTime - FRelativeAnchor));
    FValues.push_back(p);
}

void TValueCollector::AddValue(uint32_t relativeTime, int mode, int64_t absoluteTime, double value) {
    // The first sample after Clear anchors both clocks.
    if (FValues.empty()) {
        FTimeAnchor = absoluteTime;
        FRelativeAnchor = relativeTime;
    }
    // The first two samples are always appended; after that merging compares against the
    // second-newest entry, leaving the newest untouched.
    if (FValues.size() < 2) {
        Append(relativeTime, value);
    } else {
        TValuePart& prev = FValues[FValues.size() - 2];
        const int64_t prevAbs = prev.AbsoluteTime;
        // A sample at least 100 ms after that entry, counted modulo 2^32, is appended; otherwise
        // mode decides how it folds in.
        if (static_cast<uint32_t>(relativeTime - prev.RelativeTime) >= 100u) {
            Append(relativeTime, value);
        } else if (mode == 0) {
            prev.Value = std::max(prev.Value, value);
        } else if (mode == 1) {
            prev.Value = (prev.Value + value) / 2.0;
        }
        // Trim in batches: history older than the kept span goes once more
        // than 100 entries have fallen out of it.
        const int t = PosFirstLeast(prevAbs - FMaxArrayDuration);
        // Entries 0..t all lie before the cutoff, so t 101 removes 102 entries at once.
        if (t > 100) {
            Remove(0, t + 1);
        }
    }
    // Extremes, sum and deviation take every sample, including merged ones.
    if (FMin == NO_VALUE || value < FMin) {
        FMin = value;
    }
    if (FMax == NO_VALUE || value > FMax) {
        FMax = value;
    }
    FValueSum += value;
    FValueCounter += 1;
    CalculateDeviation(value);
}

// The binary search needs AbsoluteTime ascending along the deque.
int TValueCollector::PosFirstLeast(int64_t t) const {
    if (FValues.empty() || FValues.back().AbsoluteTime <= t) {
        return -1;
    }
    // First entry at or after t.
    const auto it = std::lower_bound(FValues.begin(), FValues.end(), t,
                                     [](const TValuePart& p, int64_t v) { return p.AbsoluteTime < v; });
    const auto k = static_cast<int>(it - FValues.begin());
    if (k > 0) {
        return k - 1;
    }
    // Example: times 10, 20, 30 give 0 for t 20 and for t 10, and -1 for t 5.
    return FValues.front().AbsoluteTime == t ? 0 : -1;
}

// Example: with 5 entries, Remove(-2, 4) erases indices 0..1 and returns 3. Emptying the history
// also returns 0.
int TValueCollector::Remove(int index, int count) {
    const auto size = static_cast<int64_t>(FValues.size());
    const int64_t first = index;
    const int64_t last = first + count; // exclusive
    if (size == 0 || count <= 0 || first >= size || last <= 0) {
        return 0;
    }
    const int64_t from = std::max<int64_t>(first, 0);
    const int64_t to = std::min<int64_t>(last, size);
    FValues.erase(FValues.begin() + from, FValues.begin() + to);
    return static_cast<int>(FValues.size());
}

double TValueCollector::RoundHundredth(double v) {
    if (!std::isfinite(v)) {
        return v;
    }
    // nearbyint rounds ties to even in the default rounding mode.
    return std::nearbyint(v * 100.0) / 100.0;
}

void TValueCollector::AppendD(double value, uint32_t count) {
    TDevPart d;
    d.Value = value;
    d.Count = count;
    if (FDevSorted) {
        // upper_bound places a new value after equal ones.
        const auto it = std::upper_bound(FDeviation.begin(), FDeviation.end(), value,
                                         [](double v, const TDevPart& p) { return v < p.Value; });
        FDeviation.insert(it, d);
    } else {
        // An unsorted list is sorted once here and stays sorted through later insertions.
        FDeviation.push_back(d);
        std::stable_sort(FDeviation.begin(), FDeviation.end(),
                         [](const TDevPart& a, const TDevPart& b) { return a.Value < b.Value; });
        FDevSorted = true;
    }
}

const TDevPart* TValueCollector::FindDev(double v) const {
    if (FDevSorted) {
        const auto it = std::lower_bound(FDeviation.begin(), FDeviation.end(), v,
                                         [](const TDevPart& p, double x) { return p.Value < x; });
        // Exact comparison, so callers must look up already rounded values.
        return (it != FDeviation.end() && it->Value == v) ? &*it : nullptr;
    }
    for (const auto& d : FDeviation) {
        if (d.Value == v) {
            return &d;
        }
    }
    return nullptr;
}

void TValueCollector::SetDevMin(double v) {
    FDevMin = v;
    AddLimitPoint(v);
}

void TValueCollector::SetDevMax(double v) {
    FDevMax = v;
    AddLimitPoint(v);
}

void TValueCollector::AddLimitPoint(double value) {
    // Before the first value the seeding puts the limits in; a limit the
    // distribution already holds needs nothing.
    if (FDeviation.empty() || !std::isfinite(value) || FindDev(value) != nullptr) {
        return;
    }
    // Count 0 adds no samples, but Recount still gives the point the share of samples at or above
    // it.
    AppendD(value, 0);
    Recount();
}

// Summing from the top gives each entry the samples at or above it, so the lowest entry holds the
// total. Example: counts 2, 1, 1 at 0.5, 1.0, 2.0 give tIncrement 4, 2, 1 and Overshoot 100, 50,
// 25.
void TValueCollector::Recount() {
    uint32_t sum = 0;
    for (auto it = FDeviation.rbegin(); it != FDeviation.rend(); ++it) {
        sum += it->Count;
        it->tIncrement = sum;
    }
    const uint32_t total = FDeviation.empty() ? 0 : FDeviation.front().tIncrement;
    for (auto& d : FDeviation) {
        d.Overshoot = total == 0 ? 0.0 : static_cast<double>(d.tIncrement) / total * 100.0;
    }
}

void TValueCollector::CalculateDeviation(double value) {
    if (FDeviation.empty()) {
        // Seed points at 0 and at both limits, so the limits can always be
        // read off the distribution.
        FDeviation.push_back(TDevPart{0.0, 0, 0.0, 0});
        FDeviation.push_back(TDevPart{FDevMin, 0, 0.0, 0});
        FDeviation.push_back(TDevPart{FDevMax, 0, 0.0, 0});
        // Limits below 0 or min above max put the seeds out of order. FindDev then searches
        // linearly until the next AppendD sorts.
        FDevSorted = std::is_sorted(FDeviation.begin(), FDeviation.end(),
                                    [](const TDevPart& a, const TDevPart& b) { return a.Value < b.Value; });
    }
    // Seeding happens even with counting off, so limits set later still get their points.
    if (!FCalcDeviation) {
        return;
    }
    // Rounding pools nearby samples: 1.231 and 1.229 both count at 1.23.
    const double r = RoundHundredth(value);
    if (auto* hit = const_cast<TDevPart*>(FindDev(r))) {
        hit->Count += 1;
    } else {
        AppendD(r, 1);
    }
    Recount();
}

THistoryView TValueCollector::FMArray() const {
    THistoryView view;
    if (FValues.empty()) {
        return view;
    }
    view.Valid = true;
    int64_t last = FValues.back().AbsoluteTime;
    // Starting one entry before the window lets the line enter from the axis edge; without such an
    // entry the oldest one starts it.
    int i = PosFirstLeast(last - FWindowSpan);
    if (i < 0) {
        i = 0;
    }
    const int64_t first = FValues[static_cast<size_t>(i)].AbsoluteTime;
    // Example: 10 s of history with the 60000 ms span gives an axis from first to first + 60000.
    if (last - first < FWindowSpan) {
        last = first + FWindowSpan;
    }
    view.AxisFrom = first;
    view.AxisTo = last;
    const size_t n = FValues.size() - static_cast<size_t>(i);
    view.Time.reserve(n);
    view.Value.reserve(n);
    for (auto it = FValues.begin() + i; it != FValues.end(); ++it) {
        view.Time.push_back(it->AbsoluteTime);
        view.Value.push_back(it->Value);
    }
    return view;
}

std::vector<TDevPoint> TValueCollector::DevArray(bool negate) const {
    std::vector<TDevPoint> out;
    out.reserve(FDeviation.size());
    for (const auto& d : FDeviation) {
        TDevPoint p;
        p.X = negate ? -d.Value : d.Value;
        p.Y = d.Overshoot;
        const double v = d.Value;
        // Equal limits leave only green and red.
        if (FDevMin == FDevMax) {
            p.Colour = v <= FDevMin ? TDevColour::Green : TDevColour::Red;
        } else if (!negate) {
            p.Colour =
                v <= FDevMin ? TDevColour::Green : (v <= FDevMax ? TDevColour::Yellow : TDevColour::Red);
        } else {
            // With negate, a value equal to a limit moves up a class: with limits 1 and 2, value 1
            // is yellow here but green without negate.
            p.Colour = v < FDevMin ? TDevColour::Green : (v < FDevMax ? TDevColour::Yellow : TDevColour::Red);
        }
        out.push_back(p);
    }
    return out;
}

QString MeasureTimeText(int64_t elapsedMs) {
    // Negative times count as 0; example: 90061000 ms is 25 h 1 min 1 s and shows 01:01:01.
    const int64_t s = std::max<int64_t>(elapsedMs, 0) / 1000;
    const int64_t hh = (s / 3600) % 24;
    const int64_t nn = (s / 60) % 60;
    const int64_t ss = s % 60;
    return QString::asprintf("%02d:%02d:%02d", static_cast<int>(hh), static_cast<int>(nn),
                             static_cast<int>(ss));
}
