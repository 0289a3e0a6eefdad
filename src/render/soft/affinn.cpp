/*
 * Software rasteriser for an affinely mapped picture or gradient box on a surface split into 8-row
 * bands. BindPicture or BindOwnPixels sets the source, and SetGeometry stores the corner and axes.
 * UpdateMapping inverts the axes into 16.16 fixed-point source steps (and box gradient steps); it
 * must run before ComputeBands, which reads m_degenerate. BindSurface sizes the bands, and
 * ComputeBands gives each band an outer span touching the quad and an inner span wholly inside it.
 * MarkBandsDirty, SetOwnership and RasteriseRun work from those spans; FillSpan tests source
 * bounds only in the edge parts. BuildEdges makes four two-texel strips fading to alpha 0 around
 * the picture.
 */
#include "render/soft/affinn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vix {

namespace {

// Positions beyond this are far outside any picture; limiting keeps x·step inside int64.
constexpr double kFixedLimit = double(int64_t(1) << 40);
// Below this determinant the quad counts as degenerate and is not drawn.
constexpr double kMinDeterminant = 1e-6;

// The ±1e9 limit keeps the double-to-int conversion defined for any finite value.
int ClampToInt(double v) { return int(std::clamp(v, -1e9, 1e9)); }

struct TScratch {
    std::vector<uint32_t> pixels;
    std::vector<uint16_t> weights;
    // Grows only, and keeps both buffers the same length.
    void Reserve(size_t n) {
        if (pixels.size() < n) {
            pixels.resize(n);
            weights.resize(n);
        }
    }
};

TScratch& Scratch() {
    // Each thread gets its own buffers, so concurrent spans do not share them.
    thread_local TScratch s;
    return s;
}

}  // namespace

int64_t ToFixed(double value) {
    // NaN is the only value unequal to itself.
    if (!(value == value)) return 0;  // NaN
    // Result is in units of 1/65536. For example, 1.0 gives 65535.5, which rounds to even, 65536.
    double f = std::nearbyint(value * 65536.0 - 0.5);
    return int64_t(std::clamp(f, -kFixedLimit, kFixedLimit));
}

bool TAffinn::BindPicture(RefPtr<TBitmapStore> pictureStore, int pictureLevel, TBitmap* bitmap,
                          bool pictureHasAlpha) {
    // Unbinding first means a failed bind leaves nothing bound.
    Unbind();
    if (!bitmap || bitmap->BytesPerPixel() != 4 || bitmap->Width() <= 0 || bitmap->Height() <= 0)
        return false;
    rows.resize(size_t(bitmap->Height()));
    for (int y = 0; y < bitmap->Height(); ++y) {
        rows[size_t(y)] = reinterpret_cast<const uint32_t*>(bitmap->RowAddress(y));
        // On a null row the store is not yet taken and the rows are dropped.
        if (!rows[size_t(y)]) {
            rows.clear();
            return false;
        }
    }
    store = std::move(pictureStore);
    level = pictureLevel;
    source = {rows.data(), bitmap->Width(), bitmap->Height(),
              UniformStride(rows.data(), bitmap->Height())};
    sourceRect = {0, 0, bitmap->Width(), bitmap->Height()};
    hasAlpha = pictureHasAlpha;
    changed = true;
    return true;
}

void TAffinn::Unbind() {
    rows.clear();
    source = {};
    store.reset();
    // Level −1 marks that no picture level is bound.
    level = -1;
}

