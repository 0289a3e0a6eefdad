// TBoxAntialiaser: smooth outlines for boxes. One 256 × 256 white texture whose outermost ring
// of texels is transparent; a box is drawn from it as nine quads (four corners, four sides, the
// middle). The border pieces straddle the box's edges, one screen pixel on either side, and map
// texels 0..2 of the texture across them, so bilinear sampling fades the outline over one pixel
// centred on the edge: a pixel is covered by the share of it that lies inside the box. The
// corner pieces fade along both axes (the product of the two fades, as the texture's alpha is
// separable).
//
// Threads: the drawing thread, with the context current.
#pragma once

#include <cstdint>
#include <vector>

#include "render/gl/gl_screen.h"

namespace vix {

class TBoxAntialiaser {
public:
    static constexpr int32_t kSize = 256;
    // Boxes whose sides are not longer than this (pixels) are drawn plainly.
    static constexpr float kMinSide = 3.0f;

    explicit TBoxAntialiaser(TGLScreen& screen) : m_screen(screen) {}
    // Deletes the texture (context current).
    ~TBoxAntialiaser();
    // Drops the texture's name without a GL call (the context went).
    void Forget() { m_texture = 0; }
    TBoxAntialiaser(const TBoxAntialiaser&) = delete;
    TBoxAntialiaser& operator=(const TBoxAntialiaser&) = delete;

    // The texture's texels, rows of 0xAARRGGBB.
    static std::vector<uint32_t> Texels();

    // The fades across the box's sides as shares of the box: [0] across the sides along the Y
    // axis (left, right), [1] across the sides along the X axis (top, bottom); one pixel each.
    // False when a side is too short to smooth (or the box is degenerate).
    static bool FadeShares(const TGLVertex box[4], float shares[2]);

    // Draws the box given by its corners (top-left, top-right, bottom-right, bottom-left: a
    // parallelogram whose positions and colours are affine over it) with smoothed edges.
    // False when it could not (a side too short, or no texture): the caller draws it plainly.
    bool Draw(const TGLVertex box[4], float shares[2]);

private:
    TGLScreen& m_screen;
    uint32_t m_texture = 0;
};

}  // namespace vix
