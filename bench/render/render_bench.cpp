// Inner loops of the software renderer per SIMD level, and whole frames of a running
// cross-fade between two zooming pictures (the pan-and-zoom case) and of a still slide.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "render/soft/transition_rig.h"
#include "render/soft/pixel_kernels.h"

using namespace vix;

namespace {

bool UseLevel(benchmark::State& state) {
    auto want = TSimdLevel(state.range(0));
    if (SetSimdLevel(want) != want) {
        state.SkipWithError("level not supported here");
        return false;
    }
    state.SetLabel(SimdLevelName(want));
    return true;
}

void BM_SampleBilinear(benchmark::State& state) {
    if (!UseLevel(state)) return;
    const int w = 1024, h = 768;
    std::vector<uint32_t> block(size_t(w) * h);
    std::mt19937 rng(1);
    for (uint32_t& p : block) p = rng();
    std::vector<const uint32_t*> rows;
    for (int y = 0; y < h; ++y) rows.push_back(block.data() + size_t(y) * w);
    TSampleSource src{rows.data(), w, h, UniformStride(rows.data(), h)};
    std::vector<uint32_t> out(1920);
    for (auto _ : state) {
        for (int y = 0; y < 64; ++y)
            SampleBilinear(out.data(), src, 0x8000 + y * 3000, 0x8000 + y * 700000, 34952, 1200,
                           out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * 64 * int64_t(out.size()));
}
BENCHMARK(BM_SampleBilinear)->Arg(0)->Arg(2);

void BM_LerpConst(benchmark::State& state) {
    if (!UseLevel(state)) return;
    std::vector<uint32_t> a(1920 * 64, 0x10203040u), b(a.size(), 0xF0E0D0C0u), out(a.size());
    for (auto _ : state) {
        LerpConst(out.data(), a.data(), b.data(), out.size(), 100);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_LerpConst)->Arg(0)->Arg(1)->Arg(2);

void BM_LerpVar(benchmark::State& state) {
    if (!UseLevel(state)) return;
    std::vector<uint32_t> a(1920 * 64, 0x10203040u), b(a.size(), 0xF0E0D0C0u), out(a.size());
    std::vector<uint16_t> w(a.size());
    for (size_t i = 0; i < w.size(); ++i) w[i] = uint16_t(i % 257);
    for (auto _ : state) {
        LerpVar(out.data(), a.data(), b.data(), w.data(), out.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(out.size()));
}
BENCHMARK(BM_LerpVar)->Arg(0)->Arg(1)->Arg(2);

OwnPtr<TImage> Noise(int w, int h, uint32_t seed) {
    OwnPtr<TSysBitmap> bmp = NewSysBitmap(w, h, FormatA8R8G8B8());
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(bmp->RowAddress(y));
        for (int x = 0; x < w; ++x) row[x] = rng() | 0xFF000000u;
    }
    return ImageFromBitmap(std::move(bmp), u"noise");
}

// args: SIMD level, width, height, still (0/1)
void BM_CrossFadeFrame(benchmark::State& state) {
    if (!UseLevel(state)) return;
    int w = int(state.range(1)), h = int(state.range(2));
    bool still = state.range(3) != 0;
    OwnPtr<TImage> a = Noise(w + w / 4, h + h / 4, 1), b = Noise(w + w / 4, h + h / 4, 2);
    TTransitionRig rig(w, h);
    TCoverPictureItem from, to;
    from.Cover(a.get(), w, h);
    to.Cover(b.get(), w, h);
    rig.filter.effectClass = 2;  // cross-fade
    rig.filter.duration = 1e9;
    rig.Begin(from, to);
    int i = 0;
    for (auto _ : state) {
        ++i;
        if (still) {
            rig.Still();
        } else {
            from.zoom = to.zoom = 1 + 0.0004 * i;
            rig.At(std::min(0.05 + 0.001 * i, 0.95));
        }
    }
}
BENCHMARK(BM_CrossFadeFrame)
    ->Args({0, 1920, 1080, 0})
    ->Args({2, 1920, 1080, 0})
    ->Args({2, 1280, 720, 0})
    ->Args({2, 1920, 1080, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
