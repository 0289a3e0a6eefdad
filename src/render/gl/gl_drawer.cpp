/*
 * Draws slides with OpenGL into an off-screen back buffer, which Present copies to the window and
 * CaptureTo reads back. Create binds the context, checks the renderer, builds the screen and
 * texture store, and leaves the context released. Each frame runs BeginFrame (bind, restore after
 * a loss, apply a recorded output, clear), then the draw calls, then EndFrame (raise deferred
 * errors, detect resets), then Present. The output rectangle and transition size are shared with
 * other threads under m_outputLock. Layers, masked view ports, transitions and sharpening draw
 * through off-screen targets that are made lazily and dropped wholesale when the device is lost.
 */
#include "render/gl/gl_drawer.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/huge_pages.h"

#include "base/exceptions.h"
#include "base/log.h"
#include "imaging/pixel_format.h"

namespace vix {

namespace {

// True only when all three components are neither infinite nor NaN; the draw calls use it to skip
// geometry that would poison the vertices.
bool Finite(TVec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Renderers that draw on the processor: as slow as our own drawer, so they count as no device.
bool IsSoftwareRenderer(const std::string& name) {
    // A plain substring test on the renderer string, so any name containing one of these words
    // counts.
    for (const char* soft : {"llvmpipe", "softpipe", "swrast"})
        if (name.find(soft) != std::string::npos) return true;
    return false;
}

}  // namespace

std::unique_ptr<TGLDrawer> TGLDrawer::Create(std::unique_ptr<TGLContext> context,
                                             const Options& options, std::string& reason) {
    // Each failure path fills reason and returns null; the caller gets no drawer to clean up.
    if (!context) {
        reason = "no OpenGL context";
        return nullptr;
    }
    if (!context->MakeCurrent()) {
        reason = "the OpenGL context could not be made current";
        return nullptr;
    }
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<TGLDrawer> d(new TGLDrawer(std::move(context), options));
    d->m_screen = std::make_unique<TGLScreen>(*d->m_context);
    d->m_screen->SetFaults(options.faults);
    // glGetGraphicsResetStatus is only queried when GL 4.5 or a robustness extension is present
    // (see ContextWasReset).
    d->m_robust = epoxy_gl_version() >= 45 || epoxy_has_gl_extension("GL_KHR_robustness") ||
                  epoxy_has_gl_extension("GL_ARB_robustness");
    d->m_renderer = d->m_screen->RendererName();
    bool ok = true;
    if (!options.allowSoftwareRenderer && IsSoftwareRenderer(d->m_renderer)) {
        reason = "no graphics device, only the software renderer " + d->m_renderer;
        ok = false;
    }
    // The back buffer starts at 16x16; the real size arrives through AttachWindow and is applied
    // by the first BeginFrame.
    ok = ok && d->m_screen->Init(reason) && d->m_screen->Resize(16, 16, reason);
    if (!ok) {
        // The screen goes first, so the destructor that runs when d leaves scope finds no screen
        // and skips the GL deletes that need one.
        d->m_screen.reset();
        d->m_context->Release();
        return nullptr;
    }
    d->m_maxTexture = d->m_screen->MaxTextureSize();
    // A positive option can only lower the device limit, never raise it; for example, a device at
    // 16384 with an option of 4096 gives 4096.
    if (options.maxTexture > 0) d->m_maxTexture = std::min(d->m_maxTexture, options.maxTexture);
    d->m_textures = std::make_unique<TTextureStore2>(*d->m_screen, options.textureBudget);
    // Released so that whichever thread draws the first frame can make it current.
    d->m_context->Release();
    return d;
}

std::unique_ptr<TGLDrawer> CreateSurfacelessGLDrawer(const TGLDrawer::Options& options,
                                                     std::string& reason) {
    // The context's failure reason is passed on unchanged when no EGL context can be made.
    std::unique_ptr<TGLContext> context = TEglSurfacelessContext::Create(reason);
    if (!context) return nullptr;
    return TGLDrawer::Create(std::move(context), options, reason);
}

TGLDrawer::TGLDrawer(std::unique_ptr<TGLContext> context, const Options& options)
    : m_context(std::move(context)), m_options(options) {}

// Two paths: with the context current, every GL name is deleted; otherwise the objects only forget
// their names, and these then go with the context.
TGLDrawer::~TGLDrawer() {
    // GL names are deleted while the context lives, on this thread. A context another thread
    // still holds cannot be taken: its names then go with the context itself.
    if (m_context && m_context->MakeCurrent()) {
        // Frames still alive (their owner is late) lose their textures here, with the context.
        m_yuv->ForEach([&](T3DYUV& f) {
            for (int p = 0; p < 3; ++p)
                if (m_screen) m_screen->DeleteTexture(f.Textures()[p]);
        });
        if (m_screen)
            for (uint32_t name : m_yuv->TakeDeadNames()) m_screen->DeleteTexture(name);
        // After this, frames that outlive the drawer no longer report to this registry.
        m_yuv->Detach();
        if (m_textures) m_textures->Clear();
        m_boxEdges.reset();
        // A drawer whose Create failed has no screen left.
        if (m_screen) FreeCopy(m_sharpen);
        // Effecter, transition pass and mask buffers are dropped while the context is still
        // current, so their own destructors can delete their names.
        FreeTargets();
        m_textures.reset();
        m_screen.reset();
        m_context->Release();
    } else {
        // Every holder of GL names is told to forget them before it is destroyed, so no GL call
        // runs without a current context.
        GlobalLog().Write("OpenGL drawer: freed without its context; its GL names go with it");
        m_yuv->Detach();
        if (m_textures) m_textures->Forget();
        m_textures.reset();
        if (m_boxEdges) m_boxEdges->Forget();
        m_boxEdges.reset();
        if (m_effecter) m_effecter->Buffer().Forget();
        m_effecter.reset();
        if (m_transitions) m_transitions->Forget();
        m_transitions.reset();
        for (MaskBuffers& b : m_maskBuffers) {
            if (b.content) b.content->Forget();
            if (b.mask) b.mask->Forget();
        }
        m_maskBuffers.clear();
        if (m_screen) m_screen->Forget();
        m_screen.reset();
    }
}

// Throws EDeviceError on failure, so no frame begins without a context.
void TGLDrawer::EnsureCurrent() {
    // Another drawer's context may have been made current on this thread since: always bind
    // (cheap when it already is).
    if (!m_context->MakeCurrent()) throw EDeviceError("the OpenGL context could not be made current");
    m_thread = std::this_thread::get_id();
}

// Opacity 255 gives exactly 1; for example, 128 gives 0.5 and 254 gives about 0.992 rather than
// 254/255.
float TGLDrawer::BlendWeight(uint8_t alpha) {
    // The software drawer blends by alpha/256 below full opacity; so does this one, so that
    // faded pictures agree.
    return alpha >= 255 ? 1.0f : float(alpha) / 256.0f;
}

// May be called from another thread; the new size is only recorded here and applied at BeginFrame
// on the drawing thread.
void TGLDrawer::AttachWindow(OwnPtr<TSysDevice> device, const TRect& rect, bool exclusive) {
    std::lock_guard lock(m_outputLock);
    TDeviceDrawer::AttachWindow(std::move(device), rect, exclusive);
    // An empty rectangle leaves any earlier pending output in place.
    if (!rect.IsEmpty()) {
        m_pendingOutput = rect;
        m_outputChanged = true;
    }
}

// Returns whether there is a back buffer to draw into: with no change pending, that is whether the
// screen has any width.
bool TGLDrawer::ApplyOutput() {
    TRect out;
    {
        // The lock is held only while the pending output is copied, not while the GL resize runs.
        std::lock_guard lock(m_outputLock);
        if (!m_outputChanged) return m_screen->Width() > 0;
        out = m_pendingOutput;
        m_outputChanged = false;
    }
    std::string reason;
    // A failed resize marks the drawer not ready and makes the whole frame skip drawing.
    if (!m_screen->Resize(out.Width(), out.Height(), reason)) {
        GlobalLog().Write("OpenGL drawer: " + reason);
        ready = false;
        return false;
    }
    return true;
}

// ---- frames --------------------------------------------------------------------------------------

void TGLDrawer::DrawItem(TDrawItem& item) {
    // Depth above zero means this item is nested inside a frame that is already under way.
    if (Depth() > 0) {
        // A layer composes its item off-screen, unless an off-screen pass is already under way
        // (its target composes the item as a group already).
        if (item.layer && m_inFrame && !(m_effecter && m_effecter->Active()) && m_masking.empty())
            return DrawLayer(item);
        return TDeviceDrawer::DrawItem(item);
    }
    // A whole frame: the context is let go afterwards, so that any thread (the one freeing the
    // drawer among them) can take it next.
    try {
        TDeviceDrawer::DrawItem(item);
    } catch (...) {
        // The context is released even when drawing throws, so another thread is not left unable
        // to bind it.
        m_context->Release();
        throw;
    }
    m_context->Release();
}

void TGLDrawer::BeginFrame() {
    EnsureCurrent();
    if (m_lost) RestoreDevice();
    // Unused textures and dead video names are freed here at frame start, on the thread that owns
    // the context.
    m_textures->Collect();
    for (uint32_t name : m_yuv->TakeDeadNames()) m_screen->DeleteTexture(name);
    // When there is no back buffer, m_inFrame stays false and every draw call below returns at
    // once.
    m_inFrame = ApplyOutput();
    ++m_frame;
    if (m_inFrame) {
        m_screen->BindBackBuffer();
        m_screen->SetClip({});
        // The whole back buffer is cleared to opaque black before the scissor narrows drawing to
        // the content rectangle.
        m_screen->Clear(0xFF000000u, {0, 0, m_screen->Width(), m_screen->Height()});
        ClipToContent();
    }
    TDeviceDrawer::BeginFrame();
}

void TGLDrawer::EndFrame(TDrawItem* overlay) {
    TDeviceDrawer::EndFrame(overlay);
    // Errors recorded by DrawImage or DrawVideoFrame are raised here, because the items that hit
    // them swallow the exception.
    if (!m_frameError.empty()) {
        m_inFrame = false;
        // The message is moved out and the member cleared, so the next frame starts with no error.
        const std::string error = std::move(m_frameError);
        m_frameError.clear();
        throw EDeviceError(error);
    }
    if (!m_inFrame) return;
    m_screen->CheckErrors("drawing the frame");
    // A lost context forgets every GL name and throws; the next BeginFrame sees m_lost and
    // rebuilds.
    if (ContextWasReset()) {
        m_inFrame = false;
        LoseDevice();
        throw EDeviceLost("the OpenGL context was lost");
    }
}

bool TGLDrawer::ContextWasReset() {
    // A test fault fires on exactly the frame whose counter equals loseAtFrame.
    if (m_options.faults && m_options.faults->loseAtFrame == m_frame) return true;
    return m_robust && glGetGraphicsResetStatus() != GL_NO_ERROR;
}

void TGLDrawer::LoseDevice() {
    GlobalLog().Write("OpenGL drawer: the device was lost; its textures are made again");
    // Video frames keep their pixels but drop their texture names, which died with the context.
    m_yuv->ForEach([](T3DYUV& f) {
        f.Suspend();
        f.ForgetTextures();
    });
    // Dead names queued earlier belong to the lost context too, so they are discarded rather than
    // deleted.
    m_yuv->TakeDeadNames();
    m_textures->Forget();
    if (m_boxEdges) m_boxEdges->Forget();
    if (m_effecter) m_effecter->Buffer().Forget();
    m_effecter.reset();
    if (m_transitions) m_transitions->Forget();
    m_transitions.reset();
    for (MaskBuffers& b : m_maskBuffers) {
        if (b.content) b.content->Forget();
        if (b.mask) b.mask->Forget();
    }
    m_maskBuffers.clear();
    // The sharpen copy's name is dropped without a GL delete; MakeCopy creates a new one at the
    // next sharpen.
    m_sharpen = {};
    m_screen->Forget();
    m_lost = true;
}

void TGLDrawer::RestoreDevice() {
    std::string reason;
    // Renew must succeed before the new context is bound; either failure throws with the reason.
    if (!m_context->Renew(reason) || !m_context->MakeCurrent())
        throw EDeviceError("OpenGL drawer: no device after a loss: " + reason);
    if (!m_screen->Init(reason)) throw EDeviceError("OpenGL drawer: " + reason);
    {
        // The back buffer is made again at the output's size.
        std::lock_guard lock(m_outputLock);
        // A size change already queued by AttachWindow wins; otherwise the current output is
        // applied again to rebuild the back buffer.
        if (!m_outputChanged) m_pendingOutput = m_outputRect;
        m_outputChanged = true;
    }
    m_lost = false;
    // Resumed frames upload again when they are next drawn.
    m_yuv->ForEach([](T3DYUV& f) { f.Resume(); });
}

void TGLDrawer::Present() {
    if (!m_inFrame) return;
    m_inFrame = false;
    if (captureMode) return;
    // PresentSourceRect is in output coordinates; the offset turns it into back-buffer pixels, for
    // example output left 100 and source left 120 give 20.
    TRect src = PresentSourceRect().Offset(-m_outputRect.left, -m_outputRect.top);
    TPoint target = PresentTargetSize();
    m_screen->Present(src, target.x, target.y);
    m_screen->CheckErrors("presenting");
}

// The content rectangle is clipped to the back buffer, so a content area larger than the output
// cannot scissor outside it.
void TGLDrawer::ClipToContent() {
    TRect c = ContentRect().Offset(-m_outputRect.left, -m_outputRect.top);
    m_screen->SetClip(c.Intersect({0, 0, m_screen->Width(), m_screen->Height()}));
}

void TGLDrawer::TransitionRects(TRect& transition, TRect& content) {
    // The loader thread asks too (PrepareTransition): sizes of one moment.
    std::lock_guard lock(m_outputLock);
    content = ContentRect().Offset(-m_outputRect.left, -m_outputRect.top);
    // A transition size that is not positive in both sides falls back to the content rectangle.
    transition = m_transW > 0 && m_transH > 0 ? TRect{0, 0, m_transW, m_transH} : content;
}

void TGLDrawer::SetTransitionSize(int32_t width, int32_t height) {
    std::lock_guard lock(m_outputLock);
    m_transW = width;
    m_transH = height;
}

void TGLDrawer::SetContentRect(const TRect& rect) {
    std::lock_guard lock(m_outputLock);
    TDeviceDrawer::SetContentRect(rect);
}

void TGLDrawer::PrepareTransition(TVixFilter& filter) {
    TRect transition, content;
    TransitionRects(transition, content);
    auto* ready = dynamic_cast<TDrawFilter*>(filter.acceleratedFilter.get());
    // The filter built earlier is kept only if it was built by this drawer kind for the same
    // rectangles and effect; any mismatch rebuilds it.
    if (ready && ready->drawerKind == kGLDrawerKind && ready->transitionRect == transition &&
        ready->outputRect == content && ready->effectClass == filter.effectClass &&
        ready->effectType == filter.effectType)
        return;
    // Whatever another drawer kept here was built for that drawer.
    filter.acceleratedFilter = CreateDrawFilter(filter, transition, content, kGLDrawerKind);
}

void TGLDrawer::DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                               TFilterParams* filter) {
    // The fallback for a transition that cannot run: shows outgoing when held, when the filter is
    // not a TVixFilter, or when progress is not above zero (NaN included); otherwise shows
    // incoming.
    auto cut = [&] {
        auto* vix = dynamic_cast<TVixFilter*>(filter);
        TDrawItem* shown = hold || !vix || !(vix->Progress() > 0) ? outgoing : incoming;
        if (shown) TDeviceDrawer::DrawItem(*shown);
    };
    if (!m_inFrame) return cut();
    // Made at the first transition, and dropped again on device loss.
    if (!m_transitions) m_transitions = std::make_unique<TGLTransitionPass>(*m_screen);
    TGLTransitionPass::Frame frame;
    TransitionRects(frame.transition, frame.content);
    frame.maxTile = TargetTileLimit();
    // The base DrawItem is used, bypassing this class's layer routing, so items inside the
    // transition are not sent off-screen a second time.
    frame.draw = [this](TDrawItem& item) { TDeviceDrawer::DrawItem(item); };
    // Without a target or program the transition cuts, as it did before there were any.
    if (!m_transitions->Run(frame, outgoing, incoming, hold, filter)) cut();
    m_screen->CheckErrors("drawing a transition");
}

// ---- drawing operations ----------------------------------------------------------------------------

void TGLDrawer::Clear(uint32_t argb) {
    if (!m_inFrame) return;
    TRect c = ContentRect().Offset(-m_outputRect.left, -m_outputRect.top);
    // The alpha byte is forced to 0xFF, so Clear and FillRect always write opaque pixels.
    m_screen->Clear(argb | 0xFF000000u, c);
}

void TGLDrawer::FillRect(uint32_t argb, const TRect& rect) {
    if (!m_inFrame) return;
    m_screen->Clear(argb | 0xFF000000u, rect.Offset(-m_outputRect.left, -m_outputRect.top));
}

void TGLDrawer::FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) {
    // Rounds to the nearest integer, clamped to plus or minus a billion so the conversion to int
    // stays in range.
    auto round = [](float v) { return int(std::clamp(std::nearbyint(double(v)), -1e9, 1e9)); };
    FillRect(argb, {round(topLeft.x), round(topLeft.y), round(bottomRight.x), round(bottomRight.y)});
}

