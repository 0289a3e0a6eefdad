// The filter base, the cross-fade, the coverage shapes, the mosaic and the slide filters.
#include "render/accel_filters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/log.h"
#include "render/accel_clip.h"

namespace vix {

namespace {

constexpr float kPi = std::numbers::pi_v<float>;

float Clamp255(float v) {
    return std::clamp(v, 0.0f, 255.0f);
}

}  // namespace

// ---- TDrawFilter ----

void TDrawFilter::Init(const TRect& rect, float smoothWidth, float durationMs) {
    transitionRect = rect;
    smooth = smoothWidth;
    duration = durationMs;
    // A non-positive duration leaves inverseDuration at 0, so Progress stays 0 instead of dividing
    // by zero. For example, durationMs 500 gives 0.002, and position 250 then gives a Progress of
    // 0.5.
    inverseDuration = durationMs > 0 ? 1.0 / durationMs : 0;
    position = 0;
}

void TDrawFilter::SetTime(float positionMs) {
    // A NaN or infinite time counts as the start. A negative duration makes the upper bound 0, so
    // position is then always 0.
    if (!std::isfinite(positionMs)) positionMs = 0;
    position = std::clamp(positionMs, 0.0f, std::max(duration, 0.0f));
}

// Each axis is mapped separately by the ratio of the two rectangles' sizes. For example, with a
// transition rectangle of x 0..100 and an output rectangle of x 200..400, x 50 maps to 200 + 50 ×
// 200 / 100 = 300.
TVec2 TDrawFilter::MapPoint(float x, float y) const {
    const TRect& r = transitionRect;
    const TRect& o = outputRect;
    return {o.left + (x - r.left) * float(o.Width()) / float(r.Width()),
            o.top + (y - r.top) * float(o.Height()) / float(r.Height())};
}

TEffVertex TDrawFilter::Mapped(float x, float y, float value) const {
    const TVec2 p = MapPoint(x, y);
    return {p.x, p.y, 0, value};
}

bool TDrawFilter::AllFinite(std::span<const TEffVertex> polygon) {
    for (const TEffVertex& v : polygon) {
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z) ||
            !std::isfinite(v.value)) {
            // The counter grows once per rejected polygon, but only the first rejection writes a
            // log line.
            if (m_dropped++ == 0)
                LogWrite("Transition filter: a triangle with a non-finite vertex dropped (class " +
                         std::to_string(effectClass) + ", type " + std::to_string(effectType) +
                         ")");
            return false;
        }
    }
    return true;
}

void TDrawFilter::EmitPolygon(TEffTile& tile, std::span<const TEffVertex> polygon) {
    // Polygons with fewer than three vertices are ignored, and so are those that AllFinite
    // rejects, before any work is done.
    if (polygon.size() < 3 || !AllFinite(polygon)) return;
    float x0 = polygon[0].x, x1 = x0, y0 = polygon[0].y, y1 = y0;
    for (const TEffVertex& v : polygon) {
        x0 = std::min(x0, v.x);
        x1 = std::max(x1, v.x);
        y0 = std::min(y0, v.y);
        y1 = std::max(y1, v.y);
    }
    const TRect& o = outputRect;
    // Comparisons are inclusive, so a polygon that only touches the output rectangle's edge is
    // also dropped.
    if (x1 <= o.left || x0 >= o.right || y1 <= o.top || y0 >= o.bottom) return;  // wholly off
    // m_clipA and m_clipB are members, so their storage is reused from one polygon to the next.
    m_clipA.assign(polygon.begin(), polygon.end());
    // Clipping runs only when the bounding box crosses an edge; a polygon wholly inside goes out
    // unchanged. The fan below reads the result from m_clipA.
    if (x0 < o.left || x1 > o.right || y0 < o.top || y1 > o.bottom)
        ClipToRect(m_clipA, m_clipB, outputRect);
    // Fans from vertex 0, so the polygon must be convex: n vertices give n − 2 triangles. If
    // clipping leaves fewer than three vertices, no triangle is added.
    for (size_t k = 1; k + 1 < m_clipA.size(); ++k) {
        const TEffVertex tri[3] = {m_clipA[0], m_clipA[k], m_clipA[k + 1]};
        tile.AddTriangles(tri);
    }
}

