// The engine's loop, one round at a time: a fake program clock that the engine's own sleeps
// advance, a scripted window side (status bits, size, frames recorded), and the slide loader's
// rounds run inside the loop round.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/clock.h"
#include "base/log.h"
#include "engine/vix_engine.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "support/fake_application.h"
#include "engine/engine_test_util.h"

using namespace vix;
using test::LogCatcher;
using test::TFakeApplication;

namespace {

std::atomic<uint32_t> g_now{0};

// The window side: status bits and client size as the test sets them; frames are recorded.
struct Window {
    uint32_t status = kDrawReady | kDrawActive;
    uint32_t once = kDrawReinitialised;  // bits reported by the next poll only
    TPixelSize size{640, 480};
    std::vector<double> frames;  // the slide time of each frame drawn
    std::vector<size_t> frameItems;
    int allocations = 0;
    bool throwOnPoll = false;
};

class TFakeController : public TDrawController {
public:
    TFakeController(Window& w, TDeviceDrawer& drawer) : m_w(w), m_drawer(drawer) {}
    uint32_t Status() override {
        if (m_w.throwOnPoll) throw std::runtime_error("the window went away");
        uint32_t s = m_w.status | m_w.once;
        m_w.once = 0;
        return s;
    }
    TPixelSize ClientSize() override { return m_w.size; }
    void Draw(TRootItem& root) override {
        m_w.frames.push_back(root.items.empty() ? -1 : 0);
        m_w.frameItems.push_back(root.items.size());
        m_drawer.DrawItem(root);
        // A drawer clears what it drew; the recording one does not draw through transitions.
        for (TDrawItem* item : root.items)
            if (auto* o = dynamic_cast<TVixObject*>(item)) o->ResetChanges(true);
    }

private:
    Window& m_w;
    TDeviceDrawer& m_drawer;
};

// Three slides of 1000 ms (transitions 200 ms), plus what the test adds to the main section and
// to slide 2's section.
std::string Show(const std::string& mainExtra = "", const std::string& slide2 = "") {
    return "[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
           "opt_fx_enable=1\nopt_fx_time=200\nopt_fx_eff1=1\nopt_scr_full=0\n" +
           mainExtra + "[Slide1]\n[Slide2]\n" + slide2 + "[Slide3]\n";
}

struct Rig {
    explicit Rig(const std::string& text, double at = 0, bool paused = true) {
        g_now = 1000;
        SetClockSource([] { return g_now.load(); });
        TEngineSetup setup;
        setup.allocator = [this](TAllocation& a) {
            ++window.allocations;
            a.drawer = MakeOwn<TRecordingDrawer>();
            a.drawer->onDrawStage = [](TDeviceDrawer&, TDrawItem*, TDrawStage) {};
            a.drawController = MakeOwn<TFakeController>(window, *a.drawer);
            return true;
        };
        setup.display = [] { return TPixelSize{1920, 1080}; };
        setup.sleep = [](uint32_t ms) { g_now += ms; };
        setup.inlineLoader = true;
        setup.inlineMusic = true;
        setup.sourceOptions.seed = 1;
        engine = MakeOwn<TVixEngine>(app, std::move(setup));
        engine->OnPosition = [this](TCustomVixEngine&, int32_t pos, bool end, int32_t total) {
            positions.push_back(pos);
            if (end) ++ends;
            lastTotal = total;
        };
        engine->OnEvent = [this](TCustomVixEngine&, TVixEventData& d) { events.push_back(d.kind); };
        engine->OnFirstFrame = [this](TCustomVixEngine&) { ++firstFrames; };
        engine->OpenShow(nullptr, test::ProjectText(text), at);
        if (!paused) engine->RequestPause(false);
    }
    ~Rig() {
        engine = nullptr;
        SetClockSource(nullptr);
    }
    // Loop rounds until the fake clock passed ms more (the engine's sleeps advance it).
    void RunFor(uint32_t ms) {
        uint32_t end = g_now + ms;
        while (g_now < end) engine->MainLoop();
        app.Deliver();
    }
    void Rounds(int n) {
        for (int i = 0; i < n; ++i) engine->MainLoop();
        app.Deliver();
    }
    double Now() const { return engine->CurrentTime(); }

