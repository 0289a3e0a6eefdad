/*
 * Implements the OpenGL device layer. Init builds one program for each TGLProgramKind from a
 * shared vertex source and a fragment source specialised by a #define, makes a four-vertex stream
 * buffer and sets the fixed GL state. Resize then makes the back buffer, a framebuffer over a
 * texture the size of the output. BindBackBuffer, BindTarget, BindTile and Bind record in m_bound
 * the bound framebuffer and the back-buffer area it holds; Scissor, GLRect, Clear and CopyInto use
 * that area to turn back-buffer pixels, rows from the top, into GL rows from the bottom. The draw
 * calls overwrite the shared buffer with four corners and draw a triangle fan after Use sets uSize
 * to the target size, while Present and ReadBackBuffer read the back buffer out to the window or
 * to memory.
 */
#include "render/gl/gl_screen.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "base/exceptions.h"
#include "render/gl/gl_context.h"

namespace vix {

namespace {

// One source for both GL 3.3 core and GLES 3.0: only the header line differs. Textures hold
// B, G, R, A bytes uploaded as RGBA; their swizzle puts red and blue back.
constexpr const char* kVertexSource = R"(
layout(location = 0) in vec3 aPos;
layout(location = 1) in vec2 aTex;
layout(location = 2) in vec4 aColour;
uniform vec2 uSize;
out vec2 vTex;
out vec4 vColour;
void main() {
    // Window pixels, y down, to device space; depth pulls towards the centre.
    float w = (uSize.y + aPos.z) / uSize.y;
    gl_Position = vec4(2.0 * aPos.x / uSize.x - 1.0, 1.0 - 2.0 * aPos.y / uSize.y, 0.0, w);
    vTex = aTex;
    vColour = aColour;
}
)";

// The program kind's #define selects one branch. Colour defines KIND_COLOUR, which no branch
// tests, so it takes the #else and outputs plain vertex colour. Unsharp example: a centre of 100
// with all eight neighbours at 96 gives a blur of 96 (the weights sum to 16), k = 1600 - 1536 =
// 64, a difference of 4 levels, and with amount 1 an output of 104 when the threshold test passes.
constexpr const char* kFragmentSource = R"(
in vec2 vTex;
in vec4 vColour;
uniform sampler2D uTexture;
uniform sampler2D uMask;
uniform float uAmount;
uniform float uThreshold;
uniform vec2 uTexel;
#if defined(KIND_YUV)
uniform sampler2D uPlaneU;
uniform sampler2D uPlaneV;
uniform vec2 uLumaSize;
// x: 1 for one field of an interlaced frame; y, z: the field's row offsets.
uniform vec3 uField;
#endif
out vec4 fragColour;
void main() {
    vec4 c = clamp(vColour, 0.0, 1.0);
#if defined(KIND_TEXTURED)
    fragColour = texture(uTexture, vTex) * c;
#elif defined(KIND_TINT)
    fragColour = vec4(c.rgb, texture(uTexture, vTex).a * c.a);
#elif defined(KIND_MASK)
    // Premultiplied content shown through the mask's alpha.
    fragColour = texture(uTexture, vTex) * (texture(uMask, vTex).a * c.a);
#elif defined(KIND_LAYER)
    // An off-screen target's premultiplied pixels, as they are.
    fragColour = texture(uTexture, vTex) * c.a;
#elif defined(KIND_UNSHARP)
    // In whole levels, so that the threshold test is exact: k = 16 (centre - blur), the blur
    // weighing the centre 4, edges 2 and corners 1. A channel changes when |d| >= t / 256
    // (d and t as fractions of full scale), that is 16 |k| >= 255 t.
    vec4 centre = texture(uTexture, vTex);
    vec3 c0 = floor(centre.rgb * 255.0 + 0.5);
    vec3 k = 16.0 * c0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i) {
            float w = float((2 - abs(i)) * (2 - abs(j)));
            vec3 n = texture(uTexture, vTex + vec2(float(i), float(j)) * uTexel).rgb;
            k -= w * floor(n * 255.0 + 0.5);
        }
    vec3 keep = step(255.0 * uThreshold, 16.0 * abs(k));
    fragColour = vec4(clamp((c0 + uAmount * (k / 16.0) * keep) / 255.0, 0.0, 1.0), centre.a);
#elif defined(KIND_YUV)
    // Limited-range BT.601, each chroma sample covering its 2 x 2 luma pixels as in the
    // software conversion.
    vec2 p = vTex * uLumaSize;
    float luma;
    if (uField.x > 0.5) {
        // One field's rows only; the rows between are interpolated from them.
        float y = p.y + uField.z;
        float k = floor(y / 2.0);
        // Kept to the field's own first and last rows at the frame's edges.
        float first = uField.y + 0.5;
        float last = first + 2.0 * floor((uLumaSize.y - 1.0 - uField.y) / 2.0);
        float r0 = clamp(2.0 * k + uField.y + 0.5, first, last);
        float r1 = clamp(2.0 * k + uField.y + 2.5, first, last);
        float a = texture(uTexture, vec2(vTex.x, r0 / uLumaSize.y)).r;
        float b = texture(uTexture, vec2(vTex.x, r1 / uLumaSize.y)).r;
        luma = mix(a, b, clamp((y - 2.0 * k - 0.5) / 2.0, 0.0, 1.0));
    } else {
        luma = texture(uTexture, vTex).r;
    }
    ivec2 chroma = ivec2(clamp(floor(p), vec2(0.0), uLumaSize - 1.0)) / 2;
    float u = texelFetch(uPlaneU, chroma, 0).r - 128.0 / 255.0;
    float v = texelFetch(uPlaneV, chroma, 0).r - 128.0 / 255.0;
    float yy = (luma - 16.0 / 255.0) * (255.0 / 219.0);
    vec3 rgb = vec3(yy + 1.596027 * v, yy - 0.391762 * u - 0.812968 * v, yy + 2.017232 * u);
    fragColour = vec4(clamp(rgb, 0.0, 1.0), c.a);
#else
    fragColour = c;
#endif
#if !defined(KIND_UNSHARP) && !defined(KIND_MASK) && !defined(KIND_LAYER)
    // Blending below full alpha truncates, as the software drawer's integer blend does: the
    // blended result comes out just under half a level lower.
    if (fragColour.a > 0.0 && fragColour.a < 1.0)
        fragColour.rgb -= (0.49 / 255.0) / fragColour.a;
#endif
}
)";

