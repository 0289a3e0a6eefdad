/*
 * Builds a white texture whose outermost ring of texels has alpha 0, and draws a box as a 3 × 3
 * grid of quads sampling it. FadeShares gives the width of one pixel per axis as a fraction of the
 * box, and Draw places the grid lines from those fractions. The texture is made on the first Draw
 * and kept in m_texture.
 */
#include "render/gl/gl_box_antialiaser.h"

#include <cmath>

namespace vix {

TBoxAntialiaser::~TBoxAntialiaser() { m_screen.DeleteTexture(m_texture); }

std::vector<uint32_t> TBoxAntialiaser::Texels() {
    // Every texel starts opaque white; the loop then overwrites the first and last row and column
    // with alpha 0 but keeps the colour white, so filtering toward the ring changes only alpha.
    std::vector<uint32_t> t(size_t(kSize) * kSize, 0xFFFFFFFFu);
    for (int32_t i = 0; i < kSize; ++i) {
        t[size_t(i)] = t[size_t(kSize - 1) * kSize + size_t(i)] = 0x00FFFFFFu;
        t[size_t(i) * kSize] = t[size_t(i) * kSize + kSize - 1] = 0x00FFFFFFu;
    }
    return t;
}

bool TBoxAntialiaser::FadeShares(const TGLVertex box[4], float shares[2]) {
    const double xx = double(box[1].x) - box[0].x, xy = double(box[1].y) - box[0].y;
    const double yx = double(box[3].x) - box[0].x, yy = double(box[3].y) - box[0].y;
    // The cross product's magnitude is the parallelogram's area. For an axis-aligned 100 × 50 box,
    // area is 5000, lx 100 and ly 50, so across is {100, 50} and shares are {0.01, 0.02}.
    const double area = std::fabs(xx * yy - xy * yx);
    const double lx = std::hypot(xx, xy), ly = std::hypot(yx, yy);
    // Written as !(x > 0) so that NaN coordinates fail too.
    if (!(area > 0) || !(lx > 0) || !(ly > 0)) return false;
    // The distances between opposite sides, across them (sheared boxes included).
    const double across[2] = {area / ly, area / lx};
    for (int i = 0; i < 2; ++i) {
        if (!(across[i] > kMinSide)) return false;
        shares[i] = float(1.0 / across[i]);
    }
    return true;
}

bool TBoxAntialiaser::Draw(const TGLVertex box[4], float shares[2]) {
    if (!FadeShares(box, shares)) return false;
    // The texture is made lazily; when making it fails, shares have already been filled.
    if (!m_texture) {
        const std::vector<uint32_t> texels = Texels();
        m_texture = m_screen.CreateTexture(kSize, kSize, texels.data());
        if (!m_texture) return false;
    }
    // Grid lines across each axis: one pixel outside and inside either edge, and where along
    // the texture they sample (texel 0 is the transparent ring, 2 .. size − 2 all opaque).
    const float ex = shares[0], ey = shares[1];
    const float at[2][4] = {{-ex, ex, 1 - ex, 1 + ex}, {-ey, ey, 1 - ey, 1 + ey}};
    const float tex[4] = {0.0f, 2.0f / kSize, 1.0f - 2.0f / kSize, 1.0f};
    auto point = [&](int i, int j) {
        const float a = at[0][i], b = at[1][j];
        auto mix = [&](float TGLVertex::*f) {
            // Affine extrapolation from corner 0 along its two sides, so positions and colours
            // carry on past the box for parameters below 0 or above 1.
            return box[0].*f + a * (box[1].*f - box[0].*f) + b * (box[3].*f - box[0].*f);
        };
        TGLVertex v;
        v.x = mix(&TGLVertex::x);
        v.y = mix(&TGLVertex::y);
        v.z = mix(&TGLVertex::z);
        v.r = mix(&TGLVertex::r);
        v.g = mix(&TGLVertex::g);
        v.b = mix(&TGLVertex::b);
        v.a = mix(&TGLVertex::a);
        v.u = tex[i];
        v.v = tex[j];
        return v;
    };
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            const TGLVertex q[4] = {point(i, j), point(i + 1, j), point(i + 1, j + 1), point(i, j + 1)};
            m_screen.DrawQuad(TGLProgramKind::Textured, q, m_texture, true);
        }
    return true;
}

}  // namespace vix
