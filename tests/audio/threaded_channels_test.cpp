// Eight channels started, faded, moved and stopped from eight threads at once while a pump
// thread plays the device and the refill, clock and killer threads run: run under
// ThreadSanitizer as well. Afterwards every channel settles and every instance is freed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "audio/channels.h"
#include "audio/virtual_device.h"
#include "audio_test_util.h"

namespace vix {
namespace {

std::string StereoWave(size_t frames, uint32_t rate) {
    return test::WaveFile(test::Pcm(2, rate, 16), test::Frames16(frames, [](size_t i) {
                              return std::pair(uint16_t(i * 7), uint16_t(i * 13));
                          }));
}

TEST(ThreadedChannels, EightChannelsOnRealThreads) {
    auto d = MakeOwn<TVirtualDevice>(TMixerDevice::TThreads::kOwn);
    TVirtualDevice* dev = d.get();
    TMusicPlayerClass player(std::move(d));
    const std::string a = StereoWave(44100 * 3, 44100), b = StereoWave(22050 * 3, 22050);
    player.SetStreamOpener([&](std::u16string_view name) -> OwnPtr<TStream> {
        const std::string& f = name == u"a.wav" ? a : b;
        auto s = MakeOwn<TMemoryStream>();
        s->WriteBuffer(f.data(), f.size());
        s->SetPosition(0);
        return s;
    });
    std::vector<TChannel*> channels;
    for (int i = 0; i < 8; ++i) {
        channels.push_back(player.CreateChannel(i % 2 ? u"a.wav" : u"b.wav", -1));
        ASSERT_NE(channels.back(), nullptr);
    }

    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            dev->Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<std::thread> users;
    for (int i = 0; i < 8; ++i) {
        users.emplace_back([&, i] {
            std::mt19937 rng{uint32_t(i)};
            TChannel* ch = channels[size_t(i)];
            for (int round = 0; round < 60; ++round) {
                switch (rng() % 6) {
                    case 0: ch->Play(int32_t(rng() % 50)); break;
                    case 1: ch->Stop(int32_t(rng() % 50)); break;
                    case 2: ch->SetPosition(int32_t(rng() % 2500)); break;
                    case 3: ch->SetVolume(float(rng() % 100) / 100.0f); break;
                    case 4: (void)ch->GetPosition(), (void)ch->IsPlaying(); break;
                    default: player.SetVolume(float(rng() % 100) / 100.0f); break;
                }
                (void)player.Clock();
                std::this_thread::sleep_for(std::chrono::milliseconds(rng() % 8));
            }
            ch->Stop(20);
        });
    }
    for (std::thread& t : users) t.join();
    // Everything stopped: the killer frees every draining instance within the ring's length.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    auto draining = [&] {
        size_t n = 0;
        for (TChannel* ch : channels) n += static_cast<TChannelMusic*>(ch)->SoundingCount();
        return n;
    };
    while (draining() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(draining(), 0u);
    for (TChannel* ch : channels) EXPECT_FALSE(ch->IsPlaying());
    for (TChannel* ch : channels) TCommonObject::Free(ch);
    stop = true;
    pump.join();
    EXPECT_EQ(player.ChannelCount(), 0u);
}

}  // namespace
}  // namespace vix
