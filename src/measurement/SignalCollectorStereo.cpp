// Stereo measure part of the trace collector: the left/right point list, the
// accumulated envelope and the stereo chart points.
#include "SignalCollector.h"

#include <algorithm>

void TSignalCollector::UpdateStereo() {
    // The envelope grows to the hull of every point since the last reset by
    // hulling the current pairs together with the previous envelope only.
    std::vector<TVec2> previous;
    previous.reserve(FCHull.size());
    for (const int32_t i : FCHull) {
        if (i >= 0 && static_cast<size_t>(i) < FCoords.size()) {
            previous.push_back(FCoords[static_cast<size_t>(i)]);
        }
    }
    const auto& v = FSignals[stRAW].SignalV;
    const size_t pairs = v.size() / 2;
    FCoords.clear();
    FCoords.reserve(pairs + previous.size());
    for (size_t j = 0; j < pairs; ++j) {
        FCoords.push_back(TVec2{static_cast<float>(v[2 * j]), static_cast<float>(v[2 * j + 1])});
    }
    FCoords.insert(FCoords.end(), previous.begin(), previous.end());
    FCHull = ConvexHull2D::QuickHull(FCoords.data(), static_cast<int32_t>(FCoords.size()));
}

void TSignalCollector::FillStereo(TSignalSet set, TSignalPoints& out) {
    const auto& v = FSignals[stRAW].SignalV;
    const auto& xs = FSignals[stRAW].SignalX;
    const size_t pairs = std::min(v.size() / 2, xs.size() / 2);

    if (SigHas(set, LR_TAG_PATH)) {
        auto& p = out[LR_TAG_PATH];
        p.X.reserve(static_cast<qsizetype>(pairs));
        p.Y.reserve(static_cast<qsizetype>(pairs));
        for (size_t j = 0; j < pairs; ++j) {
            p.X.append(v[2 * j]);
            p.Y.append(v[2 * j + 1]);
            Widen(v[2 * j], v[2 * j + 1]);
        }
    }
    if (SigHas(set, LR_TAG_STAR)) {
        // A ray from the origin to every point; the extent is not touched.
        auto& p = out[LR_TAG_STAR];
        p.X.reserve(static_cast<qsizetype>(2 * pairs));
        p.Y.reserve(static_cast<qsizetype>(2 * pairs));
        for (size_t j = 0; j < pairs; ++j) {
            p.X.append(0.0);
            p.Y.append(0.0);
            p.X.append(v[2 * j]);
            p.Y.append(v[2 * j + 1]);
        }
    }
    if (SigHas(set, LR_TAG_ENVELOPE)) {
        auto& p = out[LR_TAG_ENVELOPE];
        for (const int32_t i : FCHull) {
            const TVec2& c = FCoords[static_cast<size_t>(i)];
            p.X.append(c.X);
            p.Y.append(c.Y);
            Widen(c.X, c.Y);
        }
        if (FCHull.size() > 2) {
            // Close the outline.
            p.X.append(p.X.front());
            p.Y.append(p.Y.front());
        }
    }
    if (SigHas(set, LR_TAG_LEFT)) {
        auto& p = out[LR_TAG_LEFT];
        for (size_t j = 0; j < pairs; ++j) {
            p.X.append(xs[2 * j]);
            p.Y.append(v[2 * j]);
        }
    }
    if (SigHas(set, LR_TAG_RIGHT)) {
        auto& p = out[LR_TAG_RIGHT];
        for (size_t j = 0; j < pairs; ++j) {
            p.X.append(xs[2 * j]);
            p.Y.append(v[2 * j + 1]);
        }
    }
}