void TDrawFilter::EmitTriangle(TEffTile& tile, const TEffVertex& a, const TEffVertex& b,
                               const TEffVertex& c) {
    const TEffVertex tri[3] = {a, b, c};
    EmitPolygon(tile, tri);
}

std::vector<TDrawFilter::ClippedTile> TDrawFilter::ClippedTiles(TEffController& controller) {
    std::vector<ClippedTile> tiles;
    for (int r = 0; r < controller.Rows(); ++r) {
        for (int c = 0; c < controller.Columns(); ++c) {
            TEffTile& tile = controller.Tile(c, r);
            const TRect clipped = tile.rect.Intersect(outputRect);
            // Tiles are walked row by row; any tile that does not overlap the output rectangle is
            // left out.
            if (!clipped.IsEmpty()) tiles.push_back({&tile, clipped});
        }
    }
    return tiles;
}

// ---- TAlphaFilter ----

void TAlphaFilter::Draw(TEffController& controller) {
    // Every vertex gets the same coverage, for example Progress 0.4 gives 102.
    const float v = Clamp255(Progress() * 255);
    const TRect& o = outputRect;
    const TEffVertex quad[4] = {{float(o.left), float(o.top), 0, v},
                                {float(o.right), float(o.top), 0, v},
                                {float(o.right), float(o.bottom), 0, v},
                                {float(o.left), float(o.bottom), 0, v}};
    TMultiTile& grid = controller.WholeGrid();
    // The 2 matches the two triangles that the four-vertex fan produces.
    grid.BeginTriangles(2, true);
    EmitPolygon(grid, quad);
    grid.EndTriangles();
}

// ---- the soft-edge ramp ----

const TRamp& SoftEdgeRamp() {
    // Built once on first use; C++ guarantees that the initialisation of a function-local static
    // happens once even across threads.
    static const TRamp ramp = [] {
        TRamp r{};
        for (int i = 0; i < TRamp::kSteps; ++i) {
            const float x = i * 255.0f / 14;
            r.x[i] = x;
            // A symmetric ease-in and ease-out curve. i = 0 gives 0, i = 14 gives 255, and i = 7
            // (x 127.5, not below the cut) gives 255 − 127.5² / 128 = 128.
            r.a[i] = x < 127.5f ? x * x / 128 : 255 - (255 - x) * (255 - x) / 128;
        }
        return r;
    }();
    return ramp;
}

// ---- TCommonFilter ----

TVec2 TCommonFilter::Centre() const {
    const TRect& r = transitionRect;
    // m_fx and m_fy are fractions of the rectangle, so (0.5, 0.5) is its middle and (0, 0) its
    // top-left corner.
    return {r.left + m_fx * r.Width(), r.top + m_fy * r.Height()};
}