    Window window;
    TFakeApplication app;
    OwnPtr<TVixEngine> engine;
    std::vector<int32_t> positions;
    std::vector<int32_t> events;
    int ends = 0, firstFrames = 0;
    int32_t lastTotal = 0;
};

}  // namespace

TEST(Engine, PlaysFromTheClockAndDrawsOnlyWhatChanged) {
    LogCatcher log;
    Rig rig(Show(), 0, false);
    rig.RunFor(100);
    EXPECT_TRUE(rig.engine->Active());
    EXPECT_EQ(rig.firstFrames, 1);
    rig.RunFor(1000);
    // The show time follows the program clock (the smoother passes early samples through).
    EXPECT_NEAR(rig.Now(), 1100, 30);
    EXPECT_EQ(log.Count("TVixEngine.MainLoop: SetActive(True) - Start by NewActive"), 1);
    EXPECT_EQ(log.Count("Open from new position>>>>>>>> 0"), 1);
    EXPECT_GT(log.Count(">>>>>>>>>>>>> slide list synched : "), 0);
    EXPECT_FALSE(rig.positions.empty());
    EXPECT_EQ(rig.lastTotal, 3000);

    // Paused on a still slide (no transition running): no frame without a change.
    rig.engine->RequestPause(true);
    rig.RunFor(50);
    EXPECT_FALSE(rig.engine->Active());
    size_t frames = rig.window.frames.size();
    rig.RunFor(300);
    EXPECT_EQ(rig.window.frames.size(), frames);
    // A repaint request draws again.
    rig.window.once = kDrawRepaint;
    rig.Rounds(1);
    EXPECT_EQ(rig.window.frames.size(), frames + 1);
}

TEST(Engine, SeeksWhilePausedMoveTheTimeAtOnceAndOnlyTheLastCounts) {
    LogCatcher log;
    Rig rig(Show());
    rig.RunFor(50);
    int32_t first = rig.engine->RequestSeek(1500);
    int32_t second = rig.engine->RequestSeek(2500);
    rig.Rounds(1);
    EXPECT_EQ(rig.Now(), 2500);
    EXPECT_EQ(rig.engine->ShownRequest(), second);
    EXPECT_NE(first, second);
    EXPECT_EQ(log.Count("TVixEngine: SetPosition Async"), 2);
    EXPECT_EQ(log.Count("TVixEngine: Process AsyncEvent SetPosition"), 1);
    rig.RunFor(100);
    // Frames for the new time once the loader has its slides; reports carry the new position.
    EXPECT_TRUE(rig.engine->FrameReadyForShown());
    ASSERT_FALSE(rig.positions.empty());
    EXPECT_EQ(rig.positions.back(), 2500);
    EXPECT_FALSE(rig.engine->Active());
}

TEST(Engine, ImageRequestsAtATimeStopTheClockMoveThereAndDrawOnceEach) {
    LogCatcher log;
    Rig rig(Show(), 0, false);
    rig.RunFor(100);
    ASSERT_TRUE(rig.engine->Active());
    // Forwards in small steps, across slide starts, and back again.
    for (int32_t at : {1500, 1540, 2000, 2990, 400}) {
        SCOPED_TRACE(at);
        const int drawn = log.Count("Image not Assigned");  // the recording drawer keeps no pixels
        rig.engine->RequestImageAt(at);
        rig.RunFor(100);
        EXPECT_EQ(rig.Now(), at);
        EXPECT_FALSE(rig.engine->Active());
        EXPECT_TRUE(rig.engine->Paused());
        EXPECT_EQ(log.Count("Image not Assigned") - drawn, 1);
    }
    EXPECT_EQ(log.Count("Process AsyncEvent SetPosition"), 0);
}

TEST(Engine, APauseRequestWhileAnOpenIsPendingChangesThePauseTheOpenApplies) {
    LogCatcher log;
    Rig rig(Show());
    rig.RunFor(20);
    rig.engine->RequestSeek(1200);
    rig.engine->RequestPause(false);
    rig.Rounds(1);
    EXPECT_EQ(log.Count("TVixEngine: SetPauseEvent Async: False"), 1);
    EXPECT_FALSE(rig.engine->Paused());
    rig.RunFor(200);
    EXPECT_TRUE(rig.engine->Active());
}

