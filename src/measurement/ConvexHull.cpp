#include "ConvexHull.h"

#include <cassert>
#include <cmath>

// Candidate sets live on one index stack instead of a list per step: a step's
// set occupies [begin, end) of the stack, its outer sets are pushed above it
// one after the other and popped when their recursion returns. This keeps the
// hull of a frame free of per-step allocations; the sets and the choice of the
// farthest point are the same as with separate lists.

namespace {

struct THullWork {
    const TVec2* P;
    std::vector<int32_t> Stack;
    std::vector<int32_t>* Out;
};

// Pushes the members o != c of [begin, end) with edge x (o - origin) > 0 and
// returns the one farthest outside (the first of equals), or -1 if none.
int32_t PushOutside(THullWork& w, size_t begin, size_t end, int32_t c, const TVec2& edge, int32_t origin,
                    float len) {
    int32_t best = -1;
    float bestDist = -1.0f;
    const TVec2 o0 = w.P[origin];
    for (size_t k = begin; k < end; ++k) {
        const int32_t o = w.Stack[k];
        if (o == c) {
            continue;
        }
        const float x = CrossProductLength(edge, w.P[o] - o0);
        if (x > 0.0f) {
            w.Stack.push_back(o);
            const float dist = x / len;
            if (dist > bestDist || best < 0) {
                bestDist = dist;
                best = o;
            }
        }
    }
    return best;
}

void Step(THullWork& w, int32_t a, int32_t b, int32_t c, size_t begin, size_t end) {
    assert(begin < end);
    const TVec2 d = w.P[c] - w.P[a];
    const TVec2 e = w.P[b] - w.P[c];
    const float len = std::sqrt(d.X * d.X + d.Y * d.Y);

    // Outside the edge a-c.
    const int32_t c1 = PushOutside(w, begin, end, c, d, a, len);
    if (c1 >= 0) {
        Step(w, a, c, c1, end, w.Stack.size());
    }
    w.Stack.resize(end);
    w.Out->push_back(c);
    // Outside the edge c-b.
    const int32_t c2 = PushOutside(w, begin, end, c, e, c, len);
    if (c2 >= 0) {
        Step(w, c, b, c2, end, w.Stack.size());
    }
    w.Stack.resize(end);
}

} // namespace

void ConvexHull2D::Rekk(const TVec2* p, int32_t a, int32_t b, int32_t c, const std::vector<int32_t>& s,
                        std::vector<int32_t>& out) {
    assert(!s.empty());
    THullWork w{p, s, &out};
    w.Stack.reserve(s.size() * 2 + 16);
    Step(w, a, b, c, 0, s.size());
}

std::vector<int32_t> ConvexHull2D::QuickHull(const TVec2* points, int32_t count) {
    std::vector<int32_t> result;
    if (points == nullptr || count <= 0) {
        return result;
    }
    const TVec2* p = points;

    // Leftmost and rightmost point, the first of equals in each case.
    int32_t r = 0;
    int32_t s = 0;
    for (int32_t i = 1; i < count; ++i) {
        if (p[i].X < p[r].X) {
            r = i;
        }
        if (p[i].X > p[s].X) {
            s = i;
        }
    }

    if (r == s) {
        // Every point has the same X (a silent left channel, or one point):
        // there is no chord to measure distances from. The hull is the segment
        // from the lowest to the highest point, or the one point.
        int32_t lo = 0;
        int32_t hi = 0;
        for (int32_t i = 1; i < count; ++i) {
            if (p[i].Y < p[lo].Y) {
                lo = i;
            }
            if (p[i].Y > p[hi].Y) {
                hi = i;
            }
        }
        result.push_back(lo);
        if (!(p[hi] == p[lo])) {
            result.push_back(hi);
        }
        return result;
    }

    const TVec2 d = p[s] - p[r];
    const float len = std::sqrt(d.X * d.X + d.Y * d.Y);

    // Above the chord r-s goes to A; below and on it to B.
    std::vector<int32_t> above;
    std::vector<int32_t> below;
    above.reserve(static_cast<size_t>(count) / 2 + 1);
    below.reserve(static_cast<size_t>(count) / 2 + 1);
    int32_t ca = -1;
    int32_t cb = -1;
    float bestA = -1.0f;
    float bestB = -1.0f;
    for (int32_t i = 0; i < count; ++i) {
        if (i == r || i == s) {
            continue;
        }
        const float c = CrossProductLength(d, p[i] - p[r]);
        if (c > 0.0f) {
            above.push_back(i);
            const float dist = c / len;
            if (dist > bestA || ca < 0) {
                bestA = dist;
                ca = i;
            }
        } else {
            below.push_back(i);
            const float dist = -c / len;
            if (dist > bestB || cb < 0) {
                bestB = dist;
                cb = i;
            }
        }
    }

    result.reserve(32);
    result.push_back(r);
    if (!above.empty()) {
        Rekk(p, r, s, ca, above, result);
    }
    result.push_back(s);
    if (!below.empty()) {
        Rekk(p, s, r, cb, below, result);
    }
    return result;
}
