// Transition geometry per frame for a 1920×1080 output over the tile grid the accelerated drawer
// would use there (columns 1024 + 1024, rows 1024 + 256), into a controller that only counts the
// triangles: the processor's share of an accelerated transition frame, per family.
#include <benchmark/benchmark.h>

#include "render/accel_filters.h"
#include "render/draw_interface.h"
#include "render/eff_recorder.h"

using namespace vix;

namespace {

// Output size of the frame; the same rect serves as both rectangles passed to CreateDrawFilter and
// as the controller's area.
constexpr int kW = 1920, kH = 1080;

// Builds one filter for the family given by cls and type, then times SetTime, BeginFrame and Draw
// per iteration. The params below are set the same for every family.
void Geometry(benchmark::State& state, int cls, int type) {
    const TRect rect{0, 0, kW, kH};
    auto vix = MakeOwn<TVixFilter>();
    vix->effectClass = cls;
    vix->effectType = type;
    // The 1000 here matches the 1000 in the SetTime formula, so the times cover the whole
    // duration.
    vix->duration = 1000;
    vix->params.smoothLine = 0.1f;
    vix->params.broomOffset = 0.2f;
    vix->params.rollDiameter = 0.1f;
    vix->params.roll3D = true;
    vix->params.rollCurving = 0.5f;
    vix->params.mosaicDx = 48;
    vix->params.mosaicDy = 27;
    vix->params.mosaicScale = 50;
    vix->params.randomSeed = 7;
    vix->params.centreX = 50;
    vix->params.centreY = 50;
    vix->params.swapMaxAngle = 30;
    vix->params.swapWidth = 0.3f;
    vix->params.swapDepth = 0.5f;
    vix->params.flipCurving = 0.2f;
    auto filter = CreateDrawFilter(*vix, rect, rect);
    // Tile edges of 0, 1024, 2048 by 0, 1024, 1280 make a 2 × 2 grid covering 2048 × 1280, past
    // the 1920 × 1080 output on the right and bottom.
    test::RecordingController ctrl(rect, {0, 1024, 2048}, {0, 1024, 1280}, false);
    // frame counts timed iterations. With frame % 64 the times are the middles of 64 equal slices:
    // frame 0 gives 0.5 × 1000 / 64 = 7.8125 and frame 63 gives 992.1875, so the ends 0 and 1000
    // are never drawn.
    int frame = 0;
    int64_t triangles = 0;
    for (auto _ : state) {
        // Progress moves through the transition, as frames do.
        filter->SetTime(float((frame++ % 64) + 0.5f) * 1000 / 64);
        filter->BeginFrame();
        filter->Draw(ctrl);
        triangles += ctrl.Count();
        // Clearing after reading keeps each Count to a single frame's triangles.
        ctrl.Clear();
    }
    // frame equals the iteration count; the max with 1 keeps the division defined if no iteration
    // ran.
    state.counters["triangles/frame"] =
        benchmark::Counter(double(triangles) / double(std::max<int64_t>(frame, 1)));
}

}  // namespace

// The two numbers after the label are passed to Geometry as cls and type.
BENCHMARK_CAPTURE(Geometry, crossfade, 2, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, mosaic, 1, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, clock, 3, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, circle, 4, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, rhomb, 5, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, square, 6, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, split, 7, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, diagonal_split, 8, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, wipe, 9, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, diagonal_wipe, 10, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, broom, 11, 5)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, push, 12, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, slide, 13, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, roll, 14, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, diagonal_roll, 15, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, flip, 16, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Geometry, swap, 17, 1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