// Init indexes this array by the TGLProgramKind value, so its order must match the enum: Textured
// 0 through Yuv 6.
constexpr const char* kKindDefines[] = {"#define KIND_TEXTURED\n", "#define KIND_TINT\n",
                                        "#define KIND_COLOUR\n", "#define KIND_MASK\n",
                                        "#define KIND_UNSHARP\n", "#define KIND_LAYER\n",
                                        "#define KIND_YUV\n"};

// Returns 0 when compilation fails, with at most 511 characters of the info log in log, and
// deletes the failed shader. A nonzero name belongs to the caller.
GLuint Compile(GLenum type, const std::string& source, std::string& log) {
    GLuint shader = glCreateShader(type);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[512] = {};
        glGetShaderInfoLog(shader, sizeof buffer - 1, nullptr, buffer);
        log = buffer;
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

uint32_t BuildGLProgram(bool es, const std::string& vertex, const std::string& fragment,
                        std::string& reason) {
    // The header is prepended ahead of the kind's #define because #version must be the first line
    // of a GLSL source.
    const std::string header = es ? "#version 300 es\nprecision highp float;\nprecision highp int;\n"
                                  : "#version 330 core\n";
    std::string log;
    GLuint vs = Compile(GL_VERTEX_SHADER, header + vertex, log);
    // The fragment shader is compiled only after the vertex shader succeeds, so log holds the
    // first failure.
    GLuint fs = vs ? Compile(GL_FRAGMENT_SHADER, header + fragment, log) : 0;
    if (!fs) {
        if (vs) glDeleteShader(vs);
        reason = "a shader did not compile: " + log;
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    // Deleting the attached shaders only flags them. GL frees them together with the program.
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        glDeleteProgram(program);
        reason = "a program did not link";
        return 0;
    }
    return program;
}

// Needs the VAO and GL_ARRAY_BUFFER bound first. Locations 0, 1 and 2 match aPos, aTex and aColour
// and take 3, 2 and 4 floats from each TGLVertex.
void SetGLVertexLayout() {
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(TGLVertex),
                          reinterpret_cast<void*>(offsetof(TGLVertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TGLVertex),
                          reinterpret_cast<void*>(offsetof(TGLVertex, u)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(TGLVertex),
                          reinterpret_cast<void*>(offsetof(TGLVertex, r)));
    for (GLuint i = 0; i < 3; ++i) glEnableVertexAttribArray(i);
}

// Zero names are skipped, so after Forget no GL call is made.
TGLScreen::~TGLScreen() {
    for (GLuint p : m_programs)
        if (p) glDeleteProgram(p);
    if (m_vbo) glDeleteBuffers(1, &m_vbo);
    if (m_vao) glDeleteVertexArrays(1, &m_vao);
    if (m_framebuffer) glDeleteFramebuffers(1, &m_framebuffer);
    if (m_colour) glDeleteTextures(1, &m_colour);
}

void TGLScreen::Forget() {
    for (GLuint& p : m_programs) p = 0;
    m_vbo = m_vao = m_framebuffer = m_colour = 0;
}

// On a failure part way through, the programs already built stay in m_programs and the destructor
// frees them.
bool TGLScreen::Init(std::string& reason) {
    for (size_t k = 0; k < size_t(TGLProgramKind::Count); ++k) {
        GLuint program = BuildGLProgram(m_context.IsES(), kVertexSource,
                                        std::string(kKindDefines[k]) + kFragmentSource, reason);
        if (!program) return false;
        m_programs[k] = program;
        // glUniform1i sets the current program, so each program is made current before its
        // samplers are assigned.
        glUseProgram(program);
        glUniform1i(glGetUniformLocation(program, "uTexture"), 0);
        // A program with no uMask gets location -1, and GL ignores a uniform set at -1.
        glUniform1i(glGetUniformLocation(program, "uMask"), 1);
        m_sizeLocation[k] = glGetUniformLocation(program, "uSize");
    }
    GLuint unsharp = m_programs[size_t(TGLProgramKind::Unsharp)];
    m_amountLocation = glGetUniformLocation(unsharp, "uAmount");
    m_thresholdLocation = glGetUniformLocation(unsharp, "uThreshold");
    m_texelLocation = glGetUniformLocation(unsharp, "uTexel");
    GLuint yuv = m_programs[size_t(TGLProgramKind::Yuv)];
    glUseProgram(yuv);
    // U is on unit 1, the unit the mask program uses, and V is on unit 2. These settings belong to
    // the YUV program alone.
    glUniform1i(glGetUniformLocation(yuv, "uPlaneU"), 1);
    glUniform1i(glGetUniformLocation(yuv, "uPlaneV"), 2);
    m_lumaSizeLocation = glGetUniformLocation(yuv, "uLumaSize");
    m_fieldLocation = glGetUniformLocation(yuv, "uField");

    glGenVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    glGenBuffers(1, &m_vbo);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    // Room for one quad only. Every draw overwrites the whole buffer before drawing.
    glBufferData(GL_ARRAY_BUFFER, sizeof(TGLVertex) * 4, nullptr, GL_STREAM_DRAW);
    SetGLVertexLayout();

    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &m_maxTexture);
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    m_maxViewport = {dims[0], dims[1]};
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // The frame stays opaque: colours blend by the source's alpha, the target's alpha stays.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
    // RGBA8 rows are always a multiple of 4 bytes, so rows need no padding when pixels are
    // uploaded or read back.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // This reads a single pending error. Any error raised during Init makes Init fail.
    if (glGetError() != GL_NO_ERROR) {
        reason = "the vertex buffers could not be made";
        return false;
    }
    return true;
}

// Returns an empty string when GL gives no name.
std::string TGLScreen::RendererName() const {
    const GLubyte* name = glGetString(GL_RENDERER);
    return name ? reinterpret_cast<const char*>(name) : "";
}

bool TGLScreen::Resize(int32_t width, int32_t height, std::string& reason) {
    // Skips the work only when the size is unchanged and a back buffer exists, so a failed resize
    // is retried.
    if (width == m_width && height == m_height && m_framebuffer) return true;
    // The back buffer is one texture, and every target draws through a viewport its size.
    const int32_t maxW = std::min(m_maxTexture, m_maxViewport.x);
    const int32_t maxH = std::min(m_maxTexture, m_maxViewport.y);
    // Example: with a texture limit of 16384 and viewport limits of 8192 x 8192, a request of 9000
    // x 600 is refused.
    if (width <= 0 || height <= 0 || width > maxW || height > maxH) {
        reason = "the output size " + std::to_string(width) + "x" + std::to_string(height) +
                 " exceeds what the device can draw";
        return false;
    }
    if (!m_framebuffer) glGenFramebuffers(1, &m_framebuffer);
    // The old texture is freed first, so a failed resize leaves no back buffer.
    if (m_colour) glDeleteTextures(1, &m_colour);
    // target is true, so the texture is not swizzled and holds the RGB that the shaders write.
    m_colour = CreateTexture(width, height, nullptr, true);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_colour, 0);
    // When CreateTexture returned 0, attaching 0 detaches the colour buffer and the check fails.
    if (!m_colour || glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        reason = "the back buffer's framebuffer is not complete";
        // No back buffer: nothing is drawn until a resize succeeds.
        m_width = m_height = 0;
        return false;
    }
    m_width = width;
    m_height = height;
    BindBackBuffer();
    // Opaque black. BindBackBuffer has just set m_bound to the whole buffer, so Clear covers all
    // of it.
    Clear(0xFF000000u, {0, 0, width, height});
    return true;
}

