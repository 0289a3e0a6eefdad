// What the OpenGL drawer's tests share: a surfaceless drawer on a memory output of the test's
// size, and one frame's pixels drawn over a ground colour.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "render/gl/gl_drawer.h"
#include "render/soft/picture_slide.h"

namespace vix::test {

// Null when no OpenGL context can be made here (the test skips). Software rasterisers count.
inline std::unique_ptr<TGLDrawer> MakeTestGL(int w, int h, TGLDrawer::Options options = {}) {
    std::string reason;
    options.allowSoftwareRenderer = true;
    auto d = CreateSurfacelessGLDrawer(options, reason);
    if (!d) return nullptr;
    d->captureMode = true;
    AttachToMemory(*d, w, h);
    return d;
}

// The frame's pixels after clearing to ground and calling draw, row by row.
inline std::vector<uint32_t> DrawnFrame(TDeviceDrawer& d, int w, int h, uint32_t ground,
                                        const std::function<void(TDeviceDrawer&)>& draw) {
    struct TFnSlide : TDrawItem {
        std::function<void(TDeviceDrawer&)> draw;
        void Draw(TDeviceDrawer& dr) override { draw(dr); }
    } slide;
    slide.draw = [&](TDeviceDrawer& dr) {
        dr.Clear(ground);
        draw(dr);
    };
    TRootItem root;
    root.items = {&slide, nullptr};
    d.DrawItem(root);
    OwnPtr<TBitmap> snap = d.Snapshot();
    std::vector<uint32_t> p(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y)
        snap->GetPixels(reinterpret_cast<uint8_t*>(p.data()), p.size() * 4, w, y, 0,
                        size_t(y) * size_t(w) * 4);
    return p;
}

}  // namespace vix::test
