#include "ConvexHull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using P = std::pair<int64_t, int64_t>;

int64_t Cross(const P& o, const P& a, const P& b) {
    return (a.first - o.first) * (b.second - o.second) - (a.second - o.second) * (b.first - o.first);
}

// Reference for large sets: the strict vertices of the hull (no collinear
// points), by the monotone chain in exact integer arithmetic.
std::vector<P> ChainHull(std::vector<P> pts) {
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3) {
        return pts;
    }
    std::vector<P> h(2 * pts.size());
    size_t k = 0;
    for (size_t i = 0; i < pts.size(); ++i) {
        while (k >= 2 && Cross(h[k - 2], h[k - 1], pts[i]) <= 0) {
            --k;
        }
        h[k++] = pts[i];
    }
    for (size_t i = pts.size() - 1, t = k + 1; i > 0; --i) {
        while (k >= t && Cross(h[k - 2], h[k - 1], pts[i - 1]) <= 0) {
            --k;
        }
        h[k++] = pts[i - 1];
    }
    h.resize(k - 1);
    return h;
}

// Brute-force reference for small sets: a directed edge a->b of distinct
// points is a hull edge when every other point lies right of it or on the
// segment itself; the strict vertices are the ends of hull edges, ordered
// clockwise by following the edges.
std::vector<P> BruteHull(std::vector<P> pts) {
    std::sort(pts.begin(), pts.end());
    pts.erase(std::unique(pts.begin(), pts.end()), pts.end());
    if (pts.size() < 3) {
        return pts;
    }
    std::vector<std::pair<P, P>> edges;
    for (const auto& a : pts) {
        for (const auto& b : pts) {
            if (a == b) {
                continue;
            }
            bool hullEdge = true;
            for (const auto& q : pts) {
                const int64_t c = Cross(a, b, q);
                const bool within =
                    std::min(a.first, b.first) <= q.first && q.first <= std::max(a.first, b.first) &&
                    std::min(a.second, b.second) <= q.second && q.second <= std::max(a.second, b.second);
                if (c > 0 || (c == 0 && !within)) {
                    hullEdge = false;
                    break;
                }
            }
            if (hullEdge) {
                edges.emplace_back(a, b);
            }
        }
    }
    std::vector<P> out;
    if (edges.empty()) {
        return out;
    }
    if (edges.size() == 2 && edges[0].first == edges[1].second) {
        return {edges[0].first, edges[0].second}; // all points on one line
    }
    P cur = edges[0].first;
    for (size_t guard = 0; guard <= edges.size(); ++guard) {
        out.push_back(cur);
        const auto it =
            std::find_if(edges.begin(), edges.end(), [&](const auto& e) { return e.first == cur; });
        cur = it->second;
        if (cur == out.front()) {
            break;
        }
    }
    return out;
}

// Brute-force boundary test: p lies on some edge of the reference hull.
bool OnBoundary(const std::vector<P>& hull, const P& p) {
    if (hull.size() == 1) {
        return hull[0] == p;
    }
    for (size_t i = 0; i < hull.size(); ++i) {
        const P& a = hull[i];
        const P& b = hull[(i + 1) % hull.size()];
        if (Cross(a, b, p) == 0 && std::min(a.first, b.first) <= p.first &&
            p.first <= std::max(a.first, b.first) && std::min(a.second, b.second) <= p.second &&
            p.second <= std::max(a.second, b.second)) {
            return true;
        }
    }
    return false;
}

