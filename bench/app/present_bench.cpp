// The main thread's share of showing a frame: copying a full 1920x1080 present buffer to the
// window (what a frame that changed everywhere costs). Run under a display, e.g.
//   xvfb-run -s "-screen 0 1920x1080x24" build/release/bench/app/bench_present
#include <benchmark/benchmark.h>

#include <vector>

#include "shell/sdl/sdl_window.h"

using namespace vix;

static void BM_PresentFullFrame(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    TSDLVideo video;
    if (!video.Started()) {
        state.SkipWithError(("no video: " + video.Failure()).c_str());
        return;
    }
    TSDLShowWindow window;
    if (!window.Create(TWindowKind::Borderless, {w, h}, {}, "bench")) {
        state.SkipWithError(window.Failure().c_str());
        return;
    }
    window.Show();
    TPresentBuffer buffer;
    buffer.Resize(w, h);
    std::vector<uint32_t> frame(size_t(w) * size_t(h));
    const TRect all{0, 0, w, h};
    uint32_t tone = 0;
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& p : frame) p = 0xFF000000u | (tone++ & 0xFFFFFF);
        buffer.Store(frame.data(), w, h, size_t(w), {0, 0}, std::span(&all, 1));
        state.ResumeTiming();
        window.Update(buffer, false);
    }
}
BENCHMARK(BM_PresentFullFrame)->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
