// The mixer's cost per 10 ms of audio (441 frames) with 8 rings playing, in the formats shows
// carry: all at the mixing rate (the resampler's identity step), and a mix of rates and widths.
// The target is well under 0.2 ms per 10 ms. Also a four-item composite with envelopes mixed
// from memory: seconds of audio per second of work (the target is 200 or more).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "audio/composite.h"
#include "audio/mixer.h"

using namespace vix;

namespace {

TWaveFormat Pcm(uint16_t channels, uint32_t rate, uint16_t bits) {
    const auto align = uint16_t(channels * bits / 8);
    return TWaveFormat{kFormatPcm, channels, rate, rate * align, align, bits, 0};
}

void MixEight(benchmark::State& state, const std::vector<TWaveFormat>& formats) {
    TSoftMixer mixer;
    std::vector<OwnPtr<TMixRing>> rings;
    std::mt19937 rng(1);
    std::vector<uint8_t> noise(1 << 20);
    for (uint8_t& b : noise) b = uint8_t(rng());
    for (const TWaveFormat& f : formats) {
        auto r = MakeOwn<TMixRing>(f, 2 * int64_t(f.byteRate), false);
        r->SetAttenuation(-600);
        r->Play();
        mixer.Add(r.get());
        rings.push_back(std::move(r));
    }
    std::vector<int16_t> out(441 * 2);
    for (auto _ : state) {
        state.PauseTiming();
        // Keep every ring fed so the mixer never meets an underrun.
        for (auto& r : rings) {
            const TRingCursors c = r->Cursors();
            const int64_t want = r->Size() / 2 - c.queued;
            if (want > 0) {
                const int64_t n = want - want % r->Format().blockAlign;
                r->Write((c.play + c.queued) % r->Size(), noise.data(), n);
            }
        }
        state.ResumeTiming();
        mixer.Mix(out.data(), 441);
        benchmark::DoNotOptimize(out.data());
    }
    for (auto& r : rings) mixer.Remove(r.get());
    state.SetItemsProcessed(state.iterations() * 441);
}

void BM_MixEightAtTheMixingRate(benchmark::State& state) {
    MixEight(state, std::vector<TWaveFormat>(8, Pcm(2, 44100, 16)));
}
BENCHMARK(BM_MixEightAtTheMixingRate)->Unit(benchmark::kMicrosecond);

void BM_MixEightMixedFormats(benchmark::State& state) {
    MixEight(state, {Pcm(2, 44100, 16), Pcm(2, 48000, 16), Pcm(1, 22050, 16), Pcm(2, 22050, 8),
                     Pcm(6, 48000, 16), Pcm(1, 11025, 8), Pcm(2, 32000, 16), Pcm(2, 44100, 16)});
}
BENCHMARK(BM_MixEightMixedFormats)->Unit(benchmark::kMicrosecond);

std::string Wave(uint32_t rate, uint16_t channels, uint32_t seconds) {
    std::string s = "RIFF";
    auto u16 = [&](uint32_t v) { s += char(v & 0xFF), s += char(v >> 8 & 0xFF); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
    const uint32_t frames = rate * seconds, align = channels * 2u;
    u32(36 + frames * align);
    s += "WAVEfmt ";
    u32(16), u16(1), u16(channels), u32(rate), u32(rate * align), u16(align), u16(16);
    s += "data";
    u32(frames * align);
    std::mt19937 rng(rate);
    for (uint32_t i = 0; i < frames * channels; ++i) u16(rng() & 0x3FFF);
    return s;
}

// Reads shared bytes without copying them, so the benchmark times mixing, not fixture copies.
class TViewStream : public TStream {
public:
    explicit TViewStream(const std::string& bytes) : m_bytes(bytes) {}
    int64_t Position() override { return m_pos; }
    void SetPosition(int64_t pos) override { m_pos = std::clamp<int64_t>(pos, 0, Size()); }
    int64_t Size() override { return int64_t(m_bytes.size()); }
    void SetSize(int64_t) override {}
    void Clear() override {}
    int32_t Read(void* buffer, int32_t count) override {
        const auto n = int32_t(std::min<int64_t>(count, Size() - m_pos));
        if (n <= 0) return 0;
        std::memcpy(buffer, m_bytes.data() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    int32_t Write(const void*, int32_t) override { return 0; }

private:
    const std::string& m_bytes;
    int64_t m_pos = 0;
};

void BM_CompositeFourItems(benchmark::State& state) {
    const std::string a = Wave(44100, 2, 12), b = Wave(22050, 1, 12), c = Wave(48000, 2, 12);
    TCompositeParams p;
    p.duration = 10000;
    p.mainVolume.push_back({{0, 1000}, {10000, 700}});
    const std::u16string names[] = {u"a.wav", u"b.wav", u"c.wav", u"a.wav"};
    for (int i = 0; i < 4; ++i) {
        TCompositeItem& item = p.AddItem(names[i], i * 500);
        item.envelopes.push_back({{0, 0}, {1000, 1000}, {8000, 1000}, {9000, 300}});
    }
    auto opener = [&](std::u16string_view name) -> OwnPtr<TStream> {
        return MakeOwn<TViewStream>(name == u"a.wav" ? a : name == u"b.wav" ? b : c);
    };
    const size_t bytes = size_t(MixBytesAt(10000));
    for (auto _ : state) {
        TCompositeConverter conv(p, opener);
        conv.Init(TCompositeConverter::InfoOf(p));
        conv.Fill(bytes);
        benchmark::DoNotOptimize(conv.OutBuf().Data());
    }
    // One iteration is 10 s of audio: items per second / 10 is the real-time factor.
    state.counters["x_real_time"] = benchmark::Counter(10.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompositeFourItems)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