// Checks QuickHull on integer points (exact in float32 for |coord| <= 1000).
void CheckHull(const std::vector<P>& pts, bool brute = true) {
    std::vector<TVec2> v;
    for (const auto& p : pts) {
        v.push_back(TVec2{static_cast<float>(p.first), static_cast<float>(p.second)});
    }
    const auto hull = ConvexHull2D::QuickHull(v.data(), static_cast<int32_t>(v.size()));
    const auto ref = brute ? BruteHull(pts) : ChainHull(pts);
    ASSERT_FALSE(ref.empty());
    ASSERT_FALSE(hull.empty());

    std::set<int32_t> seen;
    std::vector<P> got;
    for (const int32_t i : hull) {
        ASSERT_GE(i, 0);
        ASSERT_LT(i, static_cast<int32_t>(pts.size()));
        ASSERT_TRUE(seen.insert(i).second) << "index listed twice";
        got.push_back(pts[static_cast<size_t>(i)]);
    }
    // Every corner of the true hull is there and nothing inside the hull is.
    // Boundary points that are not corners may appear where the choice among
    // equals falls on them: the leftmost and rightmost point when several
    // share that X, the farthest point when several lie on an edge parallel to
    // the chord, and one point of the chord when all others lie on it.
    for (const auto& r : ref) {
        EXPECT_NE(std::find(got.begin(), got.end(), r), got.end())
            << "missing vertex " << r.first << "," << r.second;
    }
    for (const auto& g : got) {
        EXPECT_TRUE(OnBoundary(ref, g)) << "interior point " << g.first << "," << g.second;
    }

    // Starts at the leftmost point (the first of equals)...
    int32_t leftmost = 0;
    int64_t maxX = pts[0].first;
    for (int32_t i = 1; i < static_cast<int32_t>(pts.size()); ++i) {
        if (pts[static_cast<size_t>(i)].first < pts[static_cast<size_t>(leftmost)].first) {
            leftmost = i;
        }
        maxX = std::max(maxX, pts[static_cast<size_t>(i)].first);
    }
    if (pts[static_cast<size_t>(leftmost)].first != maxX) {
        EXPECT_EQ(hull.front(), leftmost);
    }
    // ...and turns clockwise (right turns, or straight on the chord).
    std::vector<P> ring;
    for (const auto& g : got) {
        if (ring.empty() || ring.back() != g) {
            ring.push_back(g);
        }
    }
    while (ring.size() > 1 && ring.front() == ring.back()) {
        ring.pop_back();
    }
    if (ring.size() >= 3) {
        for (size_t i = 0; i < ring.size(); ++i) {
            EXPECT_LE(Cross(ring[i], ring[(i + 1) % ring.size()], ring[(i + 2) % ring.size()]), 0);
        }
    }
}

TEST(ConvexHull, RandomPointSetsMatchTheReference) {
    std::mt19937 rng(12345);
    for (int round = 0; round < 3000; ++round) {
        const int n = std::uniform_int_distribution<int>(1, 48)(rng);
        // Small ranges make duplicates and collinear points common.
        const int range = round % 3 == 0 ? 3 : (round % 3 == 1 ? 20 : 1000);
        std::uniform_int_distribution<int> c(-range, range);
        std::vector<P> pts;
        for (int i = 0; i < n; ++i) {
            pts.emplace_back(c(rng), c(rng));
        }
        SCOPED_TRACE(round);
        CheckHull(pts);
        if (HasFatalFailure()) {
            return;
        }
    }
}

TEST(ConvexHull, StereoSizedSetsMatchTheReference) {
    std::mt19937 rng(777);
    std::normal_distribution<double> g(0.0, 150.0);
    for (int round = 0; round < 200; ++round) {
        std::vector<P> pts;
        for (int i = 0; i < 542; ++i) {
            pts.emplace_back(std::clamp<int64_t>(std::llround(g(rng)), -1000, 1000),
                             std::clamp<int64_t>(std::llround(g(rng)), -1000, 1000));
        }
        SCOPED_TRACE(round);
        CheckHull(pts, false);
    }
}

struct TDegenerateCase {
    const char* Name;
    std::vector<P> Points;
};

class ConvexHullDegenerate : public ::testing::TestWithParam<TDegenerateCase> {};

