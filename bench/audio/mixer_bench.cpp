// The mixer's cost per 10 ms of audio (441 frames) with 8 rings playing, in the formats shows
// carry: all at the mixing rate (the resampler's identity step), and a mix of rates and widths.
// The target is well under 0.2 ms per 10 ms.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();
