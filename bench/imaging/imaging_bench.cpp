// Picture hot paths: JPEG levels through the store's decoder against a plain libjpeg call doing
// the same work, mip halving and the bilinear resize (megapixels of output per second).
#include <benchmark/benchmark.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/decoders.h"
#include "imaging/halve.h"
#include "imaging/resample.h"
#include "support/photo_jpeg.h"

namespace vix {
namespace {

// DenseRange(0, 3) runs levels 0 to 3 on the same 24-megapixel JPEG. The counter credits 24 Mpx
// per iteration at every level, so Mpx/s counts source megapixels, not decoded output.
void BM_JpegLevel(benchmark::State& state) {
    const std::string& data = Jpeg24Mpx();
    const int level = int(state.range(0));
    for (auto _ : state) {
        auto b = DecodeJpegLevel(reinterpret_cast<const uint8_t*>(data.data()), data.size(), level);
        benchmark::DoNotOptimize(b->RowAddress(0));
    }
    // kIsRate divides the total by elapsed time: 10 iterations in 2 s give 120 Mpx/s.
    state.counters["Mpx/s"] = benchmark::Counter(24.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_JpegLevel)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// libjpeg-turbo's own time for the same work: same settings, rows into one plain buffer.
void BM_LibjpegDirect(benchmark::State& state) {
    const std::string& data = Jpeg24Mpx();
    // The same range drives libjpeg's scale: levels 0 to 3 give denominators 1, 2, 4 and 8,
    // matching BM_JpegLevel's arguments.
    const unsigned denom = 1u << state.range(0);
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        // The decompressor is created and destroyed inside each iteration, so setup and teardown
        // are timed as well.
        jpeg_decompress_struct d;
        jpeg_error_mgr err;
        // libjpeg's standard error manager exits the process on a fatal error rather than
        // returning.
        d.err = jpeg_std_error(&err);
        jpeg_create_decompress(&d);
        jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(data.data()), data.size());
        jpeg_read_header(&d, TRUE);
        d.scale_num = 1;
        d.scale_denom = denom;
        d.dct_method = JDCT_IFAST;
        d.do_fancy_upsampling = FALSE;
        // BGR output is three bytes per pixel, which is why the stride below is the output width
        // times 3.
        d.out_color_space = JCS_EXT_BGR;
        jpeg_start_decompress(&d);
        const size_t stride = size_t(d.output_width) * 3;
        // The buffer persists across iterations, so only the first resize allocates at each level.
        buffer.resize(stride * d.output_height);
        std::vector<JSAMPROW> rows(d.output_height);
        for (size_t y = 0; y < rows.size(); ++y) rows[y] = buffer.data() + y * stride;
        // jpeg_read_scanlines may return fewer rows than asked for, so the loop resumes at
        // output_scanline until every row is read.
        while (d.output_scanline < d.output_height)
            jpeg_read_scanlines(&d, rows.data() + d.output_scanline, d.output_height - d.output_scanline);
        jpeg_finish_decompress(&d);
        jpeg_destroy_decompress(&d);
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_LibjpegDirect)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The fixed seed gives every benchmark the same bytes. Only width × bytes-per-pixel bytes per row
// are filled.
OwnPtr<TSysBitmap> Noise(int w, int h, PixelFormat f) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, f);
    std::mt19937 rng(2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w * f->BytesPerPixel(); ++x) b->RowAddress(y)[x] = uint8_t(rng());
    return b;
}

void BM_HalveBitmap(benchmark::State& state) {
    // Arg 4 selects the four-byte format and Arg 3 the three-byte one.
    PixelFormat f = state.range(0) == 4 ? FormatA8R8G8B8() : FormatR8G8B8();
    auto src = Noise(4000, 3000, f);
    OwnPtr<TSysBitmap> dst = NewSysBitmap(2000, 1500, f);
    for (auto _ : state) HalveBitmap(*src, *dst);
    // 3.0 is the output's megapixels: 2000 × 1500 from the 4000 × 3000 source.
    state.counters["Mpx/s"] = benchmark::Counter(3.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HalveBitmap)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_HalveBitmapReference(benchmark::State& state) {
    auto src = Noise(4000, 3000, FormatA8R8G8B8());
    OwnPtr<TSysBitmap> dst = NewSysBitmap(2000, 1500, FormatA8R8G8B8());
    for (auto _ : state) HalveBitmapReference(*src, *dst);
    state.counters["Mpx/s"] = benchmark::Counter(3.0 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HalveBitmapReference)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizeBilinear(benchmark::State& state) {
    PixelFormat f = state.range(0) == 4 ? FormatA8R8G8B8() : FormatR8G8B8();
    auto src = Noise(4000, 3000, f);
    OwnPtr<TSysBitmap> dst = NewSysBitmap(1920, 1440, f);
    for (auto _ : state) ResizeBilinear(*src, *dst);
    state.counters["Mpx/s"] =
        benchmark::Counter(1920.0 * 1440 / 1e6 * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResizeBilinear)->Arg(4)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace vix

BENCHMARK_MAIN();