TVec2 TGLDrawer::Corner(TVec3 origin, TVec2 anchor, TVec3 axisY, TVec3 axisX) const {
    // The anchor is moved back along both axes from the origin, then shifted to back-buffer
    // pixels; for example origin (110,60), anchor (10,0), unit axes and output corner (100,50)
    // give (0,10).
    return {origin.x - anchor.x * axisX.x - anchor.y * axisY.x - float(m_outputRect.left),
            origin.y - anchor.x * axisX.y - anchor.y * axisY.y - float(m_outputRect.top)};
}

void TGLDrawer::DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                          TVec3 axisX, TVec2 anchor) {
    if (!image || !m_inFrame) return;
    if (!Finite(origin) || !Finite(axisX) || !Finite(axisY) || !std::isfinite(anchor.x) ||
        !std::isfinite(anchor.y))
        return;
    // An opacity that maps to alpha 0 draws nothing and skips the texture lookup.
    uint8_t alpha = AcceleratedAlpha(params.opacity);
    if (alpha == 0) return;
    TMultiTexture* t = nullptr;
    try {
        t = m_textures->Get(image, params, m_frame, m_maxTexture);
    } catch (const EDeviceError& e) {
        // Only the first error of a frame is kept for EndFrame; the exception still propagates to
        // the item.
        if (m_frameError.empty()) m_frameError = e.what();
        throw;
    }
    if (!t) return;
    // Level is the mip level of the source; clamping to 0..30 keeps the shifts and the ldexp in
    // range.
    const int32_t level = std::clamp(params.level, 0, 30);
    TRect src{0, 0, t->width, t->height};
    if (!params.sourceRect.IsEmpty()) {
        const TRect& r = params.sourceRect;
        // The source rectangle is in full-size pixels and is shifted to the level; for example
        // left 101 at level 1 becomes 50, and scale 2 maps texels back.
        src = TRect{r.left >> level, r.top >> level, r.right >> level, r.bottom >> level}.Intersect(src);
    }
    if (src.IsEmpty()) return;
    const float scale = std::ldexp(1.0f, level);
    TVec2 corner = Corner(origin, anchor, axisY, axisX);
    float zc = origin.z - anchor.x * axisX.z - anchor.y * axisY.z;
    const bool linear = params.filterMode == 1 || (params.filterMode == 2 && quality);
    // Edge smoothing needs linear sampling and at least 2 texels per side, or there is no border
    // to fade.
    const bool fade = params.edgeSmoothing && linear && t->width >= 2 && t->height >= 2;
    if (fade) {
        // Smoothed pictures sit half a texel further in along both axes, where the software
        // drawer puts them (its fading strips then lie inside the picture's own outline).
        corner.x += 0.5f * scale * (axisX.x + axisY.x);
        corner.y += 0.5f * scale * (axisX.y + axisY.y);
        zc += 0.5f * scale * (axisX.z + axisY.z);
    }
    const TGLProgramKind kind = params.tint ? TGLProgramKind::Tint : TGLProgramKind::Textured;
    float r = 1, g = 1, b = 1, a = BlendWeight(alpha);
    if (params.tint) {
        r = float(params.tintColour.r) / 255.0f;
        g = float(params.tintColour.g) / 255.0f;
        b = float(params.tintColour.b) / 255.0f;
    }
    // Large pictures are split into tiles; each tile draws the part of src that falls inside its
    // inner area as its own quad.
    for (const TTextureTile& tile : t->tiles) {
        const TRect& area = tile.area.area;
        TRect q = tile.area.Inner().Intersect(src);
        // On the picture's outline a smoothed edge takes in the faded border texel.
        if (fade) {
            // Only sides that are both on the tile's picture edge and not cut off by src grow by
            // one texel.
            if (tile.area.leftEdge && src.left == 0) q.left -= 1;
            if (tile.area.topEdge && src.top == 0) q.top -= 1;
            if (tile.area.rightEdge && src.right == t->width) q.right += 1;
            if (tile.area.bottomEdge && src.bottom == t->height) q.bottom += 1;
        }
        if (q.IsEmpty()) continue;
        TGLVertex v[4];
        // Corners in order top-left, top-right, bottom-right, bottom-left.
        const int32_t us[4] = {q.left, q.right, q.right, q.left};
        const int32_t vs[4] = {q.top, q.top, q.bottom, q.bottom};
        for (int i = 0; i < 4; ++i) {
            float u = float(us[i]) * scale, w = float(vs[i]) * scale;
            v[i].x = corner.x + u * axisX.x + w * axisY.x;
            v[i].y = corner.y + u * axisX.y + w * axisY.y;
            v[i].z = zc + u * axisX.z + w * axisY.z;
            // Texture coordinates are relative to the tile's whole area, which may include texels
            // outside its inner part.
            v[i].u = float(us[i] - area.left) / float(area.Width());
            v[i].v = float(vs[i] - area.top) / float(area.Height());
            v[i].r = r, v[i].g = g, v[i].b = b, v[i].a = a;
        }
        m_screen->DrawQuad(kind, v, tile.texture, linear);
    }
}

