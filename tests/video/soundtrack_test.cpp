// The soundtracks of video clips decode as sounds: each clip container with a sound codec such
// clips carry gives its 1 kHz tone for its length in the mixing format; a clip without a sound
// stream gives no converter (silence); a sound file keeps the narrower sound list.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "audio/converter.h"
#include "audio/media_library.h"
#include "base/stream.h"
#include "video/video_test_util.h"

namespace vix {
namespace {

std::string DecodeAll(TWavConverter& c, size_t limit) {
    std::string out;
    std::vector<uint8_t> buf(65536);
    while (out.size() <= limit) {
        const size_t got = c.ReadPcm(buf.data(), buf.size());
        if (got == 0) break;
        out.append(reinterpret_cast<const char*>(buf.data()), got);
    }
    return out;
}

// Tone frequency from the left channel's rising zero crossings between its first and last loud
// samples (a lossy codec's padding is near-silent noise full of crossings), and the RMS of the
// whole (full scale 1).
void Measure(const std::string& pcm, double& hz, double& rms) {
    const size_t frames = pcm.size() / 4;
    std::vector<int16_t> left(frames);
    double sum = 0;
    for (size_t i = 0; i < frames; ++i) {
        std::memcpy(&left[i], pcm.data() + i * 4, 2);
        sum += double(left[i]) * left[i];
    }
    rms = frames ? std::sqrt(sum / double(frames)) / 32768.0 : 0;
    size_t first = frames, last = 0;
    for (size_t i = 0; i < frames; ++i) {
        if (std::abs(left[i]) < 8000) continue;
        first = std::min(first, i);
        last = i;
    }
    hz = 0;
    if (first >= last) return;
    int crossings = 0;
    for (size_t i = first + 1; i <= last; ++i) crossings += left[i - 1] < 0 && left[i] >= 0;
    hz = crossings * 44100.0 / double(last - first);
}

TEST(Soundtrack, EachClipContainerGivesItsTone) {
    if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    test::TScratchDir dir("soundtrack");
    const std::string input = "-f lavfi -i testsrc2=s=64x48:r=25:d=2 "
                              "-f lavfi -i aevalsrc='0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t)':s=44100:d=2";
    struct Case {
        const char* name;
        const char* args;
    } cases[] = {
        {"aac.mp4", "-c:v libx264 -pix_fmt yuv420p -c:a aac"},
        {"mp3.avi", "-c:v mpeg4 -c:a libmp3lame"},
        {"pcm.avi", "-c:v mjpeg -c:a pcm_s16le"},
        {"ac3.mkv", "-c:v libx264 -pix_fmt yuv420p -c:a ac3"},
        {"opus.webm", "-c:v libvpx-vp9 -deadline realtime -c:a libopus"},
        {"mp2.mpg", "-c:v mpeg2video -c:a mp2 -f mpeg"},
        {"ac3.ts", "-c:v mpeg2video -c:a ac3"},
        {"mp3.flv", "-c:v flv -c:a libmp3lame"},
        {"wma.wmv", "-c:v wmv2 -c:a wmav2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::MakeClip(dir, c.name, input, std::string(c.args) + " -shortest");
        TStringStream s(dir.Read(c.name));
        const std::u16string name(c.name, c.name + std::strlen(c.name));
        OwnPtr<TWavConverter> conv = OpenConverter(s, name);
        ASSERT_NE(conv, nullptr);
        const std::string pcm = DecodeAll(*conv, 44100u * 4 * 4);
        const double seconds = double(pcm.size()) / (44100.0 * 4);
        EXPECT_NEAR(seconds, 2.0, 0.15);
        double hz, rms;
        Measure(pcm, hz, rms);
        EXPECT_NEAR(hz, 1000, 30);
        EXPECT_GT(rms, 0.2);
    }
}

TEST(Soundtrack, AClipWithoutSoundAndSoundsOutsideTheirListGiveNoConverter) {
    if (!test::HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing";
    test::TScratchDir dir("soundtrack");
    test::MakeClip(dir, "mute.mp4", "-f lavfi -i testsrc2=s=64x48:r=25:d=1", "-c:v libx264 -pix_fmt yuv420p");
    test::MakeClip(dir, "mp2.m4a", "-f lavfi -i sine=d=0.5", "-c:a mp2 -f mp4");
    for (const char* n : {"mute.mp4", "mp2.m4a"}) {
        SCOPED_TRACE(n);
        TStringStream s(dir.Read(n));
        const std::u16string name(n, n + std::strlen(n));
        EXPECT_EQ(OpenConverter(s, name), nullptr);
    }
    // The soundtrack list is chosen by the name's extension, in any case.
    EXPECT_EQ(&MediaAllowListForSound(".MKV"), &MediaSoundtrackAllowList());
    EXPECT_EQ(&MediaAllowListForSound(".mka"), &MediaSoundAllowList());
    EXPECT_EQ(&MediaAllowListForSound(""), &MediaSoundAllowList());
}

}  // namespace
}  // namespace vix
