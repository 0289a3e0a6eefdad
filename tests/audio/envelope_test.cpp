// Volume envelopes: key handling, the gain walked frame by frame against the straight line
// through the keys, seeking against walking, and the automatic 10 ms edges.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "audio/envelope.h"

namespace vix {
namespace {

// Walks an envelope from byte 0 frame by frame (4 bytes each) and records the gain at every
// frame start.
std::vector<double> Walk(TVolumeParams& e, int64_t frames) {
    std::vector<double> g;
    e.SeekTo(0);
    for (int64_t k = 0; k < frames; ++k) {
        g.push_back(e.Gain());
        e.AdvanceFrame(4 * k);
    }
    return g;
}

// The straight line through the keys (levels per mille) at `ms`.
double Line(const std::vector<TVolumeItem>& keys, double ms) {
    if (ms <= keys.front().time) return keys.front().level / 1000.0;
    for (size_t i = 1; i < keys.size(); ++i) {
        if (ms <= keys[i].time) {
            const double t = (ms - keys[i - 1].time) / double(keys[i].time - keys[i - 1].time);
            return (keys[i - 1].level + t * (keys[i].level - keys[i - 1].level)) / 1000.0;
        }
    }
    return keys.back().level / 1000.0;
}

TEST(VolumeEnvelope, BytePositionsIn64Bits) {
    EXPECT_EQ(MixBytesAt(0), 0);
    EXPECT_EQ(MixBytesAt(1000), 176400);
    EXPECT_EQ(MixBytesAt(1), 176);  // 44.1 frames: whole frames only
    EXPECT_EQ(MixBytesAt(20000), 3528000);  // past 12.17 s a 32-bit product overflows
    EXPECT_EQ(MixBytesAt(3600000), int64_t(635040000));
}

TEST(VolumeEnvelope, GainFollowsTheKeys) {
    struct Case {
        std::vector<TVolumeItem> keys;
        int32_t length;
    };
    const std::vector<Case> cases = {
        {{{0, 0}, {1000, 1000}}, 2000},
        {{{0, 1000}, {500, 200}, {1500, 200}, {2000, 800}}, 3000},
        {{{300, 500}, {700, 1000}}, 1000},  // flat at the first level before the first key
        {{{0, 1000}, {14000, 0}}, 15000},   // long enough for 32-bit positions to overflow
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        const Case& c = cases[i];
        TVolumeParams e;
        for (const TVolumeItem& k : c.keys) e.AddKey(k.time, k.level);
        e.Prepare(c.length);
        std::vector<TVolumeItem> line = c.keys;
        line.push_back({c.length, c.keys.back().level});
        const int64_t frames = int64_t(c.length) * 441 / 10;
        const std::vector<double> g = Walk(e, frames);
        for (int64_t k = 0; k < frames; k += 97)
            ASSERT_NEAR(g[size_t(k)], Line(line, double(k) / 44.1), 0.002) << k;
    }
}

TEST(VolumeEnvelope, HalfWayAfter500MsThenOneUntilTheEnd) {
    TVolumeParams e;
    e.AddKey(0, 0);
    e.AddKey(1000, 1000);
    e.Prepare(2000);
    const std::vector<double> g = Walk(e, 88200);
    EXPECT_NEAR(g[22050], 0.5, 1e-6);
    for (size_t k = 44100; k < 88200; k += 441) ASSERT_NEAR(g[k], 1.0, 1e-6) << k;
    EXPECT_TRUE(e.Unity());
    // Past the end the envelope has finished.
    EXPECT_FALSE(e.StepAt(MixBytesAt(2000)).finished);
    EXPECT_TRUE(e.StepAt(MixBytesAt(2000) + 1).finished);
}

TEST(VolumeEnvelope, OfTwoKeysAtOneTimeTheLaterStays) {
    TVolumeParams e;
    e.AddKey(500, 300);
    e.AddKey(0, 1000);
    e.AddKey(500, 700);
    e.Prepare(1000);
    // Keys sorted: 0 → 1000, 500 → 700 (the 300 added first is dropped), 1000 → 700.
    ASSERT_EQ(e.Segments().size(), 3u);
    EXPECT_EQ(e.Segments()[1].endGain, 0.7);
    EXPECT_EQ(e.Segments()[2].endGain, 0.7);
    EXPECT_TRUE(e.Segments()[2].flat);
    EXPECT_TRUE(e.Segments()[2].isLast);
}

TEST(VolumeEnvelope, SeekingLandsWhereWalkingGets) {
    TVolumeParams e;
    e.AddKey(0, 200);
    e.AddKey(400, 1000);
    e.AddKey(900, 0);
    e.AddKey(1300, 600);
    e.Prepare(1600);
    const std::vector<double> walked = Walk(e, 1600 * 441 / 10);
    for (int64_t k : {int64_t(1), int64_t(100), int64_t(17640), int64_t(20000), int64_t(50000), int64_t(60000)}) {
        e.SeekTo(4 * k);
        EXPECT_NEAR(e.Gain(), walked[size_t(k)], 1e-4) << k;
    }
}

TEST(VolumeEnvelope, AutoEdgesFadeEveryItemInAndOut) {
    TVolumeParamsList list(true);
    TVolumeParams& e = list.AddEnvelope();
    e.AddKey(0, 500);
    list.Prepare(1000);
    ASSERT_EQ(list.Count(), 2u);
    list.Prepare(1000);  // preparing again replaces the edge envelope
    ASSERT_EQ(list.Count(), 2u);
    list.SeekTo(0);
    bool unity = false;
    EXPECT_NEAR(list.Product(unity), 0.0, 1e-9);
    const int64_t frames = 44100;
    double peak = 0;
    bool finished = false;
    for (int64_t k = 0; k < frames + 10; ++k) {
        finished = list.AdvanceFrame(4 * k);
        if (k == 441) { EXPECT_NEAR(list.Product(unity), 0.5, 0.01); }
        if (k == 22050) { EXPECT_NEAR(list.Product(unity), 0.5, 1e-6); }
        peak = std::max(peak, list.Product(unity));
        if (k == frames - 3) { EXPECT_LT(list.Product(unity), 0.01); }
    }
    EXPECT_LE(peak, 0.5 + 1e-6);
    EXPECT_TRUE(finished);

    TVolumeParamsList plain(false);
    plain.AddEnvelope().AddKey(0, 1000);  // full level throughout: no edges without auto edges
    plain.Prepare(1000);
    plain.SeekTo(0);
    plain.AdvanceFrame(0);
    EXPECT_EQ(plain.Product(unity), 1.0);
    EXPECT_TRUE(unity);
}

}  // namespace
}  // namespace vix
