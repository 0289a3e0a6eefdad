// The roll: the slide wound on a cylinder whose axis lies on the moving roll line.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/exceptions.h"
#include "render/accel_clip.h"
#include "render/accel_filters.h"

namespace vix {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
// kDiag appears in both components of each diagonal entry of the direction table, so those entries
// have length one like the axis entries.
constexpr float kDiag = 0.70710677f;

// Keeps the part of a convex polygon where along(p) lies between low and high.
void ClipAlong(std::vector<TEffTexVertex>& poly, std::vector<TEffTexVertex>& scratch,
               const TRoller3& roller, float low, float high) {
    // One clipping pass against the line where Along equals at: a vertex on the kept side is kept,
    // and an edge whose ends lie on opposite sides also adds its crossing at fraction da / (da −
    // db) from a. For example, da 2 and db −6 put the crossing a quarter of the way along the
    // edge.
    auto pass = [&](float at, bool keepAbove) {
        scratch.clear();
        const size_t n = poly.size();
        for (size_t i = 0; i < n; ++i) {
            const TEffTexVertex& a = poly[i];
            const TEffTexVertex& b = poly[(i + 1) % n];
            const float da = roller.Along(a.u, a.v) - at, db = roller.Along(b.u, b.v) - at;
            const bool ia = keepAbove ? da >= 0 : da <= 0;
            const bool ib = keepAbove ? db >= 0 : db <= 0;
            if (ia) scratch.push_back(a);
            if (ia != ib) scratch.push_back(Lerp(a, b, da / (da - db)));
        }
        // The clipped polygon becomes poly, and the old vertex storage stays in scratch as the
        // buffer for the next pass.
        poly.swap(scratch);
    };
    // An infinite bound skips its pass, so the flat strip (−∞ to the line) and the last wound
    // strip (up to +∞) are each cut on one side only.
    if (std::isfinite(low)) pass(low, true);
    if (poly.size() >= 3 && std::isfinite(high)) pass(high, false);
    // Fewer than three vertices enclose no area, so a strip that misses the rectangle leaves poly
    // empty and the caller emits nothing for it.
    if (poly.size() < 3) poly.clear();
}

// Scales each byte of a 0x00BBGGRR value by brightness / 256 and repacks the result as opaque
// 0xFFRRGGBB; for example, red 200 at brightness 255 gives 200 × 255 >> 8 = 199.
uint32_t BackColour(uint32_t windowsColour, float brightness) {
    const uint32_t b = uint32_t(std::clamp(brightness, 0.0f, 255.0f));
    const uint32_t red = ((windowsColour & 0xFF) * b) >> 8;
    const uint32_t green = (((windowsColour >> 8) & 0xFF) * b) >> 8;
    const uint32_t blue = (((windowsColour >> 16) & 0xFF) * b) >> 8;
    return 0xFF000000u | red << 16 | green << 8 | blue;
}

}  // namespace

// Directions 1..4 are right, left, up and down (y grows downward), and 5..8 are the diagonals; the
// radius is at least 2, and the wound angle is capped at π, or 1.5π with variants.
TRoller3::TRoller3(int direction, const TRect& rect, float radius, bool variants,
                   float depthFactor)
    : m_direction(direction),
      m_diagonal(direction >= 5),
      m_radius(std::max(2.0f, radius)),
      m_maxAngle(variants ? 1.5f * kPi : kPi),
      m_depth(depthFactor) {
    static const TVec2 kDirs[8] = {{1, 0},      {-1, 0},      {0, -1},      {0, 1},
                                   {kDiag, kDiag}, {kDiag, -kDiag}, {-kDiag, kDiag}, {-kDiag, -kDiag}};
    VIX_ASSERT(direction >= 1 && direction <= 8, "TRoller3: direction outside 1..8");
    m_dir = kDirs[direction - 1];
    const float l = float(rect.left), t = float(rect.top);
    const float r = float(rect.right), b = float(rect.bottom);
    // A negative direction component starts from the right or bottom edge, so Along is zero on the
    // starting edge and grows the way the roll moves.
    m_origin = {m_dir.x < 0 ? r : l, m_dir.y < 0 ? b : t};
    // The length is the largest Along inside the rect: for direction 5 on a 100 × 60 rect, the far
    // corner gives (100 + 60) / 2 = 80, because Along averages the two signed offsets.
    m_length = m_diagonal ? (float(rect.Width()) + float(rect.Height())) / 2
               : m_dir.x != 0 ? float(rect.Width())
                              : float(rect.Height());
    // For example, radius 25 gives max(3, 2) = 3 segments, radius 55 gives 5 and radius 150 gives
    // 8.
    m_segments = m_radius >= 100 ? 8 : std::max(3, int(m_radius / 10));
}

