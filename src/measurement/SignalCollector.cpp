/*
 * Turns each signal frame into physical values and x positions, then folds it into running
 * minimum, maximum, average and trigger-aligned traces, which ApplySignal hands to the charts as
 * per-tag point lists. Update drives the path. Normalize scales the frame into trace 0, and a
 * change of source or frame kind restarts the traces. FindTrigger then picks the alignment point
 * and the statistics follow, except that stereo frames branch to UpdateStereo. Drawn bounds only
 * widen, and they return to zero when the traces restart or a different set is drawn.
 */
#include "SignalCollector.h"

#include <algorithm>
#include <cmath>

TSignalCollector::TSignalCollector() {
    FAvgThr = 5;
    FAvgThrCnt = 0;
    FLastST = 0;
    FUnitsMod = 1.0;
    FConvertUnits = true;
    // Runs last so the derived traces and the bounds start from the raw trace, which is still
    // empty here.
    Reset();
}

void TSignalCollector::Reset() {
    FAvgThrCnt = 0;
    // Values no frame carries, so the next Update always resets again and the traces take that
    // frame's length.
    FLastSource = SRC_COUNT;
    FLastType = -1;
    FTriggerStart = -1;
    // The derived traces become copies of the raw trace, so max and min comparisons start from the
    // latest frame rather than from zero.
    const auto& v0 = FSignals[stRAW].SignalV;
    for (size_t k = 1; k < FSignals.size(); ++k) {
        FSignals[k].SignalV = v0;
    }
    FmaxX = FminX = FmaxY = FminY = 0.0;
    FCHull.clear();
    FCoords.clear();
}

void TSignalCollector::SetAvgThr(int index) {
    if (index < 0 || index >= static_cast<int>(AVG_THRESHOLDS.size())) {
        return;
    }
    // Only a different depth restarts the weight count; choosing the same item keeps the average
    // running.
    if (index != FAvgThr) {
        FAvgThrCnt = 0;
    }
    FAvgThr = index;
}

void TSignalCollector::SetUseTrigger(bool useTrigger) {
    if (useTrigger != FUseTrigger) {
        FUseTrigger = useTrigger;
        Reset();
    }
}

void TSignalCollector::SetUnitsMod(double factor) {
    if (factor != FUnitsMod) {
        FUnitsMod = factor;
        // Only deviation-converted traces depend on the factor, so without conversion the old
        // traces stay comparable.
        if (FConvertUnits) {
            Reset();
        }
    }
}

bool TSignalCollector::Normalize(const RES_RMT_PER_SIGNAL& f, TSignal& out) const {
    // IsFFT 0 is a time trace and 1 a spectrum.
    if (f.IsFFT > 1) {
        return false;
    }
    // A frame whose reference or sample rate cannot scale it would put
    // infinities into the traces, and the average and extremes would keep
    // them until the next reset: such a frame is dropped like an unknown kind.
    if (!std::isfinite(f.SrcRef) || f.SrcRef == 0.0f || !std::isfinite(f.ScaleRef) ||
        (f.Source == SRC_IF && !std::isfinite(f.AGCGain)) || f.SRate == 0 ||
        (f.IsFFT == 1 && f.SigLength == 0)) {
        return false;
    }
    const double srcRef = f.SrcRef;
    const double scaleRef = f.ScaleRef;
    const double agc = f.AGCGain;
    const double srate = f.SRate;
    // The attenuator and the AGC gain are added as decibels: FATT 2 gives att 20, and with agc 0
    // the gain is 10^(20/20) = 10.
    const double att = FATT * 10.0;
    auto& v = out.SignalV;
    auto& x = out.SignalX;

    if (f.IsFFT == 0) {
        v.resize(1024);
        x.resize(1024);
        if (f.Source == SRC_IF) {
            // Microvolts at the antenna: undo the attenuator and the IF gain.
            const double gain = std::pow(10.0, (att + agc) / 20.0);
            for (size_t i = 0; i < 1024; ++i) {
                v[i] = gain * f.SignalS[i] / srcRef * scaleRef * 10.0;
            }
        } else {
            // MPX and pilot traces are divided by FUnitsMod only while ConvertUnits is on; every
            // other non-IF source keeps the plain reference scaling.
            const bool deviation = (f.Source == SRC_MPX || f.Source == SRC_PILOT) && FConvertUnits;
            for (size_t i = 0; i < 1024; ++i) {
                v[i] = deviation ? f.SignalS[i] / srcRef * scaleRef / FUnitsMod
                                 : f.SignalS[i] / srcRef * scaleRef;
            }
        }
        for (size_t i = 0; i < 1024; ++i) {
            // Sample i lies at i / SRate, e.g. sample 512 at SRate 256000 sits at 0.002.
            x[i] = static_cast<double>(i) / srate;
        }
        return true;
    }

    // Spectrum: magnitudes in dB; a bin of 0 counts as 1 so the logarithm is
    // always defined.
    size_t first = 0;
    size_t last = 1023;
    double offset = scaleRef;
    double xShift = 0.0;
    if (f.Source == SRC_IF) {
        // Only the bins inside the IF filter; x relative to the tuned frequency.
        first = 68;
        last = 955;
        offset = agc + att + scaleRef;
        // Example: SRate 1000 and SigLength 1024 give a bin width of 0.9765625, so bin 68 lands at
        // 66.40625 - 500 = -433.59375; the IF range keeps 888 bins.
        xShift = srate / 2.0;
    } else if (f.Source == SRC_MPX || f.Source == SRC_PILOT) {
        // MPX and pilot spectra keep bins 0..511, the lower half.
        last = 511;
    }
    const size_t n = last - first + 1;
    v.resize(n);
    x.resize(n);
    const double binWidth = srate / f.SigLength;
    for (size_t j = 0; j < n; ++j) {
        const size_t i = first + j;
        v[j] = 20.0 * std::log10((f.SignalU[i] + 1.0) / srcRef) + offset;
        x[j] = binWidth * static_cast<double>(i) - xShift;
    }
    return true;
}

