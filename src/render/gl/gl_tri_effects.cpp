/*
 * Draws transition frames: a slide is rendered into the tiles of an off-screen TGLBuffer, then a
 * transition filter feeds triangles to TGLTriTile objects, one per buffer tile, which
 * TGLTriController creates. Each tile maps back-buffer positions to its own texture coordinates
 * and gathers vertices into batches. TGLTriProgram::Draw streams each batch into one vertex buffer
 * and draws it with premultiplied blending. TGLTransitionPass::Run builds the program and the
 * buffer when first needed, attaches the controller to the buffer's grid and rebinds the outer
 * target at the end. Forget drops GL names without GL calls when the context is gone.
 */
#include "render/gl/gl_tri_effects.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "base/log.h"
#include "render/gl/gl_context.h"

namespace vix {

namespace {

// With uSize (1920, 1080), a vertex at (1920, 540, 0) gets w 1 and lands on the right edge; at z
// 1080, w is 2, so after the divide it sits halfway between the centre and that edge.
constexpr const char* kTriVertex = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTex;
layout(location = 2) in vec4 aColour;
uniform vec2 uSize;
out vec2 vTex;
out vec4 vColour;
void main() {
    // The drawer's camera: depth pulls towards the centre. Clip z keeps w above the near plane
    // (0.01), so a vertex at or behind the viewer is clipped, never divided by zero.
    float w = (uSize.y + aPos.z) / uSize.y;
    gl_Position = vec4(2.0 * aPos.x / uSize.x - 1.0, 1.0 - 2.0 * aPos.y / uSize.y, 0.02 - w, w);
    vTex = aTex;
    vColour = aColour;
}
)";

// Texels are taken as already premultiplied; with uTextured 0 the output is the clamped colour
// premultiplied by its own alpha.
constexpr const char* kTriFragment = R"(
in vec2 vTex;
in vec4 vColour;
uniform sampler2D uTexture;
uniform int uTextured;
out vec4 fragColour;
void main() {
    vec4 c = clamp(vColour, 0.0, 1.0);
    // Premultiplied out: the grey scales colour, the alpha everything.
    vec4 k = vec4(c.rgb * c.a, c.a);
    fragColour = uTextured != 0 ? texture(uTexture, vTex) * k : k;
}
)";

// Maps 0..255 to 0..1: 128 gives about 0.502, and 300 gives 1.
float Unit(float value) {
    // NaN goes to 0 as well.
    return value > 0 ? std::min(value, 255.0f) / 255.0f : 0.0f;
}

// A triangle of no area at one depth: nothing to draw. llvmpipe was seen to drop the rest of a
// batch holding one whose corners all fell on the frame's corner, so none are sent.
bool Flat(const TEffVertex& a, const TEffVertex& b, const TEffVertex& c) {
    // Any difference in depth counts as drawable, even when the corners are collinear in x and y.
    if (a.z != b.z || b.z != c.z) return false;
    // Twice the signed area in x and y; it is zero for collinear or coincident corners.
    return (b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y) == 0;
}

}  // namespace

// ---- the program ---------------------------------------------------------------------------------

TGLTriProgram::~TGLTriProgram() {
    // Each name is deleted only if it was made; the context must be current here.
    if (m_program) glDeleteProgram(m_program);
    if (m_vbo) glDeleteBuffers(1, &m_vbo);
    if (m_vao) glDeleteVertexArrays(1, &m_vao);
}

void TGLTriProgram::Forget() {
    // Ready turns false, so the next Run calls Init again.
    m_program = m_vao = m_vbo = 0;
    m_capacity = 0;
}

bool TGLTriProgram::Init(bool es, std::string& reason) {
    GLuint program = BuildGLProgram(es, kTriVertex, kTriFragment, reason);
    if (!program) {
        reason = "the transition program: " + reason;
        return false;
    }
    glUseProgram(program);
    // The sampler reads texture unit 0.
    glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
    m_sizeLocation = glGetUniformLocation(program, "uSize");
    m_texturedLocation = glGetUniformLocation(program, "uTextured");
    m_program = program;

    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    // The layout is recorded in the vertex array while the buffer is bound.
    SetGLVertexLayout();
    return true;
}

void TGLTriProgram::Draw(const std::vector<TGLVertex>& vertices, uint32_t texture, bool linear,
                         int32_t width, int32_t height, bool keepsAlpha) {
    // Empty input, no program or a zero-sized back buffer draws nothing.
    if (vertices.empty() || !m_program || width <= 0 || height <= 0) return;
    glUseProgram(m_program);
    glUniform2f(m_sizeLocation, float(width), float(height));
    glUniform1i(m_texturedLocation, texture ? 1 : 0);
    // Premultiplied colour over the target; the frame stays opaque, an off-screen target
    // gathers coverage.
    if (keepsAlpha)
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFuncSeparate(GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // Filters are set on each draw because the same target texture is sampled both nearest and
    // linear.
    if (texture) {
        glBindTexture(GL_TEXTURE_2D, texture);
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    if (vertices.size() > m_capacity) {
        // Capacity at least doubles: 0 then 100 vertices gives 100, then 150 gives 200.
        m_capacity = std::max(vertices.size(), m_capacity * 2);
        // Reallocates without data; the sub-upload below fills it.
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof(TGLVertex) * m_capacity), nullptr,
                     GL_STREAM_DRAW);
    }
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(sizeof(TGLVertex) * vertices.size()),
                    vertices.data());
    // Three vertices per triangle; the count must be a multiple of 3.
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(vertices.size()));
}

