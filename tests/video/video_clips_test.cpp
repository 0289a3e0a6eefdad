// Video objects across slides, through the real slide producer and its host: a clip definition
// named by several slides plays on one decoder and one time line, going on where the earlier
// slide left it (in every round of a repeating show); a file without a clip gets a decoder per
// slide; decoders go as soon as no cached slide uses them; the main video's holder reaches the
// host.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/engine_test_util.h"
#include "engine/slide_cache.h"
#include "engine/slide_producer.h"
#include "package/file_accessor.h"
#include "render/recording_drawer.h"
#include "video/vix_video.h"
#include "video_test_util.h"

namespace vix {
namespace {

using test::TScratchDir;

// Three slides ending at 1000, 2000 and 3000 ms, no transitions. `objects[i]` is slide i + 1's
// text; the main section holds the clip definitions.
std::string Project(const std::string& clips, const std::string (&objects)[3]) {
    std::string text = "[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\n"
                       "opt_synchpos3=3000\nopt_fx_enable=0\n" + clips;
    for (int i = 0; i < 3; ++i) text += "[Slide" + std::to_string(i + 1) + "]\n" + objects[i];
    return text;
}

std::string Obj(const std::string& name, const std::string& cls, const std::string& body) {
    return "object " + name + ":" + cls + "\n" + body + "end\n";
}

// "A" starts on slide 2 (StartSlideIdx 1), 200 ms into it, and plays the whole file.
const std::string kClipA = Obj("boss", "VideoBoss",
                               Obj("a", "videoclip",
                                   "ClipGUID={A}\nFileName=clip.mp4\nStartSlideIdx=1\n"
                                   "StartVIXTime=200\nDuration=0\n"));

// A 6 s clip at 25 fps made by ffmpeg in a scratch folder, and a show whose files lie there.
class ClipShow : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing: no clips";
        test::MakeClip(dir, "clip.mp4", test::PatternSource(64, 48, "25", 150),
                       "-c:v libx264 -preset veryfast -g 25 -pix_fmt yuv420p");
        m_workers = TActiveMonitor::ActiveCount();
    }
    void TearDown() override {
        producer = nullptr;
        source = nullptr;
        WaitForWorkers(m_workers);
    }
    void Open(const std::string& project) {
        auto files = MakeRef<TMappedFileSource>(dir.Path());
        auto accessor = MakeOwn<TFileAccessor>(files.get());
        TVixSource::Options options;
        options.seed = 1;
        source = MakeOwn<TVixSource>(test::ProjectText(project), options,
                                     OwnPtr<TCommonObject>(accessor.release()));
        producer = MakeOwn<TSlideProducer>(*source, MakeRef<TTiming>());
        producer->SetOutputGeometry(640, 480, TOutputFit::Inside);
    }
    static TVixVideo& Video(TSlideContainer& c, size_t i = 0) {
        auto* v = dynamic_cast<TVixVideo*>(c.Slide()->Children().at(i));
        EXPECT_NE(v, nullptr);
        return *v;
    }
    // Extractor workers end a moment after their wrapper goes.
    static bool WaitForWorkers(int32_t count) {
        for (int i = 0; i < 4000 && TActiveMonitor::ActiveCount() > count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return TActiveMonitor::ActiveCount() <= count;
    }

    TScratchDir dir{"vclips"};
    OwnPtr<TVixSource> source;
    OwnPtr<TSlideProducer> producer;
    int32_t m_workers = 0;
};

TEST_F(ClipShow, ASharedClipGoesOnWhereTheEarlierSlideLeftIt) {
    const std::string uses = Obj("v", "video", "ClipGUID={A}\n");
    Open(Project(kClipA, {"", uses, uses}));
    // Slides 2 and 3, and the same two slides of the second round.
    OwnPtr<TSlideContainer> made[6];
    for (int32_t index : {1, 2, 4, 5}) {
        made[index] = producer->ProduceContainer(index);
        ASSERT_TRUE(made[index]) << index;
    }
    TVixVideo& first = Video(*made[1]);
    ASSERT_NE(first.Clip(), nullptr);
    EXPECT_EQ(first.Clip()->guid, u"{A}");
    EXPECT_DOUBLE_EQ(first.Clip()->Duration(), 6000);
    for (int32_t index : {2, 4, 5})
        EXPECT_EQ(Video(*made[index]).Wrapper(), first.Wrapper()) << "one decoder for the clip";

    struct Case {
        int32_t index;
        double showTime, want;  // ms
    } cases[] = {
        {1, 1100, 0},    // the clip has not started: its first frame
        {1, 1200, 0},
        {1, 1700, 500},
        {1, 2000, 800},  // slide 2 at its end ...
        {2, 2000, 800},  // ... and slide 3 at its start show the same moment
        {2, 2500, 1300},
        {2, 2990, 1790},
        {4, 4500, 300},  // the second round plays it again from its first slide
        {5, 5500, 1300},
    };
    for (const Case& c : cases) {
        TVixSlide& slide = *made[c.index]->Slide();
        slide.Advance(c.showTime);
        EXPECT_DOUBLE_EQ(Video(*made[c.index]).VideoTime(), c.want)
            << "slide index " << c.index << " at " << c.showTime << " ms";
    }

    // The frames drawn are those moments' frames: 710 ms is frame 18, 910 ms frame 23.
    producer->SetExactVideoWait(10000);
    TRecordingDrawer drawer;
    for (auto [index, showTime, frame] : {std::tuple{1, 1910.0, 18}, std::tuple{2, 2110.0, 23}}) {
        TVixSlide& slide = *made[index]->Slide();
        slide.Advance(showTime);
        slide.Draw(drawer);
        EXPECT_EQ(Video(*made[index]).DrawnIndex(), frame) << "slide index " << index;
        slide.AfterDraw(drawer);
    }
}

TEST_F(ClipShow, AFileWithoutAClipHasADecoderPerSlide) {
    const std::string file = Obj("v", "video", "FileName=clip.mp4\n");
    // Also a GUID that no definition has: the object's own keys play.
    const std::string unknownGuid = Obj("w", "video", "ClipGUID={nothing}\nFileName=clip.mp4\n");
    Open(Project("", {"", file + unknownGuid, file}));
    OwnPtr<TSlideContainer> two = producer->ProduceContainer(1);
    OwnPtr<TSlideContainer> three = producer->ProduceContainer(2);
    ASSERT_TRUE(two && three);
    TVixVideo& a = Video(*two, 0);
    TVixVideo& b = Video(*two, 1);
    TVixVideo& c = Video(*three, 0);
    ASSERT_TRUE(a.Wrapper() && a.Wrapper()->HasSource());
    EXPECT_EQ(b.Clip(), nullptr);
    EXPECT_EQ(a.Wrapper(), b.Wrapper()) << "one decoder per file of a slide";
    EXPECT_NE(a.Wrapper(), c.Wrapper()) << "each slide its own time line";
    // Slide 3's object starts its own time line at its own slide's start.
    three->Slide()->Advance(2500);
    EXPECT_DOUBLE_EQ(c.VideoTime(), 500);
}

TEST_F(ClipShow, DecodersGoWhenNoCachedSlideUsesThem) {
    const std::string uses = Obj("v", "video", "ClipGUID={A}\n");
    Open(Project(kClipA, {"", uses, uses}));
    {
        TSlideCache cache(*producer, 2);
        while (cache.Update(1500)) {
        }
        EXPECT_EQ(cache.Indexes(), (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(TActiveMonitor::ActiveCount(), m_workers + 1) << "one decoder for both slides";
        // The engine stops taking slides (a seek, a stop): the cache empties while the
        // producer stays.
        cache.Clear();
        EXPECT_TRUE(WaitForWorkers(m_workers)) << "the clip's decoder outlived its slides";
    }
}

// Records what the host is told about main videos.
class MainVideoHost : public TSimpleSlideHost {
public:
    MainVideoHost() : TSimpleSlideHost(640, 480) {}
    void MainVideoFound(TVixObject& topLevel) override { told.push_back(topLevel.identity); }
    std::vector<std::u16string> told;
};

TEST(MainVideo, TheHostHearsOfTheTopLevelObjectHoldingIt) {
    const std::string objects =
        Obj("plain", "video", "") + Obj("top", "frame", Obj("inner", "frame", Obj("mv", "mainvideo", ""))) +
        Obj("alone", "mainvideo", "");
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n" + objects));
    MainVideoHost host;
    TVixSlide slide(&host, 0, VideoObjectFactories());
    slide.Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
    ASSERT_EQ(slide.Children().size(), 3u);
    EXPECT_EQ(host.told, (std::vector<std::u16string>{slide.Children()[1]->identity,
                                                      slide.Children()[2]->identity}));
}

}  // namespace
}  // namespace vix
