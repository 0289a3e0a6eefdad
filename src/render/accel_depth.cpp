// The filters with depth: flip and swap. Their vertices carry z (pixels, positive away from the
// viewer); the drawer's camera projects them, so nothing here divides by depth.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/accel_filters.h"

namespace vix {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr uint32_t kBlack = 0xFF000000u;

void PaintBlack(TEffTile& tile, const TRect& r) {
    // An opaque black quad over the area at depth 0 with value 255, sent as two flat triangles.
    const TEffVertex a{float(r.left), float(r.top), 0, 255}, b{float(r.right), float(r.top), 0, 255},
        c{float(r.right), float(r.bottom), 0, 255}, d{float(r.left), float(r.bottom), 0, 255};
    tile.BeginTriangles(2, false);
    const TEffVertex t1[3] = {a, b, c}, t2[3] = {a, c, d};
    tile.AddTriangles2(t1, kBlack);
    tile.AddTriangles2(t2, kBlack);
    tile.EndTriangles();
}

bool Finite(const TEffTexVertex& v) {
    return std::isfinite(v.pos.x) && std::isfinite(v.pos.y) && std::isfinite(v.pos.z) &&
           std::isfinite(v.pos.value);
}

// The quad of four corners (top-left, top-right, bottom-right, bottom-left) as two triangles.
void SendQuad(TEffTile& tile, const TEffTexVertex (&q)[4]) {
    // One non-finite corner drops the whole quad instead of sending broken triangles.
    for (const TEffTexVertex& v : q)
        if (!Finite(v)) return;
    const TEffTexVertex t1[3] = {q[0], q[1], q[2]}, t2[3] = {q[0], q[2], q[3]};
    tile.AddTexturedTriangles(t1);
    tile.AddTexturedTriangles(t2);
}

}  // namespace

float EaseInOut(float p) {
    // Quadratic ease: 0.25 maps to 0.125, 0.5 to 0.5, 0.75 to 0.875.
    return p < 0.5f ? 2 * p * p : 1 - 2 * (1 - p) * (1 - p);
}

// ---- flip ----

float TOverturnEffect::Angle() const {
    const float p = Progress();
    // Half a turn over the whole progress.
    return kPi * (params.flipSmooth ? EaseInOut(p) : p);
}

int TOverturnEffect::Brightness(float angle) {
    // Face-on (cos of ±1) gives 255, and edge-on at pi/2 gives 100.
    return int(std::lround(100 + 155 * std::fabs(std::cos(angle))));
}

void TOverturnEffect::Draw(TEffController& controller) {
    const auto tiles = ClippedTiles(controller);
    // The black goes first, so the area the narrowing image no longer covers shows black.
    for (const ClippedTile& t : tiles) PaintBlack(*t.tile, t.rect);
    // For kinds 1..8, bases 1 and 2 flip along x and 3 and 4 along y; odd bases turn the other
    // way, and kinds above 4 use the centre form.
    const int base = (m_kind - 1) % 4 + 1;  // 1..4
    const bool centreForm = m_kind > 4;
    const bool vertical = base <= 2;
    const float a = Angle();
    const float angle = base % 2 == 1 ? -a : a;
    const TRect& o = outputRect;
    const float lo = float(vertical ? o.left : o.top), hi = float(vertical ? o.right : o.bottom);
    const float half = (hi - lo) / 2, mid = (hi + lo) / 2;
    // Past a quarter turn cos is negative, and sg keeps bx non-negative so the low edge stays on
    // the low side. Example: range 0..200 at angle pi/3 or 2pi/3 gives half 100, bx 50 and edges
    // at 50 and 150.
    const float sg = std::fabs(angle) < kPi / 2 ? 1.0f : -1.0f;
    const float bx = std::cos(angle) * half * sg;
    const float e = std::sin(angle) * half * params.flipCurving * sg;
    // The centre form puts the edges at -e and e. Otherwise one edge stays at depth 0 and the
    // other goes to 2|e|, so depth is never negative.
    const float farDepth = centreForm ? -e : std::fabs(e) - e;   // the high edge
    const float nearDepth = centreForm ? e : e + std::fabs(e);   // the low edge
    const float value = float(Brightness(a));
    auto corner = [&](int x, int y) {
        const float along = float(vertical ? x : y);
        const float t = (along - lo) / (hi - lo);
        const float moved = (mid - bx) + t * 2 * bx;
        const float z = nearDepth + t * (farDepth - nearDepth);
        // The texture keeps the original coordinates. Only the position along the flip axis and z
        // change, both linear in t, so clipped tiles meet at their shared edges.
        TEffTexVertex v{{float(x), float(y), z, value}, float(x), float(y)};
        (vertical ? v.pos.x : v.pos.y) = moved;
        return v;
    };
    for (const ClippedTile& t : tiles) {
        const TRect& r = t.rect;
        const TEffTexVertex quad[4] = {corner(r.left, r.top), corner(r.right, r.top),
                                       corner(r.right, r.bottom), corner(r.left, r.bottom)};
        t.tile->BeginTriangles(2, true);
        SendQuad(*t.tile, quad);
        t.tile->EndTriangles();
    }
}