std::vector<TCommonFilter::Band> TCommonFilter::Bands() const {
    std::vector<Band> bands;
    const float reach = Reach();
    const float p = Progress();
    // Reversed, the front starts at reach and falls to 0 as progress runs from 0 to 1.
    const float front = reverse ? reach - p * reach : p * reach;
    const float start = front - smooth;
    // Everything between the origin and the start of the soft edge is fully covered.
    if (start > 0) bands.push_back({0, start, 255, 255});
    const TRamp& ramp = SoftEdgeRamp();
    float prevEdge = start;
    // The coverage falls from 255 to 0 across the soft edge, ending at the front.
    float prevValue = 255 - ramp.a[0];
    for (int i = 1; i < TRamp::kSteps; ++i) {
        const float edge = start + ramp.x[i] * smooth / 255;
        const float value = 255 - ramp.a[i];
        // Checks the previous edge, so the band that crosses the reach is still emitted and only
        // the bands wholly beyond it are cut.
        if (prevEdge >= reach) break;
        if (edge <= 0) {
            // Wholly before the origin: nothing to draw, the ramp goes on from here.
            prevEdge = edge;
            prevValue = value;
            continue;
        }
        // Steps 2 pixels apart or less are folded into a later band, because prev is not advanced.
        // For example, smooth 28 puts the edges 2 apart, so one linear band runs from start to
        // start + 28, going from 255 to 0. The last step is always emitted.
        if (i != TRamp::kSteps - 1 && edge - prevEdge <= 2) continue;  // merged into the next
        float inner = prevEdge;
        float innerValue = prevValue;
        if (inner < 0) {
            // The coverage is interpolated at 0 for a band that straddles the origin. For example,
            // edges −2..2 with values 200 and 100 give an inner value of 150 at 0.
            innerValue = prevValue + (value - prevValue) * (-inner) / (edge - inner);
            inner = 0;
        }
        // Bands of zero or negative width are skipped.
        if (edge > inner) bands.push_back({inner, edge, innerValue, value});
        prevEdge = edge;
        prevValue = value;
    }
    return bands;
}

void TCommonFilter::Draw(TEffController& controller) {
    TMultiTile& grid = controller.WholeGrid();
    grid.BeginTriangles(64, true);
    for (const Band& band : Bands()) EmitBand(grid, band);
    grid.EndTriangles();
}

// ---- TCircleFilter ----

float TCircleFilter::DistanceToRect() const {
    const TRect& r = transitionRect;
    const TVec2 c = Centre();
    // Each distance is zero on an axis where the centre lies within the rectangle, so the result
    // is 0 for a centre inside it.
    const float dx = std::max({float(r.left) - c.x, 0.0f, c.x - float(r.right)});
    const float dy = std::max({float(r.top) - c.y, 0.0f, c.y - float(r.bottom)});
    return std::hypot(dx, dy);
}

float TCircleFilter::Reach() const {
    const TRect& r = transitionRect;
    const TVec2 c = Centre();
    const float fx = std::max(std::fabs(c.x - r.left), std::fabs(c.x - r.right));
    const float fy = std::max(std::fabs(c.y - r.top), std::fabs(c.y - r.bottom));
    // The farthest corner's distance, measured from the rectangle's nearest point, plus the soft
    // edge. Band distances start at that nearest point, which is why EmitBand adds the offset
    // back.
    return std::hypot(fx, fy) - DistanceToRect() + smooth;
}

int TCircleFilter::Segments() const {
    const TRect& r = transitionRect;
    const TVec2 c = Centre();
    const bool inside = c.x >= r.left && c.x <= r.right && c.y >= r.top && c.y <= r.bottom;
    return inside ? 128 : 256;
}

void TCircleFilter::EmitBand(TEffTile& tile, const Band& band) {
    const TVec2 c = Centre();
    const float offset = DistanceToRect();
    const float ri = band.inner + offset;
    const float ro = band.outer + offset;
    const int n = Segments();
    float c0 = 1, s0 = 0;
    // Each segment reuses the previous angle's cosine and sine, so neighbouring quads share their
    // edge vertices exactly.
    for (int k = 1; k <= n; ++k) {
        const float a = 2 * kPi * k / n;
        const float c1 = std::cos(a), s1 = std::sin(a);
        const TEffVertex quad[4] = {Mapped(c.x + ri * c0, c.y + ri * s0, band.innerValue),
                                    Mapped(c.x + ro * c0, c.y + ro * s0, band.outerValue),
                                    Mapped(c.x + ro * c1, c.y + ro * s1, band.outerValue),
                                    Mapped(c.x + ri * c1, c.y + ri * s1, band.innerValue)};
        EmitPolygon(tile, quad);
        c0 = c1;
        s0 = s1;
    }
}

// ---- strips ----

