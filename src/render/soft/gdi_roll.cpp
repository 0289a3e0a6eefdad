// The roll effects: the revealed slide winds off (or onto) a cylinder lying across the frame,
// straight (along columns or rows) or along a diagonal.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/soft/gdi_effects.h"

namespace vix {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kSqrt2 = 1.4142136;

// Clamping to ±1e9 before the cast keeps huge doubles inside int32 range, so a far-off radius or
// position converts without overflow.
int32_t Trunc(double v) { return int32_t(std::clamp(std::trunc(v), -1e9, 1e9)); }
int32_t Round(double v) { return int32_t(std::clamp(std::nearbyint(v), -1e9, 1e9)); }
// Floor of v/2 for either sign: 3 gives 1, -3 gives -((1 + 3) / 2) = -2, and -1 gives -1.
int FloorHalf(int v) { return v >= 0 ? v / 2 : -((1 - v) / 2); }

// Scales blue, green and red by (255 - shade)/256 and forces alpha to 0xFF; channel 200 with shade
// 55 gives 200·200 >> 8 = 156, and even shade 0 takes 255 to 254.
uint32_t Shade(uint32_t p, uint32_t shade) {
    uint32_t k = 255 - shade, r = 0xFF000000u;
    for (int s = 0; s < 24; s += 8) r |= ((((p >> s) & 0xFF) * k) >> 8) << s;
    return r;
}

class TGdiRollEffect : public TGdiEffect {
public:
    TGdiRollEffect(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c, int kind, float radius,
                   bool variants, bool useBack, uint32_t backColour)
        : TGdiEffect(o, r, c), m_kind(kind), m_useBack(useBack) {
        m_radius = std::max(double(radius), 2.0);
        // The wrap angle is π, or 1.5π when variants is set, because 2π is capped.
        m_theta = std::min(variants ? 2 * kPi : kPi, 1.5 * kPi);
        // Swaps the low and third bytes of backColour and makes it opaque: 0x123456 becomes
        // 0xFF563412.
        m_back = 0xFF000000u | (backColour & 0xFF) << 16 | (backColour & 0xFF00) |
                 ((backColour >> 16) & 0xFF);
        int W = o->Width(), H = o->Height();
        double R = m_radius, Rd = R / kSqrt2;
        m_diagonal = kind >= 5;
        // The ranges start two lines further out than the cylinder reaches, so the first frame
        // shows none of the revealed slide; their ends reveal it all.
        switch (kind) {
            case 1: m_dir = 1, startValue = Trunc(-R) - 2, endValue = W; break;
            case 2: m_dir = -1, startValue = 0, endValue = Trunc(W + R) + 2; break;
            case 3: m_dir = -1, startValue = 0, endValue = Trunc(H + R) + 2; break;
            case 4: m_dir = 1, startValue = Trunc(-R) - 2, endValue = H; break;
            case 5:
            // With W = 800, H = 600 and R = 40, Rd ≈ 28.28, so startValue = Trunc(100 − 28.28) − 2
            // = 69 and endValue = 800.
            case 6: m_dir = 1, startValue = Trunc((W - H) / 2.0 - Rd) - 2, endValue = W; break;
            default: m_dir = -1, startValue = W, endValue = Trunc(-Rd - (H - W) / 2.0) - 2; break;
        }
        if (kind <= 2) {
            m_lineMin = 0, m_lineMax = W - 1;
        } else if (kind <= 4) {
            m_lineMin = 0, m_lineMax = H - 1;
        } else {
            m_offset = kind <= 6 ? W - H : 0;
            m_lineMin = FloorHalf(m_offset);
            m_lineMax = FloorHalf(W - 1 + H - 1 + m_offset);
        }
        // One slot per screen line in each of m_src, m_shade and m_state, indexed by line −
        // m_lineMin.
        size_t n = size_t(m_lineMax - m_lineMin + 1);
        m_src.resize(n);
        m_shade.resize(n);
        m_state.resize(n);
    }
    bool IsPlain() const override { return false; }