void TGLDrawer::DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                        TVec3 axisX) {
    if (!m_inFrame) return;
    if (!Finite(origin) || !Finite(axisX) || !Finite(axisY) || !std::isfinite(anchor.x) ||
        !std::isfinite(anchor.y))
        return;
    uint8_t alpha = AcceleratedAlpha(params.opacity);
    if (alpha == 0 || params.width <= 0 || params.height <= 0) return;
    // The gradient runs over the box in whole-pixel steps of its axes, as in the software
    // drawer: the colour at a point is an affine function, so the corners' colours carry it.
    double lx = std::hypot(double(axisX.x), double(axisX.y));
    double ly = std::hypot(double(axisY.x), double(axisY.y));
    // Lengths round up and stay between 1 and 65536; for example an axis of length 2.5 gives 3
    // pixel steps per unit.
    double cx = std::clamp(std::ceil(lx), 1.0, 65536.0), cy = std::clamp(std::ceil(ly), 1.0, 65536.0);
    // Width and height in pixel steps, capped at 2^30; for example width 10 with cx 3 gives 30.
    double w = std::min(cx * params.width, double(1 << 30)), h = std::min(cy * params.height, double(1 << 30));
    double dx, dy;
    BoxGradientDirection(params.fillKind, params.gradientSlope, dx, dy);
    // The gradient starts half a pixel before the edge it runs from; for example dx 1, dy 0, w 100
    // gives x0 -0.5 and scale 0.01, so t is 0.005 at the left and 1.005 at the right.
    double x0 = dx > 0 ? -0.5 : dx < 0 ? w - 0.5 : 0;
    double y0 = dy > 0 ? -0.5 : dy < 0 ? h - 0.5 : 0;
    double sum = std::fabs(dx) * w + std::fabs(dy) * h;
    double scale = sum == 0 ? 1.0 : 1.0 / sum;
    // Fill kinds from 8 upward use colour1 at both ends, which is a solid fill.
    uint32_t c1 = params.colour1, c2 = params.fillKind >= 8 ? params.colour1 : params.colour2;
    TVec2 corner = Corner(origin, anchor, axisY, axisX);
    float zc = origin.z - anchor.x * axisX.z - anchor.y * axisY.z;
    const double us[4] = {0, w, w, 0}, vs[4] = {0, 0, h, h};
    TGLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        // Box units to pixels of the axes.
        float u = float(us[i] / cx), s = float(vs[i] / cy);
        v[i].x = corner.x + u * axisX.x + s * axisY.x;
        v[i].y = corner.y + u * axisX.y + s * axisY.y;
        v[i].z = zc + u * axisX.z + s * axisY.z;
        double t = ((us[i] - x0) * dx + (vs[i] - y0) * dy) * scale;
        float ch[4];
        for (int k = 0; k < 4; ++k) {
            // Channel k is byte k of the colour: 0 blue, 1 green, 2 red, 3 alpha, as written at
            // the next lines.
            double a1 = (c1 >> (8 * k)) & 0xFF, a2 = (c2 >> (8 * k)) & 0xFF;
            // A gradient's channels are cut to whole levels like the software drawer's (the
            // output rounds, so just under half a level less); solid channels stay exact.
            double bias = a1 == a2 ? 0.0 : 0.49;
            ch[k] = float((a1 + t * (a2 - a1) - bias) / 255.0);
        }
        v[i].b = ch[0], v[i].g = ch[1], v[i].r = ch[2];
        // Box alpha is scaled by 255/256 and by the opacity weight, the same alpha/256 rule as
        // BlendWeight.
        v[i].a = ch[3] * 255.0f / 256.0f * BlendWeight(alpha);
        // When both colours are fully opaque, only the opacity weight is left.
        if (((c1 >> 24) & (c2 >> 24)) == 0xFF) v[i].a = BlendWeight(alpha);
    }
    if (params.edgeSmoothing) {
        if (!m_boxEdges) m_boxEdges = std::make_unique<TBoxAntialiaser>(*m_screen);
        float shares[2];
        // When the antialiaser draws the box, its edge shares go back through params and the plain
        // quad is skipped; otherwise the quad is drawn unsmoothed.
        if (m_boxEdges->Draw(v, shares)) {
            params.smoothScale[0] = shares[0];
            params.smoothScale[1] = shares[1];
            return;
        }
    }
    m_screen->DrawQuad(TGLProgramKind::Colour, v, 0, false);
}

