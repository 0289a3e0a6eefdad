// The one drawing contract between everything that is shown (slide objects, the frame's root
// item, overlays) and the drawers (the software renderer, the OpenGL drawer).
//
// Coordinates are pixels of the output window's client area, x right, y down; rectangles are
// right/bottom exclusive. Pixels are 32-bit, memory order B, G, R, A (0xAARRGGBB as an integer).
// Opacity is a percentage 0..100. Colours from show data are Windows values 0x00BBGGRR and are
// turned into TColor3 on reading.
//
// Threads: frames are drawn on the engine thread; window management may call AttachWindow,
// SetContentRect, Invalidate and the cache releases from another thread, so each drawer guards
// its own surfaces. One global lock serialises the outermost DrawItem of all drawers.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "base/geometry.h"
#include "base/object.h"
#include "base/threads.h"
#include "imaging/bitmap.h"
#include "render/transition_params.h"
#include "render/yuv_image.h"

namespace vix {

class TImage;
class TDrawItem;
class TDeviceDrawer;

// Opacity (percent) to an alpha byte: the software drawer truncates opacity * 255 / 100, the
// accelerated one rounds opacity * 2.55 half to even; both clamp to 0..255 and give 0 for NaN.
uint8_t SoftwareAlpha(float opacity);
uint8_t AcceleratedAlpha(float opacity);

struct ImageDrawParams {
    bool edgeSmoothing = false;  // soften the picture's outer edges
    float opacity = 100;         // percent
    uint8_t filterMode = 2;      // 0 nearest, 1 bilinear, 2 bilinear when the quality setting asks
    TRect sourceRect;            // empty: the whole image (full-resolution pixels)
    bool tint = false;           // the image's alpha is coverage of tintColour (texts)
    TColor3 tintColour{255, 255, 255};
    uint8_t textureVariant = 0;  // part of the accelerated drawer's texture cache key
    int32_t level = 0;           // mip level sampled; axes are scaled by 2^level to compensate
    int32_t cacheTag = 0;        // handed to the accelerated drawer's texture update
    int32_t spriteColumns = 1;   // sprite-sheet layout (texture cache key)
    int32_t spriteRows = 1;
    // Changes whenever the picture's pixels were rewritten in place (a video frame): a drawer
    // that keeps the picture's rasterised pixels draws them again. 0: never rewritten.
    uint64_t contentSerial = 0;
};

// A drawer's private cache kept with one box (the software drawer's quad). Owns what it holds
// and frees it through TCommonObject::Free; it moves with its box and is never copied, since a
// cache belongs to one box occurrence and one drawer.
class TBoxCacheSlot {
public:
    TBoxCacheSlot() = default;
    TBoxCacheSlot(TBoxCacheSlot&&) noexcept = default;
    TBoxCacheSlot& operator=(TBoxCacheSlot&&) noexcept = default;

    TCommonObject* Get() const { return m_cache.get(); }
    void Reset(OwnPtr<TCommonObject> cache = nullptr) { m_cache = std::move(cache); }
    explicit operator bool() const { return bool(m_cache); }

private:
    OwnPtr<TCommonObject> m_cache;
};

// How a box looks: everything of BoxDrawParams but its cache, so it copies freely.
struct TBoxFill {
    bool edgeSmoothing = false;
    float smoothScale[2] = {1.0f, 1.0f};  // written by the accelerated drawer while smoothing
    uint8_t fillKind = 8;                 // 0..7 two-colour gradients, 8 solid colour 1
    uint32_t colour1 = 0xFF000000u;       // ARGB
    uint32_t colour2 = 0xFF000000u;
    int32_t width = 1, height = 1;  // in units of the axis vectors
    float opacity = 100;            // percent
    float gradientSlope = 1.0f;     // cross component of the diagonal gradients
};

// The direction a box fill kind's gradient runs in: x and y weights of the gradient parameter
// (kind 8 and above: solid, both 0). Both drawers use it, so their gradients agree.
void BoxGradientDirection(uint8_t kind, float slope, double& dx, double& dy);

// What DrawBox gets. The owner keeps one per drawn box across frames, so the drawer's cache
// stays with it; a copy of the look is made explicitly (BoxDrawParams(fill)).
struct BoxDrawParams : TBoxFill {
    BoxDrawParams() = default;
    explicit BoxDrawParams(const TBoxFill& fill) : TBoxFill(fill) {}
    BoxDrawParams(BoxDrawParams&&) noexcept = default;
    BoxDrawParams& operator=(BoxDrawParams&&) noexcept = default;

