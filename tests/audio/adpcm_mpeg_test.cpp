// The MS-ADPCM block decoder by hand-worked blocks, and MPEG headers and probing by the
// published header tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio/converter.h"
#include "audio/media_probe.h"
#include "base/stream.h"

namespace vix {
namespace {

// Codec data with the given coefficient pairs.
std::array<uint8_t, 32> Coefs(std::vector<std::pair<int16_t, int16_t>> pairs) {
    std::array<uint8_t, 32> e{};
    e[2] = uint8_t(pairs.size());
    for (size_t i = 0; i < pairs.size() && i < 7; ++i) {
        e[4 + 4 * i] = uint8_t(pairs[i].first), e[5 + 4 * i] = uint8_t(uint16_t(pairs[i].first) >> 8);
        e[6 + 4 * i] = uint8_t(pairs[i].second), e[7 + 4 * i] = uint8_t(uint16_t(pairs[i].second) >> 8);
    }
    return e;
}

void Put16(std::vector<uint8_t>& v, int x) { v.push_back(uint8_t(x)), v.push_back(uint8_t(unsigned(x) >> 8)); }

struct TBlockCase {
    const char* what;
    int channels;
    std::vector<uint8_t> block;
    bool ok;
    std::vector<int16_t> expect;
};

std::vector<uint8_t> Mono(int index, int delta, int s1, int s2, std::vector<uint8_t> codes) {
    std::vector<uint8_t> b{uint8_t(index)};
    Put16(b, delta), Put16(b, s1), Put16(b, s2);
    b.insert(b.end(), codes.begin(), codes.end());
    return b;
}

TEST(AdpcmBlock, HandWorkedBlocks) {
    // Coefficient pair 0 predicts the last sample (256/256), pair 1 predicts 2·s1 − s2.
    const auto extra = Coefs({{256, 0}, {512, -256}});
    std::vector<uint8_t> stereo{0, 1};
    Put16(stereo, 16), Put16(stereo, 32);       // deltas
    Put16(stereo, 100), Put16(stereo, -100);    // s1
    Put16(stereo, 90), Put16(stereo, -90);      // s2
    stereo.push_back(0x1F);                     // left +1·16, right −1·32
    const TBlockCase cases[] = {
        // code 0 keeps the prediction; the step never falls below 16
        {"flat", 1, Mono(0, 16, 100, 50, {0x00}), true, {50, 100, 100, 100}},
        // +1 steps of 16, then the step grows by 307/256 after code 4 (16·307>>8 = 19)
        {"steps", 1, Mono(0, 16, 100, 0, {0x11, 0x40}), true, {0, 100, 116, 132, 196, 196}},
        // negative codes: 0xF is −1, 0x8 is −8
        {"negative", 1, Mono(0, 20, 0, 0, {0xF8}), true, {0, 0, -20, -20 - 8 * 17}},
        // linear prediction and clipping at the top
        {"clip", 1, Mono(1, 16, 32000, 31000, {0x70}), true, {31000, 32000, 32767, 32767}},
        {"stereo", 2, stereo, true, {90, -90, 100, -100, 116, -110 - 32}},  // right: 2·(−100) + 90
        {"predictor index past the table", 1, Mono(2, 16, 0, 0, {0}), false, {}},
        {"shorter than its header", 1, {0, 16, 0, 0, 0, 0}, false, {}},
        {"stereo header only", 2, std::vector<uint8_t>(stereo.begin(), stereo.begin() + 14), true, {90, -90, 100, -100}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int16_t> out;
        ASSERT_EQ(DecodeAdpcmBlock(c.block.data(), c.block.size(), c.channels, extra, out), c.ok);
        if (c.ok) { EXPECT_EQ(out, c.expect); }
    }
}

std::string AdpcmWav(int blockAlign, const std::vector<uint8_t>& data) {
    std::string s;
    auto p16 = [&](int v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); };
    auto p32 = [&](uint32_t v) { p16(int(v & 0xFFFF)), p16(int(v >> 16)); };
    s += "RIFF";
    p32(uint32_t(4 + 8 + 50 + 8 + data.size()));
    s += "WAVEfmt ";
    p32(50);
    p16(kFormatMsAdpcm), p16(1), p32(8000), p32(4000), p16(blockAlign), p16(4), p16(32);
    p16(2 + (blockAlign - 7) * 2), p16(7);
    const int coefs[7][2] = {{256, 0}, {512, -256}, {0, 0}, {192, 64}, {240, 0}, {460, -208}, {392, -232}};
    for (auto& c : coefs) p16(c[0]), p16(c[1]);
    s += "data";
    p32(uint32_t(data.size()));
    s.append(data.begin(), data.end());
    return s;
}

TEST(AdpcmConverter, PartialLastBlockKeptAndBadBlockEndsTheData) {
    // Two 16-byte blocks (20 samples each) and a 10-byte tail (8 samples).
    std::vector<uint8_t> data;
    for (int b = 0; b < 2; ++b) {
        auto blk = Mono(0, 16, 10 * b, 0, std::vector<uint8_t>(9, 0x10));
        data.insert(data.end(), blk.begin(), blk.end());
    }
    auto tail = Mono(0, 16, 500, 400, {0x00, 0x00, 0x00});
    data.insert(data.end(), tail.begin(), tail.end());
    {
        TStringStream s(AdpcmWav(16, data));
        OwnPtr<TWavConverter> c = OpenConverter(s, u"a.wav");
        ASSERT_TRUE(c);
        std::vector<int16_t> pcm(200);
        const size_t n = c->ReadPcm(pcm.data(), pcm.size() * 2);
        ASSERT_EQ(n, size_t(20 + 20 + 8) * 2);
        EXPECT_EQ(pcm[40], 400);
        EXPECT_EQ(pcm[47], 500);
        // A seek into the second block starts at its exact sample: 25 samples = 3.125 ms.
        c->Seek(3.125);
        std::vector<int16_t> rest(200);
        ASSERT_EQ(c->ReadPcm(rest.data(), rest.size() * 2), size_t(48 - 25) * 2);
        EXPECT_TRUE(std::equal(rest.begin(), rest.begin() + 23, pcm.begin() + 25));
    }
    data[16] = 9;  // the second block's predictor index: past the seven coefficient pairs
    TStringStream s(AdpcmWav(16, data));
    OwnPtr<TWavConverter> c = OpenConverter(s, u"a.wav");
    ASSERT_TRUE(c);
    std::vector<int16_t> pcm(200);
    EXPECT_EQ(c->ReadPcm(pcm.data(), pcm.size() * 2), size_t(20 * 2));
    EXPECT_FALSE(c->Fill(64));
    // The failing step delivers its good block beyond a small request: the request is still met
    // and the failure still reported.
    TStringStream s2(AdpcmWav(16, data));
    OwnPtr<TWavConverter> c2 = OpenConverter(s2, u"a.wav");
    ASSERT_TRUE(c2);
    EXPECT_FALSE(c2->Fill(8));
    EXPECT_EQ(c2->OutBuf().Size(), size_t(20 * 2));
}

// A step that grows without end (code 7 again and again) stays in range and clips.
TEST(AdpcmBlock, RunawayStepClips) {
    const auto extra = Coefs({{0, 0}});
    std::vector<int16_t> out;
    ASSERT_TRUE(DecodeAdpcmBlock(Mono(0, 30000, 0, 0, std::vector<uint8_t>(200, 0x77)).data(), 207, 1, extra, out));
    for (size_t i = 2; i < out.size(); ++i) ASSERT_EQ(out[i], 32767) << i;
}

struct THeaderCase {
    uint32_t bits;
    bool ok;
    int version = 0, layer = 0, bitRate = 0, sampleRate = 0, channels = 0, frameLength = 0,
        samplesPerFrame = 0;
};

TEST(MpegHeader, PublishedTables) {
    const THeaderCase cases[] = {
        {0xFFFB9064, true, 1, 3, 128, 44100, 2, 417, 1152},   // 144·128000/44100
        {0xFFFB9264, true, 1, 3, 128, 44100, 2, 418, 1152},   // padded
        {0xFFFB94C4, true, 1, 3, 128, 48000, 1, 384, 1152},   // mono
        {0xFFF36044, true, 2, 3, 48, 22050, 2, 156, 576},     // 72·48000/22050
        {0xFFE31044, true, 25, 3, 8, 11025, 2, 52, 576},      // MPEG 2.5
        {0xFFFD9004, true, 1, 2, 160, 44100, 2, 522, 1152},   // layer II
        {0xFFFF9004, true, 1, 1, 288, 44100, 2, 312, 384},    // layer I: (12·288000/44100)·4
        {0xFFEB9064, false},  // reserved version
        {0xFFF99064, false},  // reserved layer
        {0xFFFBF064, false},  // bit-rate index 15
        {0xFFFB0064, false},  // free format
        {0xFFFB9C64, false},  // sample-rate index 3
        {0xFFFB9066, false},  // reserved emphasis
        {0xFF7B9064, false},  // broken sync
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.bits);
        const uint8_t b[4] = {uint8_t(c.bits >> 24), uint8_t(c.bits >> 16), uint8_t(c.bits >> 8), uint8_t(c.bits)};
        TMpegHeader h;
        ASSERT_EQ(ParseMpegHeader(b, h), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(h.version, c.version);
        EXPECT_EQ(h.layer, c.layer);
        EXPECT_EQ(h.bitRate, c.bitRate);
        EXPECT_EQ(h.sampleRate, c.sampleRate);
        EXPECT_EQ(h.channels, c.channels);
        EXPECT_EQ(h.frameLength, c.frameLength);
        EXPECT_EQ(h.samplesPerFrame, c.samplesPerFrame);
    }
}

// 128 kbit/s 44100 Hz stereo frames of 417 bytes with empty payloads.
std::string Frames(int n, int xingFrames = -1) {
    std::string f("\xFF\xFB\x90\x64", 4);
    f.resize(417, '\0');
    std::string out;
    if (xingFrames >= 0) {
        std::string x = f;
        x.replace(4 + 32, 12, std::string("Xing\0\0\0\x01", 8) + char(0) + char(0) + char(xingFrames >> 8) + char(xingFrames & 0xFF));
        out += x;
    }
    for (int i = 0; i < n; ++i) out += f;
    return out;
}

TEST(MpegProbe, LengthTagsAndDuration) {
    std::string id3("ID3\x03\0\0\0\0\x01\x02", 10);  // syncsafe size 130
    id3.resize(10 + 130, 'x');
    std::string id3v1 = "TAG" + std::string(125, ' ');
    struct TCase {
        const char* what;
        std::string file;
        bool ok;
        int64_t dataStart, dataSize;
        int32_t duration;
        bool indexed;
    } cases[] = {
        // 4170 bytes at 128 kbit/s
        {"plain frames", Frames(10), true, 0, 4170, 261, false},
        {"after an ID3v2 tag", id3 + Frames(10), true, 140, 4170, 261, false},
        {"before an ID3v1 tag", Frames(10) + id3v1, true, 0, 4170, 261, false},
        {"garbage before the first frame", std::string(33, '\x01') + Frames(10), true, 33, 4170, 261, false},
        // 100 frames of 1152 samples at 44100 Hz
        {"Xing frame count", Frames(3, 100), true, 0, 4 * 417, 2612, true},
        {"no frame", std::string(5000, '\xFF'), false, 0, 0, 0, false},
        {"ID3v2 tag only", id3, false, 0, 0, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringStream s(c.file);
        TMediaInfo info;
        ASSERT_EQ(TMediaInfoExtractor::Probe(s, u"dir\\song.MP3", info), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(info.kind, TMediaKind::kMpeg);
        EXPECT_EQ(info.dataStart, c.dataStart);
        EXPECT_EQ(info.dataSize, c.dataSize);
        EXPECT_EQ(info.duration, c.duration);
        EXPECT_EQ(info.frameIndexed, c.indexed);
        EXPECT_EQ(info.format, PcmFormat16(2, 44100));
    }
    // Only the MPEG names take the MPEG probe; other names need a signature.
    TStringStream s(Frames(10));
    TMediaInfo info;
    EXPECT_FALSE(TMediaInfoExtractor::Probe(s, u"song.mp3.bin", info));
}

}  // namespace
}  // namespace vix
