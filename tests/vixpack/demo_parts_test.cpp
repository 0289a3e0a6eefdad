// The demo generator's writers, each read back by something that is not the writer: the sound
// encoders by a decoder written here from the format's rules and by libvorbisfile, the picture
// writers by the player's own decoders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include <vorbis/vorbisfile.h>

#include "base/stream.h"
#include "base/strings.h"
#include "imaging/bitmap.h"
#include "engine/nav_bar.h"
#include "imaging/image_export.h"
#include "nav_skin.h"
#include "pictures.h"
#include "project/ini_file.h"
#include "sound.h"

using namespace demo;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Little-endian readers; S16At sign-extends through int16_t, so the byte pair FF FF reads as -1.
uint32_t U16At(const std::string& s, size_t p) { return uint8_t(s[p]) | uint8_t(s[p + 1]) << 8; }
uint32_t U32At(const std::string& s, size_t p) { return U16At(s, p) | U16At(s, p + 2) << 16; }
int S16At(const std::string& s, size_t p) { return int16_t(U16At(s, p)); }

// A mono MS-ADPCM decoder from the format's rules: the block header gives the predictor, the
// step and the first two samples (the older one second); nibbles follow, high nibble first.
struct TDecoded {
    int rate = 0;
    std::vector<int> samples;
};
TDecoded DecodeMsAdpcm(const std::string& wav) {
    TDecoded out;
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(U32At(wav, 4), wav.size() - 8);
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    size_t p = 12;
    std::string fmt, data;
    uint32_t factFrames = 0;
    // Each chunk has an 8-byte header, and its body is padded to an even length, hence n & 1.
    while (p + 8 <= wav.size()) {
        const std::string id = wav.substr(p, 4);
        const uint32_t n = U32At(wav, p + 4);
        if (id == "fmt ") fmt = wav.substr(p + 8, n);
        if (id == "data") data = wav.substr(p + 8, n);
        if (id == "fact") factFrames = U32At(wav, p + 8);
        p += 8 + n + (n & 1);
    }
    // The fmt fields used are: format tag at 0, channels at 2, rate at 4, byte rate at 8, block
    // size at 12, bits at 14, samples per block at 18, coefficient count at 20, and coefficient
    // pairs from 22.
    EXPECT_EQ(U16At(fmt, 0), 2u);   // MS-ADPCM
    EXPECT_EQ(U16At(fmt, 2), 1u);   // mono
    EXPECT_EQ(U16At(fmt, 14), 4u);  // bits per sample
    out.rate = int(U32At(fmt, 4));
    const size_t block = U16At(fmt, 12);
    const int perBlock = int(U16At(fmt, 18));
    // The 7-byte block header carries two samples, and each remaining byte holds two nibbles; for
    // a block of 512 bytes that gives (512 - 7) * 2 + 2 = 1012 samples.
    EXPECT_EQ(perBlock, int((block - 7) * 2 + 2));
    // The byte rate is the rate times the block size over the samples per block, computed in 64
    // bits: 22050 * 512 / 1012 truncates to 11155.
    EXPECT_EQ(U32At(fmt, 8), uint32_t(int64_t(out.rate) * int64_t(block) / perBlock));
    const int ncoef = int(U16At(fmt, 20));
    std::vector<std::pair<int, int>> coef;
    for (int i = 0; i < ncoef; ++i) coef.push_back({S16At(fmt, 22 + 4 * i), S16At(fmt, 24 + 4 * i)});
    // Step adaptation factors in 1/256 units, indexed by the unsigned nibble.
    static const int adapt[16] = {230, 230, 230, 230, 307, 409, 512, 614, 768, 614, 512, 409, 307, 230, 230, 230};
    // The encoder must fill whole blocks, padding the last one.
    EXPECT_EQ(data.size() % block, 0u);
    for (size_t b = 0; b + block <= data.size(); b += block) {
        const int pred = uint8_t(data[b]);
        EXPECT_LT(pred, ncoef);
        // Stops before coef is indexed out of range when the predictor is bad.
        if (pred >= ncoef) return out;
        int delta = S16At(data, b + 1), s1 = S16At(data, b + 3), s2 = S16At(data, b + 5);
        // The older sample comes out first, then the newer one.
        out.samples.push_back(s2);
        out.samples.push_back(s1);
        for (size_t i = b + 7; i < b + block; ++i)
            for (int nib : {uint8_t(data[i]) >> 4, uint8_t(data[i]) & 15}) {
                const int signedNib = nib >= 8 ? nib - 16 : nib;
                // The prediction is a weighted sum of the last two samples, with the weights in
                // 1/256 units.
                int v = (s1 * coef[size_t(pred)].first + s2 * coef[size_t(pred)].second) / 256;
                v = std::clamp(v + signedNib * delta, -32768, 32767);
                s2 = s1, s1 = v;
                out.samples.push_back(v);
                // The step grows or shrinks by the nibble's factor but never falls below 16.
                delta = std::max(16, adapt[nib] * delta / 256);
            }
    }
    // The fact chunk holds the true sample count; the padding decoded beyond it must be less than
    // one block.
    EXPECT_LE(factFrames, out.samples.size());
    EXPECT_GT(factFrames + perBlock, out.samples.size());
    // Trims the padding samples of the last block.
    out.samples.resize(std::min<size_t>(factFrames, out.samples.size()));
    return out;
}