    // Filled by the drawer on first use; emptied by ReleaseBoxCache or freed with the params.
    TBoxCacheSlot cacheSlot;
};

struct VideoDrawParams {
    float opacity = 100;        // percent
    uint8_t interlaceMode = 0;  // 0 progressive, 1 and 2 the field orders
    TRect frameRect;            // valid picture area in luma pixels
};

// What lies under a masked view port's content before the masks cut it.
enum class TMaskBackground : uint8_t {
    Behind = 0,      // whatever the frame already shows there
    FillColour = 1,  // MaskSettings::fillColour, opaque
    Pattern = 2,     // MaskSettings::pattern repeated at its own size
};

struct MaskSettings {
    TImage* pattern = nullptr;  // borrowed; only for TMaskBackground::Pattern
    TColor3 fillColour;         // only for TMaskBackground::FillColour
    TVec2 origin;               // window pixels of the first pattern tile: the view port's corner
};

// What DrawMasked gets: a view port whose content shows only where its masks' alpha covers.
// Everything is borrowed for the call.
struct MaskedDrawParams {
    TDrawItem* viewPort = nullptr;    // the view port itself (placement, opacity)
    std::vector<TDrawItem*> content;  // its other children, drawn (DrawItem) into the masked layer
    std::vector<TDrawItem*> masks;    // the view port's mask children, in drawing order
    MaskSettings settings;
    TMaskBackground mode = TMaskBackground::Behind;
    int32_t count = 0;  // masks to use: the first count entries of masks
};

class TDrawItem : public TCommonObject {
public:
    // Two redraw flags, set by the item and cleared once it has been drawn. changed: the item's
    // content changed (its picture, colours or settings: new pixels at the same place).
    // changed2: its placement changed (position, axes, effective opacity, or it became visible
    // or hidden). A root item sets changed when an entry of its list or its transition's
    // progress differs from the last frame.
    bool changed = false;
    bool changed2 = false;
    bool layer = false;  // composed off-screen first by the accelerated drawer

    // Engine thread, before a frame: whether anything here asks for one.
    virtual bool NeedsRedraw() { return changed || changed2; }
    // Drawing thread, after the outermost frame presented (also when presenting raised).
    virtual void AfterDraw(TDeviceDrawer& drawer) {}
    // Drawing thread, inside a frame (the global draw lock is held): calls the drawer's draw
    // operations and DrawItem for its children. The drawer is borrowed for the call.
    virtual void Draw(TDeviceDrawer& drawer) = 0;
};

// The drawer-independent description of a transition; a drawer may attach its own compiled form
// (owned by the filter).
class TFilterParams : public TCommonObject {};

class TVixFilter : public TFilterParams {
public:
    int32_t effectClass = 0;  // 0: no transition
    int32_t effectType = 1;
    double duration = 0;  // ms
    double position = 0;  // ms elapsed in the transition
    TTransitionParams params;
    OwnPtr<TCommonObject> acceleratedFilter;

    // position / duration, or 0 when the duration is not positive.
    double Progress() const { return duration > 0 ? position / duration : 0; }
};

// The frame: item 0 the outgoing (or current) slide, item 1 the incoming slide, then overlays,
// the last one the top overlay. Items are not owned.
class TRootItem : public TDrawItem {
public:
    std::vector<TDrawItem*> items;
    TVixFilter* transition = nullptr;
    bool hold = false;  // the incoming slide is staged, its transition has not begun
    bool border = false;
    TColor3 borderColour;
    float sharpenAmount = 0;  // percent
    uint8_t sharpenThreshold = 0;

    bool NeedsRedraw() override;
    void AfterDraw(TDeviceDrawer& drawer) override;
    // Composes the frame (used by the accelerated drawer; the software drawer composes itself).
    // Exceptions are swallowed: the frame is then incomplete.
    void Draw(TDeviceDrawer& drawer) override;
};

// The window a drawer draws into: an opaque native handle of the shell's window. The drawer
// owns this wrapper (not the window).
class TSysDevice : public TCommonObject {
public:
    explicit TSysDevice(void* window = nullptr) : window(window) {}
    void* window;
};


enum class TDrawStage { FrameBegun = 0, BeforeItem = 1, AfterItem = 2, FrameEnding = 3 };

// The drawer. Each operation below states:
//   thread  - "drawing": the engine's drawing thread, inside a frame unless said otherwise;
//             "any": the window side may call it from its own thread as well.
//   locks   - what is held when it runs. An outermost DrawItem holds the global draw lock
//             (GlobalDrawLock) for the whole frame, so every operation called from an item's
//             Draw runs under it. "own lock": the drawer takes its surface/screen lock itself.
//   must    - "must": a drawer implements it; "may": the default here is right for a drawer
//             without that feature.
//   owns    - who owns what crosses the call; pointers are borrowed for the call unless said.
// Units: positions and rectangles in window pixels (floats for vectors), colours 0xAARRGGBB,
// opacity in percent, sizes in pixels.
class TDeviceDrawer : public TCommonObject {
public:
    // Called at each stage; must be set before the first frame (an assertion otherwise). Runs on
    // the drawing thread under the global draw lock; the item is borrowed (null for FrameBegun
    // and FrameEnding).
    using DrawStageCallback = std::function<void(TDeviceDrawer&, TDrawItem*, TDrawStage)>;