// ---- sharpening -----------------------------------------------------------------------------------

void TGLDrawer::BeginSharpen() { m_sharpening = true; }

void TGLDrawer::EndSharpen(uint8_t threshold, float amount) {
    // The flag is cleared on every call, so an EndSharpen without a BeginSharpen does nothing.
    bool was = m_sharpening;
    m_sharpening = false;
    // Nothing to do: no amount, or a threshold no difference reaches.
    if (!was || !m_inFrame || !(amount > 0) || threshold >= 255) return;
    int32_t w = m_screen->Width(), h = m_screen->Height();
    // The copy is rebuilt whenever the back buffer's size changes; if it cannot be made, the frame
    // stays unsharpened.
    if (m_sharpen.width != w || m_sharpen.height != h) {
        FreeCopy(m_sharpen);
        if (!MakeCopy(m_sharpen, w, h)) return;
    }
    // The frame so far becomes the source; the pass writes the sharpened frame back.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    m_screen->BindBackBuffer();
    glBindTexture(GL_TEXTURE_2D, m_sharpen.texture);
    // The texture receives the frame drawn so far, and DrawUnsharp then writes over the back
    // buffer using it as the source.
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
    // Amount is capped at 1000 and divided by 100; for example 150 gives a strength of 1.5.
    m_screen->DrawUnsharp(m_sharpen.texture, std::min(amount, 1000.0f) / 100.0f, float(threshold));
    m_screen->CheckErrors("sharpening");
}