float TRoller3::Along(float x, float y) const {
    const float sx = m_dir.x < 0 ? -1.0f : 1.0f, sy = m_dir.y < 0 ? -1.0f : 1.0f;
    if (m_diagonal) return (sx * (x - m_origin.x) + sy * (y - m_origin.y)) / 2;
    return m_dir.x != 0 ? sx * (x - m_origin.x) : sy * (y - m_origin.y);
}

// c is the distance past the roll line. Up to the capped angle the point lies on the cylinder,
// with along = line + r sin θ and z = −(1 − cos θ) r depth; any excess continues straight along
// the tangent at the cap. For example, r 10 and c 15.7 give θ ≈ π/2, along ≈ line + 10 and z ≈ −10
// × depth.
TRoller3::Wound TRoller3::Wind(float c, float line) const {
    // Points not yet past the line stay flat, with angle 0.
    if (c <= 0) return {line + c, 0, 0};
    const float theta = std::min(c / m_radius, m_maxAngle);
    return {line + m_radius * std::sin(theta) + std::cos(theta) * (c - theta * m_radius),
            -(1 - std::cos(theta)) * m_radius * m_depth, theta};
}

// Replaces only the coordinate along the direction and keeps the across coordinate; for a
// diagonal, along + across and along − across give back the two signed offsets that Along
// averaged.
TRoller3::Mapped TRoller3::Rebuild(float x, float y, const Wound& w) const {
    const float sx = m_dir.x < 0 ? -1.0f : 1.0f, sy = m_dir.y < 0 ? -1.0f : 1.0f;
    if (m_diagonal) {
        const float across = (sx * (x - m_origin.x) - sy * (y - m_origin.y)) / 2;
        return {m_origin.x + sx * (w.along + across), m_origin.y + sy * (w.along - across), w.z,
                w.angle};
    }
    if (m_dir.x != 0) return {m_origin.x + sx * w.along, y, w.z, w.angle};
    return {x, m_origin.y + sy * w.along, w.z, w.angle};
}

TRoller3::Mapped TRoller3::Map(float x, float y, float line) const {
    const float c = Along(x, y) - line;
    if (c <= 0) return {x, y, 0, 0};
    return Rebuild(x, y, Wind(c, line));
}

// Inside a finite strip the wound position is interpolated linearly between the strip's two edges,
// so each strip becomes a flat facet whose edges meet its neighbours' edges exactly; the clamp
// keeps clipped vertices that fall a hair outside on the facet.
TRoller3::Mapped TRoller3::MapInStrip(float x, float y, float line, float low,
                                      float high) const {
    const float a = Along(x, y);
    if (a - line <= 0) return {x, y, 0, 0};
    // Open strips use the exact mapping, which past the angle cap is already linear in c.
    if (!std::isfinite(low) || !std::isfinite(high) || high <= low) return Map(x, y, line);
    const Wound w0 = Wind(low - line, line), w1 = Wind(high - line, line);
    const float t = std::clamp((a - low) / (high - low), 0.0f, 1.0f);
    return Rebuild(x, y, {w0.along + (w1.along - w0.along) * t, w0.z + (w1.z - w0.z) * t,
                          w0.angle + (w1.angle - w0.angle) * t});
}

// 255 where the surface faces the viewer (angle 0 or π), down to 50 where it is edge-on (angle
// π/2).
float TRollEffect2::Brightness(float angle) {
    return 50 + std::fabs(std::cos(angle)) * (255 - 50);
}

