// Transition frames per family at 720p and 1080p: the OpenGL drawer (each frame waits for the
// device), the software drawer on the same class, and one full-frame blended bilinear quad drawn
// with OpenGL as the unit, all in one run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "imaging/image_store.h"
#include "render/gl/gl_drawer.h"
#include "render/soft/picture_slide.h"
#include "render/soft/transition_rig.h"
#include "support/mask_pictures.h"

using namespace vix;

namespace {

// One benchmarked transition: its name goes into the benchmark name, and cls and type are copied
// into the filter by Configure. Only the roll3d entry sets roll3D.
struct Family {
    const char* name;
    int cls, type;
    bool roll3D = false;
};

// Eleven entries, each registered for both the gl and soft drawers at both heights. "roll" and
// "roll3d" share class 14 type 1 and differ only in the roll3D flag, so their rows compare the
// flat and 3D roll.
const Family kFamilies[] = {
    {"fade", 2, 1},  {"mosaic", 1, 1},  {"clock", 3, 1},    {"circle", 4, 2},
    {"wipe", 9, 1},  {"broom", 11, 5},  {"push", 12, 1},    {"roll", 14, 1},
    {"roll3d", 14, 1, true},            {"flip", 16, 1},    {"swap", 17, 1},
};

// Every parameter is set whatever the family, so each family runs with the same fixed settings.
// The duration of 1000 makes GLFrames' position progress times 1000, e.g. 0.5 gives 500.
void Configure(TVixFilter& f, const Family& fam) {
    f.effectClass = fam.cls;
    f.effectType = fam.type;
    f.duration = 1000;
    f.params.smoothLine = 0.05f;
    f.params.broomOffset = 0.2f;
    f.params.rollDiameter = 0.1f;
    f.params.roll3D = fam.roll3D;
    f.params.centreX = f.params.centreY = 50;
    f.params.mosaicDx = f.params.mosaicDy = 10;
    f.params.mosaicScale = 5;
    f.params.randomSeed = 1;
    f.params.flipCurving = 0.2f;
    f.params.swapDepth = 0.5f;
    f.params.swapWidth = 0.4f;
    f.params.swapMaxAngle = 30;
}

// Software renderers are allowed so the run can go on without a hardware device. On failure the
// benchmark is marked skipped with the reason and null comes back, so callers must return before
// their loop.
std::unique_ptr<TGLDrawer> MakeGL(int w, int h, benchmark::State& state) {
    std::string reason;
    TGLDrawer::Options options;
    options.allowSoftwareRenderer = true;
    auto d = CreateSurfacelessGLDrawer(options, reason);
    if (!d) {
        state.SkipWithError(("no OpenGL: " + reason).c_str());
        return nullptr;
    }
    AttachToMemory(*d, w, h);
    return d;
}

// Progress runs through the middle of the transition, a new frame each time.
double Progress(int i) { return 0.05 + 0.9 * double(i % 64) / 64.0; }

// The width follows 16:9 from the height: 720 gives 1280 and 1080 gives 1920. Pictures, items and
// filter are built before the timed loop, so only drawing is measured.
void GLFrames(benchmark::State& state, int h, Family fam) {
    const int w = h * 16 / 9;
    auto d = MakeGL(w, h, state);
    if (!d) return;
    OwnPtr<TImage> pa = NoiseOrOvalPicture(w, h, false), pb = NoiseOrOvalPicture(w, h, true);
    TCoverPictureItem a, b;
    a.Cover(pa.get(), w, h);
    b.Cover(pb.get(), w, h);
    TVixFilter filter;
    Configure(filter, fam);
    TRootItem root;
    // The item list ends with nullptr. The items and the filter are locals that outlive root and
    // every frame drawn from it.
    root.items = {&a, &b, nullptr};
    root.transition = &filter;
    // The label shows which renderer was actually used, since a software one may have been picked.
    state.SetLabel(d->RendererName());
    int i = 0;
    for (auto _ : state) {
        // Progress cycles through 64 values, so i = 0 gives position 50 and i = 63 gives about
        // 935.9, and consecutive frames differ.
        filter.position = Progress(i++) * filter.duration;
        d->DrawItem(root);
        // Finish waits for the device, so each iteration's real time includes the GPU work and not
        // only the submission.
        d->Finish();
    }
}

void SoftFrames(benchmark::State& state, int h, Family fam) {
    const int w = h * 16 / 9;
    OwnPtr<TImage> pa = NoiseOrOvalPicture(w, h, false), pb = NoiseOrOvalPicture(w, h, true);
    TCoverPictureItem a, b;
    a.Cover(pa.get(), w, h);
    b.Cover(pb.get(), w, h);
    TTransitionRig rig(w, h);
    Configure(rig.filter, fam);
    rig.Begin(a, b);
    int i = 0;
    // Passing the frame's pixel pointer to DoNotOptimize keeps the CPU frame from being discarded
    // as unused.
    for (auto _ : state) benchmark::DoNotOptimize(rig.At(Progress(i++)).pixels.data());
}

// The unit: one picture stretched over the frame at half opacity, sampled smoothly.
struct BlendedQuad : TDrawItem {
    TImage* image = nullptr;
    int width = 0, height = 0;
    // The scale factors map the picture onto width × height, e.g. a 640-wide picture on a
    // 1280-wide frame gives sx 2. image must be set first, since Draw dereferences it.
    void Draw(TDeviceDrawer& d) override {
        ImageDrawParams p;
        p.filterMode = 1;
        p.opacity = 50;
        const float sx = float(width) / float(image->Params().width);
        const float sy = float(height) / float(image->Params().height);
        d.DrawImage(image, {0, 0, 0}, p, {0, sy, 0}, {sx, 0, 0}, {0, 0});
    }
};

void QuadFrames(benchmark::State& state, int h) {
    const int w = h * 16 / 9;
    auto d = MakeGL(w, h, state);
    if (!d) return;
    OwnPtr<TImage> pa = NoiseOrOvalPicture(w, h, false);
    BlendedQuad quad;
    quad.image = pa.get();
    quad.width = w;
    quad.height = h;
    // Same Finish wait as GLFrames, so this one quad is the unit the transition timings can be set
    // against.
    for (auto _ : state) {
        TRootItem root;
        root.items = {&quad, nullptr};
        d->DrawItem(root);
        d->Finish();
    }
}

}  // namespace

// For each height the quad is registered first, then gl and soft per family, with names such as
// "gl/720p/fade". Real time is used so the device wait counts.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    for (int h : {720, 1080}) {
        const std::string size = std::to_string(h) + "p";
        benchmark::RegisterBenchmark(("quad/" + size).c_str(), QuadFrames, h)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (const Family& fam : kFamilies) {
            benchmark::RegisterBenchmark(("gl/" + size + "/" + fam.name).c_str(), GLFrames, h, fam)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
            benchmark::RegisterBenchmark(("soft/" + size + "/" + fam.name).c_str(), SoftFrames, h,
                                         fam)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