TEST_P(ConvexHullDegenerate, GivesASoundHull) {
    CheckHull(GetParam().Points);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ConvexHullDegenerate,
    ::testing::Values(
        TDegenerateCase{"OnePoint", {{3, 4}}}, TDegenerateCase{"TwoPoints", {{0, 0}, {5, 1}}},
        TDegenerateCase{"AllTheSame", {{2, 2}, {2, 2}, {2, 2}, {2, 2}}},
        TDegenerateCase{"Vertical", {{0, 5}, {0, -3}, {0, 9}, {0, 0}, {0, 9}}},
        TDegenerateCase{"Horizontal", {{4, 1}, {-2, 1}, {7, 1}, {0, 1}}},
        TDegenerateCase{"Diagonal", {{0, 0}, {3, 3}, {-5, -5}, {1, 1}, {7, 7}, {2, 2}}},
        TDegenerateCase{"DuplicateExtremes", {{0, 0}, {0, 0}, {10, 0}, {10, 0}, {5, 5}, {5, -5}}},
        TDegenerateCase{"CollinearOnEdges", {{0, 0}, {4, 0}, {4, 4}, {0, 4}, {2, 0}, {4, 2}, {2, 4}, {0, 2}}},
        TDegenerateCase{"LeftmostTies", {{0, 3}, {0, -3}, {5, 0}, {0, 0}}}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST(ConvexHull, DegenerateResultsAreTheChosenOnes) {
    const TVec2 one[] = {{1, 1}};
    EXPECT_EQ(ConvexHull2D::QuickHull(one, 1), std::vector<int32_t>{0});
    EXPECT_TRUE(ConvexHull2D::QuickHull(one, 0).empty());
    EXPECT_TRUE(ConvexHull2D::QuickHull(nullptr, 5).empty());
    const TVec2 same[] = {{1, 1}, {1, 1}, {1, 1}};
    EXPECT_EQ(ConvexHull2D::QuickHull(same, 3), std::vector<int32_t>{0});
    // A silent left channel: lowest then highest point.
    const TVec2 vertical[] = {{0, 2}, {0, -7}, {0, 9}, {0, -7}, {0, 9}};
    EXPECT_EQ(ConvexHull2D::QuickHull(vertical, 5), (std::vector<int32_t>{1, 2}));
    // A mono signal: the two ends of the diagonal and at most one point of it.
    const TVec2 mono[] = {{0, 0}, {3, 3}, {-5, -5}, {1, 1}, {7, 7}};
    const auto h = ConvexHull2D::QuickHull(mono, 5);
    ASSERT_GE(h.size(), 2u);
    ASSERT_LE(h.size(), 3u);
    EXPECT_EQ(h[0], 2);
    EXPECT_NE(std::find(h.begin(), h.end(), 4), h.end());
}

TEST(ConvexHull, NonFiniteCoordinatesDoNotFault) {
    const float nan = std::nanf("");
    const float inf = INFINITY;
    const TVec2 pts[] = {{nan, 1}, {2, nan}, {inf, 0}, {-inf, 3}, {1, 1}, {0, -inf}};
    const auto h = ConvexHull2D::QuickHull(pts, 6);
    EXPECT_FALSE(h.empty());
    for (const int32_t i : h) {
        EXPECT_GE(i, 0);
        EXPECT_LT(i, 6);
    }
}

TEST(ConvexHull, FloatCloudEnclosesEveryPoint) {
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> a(0.0f, 6.2831853f);
    std::uniform_real_distribution<float> r(0.0f, 80.0f);
    std::vector<TVec2> pts;
    for (int i = 0; i < 542; ++i) {
        const float ang = a(rng);
        const float rad = r(rng);
        pts.push_back(TVec2{rad * std::cos(ang), rad * 0.6f * std::sin(ang)});
    }
    const auto h = ConvexHull2D::QuickHull(pts.data(), static_cast<int32_t>(pts.size()));
    ASSERT_GE(h.size(), 3u);
    for (const auto& p : pts) {
        for (size_t i = 0; i < h.size(); ++i) {
            const TVec2& a0 = pts[static_cast<size_t>(h[i])];
            const TVec2& b0 = pts[static_cast<size_t>(h[(i + 1) % h.size()])];
            // Clockwise: every point is on the right of (or on) each edge.
            const double c =
                (double(b0.X) - a0.X) * (double(p.Y) - a0.Y) - (double(b0.Y) - a0.Y) * (double(p.X) - a0.X);
            EXPECT_LE(c, 1e-3);
        }
    }
}

} // namespace
