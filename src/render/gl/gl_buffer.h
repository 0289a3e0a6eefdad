// Off-screen targets of the OpenGL drawer. TGLBuffer: render-target tiles covering the back
// buffer, cut by SplitLength so that no target passes the device's limit; their pixels are
// premultiplied and their alpha gathers coverage. TRenderTargetGLEffecter draws an item into
// such tiles (a layer: the item composed as a group) and the tiles back over the frame.
//
// Threads: the drawing thread, with the context current.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "render/gl/gl_screen.h"

namespace vix {

struct TRenderTargetTile {
    TGLBinding binding;  // its framebuffer and the back-buffer pixels it holds
    TRect inner;         // the pixels it stands for: binding.area less its border
    uint32_t texture = 0;
};

// The quad drawing tile's inner pixels at their place moved by shift, texture coordinates
// within its held area; corners in order around it, colour white.
void TileQuad(const TRenderTargetTile& tile, TVec2 shift, TGLVertex q[4]);

class TGLBuffer {
public:
    explicit TGLBuffer(TGLScreen& screen) : m_screen(screen) {}
    ~TGLBuffer() { Free(); }
    TGLBuffer(const TGLBuffer&) = delete;
    TGLBuffer& operator=(const TGLBuffer&) = delete;

    // Tiles covering width × height, none larger than maxTile a side (SplitLength over the
    // sizes 256..min(maxTile, 1024), smaller when maxTile is). False when GL could not make
    // them (the buffer is then empty). border: texels each tile also holds of its neighbours
    // (within width × height), so that sampling between texels near a tile's edge reads what
    // one large target would; tiles then stand for at most maxTile − 2 × border pixels a side.
    bool Resize(int32_t width, int32_t height, int32_t maxTile, int32_t border = 0);
    void Free();
    // Drops the GL names without a GL call (the context is out of reach).
    void Forget() { m_tiles.clear(); }
    const std::vector<TRenderTargetTile>& Tiles() const { return m_tiles; }

    // Draws tile i (its inner pixels) over the bound target at its own place, its alpha scaled by alpha; through
    // mask's tile i's alpha when mask is given.
    void DrawTile(size_t i, float alpha, const TGLBuffer* mask = nullptr);

private:
    TGLScreen& m_screen;
    std::vector<TRenderTargetTile> m_tiles;
    int32_t m_width = 0, m_height = 0, m_maxTile = 0, m_border = 0;
};

// The layer pass: an item drawn into every tile of a buffer (each cleared to transparent), then
// the tiles drawn over what was bound before.
class TRenderTargetGLEffecter {
public:
    explicit TRenderTargetGLEffecter(TGLScreen& screen) : m_screen(screen), m_buffer(screen) {}
    TGLBuffer& Buffer() { return m_buffer; }
    bool Active() const { return m_active; }
    // draw runs once per tile with that tile bound. False when no buffer could be made (nothing
    // was drawn).
    bool Render(int32_t maxTile, const std::function<void()>& draw);

private:
    TGLScreen& m_screen;
    TGLBuffer m_buffer;
    bool m_active = false;
};

}  // namespace vix
