// The streaming buffers, the mixer and the audio clock through the virtual device with its own
// tick: sizes, volume, the position clock, underruns, re-rendering and the clock's time.
#include <gtest/gtest.h>

#include <cmath>
#include <chrono>
#include <fstream>
#include <thread>
#include <vector>

#include "audio/virtual_device.h"
#include "audio_test_util.h"
#include "support/scratch.h"

namespace vix {
namespace {

using test::Pcm;

// A buffer whose fills write the frame-counter pattern and record the region sizes.
struct CounterBuffer {
    explicit CounterBuffer(TVirtualDevice& dev, const TWaveFormat& f = Pcm(2, 44100, 16))
        : buf(dev.CreateBuffer(f)) {
        auto fill = [this](TWaveOutBuffer&, uint8_t* r, size_t n) {
            regions.push_back(n);
            test::PutCounter(r, n, next);
        };
        auto rerender = [this](TWaveOutBuffer&, uint8_t* r, size_t n) {
            rerendered += n;
            std::memset(r, 0, n);
        };
        buf->SetFillRoutines(fill, rerender, fill);
    }
    OwnPtr<TWaveOutBuffer> buf;
    std::vector<size_t> regions;
    uint64_t next = 0;
    size_t rerendered = 0;
};

TEST(MixerBuffer, SizesFollowTheFormatInWholeFrames) {
    struct Case {
        TWaveFormat f;
        int64_t size, initial, maxChunk;
    };
    const Case cases[] = {
        {Pcm(2, 44100, 16), 352800, 264600, 88200},
        {Pcm(2, 11025, 16), 88200, 66148, 22048},  // half a second is 22050: not whole frames
        {Pcm(1, 22050, 8), 44100, 33075, 11025},
        {Pcm(2, 48000, 16), 384000, 288000, 96000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.f.sampleRate);
        TVirtualDevice dev;
        CounterBuffer b(dev, c.f);
        auto& mb = static_cast<TMixerBuffer&>(*b.buf);
        EXPECT_EQ(mb.Size(), c.size);
        EXPECT_EQ(int64_t(mb.InitialFillSize()), c.initial);
        EXPECT_EQ(mb.MaxChunk(), c.maxChunk);
        b.buf->Start();
        ASSERT_EQ(b.regions.size(), 1u);
        EXPECT_EQ(int64_t(b.regions[0]), c.initial);
        dev.Advance(3000);
        for (size_t i = 1; i < b.regions.size(); ++i) {
            EXPECT_LE(int64_t(b.regions[i]), c.maxChunk);
            EXPECT_EQ(b.regions[i] % c.f.blockAlign, 0u);
        }
    }
}

TEST(MixerBuffer, VolumeInHundredthsOfADecibel) {
    struct Case {
        float v;
        int32_t att;
    };
    for (const Case c : {Case{0.5f, -600}, Case{0.0f, -10000}, Case{2.0f, 0}, Case{1.0f, 0},
                         Case{0.25f, -1200}, Case{-1.0f, -10000}, Case{1e-9f, -10000}}) {
        SCOPED_TRACE(c.v);
        TVirtualDevice dev;
        CounterBuffer b(dev);
        b.buf->SetVolume(c.v);
        EXPECT_EQ(static_cast<TMixerBuffer&>(*b.buf).Attenuation(), c.att);
        // The value set, not the rounded one; below 0 it reads back from the attenuation.
        EXPECT_EQ(b.buf->GetVolume(), c.v < 0 ? 0.0f : c.v);
    }
    EXPECT_NEAR(AttenuationToVolume(-600), 0.5, 0.001);
    EXPECT_EQ(AttenuationToVolume(-10000), 0.0f);
    EXPECT_EQ(AttenuationToVolume(0), 1.0f);

    // The mixer applies 10^(att/2000): −600 is 0.501.
    TVirtualDevice dev;
    CounterBuffer b(dev);
    b.buf->SetVolume(0.5f);
    b.buf->Start();
    const std::vector<int16_t> out = dev.Pump(20000);
    const double g = std::pow(10.0, -600 / 2000.0);
    for (size_t m = 1; m < 20000; ++m) {
        const auto v = int16_t((m - 1) % 30000);
        ASSERT_EQ(out[2 * m], int16_t(std::lrint(v * g))) << m;
        ASSERT_EQ(out[2 * m + 1], int16_t(std::lrint(-v * g))) << m;
    }
}

TEST(MixerBuffer, OutputIsTheFilledAudioWithoutGapOrRepeat) {
    TVirtualDevice dev;
    CounterBuffer b(dev);
    b.buf->Start();
    const size_t frames = 44100 * 7;  // several passes of the ring, many refills
    const std::vector<int16_t> out = dev.Pump(frames);
    // The resampler looks one frame back: output m is frame m − 1.
    EXPECT_EQ(out[0], 0);
    for (size_t m = 1; m < frames; ++m) ASSERT_EQ(out[2 * m], int16_t((m - 1) % 30000)) << m;
    EXPECT_GT(b.regions.size(), 10u);
}

TEST(MixerBuffer, UnderrunPlaysSilenceAndHoldsTheCursor) {
    TVirtualDevice dev;
    CounterBuffer b(dev);
    b.buf->Start();  // 1.5 s queued
    std::vector<int16_t> starved(2 * 44100 * 2);
    dev.Mixer().Mix(starved.data(), 2 * 44100);  // two seconds with no refill
    const size_t queued = 264600 / 4;
    // Output m is frame m − 1, so the last queued frame waits for the one after it.
    for (size_t m = 1; m < queued; ++m) ASSERT_EQ(starved[2 * m], int16_t((m - 1) % 30000)) << m;
    for (size_t m = queued; m < 2 * 44100; ++m) ASSERT_EQ(starved[2 * m], 0) << m;
    // The next audio follows the last frame played: nothing stale, nothing skipped.
    const std::vector<int16_t> after = dev.Pump(1000);
    for (size_t m = 0; m < 1000; ++m) ASSERT_EQ(after[2 * m], int16_t((queued - 1 + m) % 30000)) << m;
}

TEST(MixerBuffer, PlayedMsCountsEveryPassOfTheRing) {
    TVirtualDevice dev;
    CounterBuffer b(dev);
    b.buf->Start();
    dev.Advance(10500);  // five passes of the two-second ring and a quarter of the sixth
    EXPECT_NEAR(double(b.buf->PlayedMs()), 10500, 2);
    dev.AdvanceTick(7);  // between refills the tick fills in
    EXPECT_NEAR(double(b.buf->PlayedMs()), 10507, 2);
}

TEST(MixerBuffer, RerenderRewritesWhatIsQueuedPastTheLead) {
    TVirtualDevice dev;
    CounterBuffer b(dev);
    b.buf->Start();
    dev.Advance(200);
    const TRingCursors before = static_cast<TMixerBuffer&>(*b.buf).Ring().Cursors();
    b.buf->RequestRerender();
    dev.RunRefills();
    const int64_t lead = 4 * (44100 / 40);
    EXPECT_EQ(int64_t(b.rerendered), before.queued - lead);
    // About 25 ms later the rewritten (silent) audio is what plays.
    const std::vector<int16_t> out = dev.Pump(2000);
    EXPECT_NE(out[2 * 1000], 0);
    EXPECT_EQ(out[2 * 1200], 0);
    EXPECT_EQ(out[2 * 1999], 0);
}

TEST(MixerBuffer, TracesEachRingCall) {
    test::AudioLog log;
    {
        TVirtualDevice dev;
        CounterBuffer b(dev);
        b.buf->Start();
        dev.Pump(441);
    }
    for (const char* name : {"Mixer.CreateRing", "Ring.Lock", "Ring.Unlock", "Ring.Play",
                             "Ring.GetCurrentPosition", "Ring.Stop", "Ring := nil"}) {
        SCOPED_TRACE(name);
        EXPECT_GE(log.Count(std::string("-> ") + name + " [mixer_device.cpp:"), 1);
        EXPECT_EQ(log.Count(std::string("-> ") + name + " ["), log.Count(std::string("<- ") + name + " ["));
    }
}

TEST(MixerBuffer, RefusesFormatsItCannotMix) {
    TVirtualDevice dev;
    for (const TWaveFormat& f : {Pcm(4, 44100, 16), Pcm(2, 44100, 24), Pcm(6, 44100, 8),
                                 Pcm(2, 0, 16), TWaveFormat{kFormatMsAdpcm, 2, 44100, 44100, 2048, 4, 32}}) {
        EXPECT_EQ(dev.CreateBuffer(f), nullptr);
    }
}

// ---------------------------------------------------------------------------------------------

TEST(MixerClock, ReadsZeroUntilTheCursorMoves) {
    TVirtualDevice dev;
    OwnPtr<TTimerChannel> clock = dev.CreateClock();
    clock->Start();
    for (int i = 0; i < 5; ++i) dev.AdvanceTick(10), dev.RunClockPolls();
    EXPECT_EQ(clock->Time(), 0);
    dev.Advance(1000);
    EXPECT_NEAR(double(clock->Time()), 1000, 20);
    EXPECT_TRUE(clock->IsRunning());
}

TEST(MixerClock, FollowsTheDeviceAndContinuesAfterARestart) {
    TVirtualDevice dev;
    OwnPtr<TTimerChannel> clock = dev.CreateClock();
    clock->Start();
    dev.Advance(12345);
    EXPECT_NEAR(double(clock->Time()), 12345, 20);
    clock->Stop();
    EXPECT_FALSE(clock->IsRunning());
    const int64_t saved = clock->Time();
    dev.AdvanceTick(5000);  // stopped: time stands
    clock->Start();
    // Waiting for the cursor again, the clock holds where it stopped, not at 0.
    EXPECT_NEAR(double(clock->Time()), 12345, 20);
    dev.AdvanceTick(10), dev.RunClockPolls();
    EXPECT_NEAR(double(clock->Time()), 12345, 20);
    dev.Advance(1000);
    EXPECT_NEAR(double(clock->Time()), 13345, 20);
    (void)saved;
}

TEST(MixerClock, PulledTowardsTheDeviceByOneMillisecondPerPoll) {
    TVirtualDevice dev;
    OwnPtr<TTimerChannel> clock = dev.CreateClock();
    clock->Start();
    dev.Advance(100);
    // The device plays 2 % slow: 490 ms of audio per 500 ms of tick, ten rounds.
    for (int round = 0; round < 10; ++round) {
        for (int i = 0; i < 49; ++i) dev.Pump(441), dev.AdvanceTick(10), dev.RunClockPolls();
        dev.AdvanceTick(10), dev.RunClockPolls();
    }
    // 5000 ms of tick, 4900 of audio: the clock follows the device within a few ms.
    EXPECT_NEAR(double(clock->Time()), 100 + 4900, 25);
}

TEST(MixerClock, AStallLongerThanTheRingLosesNoTime) {
    TVirtualDevice dev;
    OwnPtr<TTimerChannel> clock = dev.CreateClock();
    clock->Start();
    dev.Advance(1000);
    dev.Pump(44100 * 5);  // five seconds with no poll: two and a half passes of the ring
    dev.AdvanceTick(5000);
    for (int i = 0; i < 10; ++i) dev.RunClockPolls();
    clock->Stop();
    EXPECT_NEAR(double(clock->Time()), 6000, 25);
}

TEST(MixerClock, ADeviceThatNeverMovesFallsBackToTheTick) {
    test::AudioLog log;
    TVirtualDevice dev;
    OwnPtr<TTimerChannel> clock = dev.CreateClock();
    clock->Start();
    for (int i = 0; i < 100; ++i) dev.AdvanceTick(10), dev.RunClockPolls();  // no audio pumped
    EXPECT_NEAR(double(clock->Time()), 1000, 15);
    EXPECT_EQ(log.Count("clock follows the tick"), 1);
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

TEST(WavSink, WritesWhatItMixesAsAWaveFile) {
    test::TScratchDir dir("wavsink");
    const std::string path = dir.File("out.wav");
    uint64_t frames = 0;
    {
        TWavSinkDevice dev(path);
        ASSERT_TRUE(dev.IsAvailable());
        OwnPtr<TWaveOutBuffer> buf = dev.CreateBuffer(test::Pcm(2, 44100, 16));
        uint64_t next = 0;
        auto fill = [&](TWaveOutBuffer&, uint8_t* r, size_t n) { test::PutCounter(r, n, next); };
        buf->SetFillRoutines(fill, nullptr, fill);
        buf->Start();
        while (dev.FramesWritten() < 22050) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        buf.reset();
        frames = dev.FramesWritten();
    }
    const std::string file = dir.Read("out.wav");
    ASSERT_GE(file.size(), 44u);
    uint32_t dataSize;
    std::memcpy(&dataSize, file.data() + 40, 4);
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(dataSize, file.size() - 44);
    // The sink goes on writing until it is destroyed, after the count was read: whole frames,
    // at least as many as counted.
    EXPECT_EQ(dataSize % 4, 0u);
    EXPECT_GE(dataSize, frames * 4);
    std::vector<int16_t> s((file.size() - 44) / 2);
    std::memcpy(s.data(), file.data() + 44, s.size() * 2);
    // The sink mixes silence until the buffer's refill thread has prefilled it; from then on
    // the counter runs without a seam.
    size_t start = 0;
    while (start < s.size() / 2 && s[2 * start] != 1) ++start;
    ASSERT_LT(start + 4410, s.size() / 2);
    for (size_t k = 0; k < 4410; ++k) ASSERT_EQ(s[2 * (start + k)], int16_t(1 + k)) << k;
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

// A rewrite lands exactly on the bytes still queued ahead of the cursor, wherever the cursor has
// moved meanwhile; checked byte by byte against that rule.
TEST(MixRing, RewriteTouchesOnlyQueuedBytes) {
    const int64_t size = 40;
    for (int64_t play = 0; play < size; play += 6) {
        for (int64_t queued : {0, 2, 18, 38, 40}) {
            for (int64_t offset = 0; offset < size; offset += 5) {
                for (int64_t n : {1, 7, 33, 40}) {
                    TMixRing ring(test::Pcm(1, 44100, 16), size, false);
                    ring.SetCurrentPosition(play);
                    const std::vector<uint8_t> zeros(size_t(size), 0), ones(size_t(size), 1);
                    ring.Write(play, zeros.data(), queued);
                    ring.Rewrite(offset, ones.data(), n);
                    std::vector<uint8_t> got(static_cast<size_t>(size));
                    ring.Read(0, got.data(), size);
                    for (int64_t at = 0; at < size; ++at) {
                        const int64_t i = (at - offset + size) % size;  // its index in the region
                        const bool queuedByte = (at - play + size) % size < queued;
                        ASSERT_EQ(got[size_t(at)], (i < n && queuedByte) ? 1 : 0)
                            << play << " " << queued << " " << offset << " " << n << " @" << at;
                    }
                }
            }
        }
    }
}

}  // namespace
}  // namespace vix
