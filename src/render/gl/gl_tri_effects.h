// Transitions on the OpenGL drawer. A slide is rendered into render-target tiles covering the
// back buffer; a transition filter (render/accel_filters.h) then sends its triangles to those
// tiles, and each tile draws them over the frame in one batch, sampling its own target.
//
// Threads: the drawing thread, with the context current.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/accel_filters.h"
#include "render/gl/gl_buffer.h"
#include "render/gl/gl_screen.h"

namespace vix {

// The drawer kind stamped on filters the OpenGL drawer built (another kind's filter is rebuilt).
constexpr int32_t kGLDrawerKind = 2;

// The triangle program: triangles in back-buffer pixels with depth (the drawer's camera),
// premultiplied texels of a render target times a grey and an alpha, or one flat colour.
class TGLTriProgram {
public:
    ~TGLTriProgram();
    TGLTriProgram() = default;
    TGLTriProgram(const TGLTriProgram&) = delete;
    TGLTriProgram& operator=(const TGLTriProgram&) = delete;

    bool Init(bool es, std::string& reason);
    // Drops the GL names without a GL call (the context went).
    void Forget();
    bool Ready() const { return m_program != 0; }
    // Draws vertices (three per triangle; u, v in texture coordinates, r, g, b the grey or the
    // colour, a the alpha) into the bound target of a width × height back buffer. texture 0:
    // the colour alone. keepsAlpha: the target gathers coverage (else its alpha stays).
    void Draw(const std::vector<TGLVertex>& vertices, uint32_t texture, bool linear, int32_t width,
              int32_t height, bool keepsAlpha);

private:
    uint32_t m_program = 0, m_vao = 0, m_vbo = 0;
    int32_t m_sizeLocation = -1, m_texturedLocation = -1;
    size_t m_capacity = 0;  // vertices the buffer holds
};

class TGLTriController;

// One render-target tile seen by a filter: a batch gathers the triangles, EndTriangles draws
// them in one call.
class TGLTriTile : public TEffTile {
public:
    TGLTriTile(TGLTriController& controller, const TRect& rect, int column, int row);
    void BeginTriangles(int countHint, bool textured) override;
    void AddTriangles(const TEffVertex (&v)[3]) override;
    void AddTriangles2(const TEffVertex (&v)[3], uint32_t argb) override;
    void AddTexturedTriangles(const TEffTexVertex (&v)[3]) override;
    void EndTriangles() override;

    // The target's texture and the back-buffer pixels it holds.
    uint32_t texture = 0;
    TRect area;

private:
    // A vertex at back-buffer position (x, y, z), sampling frame pixel (u, v) of the slide.
    TGLVertex Vertex(float x, float y, float z, float u, float v) const;
    void Switch(bool textured, bool linear);
    void Flush();

    TGLTriController& m_owner;
    std::vector<TGLVertex> m_vertices;
    bool m_textured = true;
    bool m_linear = false;
};

// The tile grid of the transition pass: the tiles of the render-target buffer.
class TGLTriController : public TEffController {
public:
    TGLTriController(TGLTriProgram& program, TGLScreen& screen) : program(program), screen(screen) {}
    // Takes the buffer's tiles as the grid (tiles made again only when it changed).
    void Attach(const TGLBuffer& buffer, const TRect& area);
    TRect GetArea() override { return m_area; }

    TGLTriProgram& program;
    TGLScreen& screen;

protected:
    OwnPtr<TEffTile> CreateTile(const TRect& rect, int column, int row) override;

private:
    const TGLBuffer* m_buffer = nullptr;
    std::vector<TRect> m_areas;  // the buffer's tiles, row by row (border included)
    std::vector<TRect> m_inner;  // the pixels each stands for
    std::vector<uint32_t> m_textures;
    TRect m_area;
    int m_columns = 0;
};

// One transition frame on the OpenGL drawer, as the frame protocol asks for it.
class TGLTransitionPass : public TAccelTransitionHost {
public:
    explicit TGLTransitionPass(TGLScreen& screen) : m_screen(screen), m_buffer(screen) {}
    // Frees the GL names (the context must be current).
    ~TGLTransitionPass() override = default;
    TGLTransitionPass(const TGLTransitionPass&) = delete;
    TGLTransitionPass& operator=(const TGLTransitionPass&) = delete;
    // Drops the GL names without a GL call.
    void Forget();

    struct Frame {
        TRect content;     // back-buffer pixels the slides fill
        TRect transition;  // where the geometry is worked out
        int32_t maxTile = 0;
        std::function<void(TDrawItem&)> draw;  // draws an item into the bound target
    };
    // Draws one frame of the transition; false when no target or program could be made (the
    // caller then shows a slide plainly).
    bool Run(const Frame& frame, TDrawItem* outgoing, TDrawItem* incoming, bool hold,
             TFilterParams* filter);

    void DrawPlain(TDrawItem* item) override;
    void DrawThroughFilter(TDrawItem* item, TDrawFilter& filter) override;
    void SetShift(TVec2 shift) override { m_shift = shift; }
    TRect ContentRect() override { return m_frame.content; }
    TRect TransitionRect() override { return m_frame.transition; }
    int32_t DrawerKind() override { return kGLDrawerKind; }

private:
    // Renders item into every tile of the buffer over the content (transparent elsewhere).
    void RenderIntoTiles(TDrawItem* item);

    TGLScreen& m_screen;
    TGLBuffer m_buffer;
    TGLTriProgram m_program;
    std::unique_ptr<TGLTriController> m_controller;
    Frame m_frame;
    TGLBinding m_outer;
    TVec2 m_shift;
    bool m_failed = false;  // logged once
};

}  // namespace vix
