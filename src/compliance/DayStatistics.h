#pragma once
// One receiver's statistics for one UTC day, kept from every basic frame for
// the compliance reports: deviation (peak, percentiles, frames and time at or
// over the limit), the receiver's 60 s MPX power per UTC minute, pilot, RF and
// multipath, availability, audio silence, the identity (PI, PS) seen, and what
// was left out because reception was not valid.
//
// Only valid reception counts toward the measurement statistics: RF at or
// above the validity floor (a floor that is not a number makes every frame
// valid). Frames below the floor are counted, with their time, as left out.
//
// Time of a frame: the time since the frame before it, capped at
// MaxFrameGapMs (a frame after a pause stands for no more than that) and
// clipped to the day. The first frame an object sees has no frame before it
// and brings no time; Merge() bridges that gap when the other object's frames
// went just before (see below), and a statistics object continued from its
// file knows its last frame, so either way a day fed in pieces gives what one
// piece would.
//
// Restarts and crashes: the monitor writes Serialize() every minute to a
// temporary file and renames it over the day's file; after a restart it
// continues from Parse() of that file. Each frame is thus counted by exactly
// one process: the frames after the last flush that a crash lost are lost,
// never counted twice. Merge() adds another object's counts for the same day
// (from another process, or from a file written while this one ran); it
// assumes the two saw different frames.
//
// What the day was judged against: the limits and floor the latest frame
// brought (a receiver's settings may change during the day; the report states
// the ones in force at its end) and whether deviations are shown in percent of
// 75 kHz (RBDS). Saved with the rest; a file written before they were kept
// reads back with none (NaN, RDS).
//
// Audio silence: the time of valid frames whose L+R level is below the
// silence level the frame was judged against (the level the silence alarm
// uses), so the report tells how long the programme was dead air while it was
// received well. A frame without a level, or judged against none, is no
// silence. A file written before silence was kept reads back with none (0 ms,
// level NaN).
//
// Memory: sizeof(TDayStatistics) is 16,504 bytes per receiver (deviation
// histogram 8,000 B, RF histogram 4,800 B, per-minute MPX power 2,880 B and
// its over-limit bits 180 B, multipath histogram 404 B, scalars), plus at most
// MaxIdentities x 32 B on the heap for the identity list. Nothing is allocated
// per frame; AddFrame() is a handful of comparisons and increments.
#include "BasicValues.h"

#include <QDate>
#include <QString>