    TDeviceDrawer();
    ~TDeviceDrawer() override;

    // ---- the operations, in their fixed order ----

    // Drawing thread, global draw lock; may (a drawer that counts frames calls the base).
    // Starts a frame: onDrawStage(FrameBegun).
    virtual void BeginFrame();
    // Drawing thread, global draw lock; may. Ends the frame: onDrawStage(FrameEnding). overlay:
    // borrowed top overlay item, drawn over the frame by drawers that compose it themselves.
    virtual void EndFrame(TDrawItem* overlay);
    // Drawing thread, global draw lock; must for a drawer that shows anything. Shows the
    // finished frame in the window; nothing in captureMode.
    virtual void Present() {}
    // Any thread, own lock; may. rect: window pixels, empty means the whole output rectangle.
    virtual void SetContentRect(const TRect& rect) { m_contentRect = rect; }
    // Any thread; may. The rectangle drawn, window pixels.
    virtual TRect GetOutputRect() { return m_outputRect; }
    // Any thread (the window side), own lock; may. Binds the drawer to a window: device is
    // handed over (the drawer owns and frees it); null keeps the device already attached (a
    // move or resize). A device for another window frees the old one first. An empty rect
    // leaves the drawer not ready; otherwise rect (window pixels) becomes the output rectangle.
    virtual void AttachWindow(OwnPtr<TSysDevice> device, const TRect& rect, bool exclusive);
    // Any thread; may. Not ready any more; the device stays until ReleaseDevice.
    virtual void DetachWindow() { ready = false; }
    // Any thread: a drawer that prepares on the calling thread (the software drawer) does the
    // work there, safe against the drawing thread drawing other pictures; a drawer bound to its
    // drawing thread (OpenGL) queues the work to that thread. May (for drawers that make
    // pictures ready ahead). Makes what drawing image (borrowed) with params needs, so that the
    // draw finds it ready.
    virtual void PrepareImage(TImage* image, const ImageDrawParams& params) {}
    // Any thread, own lock; must for a drawer that caches per image. Frees every cache of this
    // drawer kept for image (borrowed) before its owner frees it.
    virtual void ReleaseImage(TImage* image) {}
    // Any thread, own lock; must for a drawer that fills cacheSlot. Frees the cache in
    // params.cacheSlot and empties it.
    virtual void ReleaseBoxCache(BoxDrawParams& params) {}
    // Drawing thread, own lock; may. Size in pixels of the frame transitions work on.
    virtual void SetTransitionSize(int32_t width, int32_t height) {}
    // Any thread, own lock; may. rect (window pixels) must be shown again on the next Present.
    virtual void Invalidate(const TRect& rect) {}
    // Drawing thread; must. Fills the whole frame with argb.
    virtual void Clear(uint32_t argb) = 0;
    // Drawing thread; must. Fills rect (window pixels) with argb.
    virtual void FillRect(uint32_t argb, const TRect& rect) = 0;
    // Drawing thread; may. As Clear, and also clears the depth buffer of a drawer with one.
    virtual void ClearAll(uint32_t argb) { Clear(argb); }
    // Drawing thread; may. shift (pixels) is added to every position drawn.
    virtual void SetShift(TVec2 shift);
    // Drawing thread; may (the software drawer composes frames itself). The outermost call takes
    // the global draw lock and makes a whole frame: BeginFrame, item.Draw, EndFrame, Present,
    // then item.AfterDraw even when those raised. A nested call (from an item's Draw) only
    // draws the item between onDrawStage(BeforeItem) and (AfterItem). item borrowed.
    virtual void DrawItem(TDrawItem& item);
    // Drawing thread, global draw lock; must. Draws the two slides (borrowed, either may be
    // null) through filter (borrowed). With hold, or a filter that is not a TVixFilter, only
    // outgoing shows; outside the filter's time only incoming.
    virtual void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                                TFilterParams* filter) = 0;
    // Drawing thread, global draw lock; must. screen(u, v) = origin + (u - anchor.x)·axisX +
    // (v - anchor.y)·axisY - ContentRect top-left - shift, u and v in full-resolution source
    // pixels. image borrowed; the drawer may keep a cache for it until ReleaseImage.
    virtual void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY,
                           TVec3 axisX, TVec2 anchor) = 0;
    // Drawing thread, global draw lock; must. Fills the parallelogram params.width × axisX by
    // params.height × axisY placed like DrawImage. The drawer may store its cache in
    // params.cacheSlot (the params own it from then on).
    virtual void DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                         TVec3 axisX) = 0;
    // Drawing thread; may (none: video then reaches the drawer as pictures). The video object
    // owns the frame returned and frees it before the drawer goes.
    virtual TYUVImage* CreateVideoFrame(int32_t width, int32_t height) { return nullptr; }
    // Drawing thread, global draw lock; may. frame borrowed; placed like DrawImage.
    virtual void DrawVideoFrame(TYUVImage* frame, TVec3 origin, const VideoDrawParams& params,
                                TVec3 axisY, TVec3 axisX, TVec2 anchor) {}
    // Drawing thread; must. Fills the rectangle between the two corners (window pixels) with
    // argb.
    virtual void FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) = 0;
    // Drawing thread, global draw lock; may (both drawers compose: most machines here draw in
    // software, and a masked photo must not show as a hard rectangle there). Answers true when
    // it composed the view port's content through its masks: the view port then does not draw
    // its children again. A drawer that cannot (or a view port inside masked content) answers
    // false and the children are drawn as usual. Everything borrowed.
    virtual bool DrawMasked(const MaskedDrawParams& params) { return false; }
    // Drawing thread, global draw lock; may (both drawers, so sharpened shows look the same
    // without a GPU). Draws into an off-screen target until EndSharpen; the software drawer
    // sharpens on the way to the window instead.
    virtual void BeginSharpen() {}
    // Drawing thread, global draw lock; may. threshold 0..255, amount in percent (clamped to
    // 0..500): the 1-2-1 unsharp mask over the present area, alpha kept.
    virtual void EndSharpen(uint8_t threshold, float amount) {}
    // Drawing thread, after a frame drawn in captureMode; may. Copies the frame into target
    // (borrowed); outside capture mode answers true.
    virtual bool CaptureTo(TBitmap* target) { return true; }
    // Drawing thread; may. A bitmap the size of the output rectangle holding the captured
    // frame (the caller owns it), or nullptr.
    virtual OwnPtr<TBitmap> Snapshot() { return nullptr; }
    // Any thread; may. source (window pixels, empty: the output rectangle) is shown at the
    // target size (pixels, non-positive: the output rectangle's size).
    virtual void SetPresentArea(const TRect& source, int32_t targetWidth, int32_t targetHeight);
    // Window thread, not during a frame; may. Frees the device.
    virtual void ReleaseDevice();
    // Drawing thread; may. Moves a sprite-sheet frame rectangle (pixels) into the layout of
    // the drawer's texture for that picture.
    virtual bool AdjustFrameRect(TRect& rect, int32_t column, int32_t row) { return true; }
    // Any thread, own lock for the sizes it reads; may. Builds ahead what drawing filter will
    // need for the current transition size (kept in filter.acceleratedFilter, which the filter
    // owns), so its first frame does not wait for it. The filter must not be drawn meanwhile;
    // the drawing thread may draw other transitions.
    virtual void PrepareTransition(TVixFilter& filter) {}

    // ---- plain functions ----
    // The content rectangle, or the output rectangle when that is empty.
    TRect ContentRect() const { return m_contentRect.IsEmpty() ? m_outputRect : m_contentRect; }
    TRect PresentSourceRect() const {
        return m_presentSource.IsEmpty() ? m_outputRect : m_presentSource;
    }
    TPoint PresentTargetSize() const;
    // The four bands between the output rectangle grown by one pixel and the content rectangle.
    void FillBorders(TColor3 colour);

    bool ready = false;
    bool captureMode = false;
    DrawStageCallback onDrawStage;
    bool ShiftSet() const { return m_shiftSet; }
    TVec2 Shift() const { return m_shift; }
    int32_t Depth() const { return m_depth; }
    TSysDevice* Device() const { return m_device.get(); }

    // The lock every drawer's outermost DrawItem holds.
    static TSafeCriticalSection& GlobalDrawLock();

protected:
    void CallDrawStage(TDrawItem* item, TDrawStage stage);
    // Takes the device of AttachWindow: true when it is for another window than the attached
    // one (the old device is freed); a device for the same window, or none, keeps the old one.
    bool AdoptDevice(OwnPtr<TSysDevice> device);

    TRect m_outputRect;
    TRect m_contentRect;
    TRect m_presentSource;
    TPoint m_presentTarget;
    OwnPtr<TSysDevice> m_device;

private:
    bool m_shiftSet = false;
    TVec2 m_shift;
    int32_t m_depth = 0;
};

}  // namespace vix
