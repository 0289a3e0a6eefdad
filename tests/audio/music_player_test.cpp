// The music player in the deterministic harness: player, loader, refills, clock polls and the
// killer run as steps on one thread with a fake tick and the virtual device (every 10 ms: tick,
// 441 frames mixed, refill, poll, player step, loader step), and the captured output is checked
// against the show's time line. Then one real-thread run for the race detector.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/music_player.h"
#include "audio/virtual_device.h"
#include "audio_test_util.h"
#include "base/clock.h"
#include "base/strings.h"
#include "music_test_util.h"
#include "package/file_accessor.h"

namespace vix {
namespace {

using test::Frames16;
using test::Pcm;
using test::ShowText;
using test::WaveFile;

constexpr double kFramesPerMs = 44.1;

// 16-bit stereo WAV of `ms`: left counts frames (mod 30000), right holds `right`.
std::string CounterWave(int ms, int16_t right = 0) {
    return WaveFile(Pcm(2, 44100, 16), Frames16(size_t(ms * kFramesPerMs), [right](size_t i) {
                        return std::pair<int, int>{int(i % 30000), right};
                    }));
}
// Left silent, right a constant.
std::string ToneWave(int ms, int16_t right) {
    return WaveFile(Pcm(2, 44100, 16), Frames16(size_t(ms * kFramesPerMs), [right](size_t) {
                        return std::pair<int, int>{0, right};
                    }));
}

std::atomic<uint32_t> g_tick{0};

struct Harness {
    Harness(const std::string& text, const std::map<std::string, std::string>& files, bool withDevice = true) {
        g_tick = 1000;
        SetClockSource([] { return g_tick.load(); });
        src = new TMemoryFileSource;
        for (const auto& [name, bytes] : files) src->entries[FromUtf8(name)] = bytes;
        auto accessor = MakeOwn<TFileAccessor>(src);
        src->_Release();  // the accessor holds it
        source = test::SourceOf(text, OwnPtr<TCommonObject>(accessor.release()));
        TMusicPlayerSetup setup;
        setup.seed = 9;
        if (withDevice)
            setup.soundPlayer = [this] {
                auto d = MakeOwn<TVirtualDevice>();
                device = d.get();
                auto p = MakeOwn<TMusicPlayerClass>(std::move(d));
                p->SetReleaseWaitMs(0);
                sound = p.get();
                return OwnPtr<TMusicPlayer>(p.release());
            };
        player = MakeOwn<TVixMusicPlayer>(source.get(), false, setup);
    }
    ~Harness() {
        player = nullptr;
        source = nullptr;
        SetClockSource(nullptr);
    }
    void Step() {
        g_tick += 10;
        if (device) {
            std::vector<int16_t> part = device->Advance(10);
            out.insert(out.end(), part.begin(), part.end());
            sound->Killer().Sweep();
        }
        player->StepOnce();
        player->Loader().StepOnce();
    }
    void Run(int ms) {
        for (int t = 0; t < ms; t += 10) Step();
    }
    // The output frame index of a show time while the clock runs: the clock counts the frames
    // mixed since it was made, so now is the frame count, and the show time is the position.
    double FrameOf(double showMs) const { return (double(Frames()) / kFramesPerMs - player->Position() + showMs) * kFramesPerMs; }
    size_t Frames() const { return out.size() / 2; }
    int16_t Left(size_t f) const { return out[2 * f]; }
    int16_t Right(size_t f) const { return out[2 * f + 1]; }
    // First frame from `from` on whose channel is not silent; npos when none.
    size_t FirstSound(size_t from, bool right) const {
        for (size_t f = from; f < Frames(); ++f)
            if ((right ? Right(f) : Left(f)) != 0) return f;
        return std::string::npos;
    }
    bool Silent(size_t from, size_t to, bool right) const {
        for (size_t f = from; f < std::min(to, Frames()); ++f)
            if ((right ? Right(f) : Left(f)) != 0) return false;
        return true;
    }

