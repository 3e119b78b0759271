/*
 * Gathers one receiver's statistics for one UTC day from frames, link intervals and identity
 * changes, and derives the day's figures from them. Frames must come in strictly increasing time:
 * each frame after the first brings the gap since the one before, capped and judged by that later
 * frame's class. Merge joins the partial days kept by separate processes as if one had seen every
 * frame. Serialize writes a line-based text ended by a checksum, and Parse reads it back,
 * rejecting any line, order or value out of range.
 */
#include "DayStatistics.h"

#include "QuantileBin.h"

#include <QDateTime>

#include <algorithm>
#include <charconv>

namespace {

// Index of V's step of Width in [0, Count): steps beyond either end go to the
// end's step. A small allowance keeps a value that is a whole number of steps
// (read in decimal, stored in binary) in its own step.
int DayStatsBinOf(double V, double Width, int Count) {
    // Without the allowance, 0.3 / 0.1 may give 2.9999999 and land in step 2; with it, in step 3.
    const double i = std::floor(V / Width + 1e-6);
    // Written as a negation so that NaN, which fails every comparison, also goes to step 0.
    if (!(i >= 0)) {
        return 0;
    }
    return i >= Count ? Count - 1 : static_cast<int>(i);
}

uint32_t DayStatsAddCounts(uint32_t A, uint32_t B) {
    // Adds with saturation: UINT32_MAX plus 5 stays UINT32_MAX.
    const uint64_t s = uint64_t(A) + B;
    return s > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(s);
}

uint64_t DayStatsChecksum(std::string_view Text) {
    uint64_t h = 0xcbf29ce484222325ull; // FNV-1a
    for (unsigned char c : Text) {
        h = (h ^ c) * 0x100000001b3ull;
    }
    return h;
}

constexpr std::string_view DayStatsMagic = "vantor-day-statistics 1";
// A limit that is not a number (none).
constexpr std::string_view DayStatsNone = "none";
// Far above any real day's text (about 40 kB with every bin in use).
constexpr size_t DayStatsMaxText = 1 << 20;
// Times merged from processes that overlapped may pass a day; far below overflow.
constexpr int64_t DayStatsMaxMs = int64_t(1) << 50;

// to_chars writes no terminator, so only the characters up to the returned end are appended.
void DayStatsPut(std::string& Out, int64_t V) {
    char b[24];
    Out.append(b, std::to_chars(b, b + sizeof b, V).ptr);
}

void DayStatsPutDouble(std::string& Out, double V) {
    char b[40];
    // Without a format, to_chars writes the shortest text that reads back as the same double, so a
    // value passes through Serialize and Parse unchanged.
    Out.append(b, std::to_chars(b, b + sizeof b, V).ptr);
}

// Reads one line's words in order; any misfit marks the reader failed.
class TDayStatsLine {
public:
    explicit TDayStatsLine(std::string_view Line) : FRest(Line) {}

    // Words are split at single spaces: two spaces in a row give an empty word, which fails, as
    // does reading past the end.
    std::string_view Word() {
        if (FRest.empty()) {
            Failed = true;
            return {};
        }
        const size_t end = FRest.find(' ');
        const std::string_view w = FRest.substr(0, end);
        FRest = end == std::string_view::npos ? std::string_view{} : FRest.substr(end + 1);
        if (w.empty()) {
            Failed = true;
        }
        return w;
    }
    bool Expect(std::string_view Key) {
        if (Word() != Key) {
            Failed = true;
        }
        return !Failed;
    }
    // On failure Min is returned, so callers keep an in-range value and check Failed once the line
    // is read.
    int64_t Int(int64_t Min, int64_t Max) {
        const std::string_view w = Word();
        int64_t v = 0;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        if (r.ec != std::errc{} || r.ptr != w.data() + w.size() || v < Min || v > Max) {
            Failed = true;
            return Min;
        }
        return v;
    }
    // A number, or the infinity marking "no value".
    double Double() {
        const std::string_view w = Word();
        double v = 0;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), v);
        if (r.ec != std::errc{} || r.ptr != w.data() + w.size() || std::isnan(v)) {
            Failed = true;
            return 0;
        }
        return v;
    }
    // A number, or "none" for NaN.
    double DoubleOrNone() {
        // "none" counts only as a whole word: "nonex" goes on to Double and fails there.
        if (FRest.starts_with(DayStatsNone) &&
            (FRest.size() == DayStatsNone.size() || FRest[DayStatsNone.size()] == ' ')) {
            Word();
            return std::numeric_limits<double>::quiet_NaN();
        }
        return Double();
    }
    bool AtEnd() const { return FRest.empty(); }
    bool Failed = false;