// The float reference is scaled to the 16-bit range; the error is floored at 1e-9, so an exact
// match gives a large finite value. got must be at least as long as ref.
double SnrDb(const std::vector<float>& ref, const std::vector<int>& got, double scale) {
    double sig = 0, err = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double r = ref[i] * scale;
        sig += r * r;
        err += (r - got[i]) * (r - got[i]);
    }
    return 10 * std::log10(sig / std::max(err, 1e-9));
}

}  // namespace

TEST(DemoSound, MsAdpcmDecodesBackToTheSignal) {
    struct Case {
        const char* what;
        std::function<double(double)> f;  // t in seconds -> sample
        double minSnrDb;
    };
    const Case cases[] = {
        {"sine", [](double t) { return 0.5 * std::sin(2 * kPi * 440 * t); }, 25},
        {"sweep", [](double t) { return 0.7 * std::sin(2 * kPi * (100 + 1500 * t) * t); }, 20},
        // Full scale: the rebuilt samples must clamp, never wrap around.
        {"loud", [](double t) { return std::sin(2 * kPi * 220 * t) > 0 ? 1.0 : -1.0; }, 6},
        // Near the format's smallest step (16): little to gain, but still the signal.
        {"quiet", [](double t) { return 0.002 * std::sin(2 * kPi * 300 * t); }, 5},
    };
    for (const Case& c : cases) {
        // At 22050 Hz, 0.01 s is 220 samples, inside one 1012-sample block, while 1.3 s is 28665
        // samples, about 29 blocks.
        for (double seconds : {0.01, 1.3}) {  // shorter than a block, and several blocks
            TSound s;
            s.rate = 22050, s.channels = 1;
            for (int i = 0; i < int(seconds * s.rate); ++i) s.samples.push_back(float(c.f(double(i) / s.rate)));
            const TDecoded d = DecodeMsAdpcm(EncodeMsAdpcmWav(s, 512));
            // Equal lengths also keep SnrDb's indexing of got in range.
            ASSERT_EQ(d.samples.size(), s.samples.size()) << c.what;
            EXPECT_EQ(d.rate, 22050);
            EXPECT_GT(SnrDb(s.samples, d.samples, 32767), c.minSnrDb) << c.what << " " << seconds;
        }
    }
    // Silence stays silence.
    TSound quiet;
    quiet.rate = 8000, quiet.channels = 1;
    quiet.samples.assign(3000, 0.0f);
    // With a different block size (256) and rate (8000), every decoded sample must be exactly
    // zero.
    for (int v : DecodeMsAdpcm(EncodeMsAdpcmWav(quiet, 256)).samples) ASSERT_EQ(v, 0);
}