void TStripFilter::EmitBand(TEffTile& tile, const Band& band) {
    const TVec2 c = Centre();
    const TVec2 n = Normal();
    // A band distance t becomes the point c + n·t/|n|², whose dot product with n is t. Scaling n
    // therefore rescales how far the front travels per unit of reach.
    const float n2 = n.x * n.x + n.y * n.y;
    const TRect& r = transitionRect;
    const float length = 2.0f * (r.Width() + r.Height());
    const float nl = std::sqrt(n2);
    // A unit vector perpendicular to the normal, made 2(w + h) long. The strip then spans the
    // whole rectangle, and EmitPolygon trims the excess.
    const TVec2 along{-n.y / nl * length, n.x / nl * length};
    auto at = [&](float t, float side, float value) {
        return Mapped(c.x + n.x * t / n2 + along.x * side, c.y + n.y * t / n2 + along.y * side,
                      value);
    };
    // Runs with sign 1 and, for two-sided strips, also with −1, which mirrors the band to the
    // other side of the centre.
    for (int sign = 1; sign >= (m_twoSided ? -1 : 1); sign -= 2) {
        const float ti = sign * band.inner, to = sign * band.outer;
        const TEffVertex quad[4] = {at(ti, -1, band.innerValue), at(to, -1, band.outerValue),
                                    at(to, 1, band.outerValue), at(ti, 1, band.innerValue)};
        EmitPolygon(tile, quad);
    }
}

float THLines::Reach() const {
    const TVec2 c = Centre();
    const TRect& r = transitionRect;
    // The distance from the centre to the farther vertical edge, plus the soft edge.
    return std::max(std::fabs(c.x - r.left), std::fabs(c.x - r.right)) + smooth;
}

float TVLines::Reach() const {
    const TVec2 c = Centre();
    const TRect& r = transitionRect;
    return std::max(std::fabs(c.y - r.top), std::fabs(c.y - r.bottom)) + smooth;
}

TDiagLines::TDiagLines(bool twoSided, bool otherDiagonal, bool farCorner)
    : TStripFilter(0.5f, 0.5f, {1, 1}, twoSided), m_other(otherDiagonal), m_far(farCorner) {
    if (!twoSided) {
        // One-sided: from a corner. Main diagonal: top-left (far: bottom-right); the other:
        // bottom-left (far: top-right).
        m_fx = m_far ? 1.0f : 0.0f;
        // From the corner flags: neither set gives top-left (0,0), far gives (1,1), other gives
        // (0,1), and other with far gives (1,0).
        m_fy = m_other ? (m_far ? 0.0f : 1.0f) : (m_far ? 1.0f : 0.0f);
    }
}

float TDiagLines::Reach() const {
    const TRect& r = transitionRect;
    const float span = float(r.Width()) + float(r.Height());
    // A one-sided front crosses the rectangle from corner to corner; a two-sided one goes from the
    // middle out, so it travels half as far.
    return (m_twoSided ? span / 2 : span) + smooth;
}

TVec2 TDiagLines::Normal() const {
    // Lines parallel to a diagonal; scaled so the farthest corner lies at the reach (less s).
    const TRect& r = transitionRect;
    const float w = float(r.Width()), h = float(r.Height());
    const float a = h / w;
    const float k = (w + h) / (2 * h);
    // The normal is k(h/w, ±1), so a corner offset (w, h) has a dot product of 2kh = w + h. For
    // example, w 200 and h 100 give (0.75, ±1.5); from the middle, the corner offset (100, −50)
    // dotted with (0.75, −1.5) gives 150, which is (w + h) / 2.
    if (m_twoSided) return m_other ? TVec2{k * a, k} : TVec2{k * a, -k};
    // One-sided: the front is parallel to the diagonal the corner is not on.
    TVec2 n = m_other ? TVec2{k * a, -k} : TVec2{k * a, k};
    // Negated, the front moves from the opposite corner back across the rectangle.
    if (m_far) n = n * -1.0f;
    return n;
}