TEST(Engine, PauseSlidesHoldAtEveryEnd) {
    LogCatcher log;
    Rig rig(Show("opt_manualshow=1\n"), 0, false);
    rig.RunFor(1500);
    EXPECT_TRUE(rig.engine->HeldAtStop());
    EXPECT_FALSE(rig.engine->Active());
    EXPECT_EQ(rig.Now(), 1000);
    EXPECT_EQ(log.Count("Stop by Barrier"), 1);
    // The main window releases the hold (a navigation key): on to the next stop.
    rig.engine->ClearHeld();
    rig.RunFor(1500);
    EXPECT_TRUE(rig.engine->HeldAtStop());
    EXPECT_EQ(rig.Now(), 2000);
}

TEST(Engine, LoopSlidesJumpBackByTheirLoopLength) {
    // Slide 2 loops: its loop length is end - start - transition in = 1000 - 200 = 800.
    Rig rig(Show("", "UsePersonal=1\nPers_EndAction=loop\n"), 0, false);
    double highest = 0;
    for (int i = 0; i < 400 && g_now < 1000 + 4000; ++i) {
        rig.Rounds(5);
        highest = std::max(highest, rig.Now());
    }
    EXPECT_GT(highest, 1900);
    EXPECT_LT(highest, 2000 + 20) << "never past the loop slide's end";
    EXPECT_FALSE(rig.engine->HeldAtStop());
    EXPECT_TRUE(rig.engine->Active());
    EXPECT_GE(rig.Now(), 1200);
}

TEST(Engine, LoopsWithoutLengthPauseInsteadOfSpinning) {
    // A transition as long as the slide leaves no loop length.
    Rig rig("[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=1200\nopt_fx_enable=1\n"
            "opt_fx_time=200\nopt_fx_eff1=1\nopt_scr_full=0\n[Slide1]\n"
            "[Slide2]\nUsePersonal=1\nPers_EndAction=loop\n",
            0, false);
    rig.RunFor(2000);
    EXPECT_TRUE(rig.engine->HeldAtStop());
    EXPECT_EQ(rig.Now(), 1200);
}

// Once ended, the clock stays stopped: it does not start again each round only to find the end.
TEST(Engine, AShowThatDoesNotRepeatEndsOnceAtItsLength) {
    Rig rig(Show("opt_repeat=stop\n"), 0, false);
    rig.RunFor(4000);
    EXPECT_EQ(rig.Now(), 3000);
    EXPECT_EQ(rig.ends, 1);
    EXPECT_FALSE(rig.engine->Active());
    LogCatcher log;
    rig.RunFor(500);
    EXPECT_EQ(rig.ends, 1);
    EXPECT_EQ(log.Count("SetActive(True)"), 0);
    // A seek back plays again.
    rig.engine->RequestSeek(1500);
    rig.RunFor(200);
    EXPECT_TRUE(rig.engine->Active());
}

TEST(Engine, AnInactiveWindowStopsTheClockWhenTheShowSaysSo) {
    for (bool pauseWhenInactive : {true, false}) {
        SCOPED_TRACE(pauseWhenInactive);
        Rig rig(Show(pauseWhenInactive ? "" : "opt_pausewheninactive=0\n"), 0, false);
        rig.RunFor(100);
        EXPECT_TRUE(rig.engine->Active());
        rig.window.status = kDrawReady;  // deactivated
        rig.RunFor(100);
        EXPECT_EQ(rig.engine->Active(), !pauseWhenInactive);
        rig.window.status = kDrawReady | kDrawActive;
        rig.RunFor(100);
        EXPECT_TRUE(rig.engine->Active());
    }
}

TEST(Engine, AReinitialisedDeviceOfAnotherSizeReopensAtTheCurrentTime) {
    LogCatcher log;
    Rig rig(Show(), 0, false);
    rig.RunFor(600);
    rig.window.size = {800, 450};
    rig.window.once = kDrawReinitialised;
    rig.Rounds(1);
    EXPECT_EQ(log.Count("Reopen from new position>>>>>>>> "), 1);
    EXPECT_EQ(log.Count("DrawDevice Reinited (Slides:"), 2);  // the first poll's too
    EXPECT_EQ(rig.engine->Loader()->OutputSize(), (TPoint{800, 450}));
    EXPECT_EQ(rig.window.allocations, 1) << "a reopen keeps the window's drawer";
    rig.RunFor(300);
    EXPECT_TRUE(rig.engine->Active());
}