    TMemoryFileSource* src;
    OwnPtr<TVixSource> source;
    TVirtualDevice* device = nullptr;
    TMusicPlayerClass* sound = nullptr;
    OwnPtr<TVixMusicPlayer> player;
    std::vector<int16_t> out;
};

// Frames between two counter values, taken the short way round the 30000 cycle.
int CounterDistance(int from, int to) {
    int d = ((to - from) % 30000 + 30000) % 30000;
    return d > 15000 ? d - 30000 : d;
}

std::vector<double> Onsets() {
    // Six 2 s slides, each with a half-second tone.
    std::vector<std::string> slides(6, "Sound=beep.wav\nSoundLength=500\n");
    Harness h(ShowText({2000, 2000, 2000, 2000, 2000, 2000}, "opt_usemusic=1\nopt_syncmode=1\nopt_repeat=close\n",
                       slides),
              {{"beep.wav", ToneWave(500, 8000)}});
    h.Run(200);  // loaded, paused
    h.player->PostRun(true);
    h.Run(12500);
    std::vector<double> onsets;
    for (int k = 0; k < 6; ++k) {
        const double slideFrame = h.FrameOf(k * 2000.0);
        const size_t f = h.FirstSound(size_t(std::max(0.0, slideFrame - 4410)), true);
        onsets.push_back(f == std::string::npos ? 1e9 : (double(f) - slideFrame) / kFramesPerMs);
    }
    return onsets;
}

TEST(MusicPlayer, SlideSoundsStartWithTheirSlidesNeverEarly) {
    const std::vector<double> first = Onsets();
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_GE(first[k], 0) << "slide " << k + 1;
        EXPECT_LE(first[k], 30) << "slide " << k + 1;
    }
    EXPECT_EQ(Onsets(), first);  // the same on every run
}

TEST(MusicPlayer, ASeekIntoASlideSoundPlaysItFromThereToItsEnd) {
    test::AudioLog log;
    Harness h(ShowText({30000, 30000, 30000}, "opt_usemusic=1\nopt_syncmode=1\n",
                       {"", "", "Sound=talk.wav\nSoundLength=20000\n"}),
              {{"talk.wav", CounterWave(20000)}});
    h.Run(50);
    h.player->Seek(-1, 65000);
    EXPECT_EQ(log.Count("New Comment params 65000 5000"), 1);
    h.Run(100);
    EXPECT_TRUE(h.player->Ready());
    h.player->PostRun(true);
    h.Run(16000);
    const size_t onset = h.FirstSound(size_t(h.FrameOf(65000) - 441), false);
    ASSERT_NE(onset, std::string::npos);
    // Past the fade-in the counter tells the file position: 5 s in.
    const size_t at = onset + 1000;
    const int expected = int((220500 + (at - onset)) % 30000);
    EXPECT_LE(std::abs(CounterDistance(expected, h.Left(at))), 441);
    // It ends at 80 s of show time (10 ms early, then a 10 ms fade).
    EXPECT_FALSE(h.Silent(size_t(h.FrameOf(79900)), size_t(h.FrameOf(79950)), false));
    EXPECT_TRUE(h.Silent(size_t(h.FrameOf(80030)), size_t(h.FrameOf(81000)), false));
}

TEST(MusicPlayer, InSyncModeAPauseStopsSlideSoundAndMusicAndARunResumesBoth) {
    Harness h(ShowText({20000}, "opt_usemusic=1\nopt_syncmode=1\nopt_music_count=1\nopt_music1=bg.wav\n"
                                "opt_lengthlist1=20000\n",
                       {"Sound=talk.wav\nSoundLength=20000\n"}),
              {{"bg.wav", CounterWave(20000)}, {"talk.wav", ToneWave(20000, 5000)}});
    h.Run(100);
    h.player->PostRun(true);
    h.Run(2000);
    const size_t pausedAt = h.Frames();
    const int before = h.Left(pausedAt - 4410);  // 100 ms before the pause
    h.player->PostRun(false);
    h.Run(1000);
    const size_t resumedAt = h.Frames();
    h.player->PostRun(true);
    h.Run(1000);
    // Silent once the step saw the pause (10 ms), the 25 ms already queued ahead of a re-render
    // played, and the 10 ms fade-out ran.
    const size_t quiet = pausedAt + size_t(50 * kFramesPerMs);
    EXPECT_TRUE(h.Silent(quiet, resumedAt, false)) << "music plays on while paused";
    EXPECT_TRUE(h.Silent(quiet, resumedAt, true)) << "the slide sound plays on while paused";
    const size_t backLeft = h.FirstSound(resumedAt, false), backRight = h.FirstSound(resumedAt, true);
    ASSERT_NE(backLeft, std::string::npos);
    ASSERT_NE(backRight, std::string::npos);
    EXPECT_LE(double(backLeft - resumedAt) / kFramesPerMs, 40);
    EXPECT_LE(double(backRight - resumedAt) / kFramesPerMs, 40);
    // 100 ms of playing lie between the two reads; the music lost or skipped at most 40 ms.
    const int after = h.Left(backLeft + 4410);
    const int played = 2 * 4410;
    EXPECT_LE(std::abs(CounterDistance(before, after) - played), int(40 * kFramesPerMs));
}

TEST(MusicPlayer, WithoutSyncASeekLeavesTheMusicPlaying) {
    Harness h(ShowText({20000}, "opt_usemusic=1\nopt_music_count=1\nopt_music1=bg.wav\nopt_lengthlist1=20000\n"),
              {{"bg.wav", CounterWave(20000)}});
    h.Run(100);
    h.player->PostRun(true);
    h.Run(1000);
    const size_t seekAt = h.Frames();
    h.player->Seek(-1, 10000);
    h.Run(300);
    h.player->PostRun(true);
    h.Run(300);
    // Not one frame lost or repeated around the seek.
    for (size_t f = seekAt - 4410; f + 1 < h.Frames(); ++f)
        ASSERT_EQ(CounterDistance(h.Left(f), h.Left(f + 1)), 1) << "frame " << f;
}

TEST(MusicPlayer, ARepeatingSyncShowStartsTheMusicAgainEveryRound) {
    test::AudioLog log;
    Harness h(ShowText({1000, 1000, 1000}, "opt_usemusic=1\nopt_syncmode=1\nopt_music_count=1\nopt_music1=bg.wav\n"
                                           "opt_lengthlist1=3000\n"),
              {{"bg.wav", CounterWave(3000)}});
    h.Run(100);
    h.player->PostRun(true);
    h.Run(10000);
    const std::string all = log.mem->Contents();
    std::vector<double> starts;
    const std::string key = "Sequence started at abs Time ";
    for (size_t at = all.find(key); at != std::string::npos; at = all.find(key, at + 1))
        starts.push_back(std::stod(all.substr(at + key.size())));
    for (double round : {3000.0, 6000.0, 9000.0})
        EXPECT_EQ(std::count_if(starts.begin(), starts.end(), [&](double t) { return t >= round && t < round + 20; }), 1)
            << "round at " << round;
    // The music restarts from its beginning at every round.
    const size_t f = size_t(h.FrameOf(6000)) + 2000;
    EXPECT_LE(std::abs(CounterDistance(2000, h.Left(f))), 700);
}

TEST(MusicPlayer, EntriesWhoseTimeHasPassedAreNeverOpened) {
    Harness h(ShowText({40000}, "opt_usemusic=1\nopt_syncmode=1\nopt_repeatmusic=0\nopt_music_count=3\n"
                                "opt_music1=a.wav\nopt_lengthlist1=10000\nopt_music2=b.wav\nopt_lengthlist2=10000\n"
                                "opt_music3=c.wav\nopt_lengthlist3=10000\n"),
              {{"a.wav", CounterWave(10000)}, {"b.wav", CounterWave(10000)}, {"c.wav", CounterWave(10000)}});
    h.player->Seek(-1, 25000);
    h.Run(100);
    h.player->PostRun(true);
    h.Run(1000);
    std::lock_guard g(h.src->Lock());
    EXPECT_EQ(h.src->opened[u"b.wav"], 0);
    EXPECT_GE(h.src->opened[u"c.wav"], 1);
}

TEST(MusicPlayer, WithoutADeviceTheClockRunsOnTheTickAndIsReady) {
    test::AudioLog log;
    Harness h(ShowText({5000}, "opt_usemusic=1\nopt_music_count=1\nopt_music1=bg.wav\nopt_lengthlist1=5000\n",
                       {"Sound=bg.wav\nSoundLength=5000\n"}),
              {{"bg.wav", CounterWave(5000)}}, false);
    h.Run(50);
    EXPECT_TRUE(h.player->Ready());
    h.player->PostRun(true);
    h.Run(1000);
    EXPECT_EQ(h.player->Position(), 1000);
    EXPECT_TRUE(h.player->Ready());
    EXPECT_EQ(h.player->GetVolume(), 0.0f);
}

TEST(MusicPlayer, ADeviceThatCannotOpenLeavesOneLogLine) {
    test::AudioLog log;
    auto source = test::SourceOf(ShowText({1000}, "opt_usemusic=1\n"));
    TMusicPlayerSetup setup;
    setup.soundPlayer = []() -> OwnPtr<TMusicPlayer> { throw std::runtime_error("no audio: nothing here"); };
    {
        TVixMusicPlayer player(source.get(), false, setup);
        EXPECT_EQ(player.SoundPlayer(), nullptr);
        EXPECT_TRUE(player.Ready());
    }
    EXPECT_EQ(log.Count("Music: no audio: nothing here; the show plays silently"), 1);
    EXPECT_EQ(log.Count("silently"), 1);
}

TEST(MusicPlayer, DamagedMusicFinishesInBoundedSteps) {
    struct Case {
        const char* what;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"a repeating list without length", ShowText({5000}, "opt_usemusic=1\nopt_music_count=1\nopt_music1=a.wav\n")},
        {"a list of zero-length entries",
         ShowText({5000}, "opt_usemusic=1\nopt_repeatmusic=0\nopt_music_count=2\nopt_music1=a.wav\nopt_music2=a.wav\n")},
        {"no slide infos in sync mode", ShowText({5000}, "opt_usemusic=0\nopt_syncmode=1\n")},
        {"a show without length",
         "[Main]\nopt_slidescount=2\nopt_synchpos1=0\nopt_synchpos2=0\nopt_usemusic=1\nopt_syncmode=1\n"
         "opt_music_count=1\nopt_music1=a.wav\nopt_lengthlist1=1000\n[Slide1]\nSound=a.wav\nSoundLength=100\n[Slide2]\n"},
        // Two million entries lie before the seek's: none of them is walked through.
        {"far into a repeating list",
         ShowText({5000}, "opt_usemusic=1\nopt_syncmode=1\nopt_music_count=1\nopt_music1=a.wav\nopt_lengthlist1=1000\n")},
    };
    for (const Case& c : cases) {
        Harness h(c.text, {{"a.wav", CounterWave(1000)}});
        h.player->PostRun(true);
        h.Run(200);
        h.player->Seek(-1, 2000000000);
        h.player->PostRun(true);
        h.Run(200);
        EXPECT_TRUE(h.player->Ready()) << c.what;
        EXPECT_GT(h.player->Position(), 2000000000 + 100) << c.what;
    }
}

