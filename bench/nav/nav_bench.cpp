// The navigation bar's costs: re-rendering the bar when the hover moves from button to button
// (classic and video-style), the video bar's per-second time update, and frames of the software
// drawer over a 1280 × 720 photo-like slide with the overlay (logo and bar): a held frame and a
// frame of the bar's auto-hide fade, with the cells each re-rasterises as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/nav_skin_fixture.h"
#include "engine/third_slide.h"
#include "engine/video_nav_bar.h"
#include "engine/video_skin_fixture.h"
#include "project/ini_file.h"
#include "render/soft/render_test_util.h"

using namespace vix;
using test::NavSkinFixture;
using test::VideoSkinFixture;

namespace {

// Moves the mouse between two button centres: each move re-renders both buttons.
void BM_ClassicHoverRender(benchmark::State& state) {
    TSkinPictures pictures(NavSkinFixture::Picture, u"skin");
    TNavBarCallbacks c;
    c.showBackground = true;
    c.hue = int32_t(state.range(0));
    TNavBar bar(c);
    auto skin = NavSkinFixture::Parse(NavSkinFixture::Text());
    bar.LoadSkin(*skin, pictures);
    bar.SetVisibleButtons({u"home", u"backward", u"forward", u"pause"});
    if (!bar.Layout()) {
        state.SkipWithError("no bar");
        return;
    }
    const int32_t y = bar.Visible()[0].box.top + 5;
    const int32_t xs[2] = {bar.Visible()[0].box.left + 5, bar.Visible()[2].box.left + 5};
    int i = 0;
    for (auto _ : state) {
        bar.Mouse(0, 0, TCustomNavBar::kMove, y, xs[i ^= 1]);
        benchmark::DoNotOptimize(bar.Picture()->RowAddress(y));
    }
    state.SetLabel(c.hue ? "hue 180" : "no hue");
}
BENCHMARK(BM_ClassicHoverRender)->Arg(0)->Arg(180)->Unit(benchmark::kMicrosecond);

struct VideoBar {
    TSkinPictures pictures{VideoSkinFixture::Picture, u"skin"};
    TVideoNavBar bar;
    explicit VideoBar(int32_t hue) : bar(Callbacks(hue)) {
        auto skin = NavSkinFixture::Parse(VideoSkinFixture::Text());
        bar.LoadSkin(*skin, pictures);
        bar.SetWidth(1920);
        bar.SetScale(2);  // 192 dpi: 40 px high
    }
    static TNavBarCallbacks Callbacks(int32_t hue) {
        TNavBarCallbacks c;
        c.hue = hue;
        c.totalLength = [] { return 3.0 * 3600 * 1000; };
        return c;
    }
};

void BM_VideoHoverRender(benchmark::State& state) {
    VideoBar v(int32_t(state.range(0)));
    if (!v.bar.Layout()) {
        state.SkipWithError("no bar");
        return;
    }
    auto centre = [&](TVideoNavBar::TElement e) {
        const TRect& r = v.bar.Place(e);
        return TPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    const TPoint at[2] = {centre(TVideoNavBar::kBackward), centre(TVideoNavBar::kSound)};
    int i = 0;
    for (auto _ : state) {
        i ^= 1;
        v.bar.Mouse(0, 0, TCustomNavBar::kMove, at[i].y, at[i].x);
    }
    state.SetLabel(state.range(0) ? "1920 wide, hue 180" : "1920 wide");
}
BENCHMARK(BM_VideoHoverRender)->Arg(0)->Arg(180)->Unit(benchmark::kMicrosecond);

// One second of show time: the knob moves and the time text changes.
void BM_VideoTimeUpdate(benchmark::State& state) {
    VideoBar v(0);
    if (!v.bar.Layout()) {
        state.SkipWithError("no bar");
        return;
    }
    double t = 0;
    for (auto _ : state) {
        t = t >= 3.0 * 3600 * 1000 ? 0 : t + 1000;
        v.bar.Update(t);
    }
}
BENCHMARK(BM_VideoTimeUpdate)->Unit(benchmark::kMicrosecond);

// The software drawer's frames with the overlay: a 1280 × 720 slide, the logo and the bar
// (classic fixture skin at 10 % of the height, bottom centre) with auto-hide.
struct OverlayFrames {
    static constexpr int kW = 1280, kH = 720;
    uint32_t now = 0;
    OwnPtr<TImage> photo = test::NoisePicture(640, 360, 7);
    test::Slide slide;
    std::unique_ptr<TIniFile> project;
    std::unique_ptr<TThirdSlide> layer;
    std::unique_ptr<TAffinnDrawer> drawer = test::MakeDrawer(kW, kH);

    OverlayFrames() {
        slide.shapes = {test::Picture(photo.get(), 0, 0, 2)};
        project = NavSkinFixture::Parse(
            "[main]\nopt_fcp=1\nopt_nav_inifile=skin\\nav.ini\nopt_cp=Bottom\nopt_nav_viewscale=10\n"
            "opt_newnavbuttons_count=4\nopt_newnavbutton1=home\nopt_newnavbutton2=backward\n"
            "opt_newnavbutton3=forward\nopt_newnavbutton4=pause\nopt_nav_showbg=1\n"
            "opt_hidenavbar=1\nopt_nav_hideinterval=1\nopt_nav_hidefadeout=1000000\nopt_nav_fadein=1000\n"
            "opt_logo=1\nopt_logo_fn=logo\nopt_logo_pos=5\nopt_logo_size=10\n");
        TOverlaySetup s;
        s.slideRect = {0, 0, kW, kH};
        s.now = [this] { return now; };
        s.isPlaying = [] { return true; };
        s.openPicture = [](const std::u16string& name) -> OwnPtr<TImage> {
            if (name == u"logo") return test::NoisePicture(300, 150, 3, true);
            OwnPtr<TSysBitmap> b = NavSkinFixture::Picture(name);
            return b ? ImageFromBitmap(std::move(b), name) : nullptr;
        };
        s.openText = [](const std::u16string&) -> std::unique_ptr<TIniStorage> {
            return NavSkinFixture::Parse(NavSkinFixture::Text());
        };
        layer = std::make_unique<TThirdSlide>(*project->FindSection(u"main"), std::move(s));
    }
    void Frame() {
        layer->SetTime(0);
        test::DrawFrame(*drawer, slide, layer->HasContent() ? layer.get() : nullptr);
    }
    // The 8 × 8 cells the panel's screen rectangle touches.
    int PanelCells() const {
        const TRect r = layer->Panel()->ScreenRect();
        return ((r.right + 7) / 8 - r.left / 8) * ((r.bottom + 7) / 8 - r.top / 8);
    }
};

void BM_HeldFrameWithBarAndLogo(benchmark::State& state) {
    OverlayFrames f;
    if (!f.layer->Panel()) {
        state.SkipWithError("no panel");
        return;
    }
    f.Frame();
    f.Frame();
    int64_t cells = 0, frames = 0;
    for (auto _ : state) {
        f.Frame();
        cells += f.drawer->Stats().cellsRasterised;
        ++frames;
    }
    state.counters["cells_per_frame"] = double(cells) / double(frames);
}
BENCHMARK(BM_HeldFrameWithBarAndLogo)->Unit(benchmark::kMicrosecond);

// The fade-out runs for 1000 s and each frame is 100 ms on: every frame a new opacity.
void BM_PanelFadeFrame(benchmark::State& state) {
    OverlayFrames f;
    if (!f.layer->Panel()) {
        state.SkipWithError("no panel");
        return;
    }
    f.Frame();
    f.now = 2000;  // rested: the fade-out starts
    f.Frame();
    int64_t cells = 0, frames = 0, redrawn = 0, most = 0;
    for (auto _ : state) {
        f.now += 100;
        f.Frame();
        const int n = f.drawer->Stats().cellsRasterised;
        cells += n;
        ++frames;
        redrawn += n > 0;
        most = std::max<int64_t>(most, n);
    }
    // The drawer redraws when the opacity moves its 8-bit alpha: those frames redraw the panel's
    // cells and nothing else.
    state.counters["cells_per_frame"] = double(cells) / double(frames);
    state.counters["frames_redrawn"] = double(redrawn);
    state.counters["cells_max"] = double(most);
    state.counters["panel_cells"] = f.PanelCells();
    state.counters["frame_cells"] = double((OverlayFrames::kW / 8) * (OverlayFrames::kH / 8));
    state.counters["opacity"] = f.layer->PanelOpacity();
}
BENCHMARK(BM_PanelFadeFrame)->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
