// The real SDL path: a five-second tone played by a channel through SDL's disk driver, measured
// in the file SDL wrote (length and frequency from the samples themselves), and the report of a
// device that is not there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "audio/channels.h"
#include "audio/sdl/sdl_audio.h"
#include "support/scratch.h"
#include "../audio_test_util.h"

namespace vix {
namespace {

std::string ToneWave(double freq, double seconds, int16_t amp) {
    return test::WaveFile(test::Pcm(2, 44100, 16),
                          test::Frames16(size_t(seconds * 44100), [&](size_t i) {
                              const auto v = int16_t(
                                  std::lround(amp * std::sin(2 * M_PI * freq * double(i) / 44100)));
                              return std::pair(v, v);
                          }));
}

struct EnvGuard {
    EnvGuard(const char* name, const std::string& value) : name(name) {
        if (const char* old = getenv(name)) had = true, before = old;
        setenv(name, value.c_str(), 1);
    }
    ~EnvGuard() {
        if (had)
            setenv(name, before.c_str(), 1);
        else
            unsetenv(name);
    }
    const char* name;
    bool had = false;
    std::string before;
};

TEST(SDLAudio, AFiveSecondToneLastsFiveSecondsAtItsFrequency) {
    test::TScratchDir dir("sdlaudio");
    const std::string out = dir.File("disk.raw");
    EnvGuard driver("SDL_AUDIODRIVER", "disk");
    EnvGuard file("SDL_DISKAUDIOFILE", out);
    const std::string tone = ToneWave(440, 5.0, 12000);
    {
        auto dev = MakeOwn<TSDLAudioDevice>();
        if (!dev->IsAvailable()) GTEST_SKIP() << "SDL's disk audio driver is not available: " << dev->Failure();
        TMusicPlayerClass player(std::move(dev));
        player.SetStreamOpener([&](std::u16string_view) -> OwnPtr<TStream> {
            auto s = MakeOwn<TMemoryStream>();
            s->WriteBuffer(tone.data(), tone.size());
            s->SetPosition(0);
            return s;
        });
        TChannelMusic* ch = static_cast<TChannelMusic*>(player.CreateChannel(u"tone.wav", -1));
        ASSERT_NE(ch, nullptr);
        ASSERT_TRUE(ch->Play(0));
        // The instance goes once the sound has ended and its queued audio has played.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ch->InstanceCount() > 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(ch->InstanceCount(), 0u);
    }
    const std::string raw = dir.Read("disk.raw");
    std::vector<int16_t> s(raw.size() / 2);
    std::memcpy(s.data(), raw.data(), s.size() * 2);
    ASSERT_GT(s.size(), 2u * 44100 * 5);
    // The tone: from the first to the last frame that is not silent.
    size_t first = SIZE_MAX, last = 0;
    for (size_t m = 0; m < s.size() / 2; ++m) {
        if (std::abs(s[2 * m]) > 50) first = std::min(first, m), last = m;
    }
    ASSERT_NE(first, SIZE_MAX);
    const double seconds = double(last - first + 1) / 44100;
    EXPECT_NEAR(seconds, 5.0, 0.030);
    // Frequency from the rising zero crossings inside the tone.
    int crossings = 0;
    size_t firstCross = 0, lastCross = 0;
    for (size_t m = first + 1; m <= last; ++m) {
        if (s[2 * (m - 1)] < 0 && s[2 * m] >= 0) {
            if (crossings++ == 0) firstCross = m;
            lastCross = m;
        }
    }
    ASSERT_GT(crossings, 100);
    const double freq = double(crossings - 1) * 44100 / double(lastCross - firstCross);
    EXPECT_NEAR(freq, 440, 0.5);
    for (size_t m = first; m <= last; ++m) ASSERT_EQ(s[2 * m], s[2 * m + 1]) << m;
}

TEST(SDLAudio, NoDeviceIsReportedAndThePlayerRunsOnTheTick) {
    EnvGuard driver("SDL_AUDIODRIVER", "no-such-driver");
    auto dev = MakeOwn<TSDLAudioDevice>();
    EXPECT_FALSE(dev->IsAvailable());
    EXPECT_FALSE(dev->Failure().empty());
    TMusicPlayerClass player(std::move(dev));
    EXPECT_EQ(player.CreateChannel(u"x.wav", -1), nullptr);
    const int64_t a = player.Clock();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_GE(player.Clock() - a, 20);
}

}  // namespace
}  // namespace vix
