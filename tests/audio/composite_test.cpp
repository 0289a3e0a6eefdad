// Composite descriptions (writing, reading, joining, bad texts) and the composite converter:
// items start at their exact frame, envelopes and cross-fades, items that end early or cannot
// be opened, seeking against continuous mixing, and a channel playing a description.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "audio/channels.h"
#include "audio/composite.h"
#include "audio/virtual_device.h"
#include "audio_test_util.h"
#include "base/strings.h"

namespace vix {
namespace {

// Builds an in-memory WAV file: 16-bit stereo at 44100 Hz, `frames` frames long, with every frame
// holding the same left and right sample. Any output value can then be traced back to the gain
// that was applied to it.
std::string Wave44(size_t frames, int16_t left, int16_t right) {
    return test::WaveFile(test::Pcm(2, 44100, 16),
                          test::Frames16(frames, [&](size_t) { return std::pair(left, right); }));
}

// Maps file names to in-memory file bytes. Lookups are exact: an unknown name makes the opener
// return nullptr, which AnItemThatCannotBeOpenedIsSkippedOnce expects to be logged as an item that
// cannot be played.
struct Files {
    std::map<std::u16string, std::string> bytes;
    TItemOpener Opener() {
        // The lambda captures `this`, so the Files object must outlive every converter that holds
        // this opener. Mix keeps both in the same scope.
        return [this](std::u16string_view name) -> OwnPtr<TStream> {
            auto it = bytes.find(std::u16string(name));
            if (it == bytes.end()) return nullptr;
            auto s = MakeOwn<TMemoryStream>();
            s->WriteBuffer(it->second.data(), it->second.size());
            // Rewinds after the write so the reader starts at the file's first byte.
            s->SetPosition(0);
            return s;
        };
    }
};

// Mixes `ms` of a composite (from `fromMs` when given) into 16-bit stereo samples.
std::vector<int16_t> Mix(const TCompositeParams& p, Files& files, int32_t ms, int32_t fromMs = -1) {
    TCompositeConverter c(p, files.Opener());
    EXPECT_TRUE(c.Init(TCompositeConverter::InfoOf(p)));
    if (fromMs >= 0) c.Seek(fromMs);
    // For 1500 ms, MixBytesAt gives 264600 bytes: 66150 frames of 4 bytes each. So `out` holds
    // 132300 samples, with left samples at even indices and right samples at odd ones.
    const size_t bytes = size_t(MixBytesAt(ms));
    c.Fill(bytes);
    std::vector<int16_t> out(bytes / 2);
    std::memcpy(out.data(), c.OutBuf().Data(), bytes);
    return out;
}

TEST(CompositeParams, WritesAndReadsBack) {
    TCompositeParams p;
    p.duration = 45000;
    p.mainVolume.push_back({{0, 1000}, {45000, 800}});
    TCompositeItem& a = p.AddItem(u"C:\\Music\\a/b \u00e9\u4e2d.mp3", 0);
    a.beginTime = 1500;
    a.duration = 30000;
    a.envelopes.push_back({{25000, 1000}, {30000, 0}});
    TCompositeItem& b = p.AddItem(u"b.wav", 25000);
    b.duration = 20000;
    // Each "a:b" pair becomes a key. 44100 becomes 1000 ms minus the start time 500, giving 500
    // ms; the level 32768 becomes 500 per mille. "nonsense" is skipped, and "0:0" gives time -500
    // at level 0.
    b.AddVolumeParams(u"44100:32768,88200:65536,nonsense,0:0", 500);
    const std::u16string d = p.Description();
    // Lines inside a description are separated by the two characters "/n" (see RefusesBadTexts),
    // so no real line break may appear.
    EXPECT_TRUE(TCompositeParams::IsDescription(d));
    EXPECT_EQ(d.find(u'\n'), std::u16string::npos);
    EXPECT_EQ(d.find(u'\r'), std::u16string::npos);

    TCompositeParams q;
    ASSERT_TRUE(q.Parse(d));
    EXPECT_EQ(q.duration, 45000);
    ASSERT_EQ(q.mainVolume.size(), 1u);
    EXPECT_EQ(q.mainVolume[0].size(), 2u);
    EXPECT_EQ(q.mainVolume[0][1].level, 800);
    ASSERT_EQ(q.items.size(), 2u);
    EXPECT_EQ(q.items[0].fileName, p.items[0].fileName);
    EXPECT_EQ(q.items[0].beginTime, 1500);
    EXPECT_EQ(q.items[0].duration, 30000);
    ASSERT_EQ(q.items[0].envelopes.size(), 1u);
    EXPECT_EQ(q.items[0].envelopes[0][0].time, 25000);
    EXPECT_EQ(q.items[1].timeLine, 25000);
    ASSERT_EQ(q.items[1].envelopes.size(), 1u);
    // Pairs: 1 s at half volume and 2 s at full, times relative to the start time 500.
    const TEnvelopeKeys want = {{500, 500}, {1500, 1000}, {-500, 0}};
    ASSERT_EQ(q.items[1].envelopes[0].size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(q.items[1].envelopes[0][i].time, want[i].time);
        EXPECT_EQ(q.items[1].envelopes[0][i].level, want[i].level);
    }
    // Writing the parsed copy yields the identical text, so a description survives any number of
    // round trips.
    EXPECT_EQ(q.Description(), d);

    // A text without a single pair adds no envelope (one without keys would mute the item).
    TCompositeItem c;
    c.AddVolumeParams(u"", 0);
    // Numbers without a colon are not pairs, so this text also adds nothing.
    c.AddVolumeParams(u"1000,2000", 0);
    EXPECT_TRUE(c.envelopes.empty());
}

TEST(CompositeParams, JoinedDescriptionsPlayOneAfterTheOther) {
    TCompositeParams a, b;
    a.duration = 1000;
    a.AddItem(u"x.wav", 0);
    a.AddItem(u"y.wav", 200);
    b.duration = 3000;
    b.AddItem(u"z.wav", 100);
    TCompositeParams j;
    // Joining adds the durations (1000 + 3000 = 4000) and shifts the second text's items by the
    // first text's duration: z.wav at 100 lands at 1100.
    ASSERT_TRUE(j.Parse(a.Description() + b.Description()));
    EXPECT_EQ(j.duration, 4000);
    ASSERT_EQ(j.items.size(), 3u);
    EXPECT_EQ(j.items[2].fileName, u"z.wav");
    EXPECT_EQ(j.items[2].timeLine, 1100);
}

TEST(CompositeParams, RefusesBadTexts) {
    TCompositeParams ok;
    ok.duration = 1000;
    ok.AddItem(u"x.wav", 0);
    const std::u16string good = ok.Description();
    const std::u16string m(TCompositeParams::kMarker);
    struct Case {
        std::u16string text;
        bool valid;
    };
    // In these texts "/n" ends a line and "//" is one literal slash; any other character after "/"
    // makes the text invalid. An empty FileName is refused, as is a FadeCount of -1 or 1000001.
    const std::vector<Case> cases = {
        {good, true},
        {u"", false},
        {good.substr(1), false},                           // no marker
        {m + u"[Main]/nDuration=1000/n[0]/nFileName=a/x/n", false},  // "/" before "x"
        {m + u"[Main]/nDuration=1000/n[0]/nFileName=a/", false},     // a lone "/" at the end
        {m + u"[Main]/nDuration=0/n[0]/nFileName=a/n", false},       // no length
        {m + u"[Main]/nDuration=1000/n", false},                     // no item
        {m + u"[Main]/nDuration=1000/n[0]/nFileName=a//b/n", true},
        {m + u"[Main]/nDuration=1000/n[0]/nFileName=/n[1]/nFileName=b/n", false},
        {m + u"[Main]/nDuration=1000/n[0]/nFileName=a/nFadeCount=-1/n", false},
        {m + u"[Main]/nDuration=1000/n[0]/nFileName=a/nFadeCount=1000001/n", false},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        TCompositeParams p;
        EXPECT_EQ(p.Parse(cases[i].text), cases[i].valid) << i;
    }
    TCompositeParams p;
    // FadeCount=1 gives one envelope. Its keys come from the sections [Vol_0_0_0], [Vol_0_0_1] and
    // so on, each holding the time in "0=" and the level in "1=". The third section's key is not
    // taken.
    ASSERT_TRUE(p.Parse(m + u"[Main]/nDuration=1000/n[0]/nFileName=a//b/nFadeCount=1/n"
                            u"[Vol_0_0_0]/n0=0/n1=100/n[Vol_0_0_1]/n0=50/n1=-1/n[Vol_0_0_2]/n0=9/n1=9/n"));
    EXPECT_EQ(p.items[0].fileName, u"a/b");
    ASSERT_EQ(p.items[0].envelopes.size(), 1u);
    EXPECT_EQ(p.items[0].envelopes[0].size(), 1u);  // a negative level ends the keys
}

TEST(CompositeConverter, AnItemStartsAtItsExactFrame) {
    Files f;
    f.bytes[u"a.wav"] = Wave44(44100, 10000, 10000);
    for (int32_t at : {0, 30, 57, 100, 1000}) {
        SCOPED_TRACE(at);
        TCompositeParams p;
        p.duration = 2000;
        p.AddItem(u"a.wav", at);
        const std::vector<int16_t> out = Mix(p, f, 1500);
        // For at = 57: 57 × 44.1 = 2513.7 frames, so MixBytesAt gives 10052 bytes. Frame 2513 is
        // then the first frame that must be non-zero.
        const size_t first = size_t(MixBytesAt(at) / 4);
        for (size_t k = 0; k < first; ++k) ASSERT_EQ(out[2 * k], 0) << k;
        EXPECT_GT(out[2 * first], 0);
        EXPECT_LT(out[2 * first], 100);  // the 10 ms edge fade begins
        // 500 frames is about 11.3 ms after the start, past the 441-frame edge fade, so the full
        // level must be reached.
        EXPECT_EQ(out[2 * (first + 500)], 10000);
    }
}

TEST(CompositeConverter, CrossFadeIsHalfAtItsMidpoint) {
    Files f;
    f.bytes[u"left.wav"] = Wave44(44100 * 3, 10000, 0);
    f.bytes[u"right.wav"] = Wave44(44100 * 3, 0, 10000);
    TCompositeParams p;
    p.duration = 3000;
    TCompositeItem& a = p.AddItem(u"left.wav", 0);
    a.duration = 2000;
    // The keys of a are on its own time line, which here matches the composite's because it starts
    // at 0. The keys of b count from its start at 1000, so both fades span 1000..2000 ms.
    a.envelopes.push_back({{1000, 1000}, {2000, 0}});
    TCompositeItem& b = p.AddItem(u"right.wav", 1000);
    b.duration = 2000;
    b.envelopes.push_back({{0, 0}, {1000, 1000}});
    const std::vector<int16_t> out = Mix(p, f, 3000);
    // Truncates ms × 44.1 to a frame index; c selects left (0) or right (1).
    auto at = [&](double ms, int c) { return out[size_t(ms * 44.1) * 2 + size_t(c)]; };
    EXPECT_NEAR(at(1500, 0), 5000, 3);
    EXPECT_NEAR(at(1500, 1), 5000, 3);
    // At 1250 ms the fade is a quarter done: a is at 0.75 × 10000 and b at 0.25 × 10000.
    EXPECT_NEAR(at(1250, 0), 7500, 3);
    EXPECT_NEAR(at(1250, 1), 2500, 3);
    // At 500 ms a is before its first key and stays flat at that key's level of 1000.
    EXPECT_EQ(at(500, 0), 10000);
    EXPECT_EQ(at(2500, 1), 10000);
    EXPECT_EQ(at(2500, 0), 0);
}

TEST(CompositeConverter, SilenceAfterTheItemsAndTheEndAtTheDuration) {
    Files f;
    f.bytes[u"short.wav"] = Wave44(44100 / 2, 8000, 8000);
    TCompositeParams p;
    p.duration = 2000;
    p.AddItem(u"short.wav", 0);
    TCompositeConverter c(p, f.Opener());
    ASSERT_TRUE(c.Init(TCompositeConverter::InfoOf(p)));
    EXPECT_TRUE(c.Fill(size_t(MixBytesAt(1900))));
    std::vector<int16_t> out(size_t(MixBytesAt(1900)) / 2);
    std::memcpy(out.data(), c.OutBuf().Data(), out.size() * 2);
    // Frame 11025 is 250 ms, inside the half-second item.
    EXPECT_EQ(out[2 * 11025], 8000);
    // From 10 frames past the item's 22050th frame on, every left sample must be zero.
    for (size_t k = 22050 + 10; k < out.size() / 2; ++k) ASSERT_EQ(out[2 * k], 0) << k;
    // Drops the bytes already read so that the next Fill continues from 1900 ms.
    c.OutBuf().Drop(out.size() * 2);
    // Data up to the duration (rounded up to whole blocks), then the end.
    EXPECT_TRUE(c.Fill(size_t(MixBytesAt(100))));
    c.OutBuf().Drop(size_t(MixBytesAt(100)));
    // With the duration reached, Fill reports that nothing is left.
    EXPECT_FALSE(c.Fill(10000));
}

TEST(CompositeConverter, AnItemThatCannotBeOpenedIsSkippedOnce) {
    // The log records what the converter reports. Each failing item must be reported once, not on
    // every Fill across its time line.
    test::AudioLog log;
    Files f;
    f.bytes[u"ok.wav"] = Wave44(44100, 9000, 9000);
    f.bytes[u"junk.wav"] = "not a sound";
    TCompositeParams p;
    p.duration = 2000;
    p.AddItem(u"missing.wav", 0);
    p.AddItem(u"junk.wav", 50);
    p.AddItem(u"ok.wav", 100);
    const std::vector<int16_t> out = Mix(p, f, 2000);
    // The index is frame 13230, which is 300 ms into the mix and 200 ms into ok.wav.
    EXPECT_EQ(out[2 * 4410 * 3], 9000);  // 300 ms: the later item plays
    EXPECT_EQ(log.Count("missing.wav cannot be played"), 1);
    EXPECT_EQ(log.Count("junk.wav cannot be played"), 1);
}

TEST(CompositeConverter, AnItemWithoutALengthRunsToTheCompositeEnd) {
    Files f;
    f.bytes[u"long.wav"] = Wave44(44100 * 5, 7000, 7000);
    TCompositeParams p;
    p.duration = 1500;
    p.AddItem(u"long.wav", 500);  // Duration 0: the envelope covers 500..1500 ms
    const std::vector<int16_t> out = Mix(p, f, 1500);
    auto at = [&](double ms) { return out[size_t(ms * 44.1) * 2]; };
    EXPECT_EQ(at(400), 0);
    EXPECT_EQ(at(1000), 7000);
    EXPECT_EQ(at(1485), 7000);
    // 1495 ms lies halfway through the fade from 1490 to 1500 ms, so the level is about 3500.
    EXPECT_LT(at(1495), 3600);  // the 10 ms edge fade at the composite's end
}

TEST(CompositeConverter, SeekingGivesWhatContinuousMixingGives) {
    Files f;
    f.bytes[u"a.wav"] = Wave44(44100 * 4, 6000, -6000);
    f.bytes[u"b.wav"] = Wave44(44100 * 4, 3000, 3000);
    TCompositeParams p;
    p.duration = 4000;
    p.mainVolume.push_back({{0, 1000}, {4000, 600}});
    TCompositeItem& a = p.AddItem(u"a.wav", 0);
    a.envelopes.push_back({{0, 200}, {2000, 1000}});
    TCompositeItem& b = p.AddItem(u"b.wav", 1200);
    b.beginTime = 250;
    const std::vector<int16_t> whole = Mix(p, f, 4000);
    // 1300 falls just after b starts at 1200, while 700 and 2000 fall inside the ramp of a and the
    // main-volume slope.
    for (int32_t from : {700, 1300, 2000}) {
        SCOPED_TRACE(from);
        const std::vector<int16_t> part = Mix(p, f, 1500, from);
        // The sample index of `from` is its byte offset divided by the 2 bytes of each sample.
        const size_t base = size_t(MixBytesAt(from) / 2);
        // i starts at 200 and steps by 37; the odd stride checks left and right samples alike.
        for (size_t i = 200; i < part.size(); i += 37) ASSERT_NEAR(part[i], whole[base + i], 2) << i;
    }
}

TEST(CompositeConverter, PlaysAsAChannel) {
    auto d = MakeOwn<TVirtualDevice>();
    TVirtualDevice* dev = d.get();
    TMusicPlayerClass player(std::move(d));
    player.SetReleaseWaitMs(0);
    const std::string tone = Wave44(44100, 5000, 5000);
    player.SetStreamOpener([&](std::u16string_view name) -> OwnPtr<TStream> {
        if (name != u"tone.wav") return nullptr;
        auto s = MakeOwn<TMemoryStream>();
        s->WriteBuffer(tone.data(), tone.size());
        s->SetPosition(0);
        return s;
    });
    TCompositeParams p;
    p.duration = 800;
    p.AddItem(u"tone.wav", 100);
    TChannel* ch = player.CreateChannel(p.Description(), -1);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(ch->Duration(), 800);
    ch->Play(0);
    const std::vector<int16_t> out = dev->Advance(500);
    // Frame 2000 is about 45 ms, before the item starts at 100 ms.
    EXPECT_EQ(out[2 * 2000], 0);
    EXPECT_EQ(out[2 * 8820], 5000);  // 200 ms
    TCommonObject::Free(ch);
}

// A cross-fade played by a channel on the virtual device: the first item fades out over the same
// second the second fades in. Each item is a different constant on each side, so every output
// frame gives both items' gains (two equations, two unknowns): they must follow the fade lines.
TEST(CompositeConverter, CrossFadeThroughTheDeviceIsHalfOfEachAtItsMidpoint) {
    auto d = MakeOwn<TVirtualDevice>();
    TVirtualDevice* dev = d.get();
    TMusicPlayerClass player(std::move(d));
    player.SetReleaseWaitMs(0);
    // The determinant 12000 × 10000 − 4000 × (−6000) = 144,000,000 is non-zero, so both gains can
    // be solved for at every frame.
    constexpr double kLeftA = 12000, kRightA = -6000, kLeftB = 4000, kRightB = 10000;
    const std::map<std::u16string, std::string> files = {
        {u"a.wav", Wave44(44100 * 2, int16_t(kLeftA), int16_t(kRightA))},
        {u"b.wav", Wave44(44100 * 2, int16_t(kLeftB), int16_t(kRightB))}};
    player.SetStreamOpener([&](std::u16string_view name) -> OwnPtr<TStream> {
        auto it = files.find(std::u16string(name));
        if (it == files.end()) return nullptr;
        auto s = MakeOwn<TMemoryStream>();
        s->WriteBuffer(it->second.data(), it->second.size());
        s->SetPosition(0);
        return s;
    });
    // The fade runs from 500 to 1500 ms on the composite's time line.
    TCompositeParams p;
    p.duration = 2000;
    TCompositeItem& a = p.AddItem(u"a.wav", 0);
    a.duration = 1500;
    // Item a starts at 0, so these keys also fall at 500..1500 ms on the composite's time line.
    a.envelopes.push_back({{500, 1000}, {1500, 0}});
    TCompositeItem& b = p.AddItem(u"b.wav", 500);
    b.duration = 1500;
    b.envelopes.push_back({{0, 0}, {1000, 1000}});  // times from the item's own start
    TChannel* ch = player.CreateChannel(p.Description(), -1);
    ASSERT_NE(ch, nullptr);
    ch->Play(0);
    const std::vector<int16_t> out = dev->Advance(1900);
    // 1.9 s of stereo at 44100 Hz is 167580 samples.
    ASSERT_GE(out.size(), size_t(2 * 44100 * 19 / 10));

    // left = ga * kLeftA + gb * kLeftB, right = ga * kRightA + gb * kRightB, by Cramer's rule.
    auto gains = [&](double ms) {
        // Rounds to the nearest frame, so 1000 ms reads frame 44100.
        const size_t k = size_t(std::llround(ms * 44.1));
        const double l = out[2 * k], r = out[2 * k + 1];
        const double det = kLeftA * kRightB - kLeftB * kRightA;
        return std::pair((l * kRightB - kLeftB * r) / det, (kLeftA * r - l * kRightA) / det);
    };
    // Rounding to 16 bits moves a gain by about 1e-4; levels step by 1/1000.
    constexpr double kTolerance = 0.001;
    const auto [midA, midB] = gains(1000);
    EXPECT_NEAR(midA, 0.5, kTolerance);
    EXPECT_NEAR(midB, 0.5, kTolerance);
    // At 300 ms the clamp gives u = 0 and at 1700 ms it gives u = 1. At 1700 ms a has ended and b
    // is still before its closing edge at 2000 ms.
    for (double ms : {300.0, 520.0, 700.0, 900.0, 1100.0, 1250.0, 1480.0, 1700.0}) {
        SCOPED_TRACE(ms);
        const double u = std::clamp((ms - 500) / 1000, 0.0, 1.0);  // how far the fade has gone
        const auto [ga, gb] = gains(ms);
        EXPECT_NEAR(ga, 1 - u, kTolerance);
        EXPECT_NEAR(gb, u, kTolerance);
    }
    TCommonObject::Free(ch);
}

}  // namespace
}  // namespace vix