void TGLDrawer::SetFaults(TGLFaults* faults) {
    m_options.faults = faults;
    m_screen->SetFaults(faults);
}

// Binds, blocks until the GPU is done, then releases so other threads can still take the context.
void TGLDrawer::Finish() {
    EnsureCurrent();
    glFinish();
    m_context->Release();
}

bool TGLDrawer::MakeCopy(TGLFrameCopy& copy, int32_t width, int32_t height) {
    copy.texture = m_screen->CreateTexture(width, height, nullptr, true);
    // A zero name means no texture could be made; the copy is left empty.
    if (!copy.texture) return false;
    copy.width = width;
    copy.height = height;
    return true;
}

void TGLDrawer::FreeCopy(TGLFrameCopy& copy) {
    m_screen->DeleteTexture(copy.texture);
    // Reset so the size test in EndSharpen fails and a new copy is made next time.
    copy = {};
}

void TGLDrawer::FreeTargets() {
    // Each of these deletes its own names in its destructor, so this must run while the context is
    // current.
    m_effecter.reset();
    m_transitions.reset();
    m_maskBuffers.clear();
}

// The smaller of the cap in force and the device's own limit.
int32_t TGLDrawer::TargetTileLimit() const { return std::min(m_maxTexture, m_screen->MaxTextureSize()); }

