// Two clips decoding on their extractors while the engine draws them with the software drawer on
// its own thread, and this thread seeks, pauses and asks for pictures at random for 10 s. Meant
// for the ThreadSanitizer build (where a report fails the run); elsewhere it checks that nothing
// hangs and that the frames drawn show the clips.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine_events.h"
#include "engine/vix_engine.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/fake_application.h"
#include "video/video_test_util.h"

namespace vix {
namespace {

constexpr int32_t kWidth = 320, kHeight = 240;

// Draws each frame into the drawer's memory output; nothing is presented.
class TMemoryController : public TDrawController {
public:
    explicit TMemoryController(TDeviceDrawer& drawer) : m_drawer(drawer) {}
    uint32_t Status() override { return kDrawReady | kDrawActive; }
    TPixelSize ClientSize() override { return {kWidth, kHeight}; }
    void Draw(TRootItem& root) override { m_drawer.DrawItem(root); }

private:
    TDeviceDrawer& m_drawer;
};

// A video object of `file` at (x, y), 160x120.
std::string Video(const std::string& file, int x, int y) {
    return "object v:video\nFileName=" + file + "\nPosition=" + std::to_string(x) + "," +
           std::to_string(y) + "\nSize=160,120\nAntialiasedBorder=0\nend\n";
}

TEST(VideoThreads, TwoClipsDecodeWhileTheEngineDrawsSeeksAndPauses) {
    if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    test::TScratchDir dir("video-threads");
    // Two codecs, so that both decoders' threads run: H.264 (with B-frames) and MPEG-4 Part 2.
    const std::string a = test::MakeClip(dir, "a.mp4", test::PatternSource(160, 120, "25", 300),
                                         "-c:v libx264 -preset veryfast -bf 2 -g 50 -pix_fmt yuv420p");
    const std::string b = test::MakeClip(dir, "b.avi", test::PatternSource(160, 120, "25", 300),
                                         "-c:v mpeg4 -g 30");
    auto source = MakeRef<TMemoryFileSource>();
    source->entries[u"a.mp4"] = dir.Read("a.mp4");
    source->entries[u"b.avi"] = dir.Read("b.avi");
    ASSERT_FALSE(source->entries[u"a.mp4"].empty());
    ASSERT_FALSE(source->entries[u"b.avi"].empty());

    // Three slides of 4 s with fades; both clips on each, so slide changes open and release
    // wrappers while the clips play.
    const std::string slide = Video("a.mp4", -80, 0) + Video("b.avi", 80, 0);
    const std::string text =
        "[Main]\nopt_slidescount=3\nopt_synchpos1=4000\nopt_synchpos2=8000\nopt_synchpos3=12000\n"
        "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1\nopt_manualshow=0\nopt_scr_full=0\n"
        "opt_scr_width=320\nopt_scr_height=240\n[Slide1]\n" + slide + "[Slide2]\n" + slide +
        "[Slide3]\n" + slide;
    auto ini = MakeOwn<TIniFile>();
    ASSERT_TRUE(ini->LoadFromMemory(text));

    test::TFakeApplication app;
    TEngineSetup setup;
    setup.allocator = [](TAllocation& alloc) {
        auto drawer = MakeOwn<TAffinnDrawer>();
        AttachToMemory(*drawer, kWidth, kHeight);
        alloc.drawController = MakeOwn<TMemoryController>(*drawer);
        alloc.drawer = std::move(drawer);
        return true;
    };
    setup.display = [] { return TPixelSize{kWidth, kHeight}; };
    setup.requestedSize = {kWidth, kHeight};
    setup.sourceOptions.seed = 4;
    auto engine = MakeOwn<TVixEngine>(app, std::move(setup));
    std::atomic<int> positions{0};
    int images = 0, varied = 0;
    engine->OnPosition = [&](TCustomVixEngine&, int32_t, bool, int32_t) { ++positions; };
    engine->OnEvent = [&](TCustomVixEngine&, TVixEventData& d) {
        if (d.kind != notify_Image || !d.ownedObject) return;
        auto* image = dynamic_cast<TBitmap*>(d.ownedObject.get());
        if (!image || image->Width() <= 0 || image->Height() <= 0) return;
        ++images;
        // A decoded pattern differs from pixel to pixel; an empty slide or a placeholder does not
        // along the middle row through both clips.
        std::vector<uint32_t> row(size_t(image->Width()));
        image->GetPixels32(row.data(), row.size(), 0, image->Width(), image->Height() / 2, 0);
        int changes = 0;
        for (int32_t x = 1; x < image->Width(); ++x) changes += (row[x] & 0xFFFFFF) != (row[x - 1] & 0xFFFFFF);
        if (changes > image->Width() / 4) ++varied;
    };
    auto accessor = MakeOwn<TFileAccessor>(source.get());
    engine->OpenShow(std::move(accessor), OwnPtr<TIniStorage>(ini.release()), 0);
    engine->RequestPause(false);
    ASSERT_TRUE(engine->Start());

    std::mt19937 random(11);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        switch (random() % 6) {
            case 0: engine->RequestSeek(int32_t(random() % 12000)); break;
            case 1: engine->RequestPause(random() % 3 == 0); break;
            case 2: engine->RequestImage(); break;
            default: break;
        }
        app.Deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(10 + random() % 40));
    }
    // Settle on a still frame inside slide 2 and take its picture.
    engine->RequestPause(true);
    engine->RequestSeek(6000);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    engine->RequestImage();
    for (int i = 0; i < 300 && images == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.Deliver();
    }
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        app.Deliver();
    }
    engine->Stop();
    app.Deliver();
    engine = nullptr;
    EXPECT_GT(positions.load(), 0);
    EXPECT_GT(images, 0);
    EXPECT_GT(varied, 0) << "no picture showed the clips";
}

}  // namespace
}  // namespace vix