void TGLScreen::BindBackBuffer() { BindTarget(m_framebuffer, m_width, m_height); }

// The area starts at the origin, so GLRect and Scissor treat the framebuffer as its own pixel grid
// with bottom = height. The clip is not reapplied here.
void TGLScreen::BindTarget(uint32_t framebuffer, int32_t width, int32_t height) {
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glViewport(0, 0, width, height);
    m_targetW = width;
    m_targetH = height;
    m_bound = {framebuffer, {0, 0, width, height}, false};
}

// Example: a back buffer of 800 x 600 and a tile area of {100, 50, 300, 250} give a viewport at
// (-100, -350). Back-buffer pixel row 249.5 then lands on GL row 0.5 (250 - 249.5), the tile's
// bottom row, and column 100 lands on column 0.
void TGLScreen::BindTile(const TGLBinding& binding) {
    // The viewport spans the whole back buffer, shifted so that the tile's part of it lands in
    // the tile: everything keeps drawing in back-buffer pixels.
    const TRect& r = binding.area;
    glBindFramebuffer(GL_FRAMEBUFFER, binding.framebuffer);
    glViewport(-r.left, r.bottom - m_height, m_width, m_height);
    m_targetW = m_width;
    m_targetH = m_height;
    m_bound = binding;
    SetClip(m_clip);
}