// Real threads: the player, its loader, the WAV sink's mixer, and seeks and pauses from here.
TEST(MusicPlayerThreads, SeeksAndPausesWhilePlayingOnRealThreads) {
    SetClockSource(nullptr);
    const std::string path = (std::filesystem::temp_directory_path() / "vix_music_threads.wav").string();
    auto* src = new TMemoryFileSource;
    src->entries[u"bg.wav"] = CounterWave(4000);
    src->entries[u"talk.wav"] = ToneWave(1500, 3000);
    auto accessor = MakeOwn<TFileAccessor>(src);
    src->_Release();
    auto source = test::SourceOf(ShowText({2000, 2000, 2000}, "opt_usemusic=1\nopt_syncmode=1\nopt_music_count=1\n"
                                                              "opt_music1=bg.wav\nopt_lengthlist1=4000\n",
                                          {"Sound=talk.wav\nSoundLength=1500\n", "", "Sound=talk.wav\nSoundLength=1500\n"}),
                                 OwnPtr<TCommonObject>(accessor.release()));
    TMusicPlayerSetup setup;
    setup.soundPlayer = [&] { return OwnPtr<TMusicPlayer>(new TMusicPlayerClass(MakeOwn<TWavSinkDevice>(path))); };
    auto player = MakeOwn<TVixMusicPlayer>(source.get(), false, setup);
    ASSERT_TRUE(player->Start());
    std::mt19937 random(3);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        switch (random() % 3) {
            case 0: player->Seek(-1, double(random() % 6000)); break;
            case 1: player->PostRun(random() % 4 != 0); break;
            default: player->SetStopTime(double(random() % 20000)); break;
        }
        const double p = player->Position();
        EXPECT_TRUE(std::isfinite(p));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 40));
    }
    player = nullptr;
    source = nullptr;
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace vix
