// TAffinnDrawer: the software drawer. Every image or box drawn is a retained quad (TAffinn);
// surfaces are split in 8×8 cells and only cells touched by a quad that moved, changed or went
// away are re-rasterised and presented. During a transition the two slides live in targets A and
// B and a TGdiEffect composes them into the generator's output surface.
//
// Presenting copies the changed cells of the finished frame into a window-sized 32-bit frame
// buffer (top-down) and hands the changed rectangles to the present callback.
//
// Threads: frames are drawn on one thread; a whole frame holds the surface lock, which
// AttachWindow, SetContentRect, SetTransitionSize, Invalidate, ReleaseImage and ReleaseBoxCache
// also take (they wait for a running frame). Wrappers may be freed on any thread (the release
// lock). PrepareImage and PrepareTransition run on the calling thread (the slide loader): the
// first touches only the picture's store, which has its own lock; the second reads the sizes
// under the surface lock and builds outside it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

#include "render/soft/affinn.h"
#include "render/soft/band_workers.h"
#include "render/draw_interface.h"
#include "render/soft/gdi_effects.h"
#include "render/soft/sharpen.h"

namespace vix {

class TAffinnDrawer;
class TMaskedLayer;

// The cache handle of a quad, stored with an image or in a box's cache slot.
class TAffinnWrapper : public TCommonObject {
public:
    TAffinnWrapper(TAffinnDrawer* drawer, OwnPtr<TAffinn> quad);
    ~TAffinnWrapper() override;
    TAffinn* Quad() const { return m_quad.get(); }
    TAffinnDrawer* Drawer() const { return m_drawer; }

private:
    friend class TAffinnDrawer;
    TAffinnDrawer* m_drawer;  // null once the drawer is gone: the wrapper frees its quad itself
    OwnPtr<TAffinn> m_quad;
};

// One render target: a surface and the quads queued into it this frame and last frame.
struct TAffinnType {
    std::unique_ptr<TGdiEffSurface> surface;
    std::vector<TAffinn*> queued, last;
    bool listChanged = false;
    bool anyVisible = false;
    bool finished = false;   // finished this frame
    bool needsFull = false;  // skipped a frame: its cells lost their marks
    std::function<void()> merge;
};

// The window's pixels as far as the drawer knows them (output rectangle size, top-down).
struct TFrameBuffer {
    int width = 0, height = 0;
    int originX = 0, originY = 0;  // window position of pixel (0, 0)
    THugeVector<uint32_t> pixels;
    uint32_t* Row(int y) { return pixels.data() + size_t(y) * size_t(width); }
    const uint32_t* Row(int y) const { return pixels.data() + size_t(y) * size_t(width); }
};

// Counts of the last frame, for tests and benchmarks.
struct TAffinnStats {
    int cellsRasterised = 0;
    int cellsPresented = 0;
};

class TAffinnDrawer : public TDeviceDrawer {
public:
    // The rectangles (window coordinates) of the frame buffer that changed in this Present.
    using PresentCallback =
        std::function<void(const TFrameBuffer& frame, const std::vector<TRect>& rects)>;

    TAffinnDrawer();
    ~TAffinnDrawer() override;

    void BeginFrame() override;
    void EndFrame(TDrawItem* overlay) override;
    void Present() override;
    void SetContentRect(const TRect& rect) override;
    void AttachWindow(OwnPtr<TSysDevice> device, const TRect& rect, bool exclusive) override;
    void PrepareImage(TImage* image, const ImageDrawParams& params) override;
    void ReleaseImage(TImage* image) override;
    void ReleaseBoxCache(BoxDrawParams& params) override;
    void SetTransitionSize(int32_t width, int32_t height) override;
    void Invalidate(const TRect& rect) override;
    void Clear(uint32_t argb) override;
    void FillRect(uint32_t argb, const TRect& rect) override;
    void DrawItem(TDrawItem& item) override;
    void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                        TFilterParams* filter) override;
    void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                   TVec3 axisX, TVec2 anchor) override;
    void DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                 TVec3 axisX) override;
    void FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) override;
    bool CaptureTo(TBitmap* target) override;
    OwnPtr<TBitmap> Snapshot() override;
    void PrepareTransition(TVixFilter& filter) override;
    // Sharpening is applied on the way out (Present, CaptureTo), so the retained surfaces keep
    // their unsharpened pixels and incremental drawing stays exact.
    void BeginSharpen() override;
    void EndSharpen(uint8_t threshold, float amount) override;
    // Composes the view port's content through its masks in a scratch layer (masked_layer.h).
    bool DrawMasked(const MaskedDrawParams& params) override;

    PresentCallback onPresent;
    bool quality = true;             // filter mode 2 samples smoothly
    TColor3 defaultBorderColour;     // program-wide default (captures)
    bool useWorkers = true;          // rasterise bands on the two workers

    const TFrameBuffer& Window() const { return m_window; }
    const TAffinnStats& Stats() const { return m_stats; }
    // The surface the last frame showed (null before the first frame).
    const TGdiEffSurface* ShownSurface() const { return m_shown; }
    uint64_t FrameCount() const { return m_frame; }
    // Threshold maps built while drawing, over the drawer's life (a prepared one is not built).
    uint64_t TransitionMapsBuilt() const {
        return m_mapsBuiltBefore + (m_generator ? m_generator->MapsBuilt() : 0);
    }

