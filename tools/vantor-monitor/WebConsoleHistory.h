#pragma once
// The web console's memory of each receiver's meters: the last hour at one
// second, and the last five minutes of frames by total deviation.
//
// History. Per receiver and second, the twelve meter values of the console
// (deviations: the greatest of the second's frames, so a peak between the
// paced frames still shows; the others: the second's last frame), each an
// int16 in a fixed step per quantity (0.1 dBuV, 0.1 %, 0.1 kHz for the
// deviations, 0.01 kHz for pilot and SCA, 0.01 dB, 0.01 dBr: the receiver's
// own resolution, so nothing measured is lost) in a ring of 3,600 seconds,
// with one value kept for "no frame in that second". A receiver costs
// 3,600 x 12 x 2 = 86,400 bytes from its first frame on (none before), so
// 10,000 receivers cost about 864 MB. A frame costs about 100 ns.
//
// Distribution. Per receiver, one histogram of 1 kHz bins (151: the last
// holds 150 kHz and above) per minute in a ring of five, counted in 16 bits
// (saturating; a receiver sends at most ten frames a second): 5 x 151 x 2 +
// 40 = 1,550 bytes. Every basic frame counts, paced or not.
//
// Written on the UI thread, read by the endpoint's threads: one lock, held
// for a frame's few stores or a copy of one receiver's ring.
#include "BasicValues.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

// The console's meters in the order of their JSON keys.
constexpr int WEB_METER_COUNT = 12;
extern const char* const kWebMeterKeys[WEB_METER_COUNT];
// rf dBuV, multipath %, deviations, pilot and SCA kHz, audio dB, mpx dBr;
// NaN where absent.
using TMeterValues = std::array<double, WEB_METER_COUNT>;
[[nodiscard]] TMeterValues NoMeterValues();
// A frame's values in the console's units, from the one conversion the
// metrics and the logs use (BasicValues.h).
[[nodiscard]] TMeterValues MeterValuesOf(const TBasicValues& Values);
// Which of the meters are deviations (the second keeps their greatest).
[[nodiscard]] bool IsDeviationMeter(int Meter);

// One receiver's hour. Not locked: TConsoleHistory locks.
class TMeterHistory {
public:
    static constexpr int SECONDS = 3600;
    static constexpr size_t BYTES = size_t(SECONDS) * WEB_METER_COUNT * sizeof(int16_t);

    // A frame of UnixSecond; a second before the last one written counts as
    // the last one (the clock stepped back).
    void Add(int64_t UnixSecond, const TMeterValues& Values);
    // The values of the second; NaN for none.
    [[nodiscard]] TMeterValues At(int64_t UnixSecond) const;
    // The SECONDS seconds before UnixSecondNow (the last is UnixSecondNow - 1),
    // oldest first, as {"start", "step", "series"}.
    void AppendJson(std::string& Out, int64_t UnixSecondNow) const;
    [[nodiscard]] bool Empty() const { return !FSlots; }
    [[nodiscard]] TMeterHistory Clone() const;

private:
    [[nodiscard]] int16_t* Slot(int64_t UnixSecond) const;
    // SECONDS x WEB_METER_COUNT, made with the first frame.
    std::unique_ptr<int16_t[]> FSlots;
    int64_t FLast = 0;
};

class TDeviationDistribution {
public:
    static constexpr int MINUTES = 5;
    static constexpr int BINS = 151;

    void Add(int64_t UnixMs, double DeviationKHz);
    // The frames of the last MINUTES minutes (the current one included) per bin.
    [[nodiscard]] std::array<uint32_t, BINS> Counts(int64_t UnixMsNow) const;

private:
    struct TMinute {
        int64_t Minute = -1;
        std::array<uint16_t, BINS> Bins{};
    };
    std::array<TMinute, MINUTES> FMinutes;
};

// Every receiver's history and distribution, by store ID.
class TConsoleHistory {
public:
    // One basic frame, as it arrived (every frame, paced or not).
    void AddFrame(uint32_t Id, int64_t UnixMs, const TMeterValues& Values);
    // The values of one second; nothing when the receiver is unknown.
    [[nodiscard]] std::optional<TMeterValues> Sample(uint32_t Id, int64_t UnixSecond) const;
    // /api/history's and /api/distribution's bodies (Known: a receiver the
    // console tracks; an unknown one has no frames, so its series are null).
    [[nodiscard]] std::string HistoryJson(uint32_t Id, int64_t UnixMsNow) const;
    [[nodiscard]] std::string DistributionJson(uint32_t Id, int64_t UnixMsNow) const;

private:
    struct TReceiver {
        TMeterHistory History;
        TDeviationDistribution Distribution;
    };
    mutable std::mutex FLock;
    std::unordered_map<uint32_t, std::unique_ptr<TReceiver>> FReceivers;
};
