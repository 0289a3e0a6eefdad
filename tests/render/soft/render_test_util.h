// Small drawable items and pictures for the software renderer's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/pictures.h"

namespace vix::test {

inline OwnPtr<TImage> NoisePicture(int w, int h, uint32_t seed, bool withAlpha = false) {
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (uint32_t& p : px) p = withAlpha ? rng() : (rng() | 0xFF000000u);
    return MakePicture(w, h, [&](int x, int y) { return px[size_t(y) * size_t(w) + size_t(x)]; },
                       withAlpha);
}

// One thing a slide draws: a picture or a box, placed by an origin and two axes.
struct Shape {
    TImage* image = nullptr;  // null: a box
    TVec2 origin;
    TVec2 axisX{1, 0}, axisY{0, 1};
    float opacity = 100;
    uint8_t filter = 1;
    TRect sourceRect;
    bool tint = false;
    bool edgeSmoothing = false;
    uint64_t contentSerial = 0;
    TBoxFill box;
};

inline Shape Box(float x, float y, int w, int h, uint32_t argb, float opacity = 100) {
    Shape s;
    s.origin = {x, y};
    s.box.colour1 = s.box.colour2 = argb;
    s.box.fillKind = 8;
    s.box.opacity = opacity;
    s.box.width = w;
    s.box.height = h;
    return s;
}

inline Shape Picture(TImage* image, float x, float y, float scale = 1, float angle = 0,
                     float opacity = 100) {
    Shape s;
    s.image = image;
    s.origin = {x, y};
    float c = std::cos(angle) * scale, sn = std::sin(angle) * scale;
    s.axisX = {c, sn};
    s.axisY = {-sn, c};
    s.opacity = opacity;
    return s;
}

// A slide: draws its shapes in order. The drawer's box caches stay with the slide, one per
// shape position, as a slide object keeps its box params across frames.
struct Slide : TDrawItem {
    std::vector<Shape> shapes;
    std::vector<BoxDrawParams> boxes;
    void Draw(TDeviceDrawer& d) override {
        if (boxes.size() < shapes.size()) boxes.resize(shapes.size());
        for (size_t i = 0; i < shapes.size(); ++i) {
            const Shape& s = shapes[i];
            TVec3 o{s.origin.x, s.origin.y, 0};
            TVec3 ax{s.axisX.x, s.axisX.y, 0}, ay{s.axisY.x, s.axisY.y, 0};
            if (s.image) {
                ImageDrawParams p;
                p.opacity = s.opacity;
                p.filterMode = s.filter;
                p.sourceRect = s.sourceRect;
                p.tint = s.tint;
                p.edgeSmoothing = s.edgeSmoothing;
                p.contentSerial = s.contentSerial;
                d.DrawImage(s.image, o, p, ay, ax, {0, 0});
            } else {
                static_cast<TBoxFill&>(boxes[i]) = s.box;
                d.DrawBox(o, {0, 0}, boxes[i], ay, ax);
            }
        }
    }
};

inline std::unique_ptr<TAffinnDrawer> MakeDrawer(int w, int h, bool workers = true) {
    auto d = std::make_unique<TAffinnDrawer>();
    d->useWorkers = workers;
    AttachToMemory(*d, w, h);
    return d;
}

// Draws one frame with the slide alone.
inline void DrawFrame(TAffinnDrawer& d, TDrawItem& slide, TDrawItem* overlay = nullptr) {
    TRootItem root;
    root.items = {&slide, overlay};
    d.DrawItem(root);
}

inline std::vector<uint32_t> SurfacePixels(const TGdiEffSurface& s) {
    std::vector<uint32_t> v;
    for (int y = 0; y < s.Height(); ++y) v.insert(v.end(), s.Row(y), s.Row(y) + s.Width());
    return v;
}

}  // namespace vix::test