// ---- layers and masked view ports -------------------------------------------------------------------

void TGLDrawer::DrawLayer(TDrawItem& item) {
    if (!m_effecter) m_effecter = std::make_unique<TRenderTargetGLEffecter>(*m_screen);
    // Render returns false when it cannot make a target, and the item is then drawn directly.
    bool drawn = m_effecter->Render(TargetTileLimit(), [&] { TDeviceDrawer::DrawItem(item); });
    if (!drawn) {
        // No target could be made: the item straight into the frame looks the same.
        GlobalLog().Write("OpenGL drawer: no off-screen target for a layer; drawn directly");
        TDeviceDrawer::DrawItem(item);
    }
    m_screen->CheckErrors("drawing a layer");
}

bool TGLDrawer::DrawMasked(const MaskedDrawParams& params) {
    // False tells the caller the view port was not drawn here.
    if (!m_inFrame || !params.viewPort) return false;
    // The view port reached again from inside its own content: it is being composed already,
    // so nothing more is drawn (drawing its children would recurse without end).
    if (std::find(m_masking.begin(), m_masking.end(), params.viewPort) != m_masking.end())
        return true;
    // More than four nested view ports are refused; the caller gets false.
    if (m_masking.size() >= kMaxMaskNesting) return false;
    const size_t level = m_masking.size();
    // Buffers are kept per nesting level and reused across frames; each level only resizes its
    // pair.
    if (m_maskBuffers.size() <= level) m_maskBuffers.resize(level + 1);
    MaskBuffers& b = m_maskBuffers[level];
    if (!b.content) b.content = std::make_unique<TGLBuffer>(*m_screen);
    if (!b.mask) b.mask = std::make_unique<TGLBuffer>(*m_screen);
    const int32_t w = m_screen->Width(), h = m_screen->Height(), limit = TargetTileLimit();
    // Both buffers cover the whole back buffer, tiled at the target limit.
    if (!b.content->Resize(w, h, limit) || !b.mask->Resize(w, h, limit)) {
        GlobalLog().Write("OpenGL drawer: no off-screen target for a masked view port");
        return false;
    }
    const TGLBinding outer = m_screen->Bound();
    m_masking.push_back(params.viewPort);
    // The guard pops the view port and restores the blend mode and the outer binding even if
    // drawing throws.
    struct Restore {
        TGLScreen& screen;
        TGLBinding outer;
        std::vector<const TDrawItem*>& masking;
        ~Restore() {
            masking.pop_back();
            screen.SetBlend(TGLBlend::Normal);
            screen.Bind(outer);
        }
    } restore{*m_screen, outer, m_masking};
    ComposeMasked(params, level, outer);
    m_screen->CheckErrors("drawing a masked view port");
    return true;
}