void TAffinn::BindOwnPixels(int w, int h) {
    // Own pixels start at 0, and are sampled smoothly with alpha.
    ownPixels.assign(size_t(w) * size_t(h), 0);
    rows.resize(size_t(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = ownPixels.data() + size_t(y) * size_t(w);
    source = {rows.data(), w, h, w};
    sourceRect = {0, 0, w, h};
    hasAlpha = true;
    smooth = true;
}

void TAffinn::BuildEdges() {
    edges.clear();
    int w = source.width, h = source.height;
    // Pictures narrower or shorter than 2 pixels get no edge strips.
    if (rows.empty() || w < 2 || h < 2) return;
    auto at = [&](int x, int y) {
        // Coordinates are clamped, so y −1 and y h read the outer rows. Alpha is forced to 255.
        return rows[size_t(std::clamp(y, 0, h - 1))][std::clamp(x, 0, w - 1)] | 0xFF000000u;
    };
    auto clearAlpha = [](uint32_t p) { return p & 0x00FFFFFFu; };
    // Left and right: 2 × (h + 2); the rows beyond the picture fade like the outer column.
    for (int side : {0, 2}) {
        auto e = MakeOwn<TAffinn>();
        e->BindOwnPixels(2, h + 2);
        int inner = side == 0 ? 1 : 0, x = side == 0 ? 0 : w - 1;
        for (int y = 0; y < h + 2; ++y) {
            uint32_t p = at(x, y - 1);
            bool corner = y == 0 || y == h + 1;
            // For the left strip (inner 1), column 0 is a transparent copy and column 1 the opaque
            // outer pixel. The right strip mirrors this. Both corner rows are transparent in both
            // columns.
            e->ownPixels[size_t(y) * 2 + size_t(1 - inner)] = clearAlpha(p);
            e->ownPixels[size_t(y) * 2 + size_t(inner)] = corner ? clearAlpha(p) : p;
        }
        edges.push_back(std::move(e));
    }
    // Top and bottom: (w − 1) × 2.
    for (int side : {1, 3}) {
        auto e = MakeOwn<TAffinn>();
        e->BindOwnPixels(w - 1, 2);
        int inner = side == 1 ? 1 : 0, y = side == 1 ? 0 : h - 1;
        for (int x = 0; x < w - 1; ++x) {
            uint32_t p = at(x, y);
            // The row next to the picture holds the opaque pixel, and the far row the transparent
            // copy.
            e->ownPixels[size_t(inner) * size_t(w - 1) + size_t(x)] = p;
            e->ownPixels[size_t(1 - inner) * size_t(w - 1) + size_t(x)] = clearAlpha(p);
        }
        edges.push_back(std::move(e));
    }
    // Order: left, top, right, bottom.
    std::swap(edges[1], edges[2]);
}

bool TAffinn::SetGeometry(TVec2 corner, TVec2 axisX, TVec2 axisY) {
    auto fix = [](TVec2 a) {
        // Replacing a near-zero axis makes repeated zero axes compare equal below, and
        // UpdateMapping then finds them degenerate.
        if (std::fabs(a.x) < 1e-7f && std::fabs(a.y) < 1e-7f) return TVec2{1e-7f, 1e-7f};
        return a;
    };
    axisX = fix(axisX);
    axisY = fix(axisY);
    // Returning false means the geometry did not change.
    if (m_haveGeometry && corner == m_corner && axisX == m_axisX && axisY == m_axisY)
        return false;
    m_corner = corner;
    m_axisX = axisX;
    m_axisY = axisY;
    m_haveGeometry = true;
    return true;
}

void TAffinn::UpdateMapping() {
    double xx = m_axisX.x, xy = m_axisX.y, yx = m_axisY.x, yy = m_axisY.y;
    // Determinant of the matrix whose columns are axisX and axisY.
    double det = xx * yy - yx * xy;
    // A near-singular quad covers no pixel; its inverse would overflow every step.
    m_degenerate = !(std::fabs(det) >= kMinDeterminant) || !std::isfinite(det) ||
                   !std::isfinite(double(m_corner.x)) || !std::isfinite(double(m_corner.y));
    if (m_degenerate) return;
    double inv = 1.0 / det;
    // Inverse matrix: how source u and v change per one pixel step in x or in y.
    double dudx = yy * inv, dvdx = -xy * inv, dudy = -yx * inv, dvdy = xx * inv;
    // Uses pixel centres. Example: corner (0,0) and axes (2,0), (0,2) give det 4, dudx 0.5 and u00
    // 0.25, so pixel 0's centre samples source 0.25.
    double px = 0.5 - m_corner.x, py = 0.5 - m_corner.y;
    double u00 = dudx * px + dudy * py, v00 = dvdx * px + dvdy * py;
    m_u0 = ToFixed(u00);
    m_v0 = ToFixed(v00);
    m_dudx = ToFixed(dudx);
    m_dvdx = ToFixed(dvdx);
    m_dudy = ToFixed(dudy);
    m_dvdy = ToFixed(dvdy);
    if (!isBox) return;
    double w = sourceRect.Width(), h = sourceRect.Height();
    // The gradient starts at the left or top edge for a positive direction and at the right or
    // bottom for a negative one.
    double x0 = gradDx > 0 ? sourceRect.left - 0.5 : gradDx < 0 ? sourceRect.right - 0.5 : 0;
    double y0 = gradDy > 0 ? sourceRect.top - 0.5 : gradDy < 0 ? sourceRect.bottom - 0.5 : 0;
    double sum = std::fabs(gradDx) * w + std::fabs(gradDy) * h;
    // t runs from 0 to 1 across the rect. Example: gradDx 1, gradDy 0 and width 100 give scale
    // 0.01, so tdx is 0.01 per source pixel.
    double scale = sum == 0 ? 1.0 : 1.0 / sum;
    double t00 = ((u00 - x0) * gradDx + (v00 - y0) * gradDy) * scale;
    double tdx = (dudx * gradDx + dvdx * gradDy) * scale;
    double tdy = (dudy * gradDx + dvdy * gradDy) * scale;
    for (int c = 0; c < 4; ++c) {
        // Channel c is byte c of the ARGB value, with c 0 the lowest byte.
        double c1 = (colour1 >> (8 * c)) & 0xFF, c2 = (colour2 >> (8 * c)) & 0xFF;
        // A solid fill has no slope: keep it exact instead of carrying rounding noise.
        double d = c2 - c1;
        m_g0[c] = d == 0 ? int64_t(c1) << 16 : ToFixed(c1 + t00 * d);
        m_gdx[c] = d == 0 ? 0 : ToFixed(tdx * d);
        m_gdy[c] = d == 0 ? 0 : ToFixed(tdy * d);
    }
}

void TAffinn::BindSurface(TGdiEffSurface* surface) {
    if (surface == m_surface) return;
    // The old surface's covered cells are marked dirty before switching, so it redraws there.
    if (m_surface) MarkBandsDirty();
    m_surface = surface;
    // One band per cell row of the new surface.
    m_bands.assign(surface ? size_t(surface->CellRows()) : 0, TAffinnBand{});
    changed = true;
}

void TAffinn::ComputeBands() {
    // Bands are reset first, so an early return leaves every band empty.
    std::fill(m_bands.begin(), m_bands.end(), TAffinnBand{});
    if (!m_surface || m_degenerate || sourceRect.IsEmpty()) return;
    // Corner order is top-left, top-right, bottom-right, bottom-left, so e and (e+1)&3 trace the
    // quad's edges.
    double cu[4] = {double(sourceRect.left), double(sourceRect.right), double(sourceRect.right),
                    double(sourceRect.left)};
    double cv[4] = {double(sourceRect.top), double(sourceRect.top), double(sourceRect.bottom),
                    double(sourceRect.bottom)};
    double px[4], py[4];
    double ymin = 1e300, ymax = -1e300;
    for (int i = 0; i < 4; ++i) {
        // The −0.5 matches the pixel-centre offset that UpdateMapping uses.
        px[i] = m_corner.x + cu[i] * m_axisX.x + cv[i] * m_axisY.x - 0.5;
        py[i] = m_corner.y + cu[i] * m_axisX.y + cv[i] * m_axisY.y - 0.5;
        if (!std::isfinite(px[i]) || !std::isfinite(py[i])) return;
        ymin = std::min(ymin, py[i]);
        ymax = std::max(ymax, py[i]);
    }
    // Example: ymin 3 and ymax 20 give bands 0 to 2 (k0 0, k1 3).
    int k0 = int(std::clamp(std::floor(ymin / 8), 0.0, double(m_bands.size())));
    int k1 = int(std::clamp(std::floor(ymax / 8) + 1, 0.0, double(m_bands.size())));
    for (int k = k0; k < k1; ++k) {
        // Each band is measured on its top and bottom lines.
        double rowY[2] = {8.0 * k, 8.0 * k + 8};
        double lo[2] = {1e300, 1e300}, hi[2] = {-1e300, -1e300};
        TAffinnBand& b = m_bands[size_t(k)];
        double outL = 1e300, outR = -1e300;
        for (int r = 0; r < 2; ++r) {
            for (int e = 0; e < 4; ++e) {
                int f = (e + 1) & 3;
                double ya = py[e], yb = py[f];
                if (rowY[r] < std::min(ya, yb) || rowY[r] > std::max(ya, yb)) continue;
                double xs[2];
                int count = 0;
                // A horizontal edge lying on the line adds both of its ends.
                if (ya == yb) {
                    xs[count++] = px[e];
                    xs[count++] = px[f];
                } else {
                    xs[count++] = px[e] + (rowY[r] - ya) * (px[f] - px[e]) / (yb - ya);
                }
                for (int i = 0; i < count; ++i) {
                    lo[r] = std::min(lo[r], xs[i]);
                    hi[r] = std::max(hi[r], xs[i]);
                }
            }
            outL = std::min(outL, lo[r]);
            outR = std::max(outR, hi[r]);
        }
        // A corner lying between the two lines can reach past both spans, so it widens the outer
        // span.
        for (int i = 0; i < 4; ++i)
            if (py[i] >= rowY[0] && py[i] <= rowY[1]) {
                outL = std::min(outL, px[i]);
                outR = std::max(outR, px[i]);
            }
        // The quad does not touch this band.
        if (outL > outR) continue;
        // The clamp keeps later ClampToInt conversions of these spans in range.
        b.outerLeft = std::clamp(outL, -1e8, 1e8);
        b.outerRight = std::clamp(outR, -1e8, 1e8);
        // The quad is a parallelogram and so convex. The overlap of the top and bottom spans
        // bounds a rectangle lying wholly inside it.
        if (lo[0] <= hi[0] && lo[1] <= hi[1]) {
            double il = std::max(lo[0], lo[1]), ir = std::min(hi[0], hi[1]);
            if (il <= ir) {
                b.innerLeft = std::clamp(il, -1e8, 1e8);
                b.innerRight = std::clamp(ir, -1e8, 1e8);
            }
        }
    }
}

void TAffinn::MarkBandsDirty() const {
    if (!m_surface) return;
    for (size_t k = 0; k < m_bands.size(); ++k) {
        const TAffinnBand& b = m_bands[k];
        if (b.Empty()) continue;
        int y = int(k) * 8;
        // Cells are marked from the outer left to one past the truncated outer right, covering the
        // band's 8 rows.
        m_surface->MarkDirty({ClampToInt(std::trunc(b.outerLeft)),
                              y, ClampToInt(std::trunc(b.outerRight)) + 1, y + 8});
    }
}

void TAffinn::SetOwnership(int32_t index) const {
    // Only opaque, non-degenerate quads claim cells.
    if (!m_surface || !Opaque() || m_degenerate) return;
    for (size_t k = 0; k < m_bands.size(); ++k) {
        const TAffinnBand& b = m_bands[k];
        if (b.InnerEmpty()) continue;
        // Only cells whose every pixel lies in the inner span, so nothing below shows there.
        int left = ClampToInt(std::ceil(b.innerLeft));
        // A cell starting at x ends at x + 7, so its start must stay 7 below the inner right.
        // Example: inner 3.2..40.9 gives starts from 4 to below 33.
        int right = ClampToInt(std::trunc(b.innerRight)) - 7;
        int y = int(k) * 8;
        m_surface->SetOwnerTopLeft({left, y, right, y + 1}, index);
    }
}

void TAffinn::FillSpan(int y, int x0, int x1, bool test) const {
    size_t n = size_t(x1 - x0);
    uint32_t* dst = m_surface->Row(y) + x0;
    // 16.16 source position of pixel x0 on row y, which is linear in both.
    int64_t u = m_u0 + int64_t(x0) * m_dudx + int64_t(y) * m_dudy;
    int64_t v = m_v0 + int64_t(x0) * m_dvdx + int64_t(y) * m_dvdy;
    // The direct path applies only without edge test, alpha, tint, fade or gradient.
    bool plain = !test && !hasAlpha && !tint && alpha == 255 && !isBox;
    if (plain) {
        // Opaque picture inside the quad: samples go straight to the surface.
        if (smooth)
            SampleBilinear(dst, source, u, v, m_dudx, m_dvdx, n);
        else
            SampleNearest(dst, source, u, v, m_dudx, m_dvdx, n);
        // Source alpha is ignored here, so each written pixel becomes opaque.
        for (size_t i = 0; i < n; ++i) dst[i] |= 0xFF000000u;
        return;
    }
    TScratch& s = Scratch();
    s.Reserve(n);
    uint32_t* px = s.pixels.data();
    uint16_t* w = s.weights.data();
    if (isBox) {
        for (int c = 0; c < 4; ++c) {
            int64_t g = m_g0[c] + int64_t(x0) * m_gdx[c] + int64_t(y) * m_gdy[c];
            for (size_t i = 0; i < n; ++i, g += m_gdx[c]) {
                // The gradient value is clamped to 0..255 before its 16.16 fraction is dropped.
                uint32_t val = g < 0 ? 0 : g >= (int64_t(256) << 16) ? 255 : uint32_t(g >> 16);
                // Channel 0 starts each pixel, and the later channels are ORed in.
                px[i] = c == 0 ? val : px[i] | val << (8 * c);
            }
        }
    } else if (smooth) {
        SampleBilinear(px, source, u, v, m_dudx, m_dvdx, n);
    } else {
        SampleNearest(px, source, u, v, m_dudx, m_dvdx, n);
    }
    uint32_t tintPixel = tintColour.Opaque();
    for (size_t i = 0; i < n; ++i) {
        uint32_t a = hasAlpha ? px[i] >> 24 : 255;
        // Global alpha scales the pixel's alpha. For example, 200 with alpha 128 gives 100.
        if (alpha != 255) a = a * alpha / 255;
        if (test) {
            // Edge parts take the integer part of each pixel's source position. Outside sourceRect
            // the weight becomes 0.
            int64_t uu = (u + int64_t(i) * m_dudx) >> 16, vv = (v + int64_t(i) * m_dvdx) >> 16;
            if (uu < sourceRect.left || uu >= sourceRect.right || vv < sourceRect.top ||
                vv >= sourceRect.bottom)
                a = 0;
        }
        w[i] = uint16_t(AlphaWeight(a));
        // A tint replaces the colour but keeps the weight found above.
        px[i] = tint ? tintPixel : px[i] | 0xFF000000u;
    }
    LerpVar(dst, dst, px, w, n);
}

void TAffinn::RasteriseRun(int band, int cx0, int cx1) const {
    if (!m_surface || m_degenerate || band < 0 || size_t(band) >= m_bands.size()) return;
    // A hook takes over rasterising, though empty bands still skip it.
    if (hook) {
        if (!m_bands[size_t(band)].Empty()) hook->RasteriseRun(band, cx0, cx1);
        return;
    }
    // A picture needs bound rows to sample, while a box samples none.
    if (!isBox && rows.empty()) return;
    const TAffinnBand& b = m_bands[size_t(band)];
    if (b.Empty()) return;
    int width = m_surface->Width();
    // The run covers 8-pixel cells cx0..cx1, clipped to the surface width.
    int x0 = std::max(cx0 * 8, 0), x1 = std::min(cx1 * 8, width);
    int ol = ClampToInt(std::trunc(b.outerLeft));
    int orr = ClampToInt(std::trunc(b.outerRight)) + 1;
    int il = ClampToInt(std::ceil(b.innerLeft));
    int ir = ClampToInt(std::trunc(b.innerRight));
    // Example: outer 2.3..50.7, inner 6.1..45.2, cells 0..8 give tested [2,7), direct [7,45) and
    // tested [45,51).
    struct Part {
        int a, b;
        bool test;
    } parts[3] = {
        {std::max(x0, ol), std::min({il, x1, orr}), true},
        {std::max(il, x0), std::min(x1, ir), false},
        {std::max({x0, ir, il}), std::min(x1, orr), true},
    };
    // The last band is cut to the surface height.
    int y0 = band * 8, y1 = std::min(y0 + 8, m_surface->Height());
    for (const Part& p : parts) {
        int a = std::max(p.a, 0), e = std::min(p.b, width);
        if (a >= e) continue;
        for (int y = y0; y < y1; ++y) FillSpan(y, a, e, p.test);
    }
}

}  // namespace vix
