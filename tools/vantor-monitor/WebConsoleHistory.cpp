/*
 * Keeps two rings per receiver: an hour of the twelve meters at one second, each value quantized
 * to int16, and five minutes of per-minute total-deviation histograms. Both rings are indexed by a
 * floor modulo of the time, so negative times still land in the ring. TConsoleHistory holds both
 * behind one lock, keyed by receiver ID. The UI thread adds frames. Readers either copy one ring
 * out under the lock and write JSON after it, or read a few values in place.
 */
#include "WebConsoleHistory.h"

#include "WebConsoleJson.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

const char* const kWebMeterKeys[WEB_METER_COUNT] = {"rf",  "multipath", "dev",   "devPos", "devNeg", "pilot",
                                                    "sca", "left",      "right", "sum",    "diff",   "mpx"};

namespace {

// Steps per unit of each meter, in the order of kWebMeterKeys.
constexpr std::array<double, WEB_METER_COUNT> kHistoryScale = {10,  10,  10,  10,  10,  100,
                                                               100, 100, 100, 100, 100, 100};
// The smallest int16 marks "no sample". Quantize clamps real values to ±32767, so no measurement
// can take this value.
constexpr int16_t kNoSample = std::numeric_limits<int16_t>::min();

// The value is multiplied by the meter's steps per unit and rounded: 54.37 dBuV at scale 10
// becomes 544, and 400 kHz at scale 100 clamps to 32767.
int16_t Quantize(double Value, double Scale) {
    if (!std::isfinite(Value))
        return kNoSample;
    const double q = std::round(Value * Scale);
    return static_cast<int16_t>(std::clamp(q, -32767.0, 32767.0));
}

double Unquantize(int16_t Q, double Scale) {
    return Q == kNoSample ? std::numeric_limits<double>::quiet_NaN() : Q / Scale;
}

// Divides rounding toward minus infinity: FloorDiv(-1, 1000) is -1 where plain division gives 0,
// so the millisecond before second 0 falls in second -1.
int64_t FloorDiv(int64_t A, int64_t B) {
    return A / B - ((A % B != 0) && ((A < 0) != (B < 0)) ? 1 : 0);
}

// The result is in [0, B) for a positive B: FloorMod(-1, 3600) is 3599.
int64_t FloorMod(int64_t A, int64_t B) {
    return A - FloorDiv(A, B) * B;
}

} // namespace

TMeterValues NoMeterValues() {
    TMeterValues v;
    v.fill(std::numeric_limits<double>::quiet_NaN());
    return v;
}

TMeterValues MeterValuesOf(const TBasicValues& V) {
    return {V.RFLevelDbuv,
            V.MultipathRatio * 100.0,
            V.DeviationHz / 1000.0,
            V.DeviationPositiveHz / 1000.0,
            V.DeviationNegativeHz / 1000.0,
            V.PilotHz / 1000.0,
            V.SCAHz / 1000.0,
            V.AudioLeftDb,
            V.AudioRightDb,
            V.AudioSumDb,
            V.AudioDifferenceDb,
            V.MPXPowerDbr};
}

bool IsDeviationMeter(int Meter) {
    return Meter >= 2 && Meter <= 4;
}

// Each second owns WEB_METER_COUNT consecutive int16s at its index modulo SECONDS, so second 3600
// shares the slot of second 0.
int16_t* TMeterHistory::Slot(int64_t UnixSecond) const {
    return FSlots.get() + FloorMod(UnixSecond, SECONDS) * WEB_METER_COUNT;
}

void TMeterHistory::Add(int64_t UnixSecond, const TMeterValues& Values) {
    if (!FSlots) {
        // The ring is allocated on the first frame, filled with "no sample", and that frame's
        // second becomes FLast.
        FSlots = std::make_unique<int16_t[]>(size_t(SECONDS) * WEB_METER_COUNT);
        std::fill_n(FSlots.get(), size_t(SECONDS) * WEB_METER_COUNT, kNoSample);
        FLast = UnixSecond;
    } else if (UnixSecond > FLast) {
        // The seconds between had no frame.
        const int64_t from = std::max(FLast + 1, UnixSecond - SECONDS + 1);
        // Clears every second from FLast + 1 through UnixSecond so that values an hour old are not
        // read as new: FLast 100 and a frame at 103 clear 101 to 103. A jump beyond SECONDS clears
        // only the last SECONDS seconds, which is the whole ring.
        for (int64_t s = from; s <= UnixSecond; ++s)
            std::fill_n(Slot(s), WEB_METER_COUNT, kNoSample);
        FLast = UnixSecond;
    }
    // A frame from a second before FLast is written into FLast's slot.
    int16_t* slot = Slot(FLast);
    for (int m = 0; m < WEB_METER_COUNT; ++m) {
        const int16_t q = Quantize(Values[size_t(m)], kHistoryScale[size_t(m)]);
        // For a deviation meter, a slot that already holds a sample keeps it when the new value is
        // absent or smaller. Other meters are overwritten, even by an absent value.
        if (IsDeviationMeter(m) && slot[m] != kNoSample && (q == kNoSample || q < slot[m]))
            continue;
        slot[m] = q;
    }
}

TMeterHistory TMeterHistory::Clone() const {
    TMeterHistory out;
    out.FLast = FLast;
    if (FSlots) {
        out.FSlots = std::make_unique<int16_t[]>(size_t(SECONDS) * WEB_METER_COUNT);
        std::memcpy(out.FSlots.get(), FSlots.get(), BYTES);
    }
    return out;
}