// A binding of the back buffer that keeps no alpha is bound as the whole buffer. Any other
// binding, including one with keepsAlpha, is bound as a tile of its area.
void TGLScreen::Bind(const TGLBinding& binding) {
    if (binding.framebuffer == m_framebuffer && !binding.keepsAlpha) {
        BindBackBuffer();
        SetClip(m_clip);
    } else {
        BindTile(binding);
    }
}

// Example: with the area {0, 0, 800, 600}, r = {10, 20, 110, 70} gives glScissor(10, 530, 100,
// 50).
void TGLScreen::Scissor(const TRect& r) {
    // Rows count from the bottom in GL, within the bound framebuffer.
    glScissor(r.left - m_bound.area.left, m_bound.area.bottom - r.bottom, r.Width(), r.Height());
}

// Example: with the area {0, 0, 800, 600}, {10, 20, 110, 70} becomes {10, 530, 110, 580}.
TRect TGLScreen::GLRect(const TRect& r) const {
    return {r.left - m_bound.area.left, m_bound.area.bottom - r.bottom, r.right - m_bound.area.left,
            m_bound.area.bottom - r.top};
}

// glClear obeys the scissor box, so the clear gets its own scissor, and the stored clip is
// restored afterwards. Blending does not affect glClear.
void TGLScreen::Clear(uint32_t argb, const TRect& rect) {
    TRect r = rect.Intersect(m_bound.area);
    if (r.IsEmpty()) return;
    glEnable(GL_SCISSOR_TEST);
    Scissor(r);
    // Example: 0x80FF0000 clears to red 1.0, green 0, blue 0 and alpha 128/255.
    glClearColor(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f,
                 float(argb & 0xFF) / 255.0f, float(argb >> 24) / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SetClip(m_clip);
}

// m_clip is kept in back-buffer pixels, and the bind calls reapply it against whatever area is
// newly bound.
void TGLScreen::SetClip(const TRect& rect) {
    m_clip = rect;
    if (rect.IsEmpty()) {
        glDisable(GL_SCISSOR_TEST);
        return;
    }
    glEnable(GL_SCISSOR_TEST);
    Scissor(rect);
}

void TGLScreen::SetBlend(TGLBlend blend) { m_blend = blend; }

void TGLScreen::ApplyBlend(bool premultiplied) {
    // Straight pictures blend by their alpha, off-screen pixels are premultiplied already. The
    // frame's alpha stays opaque; a target that keeps alpha gathers coverage as "over" does.
    GLenum src = premultiplied ? GL_ONE : GL_SRC_ALPHA;
    // AddAlpha leaves the target's colour as it is (factors zero and one) and adds the source
    // alpha to the target's alpha.
    if (m_blend == TGLBlend::AddAlpha)
        glBlendFuncSeparate(GL_ZERO, GL_ONE, GL_ONE, GL_ONE);
    else if (m_bound.keepsAlpha)
        glBlendFuncSeparate(src, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    else
        glBlendFuncSeparate(src, GL_ONE_MINUS_SRC_ALPHA, GL_ZERO, GL_ONE);
}

void TGLScreen::CopyInto(const TGLBinding& from, const TGLBinding& to, const TRect& rect) {
    // Frame pixels from one target into another where both hold rect.
    TRect r = rect.Intersect(from.area).Intersect(to.area);
    if (r.IsEmpty()) return;
    // m_bound is swapped in turn to from and to so that GLRect computes each side's GL rows, and
    // is then restored.
    const TGLBinding saved = m_bound;
    m_bound = from;
    TRect s = GLRect(r);
    m_bound = to;
    TRect d = GLRect(r);
    m_bound = saved;
    // Blits obey the scissor test, so it is turned off first. SetClip turns it back on afterwards.
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, from.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, to.framebuffer);
    // Source and destination are the same size, so nothing scales.
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, d.top, d.right, d.bottom,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Binding GL_FRAMEBUFFER resets both the read and the draw framebuffer to the current target.
    glBindFramebuffer(GL_FRAMEBUFFER, m_bound.framebuffer);
    SetClip(m_clip);
}

uint32_t TGLScreen::MakeFramebuffer(uint32_t texture) {
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // The current target is rebound whether or not the new framebuffer is complete, so the
    // caller's binding survives.
    glBindFramebuffer(GL_FRAMEBUFFER, m_bound.framebuffer);
    if (!complete) {
        glDeleteFramebuffers(1, &fb);
        return 0;
    }
    return fb;
}

void TGLScreen::DeleteFramebuffer(uint32_t framebuffer) {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
}

// The vertex shader's depth divide uses uSize. Example: with a target of 800 x 600, a point at x
// 700 and z 300 gets w = 900/600 = 1.5, and 0.75 / 1.5 = 0.5 lands it on pixel 600, which is 400 +
// 300 x 600/900.
void TGLScreen::Use(TGLProgramKind kind) {
    size_t k = size_t(kind);
    glUseProgram(m_programs[k]);
    glUniform2f(m_sizeLocation[k], float(m_targetW), float(m_targetH));
}

void TGLScreen::DrawQuad(TGLProgramKind kind, const TGLVertex corners[4], uint32_t texture,
                         bool linear, uint32_t mask) {
    Use(kind);
    // Mask and Layer sample premultiplied pixels, so their colour factor is one rather than the
    // source alpha.
    ApplyBlend(kind == TGLProgramKind::Mask || kind == TGLProgramKind::Layer);
    if (mask) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, mask);
        // Unit 0 is made active again so that the main texture binds to the unit uTexture reads.
        glActiveTexture(GL_TEXTURE0);
    }
    if (texture) {
        // Filtering is set on every draw because it is stored in the texture and the same texture
        // may be drawn both ways. With texture 0, unit 0 keeps whatever was bound last.
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(TGLVertex) * 4, corners);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
}

