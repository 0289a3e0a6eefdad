// The sweeping filters: the clock's hand and the broom's fan.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "base/log.h"
#include "render/accel_filters.h"

namespace vix {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2 * kPi;

// Clockwise from up, y down.
TVec2 Dir(float angle) {
    return {std::sin(angle), -std::cos(angle)};
}

}  // namespace

// ---- the clock ----

void TArrow::Sweep(float angle, const Emit& emit) const {
    // The value of a swept point falls with its distance d from the part not yet swept:
    // 255 − 25.5 per tenth of s, 0 from s on.
    const TVec2 c{(m_rect.left + m_rect.right) / 2.0f, (m_rect.top + m_rect.bottom) / 2.0f};
    // Long enough that the rays and fans drawn from the centre reach well past every side of the
    // rect.
    const float reach = 2.0f * (float(m_rect.Width()) + float(m_rect.Height()));
    // strip is one band's width; when smooth is zero or less no bands are drawn, and s clamps the
    // inset of the value-0 region to zero.
    const float strip = m_smooth / kStrips;
    const float s = std::max(m_smooth, 0.0f);
    const TVec2 start = Dir(0), hand = Dir(angle);
    auto vertex = [](TVec2 p, float value) { return TEffVertex{p.x, p.y, 0, value}; };
    auto stripValue = [](int j) { return 255 - 25.5f * j; };

    if (angle <= kPi) {
        // A convex sector: d is the distance to the nearer ray's line; the two bands meet on the
        // bisector (a mitre), the points at distance d from both lie at d / sin(half) on it.
        const float half = angle / 2;
        // For example, a quarter turn has half π/4, so a point 10 pixels from both rays lies 10 /
        // sin(π/4) ≈ 14.1 pixels along the bisector.
        const float mitre = 1.0f / std::sin(half);
        const TVec2 bisector = Dir(half);
        auto apex = [&](float d) { return c + bisector * (d * mitre); };
        auto far = [&](float d) { return reach + d * mitre; };
        if (strip > 0) {
            for (int j = 0; j < kStrips; ++j) {
                const float d1 = j * strip, d2 = (j + 1) * strip;
                const TVec2 a1 = apex(d1), a2 = apex(d2);
                // Each band is drawn once per ray, as a quad from its inner edge at d1 to its
                // outer edge at d2; both edges start on the bisector, so the two rays' bands meet
                // in a mitre.
                for (TVec2 ray : {start, hand}) {
                    const TEffVertex quad[4] = {vertex(a1, stripValue(j)),
                                                vertex(a1 + ray * far(d1), stripValue(j)),
                                                vertex(a2 + ray * far(d2), stripValue(j + 1)),
                                                vertex(a2, stripValue(j + 1))};
                    emit(quad);
                }
            }
        }
        // The rest: the sector shrunk by s, a fan from its apex in steps of at most π/8.
        const TVec2 a = apex(s);
        const float radius = far(s);
        // For example, a quarter turn takes ceil((π/2) / (π/8)) = 4 triangles, every vertex at
        // value 0.
        const int steps = std::max(1, int(std::ceil(angle / (kPi / 8))));
        TVec2 prev = a + start * radius;
        for (int k = 1; k <= steps; ++k) {
            const TVec2 next = a + Dir(angle * k / steps) * radius;
            const TEffVertex tri[3] = {vertex(a, 0), vertex(prev, 0), vertex(next, 0)};
            emit(tri);
            prev = next;
        }
        return;
    }
    // A reflex sector: beside each ray (the quarter planes up to its normal) d is the distance to
    // the ray; between the two normals it is the distance to the centre, so the bands round off
    // there and stay continuous through π.
    const TVec2 startNormal = Dir(kPi / 2), handNormal = Dir(angle - kPi / 2);
    const struct {
        TVec2 ray, normal;
    } sides[2] = {{start, startNormal}, {hand, handNormal}};
    for (const auto& side : sides) {
        // at(d, t) is the point t along the ray and d from the ray's line, on the swept side.
        auto at = [&](float d, float t) { return c + side.normal * d + side.ray * t; };
        if (strip > 0) {
            for (int j = 0; j < kStrips; ++j) {
                const float d1 = j * strip, d2 = (j + 1) * strip;
                const TEffVertex quad[4] = {
                    vertex(at(d1, 0), stripValue(j)), vertex(at(d1, reach), stripValue(j)),
                    vertex(at(d2, reach), stripValue(j + 1)), vertex(at(d2, 0), stripValue(j + 1))};
                emit(quad);
            }
        }
        // Past the last band, the strip beside the ray from inset s out to reach is filled at
        // value 0.
        const TEffVertex rest[4] = {vertex(at(s, 0), 0), vertex(at(s, reach), 0),
                                    vertex(at(reach, reach), 0), vertex(at(reach, 0), 0)};
        emit(rest);
    }
    // The rounded part spans the angles between the two normals in steps of at most π/16; a 3π/2
    // sweep spans π/2 and takes 8 steps. Bands here are ring pieces about the centre, with values
    // matching the straight bands at the normals.
    const float from = kPi / 2, to = angle - kPi / 2;
    const int steps = std::max(1, int(std::ceil((to - from) / (kPi / 16))));
    const float outer = reach * 1.5f;
    for (int k = 0; k < steps; ++k) {
        const TVec2 e0 = Dir(from + (to - from) * k / steps);
        const TVec2 e1 = Dir(from + (to - from) * (k + 1) / steps);
        if (strip > 0) {
            for (int j = 0; j < kStrips; ++j) {
                const float d1 = j * strip, d2 = (j + 1) * strip;
                const TEffVertex quad[4] = {
                    vertex(c + e0 * d1, stripValue(j)), vertex(c + e0 * d2, stripValue(j + 1)),
                    vertex(c + e1 * d2, stripValue(j + 1)), vertex(c + e1 * d1, stripValue(j))};
                emit(quad);
            }
        }
        // Beyond the rings, each step fills a quad from radius s out to 1.5 × reach at value 0.
        const TEffVertex rest[4] = {vertex(c + e0 * s, 0), vertex(c + e0 * outer, 0),
                                    vertex(c + e1 * outer, 0), vertex(c + e1 * s, 0)};
        emit(rest);
    }
}

