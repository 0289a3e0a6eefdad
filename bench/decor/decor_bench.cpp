// A drop shadow of a full-HD picture with alpha (reduced to 960 × 540, blur 16 at the picture's
// scale 3.6) against a plain row copy of the same bitmap: the shadow should cost at most about
// fifteen copies. The shadow benchmark also reports that ratio ("x_row_copy").
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <random>

#include "imaging/decor/shadow.h"

namespace vix {
namespace {

constexpr int kW = 1920, kH = 1080;

// An opaque rounded blob on a clear field: a realistic alpha edge all round.
OwnPtr<TImage> Picture() {
    OwnPtr<TSysBitmap> b = NewSysBitmap(kW, kH, FormatA8R8G8B8());
    for (int y = 0; y < kH; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(b->RowAddress(y));
        for (int x = 0; x < kW; ++x) {
            const double dx = (x - kW / 2.0) / (kW * 0.4), dy = (y - kH / 2.0) / (kH * 0.4);
            row[x] = dx * dx + dy * dy < 1 ? 0xFF8040C0u : 0x00000000u;
        }
    }
    return ImageFromBitmap(OwnPtr<TBitmap>(b.release()), u"photo.png");
}

TImage& SharedPicture() {
    static OwnPtr<TImage> picture = Picture();
    return *picture;
}

double RowCopySeconds(const TBitmap& source, TBitmap& target, int rounds) {
    const size_t bytes = size_t(kW) * 4;
    auto began = std::chrono::steady_clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (int y = 0; y < kH; ++y) std::memcpy(target.RowAddress(y), source.RowAddress(y), bytes);
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count() / rounds;
}

void BM_RowCopy(benchmark::State& state) {
    TBitmap& source = *SharedPicture().GetBitmap();
    OwnPtr<TSysBitmap> target = NewSysBitmap(kW, kH, FormatA8R8G8B8());
    for (auto _ : state) {
        for (int y = 0; y < kH; ++y)
            std::memcpy(target->RowAddress(y), source.RowAddress(y), size_t(kW) * 4);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RowCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Shadow(benchmark::State& state) {
    TImage& picture = SharedPicture();
    TShadowParams params;
    params.width = kW, params.height = kH, params.pictureName = u"photo.png";
    const float scale = float(std::sqrt(double(kW) * kH) / 400);  // 3.6
    const TShadowLook look{0, 59, 16 * scale, {}};
    TShadowGenerator generator;
    auto open = [&](const std::u16string&) { return picture.Clone(); };
    double seconds = 0;
    int64_t made = 0;
    for (auto _ : state) {
        auto began = std::chrono::steady_clock::now();
        OwnPtr<TImage> shadow = generator.Generate(params, look, open);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        benchmark::DoNotOptimize(shadow.get());
        ++made;
    }
    OwnPtr<TSysBitmap> target = NewSysBitmap(kW, kH, FormatA8R8G8B8());
    const double copy = RowCopySeconds(*picture.GetBitmap(), *target, 50);
    state.counters["x_row_copy"] = made > 0 ? seconds / double(made) / copy : 0;
}
BENCHMARK(BM_Shadow)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vix

BENCHMARK_MAIN();