    void Step(float value) override {
        // a is the line where the flat part meets the cylinder; for kind 2 with W = 800 and R =
        // 40, endValue is 842, so value 0 gives a = 841.
        int a;
        if (m_dir > 0)
            a = Trunc(value);
        else if (m_diagonal)
            a = startValue - Trunc(value) - 1;  // kinds 7, 8: mirrored from W
        else
            a = endValue - Trunc(value) - 1;
        BuildLines(a);
        // Every pixel is rewritten on each step, so the whole surface is marked.
        output->MarkAllDirty();
        int W = output->Width(), H = output->Height();
        for (int y = 0; y < H; ++y) {
            uint32_t* out = output->Row(y);
            const uint32_t* rev = revealed->Row(y);
            const uint32_t* cov = covered->Row(y);
            // Kinds 6 and 8 flip the rows, so their diagonal runs the other way.
            int yy = (m_kind == 6 || m_kind == 8) ? H - 1 - y : y;
            for (int x = 0; x < W; ++x) {
                // Kinds 1 and 2 use columns, kinds 3 and 4 use rows counted from the bottom, and
                // the rest use diagonal lines.
                int line = m_kind <= 2 ? x : m_kind <= 4 ? H - 1 - y : FloorHalf(x + yy + m_offset);
                size_t i = size_t(line - m_lineMin);
                // Where no layer of the cylinder lands, lines on the flat side of a show the
                // revealed slide and the others show the covered slide.
                bool flat = m_dir > 0 ? line < a : line > a;
                if (m_state[i] == 0) {
                    out[x] = flat ? rev[x] : cov[x];
                    continue;
                }
                // When useBack is set, a back-facing layer shows the shaded back colour instead of
                // the picture.
                if (m_state[i] == 1 && m_useBack) {
                    out[x] = Shade(m_back, m_shade[i]);
                    continue;
                }
                int sx = x, sy = y;
                int src = m_src[i];
                if (m_kind <= 2) {
                    sx = src;
                } else if (m_kind <= 4) {
                    sy = H - 1 - src;
                } else {
                    // Shifting x and yy each by d moves x + yy by 2d and hence the FloorHalf line
                    // by exactly d, so the pixel reads source line src.
                    int d = src - line;
                    sx = x + d;
                    int syy = yy + d;
                    sy = (m_kind == 6 || m_kind == 8) ? H - 1 - syy : syy;
                }
                if (sx < 0 || sx >= W || sy < 0 || sy >= H) {
                    // A diagonal source line is shorter than this screen line: what lies
                    // below shows.
                    out[x] = flat ? rev[x] : cov[x];
                    continue;
                }
                out[x] = Shade(revealed->Row(sy)[sx], m_shade[i]);
            }
        }
    }

private:
    // For every screen line: which source line of the cylinder lands there (outer layer first).
    void BuildLines(int a) {
        // Cleared on every step, so no layer from an earlier position of a remains.
        std::fill(m_state.begin(), m_state.end(), uint8_t(0));
        const uint8_t* curve = SCurve();
        double R = m_radius;
        // One diagonal line step spans √2 pixels across the roll, so h is scaled up by √2 and
        // pixel offsets are brought back down through rs and cosT.
        double scale = m_diagonal ? 1.414214 : 1.0;
        double rs = m_diagonal ? R / kSqrt2 : R;
        double cosT = std::cos(m_theta) / (m_diagonal ? kSqrt2 : 1.0);
        double lTheta = R * m_theta;
        // The number of source lines beyond a on the rolling side, computed in 64 bits so that the
        // difference of two int32 values cannot overflow.
        int64_t hmax = m_dir > 0 ? int64_t(m_lineMax) - a : int64_t(a) - m_lineMin;
        for (int64_t hi = hmax; hi >= 0; --hi) {
            int64_t ls = a + m_dir * hi;
            if (ls < m_lineMin || ls > m_lineMax) continue;
            double h = double(hi) * scale;
            double angle = std::min(h / R, m_theta);
            // Within the wound arc, a line sits R·sin(h/R) from a; past the arc, the tail leaves
            // at angle θ and runs on with slope cos θ. For a straight roll with R = 40, a = 100,
            // m_dir = 1 and hi = 20, the angle is 0.5, sin ≈ 0.479, and pos = 100 + 19 = 119.
            int64_t pos = h <= lTheta
                              ? a + m_dir * Round(rs * std::sin(h / R))
                              : a + m_dir * Round(rs * std::sin(m_theta)) +
                                    m_dir * Round((h - lTheta) * cosT);
            if (pos < m_lineMin || pos > m_lineMax) continue;
            // Past a quarter turn (h > R·π/2, about 62.8 for R = 40), the layer faces away and
            // counts as the back.
            bool back = h / R > kPi / 2;
            size_t i = size_t(pos - m_lineMin);
            // The first line to reach a screen line wins; on a diagonal the front of the roll
            // also covers its back.
            if (m_state[i] != 0 && !(m_diagonal && m_state[i] == 1 && !back)) continue;
            m_state[i] = back ? 1 : 2;
            m_src[i] = int32_t(ls);
            // Indexes the SCurve table with |sin(angle)|·155, so the index runs from 0 at a to 155
            // at a quarter turn.
            m_shade[i] = curve[std::clamp(Round(std::fabs(std::sin(angle)) * (255 - 100)), 0, 255)];
        }
    }

    int m_kind;
    bool m_useBack;
    bool m_diagonal = false;
    // +1 when the cylinder's source lines lie above a in line number, −1 for the mirrored kinds.
    int m_dir = 1;
    // Added to x + yy before halving, so kinds 5 and 6 number their lines from FloorHalf(W − H).
    int m_offset = 0;
    int m_lineMin = 0, m_lineMax = 0;
    double m_radius, m_theta;
    uint32_t m_back;
    std::vector<int32_t> m_src;
    std::vector<uint8_t> m_shade;
    std::vector<uint8_t> m_state;  // 0 none, 1 back of the cylinder, 2 front
};

}  // namespace

OwnPtr<TGdiEffect> MakeRollEffect(TGdiEffSurface* o, TGdiEffSurface* r, TGdiEffSurface* c,
                                  int kind, float radius, bool variants, bool useBackColour,
                                  uint32_t backColour) {
    return MakeOwn<TGdiRollEffect>(o, r, c, kind, radius, variants, useBackColour, backColour);
}

}  // namespace vix