void TClockEffect::Draw(TEffController& controller) {
    TMultiTile& grid = controller.WholeGrid();
    // The whole grid is one batch, begun here and always ended below, even when nothing is
    // emitted.
    grid.BeginTriangles(64, true);
    // Progress 0..1 is one full clockwise turn.
    float angle = Progress() * kTwoPi;
    const TRect& r = transitionRect;
    // Mirroring reflects x about the rect's vertical centre line (x' = left + right − x). Values
    // are inverted before Mapped, so Sweep's value 0 reaches Mapped as 255.
    auto mapped = [&](const TEffVertex& v) {
        const float x = m_mirrored ? float(r.left + r.right) - v.x : v.x;
        return Mapped(x, v.y, 255 - v.value);
    };
    // A full turn leaves nothing unswept, so the whole rect is sent as one quad at Sweep's value
    // 0.
    if (angle >= kTwoPi - 1e-6f) {
        const TEffVertex quad[4] = {mapped({float(r.left), float(r.top), 0, 0}),
                                    mapped({float(r.right), float(r.top), 0, 0}),
                                    mapped({float(r.right), float(r.bottom), 0, 0}),
                                    mapped({float(r.left), float(r.bottom), 0, 0})};
        EmitPolygon(grid, quad);
    } else if (angle >= 1e-6f) {
        // Angles within 1e-6 of π are pinned just below it, so they always take Sweep's convex
        // branch.
        if (std::fabs(angle - kPi) < 1e-6f) angle = 3.1415915f;
        TArrow arrow(r, smooth);
        std::vector<TEffVertex> out;
        try {
            // Each polygon is mapped into the reused buffer and emitted at once; below angle 1e-6
            // nothing is emitted at all.
            arrow.Sweep(angle, [&](std::span<const TEffVertex> poly) {
                out.clear();
                for (const TEffVertex& v : poly) out.push_back(mapped(v));
                EmitPolygon(grid, out);
            });
        } catch (const std::exception& e) {
            // The frame shows what was emitted; the batch must still end.
            LogWrite(std::string("Clock transition: ") + e.what());
        }
    }
    grid.EndTriangles();
}