private:
    std::string_view FRest;
};

} // namespace

// Only a valid day gets a start time; with an invalid day every Add call returns at once. Every
// minute starts as not measured.
TDayStatistics::TDayStatistics(QDate Day) : FDay(Day) {
    if (FDay.isValid()) {
        FDayStartMs = QDateTime(FDay, QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    }
    FMPXPower.fill(NoMPXPower);
}

// Time is split by class: invalid time is left out, and over-limit and silent time are parts of
// valid time, so neither exceeds FValidMs, as Parse checks.
void TDayStatistics::AddFrameTime(int64_t Ms, TFrameClass C) {
    if (!C.Valid) {
        FLeftOutMs += Ms;
        return;
    }
    FValidMs += Ms;
    if (C.Over) {
        FOverDeviationMs += Ms;
    }
    if (C.Silent) {
        FAudioSilenceMs += Ms;
    }
}

void TDayStatistics::AddFrame(int64_t UtcMs, const TBasicValues& V, double DeviationLimitHz,
                              double ValidityFloorDbuv, double MPXPowerLimitDbr, double AudioSilenceDb) {
    const int64_t t = UtcMs - FDayStartMs;
    // Frames outside the day, or not later than the last frame, are ignored; a repeated timestamp
    // therefore counts once.
    if (!FDay.isValid() || t < 0 || t >= DayMs || (FLastFrameMs >= 0 && UtcMs <= FLastFrameMs)) {
        return;
    }
    TFrameClass c;
    c.Valid = std::isnan(ValidityFloorDbuv) || V.RFLevelDbuv >= ValidityFloorDbuv;
    // A limit of zero or none: nothing is over it.
    c.Over = c.Valid && DeviationLimitHz > 0 && V.DeviationHz >= DeviationLimitHz;
    // NaN on either side compares false: no level or no silence level, no silence.
    c.Silent = c.Valid && V.AudioSumDb < AudioSilenceDb;
    if (FLastFrameMs >= 0) {
        // The first frame brings no time; its class is kept so Merge can judge the gap in front of
        // it by it.
        AddFrameTime(std::min(UtcMs - FLastFrameMs, MaxFrameGapMs), c);
    } else {
        FFirstFrameMs = UtcMs;
        FFirstFrame = c;
    }
    FLastFrameMs = UtcMs;
    // The limits kept are those of the latest frame, even when an earlier frame used other ones.
    FJudged = {DeviationLimitHz, ValidityFloorDbuv, MPXPowerLimitDbr, AudioSilenceDb};
    ++FFrames;
    if (!c.Valid) {
        return;
    }
    ++FValidFrames;
    if (!std::isnan(V.DeviationHz)) {
        FPeakDeviationHz = std::max(FPeakDeviationHz, V.DeviationHz);
        ++FDeviation[DayStatsBinOf(V.DeviationHz, DeviationBinHz, DeviationBins)];
    }
    if (c.Over) {
        ++FOverDeviationFrames;
    }
    if (std::isfinite(V.MPXPowerDbr)) {
        // The minute is 0..1439 within the day; the value is stored in hundredths of a dBr, -1.234
        // dBr becoming -123, and a later frame in the same minute overwrites it.
        const int minute = static_cast<int>(t / 60000);
        FMPXPower[minute] =
            static_cast<int16_t>(std::clamp(std::lround(V.MPXPowerDbr * 100), -32767l, 32767l));
        FMPXOver[minute] = V.MPXPowerDbr > MPXPowerLimitDbr;
    }
    if (V.Stereo && std::isfinite(V.PilotHz)) {
        FPilotMinHz = std::min(FPilotMinHz, V.PilotHz);
        FPilotMaxHz = std::max(FPilotMaxHz, V.PilotHz);
        // Each pilot value is rounded to a whole hertz before it is added, so the mean is that of
        // the rounded values.
        FPilotSumHz += std::llround(V.PilotHz);
        ++FPilotFrames;
    }
    if (std::isfinite(V.RFLevelDbuv)) {
        FRFMinDbuv = std::min(FRFMinDbuv, V.RFLevelDbuv);
        ++FRF[DayStatsBinOf(V.RFLevelDbuv, RFBinDb, RFBins)];
    }
    if (std::isfinite(V.MultipathRatio)) {
        FMultipathMax = std::max(FMultipathMax, V.MultipathRatio);
        ++FMultipath[DayStatsBinOf(V.MultipathRatio, 0.01, MultipathBins)];
    }
}

void TDayStatistics::AddLinkTime(int64_t FromMs, int64_t ToMs, bool Up) {
    if (!FDay.isValid()) {
        return;
    }
    // Starting at the time already counted keeps overlapping intervals from counting twice: 10..20
    // and then 15..30 add 10 and then 10 ms.
    const int64_t from = std::max({FromMs, FDayStartMs, FLinkAccountedToMs});
    const int64_t to = std::min(ToMs, FDayStartMs + DayMs);
    if (to <= from) {
        return;
    }
    (Up ? FLinkUpMs : FLinkLostMs) += to - from;
    FLinkAccountedToMs = to;
}

void TDayStatistics::AddIdentity(int64_t UtcMs, int32_t PI, const QString& PS) {
    const int64_t t = UtcMs - FDayStartMs;
    if (!FDay.isValid() || t < 0 || t >= DayMs) {
        return;
    }
    TIdentity id;
    id.SinceMs = UtcMs;
    // Any negative PI means not known; others keep their low 16 bits.
    id.PI = PI < 0 ? -1 : PI & 0xffff;
    for (int i = 0; i < MaxPSLength && i < PS.size(); ++i) {
        id.PS[i] = PS[i].unicode();
    }
    if (!FIdentities.empty()) {
        const TIdentity& last = FIdentities.back();
        // An identity older than the last one kept, or the same as it, is ignored.
        if (UtcMs < last.SinceMs || (last.PI == id.PI && last.PS == id.PS)) {
            return;
        }
    }
    // When the list is full the last entry is replaced, so the earliest changes and the latest
    // identity are kept.
    if (static_cast<int>(FIdentities.size()) < MaxIdentities) {
        FIdentities.push_back(id);
    } else {
        FIdentities.back() = id;
        FIdentitiesCut = true;
    }
}

// The PS ends at the first zero unit.
QString TDayStatistics::PSOf(const TIdentity& I) {
    QString s;
    for (char16_t c : I.PS) {
        if (c == 0) {
            break;
        }
        s += QChar(c);
    }
    return s;
}

bool TDayStatistics::Merge(const TDayStatistics& O) {
    // Only statistics of the same day merge; a different day leaves this one as it was and returns
    // false.
    if (O.FDay != FDay) {
        return false;
    }
    // When only this one has no frames, the other's frame edges and limits are taken as they are.
    if (O.FFrames == 0) {
        // Only time and identities to add.
    } else if (FFrames == 0) {
        FFirstFrameMs = O.FFirstFrameMs;
        FFirstFrame = O.FFirstFrame;
        FLastFrameMs = O.FLastFrameMs;
        FJudged = O.FJudged;
    } else {
        if (O.FLastFrameMs > FLastFrameMs) {
            FJudged = O.FJudged;
        }
        // The first frame after the other's last brings the time between them,
        // as it would have in one process.
        if (O.FFirstFrameMs > FLastFrameMs) {
            // Ranges that do not overlap are joined by the gap between them: a last frame at
            // 10:00:00 and the other's first at 10:00:01 add 1000 ms, judged by the later frame.
            // Overlapping ranges add nothing.
            AddFrameTime(std::min(O.FFirstFrameMs - FLastFrameMs, MaxFrameGapMs), O.FFirstFrame);
        } else if (FFirstFrameMs > O.FLastFrameMs) {
            AddFrameTime(std::min(FFirstFrameMs - O.FLastFrameMs, MaxFrameGapMs), FFirstFrame);
        }
        // A shared minute keeps the value of the one whose frames went on later.
        if (O.FLastFrameMs > FLastFrameMs) {
            for (int m = 0; m < Minutes; ++m) {
                if (O.FMPXPower[m] != NoMPXPower) {
                    FMPXPower[m] = O.FMPXPower[m];
                    FMPXOver[m] = O.FMPXOver[m];
                }
            }
        } else {
            // This one went on later, so the other only fills minutes this one has not measured.
            for (int m = 0; m < Minutes; ++m) {
                if (FMPXPower[m] == NoMPXPower && O.FMPXPower[m] != NoMPXPower) {
                    FMPXPower[m] = O.FMPXPower[m];
                    FMPXOver[m] = O.FMPXOver[m];
                }
            }
        }
        if (O.FFirstFrameMs < FFirstFrameMs) {
            FFirstFrameMs = O.FFirstFrameMs;
            FFirstFrame = O.FFirstFrame;
        }
        FLastFrameMs = std::max(FLastFrameMs, O.FLastFrameMs);
    }
    // Frame counts are not yet added here, so this still means this one had no frames: the other's
    // minutes are taken whole.
    if (FFrames == 0) {
        FMPXPower = O.FMPXPower;
        FMPXOver = O.FMPXOver;
    }
    FFrames = DayStatsAddCounts(FFrames, O.FFrames);
    FValidFrames = DayStatsAddCounts(FValidFrames, O.FValidFrames);
    FLeftOutMs += O.FLeftOutMs;
    FValidMs += O.FValidMs;
    FAudioSilenceMs += O.FAudioSilenceMs;
    FPeakDeviationHz = std::max(FPeakDeviationHz, O.FPeakDeviationHz);
    FOverDeviationFrames = DayStatsAddCounts(FOverDeviationFrames, O.FOverDeviationFrames);
    FOverDeviationMs += O.FOverDeviationMs;
    FPilotMinHz = std::min(FPilotMinHz, O.FPilotMinHz);
    FPilotMaxHz = std::max(FPilotMaxHz, O.FPilotMaxHz);
    FPilotSumHz += O.FPilotSumHz;
    FPilotFrames = DayStatsAddCounts(FPilotFrames, O.FPilotFrames);
    FRFMinDbuv = std::min(FRFMinDbuv, O.FRFMinDbuv);
    FMultipathMax = std::max(FMultipathMax, O.FMultipathMax);
    FLinkUpMs += O.FLinkUpMs;
    FLinkLostMs += O.FLinkLostMs;
    FLinkAccountedToMs = std::max(FLinkAccountedToMs, O.FLinkAccountedToMs);
    for (int i = 0; i < DeviationBins; ++i) {
        FDeviation[i] = DayStatsAddCounts(FDeviation[i], O.FDeviation[i]);
    }
    for (int i = 0; i < RFBins; ++i) {
        FRF[i] = DayStatsAddCounts(FRF[i], O.FRF[i]);
    }
    for (int i = 0; i < MultipathBins; ++i) {
        FMultipath[i] = DayStatsAddCounts(FMultipath[i], O.FMultipath[i]);
    }
    // Identities by time; the same identity again right after itself is no change.
    std::vector<TIdentity> all = FIdentities;
    all.insert(all.end(), O.FIdentities.begin(), O.FIdentities.end());
    std::stable_sort(all.begin(), all.end(),
                     [](const TIdentity& A, const TIdentity& B) { return A.SinceMs < B.SinceMs; });
    std::vector<TIdentity> kept;
    for (const TIdentity& id : all) {
        if (!kept.empty() && kept.back().PI == id.PI && kept.back().PS == id.PS) {
            continue;
        }
        kept.push_back(id);
    }
    FIdentitiesCut = FIdentitiesCut || O.FIdentitiesCut;
    FRBDS = FRBDS || O.FRBDS;
    if (static_cast<int>(kept.size()) > MaxIdentities) {
        // Over the limit, the first MaxIdentities - 1 entries and the very last are kept, the same
        // rule as AddIdentity's.
        kept.erase(kept.begin() + (MaxIdentities - 1), kept.end() - 1);
        FIdentitiesCut = true;
    }
    FIdentities = std::move(kept);
    return true;
}

// A negative bin means no deviation counted, giving NaN. Otherwise the result is the bin's lower
// edge; the top bin also holds every value above it, so the peak is taken when it is higher.
double TDayStatistics::DeviationPercentileHz(double Share) const {
    const int bin = QuantileBin(FDeviation, Share);
    if (bin < 0) {
        return std::numeric_limits<double>::quiet_NaN();
    }
    return bin == DeviationBins - 1 ? std::max(bin * DeviationBinHz, FPeakDeviationHz) : bin * DeviationBinHz;
}

// Each ten consecutive bins add up, with saturation, into one element of the result.
std::array<uint32_t, TDayStatistics::DeviationBins / 10> TDayStatistics::DeviationHistogram1kHz() const {
    std::array<uint32_t, DeviationBins / 10> out{};
    for (int i = 0; i < DeviationBins; ++i) {
        out[i / 10] = DayStatsAddCounts(out[i / 10], FDeviation[i]);
    }
    return out;
}

// NaN rather than a division by zero when no frame was valid.
double TDayStatistics::ShareOverDeviationLimit() const {
    return FValidFrames == 0 ? std::numeric_limits<double>::quiet_NaN()
                             : double(FOverDeviationFrames) / double(FValidFrames);
}

std::optional<double> TDayStatistics::MPXPowerOfMinute(int Minute) const {
    if (Minute < 0 || Minute >= Minutes || FMPXPower[Minute] == NoMPXPower) {
        return std::nullopt;
    }
    return FMPXPower[Minute] / 100.0;
}

// On equal values the earliest minute is kept, because only a strictly greater value replaces it.
int TDayStatistics::WorstMPXMinute() const {
    int worst = -1;
    for (int m = 0; m < Minutes; ++m) {
        if (FMPXPower[m] != NoMPXPower && (worst < 0 || FMPXPower[m] > FMPXPower[worst])) {
            worst = m;
        }
    }
    return worst;
}

double TDayStatistics::MaxMPXPowerDbr() const {
    const int m = WorstMPXMinute();
    return m < 0 ? std::numeric_limits<double>::quiet_NaN() : FMPXPower[m] / 100.0;
}

double TDayStatistics::PilotMeanHz() const {
    return FPilotFrames == 0 ? std::numeric_limits<double>::quiet_NaN() : double(FPilotSumHz) / FPilotFrames;
}

// Bin to the lower edge of its 0.1 dBuV step; the multipath median below uses steps of 0.01.
double TDayStatistics::RFMedianDbuv() const {
    const int bin = QuantileBin(FRF, 0.5);
    return bin < 0 ? std::numeric_limits<double>::quiet_NaN() : bin / 10.0;
}

double TDayStatistics::MultipathMedian() const {
    const int bin = QuantileBin(FMultipath, 0.5);
    return bin < 0 ? std::numeric_limits<double>::quiet_NaN() : bin / 100.0;
}

// The text: one line per part, in a fixed order, histograms as the bins in
// use ("index:count"), the last line the checksum of all before it.
std::string TDayStatistics::Serialize() const {
    // The line order below must match Parse's reading order exactly.
    std::string s;
    s.reserve(4096);
    s += DayStatsMagic;
    s += "\nday ";
    s += FDay.toString(Qt::ISODate).toStdString();
    const auto line = [&s](const char* Key, std::initializer_list<int64_t> Values) {
        s += '\n';
        s += Key;
        for (int64_t v : Values) {
            s += ' ';
            DayStatsPut(s, v);
        }
    };
    line("frames", {FFrames, FValidFrames, FOverDeviationFrames, FPilotFrames});
    line("ms", {FLeftOutMs, FValidMs, FOverDeviationMs, FLinkUpMs, FLinkLostMs, FLinkAccountedToMs});
    // The first frame's flags are written as 0 or 1 through the same integer writer.
    line("edges", {FFirstFrameMs, FFirstFrame.Valid, FFirstFrame.Over, FLastFrameMs, FPilotSumHz});
    s += "\nvalues";
    for (double v : {FPeakDeviationHz, FPilotMinHz, FPilotMaxHz, FRFMinDbuv, FMultipathMax}) {
        s += ' ';
        DayStatsPutDouble(s, v);
    }
    // A NaN limit is written as the word "none"; the mode ends the line.
    s += "\njudged";
    for (double v : {FJudged.DeviationLimitHz, FJudged.ValidityFloorDbuv, FJudged.MPXPowerLimitDbr}) {
        s += ' ';
        if (std::isnan(v)) {
            s += DayStatsNone;
        } else {
            DayStatsPutDouble(s, v);
        }
    }
    s += FRBDS ? " rbds" : " rds";
    // Audio silence: its own line, so files written before it read back.
    s += "\nsilence ";
    DayStatsPut(s, FAudioSilenceMs);
    s += FFirstFrame.Silent ? " 1 " : " 0 ";
    if (std::isnan(FJudged.AudioSilenceDb)) {
        s += DayStatsNone;
    } else {
        DayStatsPutDouble(s, FJudged.AudioSilenceDb);
    }
    const auto bins = [&s](const char* Key, const auto& Bins) {
        s += '\n';
        s += Key;
        for (size_t i = 0; i < Bins.size(); ++i) {
            if (Bins[i] != 0) {
                s += ' ';
                DayStatsPut(s, int64_t(i));
                s += ':';
                DayStatsPut(s, Bins[i]);
            }
        }
    };
    bins("deviation", FDeviation);
    bins("rf", FRF);
    bins("multipath", FMultipath);
    s += "\nmpx";
    for (int m = 0; m < Minutes; ++m) {
        if (FMPXPower[m] != NoMPXPower) {
            s += ' ';
            DayStatsPut(s, m);
            s += ':';
            DayStatsPut(s, FMPXPower[m]);
            s += ':';
            s += FMPXOver[m] ? '1' : '0';
        }
    }
    // The count of identities comes first so Parse knows how many id lines follow. Each id line
    // holds every PS unit, zeros included, so it has a fixed length.
    line("identities", {int64_t(FIdentities.size()), FIdentitiesCut});
    for (const TIdentity& id : FIdentities) {
        line("id", {id.SinceMs, id.PI});
        for (char16_t c : id.PS) {
            s += ' ';
            DayStatsPut(s, c);
        }
    }
    s += '\n';
    char sum[17];
    // In base 16, to_chars writes at most 16 lowercase digits for a 64-bit value, without leading
    // zeros. The sum covers everything before the checksum line, including its line end.
    const auto end = std::to_chars(sum, sum + 16, DayStatsChecksum(s), 16).ptr;
    s += "checksum ";
    s.append(sum, end);
    s += '\n';
    return s;
}

std::optional<TDayStatistics> TDayStatistics::Parse(std::string_view Text) {
    // Too long, empty or not ended by a line end: rejected before reading anything.
    if (Text.size() > DayStatsMaxText || Text.empty() || Text.back() != '\n') {
        return std::nullopt;
    }
    // The search starts before the final line end, so it finds the end of the line before the
    // checksum line.
    const size_t sumAt = Text.rfind('\n', Text.size() - 2);
    if (sumAt == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view body = Text.substr(0, sumAt + 1);
    {
        // The checksum line without its own line end.
        TDayStatsLine l(Text.substr(sumAt + 1, Text.size() - sumAt - 2));
        l.Expect("checksum");
        const std::string_view w = l.Word();
        uint64_t sum = 0;
        const auto r = std::from_chars(w.data(), w.data() + w.size(), sum, 16);
        if (l.Failed || !l.AtEnd() || r.ec != std::errc{} || r.ptr != w.data() + w.size() ||
            sum != DayStatsChecksum(body)) {
            return std::nullopt;
        }
    }
    std::string_view rest = body;
    const auto nextLine = [&rest]() {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        return line;
    };
    if (nextLine() != DayStatsMagic) {
        return std::nullopt;
    }
    bool ok = true;
    // A line passes only when nothing failed and every word was read; ok keeps the first failure
    // for the rest of the text.
    const auto done = [&ok](TDayStatsLine& L) { ok = ok && !L.Failed && L.AtEnd(); };
    TDayStatsLine dayLine(nextLine());
    dayLine.Expect("day");
    const std::string_view dayText = dayLine.Word();
    done(dayLine);
    const QDate day =
        QDate::fromString(QString::fromLatin1(dayText.data(), qsizetype(dayText.size())), Qt::ISODate);
    if (!ok || !day.isValid()) {
        return std::nullopt;
    }
    TDayStatistics d(day);
    const int64_t lo = d.FDayStartMs, hi = d.FDayStartMs + DayMs;
    constexpr int64_t maxCount = UINT32_MAX;
    {
        TDayStatsLine l(nextLine());
        l.Expect("frames");
        // Each count is bounded by the one it is part of: valid frames by frames, over-limit and
        // pilot frames by valid frames.
        d.FFrames = uint32_t(l.Int(0, maxCount));
        d.FValidFrames = uint32_t(l.Int(0, d.FFrames));
        d.FOverDeviationFrames = uint32_t(l.Int(0, d.FValidFrames));
        d.FPilotFrames = uint32_t(l.Int(0, d.FValidFrames));
        done(l);
    }
    {
        TDayStatsLine l(nextLine());
        l.Expect("ms");
        d.FLeftOutMs = l.Int(0, DayStatsMaxMs);
        d.FValidMs = l.Int(0, DayStatsMaxMs);
        d.FOverDeviationMs = l.Int(0, d.FValidMs);
        d.FLinkUpMs = l.Int(0, DayStatsMaxMs);
        d.FLinkLostMs = l.Int(0, DayStatsMaxMs);
        d.FLinkAccountedToMs = l.Int(0, hi);
        done(l);
    }
    {
        TDayStatsLine l(nextLine());
        l.Expect("edges");
        // With frames, the first frame lies within the day and the last is not before it; without
        // frames, both must be exactly -1.
        d.FFirstFrameMs = l.Int(d.FFrames ? lo : -1, d.FFrames ? hi - 1 : -1);
        d.FFirstFrame.Valid = l.Int(0, 1) != 0;
        d.FFirstFrame.Over = l.Int(0, 1) != 0;
        d.FLastFrameMs = l.Int(d.FFrames ? d.FFirstFrameMs : -1, d.FFrames ? hi - 1 : -1);
        // Within ±2^52 the sum stays exact when PilotMeanHz turns it into a double.
        d.FPilotSumHz = l.Int(-(int64_t(1) << 52), int64_t(1) << 52);
        done(l);
    }
    {
        TDayStatsLine l(nextLine());
        l.Expect("values");
        for (double* v :
             {&d.FPeakDeviationHz, &d.FPilotMinHz, &d.FPilotMaxHz, &d.FRFMinDbuv, &d.FMultipathMax}) {
            *v = l.Double();
        }
        done(l);
    }
    // What the day was judged against: absent from files written before it was kept.
    if (rest.starts_with("judged ")) {
        TDayStatsLine l(nextLine());
        l.Expect("judged");
        for (double* v :
             {&d.FJudged.DeviationLimitHz, &d.FJudged.ValidityFloorDbuv, &d.FJudged.MPXPowerLimitDbr}) {
            *v = l.DoubleOrNone();
        }
        const std::string_view mode = l.Word();
        d.FRBDS = mode == "rbds";
        // Any mode other than the two written by Serialize makes the text fail.
        ok = ok && (mode == "rbds" || mode == "rds");
        done(l);
    }
    // Audio silence: absent from files written before it was kept (none then).
    if (rest.starts_with("silence ")) {
        TDayStatsLine l(nextLine());
        l.Expect("silence");
        d.FAudioSilenceMs = l.Int(0, d.FValidMs);
        d.FFirstFrame.Silent = l.Int(0, 1) != 0;
        d.FJudged.AudioSilenceDb = l.DoubleOrNone();
        // A silent first frame must also be valid, as AddFrame only marks valid frames silent.
        ok = ok && (!d.FFirstFrame.Silent || d.FFirstFrame.Valid);
        done(l);
    }
    const auto bins = [&](const char* Key, auto& Bins) {
        TDayStatsLine l(nextLine());
        l.Expect(Key);
        int64_t next = 0;
        while (ok && !l.Failed && !l.AtEnd()) {
            const std::string_view w = l.Word();
            const size_t colon = w.find(':');
            TDayStatsLine pair(colon == std::string_view::npos ? std::string_view{}
                                                               : std::string_view(w.data(), colon));
            TDayStatsLine count(colon == std::string_view::npos ? std::string_view{} : w.substr(colon + 1));
            // Indexes must rise strictly, so a repeated or lower bin fails; counts start at 1
            // because empty bins are never written. A word without a colon gives empty texts,
            // which fail.
            const int64_t i = pair.Int(next, int64_t(Bins.size()) - 1);
            const int64_t c = count.Int(1, maxCount);
            ok = ok && !pair.Failed && !count.Failed;
            if (ok) {
                Bins[size_t(i)] = uint32_t(c);
                next = i + 1;
            }
        }
        done(l);
    };
    bins("deviation", d.FDeviation);
    bins("rf", d.FRF);
    bins("multipath", d.FMultipath);
    {
        TDayStatsLine l(nextLine());
        l.Expect("mpx");
        int64_t next = 0;
        while (ok && !l.Failed && !l.AtEnd()) {
            const std::string_view w = l.Word();
            const size_t a = w.find(':');
            const size_t b = a == std::string_view::npos ? a : w.find(':', a + 1);
            if (b == std::string_view::npos) {
                ok = false;
                break;
            }
            TDayStatsLine m(w.substr(0, a)), v(w.substr(a + 1, b - a - 1)), over(w.substr(b + 1));
            const int64_t minute = m.Int(next, Minutes - 1);
            // The same range AddFrame clamps the stored values to.
            const int64_t value = v.Int(-32767, 32767);
            const int64_t isOver = over.Int(0, 1);
            ok = ok && !m.Failed && !v.Failed && !over.Failed;
            if (ok) {
                d.FMPXPower[size_t(minute)] = int16_t(value);
                d.FMPXOver[size_t(minute)] = isOver != 0;
                next = minute + 1;
            }
        }
        done(l);
    }
    int64_t identities = 0;
    {
        TDayStatsLine l(nextLine());
        l.Expect("identities");
        // No more identities than AddIdentity and Merge keep.
        identities = l.Int(0, MaxIdentities);
        d.FIdentitiesCut = l.Int(0, 1) != 0;
        done(l);
    }
    for (int64_t i = 0; ok && i < identities; ++i) {
        TDayStatsLine l(nextLine());
        l.Expect("id");
        TIdentity id;
        // Times must not go back and must lie within the day.
        id.SinceMs = l.Int(d.FIdentities.empty() ? lo : d.FIdentities.back().SinceMs, hi - 1);
        id.PI = int32_t(l.Int(-1, 0xffff));
        for (char16_t& c : id.PS) {
            c = char16_t(l.Int(0, 0xffff));
        }
        done(l);
        d.FIdentities.push_back(id);
    }
    // Any line left over after the identities makes the whole text fail.
    if (!ok || !rest.empty()) {
        return std::nullopt;
    }
    return d;
}
