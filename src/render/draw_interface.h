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

namespace vix {

class TImage;
class TDeviceDrawer;

// Opacity (percent) to an alpha byte: the software drawer truncates opacity * 255 / 100, the
// accelerated one rounds opacity * 2.55 half to even; both clamp to 0..255.
uint8_t SoftwareAlpha(float opacity);
uint8_t AcceleratedAlpha(float opacity);

struct ImageDrawParams {
    bool edgeSmoothing = false;
    float opacity = 100;
    uint8_t filterMode = 2;  // 0 nearest, 1 bilinear, 2 bilinear when the quality setting asks
    TRect sourceRect;        // empty: the whole image (full-resolution pixels)
    bool tint = false;       // the image's alpha is coverage of tintColour (texts)
    TColor3 tintColour{255, 255, 255};
    uint8_t textureVariant = 0;
    int32_t level = 0;  // mip level sampled; axes are scaled by 2^level to compensate
    int32_t cacheTag = 0;
    int32_t spriteColumns = 1;
    int32_t spriteRows = 1;
};

struct BoxDrawParams {
    bool edgeSmoothing = false;
    float smoothScale[2] = {1.0f, 1.0f};  // written by the accelerated drawer while smoothing
    uint8_t fillKind = 8;                 // 0..7 two-colour gradients, 8 solid colour 1
    uint32_t colour1 = 0xFF000000u;       // ARGB
    uint32_t colour2 = 0xFF000000u;
    TCommonObject* cacheSlot = nullptr;  // the software drawer's cached rasteriser
    int32_t width = 1, height = 1;       // in units of the axis vectors
    float opacity = 100;
    float gradientSlope = 1.0f;
};

struct VideoDrawParams {
    float opacity = 100;
    uint8_t interlaceMode = 0;  // 0 progressive, 1 and 2 the field orders
    TRect frameRect;            // valid picture area in luma pixels
};

class TDrawItem : public TCommonObject {
public:
    bool changed = false;
    bool changed2 = false;
    bool layer = false;  // composed off-screen first by the accelerated drawer

    virtual bool NeedsRedraw() { return changed || changed2; }
    virtual void AfterDraw(TDeviceDrawer& drawer) {}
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

// The window a drawer draws into: an opaque native handle owned by the shell.
class TSysDevice : public TCommonObject {
public:
    explicit TSysDevice(void* window = nullptr) : window(window) {}
    void* window;
};

class T3DYUV;  // a YUV video frame of the accelerated drawer

enum class TDrawStage { FrameBegun = 0, BeforeItem = 1, AfterItem = 2, FrameEnding = 3 };

class TDeviceDrawer : public TCommonObject {
public:
    // Called at each stage; must be set before the first frame (an assertion otherwise).
    using DrawStageCallback = std::function<void(TDeviceDrawer&, TDrawItem*, TDrawStage)>;

    TDeviceDrawer();
    ~TDeviceDrawer() override;

    // ---- the operations, in their fixed order ----
    virtual void BeginFrame();
    virtual void EndFrame(TDrawItem* overlay);
    virtual void Present() {}
    virtual void SetContentRect(const TRect& rect) { m_contentRect = rect; }
    virtual TRect GetOutputRect() { return m_outputRect; }
    virtual void AttachWindow(TSysDevice* device, const TRect& rect, bool exclusive);
    virtual void DetachWindow() { Ready = false; }
    virtual void PrepareImage(TImage* image, const ImageDrawParams& params) {}
    virtual void ReleaseImage(TImage* image) {}
    virtual void ReleaseBoxCache(BoxDrawParams& params) {}
    virtual void SetTransitionSize(int32_t width, int32_t height) {}
    virtual void Invalidate(const TRect& rect) {}
    virtual void Clear(uint32_t argb) = 0;
    virtual void FillRect(uint32_t argb, const TRect& rect) = 0;
    virtual void ClearAll(uint32_t argb) { Clear(argb); }
    virtual void SetShift(TVec2 shift);
    virtual void DrawItem(TDrawItem& item);
    virtual void DrawTransition(TDrawItem* outgoing, TDrawItem* incoming, bool hold,
                                TFilterParams* filter) = 0;
    // screen(u, v) = origin + (u - anchor.x)·axisX + (v - anchor.y)·axisY - ContentRect
    // top-left - shift, u and v in full-resolution source pixels.
    virtual void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params,
                           TVec3 axisY, TVec3 axisX, TVec2 anchor) = 0;
    virtual void DrawBox(TVec3 origin, TVec2 anchor, BoxDrawParams& params, TVec3 axisY,
                         TVec3 axisX) = 0;
    virtual T3DYUV* CreateVideoFrame(int32_t width, int32_t height) { return nullptr; }
    virtual void DrawVideoFrame(T3DYUV* frame, TVec3 origin, const VideoDrawParams& params,
                                TVec3 axisY, TVec3 axisX, TVec2 anchor) {}
    virtual void FillRectF(TVec2 topLeft, TVec2 bottomRight, uint32_t argb) = 0;
    virtual void DrawMasked(TDrawItem* viewPort, const std::vector<TDrawItem*>& masks,
                            const void* maskSettings, int32_t mode, int32_t count) {}
    virtual void BeginSharpen() {}
    virtual void EndSharpen(uint8_t threshold, float amount) {}
    // In capture mode copies the frame into target; outside it answers true.
    virtual bool CaptureTo(TBitmap* target) { return true; }
    // A bitmap the size of the output rectangle holding the captured frame, or nullptr.
    virtual OwnPtr<TBitmap> Snapshot() { return nullptr; }
    virtual void SetPresentArea(const TRect& source, int32_t targetWidth, int32_t targetHeight);
    virtual void ReleaseDevice();
    // Moves a sprite-sheet frame rectangle into the texture's layout.
    virtual bool AdjustFrameRect(TRect& rect, int32_t column, int32_t row) { return true; }

    // ---- plain functions ----
    // The content rectangle, or the output rectangle when that is empty.
    TRect ContentRect() const { return m_contentRect.IsEmpty() ? m_outputRect : m_contentRect; }
    TRect PresentSourceRect() const {
        return m_presentSource.IsEmpty() ? m_outputRect : m_presentSource;
    }
    TPoint PresentTargetSize() const;
    // The four bands between the output rectangle grown by one pixel and the content rectangle.
    void FillBorders(TColor3 colour);

    bool Ready = false;
    bool CaptureMode = false;
    DrawStageCallback OnDrawStage;
    bool ShiftSet() const { return m_shiftSet; }
    TVec2 Shift() const { return m_shift; }
    int32_t Depth() const { return m_depth; }
    TSysDevice* Device() const { return m_device.get(); }

    // The lock every drawer's outermost DrawItem holds.
    static TSafeCriticalSection& GlobalDrawLock();

protected:
    void CallDrawStage(TDrawItem* item, TDrawStage stage);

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