// Scans adjacent samples for crossings of FTriggerValue and keeps the latest upward crossing in
// dirU and the latest downward one in dirD. A falling trigger is accepted at dirD when the latest
// rise lies after it, and a rising one at dirU when the latest fall lies after it. Both also need
// the crossings more than FTriggerX samples apart and the step into dirD larger than FTriggerY.
// The scan stops at the first accepted point.
int TSignalCollector::FindTrigger(const TSignal& trace) {
    const auto& v = trace.SignalV;
    const double level = FTriggerValue;
    int result = -1;
    dirU = 0;
    dirD = 0;
    const int n = static_cast<int>(v.size());
    for (int i = 1; i < n && result == -1; ++i) {
        // Steps of less than one display unit do not count as movement.
        const double d = std::trunc(v[static_cast<size_t>(i)] - v[static_cast<size_t>(i - 1)]);
        const double prev = v[static_cast<size_t>(i - 1)];
        const double cur = v[static_cast<size_t>(i)];
        // Example: level 0, samples -3 then 2 give d = 5, so dirU becomes i.
        if (d > 0 && prev <= level && level <= cur) {
            dirU = i;
        }
        if (d < 0 && prev >= level && level >= cur) {
            dirD = i;
        }
        if (dirU > 0 && dirD > 0) {
            const bool apart = std::abs(dirD - dirU) > FTriggerX;
            const bool steep =
                std::abs(v[static_cast<size_t>(dirD)] - v[static_cast<size_t>(dirD - 1)]) > FTriggerY;
            if (dirU > dirD && FTriggerDir == trgdFall && apart && steep) {
                result = dirD;
            } else if (dirU < dirD && FTriggerDir == trgdRise && apart && steep) {
                result = dirU;
            }
        }
    }
    return result;
}