// ---- tiles ---------------------------------------------------------------------------------------

TGLTriTile::TGLTriTile(TGLTriController& controller, const TRect& rect, int column, int row)
    : TEffTile(controller, rect, column, row), m_owner(controller) {}

TGLVertex TGLTriTile::Vertex(float x, float y, float z, float u, float v) const {
    TGLVertex out;
    out.x = x;
    out.y = y;
    out.z = z;
    // The target's first row is the bottom of its area.
    out.u = (u - float(area.left)) / float(std::max(1, area.Width()));
    // The v axis flips: bottom 300 and height 200 map v 250 to 0.25.
    out.v = (float(area.bottom) - v) / float(std::max(1, area.Height()));
    return out;
}

void TGLTriTile::BeginTriangles(int countHint, bool textured) {
    m_vertices.clear();
    // The reserve is capped at 65,536 triangles, whatever the hint.
    if (countHint > 0) m_vertices.reserve(size_t(std::min(countHint, 1 << 16)) * 3);
    m_textured = textured;
    // Starts nearest; only textured triangles with explicit u, v switch to linear.
    m_linear = false;
}

void TGLTriTile::Switch(bool textured, bool linear) {
    // One Draw call takes a single texture and filter, so a change flushes the vertices gathered
    // so far.
    if (!m_vertices.empty() && (textured != m_textured || linear != m_linear)) Flush();
    m_textured = textured;
    m_linear = linear;
}

void TGLTriTile::AddTriangles(const TEffVertex (&v)[3]) {
    if (Flat(v[0], v[1], v[2])) return;
    Switch(true, false);
    for (const TEffVertex& p : v) {
        // The slide is sampled at the vertex's own position; value becomes the alpha.
        float x = p.x, y = p.y, u = p.x, w = p.y;
        TGLVertex g = Vertex(x, y, p.z, u, w);
        g.a = Unit(p.value);
        m_vertices.push_back(g);
    }
}

void TGLTriTile::AddTriangles2(const TEffVertex (&v)[3], uint32_t argb) {
    if (Flat(v[0], v[1], v[2])) return;
    Switch(false, false);
    for (const TEffVertex& p : v) {
        float x = p.x, y = p.y, u = p.x, w = p.y;
        TGLVertex g = Vertex(x, y, p.z, u, w);
        // 0x80FF0000 gives red 1 and alpha about 0.502.
        g.r = float((argb >> 16) & 0xFF) / 255.0f;
        g.g = float((argb >> 8) & 0xFF) / 255.0f;
        g.b = float(argb & 0xFF) / 255.0f;
        g.a = float(argb >> 24) / 255.0f;
        m_vertices.push_back(g);
    }
}

void TGLTriTile::AddTexturedTriangles(const TEffTexVertex (&v)[3]) {
    if (Flat(v[0].pos, v[1].pos, v[2].pos)) return;
    Switch(true, true);
    for (const TEffTexVertex& p : v) {
        float x = p.pos.x, y = p.pos.y, u = p.u, w = p.v;
        TGLVertex g = Vertex(x, y, p.pos.z, u, w);
        // value is a grey that scales the texel; the alpha stays 1.
        g.r = g.g = g.b = Unit(p.pos.value);
        g.a = 1;
        m_vertices.push_back(g);
    }
}

void TGLTriTile::EndTriangles() { Flush(); }

void TGLTriTile::Flush() {
    TGLScreen& screen = m_owner.screen;
    // A flat-colour batch passes texture 0 so the shader uses the colour alone.
    m_owner.program.Draw(m_vertices, m_textured ? texture : 0u, m_linear, screen.Width(),
                         screen.Height(), screen.Bound().keepsAlpha);
    m_vertices.clear();
}

// ---- the controller ------------------------------------------------------------------------------

