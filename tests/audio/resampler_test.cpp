// The resampler against an analytic sine, its exact cases (identity, integral positions,
// down-mixes) and its seamlessness: any cut of the input or the output gives one long call's
// bytes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/resampler.h"

namespace vix {
namespace {

TWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    const auto align = uint16_t(channels * bits / 8);
    return TWaveFormat{kFormatPcm, channels, rate, rate * align, align, bits, 0};
}

std::vector<uint8_t> Le16(const std::vector<int16_t>& v) {
    std::vector<uint8_t> b(v.size() * 2);
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& b) {
    std::vector<int16_t> v(b.size() / 2);
    std::memcpy(v.data(), b.data(), v.size() * 2);
    return v;
}

// Sizes the output from OutputFrames of the whole input frames and expects one Convert call to
// fill exactly that many bytes, so any bytes the resampler holds back would show up as a size
// mismatch.
std::vector<uint8_t> ConvertAll(TPcmResampler& r, const std::vector<uint8_t>& in) {
    const size_t frames = in.size() / r.InFormat().blockAlign;
    std::vector<uint8_t> out(size_t(r.OutputFrames(frames)) * r.OutFormat().blockAlign);
    const size_t n = r.Convert(in.data(), in.size(), out.data());
    EXPECT_EQ(n, out.size());
    return out;
}

// A stereo sine, the right channel a quarter period ahead of the left.
std::vector<uint8_t> StereoSine(uint32_t rate, double freq, double amp, size_t frames) {
    std::vector<int16_t> s;
    for (size_t i = 0; i < frames; ++i) {
        const double t = 2 * M_PI * freq * double(i) / rate;
        s.push_back(int16_t(std::lround(amp * std::sin(t))));
        s.push_back(int16_t(std::lround(amp * std::cos(t))));
    }
    return Le16(s);
}

TEST(PcmResampler, FollowsAnAnalyticSine) {
    struct Case {
        uint32_t inRate;
        double freq;
    };
    // Output m lies at input position m × in/out; interpolation looks one input frame back.
    for (const Case c : {Case{22050, 440}, Case{48000, 440}, Case{22050, 1000}, Case{11025, 300}}) {
        SCOPED_TRACE(c.inRate);
        const double amp = 12000;
        const size_t inFrames = c.inRate;  // one second
        TPcmResampler r(Pcm(2, c.inRate, 16), Pcm(2, 44100, 16));
        const std::vector<int16_t> out = Samples(ConvertAll(r, StereoSine(c.inRate, c.freq, amp, inFrames)));
        // Stereo 16-bit output has two samples per frame; one second of input at any rate should
        // come out as about 44100 frames, within two.
        ASSERT_NEAR(double(out.size() / 2), 44100.0, 2.0);
        double worst = 0;
        // Skips the first frames, whose interpolation still reads the zeroed history; for 11025 Hz
        // input that is 2 × 44100 / 11025 + 2 = 10 frames, for 48000 Hz it is 0 + 2 = 2.
        for (size_t m = 2 * 44100 / c.inRate + 2; m < out.size() / 2; ++m) {
            // For 22050 Hz input, output frame 44100 maps to input position 44100 × 22050 / 44100
            // − 1 = 22049.
            const double x = double(m) * c.inRate / 44100.0 - 1;  // input frames
            const double t = 2 * M_PI * c.freq * x / c.inRate;
            worst = std::max(worst, std::abs(out[2 * m] - amp * std::sin(t)));
            worst = std::max(worst, std::abs(out[2 * m + 1] - amp * std::cos(t)));
        }
        // Quadratic interpolation's error bound for these frequencies is a few LSB.
        const double w = 2 * M_PI * c.freq / c.inRate;
        // With inRate 22050 and freq 1000, w ≈ 0.285, so the bound is 12000 × 0.0231 / 8 + 2 ≈
        // 36.7 LSB.
        EXPECT_LT(worst, amp * w * w * w / 8 + 2.0);
    }
}

TEST(PcmResampler, SameRateIsTheInputOneFrameLate) {
    std::vector<int16_t> s;
    std::mt19937 rng(7);
    // int16_t(rng()) keeps the low 16 bits of each 32-bit draw; 2000 samples make 1000 stereo
    // frames.
    for (int i = 0; i < 2000; ++i) s.push_back(int16_t(rng()));
    TPcmResampler r(Pcm(2, 44100, 16), Pcm(2, 44100, 16));
    const std::vector<uint8_t> in = Le16(s);
    const std::vector<uint8_t> out = ConvertAll(r, in);
    ASSERT_EQ(out.size(), in.size());
    // The one frame of delay shows as one zero stereo frame, four bytes, at the start, and the
    // input's last frame never comes out.
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + 4), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(std::vector<uint8_t>(out.begin() + 4, out.end()),
              std::vector<uint8_t>(in.begin(), in.end() - 4));
}

TEST(PcmResampler, EightBitMonoToDoubleRateStereo) {
    std::vector<uint8_t> in;
    for (int i = 0; i < 500; ++i) in.push_back(uint8_t((i * 53) & 0xFF));
    TPcmResampler r(Pcm(1, 22050, 8), Pcm(2, 44100, 16));
    const std::vector<int16_t> out = Samples(ConvertAll(r, in));
    // Doubling the rate gives two output frames per input byte, and the mono source is copied to
    // both channels.
    ASSERT_EQ(out.size() / 2, 2 * in.size());
    for (size_t m = 0; m < out.size() / 2; ++m) {
        ASSERT_EQ(out[2 * m], out[2 * m + 1]) << m;
        // Every second output falls on an input frame and is that frame widened.
        if (m % 2 == 0 && m >= 2) { ASSERT_EQ(out[2 * m], (int(in[m / 2 - 1]) - 128) * 256) << m; }
    }
}

