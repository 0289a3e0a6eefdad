#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/log.h"
#include "engine/slide_producer.h"
#include "engine/timing.h"
#include "project/ini_file.h"
#include "engine/engine_test_util.h"

using namespace vix;
using test::LogCatcher;
using test::MakeSource;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// A show and a producer over it.
struct Producer {
    explicit Producer(const std::string& text)
        : source(MakeSource(text)), producer(MakeOwn<TSlideProducer>(*source, MakeRef<TTiming>())) {}
    TSlideProducer* operator->() { return producer.get(); }
    OwnPtr<TVixSource> source;
    OwnPtr<TSlideProducer> producer;
};

TShowScreen Screen(double w, double h, int32_t minor = 13, bool fixed = false,
                   std::optional<double> ratio = std::nullopt) {
    TShowScreen s;
    s.projectWidth = w;
    s.projectHeight = h;
    s.minorVersion = minor;
    s.fixedSize = fixed;
    s.ratio = ratio;
    return s;
}
}  // namespace

// Expected sizes worked out by hand: start width w0 = round(outH × aspect); fit inside binds on
// the width when w0 > outW, cover when w0 < outW, and then h = outH × outW / w0; an odd side
// below the output's gains one pixel; the rectangle's left is floor((outW − w) / 2).
TEST(OutputGeometry, SlideSizeAndRectangle) {
    struct Case {
        const char* name;
        int outW, outH;
        TShowScreen screen;
        TOutputFit fit;
        double aspect;
        int w, h;
        TRect rect;
    };
    const Case cases[] = {
        // w0 = round(768 × 16/9) = 1365 > 1024: h = 768 × 1024 / 1365 = 576.14 → 576; top 96.
        {"fit 16:9 in 4:3", 1024, 768, Screen(1280, 720), TOutputFit::Inside, 1280.0 / 720, 1024,
         576, {0, 96, 1024, 672}},
        // w0 = 1080 × 4/3 = 1440 <= 1920: (1440, 1080); left (1920 − 1440) / 2 = 240.
        {"fit 4:3 in 16:9", 1920, 1080, Screen(640, 480), TOutputFit::Inside, 4.0 / 3, 1440, 1080,
         {240, 0, 1680, 1080}},
        // w0 = round(800 × 4/3) = 1067 < 1920: h = 800 × 1920 / 1067 = 1439.55 → 1440, not odd.
        // top = (800 − 1440) / 2 = −320, so the rectangle is the whole output: cropped top and
        // bottom.
        {"cover on a wide window", 1920, 800, Screen(640, 480), TOutputFit::Cover, 4.0 / 3, 1920,
         1440, {0, 0, 1920, 800}},
        // w0 = round(1000 × 4/3) = 1333 >= 800: (1333, 1000), wider than the output, so no +1.
        {"cover on a tall window", 800, 1000, Screen(640, 480), TOutputFit::Cover, 4.0 / 3, 1333,
         1000, {0, 0, 800, 1000}},
        {"stretch", 1000, 599, Screen(640, 480), TOutputFit::Stretch, 4.0 / 3, 1000, 599,
         {0, 0, 1000, 599}},
        // w0 = round(599 × 4/3) = round(798.67) = 799 < 1000: odd and narrower → 800; the height
        // 599 is the output's → stays odd. left = (1000 − 800) / 2 = 100.
        {"odd width +1", 1000, 599, Screen(640, 480), TOutputFit::Inside, 4.0 / 3, 800, 599,
         {100, 0, 900, 599}},
        // w0 = 1333 > 641: h = 1000 × 641 / 1333 = 480.87 → 481, odd → 482; top = 259.
        {"odd height +1", 641, 1000, Screen(640, 480), TOutputFit::Inside, 4.0 / 3, 641, 482,
         {0, 259, 641, 741}},
        // k = min(1920/640, 1080/480, 1) = 1.
        {"fixed never enlarged", 1920, 1080, Screen(640, 480, 13, true), TOutputFit::Inside,
         4.0 / 3, 640, 480, {640, 300, 1280, 780}},
        {"fixed ignores cover", 1920, 1080, Screen(640, 480, 13, true), TOutputFit::Cover, 4.0 / 3,
         640, 480, {640, 300, 1280, 780}},
        // k = min(800/1280, 450/960, 1) = 0.46875: 600 × 450.
        {"fixed shrinks", 800, 450, Screen(1280, 960, 13, true), TOutputFit::Inside, 4.0 / 3, 600,
         450, {100, 0, 700, 450}},
        // Odd sides stay: one more pixel would enlarge the show's own size.
        // left = floor(1279 / 2) = 639, top = floor(599 / 2) = 299.
        {"fixed keeps odd sides", 1920, 1080, Screen(641, 481, 13, true), TOutputFit::Inside,
         641.0 / 481, 641, 481, {639, 299, 1280, 780}},
        // Version 12 and older: the output's proportions 1280/1024 = 1.25, so w0 = 1280.
        {"old version, output proportions", 1280, 1024, Screen(1280, 720, 12), TOutputFit::Inside,
         1.25, 1280, 1024, {0, 0, 1280, 1024}},
        // Same output, version 13: w0 = round(1024 × 16/9) = 1820 > 1280:
        // h = 1024 × 1280 / 1820 = 720.18 → 720; top = 152.
        {"new version, project proportions", 1280, 1024, Screen(1280, 720, 13), TOutputFit::Inside,
         1280.0 / 720, 1280, 720, {0, 152, 1280, 872}},
        // Ratio 2: w0 = 2048 > 1280: h = 1024 × 1280 / 2048 = 640; top = 192.
        {"old version with opt_scr_ratio", 1280, 1024, Screen(1280, 720, 12, false, 2.0),
         TOutputFit::Inside, 2.0, 1280, 640, {0, 192, 1280, 832}},
        // The ratio only counts for old versions.
        {"new version ignores opt_scr_ratio", 1920, 1080, Screen(640, 480, 13, false, 2.0),
         TOutputFit::Inside, 4.0 / 3, 1440, 1080, {240, 0, 1680, 1080}},
        // Unusable values: the project size falls back to 640 × 480 (4:3), as in "fit 4:3".
        {"project height 0", 1920, 1080, Screen(640, 0), TOutputFit::Inside, 4.0 / 3, 1440, 1080,
         {240, 0, 1680, 1080}},
        {"negative project width", 1920, 1080, Screen(-800, 600), TOutputFit::Inside, 4.0 / 3,
         1440, 1080, {240, 0, 1680, 1080}},
        {"NaN project width", 1920, 1080, Screen(kNaN, 600), TOutputFit::Inside, 4.0 / 3, 1440,
         1080, {240, 0, 1680, 1080}},
        // A ratio of 0 or less is ignored: 1920/1080, so w0 = 1920 fills the output.
        {"zero opt_scr_ratio", 1920, 1080, Screen(640, 480, 12, false, 0.0), TOutputFit::Inside,
         1920.0 / 1080, 1920, 1080, {0, 0, 1920, 1080}},
        {"negative opt_scr_ratio", 1920, 1080, Screen(640, 480, 12, false, -1.5),
         TOutputFit::Inside, 1920.0 / 1080, 1920, 1080, {0, 0, 1920, 1080}},
        // No output height: 4:3 and nothing to show.
        {"old version, output height 0", 800, 0, Screen(640, 480, 12), TOutputFit::Inside,
         4.0 / 3, 0, 0, {}},
        {"old version, negative output height", 800, -10, Screen(640, 480, 12), TOutputFit::Cover,
         4.0 / 3, 0, 0, {}},
        {"no output", 0, 0, Screen(640, 480), TOutputFit::Cover, 4.0 / 3, 0, 0, {}},
        {"negative output width", -5, 100, Screen(640, 480), TOutputFit::Stretch, 4.0 / 3, 0, 100,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TOutputGeometry g = TOutputGeometry::Compute(c.outW, c.outH, c.screen, c.fit);
        EXPECT_DOUBLE_EQ(g.aspect, c.aspect);
        EXPECT_EQ(g.slideWidth, c.w);
        EXPECT_EQ(g.slideHeight, c.h);
        EXPECT_EQ(g.slideRect, c.rect);
        EXPECT_EQ(g.fitMode, c.fit);
    }
}

TEST(OutputGeometry, CentreAndScale) {
    TOutputGeometry g = TOutputGeometry::Compute(1025, 768, Screen(640, 480), TOutputFit::Inside);
    EXPECT_EQ(g.width, 1025);
    EXPECT_EQ(g.height, 768);
    EXPECT_EQ(g.centreX, 512.5f);
    EXPECT_EQ(g.centreY, 384.0f);
    EXPECT_EQ(g.scaleX, 100.0f);
    EXPECT_EQ(g.scaleY, 100.0f);
}

// Extreme proportions stay inside the pixel cap and never give a negative or NaN size.
TEST(OutputGeometry, ExtremeProportionsStayInRange) {
    const double sides[] = {1e-300, 1e-3, 1, 3, 1e6, 1e300};
    const TOutputFit fits[] = {TOutputFit::Inside, TOutputFit::Cover, TOutputFit::Stretch};
    for (double w : sides)
        for (double h : sides)
            for (TOutputFit fit : fits)
                for (bool fixed : {false, true}) {
                    TOutputGeometry g =
                        TOutputGeometry::Compute(1920, 1080, Screen(w, h, 13, fixed), fit);
                    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
                    EXPECT_GE(g.slideWidth, 0);
                    EXPECT_LE(g.slideWidth, TOutputGeometry::kMaxSide);
                    EXPECT_GE(g.slideHeight, 0);
                    EXPECT_LE(g.slideHeight, TOutputGeometry::kMaxSide);
                    EXPECT_TRUE(g.slideRect.IsEmpty() ||
                                g.slideRect == g.slideRect.Intersect({0, 0, 1920, 1080}));
                }
}

TEST(SlideProducer, ReadsTheShowScreen) {
    Producer p(
        "[Main]\nopt_scr_width=1280\nopt_scr_height=720\nopt_scr_fullfixedsize=1\n"
        "MinorVersion=12\nopt_scr_ratio=1.5\n");
    const TShowScreen& s = p->Screen();
    EXPECT_EQ(s.projectWidth, 1280);
    EXPECT_EQ(s.projectHeight, 720);
    EXPECT_TRUE(s.fixedSize);
    EXPECT_EQ(s.minorVersion, 12);
    EXPECT_EQ(s.ratio, 1.5);

    Producer d("[Main]\n");
    EXPECT_EQ(d->Screen().projectWidth, 640);
    EXPECT_EQ(d->Screen().projectHeight, 480);
    EXPECT_FALSE(d->Screen().fixedSize);
    EXPECT_EQ(d->Screen().minorVersion, 13);
    EXPECT_FALSE(d->Screen().ratio.has_value());

    // The producer's geometry is the output's: cover on a wide window as above.
    d->SetOutputGeometry(1920, 800, TOutputFit::Cover);
    EXPECT_EQ(d->Geometry().slideWidth, 1920);
    EXPECT_EQ(d->Geometry().slideHeight, 1440);
    EXPECT_EQ(d->SlideRect(), (TRect{0, 0, 1920, 800}));
}

// An old project without a screen size on a 1280 × 1024 output: the output's proportions
// 1.25 give w0 = 1280, the whole output; "opt_scr_ratio" 2 gives w0 = 2048 > 1280, so
// h = 1024 × 1280 / 2048 = 640 and top = (1024 − 640) / 2 = 192. A current project is 4:3:
// w0 = round(1024 × 4/3) = 1365 > 1280, h = 1024 × 1280 / 1365 = 960.23 → 960, top 32.
TEST(SlideProducer, OldProjectsTakeTheOutputsProportionsOrTheRatio) {
    struct Case {
        const char* text;
        TRect rect;
    };
    const Case cases[] = {
        {"[Main]\nMinorVersion=12\n", {0, 0, 1280, 1024}},
        {"[Main]\nMinorVersion=12\nopt_scr_ratio=2\n", {0, 192, 1280, 832}},
        {"[Main]\nMinorVersion=13\nopt_scr_ratio=2\n", {0, 32, 1280, 992}},
        {"[Main]\n", {0, 32, 1280, 992}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Producer p(c.text);
        p->SetOutputGeometry(1280, 1024, TOutputFit::Inside);
        EXPECT_EQ(p->SlideRect(), c.rect);
    }
}

TEST(SlideProducer, UnusableScreenValuesTakeDefaultsWithOneLogLine) {
    const char* texts[] = {
        "[Main]\nopt_scr_width=0\nopt_scr_height=600\nMinorVersion=13\nopt_scr_ratio=0\n",
        "[Main]\nopt_scr_width=800\nopt_scr_height=-600\nopt_scr_ratio=-2\n",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        LogCatcher log;
        Producer p(text);
        EXPECT_EQ(p->Screen().projectWidth, 640);
        EXPECT_EQ(p->Screen().projectHeight, 480);
        EXPECT_FALSE(p->Screen().ratio.has_value());
        EXPECT_EQ(log.Count("opt_scr_width"), 1);
        EXPECT_EQ(log.Count("opt_scr_ratio"), 1);
        // 640 × 480 on 1920 × 1080: as "fit 4:3 in 16:9".
        p->SetOutputGeometry(1920, 1080, TOutputFit::Inside);
        EXPECT_EQ(p->SlideRect(), (TRect{240, 0, 1680, 1080}));
    }
}

namespace {
// The production cursor walked slide by slide in its plain form, without whole-round
// jumps: the reference the producer must agree with.
struct ReferenceWalk {
    explicit ReferenceWalk(const TVixSource& s) : source(s) {}
    TSlideRange Range(double x) {
        x = std::nearbyint(x);
        auto epn = [&](int32_t i) { return source.GetSlideInfo(i).endPlusNext; };
        while (cursor > -1 && epn(cursor - 1) > x) --cursor;
        while (epn(cursor) < x) ++cursor;
        TSlideRange r{cursor, cursor};
        TSlideInfo next = source.GetSlideInfo(cursor + 1);
        if (x >= next.start && x <= next.endPlusNext) r.last = cursor + 1;
        return r;
    }
    const TVixSource& source;
    int32_t cursor = -1;
};

// Three slides ending at 1000, 2000, 3000 ms, every transition 500 ms (repeating):
// slide 0: 0..1000, end plus next 1500; slide 1: 1000..2000, 2500; slide 2: 2000..3000, 3500;
// the empty slide -1 ends at 0, end plus next 500 (slide 0's transition in). Total 3000.
const char* kThree =
    "[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
    "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1\n";
}  // namespace

TEST(SlideRange, WalksForwardAndBack) {
    Producer p(kThree);
    struct Step {
        double x;
        TSlideRange range;
    };
    const Step steps[] = {
        {0, {-1, 0}},      // slide 0's transition runs from the empty slide
        {500, {-1, 0}},    // -1's end plus next 500 is not before 500
        {501, {0, 0}},     // slide 1 starts at 1000
        {1200, {0, 1}},    // 1000 <= 1200 <= 2500: slide 1's transition
        {1600, {1, 1}},    // slide 0's end plus next 1500 is before 1600
        {2999.4, {2, 2}},  // 2999 < slide 3's start 3000
        {2999.6, {2, 3}},  // 3000: index 3 is slide 0 of round 1, 3000..4000
        {3600, {3, 3}},    // 3500 < 3600 <= 4500; index 4 starts at 4000
        {1200, {0, 1}},    // backward seek
        {-5, {-1, -1}},    // before the show: slide 0 starts at 0
        // Round 1000 of the show: index 3000 is slide 0 at 3 000 000 .. 3 001 000.
        {3001200.0, {3000, 3001}},
        {1600, {1, 1}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.x);
        EXPECT_EQ(p->SlideRange(s.x), s.range);
        EXPECT_EQ(p->Cursor(), s.range.first);
    }
}

TEST(SlideRange, LaterRoundsAreShiftedByTheShowLength) {
    Producer p(kThree);
    TSlideInfo r = p->SlideTiming(3 * 5 + 1);  // slide 1 in round 5: + 5 × 3000
    EXPECT_EQ(r.start, 16000);
    EXPECT_EQ(r.end, 17000);
    EXPECT_EQ(r.endPlusNext, 17500);
    TSlideInfo empty = p->SlideTiming(-1);
    EXPECT_EQ(empty.end, 0);
    EXPECT_EQ(empty.endPlusNext, 500);
}

TEST(SlideRange, AgreesWithTheSlideBySlideWalkInAnyOrder) {
    const char* shows[] = {
        kThree,
        // Uneven slides and a transition longer than its slide (end plus next not monotonic).
        "[Main]\nopt_slidescount=4\nopt_synchpos1=3000\nopt_synchpos2=3500\nopt_synchpos3=9000\n"
        "opt_synchpos4=9100\nopt_fx_enable=1\nopt_fx_time=1000\nopt_fx_eff1=1\n"
        "[Slide4]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=7\nEffect_Type=1\n"
        "EffectTime=2500\n",
        // No transitions at all.
        "[Main]\nopt_slidescount=2\nopt_synchpos1=700\nopt_synchpos2=1000\n",
    };
    std::mt19937 rng(5);
    for (const char* text : shows) {
        SCOPED_TRACE(text);
        Producer p(text);
        ReferenceWalk ref(*p.source);
        double total = p.source->TotalTime();
        std::uniform_real_distribution<double> seek(-1000, total * 40);
        std::uniform_real_distribution<double> step(-total / 20, total / 5);
        double x = 0;
        for (int i = 0; i < 2000; ++i) {
            // Mostly short steps (now and then backwards), sometimes far seeks either way.
            x = i % 7 == 0 ? seek(rng) : x + step(rng);
            ASSERT_EQ(p->SlideRange(x), ref.Range(x)) << "x = " << x;
        }
    }
}

// One- and two-slide repeating shows: the next round follows with shifted times, and a range
// never holds more than the slide shown and the one coming in.
TEST(SlideRange, ShortRepeatingShows) {
    // One slide 0..1000, transition 300: end plus next 1300; -1's end plus next 300.
    Producer one("[Main]\nopt_slidescount=1\nopt_synchpos1=1000\nopt_fx_enable=1\n"
                 "opt_fx_time=300\nopt_fx_eff1=1\n");
    EXPECT_EQ(one->SlideRange(900), (TSlideRange{0, 0}));
    EXPECT_EQ(one->SlideRange(1100), (TSlideRange{0, 1}));  // round 1 starts at 1000
    TSlideInfo r1 = one->SlideTiming(1);
    EXPECT_EQ(r1.start, 1000);
    EXPECT_EQ(r1.end, 2000);
    EXPECT_EQ(r1.endPlusNext, 2300);
    EXPECT_EQ(one->SlideRange(1400), (TSlideRange{1, 1}));
    // Round 4 is 4000..5000 with end plus next 5300: at 5100 it still hands over to round 5.
    EXPECT_EQ(one->SlideRange(5100), (TSlideRange{4, 5}));

    // Two slides 0..1000 and 1000..3000, transitions 400: end plus next 1400 and 3400.
    Producer two("[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=3000\n"
                 "opt_fx_enable=1\nopt_fx_time=400\nopt_fx_eff1=1\n");
    EXPECT_EQ(two->SlideRange(3200), (TSlideRange{1, 2}));  // round 1's slide 0: 3000..4000
    TSlideInfo r2 = two->SlideTiming(2);
    EXPECT_EQ(r2.start, 3000);
    EXPECT_EQ(r2.end, 4000);
    EXPECT_EQ(r2.endPlusNext, 4400);
    EXPECT_EQ(two->SlideRange(3500), (TSlideRange{2, 2}));
    EXPECT_EQ(two->SlideRange(6100), (TSlideRange{3, 4}));  // 4000..6000, then 6000..7000

    for (TSlideProducer* p : {one.producer.get(), two.producer.get()})
        for (double x = -100; x < 20000; x += 37) {
            TSlideRange r = p->SlideRange(x);
            EXPECT_LE(r.first, r.last);
            EXPECT_LE(r.last, r.first + 1);
        }
}

TEST(SlideRange, NoSlidesGivesOnlyTheEmptySlide) {
    Producer p("[Main]\nopt_slidescount=0\n");
    for (double x : {-100.0, 0.0, 1e6, 1e300}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(p->SlideRange(x), (TSlideRange{-1, -1}));
    }
}

// All synchronisation points at 0: every round lies on the same times, so the walk stays in
// round 0 (at most one round of slides) instead of running on for ever.
TEST(SlideRange, ShowWithoutLengthStaysInRoundZero) {
    struct Case {
        const char* text;
        double x;
        TSlideRange range;
    };
    const Case cases[] = {
        {"[Main]\nopt_slidescount=2\n", 500, {1, 1}},
        {"[Main]\nopt_slidescount=2\n", 1e12, {1, 1}},
        {"[Main]\nopt_slidescount=2\n", 0, {-1, 0}},  // -1 ends (plus next) at 0, slide 0 starts at 0
        {"[Main]\nopt_slidescount=2\n", -5, {-1, -1}},
        // Transitions 500 that do not fit a slide of length 0: end plus next 500 everywhere.
        {"[Main]\nopt_slidescount=2\nopt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1\n", 1e9,
         {1, 1}},
        {"[Main]\nopt_slidescount=1\nopt_synchpos1=0\n", 5000, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.x));
        Producer p(c.text);
        ASSERT_EQ(p.source->TotalTime(), 0);
        EXPECT_EQ(p->SlideRange(c.x), c.range);
        // Back and forth again: still within round 0.
        p->SlideRange(-1e12);
        EXPECT_EQ(p->SlideRange(c.x), c.range);
    }
}

TEST(SlideRange, TimesThatAreNotFiniteLeaveTheCursor) {
    Producer p(kThree);
    ASSERT_EQ(p->SlideRange(1200), (TSlideRange{0, 1}));
    for (double x : {kNaN, kInf, -kInf}) {
        SCOPED_TRACE(x);
        EXPECT_EQ(p->SlideRange(x), (TSlideRange{0, 0}));
        EXPECT_EQ(p->Cursor(), 0);
    }
    EXPECT_EQ(p->SlideRange(1600), (TSlideRange{1, 1}));
}

// Far times move the cursor by whole rounds and keep the index inside its range.
TEST(SlideRange, FarTimesStayInTheIndexRange) {
    Producer p(kThree);
    TSlideRange far = p->SlideRange(1e15);
    EXPECT_LE(far.last, INT_MAX);
    EXPECT_GE(far.first, 0);
    EXPECT_EQ(p->SlideRange(1200), (TSlideRange{0, 1}));
    EXPECT_EQ(p->SlideRange(-1e15), (TSlideRange{-1, -1}));
}

TEST(Timing, SharedCurrentAndCandidateTime) {
    RefPtr<TTiming> t = MakeRef<TTiming>();
    Producer p(kThree);
    auto shared = MakeOwn<TSlideProducer>(*p.source, t);
    t->SetCurrentTime(1234.5);
    t->SetCandidateTime(1250);
    EXPECT_EQ(shared->CurrentTiming(), t.get());
    EXPECT_EQ(shared->CurrentTiming()->CurrentTime(), 1234.5);
    EXPECT_EQ(shared->CurrentTiming()->CandidateTime(), 1250);
    EXPECT_EQ(t->RefCount(), 2);
}
