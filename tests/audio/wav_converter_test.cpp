// The WAVE reader and the PCM and ADPCM converters on small files built in memory.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "audio/converter.h"
#include "audio/media_probe.h"
#include "base/stream.h"

namespace vix {
namespace {

struct TFmt {
    uint16_t tag = kFormatPcm, channels = 2;
    uint32_t rate = 8000, byteRate = 32000;
    uint16_t align = 4, bits = 16;
};

void Put16(std::string& s, uint32_t v) { s += char(v & 0xFF), s += char((v >> 8) & 0xFF); }
void Put32(std::string& s, uint32_t v) { Put16(s, v & 0xFFFF), Put16(s, v >> 16); }

std::string Chunk(const char* id, const std::string& body, uint32_t claimed = 0xFFFFFFFF, bool pad = true) {
    std::string s(id, 4);
    Put32(s, claimed == 0xFFFFFFFF ? uint32_t(body.size()) : claimed);
    s += body;
    if (pad && body.size() % 2) s += '\0';
    return s;
}

std::string FmtBody(const TFmt& f, const std::string& extra = {}) {
    std::string s;
    Put16(s, f.tag), Put16(s, f.channels), Put32(s, f.rate), Put32(s, f.byteRate);
    Put16(s, f.align), Put16(s, f.bits);
    if (!extra.empty()) Put16(s, uint32_t(extra.size())), s += extra;
    return s;
}

std::string Riff(const std::string& chunks) {
    std::string s = "RIFF";
    Put32(s, uint32_t(chunks.size() + 4));
    return s + "WAVE" + chunks;
}

std::string Bytes(size_t n, int seed = 1) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = char((i * 37 + size_t(seed) * 11) & 0xFF);
    return s;
}

std::string ReadAllPcm(TWavConverter& c) {
    std::string out;
    char buf[333];  // an odd request size: nothing may depend on whole frames per request
    while (size_t n = c.ReadPcm(buf, sizeof buf)) out.append(buf, n);
    return out;
}

struct TRiffCase {
    const char* what;
    std::string file;
    bool recognised;
    int64_t dataStart;
    int64_t dataSize;
};

TEST(WavProbe, HeaderEdgeCases) {
    const std::string data = Bytes(400);
    const std::string fmt = Chunk("fmt ", FmtBody({}));
    auto fmtWith = [](auto change) {
        TFmt f;
        change(f);
        return Chunk("fmt ", FmtBody(f));
    };
    const TRiffCase cases[] = {
        {"plain", Riff(fmt + Chunk("data", data)), true, 44, 400},
        {"zero channels", Riff(fmtWith([](TFmt& f) { f.channels = 0; }) + Chunk("data", data)), false, 0, 0},
        {"zero block align", Riff(fmtWith([](TFmt& f) { f.align = 0; }) + Chunk("data", data)), false, 0, 0},
        {"zero byte rate", Riff(fmtWith([](TFmt& f) { f.byteRate = 0; }) + Chunk("data", data)), false, 0, 0},
        {"zero rate", Riff(fmtWith([](TFmt& f) { f.rate = 0; }) + Chunk("data", data)), false, 0, 0},
        {"block align not the frame", Riff(fmtWith([](TFmt& f) { f.align = 3; }) + Chunk("data", data)), false, 0, 0},
        {"12-bit samples", Riff(fmtWith([](TFmt& f) { f.bits = 12; }) + Chunk("data", data)), false, 0, 0},
        {"unknown format tag", Riff(fmtWith([](TFmt& f) { f.tag = 0x99; }) + Chunk("data", data)), false, 0, 0},
        {"data larger than the file", Riff(fmt + Chunk("data", data, 1000000)), true, 44, 400},
        {"data size 0xFFFFFFFE", Riff(fmt + Chunk("data", data, 0xFFFFFFFE)), true, 44, 400},
        {"other chunk larger than the file", Riff(fmt + Chunk("LIST", "abcd", 5000) + Chunk("data", data)), false, 0, 0},
        {"odd chunk padded", Riff(fmt + Chunk("LIST", "abc") + Chunk("data", data)), true, 44 + 12, 400},
        {"odd data chunk", Riff(fmt + Chunk("data", Bytes(401))), true, 44, 401},
        {"data before fmt", Riff(Chunk("data", data) + fmt), false, 0, 0},
        {"fmt shorter than 16", Riff(Chunk("fmt ", FmtBody({}).substr(0, 14)) + Chunk("data", data)), false, 0, 0},
        {"no data chunk", Riff(fmt + Chunk("LIST", "abcd")), false, 0, 0},
        {"not WAVE", "RIFF\x10\0\0\0AVI " + fmt, false, 0, 0},
        {"truncated chunk header", Riff(fmt).append("da"), false, 0, 0},
        {"shorter than a header", "RIFF\x04", false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TStringStream s(c.file);
        TMediaInfo info;
        const bool ok = TMediaInfoExtractor::Probe(s, u"a.wav", info);
        ASSERT_EQ(ok, c.recognised);
        if (!ok) {
            EXPECT_EQ(info.kind, TMediaKind::kUnknown);
            continue;
        }
        EXPECT_EQ(info.kind, TMediaKind::kWave);
        EXPECT_EQ(info.dataStart, c.dataStart);
        EXPECT_EQ(info.dataSize, c.dataSize);
    }
}

TEST(WavConverter, PlaysOnlyTheDataChunkWholeFrames) {
    // 401 bytes: the last, partial frame is not played; the chunk after the data never is.
    const std::string data = Bytes(401);
    TStringStream s(Riff(Chunk("fmt ", FmtBody({})) + Chunk("data", data) + Chunk("LIST", Bytes(64, 7))));
    OwnPtr<TWavConverter> c = OpenConverter(s, u"x.wav");
    ASSERT_TRUE(c);
    EXPECT_EQ(c->Info().duration, 13);  // 401 / 32000 s
    EXPECT_EQ(ReadAllPcm(*c), data.substr(0, 400));
}

TEST(WavConverter, FillPadsWithSilenceAndReportsTheEndOnce) {
    for (int bits : {8, 16}) {
        SCOPED_TRACE(bits);
        TFmt f;
        f.channels = 1, f.bits = uint16_t(bits), f.align = uint16_t(bits / 8), f.byteRate = f.rate * f.align;
        const std::string data = Bytes(100);
        TStringStream s(Riff(Chunk("fmt ", FmtBody(f)) + Chunk("data", data)));
        OwnPtr<TWavConverter> c = OpenConverter(s, u"x.wav");
        ASSERT_TRUE(c);
        const char silence = bits == 8 ? char(128) : 0;
        ASSERT_TRUE(c->Fill(64));
        EXPECT_EQ(std::string((const char*)c->OutBuf().Data(), 64), data.substr(0, 64));
        c->OutBuf().Drop(64);
        ASSERT_TRUE(c->Fill(64));  // 36 real bytes, then silence
        EXPECT_EQ(std::string((const char*)c->OutBuf().Data(), 64), data.substr(64) + std::string(28, silence));
        c->OutBuf().Drop(64);
        EXPECT_FALSE(c->Fill(64));
        EXPECT_EQ(std::string((const char*)c->OutBuf().Data(), 64), std::string(64, silence));
    }
}

TEST(WavConverter, SeekLandsOnAFrameAndSetsThePosition) {
    const std::string data = Bytes(32000);  // 1 s of 8000 Hz stereo 16-bit
    TStringStream s(Riff(Chunk("fmt ", FmtBody({})) + Chunk("data", data)));
    OwnPtr<TWavConverter> c = OpenConverter(s, u"x.wav");
    ASSERT_TRUE(c);
    struct { double ms; size_t byte; } cases[] = {{0, 0}, {250, 8000}, {0.1, 0}, {0.125, 4}, {999.9, 31996}, {5000, 32000}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.ms);
        c->Seek(k.ms);
        EXPECT_EQ(c->Position(), k.ms);
        EXPECT_EQ(ReadAllPcm(*c), data.substr(k.byte));
    }
}

// Wider samples become 16-bit: integers keep their top 16 bits, floats scale by 32768 and clip.
TEST(WavConverter, WideSamplesBecome16Bit) {
    auto i24 = [](int32_t v) { std::string s; s += char(v & 0xFF), s += char((v >> 8) & 0xFF), s += char((v >> 16) & 0xFF); return s; };
    auto i32 = [](int32_t v) { std::string s; Put32(s, uint32_t(v)); return s; };
    auto f32 = [](float v) { std::string s(4, '\0'); std::memcpy(s.data(), &v, 4); return s; };
    auto f64 = [](double v) { std::string s(8, '\0'); std::memcpy(s.data(), &v, 8); return s; };
    struct TCase {
        const char* what;
        uint16_t tag, bits;
        std::string samples;
        std::vector<int16_t> expect;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const TCase cases[] = {
        {"24-bit", kFormatPcm, 24, i24(0x7FFFFF) + i24(-0x800000) + i24(0x0100) + i24(0xFF) + i24(-1) + i24(-0x101),
         {32767, -32768, 1, 0, -1, -2}},
        {"32-bit", kFormatPcm, 32, i32(0x7FFFFFFF) + i32(INT32_MIN) + i32(0x10000) + i32(0xFFFF) + i32(-1),
         {32767, -32768, 1, 0, -1}},
        {"float", kFormatFloat, 32, f32(1.0f) + f32(-1.0f) + f32(0.5f) + f32(3.0f) + f32(nan) + f32(-0.25f),
         {32767, -32768, 16384, 32767, 0, -8192}},
        {"double", kFormatFloat, 64, f64(0.5) + f64(-2e9) + f64(1.0 / 32768), {16384, -32768, 1}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        TFmt f;
        f.tag = k.tag, f.channels = 1, f.bits = k.bits, f.align = uint16_t(k.bits / 8), f.byteRate = f.rate * f.align;
        TStringStream s(Riff(Chunk("fmt ", FmtBody(f)) + Chunk("data", k.samples)));
        OwnPtr<TWavConverter> c = OpenConverter(s, u"x.wav");
        ASSERT_TRUE(c);
        EXPECT_EQ(c->OutFormat(), PcmFormat16(1, 8000));
        const std::string out = ReadAllPcm(*c);
        std::vector<int16_t> got(out.size() / 2);
        std::memcpy(got.data(), out.data(), out.size());
        EXPECT_EQ(got, k.expect);
    }
}

// A WAVE_FORMAT_EXTENSIBLE header names its sample kind in the sub-format.
TEST(WavProbe, ExtensibleTakesItsSubFormat) {
    for (uint16_t sub : {kFormatPcm, kFormatFloat, uint16_t(0x77)}) {
        SCOPED_TRACE(sub);
        TFmt f;
        f.tag = kFormatExtensible, f.channels = 1, f.bits = 32, f.align = 4, f.byteRate = 32000;
        std::string extra;
        Put16(extra, 32), Put32(extra, 0x4);  // valid bits, channel mask
        Put16(extra, sub);
        extra += std::string(14, '\x01');
        TStringStream s(Riff(Chunk("fmt ", FmtBody(f, extra)) + Chunk("data", Bytes(64))));
        TMediaInfo info;
        ASSERT_EQ(TMediaInfoExtractor::Probe(s, u"x.wav", info), sub != 0x77);
        if (sub != 0x77) { EXPECT_EQ(info.sourceFormat.formatTag, sub); }
    }
}

}  // namespace
}  // namespace vix
