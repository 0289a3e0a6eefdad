// The media library's converter on fixtures the ffmpeg tool makes at test time (skipped without
// it): bad input, seeks while playing, the refusal of other files, the slot switches and the
// channel layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/converter.h"
#include "audio/media_library.h"
#include "audio/media_probe.h"
#include "base/stream.h"
#include "support/scratch.h"

namespace vix {
namespace {

bool HaveFfmpeg() { return std::system("command -v ffmpeg >/dev/null 2>&1") == 0; }

// Encodes the lavfi source `source` with `args` into name; the file's bytes.
std::string Make(const test::TScratchDir& dir, const std::string& name, const std::string& source,
                 const std::string& args) {
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i '" + source + "' " + args + " '" +
                            dir.File(name) + "'";
    if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << cmd;
    return dir.Read(name);
}

// Every output byte of the converter; stops at `limit` so a converter that never ends fails
// instead of hanging.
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

int16_t Sample(const std::string& pcm, size_t index) {
    int16_t v;
    std::memcpy(&v, pcm.data() + index * 2, 2);
    return v;
}

// Restores both slots when a test ends, also a failing one.
struct SlotsGuard {
    ~SlotsGuard() { SetSoundLibraries({}); }
};

class MediaLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        if (!HaveFfmpeg()) GTEST_SKIP() << "ffmpeg is missing: no fixtures";
    }
    test::TScratchDir dir{"media"};
};

