// TGLScreen: the device layer under the OpenGL drawer. It owns the program set, the vertex
// buffer and the back buffer (a framebuffer object the size of the output), turns window pixels
// into device space (the camera: depth z draws at C + (p − C)·H/(H + z), C the centre), draws
// quads, presents by blitting into the window and reads frames back.
//
// Threads: every call on the context's thread with the context current.
#pragma once

#include <cstdint>
#include <string>

#include "base/geometry.h"

namespace vix {

class TGLContext;

// Faults a test asks for: the next failTextures textures are refused as if the device were out
// of memory, and the frame numbered loseAtFrame ends with its context reset.
struct TGLFaults {
    int failTextures = 0;
    uint64_t loseAtFrame = 0;
};

// One corner of a quad: window pixels and depth, texture coordinates, colour (0..1, may lie
// outside for gradients extrapolated to a corner; the shader clamps).
struct TGLVertex {
    float x = 0, y = 0, z = 0;
    float u = 0, v = 0;
    float r = 1, g = 1, b = 1, a = 1;
};

enum class TGLProgramKind : uint8_t {
    Textured = 0,  // texture × vertex colour
    Tint = 1,      // vertex colour, alpha × the texture's alpha (texts)
    Colour = 2,    // vertex colour only
    Mask = 3,      // premultiplied texture × a second texture's alpha × vertex alpha
    Unsharp = 4,   // the frame sharpened against its blur
    Layer = 5,     // premultiplied texture × vertex alpha
    Yuv = 6,       // Y, U, V planes converted to RGB, vertex alpha
    Count = 7,
};

// How quads blend: as usual, or only adding their alpha to the target's (colour kept).
enum class TGLBlend : uint8_t { Normal, AddAlpha };

// A framebuffer bound for drawing and the back-buffer pixels it holds. keepsAlpha: an off-screen
// target whose pixels are premultiplied and whose alpha gathers coverage.
struct TGLBinding {
    uint32_t framebuffer = 0;
    TRect area;
    bool keepsAlpha = false;
};

// Compiles a vertex and a fragment source under the context's version line and links them: the
// program, or 0 with why in reason. The context must be current.
uint32_t BuildGLProgram(bool es, const std::string& vertex, const std::string& fragment,
                        std::string& reason);
// Points attributes 0-2 of the bound vertex array at the bound buffer's TGLVertex fields.
void SetGLVertexLayout();

class TGLScreen {
public:
    explicit TGLScreen(TGLContext& context) : m_context(context) {}
    // Frees every GL name (the context must be current).
    ~TGLScreen();
    // Drops every GL name without a GL call (the context is out of reach).
    void Forget();
    TGLScreen(const TGLScreen&) = delete;
    TGLScreen& operator=(const TGLScreen&) = delete;

    // Compiles and links the programs and makes the buffers: false with why in reason.
    bool Init(std::string& reason);
    // The back buffer's size; false with reason when the framebuffer is not complete.
    bool Resize(int32_t width, int32_t height, std::string& reason);
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    TGLContext& Context() { return m_context; }

    // The GL renderer's name and the largest texture side.
    std::string RendererName() const;
    int32_t MaxTextureSize() const { return m_maxTexture; }
    // GL_MAX_VIEWPORT_DIMS: outputs beyond it (or beyond the texture limit) are refused.
    TPoint MaxViewport() const { return m_maxViewport; }

    // Draws into the back buffer, or (target not 0) into a framebuffer of that size.
    void BindBackBuffer();
    void BindTarget(uint32_t framebuffer, int32_t width, int32_t height);
    // Draws into an off-screen tile holding binding.area of the back buffer; positions stay
    // back-buffer pixels. Bind restores either kind (and the clip).
    void BindTile(const TGLBinding& binding);
    void Bind(const TGLBinding& binding);
    const TGLBinding& Bound() const { return m_bound; }
    void SetBlend(TGLBlend blend);
    // Copies rect (back-buffer pixels) from one target into another, as they are.
    void CopyInto(const TGLBinding& from, const TGLBinding& to, const TRect& rect);
    // A framebuffer drawing into texture, or 0 when it is not complete.
    uint32_t MakeFramebuffer(uint32_t texture);
    void DeleteFramebuffer(uint32_t framebuffer);
    // Fills rect (pixels of the current target) with argb, alpha included; the clip does not
    // apply.
    void Clear(uint32_t argb, const TRect& rect);
    // Quads draw only inside rect (target pixels); an empty rect draws everywhere.
    void SetClip(const TRect& rect);
    // One quad, corners in order around it. texture 0 for the colour program; mask the second
    // texture of the mask program. The quad blends over what is there by its alpha.
    void DrawQuad(TGLProgramKind kind, const TGLVertex corners[4], uint32_t texture, bool linear,
                  uint32_t mask = 0);
    // A video frame's quad: planes Y, U, V (one-channel textures, the luma plane lumaWidth ×
    // lumaHeight); interlace modes 1 and 2 show the even or the odd rows, others all.
    void DrawYUV(const TGLVertex corners[4], const uint32_t planes[3], int32_t lumaWidth,
                 int32_t lumaHeight, uint8_t interlaceMode);
    // The unsharp pass: source (a texture the back buffer's size) into the current target.
    void DrawUnsharp(uint32_t source, float amount, float threshold);
    // The back buffer's pixels, top-down rows of 0xAARRGGBB (width × height entries).
    void ReadBackBuffer(uint32_t* out);
    // Blits source (back-buffer pixels) into the window's target size and swaps.
    void Present(const TRect& source, int32_t targetWidth, int32_t targetHeight);
    // Raises EDeviceError when GL ran out of memory, naming what was being done.
    void CheckErrors(const char* what);

    // A new RGBA8 texture of width × height with pixels (rows of 0xAARRGGBB, null: undefined
    // content); 0 when GL could not make it. A render target holds real R, G, B (what shaders
    // write); a picture texture holds B, G, R bytes and swizzles them back when sampled.
    uint32_t CreateTexture(int32_t width, int32_t height, const uint32_t* pixels,
                           bool target = false);
    uint32_t BackBufferTexture() const { return m_colour; }
    void SetFaults(TGLFaults* faults) { m_faults = faults; }
    void DeleteTexture(uint32_t texture);

private:
    void Use(TGLProgramKind kind);
    void ApplyBlend(bool premultiplied);
    void Scissor(const TRect& rect);
    // rect (back-buffer pixels) in the bound framebuffer's GL coordinates (rows from below):
    // left, bottom, right, top.
    TRect GLRect(const TRect& rect) const;

    TGLContext& m_context;
    uint32_t m_programs[size_t(TGLProgramKind::Count)] = {};
    int32_t m_sizeLocation[size_t(TGLProgramKind::Count)] = {};
    int32_t m_amountLocation = -1, m_thresholdLocation = -1, m_texelLocation = -1;
    int32_t m_lumaSizeLocation = -1, m_fieldLocation = -1;
    uint32_t m_vao = 0, m_vbo = 0;
    uint32_t m_framebuffer = 0, m_colour = 0;
    int32_t m_width = 0, m_height = 0;
    int32_t m_targetW = 0, m_targetH = 0;
    TRect m_clip;
    TGLBinding m_bound;
    TGLBlend m_blend = TGLBlend::Normal;
    int32_t m_maxTexture = 0;
    TPoint m_maxViewport;
    TGLFaults* m_faults = nullptr;
};

}  // namespace vix
