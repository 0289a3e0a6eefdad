// TGLDrawer: the drawer that draws with OpenGL. Pictures are textures (TTextureStore2), boxes
// coloured quads, the frame an off-screen back buffer that Present blits into the window and
// CaptureTo reads. Layers, masked view ports and sharpening compose in off-screen targets.
//
// Threads: GL runs on the drawing thread only; the context is made current there at the first
// frame (and again when frames move to another thread). AttachWindow records the new output,
// applied at BeginFrame. PrepareImage cuts a picture's texels on the calling thread and leaves
// the upload to the drawing thread; ReleaseImage hands the textures to the drawing thread for
// deletion.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "render/draw_interface.h"
#include "render/gl/gl_box_antialiaser.h"
#include "render/gl/gl_buffer.h"
#include "render/gl/gl_context.h"
#include "render/gl/gl_screen.h"
#include "render/gl/gl_textures.h"
#include "render/gl/gl_tri_effects.h"
#include "render/gl/gl_yuv.h"

namespace vix {

// The sharpen pass's copy of the frame (a render target: real R, G, B).
struct TGLFrameCopy {
    uint32_t texture = 0;
    int32_t width = 0, height = 0;
};

class TGLDrawer : public TDeviceDrawer {
public:
    struct Options {
        bool allowSoftwareRenderer = false;  // llvmpipe and its kind count as a device
        int32_t maxTexture = 0;              // caps the device's texture limit (0: none)
        size_t textureBudget = TTextureStore2::kDefaultBudget;
        TGLFaults* faults = nullptr;         // tests only: faults to inject (borrowed)
    };

    // A drawer over context, or null with why in reason (the context is then freed). Leaves the
    // context released, so the drawing thread can take it.
    static std::unique_ptr<TGLDrawer> Create(std::unique_ptr<TGLContext> context,
                                             const Options& options, std::string& reason);
    ~TGLDrawer() override;

    void BeginFrame() override;
    void EndFrame(TDrawItem* overlay) override;
    void Present() override;
    void AttachWindow(OwnPtr<TSysDevice> device, const TRect& rect, bool exclusive) override;
    void PrepareImage(TImage* image, const ImageDrawParams& params) override;
    void ReleaseImage(TImage* image) override;
    void ReleaseBoxCache(BoxDrawParams& params) override { params.cacheSlot.Reset(); }
    void Clear(uint32_t argb) override;
    void FillRect(uint32_t argb, const TRect& rect) override;
    void DrawItem(TDrawItem& item) override;
    void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                        TFilterParams* filter) override;
    // Builds the transition's geometry on the calling thread (the slide loader).
    void PrepareTransition(TVixFilter& filter) override;
    void SetTransitionSize(int32_t width, int32_t height) override;
    void SetContentRect(const TRect& rect) override;
    void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                   TVec3 axisX, TVec2 anchor) override;
    void DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                 TVec3 axisX) override;
    void FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) override;
    void BeginSharpen() override;
    void EndSharpen(uint8_t threshold, float amount) override;
    bool DrawMasked(const MaskedDrawParams& params) override;
    bool CaptureTo(TBitmap* target) override;
    OwnPtr<TBitmap> Snapshot() override;
    bool AdjustFrameRect(TRect& rect, int32_t column, int32_t row) override;
    TYUVImage* CreateVideoFrame(int32_t width, int32_t height) override;
    void DrawVideoFrame(TYUVImage* frame, TVec3 origin, const VideoDrawParams& params, TVec3 axisY,
                        TVec3 axisX, TVec2 anchor) override;

    // Waits until the GL work of the frames drawn so far is done (timing).
    void Finish();
    // Tests only: faults to inject from now on (borrowed; null: none).
    void SetFaults(TGLFaults* faults);

    bool quality = true;  // filter mode 2 samples smoothly
    const std::string& RendererName() const { return m_renderer; }
    int32_t MaxTextureSize() const { return m_maxTexture; }
    TTextureStore2& Textures() { return *m_textures; }
    bool IsES() const { return m_context->IsES(); }
    size_t VideoFrameCount() { return m_yuv->Count(); }

private:
    TGLDrawer(std::unique_ptr<TGLContext> context, const Options& options);
    void EnsureCurrent();
    static float BlendWeight(uint8_t alpha);
    bool ApplyOutput();
    // The frame's scissor: the content rectangle in target pixels.
    void ClipToContent();
    // Where transitions land (the content rectangle) and where their geometry is worked out,
    // both in back-buffer pixels.
    void TransitionRects(TRect& transition, TRect& content);
    TVec2 Corner(TVec3 origin, TVec2 anchor, TVec3 axisY, TVec3 axisX) const;
    bool MakeCopy(TGLFrameCopy& copy, int32_t width, int32_t height);
    void FreeCopy(TGLFrameCopy& copy);
    // Draws an item composed off-screen, then its tiles over the frame.
    void DrawLayer(TDrawItem& item);
    // One masked view port over the back-buffer pixels of area.
    void ComposeMasked(const MaskedDrawParams& params, size_t level, const TGLBinding& outer);
    void FreeTargets();
    // Tiles of off-screen targets are at most this large a side.
    int32_t TargetTileLimit() const;
    // The context was reset (or a test says so) at the end of this frame.
    bool ContextWasReset();
    // Forgets every GL name (they went with the context) and suspends the video frames.
    void LoseDevice();
    // A fresh context, programs and back buffer; pictures are made again from their stores as
    // they are drawn. Raises EDeviceError when no context can be had.
    void RestoreDevice();

    std::unique_ptr<TGLContext> m_context;
    std::unique_ptr<TGLScreen> m_screen;
    std::unique_ptr<TTextureStore2> m_textures;
    std::unique_ptr<TBoxAntialiaser> m_boxEdges;  // made at the first smoothed box
    Options m_options;
    std::string m_renderer;
    int32_t m_maxTexture = 0;
    std::thread::id m_thread;

    std::mutex m_outputLock;  // the output recorded by AttachWindow, content and transition sizes
    TRect m_pendingOutput;
    bool m_outputChanged = false;
    int32_t m_transW = 0, m_transH = 0;  // not positive: the content rectangle's
    std::unique_ptr<TGLTransitionPass> m_transitions;

    uint64_t m_frame = 0;
    bool m_inFrame = false;
    TGLFrameCopy m_sharpen;
    bool m_sharpening = false;
    std::unique_ptr<TRenderTargetGLEffecter> m_effecter;
    // Content and mask buffers of masked view ports, one pair per nesting level.
    struct MaskBuffers {
        std::unique_ptr<TGLBuffer> content, mask;
    };
    std::vector<MaskBuffers> m_maskBuffers;
    std::vector<const TDrawItem*> m_masking;  // view ports being composed, outermost first
    std::shared_ptr<TYUVRegistry> m_yuv = std::make_shared<TYUVRegistry>();
    bool m_lost = false;  // the device went; the next frame makes it again
    // A device error inside the frame: items swallow exceptions, so EndFrame raises it again.
    std::string m_frameError;
    bool m_robust = false;  // the context reports resets
    static constexpr size_t kMaxMaskNesting = 4;
};

// A drawer on a surfaceless EGL context (tests, vixfx, the render mode), or null with why in
// reason.
std::unique_ptr<TGLDrawer> CreateSurfacelessGLDrawer(const TGLDrawer::Options& options,
                                                     std::string& reason);

}  // namespace vix