// ---- the broom ----

TBroom::TBroom(int kind, const TRect& rect, float offset, float smooth) : m_kind(kind) {
    // Kinds 1..4 put the pivot offset pixels outside the middle of the top, right, bottom and left
    // edge; kinds 5, 6 and 7 and any other value put it outside the top-right, bottom-right,
    // bottom-left and top-left corner.
    const float l = float(rect.left), t = float(rect.top);
    const float w = float(rect.Width()), h = float(rect.Height());
    const float o = offset;
    m_radius = w + h + o;
    float d = 0;
    switch (kind) {
        case 1: m_pivot = {l + w / 2, t - o}; d = o + h / 2; break;
        case 2: m_pivot = {l + w + o, t + h / 2}; d = o + w / 2; break;
        case 3: m_pivot = {l + w / 2, t + h + o}; d = o + h / 2; break;
        case 4: m_pivot = {l - o, t + h / 2}; d = o + w / 2; break;
        case 5: m_pivot = {l + w + o, t - o}; break;
        case 6: m_pivot = {l + w + o, t + h + o}; break;
        case 7: m_pivot = {l - o, t + h + o}; break;
        default: m_pivot = {l - o, t - o}; break;
    }
    // d is the distance from the pivot to the rect's centre; the span is the angle that a chord of
    // length smooth subtends at that distance, so smooth 100 at d 50 gives 2 atan(1) = π/2.
    if (kind >= 5) d = std::hypot(o + w / 2, o + h / 2);
    m_span = d > 0 ? 2 * std::atan(smooth / (2 * d)) : 0;
    const float s = m_span;
    // u and v are the angles by which the lines from a side pivot to the near edge's corners dip
    // below that edge, over half the width or height; a and b are the same for the corner pivots.
    const float u = std::atan(2 * o / w), v = std::atan(2 * o / h);
    const float a = std::atan(o / (o + h)), b = std::atan(o / (o + w));
    // Each start is the direction where the front first meets the rect, less the span so the soft
    // band enters from outside; each end is where the front last leaves it. Kind 1 with offset 0
    // has u 0, so it runs from π/2 − span (right) to 3π/2 (left). Kind 3 ends past 2π.
    switch (kind) {
        case 1: m_start = kPi / 2 - s + u; m_end = 3 * kPi / 2 - u; break;
        case 2: m_start = kPi - s + v; m_end = kTwoPi - v; break;
        case 3: m_start = 3 * kPi / 2 - s + u; m_end = 5 * kPi / 2 - u; break;
        case 4: m_start = v - s; m_end = kPi - v; break;
        case 5: m_start = kPi - s + a; m_end = 3 * kPi / 2 - b; break;
        case 6: m_start = 3 * kPi / 2 - s + b; m_end = kTwoPi - a; break;
        case 7: m_start = a - s; m_end = kPi / 2 - b; break;
        default: m_start = kPi / 2 - s + b; m_end = kPi - a; break;
    }
}

// Before the front the value is 0 and past front plus span it is 255. Between them, the rounded
// step k follows an S-curve: k² >> 7 below 128, mirrored above. k 64 gives 32 and k 128 gives 255
// − 126 = 129. A zero span never reaches the division, since every theta then lies before phi or
// at or past it.
float TBroom::SampleValue(float theta, float phi) const {
    // Kind 3's front runs past 2π, so its angles below π count one turn later.
    if (m_kind == 3 && theta < kPi) theta += kTwoPi;
    if (theta < phi) return 0;
    if (theta >= phi + m_span) return 255;
    const int k = std::clamp(int(std::lround((theta - phi) * 255 / m_span)), 0, 255);
    const int low = k < 128 ? k : 255 - k;
    const int curve = (low * low) >> 7;
    return float(k < 128 ? curve : 255 - curve);
}