TEST(Engine, ShowsWithoutSlidesNeitherStopNorRunPrograms) {
    Rig rig("[Main]\nopt_slidescount=0\nopt_scr_full=0\n", 0, false);
    rig.RunFor(300);
    EXPECT_FALSE(rig.engine->Stops().hasStop);
    EXPECT_EQ(rig.engine->Stops().runAppSlide, TRepStopInfo::kNoSlide);
}

TEST(Engine, RunAppPointsBecomeActionsForTheMainThread) {
    Rig rig(Show("", "UsePersonal=1\nPers_RunApp=1\nRunAppFN=tool --x\n"), 0, false);
    EXPECT_EQ(rig.engine->Stops().runAppTime, 1001);
    rig.RunFor(1500);
    ASSERT_EQ(std::count(rig.events.begin(), rig.events.end(), notify_Action), 1);
    EXPECT_EQ(rig.engine->Stops().runAppTime, 4001) << "the same slide in the next round";
}

TEST(Engine, AFailingLoopEndsTheThreadAndTellsTheMainThread) {
    Rig rig(Show());
    rig.window.throwOnPoll = true;
    ASSERT_TRUE(rig.engine->Start());
    for (int i = 0; i < 500 && rig.engine->Running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_FALSE(rig.engine->Running());
    rig.app.Deliver();
    EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), notify_Failed), 1);
}

TEST(Engine, SeeksAndPausesFromAnotherThreadWhileItPlays) {
    // Real threads and the real clock: the engine, its loader, and requests from here.
    Window window;
    TFakeApplication app;
    TEngineSetup setup;
    setup.allocator = [&](TAllocation& a) {
        a.drawer = MakeOwn<TRecordingDrawer>();
        a.drawer->onDrawStage = [](TDeviceDrawer&, TDrawItem*, TDrawStage) {};
        a.drawController = MakeOwn<TFakeController>(window, *a.drawer);
        return true;
    };
    setup.display = [] { return TPixelSize{640, 480}; };
    setup.sourceOptions.seed = 2;
    auto engine = MakeOwn<TVixEngine>(app, std::move(setup));
    std::atomic<int> positions{0};
    engine->OnPosition = [&](TCustomVixEngine&, int32_t, bool, int32_t) { ++positions; };
    engine->OpenShow(nullptr, test::ProjectText(Show("opt_manualshow=0\n")), 0);
    ASSERT_TRUE(engine->Start());
    std::mt19937 random(5);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        switch (random() % 4) {
            case 0: engine->RequestSeek(int32_t(random() % 6000)); break;
            case 1: engine->RequestPause(random() % 2 == 0); break;
            case 2: engine->RequestImage(); break;
            default: break;
        }
        app.Deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 8));
    }
    engine->Stop();
    app.Deliver();
    engine = nullptr;
    EXPECT_GT(positions.load(), 0);
}

TEST(Engine, AClickOnAnObjectWithAnActionReachesTheMainThread) {
    Rig rig(Show("", "object b:box\nSize=640,480\nAction=nextslide\nend\n"));
    rig.engine->RequestSeek(1500);
    rig.RunFor(50);
    auto click = [&](uint8_t type, int32_t x, int32_t y) {
        auto m = MakeOwn<TMouseData>();
        m->x = x;
        m->y = y;
        m->button = TMouseData::kLeftButton;
        m->eventType = type;
        m->shift = type == TMouseData::kDown ? TMouseData::kLeft : 0;
        rig.engine->RequestMouse(std::move(m));
        rig.Rounds(1);
    };
    click(TMouseData::kDown, 320, 240);
    click(TMouseData::kUp, 320, 240);
    ASSERT_EQ(std::count(rig.events.begin(), rig.events.end(), notify_Action), 1);
    EXPECT_EQ(rig.engine->hover.load(), THoverKind::Other);
    // A press and a release apart from any object give nothing; outside the window neither.
    click(TMouseData::kDown, 2147483647, 2147483647);
    click(TMouseData::kUp, 2147483647, 2147483647);
    EXPECT_EQ(std::count(rig.events.begin(), rig.events.end(), notify_Action), 1);
    EXPECT_EQ(rig.engine->hover.load(), THoverKind::None);
}

