// Inner loops of the software renderer per SIMD level, whole frames of a running cross-fade
// between two zooming pictures (the pan-and-zoom case) and of a still slide, the first frame of
// a transition against its later frames, and a slide with a large photo made ready on the
// loader's side against decoding the photo alone.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/decoders.h"
#include "imaging/image_store.h"
#include "imaging/pixel_format.h"
#include "project/ini_file.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "render/soft/pixel_kernels.h"
#include "render/soft/transition_rig.h"
#include "show/object_kinds.h"
#include "support/photo_jpeg.h"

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

// A transition between full-frame pictures at 1920×1080, shown in a chain of three slides so
// that every transition brings in a slide the drawer has not drawn in that target (as a show
// does). args: class, type, prepared (0/1), zooming slides (0/1), first frame (1) or later
// frames (0). Class 0 (a cut) gives the floor of a first frame: the incoming slide drawn whole.
void BM_TransitionFrame(benchmark::State& state) {
    const int w = 1920, h = 1080;
    const bool prepared = state.range(2) != 0, zooming = state.range(3) != 0;
    const bool first = state.range(4) != 0;
    OwnPtr<TImage> pictures[3] = {Noise(w + w / 4, h + h / 4, 1), Noise(w + w / 4, h + h / 4, 2),
                                  Noise(w + w / 4, h + h / 4, 3)};
    TCoverPictureItem slides[3];
    for (int i = 0; i < 3; ++i) slides[i].Cover(pictures[i].get(), w, h);
    TTransitionRig rig(w, h);
    rig.filter.effectClass = int32_t(state.range(0));
    rig.filter.effectType = int32_t(state.range(1));
    rig.filter.params.smoothLine = 0.1f;
    rig.filter.params.broomOffset = 0.2f;
    // The loader prepares each slide's transition; the map stays valid for the same frame.
    if (prepared) rig.drawer.PrepareTransition(rig.filter);
    int pair = 0, frame = 0;
    auto zoom = [&] {
        if (!zooming) return;
        for (auto& s : slides) s.zoom = 1 + 0.0004 * (frame % 500);
    };
    auto begin = [&] {
        ++pair;
        rig.Begin(slides[pair % 3], slides[(pair + 1) % 3]);
    };
    begin();
    if (!first) rig.At(0.2);
    for (auto _ : state) {
        ++frame;
        if (first) {
            state.PauseTiming();
            zoom();
            begin();
            state.ResumeTiming();
            rig.At(0.0);
        } else {
            zoom();
            // 1/180 of the transition per frame: three seconds at 60 frames a second.
            rig.At(0.2 + (frame % 120) / 180.0);
        }
    }
    state.SetLabel(std::string(prepared ? "prepared" : "unprepared") +
                   (zooming ? ", zooming" : ", still") + (first ? ", first frame" : ", later"));
}
BENCHMARK(BM_TransitionFrame)
    ->ArgNames({"class", "type", "prepared", "zoom", "first"})
    ->Args({0, 1, 0, 0, 1})
    ->Args({3, 1, 1, 0, 1})
    ->Args({3, 1, 0, 0, 1})
    ->Args({3, 1, 1, 0, 0})
    ->Args({3, 1, 1, 1, 1})
    ->Args({3, 1, 1, 1, 0})
    ->Args({11, 1, 1, 0, 1})
    ->Args({11, 1, 0, 0, 1})
    ->Args({11, 1, 1, 0, 0})
    ->Args({11, 1, 1, 1, 1})
    ->Args({11, 1, 1, 1, 0})
    ->Args({11, 5, 1, 0, 1})
    ->Args({11, 5, 1, 0, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The threshold map alone (what preparing a transition costs the loader).
void BM_BuildThresholdMap(benchmark::State& state) {
    TTransitionParams params;
    params.smoothLine = 0.1f;
    params.broomOffset = 0.2f;
    TThresholdKey key = MakeThresholdKey(int32_t(state.range(0)), char('0' + state.range(1)), 192,
                                         1920, 1080, 1920, 1080, params);
    for (auto _ : state) benchmark::DoNotOptimize(BuildThresholdMap(key));
}
BENCHMARK(BM_BuildThresholdMap)->Args({3, 1})->Args({11, 1})->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// A slide of 1920×1080 with one 24-megapixel JPEG photo object, read, measured and made ready
// for a software drawer as the loader does it (the picture opened through the JPEG decoder from
// memory).
void BM_SlideWithPhoto(benchmark::State& state) {
    const std::string& jpeg = Jpeg24Mpx();
    TSimpleSlideHost host(1920, 1080);
    host.pictures[u"photo.jpg"] = [&jpeg] {
        return LoadImage(MakeOwn<TStringStream>(jpeg), u"photo.jpg");
    };
    TIniFile ini;
    ini.LoadFromMemory(
        "[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n"
        "object pic:image\nImageName=photo.jpg\nobject k:keypoint\nTime=0\nend\nend\n");
    TAffinnDrawer drawer;
    AttachToMemory(drawer, 1920, 1080);
    int level = -1;
    for (auto _ : state) {
        auto slide = std::make_unique<TVixSlide>(&host, 0);
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
        slide->PreparationPass();
        slide->PrepareResources(drawer);
        state.PauseTiming();
        level = static_cast<TVixImage*>(slide->Children()[0])->ResolutionLevel();
        slide->ReleaseResources(drawer);
        slide.reset();
        state.ResumeTiming();
    }
    state.SetLabel("level " + std::to_string(level));
}
BENCHMARK(BM_SlideWithPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

// The picture alone made ready through its store (opened from memory, the level in the
// drawer's format), without a slide around it.
void BM_PhotoStoreLevel(benchmark::State& state) {
    const std::string& jpeg = Jpeg24Mpx();
    for (auto _ : state) {
        OwnPtr<TImage> image = LoadImage(MakeOwn<TStringStream>(jpeg), u"photo.jpg");
        benchmark::DoNotOptimize(image->GetMipLevel(1));
        benchmark::DoNotOptimize(image->GetMipLevel(1, FormatA8R8G8B8()));
        state.PauseTiming();
        image.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_PhotoStoreLevel)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reference: decoding the photo at the level the slide chose (1 for 1920×1080); with the
// second argument set, also turning it into the drawer's 32-bit format, as preparing must.
void BM_DecodePhotoLevel(benchmark::State& state) {
    const std::string& jpeg = Jpeg24Mpx();
    const int level = int(state.range(0));
    const bool convert = state.range(1) != 0;
    for (auto _ : state) {
        auto b = DecodeJpegLevel(reinterpret_cast<const uint8_t*>(jpeg.data()), jpeg.size(), level);
        benchmark::DoNotOptimize(b->RowAddress(0));
        if (convert) benchmark::DoNotOptimize(b->CloneAs(FormatA8R8G8B8(), nullptr, nullptr)->Width());
    }
    state.SetLabel("level " + std::to_string(level) + (convert ? ", 32-bit" : ""));
}
BENCHMARK(BM_DecodePhotoLevel)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
