// Writing captured frames as RGB PNG (render mode): 720p, 1080p and a 24-megapixel frame, with
// each of the two cheap row filters. The file goes to the temporary folder, so the time includes
// the write and the rename. Counters: the file size and the frame's megapixels per second.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/image_export.h"

namespace vix {
namespace {

// A photo-like frame as the software drawer captures it (A8R8G8B8): smooth fields, edges of
// a few shapes and some sensor noise.
OwnPtr<TSysBitmap> PhotoFrame(int w, int h) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8());
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = b->RowAddress(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const int noise = int(rng() % 9) - 4;
            const bool shape = ((x / 97) + (y / 61)) % 5 == 0;
            p[0] = uint8_t(
                std::clamp(int(110 + 70 * std::sin(x * 0.004 + y * 0.003)) + noise, 0, 255));
            p[1] = uint8_t(
                std::clamp(int(120 + 60 * std::cos(y * 0.005)) + noise + (shape ? 40 : 0), 0, 255));
            p[2] = uint8_t(std::clamp((x + y) * 200 / (w + h) + 30 + noise, 0, 255));
            p[3] = 255;
        }
    }
    return b;
}

std::string OutPath() {
    const char* tmp = std::getenv("TMPDIR");
    return std::string(tmp && *tmp ? tmp : "/tmp") + "/vix-png-bench-" +
           std::to_string(::getpid()) + ".png";
}

void BM_WritePngRgb(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    const auto filter = state.range(2) == 0 ? TPngRowFilter::Sub : TPngRowFilter::Up;
    OwnPtr<TSysBitmap> frame = PhotoFrame(w, h);
    const std::string path = OutPath();
    for (auto _ : state) WritePngRgb(*frame, path, filter);
    struct stat st {};
    ::stat(path.c_str(), &st);
    ::unlink(path.c_str());
    state.counters["bytes"] = double(st.st_size);
    state.counters["Mpx/s"] =
        benchmark::Counter(double(w) * h / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.SetLabel(filter == TPngRowFilter::Sub ? "sub" : "up");
}
BENCHMARK(BM_WritePngRgb)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({6000, 4000, 0})
    ->Args({6000, 4000, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
}  // namespace vix
