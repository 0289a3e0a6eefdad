// TAffinn: one retained textured (or gradient-filled) quad of the software renderer, with its
// inverse mapping in 16.16 fixed point and the per-band spans it covers on its surface.
//
// Threads: set up on the drawing thread; RasteriseRun is called from the band workers for
// disjoint bands of one surface while nothing changes the quad.
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"
#include "imaging/image_store.h"
#include "render/draw_interface.h"
#include "render/soft/eff_surface.h"
#include "render/soft/pixel_kernels.h"

namespace vix {

// Spans of one 8-row band in pixel columns: outer = anywhere in the band, inner = on all rows.
struct TAffinnBand {
    static constexpr double kEmptyLeft = 1e9, kEmptyRight = -1e9;
    double outerLeft = kEmptyLeft, outerRight = kEmptyRight;
    double innerLeft = kEmptyLeft, innerRight = kEmptyRight;
    bool Empty() const { return outerLeft > outerRight; }
    bool InnerEmpty() const { return innerLeft > innerRight; }
};

class TAffinnType;

// A quad whose pixels someone else makes (a masked view port's layer): RasteriseRun hands its
// runs over. Called from the band workers like RasteriseRun.
class TAffinnRunHook {
public:
    virtual ~TAffinnRunHook() = default;
    virtual void RasteriseRun(int band, int cx0, int cx1) const = 0;
};

class TAffinn : public TCommonObject {
public:
    // ---- source (images) ----
    RefPtr<TBitmapStore> store;  // keeps the picture alive while the quad lives
    int level = -1;              // bound mip level, -1 none
    std::vector<const uint32_t*> rows;
    TSampleSource source;
    TRect sourceRect;  // clipped to the picture (boxes: the virtual source)
    bool hasAlpha = false;
    bool isBox = false;
    bool smooth = false;
    bool tint = false;
    TColor3 tintColour;
    uint8_t alpha = 255;  // trunc(opacity × 255 / 100)
    const TAffinnRunHook* hook = nullptr;  // set: its runs are drawn by the hook

    // ---- box fill ----
    uint32_t colour1 = 0xFF000000u, colour2 = 0xFF000000u;
    double gradDx = 0, gradDy = 0;

    // ---- edge smoothing: strips along the four sides (left, top, right, bottom) ----
    std::vector<OwnPtr<TAffinn>> edges;
    std::vector<uint32_t> ownPixels;  // a strip's own pixels
    // Builds the four strips from the bound picture (32-bit, fading to transparent outwards).
    void BuildEdges();

    // ---- bookkeeping of the drawer ----
    bool changed = true;    // its pixels must be rasterised again (look, place or list slot)
    bool vanished = false;  // its opacity fell to 0: the cells it covered need repainting
    uint64_t frameTag = 0;  // the frame that last drew it
    uint64_t contentSerial = 0;  // of the bound picture's pixels (ImageDrawParams)
    TAffinnType* queuedIn = nullptr;  // target it was queued into this frame
    int32_t queuedPos = -1;
    TAffinnType* lastIn = nullptr;  // target whose previous list holds it
    int32_t lastPos = -1;

    // Binds the image level's pixels (32-bit rows). Returns false when the bitmap has no rows.
    bool BindPicture(RefPtr<TBitmapStore> pictureStore, int pictureLevel, TBitmap* bitmap,
                     bool pictureHasAlpha);
    void Unbind();
    // Binds pixels the quad owns (strips); w × h, filled by the caller.
    void BindOwnPixels(int w, int h);

    // Stores new geometry (screen position of source (0, 0) and the two axes, in surface
    // pixels). Returns true when it differs from the stored one.
    bool SetGeometry(TVec2 corner, TVec2 axisX, TVec2 axisY);
    // Recomputes the inverse mapping and the gradient increments from the stored geometry.
    void UpdateMapping();
    // Binds to a surface: on a change the old bands are marked dirty there and reset.
    void BindSurface(TGdiEffSurface* surface);
    TGdiEffSurface* Surface() const { return m_surface; }
    // Drops the surface without touching it (it is about to be freed).
    void ForgetSurface() {
        m_surface = nullptr;
        m_bands.clear();
        changed = true;
        queuedIn = lastIn = nullptr;
        for (auto& e : edges) e->ForgetSurface();
    }
    void ComputeBands();
    const std::vector<TAffinnBand>& Bands() const { return m_bands; }
    // Marks the cells under the outer bands dirty in the bound surface.
    void MarkBandsDirty() const;
    // Opaque quads own the cells they cover completely.
    bool Opaque() const { return alpha == 255 && !hasAlpha && !tint; }
    bool Degenerate() const { return m_degenerate; }
    void SetOwnership(int32_t index) const;

    // Draws the quad into cell columns [cx0, cx1) of band k of the bound surface.
    void RasteriseRun(int band, int cx0, int cx1) const;

private:
    void FillSpan(int y, int x0, int x1, bool test) const;

    TGdiEffSurface* m_surface = nullptr;
    std::vector<TAffinnBand> m_bands;
    TVec2 m_corner, m_axisX, m_axisY;
    bool m_haveGeometry = false;
    bool m_degenerate = true;
    // Source position of pixel (0, 0) and its steps, 16.16.
    int64_t m_u0 = 0, m_v0 = 0, m_dudx = 0, m_dvdx = 0, m_dudy = 0, m_dvdy = 0;
    // Box channels (B, G, R, A) at pixel (0, 0) and their steps, 16.16.
    int64_t m_g0[4] = {}, m_gdx[4] = {}, m_gdy[4] = {};
};

// 16.16 of a value: floor(value × 65536) computed as round-to-nearest of value × 65536 − 0.5,
// limited so that no conversion overflows.
int64_t ToFixed(double value);


}  // namespace vix