namespace vix {

TEST(Engine, AShowOpenedWhilePlayingLeavesTheOldMusicUntilThePause) {
    Rig rig(Show("opt_usemusic=1\n"), 0, false);
    rig.RunFor(300);
    ASSERT_TRUE(rig.engine->Active());
    TVixMusicPlayer* first = rig.engine->Player();
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(first->OwnsSource());
    rig.engine->RequestOpen(nullptr, test::ProjectText(Show("opt_usemusic=1\nopt_syncmode=1\n")), 0);
    rig.Rounds(3);
    // Still the first show's player, now holding that show's options.
    EXPECT_EQ(rig.engine->Player(), first);
    EXPECT_TRUE(first->OwnsSource());
    EXPECT_FALSE(first->MusicSource().syncMode);
    rig.engine->RequestPause(true);
    rig.RunFor(50);
    ASSERT_NE(rig.engine->Player(), nullptr);
    EXPECT_FALSE(rig.engine->Player()->OwnsSource());
    EXPECT_TRUE(rig.engine->Player()->MusicSource().syncMode);
}

}  // namespace vix

namespace {
void SendAction(Rig& rig, uint8_t kind, std::u16string text = {}) {
    auto m = MakeOwn<TMouseData>();
    m->x = 5;
    m->y = 5;
    m->actionKind = kind;
    m->actionText = std::move(text);
    rig.engine->RequestMouse(std::move(m));
}
}  // namespace

TEST(Engine, APausingDialogHoldsTheClockAndNavigationClosesItWithItsFade) {
    Rig rig(Show() + "[dialog_help]\nDialogPause=1\nobject b:box\nSize=20,10\nend\n", 0, false);
    rig.RunFor(300);
    ASSERT_TRUE(rig.engine->Active());
    rig.engine->RequestHelp();
    rig.RunFor(50);
    ASSERT_NE(rig.engine->Overlay(), nullptr);
    EXPECT_EQ(rig.engine->Overlay()->DialogCount(), 1u);
    EXPECT_TRUE(rig.engine->dialogOpen.load());
    const double held = rig.Now();
    rig.RunFor(600);
    EXPECT_NEAR(rig.Now(), held, 1);
    EXPECT_FALSE(rig.engine->Active());
    // A dialog has no end on the time line: its objects still show long after it opened.
    TVixDialog* dialog = rig.engine->Overlay()->TopDialog();
    ASSERT_TRUE(dialog && dialog->Children().size() == 1);
    EXPECT_TRUE(dialog->Children()[0]->VisibleNow());

    rig.events.clear();
    SendAction(rig, action_NextSlide);
    rig.RunFor(100);  // fading out: still there
    EXPECT_EQ(rig.engine->Overlay()->DialogCount(), 1u);
    rig.RunFor(300);
    EXPECT_EQ(rig.engine->Overlay()->DialogCount(), 0u);
    EXPECT_FALSE(rig.engine->dialogOpen.load());
    // The navigation went on to the window, and the clock runs again.
    EXPECT_NE(std::find(rig.events.begin(), rig.events.end(), notify_Action), rig.events.end());
    rig.RunFor(300);
    EXPECT_GT(rig.Now(), held + 100);
}

TEST(Engine, OpeningADialogTwiceClosesIt) {
    LogCatcher log;
    Rig rig(Show("opt_customdialogscount=1\ncustom_dialog1=x\n") + "[dialog_1_]\n", 0, false);
    rig.RunFor(100);
    SendAction(rig, action_OpenDialog, u"x");
    rig.RunFor(50);
    EXPECT_EQ(rig.engine->Overlay()->DialogCount(), 1u);
    EXPECT_EQ(rig.engine->Overlay()->TopDialog()->name, u"x");
    // Not pausing: the show plays on.
    const double t = rig.Now();
    rig.RunFor(200);
    EXPECT_GT(rig.Now(), t + 100);
    SendAction(rig, action_OpenDialog, u"x");
    rig.RunFor(400);
    EXPECT_EQ(rig.engine->Overlay()->DialogCount(), 0u);
    // A name the show has no dialog for is logged.
    SendAction(rig, action_OpenDialog, u"nothing");
    rig.RunFor(50);
    EXPECT_EQ(rig.engine->Overlay()->DialogCount(), 0u);
    EXPECT_EQ(log.Count("Dialog not found: nothing"), 1);
    // Close with none open: the window decides.
    rig.events.clear();
    rig.engine->RequestCloseDialog();
    rig.RunFor(20);
    EXPECT_EQ(log.Count("CloseDialog: no dialog open"), 1);
}