void TGLTriController::Attach(const TGLBuffer& buffer, const TRect& area) {
    m_area = area;
    const auto& tiles = buffer.Tiles();
    // The grid is rebuilt only when the buffer, or any tile's area, inner rectangle or texture,
    // differs.
    bool same = m_buffer == &buffer && m_areas.size() == tiles.size() && m_textures.size() == tiles.size();
    for (size_t i = 0; same && i < tiles.size(); ++i)
        same = m_areas[i] == tiles[i].binding.area && m_textures[i] == tiles[i].texture &&
               m_inner[i] == tiles[i].inner;
    // An empty tile list leaves the previous grid in place.
    if (same || tiles.empty()) return;
    m_buffer = &buffer;
    m_areas.clear();
    m_inner.clear();
    m_textures.clear();
    for (const TRenderTargetTile& t : tiles) {
        m_areas.push_back(t.binding.area);
        m_inner.push_back(t.inner);
        m_textures.push_back(t.texture);
    }
    // The buffer's tiles lie row by row on one grid: the pixels they stand for, not their
    // borders, split the triangles.
    std::vector<float> columns, rows;
    // A 3×2 buffer gives the three lefts of the first row plus the right of its third tile (4
    // column edges, m_columns 3), then the tops of tiles 0 and 3 plus the last bottom (3 row
    // edges).
    const int top = tiles.front().inner.top;
    for (const TRenderTargetTile& t : tiles) {
        if (t.inner.top != top) break;
        columns.push_back(float(t.inner.left));
    }
    columns.push_back(float(tiles[columns.size() - 1].inner.right));
    m_columns = int(columns.size()) - 1;
    // Relies on every row holding m_columns tiles.
    for (size_t i = 0; i < tiles.size(); i += size_t(m_columns)) rows.push_back(float(tiles[i].inner.top));
    rows.push_back(float(tiles.back().inner.bottom));
    SetGrid(std::move(columns), std::move(rows));
}

OwnPtr<TEffTile> TGLTriController::CreateTile(const TRect& rect, int column, int row) {
    auto tile = MakeOwn<TGLTriTile>(*this, rect, column, row);
    // Row-major index into the buffer's tiles.
    const size_t i = size_t(row) * size_t(m_columns) + size_t(column);
    // A cell beyond the buffer's tiles keeps texture 0 and an empty area.
    if (i < m_areas.size()) {
        tile->texture = m_textures[i];
        tile->area = m_areas[i];
    }
    return tile;
}

// ---- the pass ------------------------------------------------------------------------------------

void TGLTransitionPass::Forget() {
    // The controller goes too, since its tiles hold the buffer's texture names.
    m_buffer.Forget();
    m_program.Forget();
    m_controller.reset();
}

bool TGLTransitionPass::Run(const Frame& frame, TDrawItem* outgoing, TDrawItem* incoming,
                            bool hold, TFilterParams* filter) {
    // The program is built on the first frame that needs it.
    if (!m_program.Ready()) {
        std::string reason;
        if (!m_program.Init(m_screen.Context().IsES(), reason)) {
            // m_failed keeps a repeated failure from filling the log.
            if (!m_failed) GlobalLog().Write("OpenGL drawer: transitions cut: " + reason);
            m_failed = true;
            return false;
        }
    }
    if (!m_buffer.Resize(m_screen.Width(), m_screen.Height(), frame.maxTile, 1)) {
        if (!m_failed) GlobalLog().Write("OpenGL drawer: no off-screen target for transitions");
        m_failed = true;
        return false;
    }
    m_frame = frame;
    m_outer = m_screen.Bound();
    m_shift = {0, 0};
    // Made once and reused; Attach rebuilds tiles only when the buffer changed.
    if (!m_controller) m_controller = std::make_unique<TGLTriController>(m_program, m_screen);
    m_controller->Attach(m_buffer, frame.content);
    // Restore rebinds the outer target when Run leaves, even by an exception.
    struct Restore {
        TGLScreen& screen;
        TGLBinding outer;
        ~Restore() { screen.Bind(outer); }
    } restore{m_screen, m_outer};
    DrawAcceleratedTransition(*this, outgoing, incoming, hold, filter);
    return true;
}

void TGLTransitionPass::RenderIntoTiles(TDrawItem* item) {
    // Only tiles meeting the content inside the outer target get the item drawn.
    const TRect content = m_frame.content.Intersect(m_outer.area);
    for (const TRenderTargetTile& t : m_buffer.Tiles()) {
        m_screen.BindTile(t.binding);
        // Cleared to 0 so pixels outside the content stay transparent.
        m_screen.Clear(0, t.binding.area);
        if (item && !t.binding.area.Intersect(content).IsEmpty()) m_frame.draw(*item);
    }
    // Later draws go to the frame again.
    m_screen.Bind(m_outer);
}

void TGLTransitionPass::DrawPlain(TDrawItem* item) {
    if (!item) return;
    // No shift: the item is drawn straight into the frame, without the tiles.
    if (m_shift.x == 0 && m_shift.y == 0) {
        m_frame.draw(*item);
        return;
    }
    // A shifted slide: drawn into the tiles, which are then drawn moved.
    RenderIntoTiles(item);
    std::vector<TGLVertex> quad;
    for (const TRenderTargetTile& t : m_buffer.Tiles()) {
        TGLVertex corners[4];
        TileQuad(t, m_shift, corners);
        quad.clear();
        // Two triangles share the diagonal from corner 0 to corner 2.
        for (int k : {0, 1, 2, 0, 2, 3}) quad.push_back(corners[k]);
        m_program.Draw(quad, t.texture, false, m_screen.Width(), m_screen.Height(),
                       m_outer.keepsAlpha);
    }
}

void TGLTransitionPass::DrawThroughFilter(TDrawItem* item, TDrawFilter& filter) {
    if (!item) return;
    RenderIntoTiles(item);
    // The filter sends its triangles through the controller's tiles, which sample the targets just
    // filled.
    filter.Draw(*m_controller);
}

}  // namespace vix
