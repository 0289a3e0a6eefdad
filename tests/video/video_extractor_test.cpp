// The extractor's pool rules with a frame source that paints each frame's index into its luma
// plane, and can be told to fail or to hang: which slot is taken and decoded, asking ahead, the
// mended faults (a failed decode keeps the slot's frame, is not retried at once, three mark the
// source broken; a wait ends) and the wrapper's holds.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "video/extractor_wrapper.h"
#include "video/video_extractor.h"

namespace vix {
namespace {

using namespace std::chrono_literals;

struct FakeControl {
    std::mutex lock;
    std::condition_variable changed;
    std::set<int32_t> failing;  // indexes whose decode fails
    bool hang = false;          // GoToFrame blocks until cleared
    std::vector<int32_t> asked;
    bool lost = false;          // every frame object reports lost
};

class FakeSource : public TFrameSource {
public:
    FakeSource(FakeControl& control, int32_t frames, double rate = 25) : m_control(control) {
        m_info.width = 4;
        m_info.height = 2;
        m_info.frameRate = rate;
        m_info.frameCount = frames;
        for (int p = 0; p < 3; ++p) {
            m_planes[p].assign(p == 0 ? 8 : 2, 128);
            m_picture.rows[p] = m_planes[p].data();
            m_picture.strides[p] = p == 0 ? 4 : 2;
        }
        m_picture.width = 4;
        m_picture.height = 2;
    }
    bool GoToFrame(int32_t n) override {
        std::unique_lock g(m_control.lock);
        m_control.asked.push_back(n);
        m_control.changed.notify_all();
        m_control.changed.wait(g, [&] { return !m_control.hang; });
        if (m_control.failing.count(n)) return false;
        m_current = n;
        m_planes[0][0] = uint8_t(n);
        return true;
    }
    int32_t CurrentFrame() const override { return m_current; }
    const TVideoPicture* Picture() const override { return m_current >= 0 ? &m_picture : nullptr; }

private:
    FakeControl& m_control;
    std::vector<uint8_t> m_planes[3];
    TVideoPicture m_picture;
    int32_t m_current = -1;
};

// Remembers the first luma byte it was given: the index the fake source painted.
class FakeFrame : public TVideoFrame {
public:
    explicit FakeFrame(FakeControl& control) : m_control(control) {}
    bool Deliver(const TVideoPicture& p) override {
        painted = p.rows[0][0];
        NextSerial();
        return true;
    }
    bool Lost() const override {
        std::lock_guard g(m_control.lock);
        return m_control.lost;
    }
    int painted = -1;

private:
    FakeControl& m_control;
};

// The workers keep their extractors (and the fake sources using a test's control) alive until
// they end: a test waits for that before its control goes.
void WaitForWorkersBelow(int32_t count) {
    for (int i = 0; i < 20000 && TActiveMonitor::ActiveCount() > count; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_LE(TActiveMonitor::ActiveCount(), count);
}

class Extractor : public ::testing::Test {
protected:
    void SetUp() override { m_workers = TActiveMonitor::ActiveCount(); }
    RefPtr<TVixVideoExtractor> Make(int32_t frames, int slots = 2, bool loop = false) {
        auto x = MakeRef<TVixVideoExtractor>(MakeOwn<FakeSource>(control, frames), u"fake.mp4", loop);
        for (int i = 0; i < slots; ++i) x->Give({MakeOwn<FakeFrame>(control), -1});
        EXPECT_TRUE(x->StartWorker());
        return x;
    }
    void TearDown() override {
        {
            std::lock_guard g(control.lock);
            control.hang = false;
        }
        control.changed.notify_all();
        for (auto& x : made) x->RequestStop();
        made.clear();
        WaitForWorkersBelow(m_workers);
    }
    void SetFailing(std::set<int32_t> failing) {
        std::lock_guard g(control.lock);
        control.failing = std::move(failing);
    }
    static int Painted(const TFrameSlot& s) { return static_cast<FakeFrame*>(s.frame.get())->painted; }
    FakeControl control;
    std::vector<RefPtr<TVixVideoExtractor>> made;
    int32_t m_workers = 0;
};

TEST_F(Extractor, RequestWaitsForTheFrameThenTakeAsksAhead) {
    auto x = Make(100);
    made.push_back(x);
    ASSERT_TRUE(x->Request(1019, 60000));  // frame 25
    auto taken = x->Take(60, 1019);
    ASSERT_TRUE(taken);
    EXPECT_TRUE(taken->exact);
    EXPECT_EQ(taken->slot.index, 25);
    EXPECT_EQ(Painted(taken->slot), 25);
    // Asking ahead at 60 draws a second: 1019 + 16.7 ms is still frame 25, so the next one is
    // decoded without anybody asking for it (no Request: taking asked).
    x->Give(std::move(taken->slot));
    for (int i = 0; i < 6000 && x->Wanted() != TVixVideoExtractor::kNone; ++i)
        std::this_thread::sleep_for(10ms);
    taken = x->Take(0, 1059);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->slot.index, 26);
    x->Give(std::move(taken->slot));
}

// A slide being prepared asks before the first draw has made any frame objects: the worker
// decodes the frame into the source meanwhile, and the first slot given only takes a copy.
TEST_F(Extractor, TheWantedFrameIsDecodedBeforeThereIsASlotForIt) {
    auto x = Make(100, 0);
    made.push_back(x);
    EXPECT_FALSE(x->Request(400, 0));  // frame 10
    {
        std::unique_lock g(control.lock);
        ASSERT_TRUE(control.changed.wait_for(g, 20s, [&] { return !control.asked.empty(); }));
        EXPECT_EQ(control.asked.front(), 10);
    }
    x->Give({MakeOwn<FakeFrame>(control), -1});
    ASSERT_TRUE(x->Request(400, 60000));
    auto taken = x->Take(0, 400);
    ASSERT_TRUE(taken);
    EXPECT_EQ(Painted(taken->slot), 10);
    x->Give(std::move(taken->slot));
}

TEST_F(Extractor, TakeGivesTheClosestFrameBelowOnATie) {
    auto x = MakeRef<TVixVideoExtractor>(MakeOwn<FakeSource>(control, 100), u"fake.mp4");
    // No worker: the pool is arranged by hand.
    for (int32_t idx : {10, 14, -1}) x->Give({MakeOwn<FakeFrame>(control), idx});
    struct Case {
        double ms;
        int32_t want;
        bool exact;
    } cases[] = {{480, 10, false}, {560, 14, true}, {1000, 14, false}, {0, 10, false}};
    for (const Case& c : cases) {
        auto taken = x->Take(0, c.ms);
        ASSERT_TRUE(taken);
        EXPECT_EQ(taken->slot.index, c.want) << c.ms;
        EXPECT_EQ(taken->exact, c.exact) << c.ms;
        x->Give(std::move(taken->slot));
    }
    // At 12 both are 2 away: the lower one.
    auto taken = x->Take(0, 480);
    EXPECT_EQ(taken->slot.index, 10);
    EXPECT_EQ(x->Wanted(), 11);  // asked ahead
    x->Give(std::move(taken->slot));
}

TEST_F(Extractor, AFailedDecodeKeepsTheSlotsFrameAndIsNotRetriedAtOnce) {
    auto x = Make(100);
    made.push_back(x);
    ASSERT_TRUE(x->Request(0, 60000));
    SetFailing({50});
    EXPECT_FALSE(x->Request(2000, 60000));  // frame 50 fails: the wait ends anyway
    EXPECT_FALSE(x->Broken());
    // Asking for 50 again does not decode it again until another frame was wanted.
    size_t asked;
    {
        std::lock_guard g(control.lock);
        asked = control.asked.size();
    }
    EXPECT_FALSE(x->Request(2000, 50));
    {
        std::lock_guard g(control.lock);
        EXPECT_EQ(control.asked.size(), asked);
    }
    // Nothing holds 50; the old frames still hold their own indexes and pixels. (Taking asks
    // ahead for another frame, which lifts the block.)
    auto taken = x->Take(0, 2000);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->slot.index, Painted(taken->slot));
    EXPECT_NE(taken->slot.index, 50);
    x->Give(std::move(taken->slot));
    ASSERT_TRUE(x->Request(400, 60000));
    SetFailing({});
    EXPECT_TRUE(x->Request(2000, 60000));
}

TEST_F(Extractor, ThreeFailuresInARowMarkTheSourceBroken) {
    auto x = Make(100);
    made.push_back(x);
    ASSERT_TRUE(x->Request(0, 60000));
    SetFailing({10, 20, 30, 40});
    for (double ms : {400.0, 800.0}) EXPECT_FALSE(x->Request(ms, 60000));
    EXPECT_FALSE(x->Broken());
    EXPECT_FALSE(x->Request(1200, 60000));
    EXPECT_TRUE(x->Broken());
    EXPECT_FALSE(x->Request(1600, 60000));  // returns at once: nothing decodes any more
    auto taken = x->Take(0, 1600);
    ASSERT_TRUE(taken);  // the last good frame stays
    EXPECT_EQ(taken->slot.index, 0);
    x->Give(std::move(taken->slot));
}

TEST_F(Extractor, AWaitForAHangingDecoderEnds) {
    auto x = Make(100);
    made.push_back(x);
    ASSERT_TRUE(x->Request(0, 60000));
    {
        std::lock_guard g(control.lock);
        control.hang = true;
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(x->Request(2000, 200));
    // Generous: a loaded machine; the point is that it ends while the decoder never does.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    // Take still gives the frame it has meanwhile.
    auto taken = x->Take(0, 2000);
    ASSERT_TRUE(taken);
    x->Give(std::move(taken->slot));
}

TEST_F(Extractor, LostFramesAreDecodedAgain) {
    auto x = Make(100);
    made.push_back(x);
    ASSERT_TRUE(x->Request(400, 60000));
    {
        std::lock_guard g(control.lock);
        control.lost = true;
        control.asked.clear();
    }
    x->Request(400, 0);  // empties the lost slots and wants 10 again
    {
        std::lock_guard g(control.lock);
        control.lost = false;
    }
    EXPECT_TRUE(x->Request(400, 60000));
    std::lock_guard g(control.lock);
    EXPECT_FALSE(control.asked.empty());
}

TEST_F(Extractor, LoopWrapsAndTheEndHolds) {
    auto loop = MakeRef<TVixVideoExtractor>(MakeOwn<FakeSource>(control, 100), u"a", true);
    auto hold = MakeRef<TVixVideoExtractor>(MakeOwn<FakeSource>(control, 100), u"b", false);
    EXPECT_EQ(loop->FrameAt(4400), 10);
    EXPECT_EQ(hold->FrameAt(4400), 99);
    // Asking ahead from the last frame: wraps with loop, stays without.
    loop->Give({MakeOwn<FakeFrame>(control), 99});
    hold->Give({MakeOwn<FakeFrame>(control), 99});
    auto a = loop->Take(0, 3960);
    auto b = hold->Take(0, 3960);
    EXPECT_EQ(loop->Wanted(), 0);
    EXPECT_EQ(hold->Wanted(), TVixVideoExtractor::kNone);
    loop->Give(std::move(a->slot));
    hold->Give(std::move(b->slot));
}

TEST(ExtractorWrapper, HoldsOneFrameAcrossDrawsAndGivesItBackWithTheLastRelease) {
    FakeControl control;
    const int32_t workers = TActiveMonitor::ActiveCount();
    auto w = MakeRef<TExtractorWrapper>(u"fake.mp4", false);
    ASSERT_TRUE(w->Open(MakeOwn<FakeSource>(control, 100)));
    EXPECT_DOUBLE_EQ(w->DurationMs(), 4000);
    w->EnsureFrames([&](int32_t, int32_t) { return MakeOwn<FakeFrame>(control); });
    w->EnsureFrames([&](int32_t, int32_t) -> OwnPtr<TVideoFrame> {
        ADD_FAILURE() << "frames are made once";
        return nullptr;
    });
    EXPECT_EQ(w->Extractor()->PoolSize(), 2);
    TVideoFrame* first = w->TakeFrame(60, 400, 200, 60000);  // exact: waits for frame 10
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(w->HeldIndex(), 10);
    EXPECT_EQ(static_cast<FakeFrame*>(first)->painted, 10);
    EXPECT_EQ(w->TakeFrame(60, 440, 200), first);  // a second draw while held
    // The worker may be decoding ahead into the other slot for a moment: wait until it is back.
    auto settled = [&](int32_t want) {
        for (int i = 0; i < 2000 && w->Extractor()->PoolSize() != want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return w->Extractor()->PoolSize();
    };
    EXPECT_EQ(settled(1), 1);
    w->ReleaseFrame();
    EXPECT_EQ(settled(1), 1);
    w->ReleaseFrame();
    EXPECT_EQ(settled(2), 2);
    EXPECT_EQ(w->HeldIndex(), -1);
    w.reset();
    WaitForWorkersBelow(workers);
}

TEST(VideoClip, DurationAndStartFollowTheFile) {
    struct Case {
        double value, file, duration, start;
    } cases[] = {{5000, 10000, 5000, 5000}, {0, 10000, 10000, 0}, {-1, 10000, 10000, 0},
                 {20000, 10000, 10000, 0}, {10000, 10000, 10000, 10000}, {NAN, 10000, 10000, 0}};
    for (const Case& c : cases) {
        TVideoClip2 clip;
        clip.SetDuration(c.value, c.file);
        clip.SetStartVideoTime(c.value, c.file);
        EXPECT_EQ(clip.Duration(), c.duration) << c.value;
        EXPECT_EQ(clip.StartVideoTime(), c.start) << c.value;
    }
}

}  // namespace
}  // namespace vix