#include <array>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TDayStatistics {
public:
    static constexpr int64_t DayMs = 86'400'000;
    static constexpr int64_t MaxFrameGapMs = 2000;
    // Deviation: 0.1 kHz bins from 0 to 200 kHz; the last bin holds everything
    // above (the peak stays exact).
    static constexpr int DeviationBins = 2000;
    static constexpr double DeviationBinHz = 100.0;
    // RF: 0.1 dB bins from 0 to 120 dBuV, the edge bins holding what is beyond.
    static constexpr int RFBins = 1200;
    static constexpr double RFBinDb = 0.1;
    // Multipath: 0.01 bins from 0 to 1.
    static constexpr int MultipathBins = 101;
    static constexpr int Minutes = 1440;
    // MPX power per minute in 0.01 dB; this value: no frame in that minute.
    static constexpr int16_t NoMPXPower = INT16_MIN;
    static constexpr int MaxIdentities = 32;
    static constexpr int MaxPSLength = 8;

    struct TIdentity {
        int64_t SinceMs = 0; // when this PI and PS were first seen
        int32_t PI = -1;
        std::array<char16_t, MaxPSLength> PS{};
        bool operator==(const TIdentity&) const = default;
    };

    // Day must be valid; an invalid day makes an object that counts nothing.
    explicit TDayStatistics(QDate Day = {});

    [[nodiscard]] QDate Day() const { return FDay; }
    [[nodiscard]] int64_t DayStartMs() const { return FDayStartMs; }

    // Every basic frame while the link is up. Frames outside the day, and
    // frames not after the last one, are ignored.
    // AudioSilenceDb: L+R (AudioSumDb) below it is silence; NaN: none.
    void AddFrame(int64_t UtcMs, const TBasicValues& V, double DeviationLimitHz, double ValidityFloorDbuv,
                  double MPXPowerLimitDbr, double AudioSilenceDb = std::numeric_limits<double>::quiet_NaN());
    // The link was up and measuring (Up) or lost from FromMs to ToMs. Clipped
    // to the day; time already accounted for (up to the latest ToMs seen) is
    // not counted again, so overlapping reports count once.
    void AddLinkTime(int64_t FromMs, int64_t ToMs, bool Up);
    // The identity the receiver decoded at UtcMs; recorded when it differs
    // from the last one recorded. PI -1: not known; PS: its first 8 characters.
    void AddIdentity(int64_t UtcMs, int32_t PI, const QString& PS);

    // Deviations of this receiver are shown in % of 75 kHz (RBDS) or kHz.
    void SetRBDS(bool RBDS) { FRBDS = RBDS; }
    [[nodiscard]] bool RBDS() const { return FRBDS; }
    // The limits the latest frame was judged against; NaN before any frame.
    [[nodiscard]] double DeviationLimitHz() const { return FJudged.DeviationLimitHz; }
    [[nodiscard]] double ValidityFloorDbuv() const { return FJudged.ValidityFloorDbuv; }
    [[nodiscard]] double MPXPowerLimitDbr() const { return FJudged.MPXPowerLimitDbr; }
    [[nodiscard]] double AudioSilenceDb() const { return FJudged.AudioSilenceDb; }

    // Adds Other's counts (same day only; false and nothing changed otherwise).
    // The limits are those of the one whose frames went on later.
    bool Merge(const TDayStatistics& Other);

    [[nodiscard]] std::string Serialize() const;
    // Nothing from a damaged, truncated or out-of-bounds text.
    [[nodiscard]] static std::optional<TDayStatistics> Parse(std::string_view Text);

    bool operator==(const TDayStatistics&) const = default;

    // Frames.
    [[nodiscard]] uint32_t Frames() const { return FFrames; }
    [[nodiscard]] uint32_t ValidFrames() const { return FValidFrames; }
    [[nodiscard]] uint32_t LeftOutFrames() const { return FFrames - FValidFrames; }
    [[nodiscard]] int64_t LeftOutMs() const { return FLeftOutMs; }
    // Deviation (valid frames).
    [[nodiscard]] double PeakDeviationHz() const { return Value(FPeakDeviationHz); }
    // The lower edge of the 0.1 kHz bin holding the Share quantile (0..1):
    // deviations come in 0.1 kHz steps, so this is the quantile itself;
    // NaN without valid frames.
    [[nodiscard]] double DeviationPercentileHz(double Share) const;
    // Counts in 1 kHz bins (index k: k..k+1 kHz), 200 of them.
    [[nodiscard]] std::array<uint32_t, DeviationBins / 10> DeviationHistogram1kHz() const;
    // Counts in the 0.1 kHz bins (index k: k x 0.1 kHz and up).
    [[nodiscard]] const std::array<uint32_t, DeviationBins>& DeviationHistogram() const { return FDeviation; }
    [[nodiscard]] uint32_t FramesOverDeviationLimit() const { return FOverDeviationFrames; }
    [[nodiscard]] double ShareOverDeviationLimit() const;
    [[nodiscard]] int64_t MsOverDeviationLimit() const { return FOverDeviationMs; }
    // MPX power (the receiver's 60 s value at the end of each minute).
    [[nodiscard]] std::optional<double> MPXPowerOfMinute(int Minute) const;
    [[nodiscard]] double MaxMPXPowerDbr() const; // NaN without any
    [[nodiscard]] int WorstMPXMinute() const;    // -1 without any; earliest of equals
    [[nodiscard]] int MPXMinutesOverLimit() const { return static_cast<int>(FMPXOver.count()); }
    // Pilot (valid frames with the pilot detected); NaN without any.
    [[nodiscard]] double PilotMinHz() const { return Value(FPilotMinHz); }
    [[nodiscard]] double PilotMeanHz() const;
    [[nodiscard]] double PilotMaxHz() const { return Value(FPilotMaxHz); }
    // The sum of whole hertz and the frames it is of (a mean over several days).
    [[nodiscard]] int64_t PilotSumHz() const { return FPilotSumHz; }
    [[nodiscard]] uint32_t PilotFrames() const { return FPilotFrames; }
    // RF and multipath (valid frames); NaN without any. Medians are the lower
    // edge of the 0.1 dB (0.01) step holding them.
    [[nodiscard]] double RFMinDbuv() const { return Value(FRFMinDbuv); }
    [[nodiscard]] double RFMedianDbuv() const;
    [[nodiscard]] double MultipathMedian() const;
    [[nodiscard]] double MultipathMax() const { return Value(FMultipathMax); }
    // Counts in the 0.1 dB RF steps (index k: k x 0.1 dBuV) and 0.01 multipath steps.
    [[nodiscard]] const std::array<uint32_t, RFBins>& RFHistogram() const { return FRF; }
    [[nodiscard]] const std::array<uint32_t, MultipathBins>& MultipathHistogram() const { return FMultipath; }
    // Availability.
    [[nodiscard]] int64_t LinkUpMs() const { return FLinkUpMs; }
    [[nodiscard]] int64_t LinkLostMs() const { return FLinkLostMs; }
    [[nodiscard]] int64_t ValidMs() const { return FValidMs; }
    // Audio (valid frames): time with L+R below the silence level.
    [[nodiscard]] int64_t AudioSilenceMs() const { return FAudioSilenceMs; }
    // Identity.
    // In time order; when more changed than fit, the first MaxIdentities - 1
    // and the latest are kept and IdentitiesCut() says so.
    [[nodiscard]] const std::vector<TIdentity>& Identities() const { return FIdentities; }
    [[nodiscard]] bool IdentitiesCut() const { return FIdentitiesCut; }
    [[nodiscard]] static QString PSOf(const TIdentity& I);