void TSignalCollector::Update(const RES_RMT_PER_SIGNAL& frame) {
    if (frame.IsFFT > 1) {
        return;
    }
    TSignal& raw = FSignals[stRAW];
    if (!Normalize(frame, raw)) {
        return;
    }
    // Compared before the new values are stored, so a frame of another source or kind restarts
    // every trace.
    if (frame.Source != FLastSource || frame.IsFFT != FLastType) {
        Reset();
    }
    FLastSource = frame.Source;
    FLastType = frame.IsFFT;
    FTraceSource = frame.Source;

    const size_t n = raw.SignalV.size();
    // Ensures every derived trace holds n values before the loops below index them.
    for (size_t k = 1; k < FSignals.size(); ++k) {
        if (FSignals[k].SignalV.size() != n) {
            FSignals[k].SignalV = raw.SignalV;
        }
    }

    // w is 1/(count+1), and the count stops one step past the depth. For depth 5, w runs 1, 1/2,
    // ..., 1/7 and stays at 1/7, and the first frame after a restart replaces the average.
    const double w = 1.0 / (FAvgThrCnt + 1);
    if (FAvgThrCnt <= AVG_THRESHOLDS[static_cast<size_t>(FAvgThr)]) {
        ++FAvgThrCnt;
    }

    // -1 when no trigger is found, which leaves the trigger trace a plain copy of the raw trace.
    FTriggerStart = FindTrigger(raw);

    auto& trig = FSignals[stTrigger].SignalV;
    if (FTriggerStart < 0) {
        trig = raw.SignalV;
    } else {
        // Align the trigger point on the left edge; the tail keeps the
        // previous frame's samples.
        std::copy(raw.SignalV.begin() + FTriggerStart, raw.SignalV.end(), trig.begin());
    }

    // Stereo frames refresh only the point list and envelope; average, maximum and minimum are
    // left as they were.
    if (frame.Source == SRC_LRMEASURE) {
        UpdateStereo();
        return;
    }

    auto& avg = FSignals[stAverage].SignalV;
    auto& mx = FSignals[stMaximum].SignalV;
    auto& mn = FSignals[stMinimum].SignalV;
    const auto& v = raw.SignalV;
    // With the trigger in use only the aligned part of the trigger trace
    // enters the average.
    const int64_t lastAligned = static_cast<int64_t>(n) - FTriggerStart - 1;
    for (size_t i = 0; i < n; ++i) {
        if (FUseTrigger) {
            if (static_cast<int64_t>(i) <= lastAligned) {
                avg[i] = (1.0 - w) * avg[i] + w * trig[i];
            }
        } else {
            avg[i] = (1.0 - w) * avg[i] + w * v[i];
        }
        // Maximum and minimum always follow the raw values, trigger or not.
        mx[i] = std::max(mx[i], v[i]);
        mn[i] = std::min(mn[i], v[i]);
    }
}

// The bounds start at 0, so the range always includes 0: a trace between 5 and 8 gives a y range
// of 0..8.
void TSignalCollector::Widen(double x, double y) {
    FminX = std::min(FminX, x);
    FmaxX = std::max(FmaxX, x);
    FminY = std::min(FminY, y);
    FmaxY = std::max(FmaxY, y);
}

TSignalPoints TSignalCollector::ApplySignal(TSignalSet set) {
    TSignalPoints out;
    // A different set restarts the bounds, so they cover only the series now shown.
    if (set != FLastST) {
        FmaxX = FminX = FmaxY = FminY = 0.0;
        FLastST = set;
    }
    if (FTraceSource == SRC_LRMEASURE) {
        FillStereo(set, out);
        return out;
    }
    const auto& xs = FSignals[stRAW].SignalX;
    const int64_t n = static_cast<int64_t>(FSignals[stRAW].SignalV.size());
    // Only the traces the collector keeps can be drawn; other tags stay empty.
    for (int k = 0; k < static_cast<int>(FSignals.size()); ++k) {
        if (!SigHas(set, k)) {
            continue;
        }
        const auto& vs = FSignals[static_cast<size_t>(k)].SignalV;
        int64_t len = std::min<int64_t>(static_cast<int64_t>(vs.size()), static_cast<int64_t>(xs.size()));
        // The trigger trace, and the average when it is built from that trace, hold this frame's
        // data only up to n - FTriggerStart - 1.
        const bool shifted = FTriggerStart >= 0 && (k == stTrigger || (k == stAverage && FUseTrigger));
        if (shifted) {
            // The last valid shifted sample is not drawn.
            len = std::min<int64_t>(len, std::max<int64_t>(n - FTriggerStart - 1, 0));
        }
        auto& pts = out[static_cast<size_t>(k)];
        pts.X.reserve(len);
        pts.Y.reserve(len);
        for (int64_t j = 0; j < len; ++j) {
            const double x = xs[static_cast<size_t>(j)];
            const double y = vs[static_cast<size_t>(j)];
            pts.X.append(x);
            pts.Y.append(y);
            Widen(x, y);
        }
    }
    return out;
}

// Example: 0..10 with margin 0.1 gives -1..11.
TAxisRange ZoomRange(double min, double max, double margin) {
    const double m = (max - min) * margin;
    return TAxisRange{min - m, max + m};
}
