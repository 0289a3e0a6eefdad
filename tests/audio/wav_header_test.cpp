// The WAV header every sound writer uses, read back by python3's wave module as the outside reader.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "audio/wav_header.h"
#include "support/scratch.h"

namespace vix {
namespace {

// What wave.open sees: channels, sample width, rate, frame count and the frames' bytes in hex.
std::string ReadWithPython(const std::string& path) {
    const std::string command =
        "python3 -c \"import sys, wave\nw = wave.open(sys.argv[1])\n"
        "print(w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes(), w.getcomptype(),"
        " w.readframes(w.getnframes()).hex())\" '" + path + "' 2>&1";
    std::string text;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
        if (pclose(p) != 0) text = "failed: " + text;
    }
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(WavHeader, PythonWaveReadsWhatWasWritten) {
    if (std::system("python3 -c 'import wave' >/dev/null 2>&1") != 0) GTEST_SKIP() << "no python3";
    test::TScratchDir dir("wavheader");
    struct TCase {
        uint16_t channels;
        uint32_t rate;
        uint32_t frames;
    };
    const TCase cases[] = {{2, 44100, 0}, {2, 44100, 5}, {1, 8000, 3}, {1, 22050, 1000}, {2, 48000, 7},
                           {6, 96000, 2}, {2, 192000, 1}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " ch " << c.rate << " Hz " << c.frames << " frames");
        std::vector<uint8_t> samples(size_t(c.frames) * c.channels * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint8_t(i * 37 + 11);
        const std::array<uint8_t, 44> h = WavHeader(c.channels, c.rate, uint32_t(samples.size()));
        const std::string path = dir.File("case.wav");
        {
            std::ofstream f(path, std::ios::binary | std::ios::trunc);
            f.write(reinterpret_cast<const char*>(h.data()), std::streamsize(h.size()));
            f.write(reinterpret_cast<const char*>(samples.data()), std::streamsize(samples.size()));
        }
        std::string hex;
        for (uint8_t b : samples) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", b);
            hex += two;
        }
        const std::string want = std::to_string(c.channels) + " 2 " + std::to_string(c.rate) + " " +
                                 std::to_string(c.frames) + " NONE " + hex;
        EXPECT_EQ(ReadWithPython(path), want);
    }
}

TEST(WavHeader, SizesAreLittleEndianAndBlockFollowsChannels) {
    // A size with four distinct bytes shows their order; the block and byte rate scale with channels.
    const std::array<uint8_t, 44> h = WavHeader(3, 0x00012345, 0x0A0B0C0D);
    auto u32 = [&](size_t at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8 | uint32_t(h[at + 2]) << 16 | uint32_t(h[at + 3]) << 24; };
    auto u16 = [&](size_t at) { return uint32_t(h[at]) | uint32_t(h[at + 1]) << 8; };
    EXPECT_EQ(std::string(h.begin(), h.begin() + 4), "RIFF");
    EXPECT_EQ(u32(4), 0x0A0B0C0Du + 36);
    EXPECT_EQ(std::string(h.begin() + 8, h.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32(16), 16u);
    EXPECT_EQ(u16(20), 1u);
    EXPECT_EQ(u16(22), 3u);
    EXPECT_EQ(u32(24), 0x00012345u);
    EXPECT_EQ(u32(28), 0x00012345u * 6);
    EXPECT_EQ(u16(32), 6u);
    EXPECT_EQ(u16(34), 16u);
    EXPECT_EQ(std::string(h.begin() + 36, h.begin() + 40), "data");
    EXPECT_EQ(u32(40), 0x0A0B0C0Du);
}

}  // namespace
}  // namespace vix
