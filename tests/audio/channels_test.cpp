// Channels through the virtual device with its own tick: fades, stops and restarts, seeks, the
// killer, volumes, and the audio that reaches the mixer against the converter's own output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "audio/virtual_device.h"
#include "audio_test_util.h"
#include "base/strings.h"

namespace vix {
namespace {

using test::Pcm;

std::string WaveFile(const TWaveFormat& f, const std::string& data) {
    std::string s;
    auto u16 = [&](uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    s += "RIFF";
    u32(uint32_t(36 + data.size()));
    s += "WAVEfmt ";
    u32(16);
    u16(f.formatTag), u16(f.channels), u32(f.sampleRate), u32(f.byteRate), u16(f.blockAlign);
    u16(f.bitsPerSample);
    s += "data";
    u32(uint32_t(data.size()));
    return s + data;
}

// 16-bit stereo frames from a function of the frame number.
template <class F>
std::string Frames16(size_t n, F f) {
    std::string d(n * 4, '\0');
    for (size_t i = 0; i < n; ++i) {
        const auto [l, r] = f(i);
        std::memcpy(&d[i * 4], &l, 2);
        std::memcpy(&d[i * 4 + 2], &r, 2);
    }
    return d;
}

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

}  // namespace
}  // namespace vix
