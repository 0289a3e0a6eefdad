// A masked view port in the software drawer: its content is drawn into a scratch surface the
// size of the masks' bounding box (cell aligned, clipped to the frame), each mask's alpha into
// its own scratch surface, and one hooked quad in the frame's target composes them when its
// cells are rasterised: background (what lies under it, the fill colour or the pattern tiles),
// the content over it, then the result over the frame through the masks' summed alpha.
//
// The scratch targets keep their quads across frames like the frame's targets do; only their
// changed cells, mapped onto the frame, make the frame's cells dirty. A cell of the layer is
// always composed whole when the frame rasterises it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/soft/affinn.h"
#include "render/soft/affinn_drawer.h"

namespace vix {

class TMaskedLayer : public TAffinnRunHook {
public:
    TMaskedLayer() : quad(MakeOwn<TAffinn>()) {}

    TAffinnType content;                              // background quads and the content
    std::vector<std::unique_ptr<TAffinnType>> masks;  // one per mask, its alpha in blue
    OwnPtr<TAffinn> quad;                             // queued into the frame's target
    TRect box;                                        // frame surface pixels, x and y multiples of 8
    TGdiEffSurface* frame = nullptr;                  // the surface composed onto this frame
    TMaskBackground mode = TMaskBackground::Behind;
    uint32_t fillArgb = 0xFF000000u;
    int maskCount = 0;  // masks drawn this frame
    uint64_t lastFrame = 0;
    uint64_t lookKey = 0;  // of mode, colour and pattern: a change repaints the whole layer
    // Per mask, per cell of the scratch surfaces: 1 while its pixels must be drawn again. Each
    // band's cells are written only by the worker composing that band.
    mutable std::vector<std::vector<uint8_t>> maskStale;

    // Band k, cell columns [cx0, cx1) of the frame surface.
    void RasteriseRun(int band, int cx0, int cx1) const override;
};

}  // namespace vix