private:
    // NaN stands for "none" and equals itself here, so equal days compare equal.
    struct TJudgedBy {
        double DeviationLimitHz = std::numeric_limits<double>::quiet_NaN();
        double ValidityFloorDbuv = std::numeric_limits<double>::quiet_NaN();
        double MPXPowerLimitDbr = std::numeric_limits<double>::quiet_NaN();
        double AudioSilenceDb = std::numeric_limits<double>::quiet_NaN();
        bool operator==(const TJudgedBy& O) const {
            const auto same = [](double A, double B) { return A == B || (std::isnan(A) && std::isnan(B)); };
            return same(DeviationLimitHz, O.DeviationLimitHz) &&
                   same(ValidityFloorDbuv, O.ValidityFloorDbuv) &&
                   same(MPXPowerLimitDbr, O.MPXPowerLimitDbr) && same(AudioSilenceDb, O.AudioSilenceDb);
        }
    };
    struct TFrameClass {
        bool Valid = false;
        bool Over = false;
        bool Silent = false;
        bool operator==(const TFrameClass&) const = default;
    };
    void AddFrameTime(int64_t Ms, TFrameClass C);
    static double Value(double V) { return std::isinf(V) ? std::numeric_limits<double>::quiet_NaN() : V; }

    QDate FDay;
    int64_t FDayStartMs = 0;
    uint32_t FFrames = 0;
    uint32_t FValidFrames = 0;
    int64_t FLeftOutMs = 0;
    int64_t FValidMs = 0;
    int64_t FAudioSilenceMs = 0;
    // The first and last frame this object saw, so a merge can bridge them.
    int64_t FFirstFrameMs = -1;
    TFrameClass FFirstFrame;
    int64_t FLastFrameMs = -1;
    // No value yet: the infinities (so equal objects compare equal).
    double FPeakDeviationHz = -std::numeric_limits<double>::infinity();
    uint32_t FOverDeviationFrames = 0;
    int64_t FOverDeviationMs = 0;
    double FPilotMinHz = std::numeric_limits<double>::infinity();
    double FPilotMaxHz = -std::numeric_limits<double>::infinity();
    int64_t FPilotSumHz = 0; // whole hertz: sums add exactly in any order
    uint32_t FPilotFrames = 0;
    double FRFMinDbuv = std::numeric_limits<double>::infinity();
    double FMultipathMax = -std::numeric_limits<double>::infinity();
    int64_t FLinkUpMs = 0;
    int64_t FLinkLostMs = 0;
    int64_t FLinkAccountedToMs = 0;
    bool FIdentitiesCut = false;
    bool FRBDS = false;
    TJudgedBy FJudged;
    std::array<uint32_t, DeviationBins> FDeviation{};
    std::array<uint32_t, RFBins> FRF{};
    std::array<uint32_t, MultipathBins> FMultipath{};
    std::array<int16_t, Minutes> FMPXPower{};
    std::bitset<Minutes> FMPXOver;
    std::vector<TIdentity> FIdentities;
};

// The memory per receiver the header states.
static_assert(sizeof(TDayStatistics) < 16'600);