TEST(PcmResampler, DownMixesAndNarrows) {
    struct Case {
        TWaveFormat in, out;
        std::vector<int16_t> frame;     // one input frame, repeated
        std::vector<uint8_t> expected;  // the output frame once the history holds it
    };
    // Worked values: 100 + 200 + 400 + 600 = 1300; 20000 + 20000 = 40000 clips to 32767; (1001 −
    // 2) / 2 = 499.5 gives 499; −300 / 256 gives 0 toward zero, so 128 − 1 = 127 is not it: the
    // 8-bit row expects 127 and 129, i.e. −300 and 300 map one step below and above 128.
    const std::vector<Case> cases = {
        // Six channels: L = c0 + c1 + c3 + c5, R = c1 + c2 + c4 + c5, clipped.
        {Pcm(6, 44100, 16), Pcm(2, 44100, 16), {100, 200, 300, 400, 500, 600},
         Le16({1300, 1600})},
        {Pcm(6, 44100, 16), Pcm(2, 44100, 16), {20000, 20000, 0, 0, 0, 0}, Le16({32767, 20000})},
        {Pcm(6, 44100, 16), Pcm(2, 44100, 16), {-20000, -20000, 5, 0, 0, 0},
         Le16({-32768, -19995})},
        // Mono output is (L + R) / 2 toward zero; 8-bit output v / 256 toward zero, + 128.
        {Pcm(2, 44100, 16), Pcm(1, 44100, 16), {1001, -2}, Le16({499})},
        {Pcm(2, 44100, 16), Pcm(1, 44100, 16), {-1001, 2}, Le16({-499})},
        {Pcm(2, 44100, 16), Pcm(2, 44100, 8), {-300, 300}, {127, 129}},
        {Pcm(1, 44100, 16), Pcm(1, 44100, 8), {-32768}, {0}},
        {Pcm(1, 44100, 16), Pcm(1, 44100, 8), {32767}, {255}},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        std::vector<int16_t> s;
        // Four copies of the frame mean the last output frame is built from history that holds
        // only this frame, so it equals the mixed frame exactly.
        for (int k = 0; k < 4; ++k) s.insert(s.end(), c.frame.begin(), c.frame.end());
        TPcmResampler r(c.in, c.out);
        const std::vector<uint8_t> out = ConvertAll(r, Le16(s));
        // Equal rates give as many output frames as input frames, here four.
        ASSERT_EQ(out.size(), 4u * c.out.blockAlign);
        EXPECT_EQ(std::vector<uint8_t>(out.end() - c.out.blockAlign, out.end()), c.expected);
    }
}

TEST(PcmResampler, AnyCutGivesTheSameBytes) {
    struct Case {
        TWaveFormat in, out;
    };
    const std::vector<Case> cases = {
        {Pcm(2, 22050, 16), Pcm(2, 44100, 16)}, {Pcm(2, 48000, 16), Pcm(2, 44100, 16)},
        {Pcm(1, 8000, 8), Pcm(2, 44100, 16)},   {Pcm(6, 32000, 16), Pcm(1, 44100, 8)},
        {Pcm(2, 44100, 16), Pcm(2, 44100, 16)}, {Pcm(1, 96000, 16), Pcm(2, 11025, 16)},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in.sampleRate);
        // 5003 frames of random bytes, so every byte pattern of the sample format can occur.
        std::vector<uint8_t> in(size_t(c.in.blockAlign) * 5003);
        for (uint8_t& b : in) b = uint8_t(rng());
        TPcmResampler whole(c.in, c.out);
        const std::vector<uint8_t> ref = ConvertAll(whole, in);

        // Input in random pieces.
        TPcmResampler pieces(c.in, c.out);
        std::vector<uint8_t> joined;
        for (size_t at = 0; at < in.size();) {
            // Pieces run from 0 to 299 frames, zero-length calls included, and the last one is
            // clipped to what remains.
            const size_t n = std::min<size_t>(in.size() - at, size_t(c.in.blockAlign) * (rng() % 300));
            const std::vector<uint8_t> part(in.begin() + ptrdiff_t(at), in.begin() + ptrdiff_t(at + n));
            const std::vector<uint8_t> o = ConvertAll(pieces, part);
            joined.insert(joined.end(), o.begin(), o.end());
            at += n;
        }
        EXPECT_EQ(joined, ref);

        // Output pulled in random amounts, input handed over only as it is taken.
        TPcmResampler pulled(c.in, c.out);
        std::vector<uint8_t> got;
        size_t at = 0;
        const size_t inFrames = in.size() / c.in.blockAlign;
        for (int guard = 0; guard < 100000; ++guard) {
            const size_t want = rng() % 257;
            std::vector<uint8_t> buf(want * c.out.blockAlign);
            size_t used = 0;
            // Run gets at most the remaining input and up to 399 frames of it, plus room for want
            // output frames. It reports the input frames it took in used and returns the frames it
            // made; either count may be zero.
            const size_t made = pulled.Run(in.data() + at * c.in.blockAlign,
                                           std::min<size_t>(inFrames - at, rng() % 400), buf.data(),
                                           want, used);
            // Only the consumed frames advance at, so input not taken is offered again on the next
            // call.
            at += used;
            got.insert(got.end(), buf.begin(), buf.begin() + ptrdiff_t(made * c.out.blockAlign));
            // Finishes once every input frame is consumed and OutputFrames(0) reports nothing
            // still pending; the guard stops the loop after 100000 tries if that never happens.
            if (at == inFrames && pulled.OutputFrames(0) == 0) break;
        }
        EXPECT_EQ(got, ref);
    }
}

}  // namespace
}  // namespace vix
