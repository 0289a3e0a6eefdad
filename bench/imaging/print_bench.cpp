// What printing and saving a 1080p frame costs: the one-page PDF made in memory (the print path
// hands it on to the print system) and the JPEG of a save. Counter: the output's size.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "imaging/bitmap.h"
#include "imaging/jpeg_export.h"
#include "imaging/pdf_export.h"

namespace vix {
namespace {

// Smooth fields, a few shapes and some noise, as a captured slide.
OwnPtr<TSysBitmap> SlideFrame(int w, int h) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8());
    std::mt19937 rng(11);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b->RowAddress(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const int noise = int(rng() % 7) - 3;
            const bool shape = ((x / 89) + (y / 53)) % 4 == 0;
            p[0] = uint8_t(std::clamp(int(100 + 80 * std::sin(x * 0.003 + y * 0.002)) + noise, 0, 255));
            p[1] = uint8_t(std::clamp(int(130 + 50 * std::cos(y * 0.004)) + (shape ? 50 : 0) + noise, 0, 255));
            p[2] = uint8_t(std::clamp((x + y) * 220 / (w + h) + noise, 0, 255));
            p[3] = 255;
        }
    }
    return b;
}

void BM_PdfPage1080p(benchmark::State& state) {
    OwnPtr<TSysBitmap> frame = SlideFrame(1920, 1080);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string pdf = EncodePdfPage(*frame, PaperA4());
        bytes = pdf.size();
        benchmark::DoNotOptimize(pdf.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PdfPage1080p)->Unit(benchmark::kMillisecond);

void BM_Jpeg1080p(benchmark::State& state) {
    OwnPtr<TSysBitmap> frame = SlideFrame(1920, 1080);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string jpeg = EncodeJpeg(*frame);
        bytes = jpeg.size();
        benchmark::DoNotOptimize(jpeg.data());
    }
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_Jpeg1080p)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vix