// ---- swap ----

void TTwoSlidesEffect::Draw(TEffController& controller) {
    // Calls alternate: odd calls paint the black background first, and even calls draw over it.
    const int call = ++m_calls;
    const bool first = call % 2 == 1;
    const auto tiles = ClippedTiles(controller);
    if (first)
        for (const ClippedTile& t : tiles) PaintBlack(*t.tile, t.rect);
    const float p = Progress();
    const float x = EaseInOut(p);
    const TRect& o = outputRect;
    const float w = float(o.Width()), h = float(o.Height());
    // Which call is forward swaps at p 0.5; the other call uses 1 - x, so one t falls while the
    // other rises.
    const bool forward = (p < 0.5f && !first) || (p >= 0.5f && first);
    const float bigA = forward ? w : -w, bigB = forward ? h : -h;
    const float t = forward ? x : 1 - x;
    float a = 0, b = 0;
    // Kinds 1 and 2 move along x by plus or minus the width; 3 and any other kind move along y.
    switch (m_kind) {
        case 1: a = bigA; break;
        case 2: a = -bigA; break;
        case 3: b = bigB; break;
        default: b = -bigB; break;
    }
    const float depth = std::fabs(bigB) * params.swapDepth;
    const float lean = std::sin(t * params.swapMaxAngle * kPi / 180);
    // The sideways shift is zero at both ends and peaks at t 0.5, where sin(pi/2) is 1.
    const float shift = std::sin(kPi * t) * params.swapWidth;
    auto place = [&](float xc, float yc, float value) {
        // Relative to the output rectangle's corner.
        const float rx = xc - o.left, ry = yc - o.top;
        // z grows with t; lean keeps the edge facing the motion at t * depth and adds depth in
        // proportion to the distance from it.
        float z = t * depth;
        if (a > 0) z += lean * (a - rx);
        if (a < 0) z += lean * rx;
        if (b > 0) z += lean * (b - ry);
        if (b < 0) z += lean * ry;
        return TEffVertex{xc + a * shift, yc + b * shift, z, value};
    };
    const float bottom = float(o.bottom);
    // The reflection starts a third of the way down the output.
    const float line = o.top + 0.33f * (float(o.bottom) - float(o.top));
    for (const ClippedTile& ct : tiles) {
        const TRect& r = ct.rect;
        auto corner = [&](int xc, int yc) {
            return TEffTexVertex{place(float(xc), float(yc), 255), float(xc), float(yc)};
        };
        const TEffTexVertex quad[4] = {corner(r.left, r.top), corner(r.right, r.top),
                                       corner(r.right, r.bottom), corner(r.left, r.bottom)};
        // Room for four triangles: the slide and its reflection.
        ct.tile->BeginTriangles(4, true);
        SendQuad(*ct.tile, quad);
        // bottom > 0 guards the division in the brightness ramp below.
        if ((m_kind == 1 || m_kind == 2) && float(r.bottom) > line && bottom > 0) {
            // The reflection: the part below the line, mirrored about the bottom edge, darker
            // towards the line.
            auto mirrored = [&](int xc, float yc) {
                // Rows above the line collapse onto it. Example top 0, bottom 600: the line is at
                // 198, the value there clamps to 0, and at the bottom it is 600*192/600-64 = 128.
                const float y = std::max(yc, line);
                TEffVertex v = place(float(xc), y,
                                     std::clamp(y * 192 / bottom - 64, 0.0f, 255.0f));
                // Mirrored about the bottom edge; the texture row stays y, so the reflection shows
                // the same rows upside down.
                v.y = 2 * bottom - v.y;
                return TEffTexVertex{v, float(xc), y};
            };
            const TEffTexVertex refl[4] = {mirrored(r.left, float(r.top)),
                                           mirrored(r.right, float(r.top)),
                                           mirrored(r.right, float(r.bottom)),
                                           mirrored(r.left, float(r.bottom))};
            SendQuad(*ct.tile, refl);
        }
        ct.tile->EndTriangles();
    }
}

}  // namespace vix
