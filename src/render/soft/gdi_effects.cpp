/*
 * Builds the software slide-transition effects and the per-pixel threshold maps most of them draw
 * from. BuildThresholdMap picks a map builder by effect class (random blocks, clock, circle,
 * lines, double lines, diamond, rectangle, broom). Each builder computes one threshold per pixel
 * through FillMap, which also records per-cell minima and maxima and widens the step range.
 * TEffectGenerator::Create resolves the class and type letter through ThresholdForm, reuses a
 * prepared map whose key matches or builds one, and wraps it in TGdiManyEffects; fade, push, slide
 * and roll classes get their own effects. Each Step composes the output from the revealed and
 * covered surfaces for one effect value, using per-cell dirty flags. The parameters and frame size
 * set before Create are what its key and roll radius use.
 */
#include "render/soft/gdi_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "base/exceptions.h"
#include "render/soft/pixel_kernels.h"

namespace vix {

namespace {

constexpr double kPi = 3.14159265358979323846;

// trunc with NaN and overflow mapped into int range.
int32_t TruncInt(double v) {
    // NaN is the only value unequal to itself, so it yields 0. Clamping to ±1e9 keeps the int32_t
    // cast defined for infinities and huge values.
    if (!(v == v)) return 0;
    return int32_t(std::clamp(std::trunc(v), -1e9, 1e9));
}
int32_t RoundInt(double v) {
    if (!(v == v)) return 0;
    // Same guards as TruncInt, but rounds under the current rounding mode, which by default is to
    // nearest with ties to even.
    return int32_t(std::clamp(std::nearbyint(v), -1e9, 1e9));
}

// Runs rowJob over [0, rows) on two threads, so a map is ready quickly for the first frame.
void ParallelRows(int rows, const std::function<void(int, int)>& rowJob) {
    int half = rows / 2;
    // Below 8 rows the job runs inline on the calling thread.
    if (rows < 8) {
        rowJob(0, rows);
        return;
    }
    // The second thread takes [half, rows) while this one does [0, half). The lambda captures
    // rowJob by reference, which stays valid because join runs before return.
    std::thread other([&] { rowJob(half, rows); });
    rowJob(0, half);
    other.join();
}

// ---- threshold maps ----------------------------------------------------------------------------

class TGdiManyEffects : public TGdiEffect {
public:
    TGdiManyEffects(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c,
                    std::shared_ptr<const TThresholdMap> map)
        : TGdiEffect(o, r, c), m_map(std::move(map)) {
        // The map must be built for this output size. The effect takes over the map's widened
        // range, and its starting front is the front of value 0.
        VIX_ASSERT(m_map && m_map->width == o->Width() && m_map->height == o->Height(),
                   "Threshold map of another size");
        startValue = m_map->startValue;
        endValue = m_map->endValue;
        m_prevFront = m_map->Front(0);
    }
    bool IsPlain() const override { return false; }

