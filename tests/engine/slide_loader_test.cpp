// The slide loader's settings from the project, and the loader handing slide lists to an
// engine side on real threads while the show time jumps back and forth.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_events.h"
#include "engine/root_item.h"
#include "engine/slide_loader.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "engine/engine_test_util.h"

using namespace vix;

namespace {

TSlideLoaderSetup ScreenOnly(int w, int h) {
    TSlideLoaderSetup s;
    s.screenSize = [w, h] { return TPoint{w, h}; };
    return s;
}

}  // namespace

TEST(SlideLoader, WindowSettingsFromTheProject) {
    struct Case {
        const char* main;
        TPoint output;
        TWindowKind kind;
        bool framed;
        const char16_t* name;
    };
    const Case cases[] = {
        {"", {1920, 1080}, TWindowKind::FullScreen, false, u"VixShow"},
        {"opt_scr_full=1\nopt_withoutborder=0\nprojectname=P\n", {1920, 1080},
         TWindowKind::FullScreen, false, u"P"},
        {"opt_scr_full=0\nopt_scr_width=800\nopt_scr_height=600\nprojectname=P\n", {800, 600},
         TWindowKind::Borderless, false, u"P"},
        {"opt_scr_full=3\nopt_withoutborder=0\nprojectname=P\nopt_scr_caption=Caption\n",
         {640, 480}, TWindowKind::Framed, true, u"Caption"},
        {"opt_scr_full=0\nopt_withoutborder=0\nprojectname=P\n", {640, 480},
         TWindowKind::Framed, true, u"P"},  // the caption defaults to the project name
        {"opt_scr_full=0\nopt_scr_width=0\nopt_scr_height=-5\n", {640, 480},
         TWindowKind::Borderless, false, u"VixShow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.main);
        OwnPtr<TVixSource> source = test::MakeSource(std::string("[Main]\nopt_slidescount=1\n") + c.main, 3);
        auto loader = MakeOwn<TVixSlideLoader>(*source, 3, ScreenOnly(1920, 1080));
        EXPECT_EQ(loader->OutputSize(), c.output);
        EXPECT_EQ(loader->DrawWindowKind(), c.kind);
        EXPECT_EQ(loader->Framed(), c.framed);
        EXPECT_EQ(loader->ProjectName(), c.name);
    }
}

TEST(SlideLoader, CoverFillsAWideOutputAndCropsTopAndBottom) {
    OwnPtr<TVixSource> source = test::MakeSource("[Main]\nopt_slidescount=1\nopt_scr_width=800\nopt_scr_height=600\n", 3);
    auto loader = MakeOwn<TVixSlideLoader>(*source, 3, ScreenOnly(1920, 1080));
    EXPECT_EQ(loader->SlideRect(), (TRect{240, 0, 1680, 1080}));
    loader->SetCover(true);
    EXPECT_EQ(loader->SlideRect(), (TRect{0, 0, 1920, 1080}));
    EXPECT_EQ(loader->Producer().Geometry().slideHeight, 1440);
    loader->SetOutputSize(1000, 1000);
    EXPECT_EQ(loader->SlideRect(), (TRect{0, 0, 1000, 1000}));
}

namespace {

// The engine's side of the hand-over: takes each list, lets go of slides that left it (their
// drawing resources first), and draws the frame of the moment from its own thread.
class TFakeEngine : public TVixThread {
public:
    TFakeEngine() {
        drawer.onDrawStage = [](TDeviceDrawer&, TDrawItem*, TDrawStage) {};
    }
    ~TFakeEngine() override { Stop(); }

    TTiming* timing = nullptr;  // set before Start
    std::atomic<int> lists{0};
    std::atomic<int> frames{0};
    std::atomic<int> badOrder{0};
    TRecordingDrawer drawer;

protected:
    void HandleEvent(TThreadEventList&, int32_t code, bool& handled,
                     TCommonObject* payload) override {
        if (code != event_SlideList) return;
        handled = true;
        auto& data = static_cast<TSlideData&>(*payload);
        std::vector<TSlideContainer*> next(data.containers, data.containers + data.count);
        for (size_t i = 1; i < next.size(); ++i)
            if (next[i - 1]->index >= next[i]->index) ++badOrder;
        for (TSlideContainer* old : m_list)
            if (std::find(next.begin(), next.end(), old) == next.end())
                old->Slide()->ReleaseResources(drawer);
        m_list = std::move(next);
        ++lists;
    }
    void Step() override {
        Queue().Drain();
        // Touch every slide held: a freed one is a use after free under the sanitizers.
        if (m_root.Build(timing->CurrentTime(), m_list, nullptr)) ++frames;
        WaitForWork(2);
    }
    void OnStop() override {
        m_list.clear();
        TVixThread::OnStop();
    }

private:
    std::vector<TSlideContainer*> m_list;
    TVixRootItem m_root;
};

}  // namespace

TEST(SlideLoader, HandsListsToTheEngineWhileTheTimeJumpsAround) {
    const char* show =
        "[Main]\nopt_slidescount=4\nopt_synchpos1=400\nopt_synchpos2=800\nopt_synchpos3=1200\n"
        "opt_synchpos4=1600\nopt_fx_enable=1\nopt_fx_time=200\nopt_fx_eff1=1\n"
        "[Slide1]\n[Slide2]\nbstyle=1\n[Slide3]\n[Slide4]\n";
    OwnPtr<TVixSource> source = test::MakeSource(show, 3);
    std::atomic<int> prepared{0};
    TSlideLoaderSetup setup = ScreenOnly(320, 240);
    setup.onPrepared = [&](TSlideContainer& c) {
        c.Slide()->PreparationPass();
        ++prepared;
    };
    auto engine = MakeOwn<TFakeEngine>();
    setup.engineQueue = &engine->Queue();
    auto loader = MakeOwn<TVixSlideLoader>(*source, 3, setup);
    // The loader owns the shared timing; the engine side reads it as the real engine writes it.
    engine->timing = &loader->Timing();
    ASSERT_TRUE(engine->Start());
    ASSERT_TRUE(loader->Start());

    std::mt19937 random(11);
    std::uniform_real_distribution<double> jump(-1500, 2500);
    double t = 0;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        t = std::max(-100.0, t + jump(random) / 20);
        if (random() % 50 == 0) t = jump(random) + 1500;  // a seek
        loader->Timing().SetCurrentTime(t);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loader goes first: its last Send needs the engine alive.
    loader->Stop();
    engine->Stop();
    loader = nullptr;
    EXPECT_GT(engine->lists.load(), 10);
    EXPECT_GT(engine->frames.load(), 10);
    EXPECT_GT(prepared.load(), 10);
    EXPECT_EQ(engine->badOrder.load(), 0);
}