// ---- rhomb and square ----

float TRhombFilter::Reach() const {
    const TRect& r = transitionRect;
    return (float(r.Width()) + float(r.Height())) / 2 + smooth;
}

void TRhombFilter::EmitBand(TEffTile& tile, const Band& band) {
    const TVec2 c = Centre();
    // The first tip is repeated at the end so that k + 1 closes the loop. The tips are at equal
    // distance in x and y, so the shape is not scaled to the rectangle.
    static const TVec2 kTips[5] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int k = 0; k < 4; ++k) {
        const TVec2 a = kTips[k], b = kTips[k + 1];
        const TEffVertex quad[4] = {
            Mapped(c.x + a.x * band.inner, c.y + a.y * band.inner, band.innerValue),
            Mapped(c.x + a.x * band.outer, c.y + a.y * band.outer, band.outerValue),
            Mapped(c.x + b.x * band.outer, c.y + b.y * band.outer, band.outerValue),
            Mapped(c.x + b.x * band.inner, c.y + b.y * band.inner, band.innerValue)};
        EmitPolygon(tile, quad);
    }
}

float TSquareFilter::Reach() const {
    return float(transitionRect.Width()) / 2 + smooth;
}

void TSquareFilter::EmitBand(TEffTile& tile, const Band& band) {
    const TVec2 c = Centre();
    // The y half-size is scaled by h/w, so at half = w/2 the corners reach the rectangle's
    // corners. For example, w 200 and h 100 give x ±100 and y ±50.
    const float aspect = float(transitionRect.Height()) / float(transitionRect.Width());
    static const TVec2 kCorners[5] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        const TVec2 a = kCorners[k], b = kCorners[k + 1];
        auto corner = [&](TVec2 d, float half, float value) {
            return Mapped(c.x + d.x * half, c.y + d.y * half * aspect, value);
        };
        const TEffVertex quad[4] = {
            corner(a, band.inner, band.innerValue), corner(a, band.outer, band.outerValue),
            corner(b, band.outer, band.outerValue), corner(b, band.inner, band.innerValue)};
        EmitPolygon(tile, quad);
    }
}

// ---- the mosaic ----

float TFilterRandom::Next() {
    // Unsigned arithmetic wraps modulo 2³². The same seed therefore always yields the same
    // sequence, so the mosaic's cell order is repeatable.
    m_x = m_x * 1664525u + 1013904223u;
    return float(m_x & 0x7FFFFFu) / 8388608.0f;
}

float TRandomFilter::Spread() const {
    const int32_t scale = std::max(params.mosaicScale, 0);
    // A negative scale counts as 0; scales 0..99 are used as they are, and any scale of 100 or
    // more gives 1000.
    return scale < 100 ? float(scale) : 1000.0f;
}

void TRandomFilter::Init(const TRect& rect, float smoothWidth, float durationMs) {
    TDrawFilter::Init(rect, smoothWidth, durationMs);
    // Bounded by the output size before anything is allocated.
    m_columns = std::clamp(params.mosaicDx, 1, std::max(outputRect.Width(), 1));
    m_rows = std::clamp(params.mosaicDy, 1, std::max(outputRect.Height(), 1));
    TFilterRandom random(static_cast<uint32_t>(params.randomSeed));
    // For example, scale 5 gives a range of 500, so start values run from 0 to 499.
    const float range = std::trunc(Spread() * 100);
    m_start.resize(static_cast<size_t>(m_columns) * static_cast<size_t>(m_rows));
    for (int32_t& v : m_start) v = static_cast<int32_t>(random.Next() * range);
}