TEST_F(MediaLibrary, WhatIsNoAllowedMediaFailsCleanly) {
    std::string noise(65536, '\0');
    uint32_t x = 12345;
    for (auto& c : noise) c = char((x = x * 1103515245 + 12345) >> 24);
    struct Case {
        const char* name;
        std::string bytes;
    };
    const std::vector<Case> cases{
        {"empty.flac", ""},
        {"magic.flac", "fLaC"},
        {"noise.wma", noise},
        {"text.aac", std::string(3000, 'a')},
        {"page.ogg", "OggS" + noise.substr(0, 500)},
        {"mac.ape", "MAC " + std::string(200, '\0')},
        // real media, but a container and a codec the show's sounds never are
        {"opus.mka", Make(dir, "opus.mka", "sine=d=0.3", "-c:a libopus")},
        {"mp2.m4a", Make(dir, "mp2.m4a", "sine=d=0.3", "-c:a mp2 -f mp4")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStringStream s(c.bytes);
        TMediaInfo info;
        const std::u16string name(c.name, c.name + std::strlen(c.name));
        EXPECT_FALSE(TMediaInfoExtractor::Probe(s, name, info));
        EXPECT_EQ(OpenConverter(s, name), nullptr);
        TMediaInput input;
        EXPECT_TRUE(!input.Open(s, ".flac") || input.AudioStream(0) < 0);
    }
}

TEST_F(MediaLibrary, TruncatedFilesEndWithoutHanging) {
    for (const char* name : {"t.flac", "t.aac", "t.wma", "t.opus", "t.m4a"}) {
        SCOPED_TRACE(name);
        const std::string whole = Make(dir, name, "sine=d=1", "-ac 2");
        const std::u16string uname(name, name + std::strlen(name));
        TStringStream full(whole);
        auto c = OpenConverter(full, uname);
        ASSERT_NE(c, nullptr);
        const size_t fullSize = DecodeAll(*c, 1 << 24).size();
        EXPECT_GT(fullSize, 44100u * 4 * 9 / 10);
        for (size_t cut : {whole.size() / 2, whole.size() * 9 / 10, size_t(100)}) {
            TStringStream s(whole.substr(0, cut));
            auto t = OpenConverter(s, uname);
            if (!t) continue;  // a container whose index is at its end cannot open
            const std::string part = DecodeAll(*t, fullSize + 65536);
            EXPECT_LE(part.size(), fullSize) << "cut at " << cut;
            EXPECT_FALSE(t->Fill(4096));  // nothing real left
        }
    }
}

// Seeks while playing, forwards, backwards and back to the start, give what the continuous
// decode gives from the same frame on: WMA, whose decoder drops a file's first frames, as FLAC.
TEST_F(MediaLibrary, SeeksWhilePlayingGiveTheContinuousDecode) {
    for (const char* codec : {"wmav2", "wmav1", "flac"}) {
        SCOPED_TRACE(codec);
        const std::string name = std::string(codec) + (codec[0] == 'w' ? ".wma" : ".flac");
        const std::string bytes =
            Make(dir, name, "sine=f=440:r=44100:d=2",
                 std::string("-af 'aeval=val(0)|0.3*sin(2*PI*1250*t):c=stereo' -c:a ") + codec);
        const std::u16string uname(name.begin(), name.end());
        TStringStream s0(bytes);
        auto whole = OpenConverter(s0, uname);
        ASSERT_NE(whole, nullptr);
        const std::string full = DecodeAll(*whole, 1 << 24);
        ASSERT_GT(full.size(), 44100u * 4);

        TStringStream s(bytes);
        auto c = OpenConverter(s, uname);
        ASSERT_NE(c, nullptr);
        std::vector<uint8_t> buf(44100);  // a quarter second
        ASSERT_EQ(c->ReadPcm(buf.data(), buf.size()), buf.size());
        for (int ms : {900, 333, 1501, 0}) {
            SCOPED_TRACE(ms);
            c->Seek(ms);
            const std::string part = DecodeAll(*c, 1 << 24);
            const size_t from = size_t(ms) * 441 / 10 * 4;
            ASSERT_EQ(part.size(), full.size() - from);
            int worst = 0;
            for (size_t i = 0; i < part.size() / 2; ++i)
                worst = std::max(worst, std::abs(Sample(part, i) - Sample(full, from / 2 + i)));
            EXPECT_LE(worst, 1);
        }
    }
}

TEST_F(MediaLibrary, RefusesToOpenAnyOtherFile) {
    Make(dir, "other.flac", "sine=d=1", "");
    const std::string list = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:1.0,\n" +
                             dir.File("other.flac") + "\n#EXT-X-ENDLIST\n";
    // With the playlist format let in, its segment is asked for and refused.
    TMediaAllowList allow = MediaSoundAllowList();
    allow.formats += ",hls";
    TStringStream s(list);
    TMediaInput input;
    const bool opened = input.Open(s, ".m3u8", allow);
    EXPECT_TRUE(!opened || input.AudioStream(0) < 0);
    EXPECT_GT(input.RefusedOpens(), 0);
    // The sound list does not let playlists in at all.
    TStringStream s2(list);
    TMediaInput plain;
    EXPECT_FALSE(plain.Open(s2, ".m3u8"));
    EXPECT_EQ(plain.RefusedOpens(), 0);
    TMediaInfo info;
    EXPECT_FALSE(TMediaInfoExtractor::Probe(s2, u"list.m3u8", info));
}

TEST_F(MediaLibrary, SwitchedOffSlotsFallBack) {
    SlotsGuard guard;
    const std::string flac = Make(dir, "t.flac", "sine=d=0.5", "");
    const std::string ogg = Make(dir, "t.ogg", "sine=d=0.5", "-c:a libvorbis");
    struct Case {
        TSoundLibraries libs;
        const std::string* bytes;
        const char16_t* name;
        TMediaKind kind;  // kUnknown: not playable
    };
    const std::vector<Case> cases{
        {{true, true}, &flac, u"t.flac", TMediaKind::kMediaLibrary},
        {{false, true}, &flac, u"t.flac", TMediaKind::kUnknown},
        {{true, true}, &ogg, u"t.ogg", TMediaKind::kOgg},
        {{true, false}, &ogg, u"t.ogg", TMediaKind::kMediaLibrary},
        {{false, false}, &ogg, u"t.ogg", TMediaKind::kUnknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.libs.mediaLibrary << c.libs.ogg
                                        << std::string(c.name, c.name + 5));
        SetSoundLibraries(c.libs);
        TStringStream s(*c.bytes);
        TMediaInfo info;
        const bool ok = TMediaInfoExtractor::Probe(s, c.name, info);
        EXPECT_EQ(ok, c.kind != TMediaKind::kUnknown);
        EXPECT_EQ(info.kind, c.kind);
        auto conv = OpenConverter(s, c.name);
        EXPECT_EQ(conv != nullptr, ok);
        if (conv) {
            // half a second in whichever slot plays it (Vorbis adds no padding at the end)
            const size_t n = DecodeAll(*conv, 1 << 22).size();
            EXPECT_NEAR(double(n) / conv->OutFormat().byteRate, 0.5, 0.02);
        }
    }
    // A kind whose slot is off gets no converter.
    SetSoundLibraries({false, false});
    TStringStream s(flac);
    TMediaInfo info;
    info.kind = TMediaKind::kMediaLibrary;
    EXPECT_EQ(CreateConverter(info, s), nullptr);
    info.kind = TMediaKind::kOgg;
    EXPECT_EQ(CreateConverter(info, s), nullptr);
}

TEST_F(MediaLibrary, SixChannelsComeInOurOrderAndMixDown) {
    // Each channel holds its own level: FL 1, FR 2, FC 3, LFE 4, surround left 5, right 6
    // (hundredths of full scale), in FFmpeg's order for both 5.1 layouts.
    for (const char* layout : {"5.1", "5.1(side)"}) {
        SCOPED_TRACE(layout);
        const std::string name = std::string("six") + (layout[3] ? "side" : "") + ".flac";
        const std::string src = std::string("aevalsrc=0.01|0.02|0.03|0.04|0.05|0.06:c=") + layout +
                                ":s=44100:d=0.2";
        TStringStream s(Make(dir, name, src, "-c:a flac"));
        const std::u16string uname(name.begin(), name.end());
        auto c = OpenConverter(s, uname);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(c->Info().sourceFormat.channels, 6);
        // The mixing format sums FL+FC+BL+LFE and FC+FR+BR+LFE.
        const std::string mixed = DecodeAll(*c, 1 << 22);
        ASSERT_GT(mixed.size(), 4000u);
        EXPECT_NEAR(Sample(mixed, 2000), (1 + 3 + 5 + 4) * 327.68, 4);
        EXPECT_NEAR(Sample(mixed, 2001), (3 + 2 + 6 + 4) * 327.68, 4);
        // Asked for six channels, the converter gives front-left, centre, front-right,
        // back-left, back-right, low-frequency.
        c->SetOutputFormat(PcmFormat16(6, 44100));
        c->Seek(0);
        const std::string six = DecodeAll(*c, 1 << 22);
        ASSERT_GT(six.size(), 12000u);
        const int want[6] = {1, 3, 2, 5, 6, 4};
        for (int ch = 0; ch < 6; ++ch) EXPECT_NEAR(Sample(six, 6000 + ch), want[ch] * 327.68, 2) << ch;
    }
}

TEST_F(MediaLibrary, OtherChannelCountsBecomeStereoAndStreamSuffixPicksAStream) {
    struct Case {
        const char* layout;
        int channels;  // decoded
    };
    for (const Case& k : {Case{"mono", 1}, Case{"stereo", 2}, Case{"3.0", 2}, Case{"quad", 2},
                          Case{"7.1", 2}}) {
        SCOPED_TRACE(k.layout);
        const std::string src = std::string("aevalsrc=0.1*sin(2*PI*440*t):c=") + k.layout + ":d=0.2";
        TStringStream s(Make(dir, "c.flac", src, "-c:a flac"));
        TMediaInfo info;
        ASSERT_TRUE(TMediaInfoExtractor::Probe(s, u"c.flac", info));
        EXPECT_EQ(info.sourceFormat.channels, k.channels);
        EXPECT_EQ(info.format, kMixingFormat);
        EXPECT_NEAR(info.duration, 200, 1);
        auto c = OpenConverter(s, u"c.flac");
        ASSERT_NE(c, nullptr);
        const std::string pcm = DecodeAll(*c, 1 << 22);
        int peak = 0;
        for (size_t i = 0; i < pcm.size() / 2; ++i) peak = std::max(peak, std::abs(int(Sample(pcm, i))));
        EXPECT_GT(peak, 1000);  // the tone survives the downmix
    }
    // Two audio streams, mono then stereo: "?n" picks one; a missing one is no sound.
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i sine=d=0.2 -f lavfi -i "
                            "'aevalsrc=0.1|0.2:c=stereo:d=0.2' -map 0 -map 1 -c:a aac '" +
                            dir.File("two.m4a") + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string two = dir.Read("two.m4a");
    for (auto [name, channels] : {std::pair{u"two.m4a", 1}, std::pair{u"two.m4a?", 1},
                                  std::pair{u"two.m4a?1", 2}, std::pair{u"two.m4a?2", 0}}) {
        TStringStream s(two);
        TMediaInfo info;
        EXPECT_EQ(TMediaInfoExtractor::Probe(s, name, info), channels != 0);
        EXPECT_EQ(info.sourceFormat.channels, channels);
    }
}

}  // namespace
}  // namespace vix
