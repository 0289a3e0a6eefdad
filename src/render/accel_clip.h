// Clipping convex polygons to a rectangle, shared by the accelerated transition filters.
#pragma once

#include <vector>

#include "base/geometry.h"
#include "render/tile_effects.h"

namespace vix {

// Every field is interpolated, value included, so brightness varies linearly along a cut edge.
inline TEffVertex Lerp(const TEffVertex& a, const TEffVertex& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
            a.value + (b.value - a.value) * t};
}

// The texture coordinates follow the same t, so a cut point samples the texture where the edge
// crossed.
inline TEffTexVertex Lerp(const TEffTexVertex& a, const TEffTexVertex& b, float t) {
    return {Lerp(a.pos, b.pos, t), a.u + (b.u - a.u) * t, a.v + (b.v - a.v) * t};
}

inline float ClipX(const TEffVertex& v) { return v.x; }
inline float ClipY(const TEffVertex& v) { return v.y; }
inline float ClipX(const TEffTexVertex& v) { return v.pos.x; }
inline float ClipY(const TEffTexVertex& v) { return v.pos.y; }

// Keeps the part of the convex polygon in poly inside rect (by position); scratch is reused.
template <class V>
void ClipToRect(std::vector<V>& poly, std::vector<V>& scratch, const TRect& rect) {
    // One Sutherland–Hodgman pass: for each edge a->b it keeps a if inside and adds the crossing
    // point when exactly one end is inside, then swaps the result into poly.
    auto pass = [&](auto inside, auto cut) {
        scratch.clear();
        const size_t n = poly.size();
        for (size_t i = 0; i < n; ++i) {
            const V& a = poly[i];
            const V& b = poly[(i + 1) % n];
            const bool ia = inside(a), ib = inside(b);
            if (ia) scratch.push_back(a);
            if (ia != ib) scratch.push_back(Lerp(a, b, cut(a, b)));
        }
        poly.swap(scratch);
    };
    const float edges[4] = {float(rect.left), float(rect.top), float(rect.right),
                            float(rect.bottom)};
    // Edges are taken in the order left, top, right, bottom, stopping once fewer than 3 vertices
    // remain.
    for (int e = 0; e < 4 && poly.size() >= 3; ++e) {
        const bool vertical = e % 2 == 0;  // left and right edges cut along x
        const bool low = e < 2;
        const float at = edges[e];
        auto coord = [vertical](const V& v) { return vertical ? ClipX(v) : ClipY(v); };
        // cut runs only when the ends lie on opposite sides of at, so its denominator is never
        // zero. Example: a.x 0, b.x 10, left 4 gives t = 0.4.
        pass([&](const V& v) { return low ? coord(v) >= at : coord(v) <= at; },
             [&](const V& a, const V& b) { return (at - coord(a)) / (coord(b) - coord(a)); });
    }
    // A degenerate remainder is emptied, so callers only need to test empty().
    if (poly.size() < 3) poly.clear();
}

}  // namespace vix