void TGLDrawer::ComposeMasked(const MaskedDrawParams& params, size_t level,
                              const TGLBinding& outer) {
    TGLBuffer& content = *m_maskBuffers[level].content;
    TGLBuffer& mask = *m_maskBuffers[level].mask;
    // Negative counts become 0, and counts past the list are cut to its size.
    const size_t count = size_t(std::clamp<int64_t>(params.count, 0, int64_t(params.masks.size())));
    TImage* pattern = params.mode == TMaskBackground::Pattern ? params.settings.pattern : nullptr;
    TBitmap* patternBits = pattern ? pattern->GetBitmap() : nullptr;
    const int32_t pw = patternBits ? patternBits->Width() : 0;
    const int32_t ph = patternBits ? patternBits->Height() : 0;
    for (size_t i = 0; i < content.Tiles().size(); ++i) {
        const TGLBinding& ct = content.Tiles()[i].binding;
        // Tiles outside the target being drawn into are skipped.
        const TRect area = ct.area.Intersect(outer.area);
        if (area.IsEmpty()) continue;
        // The background under the content.
        m_screen->BindTile(ct);
        if (params.mode == TMaskBackground::FillColour) {
            m_screen->Clear(params.settings.fillColour.Opaque(), ct.area);
        } else if (params.mode == TMaskBackground::Pattern) {
            m_screen->Clear(0, ct.area);
            if (pw > 0 && ph > 0) {
                // Repeated at its own size from the view port's corner, texel for pixel.
                ImageDrawParams p;
                p.filterMode = 0;
                auto start = [](int32_t from, int32_t origin, int32_t step) {
                    int64_t d = int64_t(from) - origin;
                    // Floor division, so tiling starts at or before from; for example from 5,
                    // origin 10, step 4 gives 2.
                    int64_t q = d >= 0 ? d / step : -((-d + step - 1) / step);
                    return int32_t(origin + q * step);
                };
                // The origin is moved to back-buffer pixels here; the output offset is added back
                // for DrawImage, whose Corner subtracts it again.
                const int32_t ox = int32_t(std::lround(params.settings.origin.x)) - m_outputRect.left;
                const int32_t oy = int32_t(std::lround(params.settings.origin.y)) - m_outputRect.top;
                const int32_t x0 = start(area.left, ox, pw);
                const int32_t y0 = start(area.top, oy, ph);
                for (int32_t y = y0; y < area.bottom; y += ph)
                    for (int32_t x = x0; x < area.right; x += pw)
                        DrawImage(pattern,
                                  {float(x + m_outputRect.left), float(y + m_outputRect.top), 0}, p,
                                  {0, 1, 0}, {1, 0, 0}, {0, 0});
            }
        } else {
            m_screen->Clear(0, ct.area);
            // In the remaining mode, the outer target's own pixels are copied in as the
            // background.
            m_screen->CopyInto(outer, ct, area);
        }
        // This class's DrawItem is used; with m_masking not empty, layers draw straight into the
        // tile.
        for (TDrawItem* item : params.content)
            if (item) DrawItem(*item);
        // The masks' alpha, added up (the target saturates it).
        const TGLBinding& mt = mask.Tiles()[i].binding;
        m_screen->BindTile(mt);
        m_screen->Clear(0, mt.area);
        // Masks draw with additive alpha, so overlapping masks sum their coverage.
        m_screen->SetBlend(TGLBlend::AddAlpha);
        for (size_t k = 0; k < count; ++k)
            if (params.masks[k]) DrawItem(*params.masks[k]);
        m_screen->SetBlend(TGLBlend::Normal);
        m_screen->Bind(outer);
        // The content tile is drawn over the outer target through the mask tile at full opacity.
        content.DrawTile(i, 1.0f, &mask);
    }
}

