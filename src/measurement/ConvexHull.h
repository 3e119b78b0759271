#pragma once
// Convex hull of the stereo measure's left/right point cloud.
//
// The envelope on the stereo plot is the convex hull of every point received
// since the last reset. It is recomputed once per signal frame over the
// current 512 pairs plus the previous envelope's vertices, so the hull works
// in float32 on a flat array and returns vertex indices.

#include <cstdint>
#include <vector>

#pragma pack(push, 1)
struct TVec2 {
    float X;
    float Y;
};
#pragma pack(pop)
static_assert(sizeof(TVec2) == 8);

[[nodiscard]] inline TVec2 operator-(const TVec2& a, const TVec2& b) {
    return TVec2{a.X - b.X, a.Y - b.Y};
}
[[nodiscard]] inline bool operator==(const TVec2& a, const TVec2& b) {
    return a.X == b.X && a.Y == b.Y;
}

// a x b, the z component of the cross product, in float32.
[[nodiscard]] inline float CrossProductLength(const TVec2& a, const TVec2& b) {
    return a.X * b.Y - a.Y * b.X;
}

class ConvexHull2D {
public:
    // Vertex indices of the convex hull of points[0..count-1], clockwise (with
    // the vertical axis pointing up) starting at the leftmost point.
    //
    // Degenerate sets: no points give an empty hull, one point (or many copies
    // of one point) gives that single index, and points that all share one X
    // give the lowest and the highest of them. Where the choice among equals
    // falls on a point in the middle of a hull edge (several leftmost or
    // rightmost points, several farthest points on an edge parallel to the
    // chord, all points on the chord) that point is listed as well; the
    // outline is the same.
    [[nodiscard]] static std::vector<int32_t> QuickHull(const TVec2* points, int32_t count);

private:
    // Appends the hull vertices strictly outside the edge a-b, in order from a
    // to b, where c is the member of s farthest outside that edge. s must not
    // be empty.
    static void Rekk(const TVec2* p, int32_t a, int32_t b, int32_t c, const std::vector<int32_t>& s,
                     std::vector<int32_t>& out);
};