void TGLScreen::DrawYUV(const TGLVertex corners[4], const uint32_t planes[3], int32_t lumaWidth,
                        int32_t lumaHeight, uint8_t interlaceMode) {
    Use(TGLProgramKind::Yuv);
    ApplyBlend(false);
    glUniform2f(m_lumaSizeLocation, float(lumaWidth), float(lumaHeight));
    // Mode 1 shows the even rows, mode 2 the odd ones.
    if (interlaceMode == 1)
        glUniform3f(m_fieldLocation, 1.0f, 0.0f, 0.0f);
    else if (interlaceMode == 2)
        glUniform3f(m_fieldLocation, 1.0f, 1.0f, -1.0f);
    else
        glUniform3f(m_fieldLocation, 0.0f, 0.0f, 0.0f);
    // Binds V, then U, then Y, so the loop ends with unit 0 active. This replaces whatever mask
    // was on unit 1.
    for (int p = 2; p >= 0; --p) {
        glActiveTexture(GLenum(GL_TEXTURE0 + p));
        glBindTexture(GL_TEXTURE_2D, planes[p]);
    }
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof(TGLVertex) * 4, corners);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    // Other programs expect nothing bound beyond unit 1.
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
}

void TGLScreen::DrawUnsharp(uint32_t source, float amount, float threshold) {
    Use(TGLProgramKind::Unsharp);
    glUniform1f(m_amountLocation, amount);
    glUniform1f(m_thresholdLocation, threshold);
    // The texel step comes from the target's size, so source must match it pixel for pixel.
    glUniform2f(m_texelLocation, 1.0f / float(m_targetW), 1.0f / float(m_targetH));
    glBindTexture(GL_TEXTURE_2D, source);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The source is a framebuffer texture: its first row is the frame's bottom.
    float w = float(m_targetW), h = float(m_targetH);
    TGLVertex q[4];
    // Window row 0, the top, samples v = 1, because the texture's last row holds the frame's top.
    q[0] = {0, 0, 0, 0, 1};
    q[1] = {w, 0, 0, 1, 1};
    q[2] = {w, h, 0, 1, 0};
    q[3] = {0, h, 0, 0, 0};
    // Blending is off because the pass replaces pixels, keeping the centre's alpha. The scissor
    // clip still applies.
    glDisable(GL_BLEND);
    glBindVertexArray(m_vao);
    glBindBuffer(GL_ARRAY_BUFFER, m_vbo);
    glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof q, q);
    glDrawArrays(GL_TRIANGLE_FAN, 0, 4);
    glEnable(GL_BLEND);
}