TMeterValues TMeterHistory::At(int64_t UnixSecond) const {
    TMeterValues out = NoMeterValues();
    // Only FLast - SECONDS + 1 through FLast are in the ring; the slot of an older second now
    // holds a newer one.
    if (!FSlots || UnixSecond > FLast || UnixSecond <= FLast - SECONDS)
        return out;
    const int16_t* slot = Slot(UnixSecond);
    for (int m = 0; m < WEB_METER_COUNT; ++m)
        out[size_t(m)] = Unquantize(slot[m], kHistoryScale[size_t(m)]);
    return out;
}

void TMeterHistory::AppendJson(std::string& Out, int64_t UnixSecondNow) const {
    const int64_t first = UnixSecondNow - SECONDS;
    TJsonWriter w(Out);
    // start is in milliseconds: with UnixSecondNow 10000, start is 6,400,000 and each series has
    // 3600 values, for seconds 6400 to 9999.
    w.BeginObject().Key("start").Integer(first * 1000).Key("step").Integer(1000).Key("series").BeginObject();
    for (int m = 0; m < WEB_METER_COUNT; ++m) {
        w.Key(kWebMeterKeys[m]).BeginArray();
        for (int64_t s = first; s < UnixSecondNow; ++s) {
            // Seconds after FLast or older than the ring come out null, and an empty history never
            // touches the slots.
            const bool held = FSlots && s <= FLast && s > FLast - SECONDS;
            w.Number(held ? Unquantize(Slot(s)[m], kHistoryScale[size_t(m)])
                          : std::numeric_limits<double>::quiet_NaN());
        }
        w.EndArray();
    }
    w.EndObject().EndObject();
}

void TDeviationDistribution::Add(int64_t UnixMs, double DeviationKHz) {
    if (!std::isfinite(DeviationKHz))
        return;
    // FloorDiv and FloorMod place minute m in slot m mod 5, so minute 12 shares slot 2 with minute
    // 7.
    const int64_t minute = FloorDiv(UnixMs, 60000);
    TMinute& m = FMinutes[size_t(FloorMod(minute, MINUTES))];
    // A slot still holding an older minute is zeroed before this frame is counted in it.
    if (m.Minute != minute) {
        m.Minute = minute;
        m.Bins.fill(0);
    }
    // Zero or negative values go to bin 0, 75.4 kHz goes to bin 75, and 200 kHz goes to the last
    // bin, 150.
    const int bin =
        DeviationKHz <= 0 ? 0 : static_cast<int>(std::min<double>(std::floor(DeviationKHz), BINS - 1));
    uint16_t& count = m.Bins[size_t(bin)];
    // The count saturates at 65535 instead of wrapping.
    if (count < std::numeric_limits<uint16_t>::max())
        ++count;
}

std::array<uint32_t, TDeviationDistribution::BINS> TDeviationDistribution::Counts(int64_t UnixMsNow) const {
    std::array<uint32_t, BINS> out{};
    const int64_t now = FloorDiv(UnixMsNow, 60000);
    // Sums the minutes in (now - MINUTES, now]; stale slots are skipped, and so are unused slots,
    // whose Minute is -1.
    for (const TMinute& m : FMinutes)
        if (m.Minute > now - MINUTES && m.Minute <= now)
            for (size_t b = 0; b < BINS; ++b)
                out[b] += m.Bins[b];
    return out;
}

void TConsoleHistory::AddFrame(uint32_t Id, int64_t UnixMs, const TMeterValues& Values) {
    const std::lock_guard lock(FLock);
    std::unique_ptr<TReceiver>& r = FReceivers[Id];
    if (!r)
        r = std::make_unique<TReceiver>();
    // A receiver's entry is made on its first frame. Values[2] is the "dev" meter, the total
    // deviation.
    r->History.Add(FloorDiv(UnixMs, 1000), Values);
    r->Distribution.Add(UnixMs, Values[2]);
}

std::optional<TMeterValues> TConsoleHistory::Sample(uint32_t Id, int64_t UnixSecond) const {
    const std::lock_guard lock(FLock);
    const auto it = FReceivers.find(Id);
    if (it == FReceivers.end())
        return std::nullopt;
    return it->second->History.At(UnixSecond);
}

std::string TConsoleHistory::HistoryJson(uint32_t Id, int64_t UnixMsNow) const {
    // A copy of the ring under the lock; the text is written outside it.
    TMeterHistory copy;
    {
        const std::lock_guard lock(FLock);
        const auto it = FReceivers.find(Id);
        // An unknown receiver leaves copy empty, so every series comes out null.
        if (it != FReceivers.end())
            copy = it->second->History.Clone();
    }
    std::string out;
    // Reserves room for twelve series of 3600 numbers each.
    out.reserve(200000);
    copy.AppendJson(out, FloorDiv(UnixMsNow, 1000));
    return out;
}

std::string TConsoleHistory::DistributionJson(uint32_t Id, int64_t UnixMsNow) const {
    std::array<uint32_t, TDeviationDistribution::BINS> counts{};
    {
        const std::lock_guard lock(FLock);
        const auto it = FReceivers.find(Id);
        if (it != FReceivers.end())
            counts = it->second->Distribution.Counts(UnixMsNow);
    }
    std::string out;
    TJsonWriter w(out);
    w.BeginObject().Key("minutes").Integer(TDeviationDistribution::MINUTES).Key("binKHz").Integer(1);
    w.Key("counts").BeginArray();
    for (const uint32_t c : counts)
        w.Integer(c);
    w.EndArray().EndObject();
    return out;
}
