// The OpenGL drawer per frame at 720p and 1080p: a moving full-frame photo drawn plainly, as a
// layer, through a masked view port, and a video frame uploaded and converted each frame. Each
// frame waits for the device (Finish), so the time is the frame's, not the queue's.
// BM_ZoomAgainstQuad times, in one run, a zooming full-frame photo on both drawers and the unit
// it is judged in: one full-frame blended bilinear quad on the OpenGL drawer; it also counts
// the texture bytes uploaded per frame after the slide's first.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "render/gl/gl_drawer.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/mask_pictures.h"

using namespace vix;

namespace {

OwnPtr<TImage> Picture(int w, int h, bool oval) { return NoiseOrOvalPicture(w, h, oval); }

struct ImageItem : TDrawItem {
    TImage* image = nullptr;
    float x = 0, scale = 1;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 1;
        d.DrawImage(image, {x, 0, 0}, p, {0, scale, 0}, {scale, 0, 0}, {0, 0});
    }
};

enum Kind { kPlain = 0, kLayer = 1, kMasked = 2, kVideo = 3 };
const char* const kNames[] = {"plain", "layer", "masked", "video"};

struct BenchSlide : TDrawItem {
    ImageItem photo, mask;
    TYUVImage* video = nullptr;
    Kind kind = kPlain;
    int width = 0, height = 0;
    void Draw(TDeviceDrawer& d) override {
        switch (kind) {
            case kPlain:
            case kLayer:
                d.DrawItem(photo);
                return;
            case kMasked: {
                MaskedDrawParams m;
                m.viewPort = this;
                m.content = {&photo};
                m.masks = {&mask};
                m.count = 1;
                m.mode = TMaskBackground::FillColour;
                d.DrawMasked(m);
                return;
            }
            case kVideo: {
                VideoDrawParams v;
                v.frameRect = {0, 0, width, height};
                d.DrawVideoFrame(video, {0, 0, 0}, v, {0, 1, 0}, {1, 0, 0}, {0, 0});
                return;
            }
        }
    }
};

// args: height (720 or 1080), kind
void BM_GLFrame(benchmark::State& state) {
    const int h = int(state.range(0)), w = h * 16 / 9;
    const Kind kind = Kind(state.range(1));
    std::string reason;
    TGLDrawer::Options options;
    options.allowSoftwareRenderer = true;
    auto d = CreateSurfacelessGLDrawer(options, reason);
    if (!d) {
        state.SkipWithError(("no OpenGL: " + reason).c_str());
        return;
    }
    AttachToMemory(*d, w, h);
    OwnPtr<TImage> photo = Picture(w, h, false), oval = Picture(w, h, true);
    OwnPtr<TYUVImage> video{d->CreateVideoFrame(w, h)};
    BenchSlide slide;
    slide.kind = kind;
    slide.width = w;
    slide.height = h;
    slide.photo.image = photo.get();
    slide.photo.scale = 1.05f;
    slide.photo.layer = kind == kLayer;
    slide.mask.image = oval.get();
    slide.video = video.get();
    state.SetLabel(std::string(kNames[kind]) + " " + std::to_string(w) + "x" + std::to_string(h) +
                   " on " + d->RendererName());
    int i = 0;
    for (auto _ : state) {
        slide.photo.x = -float(i++ % 50);
        if (kind == kVideo) {
            // A new frame each time, as a playing clip delivers.
            TYUVPlanes planes;
            if (video->LockPlanes(planes)) {
                for (int p = 0; p < 3; ++p) {
                    const int rows = p ? video->ChromaHeight() : h;
                    const int cols = p ? video->ChromaWidth() : w;
                    for (int y = 0; y < rows; ++y)
                        std::fill_n(planes.rows[p] + size_t(y) * size_t(planes.strides[p]), cols,
                                    uint8_t(16 + (i + y + 40 * p) % 200));
                }
                video->UnlockPlanes();
                video->Commit();
            }
        }
        TRootItem root;
        root.items = {&slide, nullptr};
        d->DrawItem(root);
        d->Finish();
    }
}
BENCHMARK(BM_GLFrame)
    ->ArgsProduct({{720, 1080}, {kPlain, kLayer, kMasked, kVideo}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

enum ZoomKind { kGLZoom = 0, kGLQuad = 1, kSoftZoom = 2 };
const char* const kZoomNames[] = {"OpenGL zoom", "OpenGL quad (unit)", "software zoom"};

// A slide's photo the size of the output, zoomed about its centre from 1 to 1.1 (opaque), or
// the unit: the photo once over the frame at half opacity, off the pixel grid (bilinear).
struct ZoomItem : TDrawItem {
    TImage* image = nullptr;
    int width = 0, height = 0;
    bool quad = false;
    float zoom = 1;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 1;
        if (quad) {
            p.opacity = 50;
            d.DrawImage(image, {0.5f, 0.5f, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
            return;
        }
        d.DrawImage(image, {width / 2.0f, height / 2.0f, 0}, p, {0, zoom, 0}, {zoom, 0, 0},
                    {width / 2.0f, height / 2.0f});
    }
};

// args: height (720 or 1080), ZoomKind
void BM_ZoomAgainstQuad(benchmark::State& state) {
    const int h = int(state.range(0)), w = h * 16 / 9;
    const ZoomKind kind = ZoomKind(state.range(1));
    std::unique_ptr<TGLDrawer> gl;
    std::unique_ptr<TAffinnDrawer> soft;
    TDeviceDrawer* d = nullptr;
    std::string renderer = "the software drawer";
    if (kind == kSoftZoom) {
        soft = std::make_unique<TAffinnDrawer>();
        d = soft.get();
    } else {
        std::string reason;
        TGLDrawer::Options options;
        options.allowSoftwareRenderer = true;
        gl = CreateSurfacelessGLDrawer(options, reason);
        if (!gl) {
            state.SkipWithError(("no OpenGL: " + reason).c_str());
            return;
        }
        d = gl.get();
        renderer = gl->RendererName();
    }
    AttachToMemory(*d, w, h);
    OwnPtr<TImage> photo = Picture(w, h, false);
    ZoomItem item;
    item.image = photo.get();
    item.width = w;
    item.height = h;
    item.quad = kind == kGLQuad;
    TRootItem root;
    root.items = {&item, nullptr};
    // The slide's first frame uploads its picture; the timed frames should upload nothing.
    d->DrawItem(root);
    if (gl) gl->Finish();
    const size_t uploadedBefore = gl ? gl->Textures().UploadedBytes() : 0;
    int i = 0;
    for (auto _ : state) {
        item.zoom = 1.0f + 0.002f * float(i++ % 50);
        d->DrawItem(root);
        if (gl) gl->Finish();
    }
    if (gl)
        state.counters["uploadedBytesPerFrame"] =
            double(gl->Textures().UploadedBytes() - uploadedBefore) / double(std::max(i, 1));
    state.SetLabel(std::string(kZoomNames[kind]) + " " + std::to_string(w) + "x" +
                   std::to_string(h) + " on " + renderer);
}
BENCHMARK(BM_ZoomAgainstQuad)
    ->ArgsProduct({{720, 1080}, {kGLZoom, kGLQuad, kSoftZoom}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
