// Masked view ports and sharpening in the software drawer: a 1080p frame whose whole slide is a
// masked view port against the same frame unmasked (every frame moves the photo, so every cell
// is drawn again), and sharpening a 1080p frame per SIMD level.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/mask_pictures.h"
#include "render/soft/pixel_kernels.h"
#include "render/soft/sharpen.h"

using namespace vix;

namespace {

// The photo, the mask and the drawer's target all have this size.
constexpr int kW = 1920, kH = 1080;

// With oval false this gives opaque noise, with oval true the soft-edged oval mask.
OwnPtr<TImage> Picture(int w, int h, bool oval) { return NoiseOrOvalPicture(w, h, oval); }

struct MaskItem : TDrawItem {
    TImage* image = nullptr;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 1;
        // filterMode 1 is the same value the photo uses, so masked and plain frames sample alike.
        d.DrawImage(image, {0, 0, 0}, p, {0, 1, 0}, {1, 0, 0}, {0, 0});
    }
};

struct PhotoItem : TDrawItem {
    TImage* image = nullptr;
    float x = 0;
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 1;
        // Differs from the mask only in the 1.05 factors and in x, which moves the photo along the
        // first coordinate each frame.
        d.DrawImage(image, {x, 0, 0}, p, {0, 1.05f, 0}, {1.05f, 0, 0}, {0, 0});
    }
};

struct BenchSlide : TDrawItem {
    PhotoItem photo;
    MaskItem mask;
    bool masked = false;
    // Unmasked, the photo is drawn directly. Masked, the slide passes itself as the view port,
    // with one content item and one mask, so count is 1.
    void Draw(TDeviceDrawer& d) override {
        if (!masked) {
            photo.Draw(d);
            return;
        }
        MaskedDrawParams m;
        m.viewPort = this;
        m.content = {&photo};
        m.masks = {&mask};
        m.count = 1;
        m.mode = TMaskBackground::FillColour;
        d.DrawMasked(m);
    }
};

// args: masked (0/1)
void BM_FullScreenMaskedFrame(benchmark::State& state) {
    OwnPtr<TImage> photo = Picture(kW, kH, false), oval = Picture(kW, kH, true);
    TAffinnDrawer d;
    AttachToMemory(d, kW, kH);
    BenchSlide slide;
    slide.photo.image = photo.get();
    slide.mask.image = oval.get();
    slide.masked = state.range(0) != 0;
    state.SetLabel(slide.masked ? "masked" : "plain");
    int i = 0;
    for (auto _ : state) {
        // x runs 0, -1, … -49 and back to 0, so no two consecutive frames have the same offset.
        slide.photo.x = -float(i++ % 50);
        TRootItem root;
        root.items = {&slide, nullptr};
        d.DrawItem(root);
    }
}
BENCHMARK(BM_FullScreenMaskedFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// args: SIMD level (0 scalar, 2 AVX2)
void BM_Sharpen1080p(benchmark::State& state) {
    auto want = TSimdLevel(state.range(0));
    // SetSimdLevel reports the level it actually set; any other level than the one asked for skips
    // this run.
    if (SetSimdLevel(want) != want) {
        state.SkipWithError("level not supported here");
        return;
    }
    state.SetLabel(SimdLevelName(want));
    std::vector<uint32_t> src(size_t(kW) * kH), out(src.size());
    std::mt19937 rng(5);
    // Random colour with the top byte forced to 0xFF, so every pixel is fully opaque.
    for (uint32_t& p : src) p = rng() | 0xFF000000u;
    const TSharpen s = MakeSharpen(4, 120);
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y) {
            const uint32_t* row = src.data() + size_t(y) * kW;
            // At the top and bottom rows the row itself stands in for the missing neighbour: y = 0
            // passes row as the row above, and y = 1079 passes it as the row below.
            SharpenRow(out.data() + size_t(y) * kW, y ? row - kW : row, row, y + 1 < kH ? row + kW : row,
                       kW, 0, kW, s);
        }
        benchmark::DoNotOptimize(out.data());
    }
    // Sets the level back to the detected one so that later benchmarks do not keep the forced
    // level.
    SetSimdLevel(DetectedSimdLevel());
}
BENCHMARK(BM_Sharpen1080p)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
