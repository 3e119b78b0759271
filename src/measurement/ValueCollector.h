#pragma once
// Statistics of one measured quantity: a time-stamped history for the graphs,
// minimum / average / maximum since the last reset, and for the MPX deviation
// channels the deviation distribution (for each deviation met, the share of
// samples that reached or exceeded it).
//
// Times: relative times are the receiver's millisecond time stamps (low 32
// bits); absolute times are milliseconds since the epoch (local wall clock).
// The absolute time of every history entry follows the receiver's clock from
// the first value on, not the time of arrival.

#include <QString>

#include <cstdint>
#include <deque>
#include <vector>

struct TValuePart {
    double Value = 0.0;
    uint32_t RelativeTime = 0;
    int64_t AbsoluteTime = 0; // ms since the epoch
};

struct TDevPart {
    double Value = 0.0;      // a deviation rounded to 0.01
    uint32_t Count = 0;      // samples with exactly this rounded value
    double Overshoot = 0.0;  // % of counted samples with a value >= Value
    uint32_t tIncrement = 0; // counted samples with a value >= Value
};

// Colour class of a distribution point.
enum class TDevColour { Green, Yellow, Red };

// 32-bit colour values (red in the lowest byte) of the colour classes:
// #008000, #FFFF00, #FF0000.
[[nodiscard]] uint32_t DevColourValue(TDevColour c);

struct TDevPoint {
    double X = 0.0;
    double Y = 0.0; // overshoot, %
    TDevColour Colour = TDevColour::Green;
};

// The history as a chart shows it: the axis range and the points in it.
struct THistoryView {
    bool Valid = false; // false while the history is empty: leave the chart as it is
    int64_t AxisFrom = 0;
    int64_t AxisTo = 0;
    std::vector<int64_t> Time; // ms since the epoch
    std::vector<double> Value;
};

class TValueCollector {
public:
    static constexpr double NO_VALUE = 4294967295.0;

    TValueCollector();
    ~TValueCollector();
    TValueCollector(const TValueCollector&) = delete;
    TValueCollector& operator=(const TValueCollector&) = delete;

    // Empties history and distribution, resets min/max/average and the
    // anchors; limits, spans and the deviation switch are kept.
    void Clear();
    void AverageReset();

    // Adds one sample. mode 0 keeps the larger of two samples closer than
    // 100 ms, mode 1 their mean, any other mode the older one.
    void AddValue(uint32_t relativeTime, int mode, int64_t absoluteTime, double value);

    [[nodiscard]] double GetMin() const;
    [[nodiscard]] double GetMax() const;
    [[nodiscard]] double GetAverage() const;

    [[nodiscard]] bool CalcDeviation() const { return FCalcDeviation; }
    void SetCalcDeviation(bool v) { FCalcDeviation = v; }
    [[nodiscard]] double DevMin() const { return FDevMin; }
    // A limit changed after the distribution was seeded gets its point at
    // once (no samples of its own, the share of those counted that reached
    // it), so the overshoot at the new limit can be read without waiting for
    // a sample to land on it.
    void SetDevMin(double v);
    [[nodiscard]] double DevMax() const { return FDevMax; }
    void SetDevMax(double v);
    [[nodiscard]] int32_t WindowSpan() const { return FWindowSpan; }
    void SetWindowSpan(int32_t ms) { FWindowSpan = ms; }
    [[nodiscard]] int32_t MaxArrayDuration() const { return FMaxArrayDuration; }
    void SetMaxArrayDuration(int32_t ms) { FMaxArrayDuration = ms; }
    [[nodiscard]] int64_t TimeAnchor() const { return FTimeAnchor; }
    [[nodiscard]] uint32_t RelativeAnchor() const { return FRelativeAnchor; }
    [[nodiscard]] uint32_t ValueCounter() const { return FValueCounter; }

    [[nodiscard]] const std::deque<TValuePart>& Values() const { return FValues; }
    [[nodiscard]] const std::vector<TDevPart>& Deviation() const { return FDeviation; }

    // What ApplyFMArray draws: the window of history ending at the newest
    // value, starting one value before the window, on an axis at least
    // WindowSpan wide.
    [[nodiscard]] THistoryView FMArray() const;
    // What ApplyDevArray draws: the distribution in ascending order as
    // (Value or -Value, Overshoot) with each point's colour class.
    [[nodiscard]] std::vector<TDevPoint> DevArray(bool negate) const;
    // The distribution entry whose Value is exactly v, or nullptr.
    [[nodiscard]] const TDevPart* FindDev(double v) const;

    // Index of the newest entry earlier than t; 0 if none is earlier but the
    // oldest lies exactly at t; -1 if no entry is later than t or none is at
    // or before it.
    [[nodiscard]] int PosFirstLeast(int64_t t) const;
    // Removes the entries index..index+count-1 that exist (a negative index
    // shortens the range, so index + count <= 0 removes nothing). Returns the
    // new number of entries, or 0 when nothing could be removed.
    int Remove(int index, int count);

    // Rounds to the hundredth, ties to the even hundredth.
    [[nodiscard]] static double RoundHundredth(double v);

private:
    void Append(uint32_t relativeTime, double value);
    // A distribution entry with this many samples, in order.
    void AppendD(double value, uint32_t count);
    void CalculateDeviation(double value);
    void AddLimitPoint(double value);
    // tIncrement and Overshoot of every entry from the counts.
    void Recount();

    std::deque<TValuePart> FValues;
    double FMin = NO_VALUE;
    double FMax = NO_VALUE;
    uint32_t FValueCounter = 0;
    double FValueSum = 0.0;
    std::vector<TDevPart> FDeviation;
    bool FDevSorted = true;
    double FDevMin = 0.0;
    double FDevMax = 0.0;
    int32_t FWindowSpan = 60000;
    int64_t FTimeAnchor = 0;
    uint32_t FRelativeAnchor = 0;
    int32_t FMaxArrayDuration = 180000;
    bool FCalcDeviation = false;
};

// "hh:nn:ss" of a measuring time in ms; the hours wrap after 24.
[[nodiscard]] QString MeasureTimeText(int64_t elapsedMs);