    void Step(float value) override {
        TGdiEffSurface& out = *output;
        TGdiEffSurface& rev = *revealed;
        TGdiEffSurface& cov = *covered;
        const TThresholdMap& m = *m_map;
        // Example: ramp 4 and value 10.7 truncate to 10, and the front is round(10·256/4) = 640.
        int32_t front = m.Front(TruncInt(value));
        int32_t prev = m_prevFront;
        // [lo, hi] covers every threshold that can change between the previous front and this one,
        // including the 256-wide soft edge ahead of the larger front.
        int64_t lo = std::min(front, prev), hi = int64_t(std::max(front, prev)) + 256;
        bool advanced = prev < front;
        const uint8_t* curve = SCurve();
        int cols = out.CellCols();
        std::vector<uint16_t> weights(size_t(out.Width()));
        for (int cy = 0; cy < out.CellRows(); ++cy) {
            int cx = 0;
            while (cx < cols) {
                size_t ci = size_t(cy) * size_t(cols) + size_t(cx);
                int32_t mn = m.cellMin[ci], mx = m.cellMax[ci];
                // A cell whose smallest threshold lies past hi is wholly ahead of both fronts, so
                // the revealed slide's changes there stay hidden. A cell whose largest threshold
                // lies below lo is wholly behind both fronts, so the covered slide's changes stay
                // hidden. The output cell is flagged when either slide still has something to
                // copy.
                if (mn > hi) rev.Cell(cx, cy).dirty = false;
                if (mx < lo) cov.Cell(cx, cy).dirty = false;
                out.Cell(cx, cy).dirty = rev.Cell(cx, cy).dirty || cov.Cell(cx, cy).dirty;
                // Such cells show one slide both before and after this step, so only that slide's
                // dirty cells are copied at the end.
                if (mx < lo || mn > hi) {
                    ++cx;
                    continue;
                }
                out.Cell(cx, cy).dirty = true;
                // The cell overlaps [front, front + 256], the soft edge, so its pixels need a
                // per-pixel blend.
                if (mx >= front && mn <= int64_t(front) + 256) {
                    // A run of edge cells is mixed pixel by pixel.
                    int start = cx;
                    while (cx < cols) {
                        size_t cj = size_t(cy) * size_t(cols) + size_t(cx);
                        if (!(m.cellMax[cj] >= front && m.cellMin[cj] <= int64_t(front) + 256))
                            break;
                        // Edge cells are blended straight into the output, so their slide flags
                        // are cleared; otherwise CopyDirtyTo would overwrite the blend.
                        rev.Cell(cx, cy).dirty = cov.Cell(cx, cy).dirty = false;
                        out.Cell(cx, cy).dirty = true;
                        ++cx;
                    }
                    TRect r = out.CellRect(start, cy);
                    // The run ends at cx, the first cell that is not an edge cell, clipped to the
                    // surface width for a partial last cell.
                    r.right = std::min(cx * 8, out.Width());
                    for (int y = r.top; y < r.bottom; ++y) {
                        const int32_t* t = m.values.data() + size_t(y) * size_t(out.Width());
                        for (int x = r.left; x < r.right; ++x) {
                            int32_t k = t[x] - front;
                            // Weight is 256 where the front has passed the pixel and 0 where the
                            // pixel is 256 or more ahead. In between it is 256 minus the S curve.
                            // Example: threshold 700 with front 640 gives k = 60 and weight 256 −
                            // curve[60].
                            weights[size_t(x)] =
                                k < 0 ? 256 : k > 255 ? 0 : uint16_t(256 - curve[k]);
                        }
                        LerpVar(out.Row(y) + r.left, cov.Row(y) + r.left, rev.Row(y) + r.left,
                                weights.data() + r.left, size_t(r.Width()));
                    }
                    continue;
                }
                // When the front moved forward, cells it swept over since the last step show the
                // revealed slide in full. When it moved back, cells that now lie beyond the new
                // edge get the covered slide.
                if (advanced && mx >= prev && mn <= front) {
                    rev.Cell(cx, cy).dirty = true;
                    cov.Cell(cx, cy).dirty = false;
                } else if (!advanced && mx >= int64_t(front) + 256 && mn <= int64_t(prev) + 256) {
                    cov.Cell(cx, cy).dirty = true;
                    rev.Cell(cx, cy).dirty = false;
                }
                ++cx;
            }
        }
        // Copies the flagged cells of each slide into the output, with revealed first and covered
        // second.
        rev.CopyDirtyTo(out);
        cov.CopyDirtyTo(out);
        // Saved for the next step's lo, hi and direction.
        m_prevFront = front;
    }

private:
    std::shared_ptr<const TThresholdMap> m_map;  // shared with the filter that prepared it
    // Front of the previous step.
    int32_t m_prevFront = 0;
};

// Geometry shared by the members: frame size, aspect and the frame centre.
struct TMapFrame {
    int w, h;        // output surface
    int tw, th;      // transition frame
    double aspect;   // multiplies horizontal distances
    int cx, cy;      // W div 2, H div 2
    explicit TMapFrame(const TThresholdKey& k)
        : w(k.width), h(k.height), tw(k.transWidth), th(k.transHeight) {
        // Example: a 1920×1080 frame on an 800×600 surface gives 1920·600/(1080·800) ≈ 1.333, so
        // horizontal distances count 4/3 as much.
        aspect = double(tw) * h / (double(th) * w);
        cx = w / 2;
        cy = h / 2;
    }
};

// Fills a map from a threshold function (ramp = s + 1 or g + 1 steps per 256) with the cell
// ranges, on two threads (each takes whole cell rows), then widens the nominal range: its end
// can fall half a pixel short of the farthest pixel (and the start of some maps close to the
// nearest), and its ends must show one slide exactly.
template <class F>
std::shared_ptr<TThresholdMap> FillMap(const TMapFrame& f, int32_t ramp, int32_t startValue,
                                       int32_t endValue, const F& threshold) {
    auto m = std::make_shared<TThresholdMap>();
    int w = f.w, h = f.h;
    // Rounds up so that a partial last cell is counted.
    int cols = (w + TGdiEffSurface::kCell - 1) / TGdiEffSurface::kCell;
    int rows = (h + TGdiEffSurface::kCell - 1) / TGdiEffSurface::kCell;
    m->width = w;
    m->height = h;
    m->cellCols = cols;
    m->cellRows = rows;
    // A ramp of at least 1 keeps the divisions in scaled and Front away from zero.
    m->ramp = std::max(ramp, 1);
    m->values.assign(size_t(w) * size_t(h), 0);
    // Minima start at INT32_MAX and maxima at INT32_MIN, so the first pixel of each cell sets
    // both.
    m->cellMin.assign(size_t(cols) * size_t(rows), INT32_MAX);
    m->cellMax.assign(size_t(cols) * size_t(rows), INT32_MIN);
    const int32_t r = m->ramp;
    // scaled turns a distance into threshold units so that one ramp of effect steps spans 256.
    // Example: with ramp 4, a pixel 10 away gets round(10·256/4) = 640, which is the front reached
    // at value 10.
    auto scaled = [r](double d) { return RoundInt(d * 256.0 / r); };
    // Each job owns whole cell rows, so the two threads write disjoint rows of values, cellMin and
    // cellMax.
    ParallelRows(rows, [&](int cy0, int cy1) {
        for (int y = cy0 * 8; y < std::min(cy1 * 8, h); ++y) {
            int32_t* t = m->values.data() + size_t(y) * size_t(w);
            int32_t* mn = m->cellMin.data() + size_t(y / 8) * size_t(cols);
            int32_t* mx = m->cellMax.data() + size_t(y / 8) * size_t(cols);
            for (int x = 0; x < w; ++x) {
                int32_t v = threshold(x, y, scaled);
                t[x] = v;
                mn[x / 8] = std::min(mn[x / 8], v);
                mx[x / 8] = std::max(mx[x / 8], v);
            }
        }
    });
    // The loops that follow widen the range. The end grows until the front reaches the largest
    // threshold. The start shrinks until even the smallest threshold lies at least 256 ahead of
    // the front, where the weight is 0.
    int32_t minT = *std::min_element(m->cellMin.begin(), m->cellMin.end());
    int32_t maxT = *std::max_element(m->cellMax.begin(), m->cellMax.end());
    while (m->Front(endValue) < maxT) ++endValue;
    while (int64_t(m->Front(startValue)) + 256 > minT) --startValue;
    m->startValue = startValue;
    m->endValue = endValue;
    return m;
}

// Each pixel's threshold is its aspect-corrected distance from the centre, in output pixels.
auto CircleMap(const TMapFrame& f, int s, int centreX, int centreY) {
    double a = f.aspect;
    // ox and oy are how far the centre lies outside the surface on each axis, 0 inside. m is then
    // the distance to the nearest point of the surface, so the start skips the empty part of the
    // sweep.
    double ox = centreX < 0 ? -centreX : centreX > f.w ? centreX - f.w : 0;
    double oy = centreY < 0 ? -centreY : centreY > f.h ? centreY - f.h : 0;
    double m = (ox != 0 || oy != 0) ? std::sqrt(a * ox * a * ox + oy * oy) : 0;
    // The end is the distance to the farthest corner. Example: centre (400, 300) on 800×600 with
    // aspect 1 gives sqrt(400² + 300²) = 500.
    double fx = std::max(centreX, f.w - centreX), fy = std::max(centreY, f.h - centreY);
    return FillMap(f, s + 1, TruncInt(m - (s + 1)), TruncInt(std::sqrt(a * fx * a * fx + fy * fy)),
                   [&](int x, int y, auto scaled) {
                       double dx = a * (x - centreX), dy = y - centreY;
                       return scaled(std::sqrt(dx * dx + dy * dy));
                   });
}

auto LineMap(const TMapFrame& f, int s, int kind) {
    double a = f.aspect;
    int32_t endValue;
    // Kinds 1 and 2 sweep diagonally from the bottom-right and top-right corners, at half the sum
    // of the two distances. Kind 3 sweeps down from the top, and the others sweep right from the
    // left edge. The ends are in frame pixels; FillMap widens them when the thresholds reach
    // further.
    switch (kind) {
        case 1: endValue = (f.tw + f.th - 2) / 2; break;
        case 2: endValue = (f.tw + f.th - 2) / 2; break;
        case 3: endValue = f.th - 1; break;
        default: endValue = f.tw - 1; break;
    }
    return FillMap(f, s + 1, -(s + 1), endValue, [&](int x, int y, auto scaled) {
        switch (kind) {
            case 1: return scaled(0.5 * (a * (f.w - x) + (f.h - y)));
            case 2: return scaled(0.5 * (a * (f.w - x) + y));
            case 3: return scaled(y);
            default: return scaled(a * x);
        }
    });
}

// Double lines (kinds 1..4) and the diamond (kind 5).
auto DoubleLineMap(const TMapFrame& f, int s, int kind) {
    double a = f.aspect;
    int32_t endValue;
    switch (kind) {
        case 3: endValue = (f.th - 1) / 2; break;
        case 4: endValue = (f.tw - 1) / 2; break;
        default: endValue = (f.tw + f.th - 2) / 4; break;
    }
    // b and cc weight |dy| and |dx|. Kind 3 opens a horizontal band from the centre row, kind 4 a
    // vertical band from the centre column, and kind 5 takes half of each, which gives a diamond.
    double b = kind == 3 ? 1 : kind == 4 ? 0 : 0.5;
    double cc = kind == 3 ? 0 : kind == 4 ? a : 0.5 * a;
    return FillMap(f, s + 1, -(s + 1), endValue, [&](int x, int y, auto scaled) {
        double dy = y - f.cy, dx = x - f.cx;
        // dy + a·dx is zero along one diagonal through the centre, and dy − a·dx along the other.
        // Half its magnitude opens a diagonal band.
        if (kind == 1) return scaled(0.5 * std::fabs(dy + a * dx));
        if (kind == 2) return scaled(0.5 * std::fabs(dy - a * dx));
        // The two terms are rounded separately.
        return scaled(b * std::fabs(dy)) + scaled(cc * std::fabs(dx));
    });
}

auto RectangleMap(const TMapFrame& f, int s) {
    double a = f.aspect;
    return FillMap(f, s + 1, -(s + 1), std::min(f.tw - 1, f.th - 1) / 2 + 1,
                   [&](int x, int y, auto scaled) {
                       // a·(cx − |x − cx|) is the aspect-corrected distance to the nearer side,
                       // and cy − |y − cy| the distance to the nearer top or bottom. The smaller
                       // of the two puts the border first, so the front closes in toward the
                       // centre.
                       return scaled(std::min(a * (f.cx - std::abs(x - f.cx)),
                                              double(f.cy - std::abs(y - f.cy))));
                   });
}

// Angle of (x, y) around (px, py) in degrees: 0 at 12 o'clock, growing clockwise.
double ClockAngle(double x, double y, double px, double py, double a) {
    // On the vertical through the pivot, a pixel below it gets 180 and one above or on it gets
    // 360.
    if (x == px) return y > py ? 180.0 : 360.0;
    // atan gives −90 to 90 degrees. The right half adds 90 and the left half 270; for example, a
    // pixel down and right at 45° gives 45 + 90 = 135.
    double deg = std::atan((y - py) / (a * (x - px))) * 180.0 / kPi;
    return x > px ? deg + 90.0 : deg + 270.0;
}

// Returns the truncated angle in degrees that a soft edge of s pixels spans when seen from len
// away. Example: s = 20 and len = 100 give 2·atan(0.1) ≈ 11.4°, so 11. A zero distance yields 0.
int32_t AngularEdge(double s, double dx, double dy) {
    double len = std::sqrt(dx * dx + dy * dy);
    if (len <= 0) return 0;
    return TruncInt(std::atan((s / 2) / len) * 2 / kPi * 180);
}

// The clock.
auto ArrowMap(const TMapFrame& f, int s) {
    // The edge width is measured at half the distance from the centre to a corner, and the map
    // sweeps the full 360 degrees.
    int32_t g = AngularEdge(s, f.w / 4, f.h / 4);
    double a = f.aspect;
    return FillMap(f, g + 1, -(g + 1), 360, [&](int x, int y, auto scaled) {
        return scaled(ClockAngle(x, y, f.cx, f.cy, a));
    });
}

auto BroomMap(const TMapFrame& f, int s, int b, int kind) {
    double a = f.aspect;
    int W = f.w, H = f.h;
    double px, py;
    // The pivot sits b pixels outside the surface. Kinds 1 to 4 place it beyond the middle of the
    // right, left, top and bottom edges; kinds 5 to 8 place it beyond the bottom-right, top-right,
    // bottom-left and top-left corners.
    switch (kind) {
        case 1: px = W + b, py = H / 2; break;
        case 2: px = -b - 1, py = H / 2; break;
        case 3: px = W / 2, py = -b - 1; break;
        case 4: px = W / 2, py = H + b; break;
        case 5: px = W + b, py = H + b; break;
        case 6: px = W + b, py = -b - 1; break;
        case 7: px = -b - 1, py = H + b; break;
        default: px = -b - 1, py = -b - 1; break;
    }
    // For pivots left or right of the surface, the edge width is divided by the aspect before it
    // is turned into an angle.
    if (kind == 1 || kind == 2) s = RoundInt(s / a);
    // The edge angle is measured from the pivot to the surface centre, and the ramp is one degree
    // wider.
    int32_t g = AngularEdge(s, W / 2.0 - px, H / 2.0 - py);
    int32_t rr = g + 1;
    auto deg = [](double v) { return TruncInt(std::atan(v) * 180 / kPi); };
    // t and oo trim the ends of the range by the atan, in degrees, of b over the pivot's other
    // coordinate, or for corner pivots of b over b + H and b + W.
    int32_t t, oo = 0;
    if (kind <= 2)
        t = py != 0 ? deg(b / py) : 0;
    else if (kind <= 4)
        t = px != 0 ? deg(b / px) : 0;
    else {
        t = deg(double(b) / (b + H));
        oo = deg(double(b) / (b + W));
    }
    int32_t startValue, endValue;
    switch (kind) {
        case 1: startValue = t - rr + 180, endValue = 360 - t; break;
        case 2: startValue = t - rr, endValue = 180 - t; break;
        case 3: startValue = t - rr + 90, endValue = 270 - t; break;
        case 4: startValue = t - rr + 270, endValue = 450 - t; break;
        case 5: startValue = oo - rr + 270, endValue = 360 - t; break;
        case 6: startValue = t - rr + 180, endValue = 270 - oo; break;
        case 7: startValue = t - rr, endValue = 90 - oo; break;
        default: startValue = oo - rr + 90, endValue = 180 - t; break;
    }
    return FillMap(f, rr, startValue, endValue, [&](int x, int y, auto scaled) {
        double d = ClockAngle(x, y, px, py, a);
        // With the pivot below the surface, pixels right of it get 0 to 90 degrees. Adding 360
        // makes them 360 to 450, continuing the left side's 270 to 360 so that the range 270 + t −
        // rr to 450 − t is unbroken.
        if (kind == 4 && x > px) d += 360;
        return scaled(d);
    });
}

auto RandomMap(const TMapFrame& f, int dx, int dy, int scale, uint32_t seed) {
    int W = f.w, H = f.h;
    // Zero blocks come from shows whose default transitions are off.
    dx = std::max(dx, 1);
    dy = std::max(dy, 1);
    // bw and bh are block sizes rounded up, and nx and ny are block counts. Example: W = 801 and
    // dx = 10 give bw = 81 and nx = ceil(801/81) = 10.
    int bw = (W - 1) / dx + 1, bh = (H - 1) / dy + 1;
    int nx = (W + bw - 1) / bw, ny = (H + bh - 1) / bh;
    // q bounds the random block values: scale 100 gives 1,000,000, scale 50 gives 5,000, and the
    // result is clamped to [1, 10^8].
    int64_t q = scale == 100 ? 1000000 : int64_t(scale) * 100;
    q = std::clamp<int64_t>(q, 1, 100000000);
    // The transition's own seed, so a seeded show looks the same each time.
    std::mt19937 rng(seed);
    std::vector<int32_t> blocks(size_t(nx) * size_t(ny));
    for (int32_t& v : blocks) v = int32_t(rng() % uint64_t(q));
    auto [mn, mx] = std::minmax_element(blocks.begin(), blocks.end());
    // Ramp 256 makes Front(p) = p, so the front moves one threshold unit per step. The range runs
    // from 256 below the smallest block value up to the largest. Block values are already
    // threshold units, so scaled is ignored.
    return FillMap(f, 256, *mn - 256, *mx, [&](int x, int y, auto) {
        return blocks[size_t(y / bh) * size_t(nx) + size_t(x / bw)];
    });
}

// The member kind and direction of the threshold-map classes; false for a class or type letter
// without a threshold map.
bool ThresholdForm(int32_t effectClass, char t, int& kind, bool& reversed) {
    auto pick = [&](std::initializer_list<std::pair<char, int>> table,
                    std::initializer_list<char> reversedLetters) {
        for (auto [letter, k] : table)
            if (letter == t) {
                kind = k;
                reversed = std::find(reversedLetters.begin(), reversedLetters.end(), t) !=
                           reversedLetters.end();
                return true;
            }
        return false;
    };
    // Both outputs are reset so that callers see kind 0, forward, unless a rule below sets them.
    kind = 0;
    reversed = false;
    switch (effectClass) {
        // Class 1, the random blocks, accepts any letter.
        case 1: return true;
        case 3:
        case 6:
            if (t != '1' && t != '2') return false;
            reversed = t == '2';
            return true;
        case 4:
        case 5:
            if (t != '1' && t != '2') return false;
            reversed = t == '1';
            kind = effectClass == 5 ? 5 : 0;  // class 5: the diamond
            return true;
        // Each table maps letters to member kinds, and letters in the second list run reversed.
        // Example: class 7 with '3' is kind 3 reversed.
        case 7: return pick({{'4', 3}, {'3', 3}, {'2', 4}, {'1', 4}}, {'3', '1'});
        case 8: return pick({{'4', 1}, {'3', 1}, {'2', 2}, {'1', 2}}, {'3', '1'});
        case 9: return pick({{'1', 4}, {'2', 4}, {'3', 3}, {'4', 3}}, {'2', '4'});
        case 10: return pick({{'2', 1}, {'1', 1}, {'4', 2}, {'3', 2}}, {'1', '3'});
        case 11: {
            // Letters '1' to '8' select the broom kinds forward, and 'a' to 'h' select the same
            // kinds reversed. Example: 'c' gives kinds[2] = 4, reversed.
            static const int kinds[8] = {3, 1, 4, 2, 6, 5, 7, 8};
            if (t >= '1' && t <= '8') {
                kind = kinds[t - '1'];
                return true;
            }
            if (t >= 'a' && t <= 'h') {
                kind = kinds[t - 'a'];
                reversed = true;
                return true;
            }
            return false;
        }
        default: return false;
    }
}

// ---- cross-fade, push, slide over ----------------------------------------------------------------

class TGdiFade : public TGdiEffect {
public:
    TGdiFade(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c) : TGdiEffect(o, r, c) {
        startValue = 0;
        endValue = 256;
    }
    bool IsPlain() const override { return false; }
    void Step(float value) override {
        // The value, clamped to [0, 256], is the single mix weight for the whole frame.
        uint32_t a = uint32_t(std::clamp(TruncInt(value), 0, 256));
        // Mixed rows can be anywhere in the frame, so the whole output is marked each step.
        output->MarkAllDirty();
        bool full = revealed->fullRedraw || covered->fullRedraw;
        int first = 0, step = 1;
        // When either slide needs a full redraw, every row is mixed. Otherwise only every second
        // row is, alternating between even and odd on successive steps, so each row is refreshed
        // every other step.
        if (full) {
            revealed->MarkAllDirty();
            covered->MarkAllDirty();
        } else {
            first = m_parity ? 1 : 0;
            step = 2;
            m_parity = !m_parity;
        }
        size_t n = size_t(output->Width());
        for (int y = first; y < output->Height(); y += step)
            LerpConst(output->Row(y), covered->Row(y), revealed->Row(y), n, a);
    }

private:
    // Chooses odd rows on the next partial step when set.
    bool m_parity = false;
};

class TGdiPush : public TGdiEffect {
public:
    TGdiPush(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c, int kind)
        : TGdiEffect(o, r, c), m_kind(kind) {
        // The range counts revealed lines, so its start shows none of the incoming slide.
        startValue = 0;
        endValue = kind == 1 ? o->Width() : o->Height();
    }
    bool IsPlain() const override { return false; }
    void Step(float value) override {
        int W = output->Width(), H = output->Height();
        output->MarkAllDirty();
        if (m_kind == 1) {
            // q columns of the revealed slide enter from the left, pushing the covered one right.
            // Example: W = 800 and q = 200 copy revealed columns 600–799 to 0–199 and covered
            // columns 0–599 to 200–799, at 4 bytes per pixel.
            int q = std::clamp(TruncInt(value), 0, W);
            for (int y = 0; y < H; ++y) {
                std::memcpy(output->Row(y), revealed->Row(y) + (W - q), size_t(q) * 4);
                std::memcpy(output->Row(y) + q, covered->Row(y), size_t(W - q) * 4);
            }
        } else {
            int q = std::clamp(TruncInt(value), 0, H);
            for (int y = 0; y < H; ++y) {
                // The covered slide moves up by q rows, and the revealed slide's top q rows fill
                // the bottom.
                const uint32_t* src = y >= H - q ? revealed->Row(y - (H - q)) : covered->Row(y + q);
                std::memcpy(output->Row(y), src, size_t(W) * 4);
            }
        }
    }

private:
    // 1 pushes horizontally; any other value pushes vertically.
    int m_kind;
};

class TGdiSlide : public TGdiEffect {
public:
    TGdiSlide(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c, int kind)
        : TGdiEffect(o, r, c), m_kind(kind) {
        int n = kind <= 2 ? o->Width() : o->Height();
        // Kinds 1 and 3 count revealed lines up, kinds 2 and 4 count the covered ones down.
        startValue = kind % 2 ? 0 : n;
        endValue = kind % 2 ? n : 0;
    }
    bool IsPlain() const override { return false; }
    void Step(float value) override {
        int W = output->Width(), H = output->Height();
        output->MarkAllDirty();
        if (m_kind <= 2) {
            // Kind 1 puts the revealed slide's rightmost q columns at the left. Kind 2 puts its
            // left W − q columns from column q on, so as q falls from W to 0 the slide comes in
            // from the right.
            int q = std::clamp(TruncInt(value), 0, W);
            for (int y = 0; y < H; ++y) {
                uint32_t* out = output->Row(y);
                // The covered slide stays in place and the revealed one is drawn over it.
                std::memcpy(out, covered->Row(y), size_t(W) * 4);
                if (m_kind == 1)
                    std::memcpy(out, revealed->Row(y) + (W - q), size_t(q) * 4);
                else
                    std::memcpy(out + q, revealed->Row(y), size_t(W - q) * 4);
            }
        } else {
            int q = std::clamp(TruncInt(value), 0, H);
            for (int y = 0; y < H; ++y) {
                const uint32_t* src = covered->Row(y);
                // Kind 3 slides up from the bottom, kind 4 down from the top.
                if (m_kind == 3 && y >= H - q) src = revealed->Row(y - (H - q));
                // Kind 4 counts its rows from the bottom as kind 3 does: the covered slide
                // keeps the bottom q rows, the revealed one's lower part comes down above them.
                if (m_kind == 4 && y < H - q) src = revealed->Row(y + q);
                std::memcpy(output->Row(y), src, size_t(W) * 4);
            }
        }
    }

private:
    int m_kind;
};

}  // namespace

// The roll lives in gdi_roll.cpp.
OwnPtr<TGdiEffect> MakeRollEffect(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c,
                                  int kind, float radius, bool variants, bool useBackColour,
                                  uint32_t backColour);

// ---- threshold maps, built anywhere -------------------------------------------------------------

int32_t TThresholdMap::Front(int32_t p) const { return RoundInt(double(p) * 256.0 / ramp); }

TThresholdKey MakeThresholdKey(int32_t effectClass, char typeLetter, int32_t smooth, int width,
                               int height, int transWidth, int transHeight,
                               const TTransitionParams& params) {
    TThresholdKey k;
    // The sign of the class is dropped, so both signs share one key and one map.
    k.effectClass = effectClass < 0 ? -effectClass : effectClass;
    k.typeLetter = typeLetter;
    k.width = width;
    k.height = height;
    // A non-positive frame size falls back to the surface size.
    k.transWidth = transWidth > 0 ? transWidth : width;
    k.transHeight = transHeight > 0 ? transHeight : height;
    k.smooth = std::clamp(smooth, 0, 1 << 20);
    // The centre is scaled by width / 100. Example: 50 on an 800-pixel surface gives 400.
    k.centreX = params.centreX * width / 100;
    k.centreY = params.centreY * height / 100;
    // The broom offset scales with the width and is truncated. Example: 0.1 on 800 gives 80.
    k.broomOffset = TruncInt(width * double(params.broomOffset));
    k.mosaicDx = params.mosaicDx;
    k.mosaicDy = params.mosaicDy;
    k.mosaicScale = params.mosaicScale;
    k.seed = uint32_t(params.randomSeed);
    return k;
}

std::shared_ptr<const TThresholdMap> BuildThresholdMap(const TThresholdKey& key) {
    int kind;
    bool reversed;
    // Returns null for an empty surface or for a class and letter without a map.
    if (key.width <= 0 || key.height <= 0 ||
        !ThresholdForm(key.effectClass, key.typeLetter, kind, reversed))
        return nullptr;
    TMapFrame frame(key);
    int s = key.smooth;
    // The class picks the builder, and kind from ThresholdForm selects its variant. reversed
    // leaves the map unchanged; Create handles it by swapping the surfaces and the range.
    switch (key.effectClass) {
        case 1: return RandomMap(frame, key.mosaicDx, key.mosaicDy, key.mosaicScale, key.seed);
        case 3: return ArrowMap(frame, s);
        case 4: return CircleMap(frame, s, key.centreX, key.centreY);
        case 5: return DoubleLineMap(frame, s, 5);
        case 6: return RectangleMap(frame, s);
        case 7:
        case 8: return DoubleLineMap(frame, s, kind);
        case 9:
        case 10: return LineMap(frame, s, kind);
        case 11: return BroomMap(frame, s, key.broomOffset, kind);
        default: return nullptr;
    }
}

// ---- the generator ----------------------------------------------------------------------------

TEffectGenerator::TEffectGenerator(std::unique_ptr<TGdiEffSurface> output, TGdiEffSurface* outgoing,
                                   TGdiEffSurface* incoming, int width, int height)
    : m_output(std::move(output)), m_outgoing(outgoing), m_incoming(incoming), m_transW(width),
      m_transH(height) {}

void TEffectGenerator::SetTransitionSize(int width, int height) {
    // Only keys built afterwards see the new size, so maps already built keep the old aspect.
    m_transW = width;
    m_transH = height;
}

void TEffectGenerator::SetParams(const TTransitionParams& params) { m_params = params; }

char TEffectGenerator::TypeLetter(int32_t type) {
    // Example: 12 gives 'd'. Negative values and values past 34 give '?'.
    if (type >= 0 && type <= 8) return char('0' + type);
    if (type >= 9 && type < 9 + 26) return char('a' + (type - 9));
    return '?';
}

TThresholdKey TEffectGenerator::KeyFor(int32_t effectClass, char typeLetter,
                                      int32_t smooth) const {
    return MakeThresholdKey(effectClass, typeLetter, smooth, m_output->Width(), m_output->Height(),
                            m_transW, m_transH, m_params);
}

OwnPtr<TGdiEffect> TEffectGenerator::Create(int32_t effectClass, char t, int32_t smooth,
                                            const TPreparedTransition* prepared) {
    TGdiEffSurface* out = m_output.get();
    int W = out->Width();
    OwnPtr<TGdiEffect> effect;
    bool reversed = false;
    bool swapRange = false;
    // Forward: the incoming slide is revealed. Reversed: the slides swap and the range runs back.
    TGdiEffSurface* rev = m_incoming;
    TGdiEffSurface* cov = m_outgoing;
    auto pick = [&](std::initializer_list<std::pair<char, int>> table, int& kind, bool& rv,
                    std::initializer_list<char> reversedLetters) {
        for (auto [letter, k] : table)
            if (letter == t) {
                kind = k;
                rv = std::find(reversedLetters.begin(), reversedLetters.end(), t) !=
                     reversedLetters.end();
                return true;
            }
        return false;
    };
    int kind = 0;
    bool rv = false;
    // Threshold classes are resolved first. The switch below handles none of them and falls to its
    // default.
    if (ThresholdForm(effectClass, t, kind, rv)) {
        reversed = rv;
        if (rv) std::swap(rev, cov);
        const TThresholdKey key = KeyFor(effectClass, t, smooth);
        std::shared_ptr<const TThresholdMap> map;
        // A prepared map is taken only when its key equals this transition's key, which covers the
        // size, frame and parameters.
        if (prepared && prepared->map && prepared->key == key) {
            map = prepared->map;
        } else {
            map = BuildThresholdMap(key);
            ++m_mapsBuilt;
        }
        // When BuildThresholdMap returns null, effect stays null.
        if (map) effect = MakeOwn<TGdiManyEffects>(out, rev, cov, std::move(map));
    }
    switch (effectClass) {
        case 2:
        case 16:
        case 17:
        case 18: effect = MakeOwn<TGdiFade>(out, rev, cov); break;
        case 12:
            // The '2' and '3' forms swap the slides, so the push runs from the other side.
            if (!pick({{'1', 1}, {'2', 1}, {'4', 2}, {'3', 2}}, kind, rv, {'2', '3'})) break;
            reversed = rv;
            if (rv) std::swap(rev, cov);
            effect = MakeOwn<TGdiPush>(out, rev, cov, kind);
            break;
        case 13:
            // The slide kinds encode the direction themselves, so no letter reverses them.
            if (!pick({{'1', 1}, {'2', 2}, {'3', 4}, {'4', 3}}, kind, rv, {})) break;
            effect = MakeOwn<TGdiSlide>(out, rev, cov, kind);
            break;
        case 14:
        case 15: {
            bool slidesRev = false;
            if (effectClass == 14) {
                if (!pick({{'1', 1}, {'2', 4}, {'3', 2}, {'4', 3}, {'5', 2}, {'6', 3}, {'7', 1},
                           {'8', 4}},
                          kind, rv, {'5', '6', '7', '8'}))
                    break;
                slidesRev = rv;
            } else {
                if (!pick({{'1', 5}, {'4', 6}, {'3', 8}, {'2', 7}, {'5', 8}, {'8', 7}, {'6', 6},
                           {'7', 5}},
                          kind, rv, {'6', '7'}))
                    break;
                // Kinds 7 and 8 run from the revealed state to the covered one, so these forms
                // turn one of the two around.
                slidesRev = rv || t == '5' || t == '8';
                swapRange = t == '3' || t == '2';
            }
            if (slidesRev) std::swap(rev, cov);
            reversed = rv;
            // The roll radius is a fraction of the surface width, but at least 2.
            float radius = std::max(float(W) * m_params.rollDiameter, 2.0f);
            effect = MakeRollEffect(out, rev, cov, kind, radius, m_params.rollVariants,
                                    m_params.rollUseBackColor, m_params.rollBackColor);
            break;
        }
        default: break;
    }
    // Without an effect, the step range keeps its previous values.
    if (!effect) return nullptr;
    rangeStart = float(effect->startValue);
    rangeEnd = float(effect->endValue);
    // The caller steps from rangeStart to rangeEnd, so reversed and swapped forms run the effect's
    // range backward.
    if (reversed || swapRange) std::swap(rangeStart, rangeEnd);
    return effect;
}

void TEffectGenerator::MarkAllDirty() {
    m_output->MarkAllDirty();
    m_outgoing->MarkAllDirty();
    m_incoming->MarkAllDirty();
}

}  // namespace vix