// ---- pictures ---------------------------------------------------------------------------------------

void TGLDrawer::PrepareImage(TImage* image, const ImageDrawParams& params) {
    if (!image) return;
    m_textures->Prepare(image, params, m_maxTexture);
}

void TGLDrawer::ReleaseImage(TImage* image) { m_textures->Release(image); }

// ---- video ------------------------------------------------------------------------------------------

TYUVImage* TGLDrawer::CreateVideoFrame(int32_t width, int32_t height) {
    // Frames larger than the texture limit in either side, or not positive, are refused with null.
    if (width <= 0 || height <= 0 || width > m_maxTexture || height > m_maxTexture) return nullptr;
    return new T3DYUV(width, height, m_yuv);
}

void TGLDrawer::DrawVideoFrame(TYUVImage* frame, TVec3 origin, const VideoDrawParams& params,
                               TVec3 axisY, TVec3 axisX, TVec2 anchor) {
    auto* yuv = dynamic_cast<T3DYUV*>(frame);
    if (!yuv || !m_inFrame) return;
    if (!Finite(origin) || !Finite(axisX) || !Finite(axisY) || !std::isfinite(anchor.x) ||
        !std::isfinite(anchor.y))
        return;
    const int32_t w = yuv->Width(), h = yuv->Height();
    // An empty or outside frame rectangle draws nothing.
    const TRect src = params.frameRect.Intersect({0, 0, w, h});
    if (src.IsEmpty()) return;
    const uint8_t alpha = AcceleratedAlpha(params.opacity);
    if (alpha == 0) return;
    // A failed upload draws nothing for this frame.
    if (!yuv->Upload()) return;
    try {
        m_screen->CheckErrors("uploading a video frame");
    } catch (const EDeviceError& e) {
        // Like DrawImage, the first error is kept for EndFrame to raise again.
        if (m_frameError.empty()) m_frameError = e.what();
        throw;
    }
    const TVec2 corner = Corner(origin, anchor, axisY, axisX);
    const float zc = origin.z - anchor.x * axisX.z - anchor.y * axisY.z;
    const int32_t us[4] = {src.left, src.right, src.right, src.left};
    const int32_t vs[4] = {src.top, src.top, src.bottom, src.bottom};
    TGLVertex v[4];
    for (int i = 0; i < 4; ++i) {
        const float u = float(us[i]), t = float(vs[i]);
        v[i].x = corner.x + u * axisX.x + t * axisY.x;
        v[i].y = corner.y + u * axisX.y + t * axisY.y;
        v[i].z = zc + u * axisX.z + t * axisY.z;
        // Texture coordinates run over the whole frame, so src selects the part of it that is
        // shown.
        v[i].u = u / float(w);
        v[i].v = t / float(h);
        v[i].a = BlendWeight(alpha);
    }
    // Modes past the two field orders show the whole frame.
    const uint8_t mode = params.interlaceMode <= 2 ? params.interlaceMode : 0;
    m_screen->DrawYUV(v, yuv->Textures(), w, h, mode);
}

bool TGLDrawer::AdjustFrameRect(TRect& rect, int32_t column, int32_t row) {
    // The rectangle moves by two per step plus one; for example column 0, row 0 shifts it by
    // (1,1), and column 2, row 1 by (5,3).
    rect = rect.Offset(2 * column + 1, 2 * row + 1);
    return true;
}

// ---- capture ----------------------------------------------------------------------------------------

bool TGLDrawer::CaptureTo(TBitmap* target) {
    // Outside capture mode there is nothing to read, and the call reports success.
    if (!captureMode) return true;
    if (!target || m_screen->Width() <= 0) return false;
    EnsureCurrent();
    int32_t w = m_screen->Width(), h = m_screen->Height();
    // One 32-bit pixel per back-buffer position, read in a single call.
    THugeVector<uint32_t> frame(size_t(w) * size_t(h));
    try {
        m_screen->ReadBackBuffer(frame.data());
    } catch (...) {
        // Released on a failed read as well, then the error is passed on.
        m_context->Release();
        throw;
    }
    std::vector<uint8_t*> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y)
        rows[size_t(y)] = reinterpret_cast<uint8_t*>(frame.data() + size_t(y) * size_t(w));
    // GL work is done once the pixels are in memory; the copy into target needs no context.
    m_context->Release();
    TSysBitmap view(w, h, rows, FormatA8R8G8B8());
    // The copy is cut to the smaller of the frame and the target in each direction.
    target->CopyRect({0, 0, std::min(w, target->Width()), std::min(h, target->Height())}, view,
                     {0, 0});
    return true;
}

OwnPtr<TBitmap> TGLDrawer::Snapshot() {
    int w = m_outputRect.Width(), h = m_outputRect.Height();
    // With no output area there is nothing to snapshot, and null is returned.
    if (w <= 0 || h <= 0) return nullptr;
    OwnPtr<TBitmap> bmp(NewSysBitmap(w, h, FormatA8R8G8B8()).release());
    // A failed read returns null and the bitmap is freed with bmp.
    if (!bmp || !CaptureTo(bmp.get())) return nullptr;
    return bmp;
}

}  // namespace vix
