// Channels through the virtual device with its own tick: fades, stops and restarts, seeks, the
// killer, volumes, and the audio that reaches the mixer against the converter's own output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <atomic>
#include <chrono>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "audio/virtual_device.h"
#include "audio_test_util.h"
#include "base/strings.h"

namespace vix {
namespace {

using test::Frames16;
using test::Pcm;
using test::WaveFile;

std::pair<int16_t, int16_t> Counter(size_t i) {
    const auto v = int16_t(i % 30000);
    return {v, int16_t(-v)};
}

// A player over a virtual device whose streams come from memory.
struct Rig {
    Rig() {
        auto d = MakeOwn<TVirtualDevice>();
        dev = d.get();
        player = MakeOwn<TMusicPlayerClass>(std::move(d));
        player->SetReleaseWaitMs(0);
        player->SetStreamOpener([this](std::u16string_view name) -> OwnPtr<TStream> {
            auto it = files.find(ToUtf8(name));
            if (it == files.end()) return nullptr;
            auto s = MakeOwn<TMemoryStream>();
            s->WriteBuffer(it->second.data(), it->second.size());
            s->SetPosition(0);
            return s;
        });
    }
    TChannelMusic* Channel(const std::string& name, int32_t pos = -1) {
        return static_cast<TChannelMusic*>(player->CreateChannel(FromUtf8(name), pos));
    }
    // Pumps `ms` and lets the killer sweep after every 10 ms.
    std::vector<int16_t> Run(uint32_t ms) {
        std::vector<int16_t> all;
        for (uint32_t t = 0; t < ms; t += 10) {
            std::vector<int16_t> part = dev->Advance(10);
            all.insert(all.end(), part.begin(), part.end());
            player->Killer().Sweep();
        }
        return all;
    }
    std::map<std::string, std::string> files;
    TVirtualDevice* dev;
    OwnPtr<TMusicPlayerClass> player;
};

const TWaveFormat kStereo = Pcm(2, 44100, 16);

TEST(Channel, FadeInRampsOverTheFadeFrames) {
    struct Case {
        int32_t fadeMs;
        size_t frames;  // the ramp's length
    };
    for (const Case c : {Case{10, 441}, Case{0, 1}, Case{100, 4410}}) {
        SCOPED_TRACE(c.fadeMs);
        Rig rig;
        rig.files["tone.wav"] = WaveFile(kStereo, Frames16(44100, [](size_t) {
                                             return std::pair<int16_t, int16_t>{20000, -20000};
                                         }));
        TChannelMusic* ch = rig.Channel("tone.wav");
        ASSERT_NE(ch, nullptr);
        EXPECT_TRUE(ch->Play(c.fadeMs));
        EXPECT_FALSE(ch->Play(c.fadeMs));  // already playing
        EXPECT_TRUE(ch->IsPlaying());
        const std::vector<int16_t> out = rig.dev->Pump(c.frames + 1000);
        // Output m is source frame m − 1 (the mixer's interpolation looks one frame back).
        for (size_t k = 0; k < c.frames; ++k) {
            const double g = double(k) / double(c.frames);
            ASSERT_NEAR(out[2 * (k + 1)], 20000 * g, 1.0) << k;
            ASSERT_NEAR(out[2 * (k + 1) + 1], -20000 * g, 1.0) << k;
        }
        for (size_t k = c.frames + 1; k + 1 < c.frames + 1000; ++k) ASSERT_EQ(out[2 * (k + 1)], 20000) << k;
    }
}

TEST(Channel, StopFadesQueuedAudioAfterTheLeadAndTheKillerFreesIt) {
    struct Case {
        int32_t fadeMs;
        size_t fadeFrames;
    };
    for (const Case c : {Case{0, 1}, Case{10, 441}, Case{200, 8820}}) {
        SCOPED_TRACE(c.fadeMs);
        Rig rig;
        rig.files["tone.wav"] = WaveFile(kStereo, Frames16(44100 * 20, [](size_t) {
                                             return std::pair<int16_t, int16_t>{20000, 20000};
                                         }));
        TChannelMusic* ch = rig.Channel("tone.wav");
        ch->Play(0);
        rig.Run(1000);
        EXPECT_TRUE(ch->Stop(c.fadeMs));
        EXPECT_FALSE(ch->Stop(c.fadeMs));
        EXPECT_FALSE(ch->IsPlaying());
        EXPECT_NEAR(ch->GetPosition(), 1000, 15);
        const std::vector<int16_t> out = rig.dev->Pump(44100 / 2);
        const size_t lead = 44100 / 40;
        // Untouched up to 25 ms past the request, then the ramp, then silence (output m is
        // queued frame m − 1).
        for (size_t m = 0; m <= lead; ++m) ASSERT_EQ(out[2 * m], 20000) << m;
        for (size_t m = lead + 1; m <= lead + c.fadeFrames; ++m) {
            const double g = 1.0 - double(m - lead - 1) / double(c.fadeFrames);
            ASSERT_NEAR(out[2 * m], 20000 * g, 2.0) << m;
        }
        for (size_t m = lead + c.fadeFrames + 1; m < out.size() / 2; ++m) ASSERT_EQ(out[2 * m], 0) << m;
        // Freed once the queued audio has played: about the ring's queue, plus 20 ms.
        EXPECT_EQ(ch->InstanceCount(), 1u);
        rig.Run(1000);
        EXPECT_EQ(ch->InstanceCount(), 1u);
        rig.Run(1100);
        EXPECT_EQ(ch->InstanceCount(), 0u);
    }
}


// The frame a counter sample names, given roughly where it should be (values repeat every 30000).
size_t CounterFrame(int16_t v, size_t near) {
    const size_t base = near - near % 30000;
    size_t best = base + size_t(v);
    for (size_t cand : {base + size_t(v) - 30000, base + size_t(v) + 30000})
        if (cand < SIZE_MAX / 2 && (cand > near ? cand - near : near - cand) < (best > near ? best - near : near - best))
            best = cand;
    return best;
}

TEST(Channel, PlayAfterStopResumesWithANewInstanceWhileTheOldOneDrains) {
    Rig rig;
    rig.files["count.wav"] = WaveFile(kStereo, Frames16(44100 * 20, Counter));
    TChannelMusic* ch = rig.Channel("count.wav");
    ch->Play(0);
    rig.Run(1000);
    ch->Stop(100);
    const int32_t stoppedAt = ch->GetPosition();
    EXPECT_NEAR(stoppedAt, 1000, 15);
    EXPECT_TRUE(ch->Play(0));
    EXPECT_EQ(ch->InstanceCount(), 2u);
    EXPECT_EQ(ch->Instance(0)->State(), TMusicChannel::kStopping);
    EXPECT_EQ(ch->Instance(1)->State(), TMusicChannel::kPlaying);
    // Once the old fade has passed, the output is the new instance alone, from where it stopped.
    const std::vector<int16_t> out = rig.Run(500);
    const size_t m = 44100 * 300 / 1000;
    const size_t frame = CounterFrame(out[2 * m], size_t(stoppedAt) * 441 / 10 + m);
    EXPECT_NEAR(double(frame), double(stoppedAt) * 44.1 + double(m), 3);
    for (size_t k = m; k < m + 1000; ++k) ASSERT_EQ(out[2 * (k + 1)], int16_t((out[2 * k] + 1) % 30000)) << k;
    rig.Run(2100);
    EXPECT_EQ(ch->InstanceCount(), 1u);  // the old one is gone, the new one plays on
    EXPECT_TRUE(ch->IsPlaying());
}

TEST(Channel, SetPositionWhilePlayingCrossFadesToTheNewPlace) {
    Rig rig;
    rig.files["count.wav"] = WaveFile(kStereo, Frames16(44100 * 20, Counter));
    TChannelMusic* ch = rig.Channel("count.wav", 5000);
    EXPECT_EQ(ch->GetPosition(), 5000);  // prepared there, not playing
    EXPECT_FALSE(ch->IsPlaying());
    ch->Play(0);
    rig.Run(500);
    ch->SetPosition(3000);
    ASSERT_EQ(ch->InstanceCount(), 2u);
    EXPECT_TRUE(ch->IsPlaying());
    const std::vector<int16_t> out = rig.Run(100);
    const size_t m = 44100 / 20;  // 50 ms: the old one has faded out after 25 + 10 ms
    const size_t frame = CounterFrame(out[2 * m], 3000 * 441 / 10 + m);
    EXPECT_NEAR(double(frame), 3000 * 44.1 + double(m), 3);
    EXPECT_NEAR(ch->GetPosition(), 3100, 15);
    rig.Run(2100);
    EXPECT_EQ(ch->InstanceCount(), 1u);
}

TEST(Channel, AStopWithNothingLeftToRewriteStillFadesAndIsFreed) {
    Rig rig;
    rig.files["tone.wav"] = WaveFile(kStereo, Frames16(44100 * 20, [](size_t) {
                                         return std::pair<int16_t, int16_t>{20000, 20000};
                                     }));
    TChannelMusic* ch = rig.Channel("tone.wav");
    ch->Play(0);
    // The ring runs dry: nothing queued is left for the re-render.
    std::vector<int16_t> dry(2 * 44100 * 2);
    rig.dev->Mixer().Mix(dry.data(), 2 * 44100);
    ch->Stop(100);
    const std::vector<int16_t> out = rig.dev->Pump(44100 / 5);
    // The regular fill fades from the first new frame: 100 ms is 4410 frames.
    for (size_t m = 1; m <= 4410; m += 7) ASSERT_NEAR(out[2 * m], 20000 * (1 - double(m - 1) / 4410), 2) << m;
    EXPECT_EQ(out[2 * 4412], 0);
    rig.Run(3000);
    EXPECT_EQ(ch->InstanceCount(), 0u);
}

TEST(Channel, AFadeThatEndsWithNothingQueuedIsFreedAbout2020MsLater) {
    Rig rig;
    rig.files["tone.wav"] = WaveFile(kStereo, Frames16(44100 * 20, [](size_t) {
                                         return std::pair<int16_t, int16_t>{20000, 20000};
                                     }));
    TChannelMusic* ch = rig.Channel("tone.wav");
    // A stop that reaches the first fill (on a device thread it can come before the prefill):
    // the fade ends at once, with nothing queued yet.
    TMusicChannel* inst = ch->Instance(0);
    inst->Prepare(0);
    inst->Stop(0);
    inst->Play(0);
    EXPECT_EQ(inst->KillDelay(), 2020);
    rig.Run(2000);
    EXPECT_EQ(ch->InstanceCount(), 1u);
    rig.Run(40);
    EXPECT_EQ(ch->InstanceCount(), 0u);
}

TEST(Channel, TheEndOfTheSoundEndsTheInstance) {
    Rig rig;
    rig.files["short.wav"] = WaveFile(kStereo, Frames16(44100 / 2, [](size_t) {
                                          return std::pair<int16_t, int16_t>{1000, 1000};
                                      }));
    TChannelMusic* ch = rig.Channel("short.wav");
    EXPECT_EQ(ch->Duration(), 500);
    ch->Play(0);
    const std::vector<int16_t> out = rig.Run(3000);
    EXPECT_EQ(out[2 * 22000], 1000);
    EXPECT_EQ(out[2 * 22060], 0);  // silence after the data, not stale audio
    EXPECT_EQ(ch->InstanceCount(), 0u);
    EXPECT_FALSE(ch->IsPlaying());
}

// What the mixer plays equals what the converter gives, resampled in one piece: no gap, no
// repeat across refills and ring passes.
TEST(Channel, MixedOutputIsTheConverterOutputAcrossRefills) {
    struct Case {
        TWaveFormat f;
    };
    for (const Case c : {Case{kStereo}, Case{Pcm(1, 22050, 8)}, Case{Pcm(2, 48000, 16)}, Case{Pcm(1, 11025, 16)}}) {
        SCOPED_TRACE(c.f.sampleRate);
        const size_t frames = c.f.sampleRate * 6;
        std::string data(frames * c.f.blockAlign, '\0');
        std::mt19937 rng(c.f.sampleRate);
        for (char& b : data) b = char(rng() & 0x3F);  // small values: no clipping anywhere
        Rig rig;
        rig.files["x.wav"] = WaveFile(c.f, data);
        // The reference: the whole data through one resampler into the mixing format.
        TPcmResampler ref(c.f, kMixingFormat);
        std::vector<uint8_t> want(size_t(ref.OutputFrames(frames)) * 4);
        ref.Convert(reinterpret_cast<const uint8_t*>(data.data()), data.size(), want.data());
        std::vector<int16_t> wanted(want.size() / 2);
        std::memcpy(wanted.data(), want.data(), want.size());

        TChannelMusic* ch = rig.Channel("x.wav");
        ch->Play(0);  // one frame of fade: the first frame silent, the rest untouched
        const std::vector<int16_t> out = rig.Run(5000);
        // Past the first few frames (the one-frame fade-in touches them) every sample agrees.
        const size_t first = 4 * 44100 / c.f.sampleRate + 2;
        ASSERT_GE(wanted.size(), 2u * 5 * 44100);
        for (size_t m = first; m < 5 * 44100; ++m) {
            ASSERT_EQ(out[2 * m], wanted[2 * m]) << m;
            ASSERT_EQ(out[2 * m + 1], wanted[2 * m + 1]) << m;
        }
    }
}

TEST(Channel, VolumeIsChannelTimesMaster) {
    Rig rig;
    rig.files["count.wav"] = WaveFile(kStereo, Frames16(44100, Counter));
    TChannelMusic* a = rig.Channel("count.wav");
    a->SetVolume(0.5f);
    EXPECT_EQ(a->GetVolume(), 0.5f);
    rig.player->SetVolume(0.5f);
    EXPECT_EQ(a->GetMasterVolume(), 0.5f);
    // A channel made later takes the master volume too.
    TChannelMusic* b = rig.Channel("count.wav");
    EXPECT_EQ(b->GetMasterVolume(), 0.5f);
    a->Play(0);
    b->Play(0);
    const std::vector<int16_t> out = rig.dev->Pump(2000);
    // a at 0.25 (−1200), b at 0.5 (−600): 10^(−0.6) + 10^(−0.3) of each sample.
    const double g = std::pow(10.0, -0.6) + std::pow(10.0, -0.3);
    for (size_t m = 2; m < 2000; ++m) ASSERT_NEAR(out[2 * m], double(m - 1) * g, 1.5) << m;
}

TEST(Player, ChannelsOnlyForSoundsItCanPlay) {
    Rig rig;
    rig.files["text.wav"] = "this is not a sound at all";
    rig.files["tone.wav"] = WaveFile(kStereo, Frames16(4410, Counter));
    rig.files["quad.wav"] = WaveFile(Pcm(4, 44100, 16), std::string(4410 * 8, '\0'));
    EXPECT_EQ(rig.Channel("missing.wav"), nullptr);
    EXPECT_EQ(rig.Channel("text.wav"), nullptr);
    EXPECT_EQ(rig.Channel("quad.wav"), nullptr);  // no buffer for four channels
    TChannel* ch = rig.Channel("tone.wav");
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(rig.player->ChannelCount(), 1u);
    TCommonObject::Free(ch);
    EXPECT_EQ(rig.player->ChannelCount(), 0u);
}

TEST(Player, ClockFollowsTheDeviceOrTheTickWithoutOne) {
    Rig rig;
    EXPECT_EQ(rig.player->Clock(), 0);
    rig.Run(1000);
    EXPECT_NEAR(double(rig.player->Clock()), 1000, 20);

    // A device that is not there: no channels, and the show clock runs on the tick.
    struct Dead : TVirtualDevice {
        Dead() { SetAvailable(false); }
    };
    auto d = MakeOwn<Dead>();
    Dead* dead = d.get();
    TMusicPlayerClass player(std::move(d));
    EXPECT_FALSE(player.IsAvailable());
    EXPECT_EQ(player.CreateChannel(u"x.wav", -1), nullptr);
    EXPECT_EQ(player.Clock(), 0);
    dead->AdvanceTick(1234);
    EXPECT_EQ(player.Clock(), 1234);
}

TEST(Player, AChannelFreedWhileFadingLetsTheKillerFinishOrReleasesAtOnce) {
    {
        Rig rig;
        rig.files["tone.wav"] = WaveFile(kStereo, Frames16(44100 * 20, Counter));
        TChannelMusic* ch = rig.Channel("tone.wav");
        ch->Play(0);
        rig.Run(500);
        test::AudioLog log;
        TCommonObject::Free(ch);  // nobody sweeps here: released at once, one log line
        EXPECT_EQ(log.Count("released at once"), 1);
        EXPECT_EQ(rig.player->ChannelCount(), 0u);
        EXPECT_EQ(rig.player->Killer().Pending(), 0u);
    }
    {
        // With the killer on its own thread the channel waits for it. (The log is swapped before
        // any thread writes to it.)
        test::AudioLog log;
        auto d = MakeOwn<TVirtualDevice>(TMixerDevice::TThreads::kOwn);
        TVirtualDevice* dev = d.get();
        std::string file = WaveFile(kStereo, Frames16(44100 * 20, Counter));
        TMusicPlayerClass player(std::move(d));
        player.SetStreamOpener([&](std::u16string_view) -> OwnPtr<TStream> {
            auto s = MakeOwn<TMemoryStream>();
            s->WriteBuffer(file.data(), file.size());
            s->SetPosition(0);
            return s;
        });
        TChannel* ch = player.CreateChannel(u"tone.wav", -1);
        ASSERT_NE(ch, nullptr);
        ch->Play(0);
        std::atomic<bool> done{false};
        std::thread pump([&] {
            while (!done) dev->Advance(10), std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        TCommonObject::Free(ch);
        done = true;
        pump.join();
        EXPECT_EQ(log.Count("released at once"), 0);
    }
}

}  // namespace
}  // namespace vix