// out must hold width x height values. The call does nothing while no back buffer exists.
void TGLScreen::ReadBackBuffer(uint32_t* out) {
    if (m_width <= 0 || m_height <= 0) return;
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    std::vector<uint8_t> rgba(size_t(m_width) * size_t(m_height) * 4);
    glReadPixels(0, 0, m_width, m_height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    CheckErrors("reading the frame");
    for (int32_t y = 0; y < m_height; ++y) {
        // glReadPixels returns rows from the bottom, so output row y takes stored row height - 1 -
        // y.
        const uint8_t* src = rgba.data() + size_t(m_height - 1 - y) * size_t(m_width) * 4;
        uint32_t* dst = out + size_t(y) * size_t(m_width);
        for (int32_t x = 0; x < m_width; ++x, src += 4)
            dst[x] = uint32_t(src[3]) << 24 | uint32_t(src[0]) << 16 | uint32_t(src[1]) << 8 |
                     src[2];
    }
}

// Without a window the call returns before any blit or swap.
void TGLScreen::Present(const TRect& source, int32_t targetWidth, int32_t targetHeight) {
    if (!m_context.HasWindow()) return;
    TRect s = source.Intersect({0, 0, m_width, m_height});
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glDisable(GL_SCISSOR_TEST);
    // Rows are flipped into GL order. For a height of 600, a source with top 100 and bottom 500
    // reads GL rows 100 to 500, which is scaled with linear filtering into the whole window.
    glBlitFramebuffer(s.left, m_height - s.bottom, s.right, m_height - s.top, 0, 0, targetWidth,
                      targetHeight, GL_COLOR_BUFFER_BIT, GL_LINEAR);
    m_context.Swap();
    // The window's framebuffer was bound for the blit, so the back buffer and the clip are
    // restored for further drawing.
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    SetClip(m_clip);
}

void TGLScreen::CheckErrors(const char* what) {
    bool outOfMemory = false;
    // Drains every error flag so that later checks start fresh. Only GL_OUT_OF_MEMORY throws, and
    // other errors are dropped.
    for (GLenum e; (e = glGetError()) != GL_NO_ERROR;)
        if (e == GL_OUT_OF_MEMORY) outOfMemory = true;
    if (outOfMemory) throw EDeviceError(std::string("OpenGL ran out of memory ") + what);
}

uint32_t TGLScreen::CreateTexture(int32_t width, int32_t height, const uint32_t* pixels,
                                  bool target) {
    if (width <= 0 || height <= 0 || width > m_maxTexture || height > m_maxTexture) return 0;
    // Test fault injection: each refused texture uses up one of the requested failures.
    if (m_faults && m_faults->failTextures > 0) {
        --m_faults->failTextures;
        return 0;
    }
    // Clears older errors so that the check after glTexImage2D sees only the upload's own.
    while (glGetError() != GL_NO_ERROR) {
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    if (!target) {
        // Picture pixels are 0xAARRGGBB words, whose bytes lie in memory as B, G, R, A on a
        // little-endian machine. Swapping red and blue at sampling puts them right, and render
        // targets skip the swap.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_BLUE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_RED);
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteTextures(1, &t);
        return 0;
    }
    return t;
}

// Zero is ignored, so handles that were never made can be passed.
void TGLScreen::DeleteTexture(uint32_t texture) {
    if (texture) glDeleteTextures(1, &texture);
}

}  // namespace vix