// The roller is built once, on first draw. The radius is scaled by output width over transition
// width, so an 800-pixel transition shown at 1600 pixels doubles it; with roll3D off the depth
// factor is 0 and z stays 0.
void TRollEffect2::EnsureRoller() {
    if (m_roller) return;
    // Worked out on the output rectangle: the radius scales with it.
    const float scale = float(outputRect.Width()) / float(transitionRect.Width());
    m_roller = std::make_unique<TRoller3>(m_direction, outputRect, params.rollDiameter * scale,
                                          params.rollVariants,
                                          params.roll3D ? params.rollCurving : 0.0f);
}

float TRollEffect2::RollLine() const {
    if (!m_roller) return 0;
    float r0 = m_roller->StartLine(), r1 = m_roller->EndLine();
    // Reverse runs the line from the end position back to the start.
    if (reverse) std::swap(r0, r1);
    return r0 + (r1 - r0) * Progress();
}

void TRollEffect2::Draw(TEffController& controller) {
    EnsureRoller();
    const TRoller3& roller = *m_roller;
    const float line = RollLine();
    // Arc length of one segment: together the segments cover the whole wound angle, and everything
    // past it goes into one open strip.
    const float step = roller.MaxAngle() * roller.Radius() / roller.Segments();
    std::vector<TEffTexVertex> poly, scratch;
    const bool backColour = params.rollUseBackColor;
    auto send = [&](TEffTile& tile, float low, float high, bool wound, const TRect& rect,
                    bool solid) {
        // Each strip starts from the whole tile rect; texture coordinates equal pixel positions,
        // and ClipAlong and MapInStrip both work on them.
        poly = {{{0, 0, 0, 0}, float(rect.left), float(rect.top)},
                {{0, 0, 0, 0}, float(rect.right), float(rect.top)},
                {{0, 0, 0, 0}, float(rect.right), float(rect.bottom)},
                {{0, 0, 0, 0}, float(rect.left), float(rect.bottom)}};
        ClipAlong(poly, scratch, roller, low, high);
        for (TEffTexVertex& v : poly) {
            const TRoller3::Mapped m = roller.MapInStrip(v.u, v.v, line, low, high);
            // The fourth component carries the shaded brightness for wound vertices and 255 for
            // flat ones.
            v.pos = {m.x, m.y, m.z, wound ? Brightness(m.angle) : 255.0f};
        }
        // Fan triangulation from the first vertex works because clipping a rectangle by parallel
        // lines keeps it convex.
        for (size_t k = 1; k + 1 < poly.size(); ++k) {
            const TEffTexVertex tri[3] = {poly[0], poly[k], poly[k + 1]};
            bool finite = true;
            for (const TEffTexVertex& v : tri)
                finite = finite && std::isfinite(v.pos.x) && std::isfinite(v.pos.y) &&
                         std::isfinite(v.pos.z);
            if (!finite) continue;
            if (solid) {
                // A solid wound triangle takes the mean of its three vertex brightnesses as its
                // one back colour.
                const float mean = (tri[0].pos.value + tri[1].pos.value + tri[2].pos.value) / 3;
                const TEffVertex plain[3] = {tri[0].pos, tri[1].pos, tri[2].pos};
                tile.AddTriangles2(plain, BackColour(params.rollBackColor, mean));
            } else {
                tile.AddTexturedTriangles(tri);
            }
        }
    };
    const auto tiles = ClippedTiles(controller);
    // The flat part first, then the wound part over it.
    for (const ClippedTile& t : tiles) {
        t.tile->BeginTriangles(2, true);
        send(*t.tile, -INFINITY, line, false, t.rect, false);
        // Without a back colour, the textured wound strips go in the same batch as the flat part;
        // with one, they are drawn solid in a second pass after every tile's flat part.
        if (!backColour) {
            for (int k = 0; k < roller.Segments(); ++k)
                send(*t.tile, line + k * step, line + (k + 1) * step, true, t.rect, false);
            send(*t.tile, line + roller.Segments() * step, INFINITY, true, t.rect, false);
        }
        t.tile->EndTriangles();
    }
    if (backColour) {
        for (const ClippedTile& t : tiles) {
            t.tile->BeginTriangles(2, false);
            for (int k = 0; k < roller.Segments(); ++k)
                send(*t.tile, line + k * step, line + (k + 1) * step, true, t.rect, true);
            send(*t.tile, line + roller.Segments() * step, INFINITY, true, t.rect, true);
            t.tile->EndTriangles();
        }
    }
}

}  // namespace vix