private:
    friend class TAffinnWrapper;

    // ---- masked view ports (masked_layer.cpp) ----
    void MarkTargetChanges(TAffinnType& target);
    void ForgetLayerTarget(TAffinnType& target);
    void DropLayer(std::unique_ptr<TMaskedLayer> layer);
    std::vector<TAffinnType*> LayerTargets();
    std::unordered_map<const TDrawItem*, std::unique_ptr<TMaskedLayer>> m_layers;
    TVec2 m_layerShift;                        // subtracted from every queued corner
    std::vector<TRect>* m_maskExtents = nullptr;  // set: DrawImage only notes where it reaches
    bool m_maskPass = false;                   // DrawImage draws alpha (a white tint)
    int m_maskDepth = 0;

    void Rebuild();
    void Compose(TRootItem& root);
    // select: a slide of the root picks its target by being the pair's outgoing or incoming item.
    void DrawChild(TDrawItem& item, bool select = true);
    void Queue(TAffinn* quad, TVec2 corner, TVec2 axisX, TVec2 axisY);
    void FinishTarget(TAffinnType& target);
    void MergeOverlay();
    void ResetAfterPresent();
    void ReleaseQuad(OwnPtr<TAffinn> quad);
    void FreeReleased();
    void ReleaseEdges(TAffinn& quad);
    void DropQuadFromTargets(TAffinn* quad);
    void PaintWindow(const TRect& rect, uint32_t argb);
    TAffinnType* OutgoingTarget() { return m_started % 2 ? m_a.get() : m_b.get(); }
    TAffinnType* IncomingTarget() { return m_started % 2 ? m_b.get() : m_a.get(); }

    TCriticalSection m_surfaceLock;  // re-entrant: Present may invalidate inside a frame
    std::mutex m_releaseLock;
    std::vector<OwnPtr<TAffinn>> m_released;
    std::set<TAffinnWrapper*> m_wrappers;  // live wrappers (under the release lock)
    std::unordered_map<const TImage*, std::vector<OwnPtr<TAffinnWrapper>>> m_imageCache;

    std::unique_ptr<TAffinnType> m_a, m_b, m_overlay;
    TAffinnType* m_current = nullptr;
    TGdiEffSurface* m_shown = nullptr;
    const TGdiEffSurface* m_lastShown = nullptr;
    TFrameBuffer m_window;
    TRect m_invalid;

    OwnPtr<TEffectGenerator> m_generator;
    uint64_t m_mapsBuiltBefore = 0;  // by generators freed since
    OwnPtr<TGdiEffect> m_effect;
    int32_t m_effectClass = 0;
    double m_lastProgress = 0;
    uint64_t m_started = 0;  // transitions started
    uint64_t m_pairFrames = 0;
    TDrawItem* m_pairOut = nullptr;
    TDrawItem* m_pairIn = nullptr;
    TDrawItem* m_lastTopLevel = nullptr;
    bool m_anyPair = false;
    bool m_effectFresh = false;  // not stepped yet

    bool m_transitionFrame = false;
    bool m_held = false;
    bool m_fullRefreshPending = false;
    bool m_halfFrame = false;
    bool m_halfParity = false;
    bool m_overlayDrawing = false;
    bool m_overlayShownLast = false;
    bool m_hysteresis = false;
    bool m_transitionSizeSet = false;
    int32_t m_transW = 0, m_transH = 0;
    int32_t m_reqW = 0, m_reqH = 0;
    TColor3 m_borderColour;
    int m_drawDepth = 0;
    bool m_inFrame = false;
    uint64_t m_frame = 0;
    TAffinnStats m_stats;
    bool m_sharpenBegun = false;
    TSharpen m_frameSharpen;      // of the frame being drawn (inactive: none)
    TSharpen m_presentedSharpen;  // what the window shows
    TBandWorkers m_workers{2};
};

}  // namespace vix