TEST(DemoSound, VorbisDecodesToTheSameLengthAndShapeAndRepeatsItsBytes) {
    TSound s;
    s.rate = 44100, s.channels = 2;
    // 1.5 s at 44100 Hz gives 66150 frames per channel.
    const int frames = 44100 * 3 / 2;
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / s.rate;
        s.samples.push_back(float(0.4 * std::sin(2 * kPi * 330 * t)));
        // A different frequency and a fade-in over the first second let a channel swap or mix be
        // detected below.
        s.samples.push_back(float(0.4 * std::sin(2 * kPi * 495 * t) * std::min(1.0, t)));  // differs
    }
    const std::string ogg = EncodeVorbis(s, 0.3f);
    // Encoding the same sound twice must give identical bytes.
    EXPECT_EQ(ogg, EncodeVorbis(s, 0.3f));

    // A read cursor over the encoded bytes in memory, passed to every callback.
    struct TReader {
        const std::string* data;
        size_t pos = 0;
    } reader{&ogg};
    ov_callbacks cb{};
    cb.read_func = [](void* p, size_t size, size_t n, void* src) -> size_t {
        auto* r = static_cast<TReader*>(src);
        // Reads at most what remains and reports whole elements of the requested size.
        const size_t want = std::min(size * n, r->data->size() - r->pos);
        std::memcpy(p, r->data->data() + r->pos, want);
        r->pos += want;
        return want / size;
    };
    // Seekable, so the decoder can tell the length.
    cb.seek_func = [](void* src, ogg_int64_t off, int whence) -> int {
        auto* r = static_cast<TReader*>(src);
        const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(r->pos) : int64_t(r->data->size());
        // Positions before the start or past the end are refused.
        if (base + off < 0 || base + off > int64_t(r->data->size())) return -1;
        r->pos = size_t(base + off);
        return 0;
    };
    cb.tell_func = [](void* src) -> long { return long(static_cast<TReader*>(src)->pos); };
    OggVorbis_File vf;
    ASSERT_EQ(ov_open_callbacks(&reader, &vf, nullptr, 0, cb), 0);
    const vorbis_info* vi = ov_info(&vf, -1);
    EXPECT_EQ(vi->channels, 2);
    EXPECT_EQ(vi->rate, 44100);
    // The total length is only available because the stream is seekable, and it must be exact.
    EXPECT_EQ(ov_pcm_total(&vf, -1), frames);
    std::vector<float> left, right;
    for (;;) {
        float** pcm;
        int section;
        // n counts frames per channel, with pcm[0] and pcm[1] holding the channels; 0 at the end
        // or a negative error both stop the loop.
        const long n = ov_read_float(&vf, &pcm, 1024, &section);
        if (n <= 0) break;
        left.insert(left.end(), pcm[0], pcm[0] + n);
        right.insert(right.end(), pcm[1], pcm[1] + n);
    }
    // Frees the decoder's state; the bytes themselves belong to ogg.
    ov_clear(&vf);
    ASSERT_EQ(left.size(), size_t(frames));
    // Lossy, but the same signal, each channel its own.
    double err = 0, sig = 0, cross = 0;
    for (int i = 0; i < frames; ++i) {
        err += std::pow(left[size_t(i)] - s.samples[size_t(i) * 2], 2) + std::pow(right[size_t(i)] - s.samples[size_t(i) * 2 + 1], 2);
        sig += std::pow(s.samples[size_t(i) * 2], 2) + std::pow(s.samples[size_t(i) * 2 + 1], 2);
        cross += std::pow(left[size_t(i)] - s.samples[size_t(i) * 2 + 1], 2);
    }
    // The combined signal-to-error ratio of both channels must exceed 15 dB.
    EXPECT_GT(10 * std::log10(sig / err), 15);
    // Comparing the left channel with the right source must fit worse than the real error, so the
    // channels are neither swapped nor merged.
    EXPECT_GT(cross, err);
}