void TBroom::Fan(float phi, const Emit& emit) const {
    // Samples divide the full circle evenly; away from the soft band ten samples share a triangle,
    // near it each sample gets its own.
    auto theta = [](int i) { return i * kTwoPi / kSamples; };
    auto effective = [&](float th) { return m_kind == 3 && th < kPi ? th + kTwoPi : th; };
    auto rim = [&](float th, float value) {
        return TEffVertex{m_pivot.x + m_radius * std::sin(th), m_pivot.y - m_radius * std::cos(th),
                          0, value};
    };
    const float tenSteps = 10 * kTwoPi / kSamples;
    int i = 0;
    while (i < kSamples) {
        const float th = effective(theta(i));
        // soft starts ten steps before the front, so a coarse step that starts earlier ends before
        // phi and never crosses into the band.
        const bool soft = th + tenSteps >= phi && th <= phi + m_span;
        // The last step is cut at kSamples, so the fan closes at 2π.
        const int j = std::min(i + (soft ? 1 : 10), int(kSamples));
        const float vi = SampleValue(theta(i), phi), vj = SampleValue(theta(j), phi);
        // The pivot vertex takes the mean of the two rim values; the rim vertices are sent j
        // first, then i.
        emit({m_pivot.x, m_pivot.y, 0, (vi + vj) / 2}, rim(theta(j), vj), rim(theta(i), vi));
        i = j;
    }
}

// Kinds outside 1..8 give no broom; Draw then emits nothing but still begins and ends its batch.
std::unique_ptr<TBroom> MakeBroom(int kind, const TRect& rect, float offset, float smooth) {
    switch (kind) {
        case 1: return std::make_unique<TBroomUp>(rect, offset, smooth);
        case 2: return std::make_unique<TBroomRight>(rect, offset, smooth);
        case 3: return std::make_unique<TBroomDown>(rect, offset, smooth);
        case 4: return std::make_unique<TBroomLeft>(rect, offset, smooth);
        case 5: return std::make_unique<TBroomUpRight>(rect, offset, smooth);
        case 6: return std::make_unique<TBroomDownRight>(rect, offset, smooth);
        case 7: return std::make_unique<TBroomDownLeft>(rect, offset, smooth);
        case 8: return std::make_unique<TBroomUpLeft>(rect, offset, smooth);
        default: return nullptr;
    }
}

// Also works before the first Draw, by building a temporary broom from the same inputs; when one
// is stored, that one is used. Reverse runs the front from end to start.
float TBroomEffect::FrontAngle() const {
    const float p = Progress();
    const float t = reverse ? 1 - p : p;
    const TBroom b(m_kind, transitionRect, params.broomOffset, smooth);
    const TBroom& broom = m_broom ? *m_broom : b;
    return broom.StartAngle() + (broom.EndAngle() - broom.StartAngle()) * t;
}

void TBroomEffect::Draw(TEffController& controller) {
    // Built once; a kind that gives null is tried again on each later frame.
    if (!m_broom) m_broom = MakeBroom(m_kind, transitionRect, params.broomOffset, smooth);
    TMultiTile& grid = controller.WholeGrid();
    grid.BeginTriangles(256, true);
    if (m_broom) {
        const float phi = FrontAngle();
        try {
            m_broom->Fan(phi, [&](const TEffVertex& a, const TEffVertex& b, const TEffVertex& c) {
                // Values are inverted before Mapped, as in the clock.
                EmitTriangle(grid, Mapped(a.x, a.y, 255 - a.value),
                             Mapped(b.x, b.y, 255 - b.value), Mapped(c.x, c.y, 255 - c.value));
            });
        } catch (const std::exception& e) {
            LogWrite(std::string("Broom transition: ") + e.what());
        }
    }
    grid.EndTriangles();
}

}  // namespace vix
