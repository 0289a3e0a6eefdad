/*
 * Cuts a width × height target into framebuffer-backed texture tiles, each holding its inner
 * pixels plus a clipped border, and draws them back as quads. Resize records its parameters only
 * on success, so a failed or freed buffer is rebuilt on the next call. Render sizes the buffer to
 * the screen, runs draw once per tile overlapping the bound area, then composites those tiles over
 * the outer binding.
 */
#include "render/gl/gl_buffer.h"

#include <algorithm>

#include "render/gl/tiling.h"

namespace vix {

bool TGLBuffer::Resize(int32_t width, int32_t height, int32_t maxTile, int32_t border) {
    // Unchanged parameters keep the tiles. An empty tile list means the last build failed or Free
    // ran, so it rebuilds.
    if (width == m_width && height == m_height && maxTile == m_maxTile && border == m_border &&
        !m_tiles.empty())
        return true;
    Free();
    border = std::max(0, border);
    if (width <= 0 || height <= 0 || maxTile - 2 * border <= 0) return false;
    // A tile's inner side is at most maxTile − 2 × border, so the bordered texture stays within
    // maxTile; maxTile 512 with border 2 gives cap 508.
    const int32_t cap = std::min(maxTile - 2 * border, 1024);
    const std::vector<int32_t> allowed = AllowedSizes(std::min(256, cap), cap);
    const std::vector<int32_t> columns = SplitLength(width, allowed);
    const std::vector<int32_t> rows = SplitLength(height, allowed);
    // r and c advance only after each step, so the body indexes the current row and column piece.
    for (int32_t y = 0, r = 0; y < height; y += rows[size_t(r++)])
        for (int32_t x = 0, c = 0; x < width; x += columns[size_t(c++)]) {
            // A last piece may reach past the buffer: its target stops at the edge.
            const TRect inner{x, y, std::min(width, x + columns[size_t(c)]),
                              std::min(height, y + rows[size_t(r)])};
            // The held area is inner grown by border on every side and clipped to the buffer:
            // inner {0, 0, 508, 508} with border 2 becomes {0, 0, 510, 510}.
            const TRect area{std::max(0, inner.left - border), std::max(0, inner.top - border),
                             std::min(width, inner.right + border),
                             std::min(height, inner.bottom + border)};
            TRenderTargetTile tile;
            tile.inner = inner;
            tile.texture = m_screen.CreateTexture(area.Width(), area.Height(), nullptr, true);
            tile.binding = {tile.texture ? m_screen.MakeFramebuffer(tile.texture) : 0u, area, true};
            // On any failure the partly built set is released, and the recorded sizes stay zero.
            if (!tile.binding.framebuffer) {
                m_screen.DeleteTexture(tile.texture);
                Free();
                return false;
            }
            m_tiles.push_back(tile);
        }
    m_width = width;
    m_height = height;
    m_maxTile = maxTile;
    m_border = border;
    return true;
}

void TGLBuffer::Free() {
    for (TRenderTargetTile& t : m_tiles) {
        m_screen.DeleteFramebuffer(t.binding.framebuffer);
        m_screen.DeleteTexture(t.texture);
    }
    m_tiles.clear();
    m_width = m_height = m_maxTile = m_border = 0;
}

void TileQuad(const TRenderTargetTile& tile, TVec2 shift, TGLVertex q[4]) {
    const TRect& a = tile.binding.area;
    const TRect& n = tile.inner;
    const float w = float(std::max(1, a.Width())), h = float(std::max(1, a.Height()));
    // The texture's first row is the area's bottom.
    const float u0 = float(n.left - a.left) / w, u1 = float(n.right - a.left) / w;
    // v is measured up from the area's bottom. Area rows 0..510 and inner rows 0..508 give v0 = 1
    // and v1 = 2 / 510, while u runs from 0 to 508 / 510.
    const float v0 = float(a.bottom - n.top) / h, v1 = float(a.bottom - n.bottom) / h;
    const float xs[4] = {float(n.left), float(n.right), float(n.right), float(n.left)};
    const float ys[4] = {float(n.top), float(n.top), float(n.bottom), float(n.bottom)};
    const float us[4] = {u0, u1, u1, u0}, vs[4] = {v0, v0, v1, v1};
    for (int k = 0; k < 4; ++k) {
        q[k] = TGLVertex{};
        q[k].x = xs[k] + shift.x;
        q[k].y = ys[k] + shift.y;
        q[k].u = us[k];
        q[k].v = vs[k];
    }
}

void TGLBuffer::DrawTile(size_t i, float alpha, const TGLBuffer* mask) {
    // Targets are drawn at their own pixels, so nearest sampling takes each texel once.
    TGLVertex q[4];
    TileQuad(m_tiles[i], {0, 0}, q);
    for (TGLVertex& v : q) v.a = alpha;
    // The mask is indexed by the same i, so it must have been resized to the same tiling.
    if (mask)
        m_screen.DrawQuad(TGLProgramKind::Mask, q, m_tiles[i].texture, false,
                          mask->m_tiles[i].texture);
    else
        m_screen.DrawQuad(TGLProgramKind::Layer, q, m_tiles[i].texture, false);
}

bool TRenderTargetGLEffecter::Render(int32_t maxTile, const std::function<void()>& draw) {
    const TGLBinding outer = m_screen.Bound();
    if (!m_buffer.Resize(m_screen.Width(), m_screen.Height(), maxTile)) return false;
    // Clears m_active and rebinds outer if draw throws. It also runs on a normal return, binding
    // outer once more.
    struct Restore {
        TGLScreen& screen;
        TGLBinding outer;
        bool& active;
        ~Restore() {
            active = false;
            screen.Bind(outer);
        }
    } restore{m_screen, outer, m_active};
    m_active = true;
    for (const TRenderTargetTile& t : m_buffer.Tiles()) {
        // Tiles outside the bound area are neither drawn into nor composited.
        if (!t.binding.area.Intersect(outer.area).IsEmpty()) {
            m_screen.BindTile(t.binding);
            m_screen.Clear(0, t.binding.area);
            draw();
        }
    }
    m_active = false;
    m_screen.Bind(outer);
    for (size_t i = 0; i < m_buffer.Tiles().size(); ++i)
        if (!m_buffer.Tiles()[i].binding.area.Intersect(outer.area).IsEmpty())
            m_buffer.DrawTile(i, 1.0f);
    return true;
}

}  // namespace vix