TEST(DemoPictures, TheWritersGiveThePlayersDecodersTheSamePixels) {
    // Odd sizes: bitmap rows need padding.
    TCanvas c(37, 23);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) c.Put(x, y, uint8_t(x * 7), uint8_t(y * 11), uint8_t((x + y) * 3));
    struct Case {
        const char* name;
        std::function<std::string()> write;
        int maxError;
    };
    // The two file writers share this path; each writes it afresh before its bytes are read.
    const std::string tmp = testing::TempDir() + "/demo_parts_picture";
    const Case cases[] = {
        {"p.bmp", [&] { return BmpBytes(c); }, 0},
        {"p.kygfx", [&] { WriteKygf(c, tmp, "p.bmp"); return vix::TFileStream(tmp, vix::TFileMode::OpenRead).ReadAll(1 << 20); }, 0},
        {"p.jpg", [&] { WriteJpeg(c, tmp, 95); return vix::TFileStream(tmp, vix::TFileMode::OpenRead).ReadAll(1 << 20); }, 12},
    };
    for (const Case& k : cases) {
        vix::TStringStream in(k.write());
        vix::OwnPtr<vix::TSysBitmap> bmp = vix::DecodePictureLevel(in, vix::FromUtf8(k.name), 0);
        ASSERT_EQ(bmp->Width(), c.width) << k.name;
        ASSERT_EQ(bmp->Height(), c.height) << k.name;
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x) {
                const uint8_t* got = bmp->RowAddress(y) + x * 4;  // B, G, R, A
                const uint8_t* want = c.At(x, y);
                // got[2 - i] turns the decoded B, G, R order around to match the canvas's order,
                // keeping the worst channel difference.
                for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(got[2 - i] - want[i]));
            }
        EXPECT_LE(worst, k.maxError) << k.name;
    }
}

// The demo's generated skin read back as the player reads it: the bar of its five buttons at the
// layout its numbers give, the pause button's face while playing and its play face while paused.
TEST(DemoNavSkin, TheGeneratedSkinMakesTheBar) {
    const std::string dir = testing::TempDir() + "/demo_nav_skin";
    WriteNavSkin(dir);
    vix::TIniFile skin;
    ASSERT_TRUE(skin.LoadFromFile(dir + "/Skin/nav.ini"));
    vix::TSkinPictures pictures(
        [&](const std::u16string& entry) -> vix::OwnPtr<vix::TSysBitmap> {
            std::string path = vix::ToUtf8(entry);
            for (char& ch : path) ch = ch == '\\' ? '/' : ch;
            vix::TFileStream in(dir + "/" + path, vix::TFileMode::OpenRead);
            return vix::DecodePictureLevel(in, entry, 0);
        },
        u"Skin");
    bool playing = true;
    vix::TNavBarCallbacks callbacks;
    callbacks.showBackground = true;
    // The callback reads playing by reference, so flipping it later changes the face drawn by
    // Update.
    callbacks.isPlaying = [&] { return playing; };
    vix::TNavBar bar(callbacks);
    bar.LoadSkin(skin, pictures);
    std::vector<std::u16string> names;
    for (const char* n : kNavButtons) names.push_back(vix::FromUtf8(n));
    bar.SetVisibleButtons(names);
    ASSERT_TRUE(bar.Layout());
    ASSERT_EQ(bar.Visible().size(), 5u);
    // Caps of 12, offsets of 8 and 6, five boxes of 40 with 4 between: 12 + 8 + 5 * 44 + 8 + 12.
    EXPECT_EQ(bar.Picture()->Width(), 260);
    EXPECT_EQ(bar.Picture()->Height(), 52);
    // The first box starts at 12 + 8 = 20, so the third one (index 2) starts at 20 + 88 = 108.
    EXPECT_EQ(bar.Visible()[2].box.left, 20 + 2 * 44);
    auto rgb = [&](int x, int y) {
        const uint8_t* p = bar.Picture()->RowAddress(y) + x * 4;
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    };
    // The pause face starts 6 in from its box at (108, 6): its left bar at face x 9, the gap at 13.
    const int fx = 108 + 6, fy = 6 + 6;
    // The light colour of the pause face's left bar, and the dark colour of the gap next to it.
    EXPECT_EQ(rgb(fx + 9, fy + 14), 0xDCE0E6u);
    EXPECT_EQ(rgb(fx + 13, fy + 14), 0x2C3038u);
    playing = false;
    // Redraws with the play face, whose light area covers where the pause gap was.
    bar.Update(0);
    EXPECT_EQ(rgb(fx + 13, fy + 14), 0xDCE0E6u);
}
