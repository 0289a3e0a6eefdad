// Freeing a channel right after a stop, while its refill thread is fading the stopped sound out:
// the release frees the fading instances at once (no wait), and a refill pass still running must
// find its output intact. Run under the sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "audio/channels.h"
#include "audio/virtual_device.h"
#include "audio_test_util.h"

namespace vix {
namespace {

TEST(ChannelRelease, FreeingWhileTheFadeIsRenderedOnItsThread) {
    auto d = MakeOwn<TVirtualDevice>(TMixerDevice::TThreads::kOwn);
    TVirtualDevice* dev = d.get();
    TMusicPlayerClass player(std::move(d));
    player.SetReleaseWaitMs(0);
    const std::string wave = test::WaveFile(test::Pcm(2, 44100, 16), test::Frames16(44100 * 2, [](size_t i) {
                                                return std::pair(int(i % 20000), -int(i % 20000));
                                            }));
    player.SetStreamOpener([&](std::u16string_view) -> OwnPtr<TStream> { return MakeOwn<TStringStream>(wave); });
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        while (!stop) {
            dev->Advance(10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    for (int round = 0; round < 60; ++round) {
        TChannel* ch = player.CreateChannel(u"a.wav", -1);
        ASSERT_NE(ch, nullptr);
        ch->Play(10);
        std::this_thread::sleep_for(std::chrono::milliseconds(round % 7));
        ch->Stop(10 + round % 20);
        TCommonObject::Free(ch);
    }
    stop = true;
    pump.join();
    EXPECT_EQ(player.ChannelCount(), 0u);
}

}  // namespace
}  // namespace vix