void TRandomFilter::Draw(TEffController& controller) {
    // frame goes from −256 at progress 0 to Spread × 100 at progress 1. At 0 every k is at least
    // 256, so nothing is drawn; at 1 every k is negative, so every cell is at 255.
    const int32_t frame =
        static_cast<int32_t>(std::trunc(Progress() * (Spread() * 100 + 256) - 256));
    const TRect& o = outputRect;
    const float cw = float(o.Width()) / m_columns;
    const float ch = float(o.Height()) / m_rows;
    TMultiTile& grid = controller.WholeGrid();
    grid.BeginTriangles(256, true);
    for (int r = 0; r < m_rows; ++r) {
        // The last row and column snap to the output edge, so rounding in the float steps leaves
        // no gap.
        const float y0 = o.top + r * ch, y1 = r + 1 == m_rows ? float(o.bottom) : y0 + ch;
        for (int c = 0; c < m_columns; ++c) {
            const int32_t k = m_start[static_cast<size_t>(r) * m_columns + c] - frame;
            // Cells with k of 255 or more have not started and are drawn with nothing.
            if (k >= 255) continue;
            // For example, spread 5 at progress 0.5 gives frame trunc(378 − 256) = 122, so a cell
            // with start 300 has k 178 and value 77.
            const float v = k < 0 ? 255.0f : float(255 - k);
            const float x0 = o.left + c * cw, x1 = c + 1 == m_columns ? float(o.right) : x0 + cw;
            const TEffVertex quad[4] = {{x0, y0, 0, v}, {x1, y0, 0, v}, {x1, y1, 0, v},
                                        {x0, y1, 0, v}};
            EmitPolygon(grid, quad);
        }
    }
    grid.EndTriangles();
}

// ---- slide and push ----

TVec2 TSlideFilter::IncomingShift(float w, float h) const {
    const float p = Progress();
    switch (m_kind) {
        // Kind 1 starts one width to the left (shift −w) and reaches 0 at progress 1. The default
        // case covers kind 4 and any other value.
        case 1: return {p * w - w, 0};
        case 2: return {w - p * w, 0};
        case 3: return {0, p * h - h};
        default: return {0, h - p * h};
    }
}

TVec2 TPushFilter::PushShift() const {
    const float p = Progress();
    const float w = float(outputRect.Width()), h = float(outputRect.Height());
    switch (m_kind) {
        // The outgoing slide moves the same way as the incoming one arrives, sized by the output
        // rectangle rather than the tile area.
        case 1: return {p * w, 0};
        case 2: return {-p * w, 0};
        case 3: return {0, p * h};
        default: return {0, -p * h};
    }
}

void TSlideFilter::Draw(TEffController& controller) {
    const TRect area = controller.GetArea();
    const TVec2 shift = IncomingShift(float(area.Width()), float(area.Height()));
    if (!std::isfinite(shift.x) || !std::isfinite(shift.y)) return;
    std::vector<TEffTexVertex> poly, scratch;
    // Only the slide's own part of each tile moves (what lies outside the output rectangle is
    // not the slide), and it lands inside the output rectangle.
    for (const ClippedTile& ct : ClippedTiles(controller)) {
        const TRect& t = ct.rect;
        auto corner = [&](int x, int y) {
            // The position is shifted while the texture coordinates keep the unshifted pixel, so
            // the tile's content is drawn displaced.
            return TEffTexVertex{{x + shift.x, y + shift.y, 0, 255}, float(x), float(y)};
        };
        poly = {corner(t.left, t.top), corner(t.right, t.top), corner(t.right, t.bottom),
                corner(t.left, t.bottom)};
        // Clipping after the shift removes whatever slides beyond the output rectangle.
        ClipToRect(poly, scratch, outputRect);
        if (poly.empty()) continue;
        // The count passed is exactly the number of triangles in the fan.
        ct.tile->BeginTriangles(int(poly.size()) - 2, true);
        for (size_t k = 1; k + 1 < poly.size(); ++k) {
            const TEffTexVertex tri[3] = {poly[0], poly[k], poly[k + 1]};
            ct.tile->AddTexturedTriangles(tri);
        }
        ct.tile->EndTriangles();
    }
}

}  // namespace vix
