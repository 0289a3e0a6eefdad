/*
 * Checks TKeyPointList, which places key points at times measured from slide origins and
 * interpolates their values between neighbours. A TSpeedStorage curve per group, such as pan or
 * zoom, eases that interpolation, and the tests also cover the curves' semicolon text form,
 * SmoothValue and the reading of key values and curves from project ini sections. The Slide helper
 * supplies fixed origin times, so offsets turn into absolute times predictably. Tests set values
 * on points, call SetTime and read Current(). The curves' key times follow key points as they are
 * added, moved and deleted.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "show/key_points.h"

using namespace vix;

namespace {
// A list whose slide runs from `begin` to `end`.
struct Slide : TKeyPointList {
    double begin = 0, end = 10000;
    // Fixed origins: the slide runs from 0 to 10000, the previous effect ends at 1000 and the next
    // begins at 9000; a point's offset is added to its origin.
    double OriginTime(TKeyOrigin o) override {
        switch (o) {
            case TKeyOrigin::SlideBegin: return begin;
            case TKeyOrigin::PrevEffectEnd: return begin + 1000;
            case TKeyOrigin::NextEffectBegin: return end - 1000;
            case TKeyOrigin::SlideEnd: return end;
        }
        return 0;
    }
};

// Every point made here hangs on SlideBegin, so its time is the offset itself.
TKeyPoint* At(Slide& s, double ms) { return s.AddKeyPoint(TKeyOrigin::SlideBegin, ms); }
}  // namespace

TEST(KeyPoints, SinglePointAndOutsideTheRange) {
    Slide s;
    s.SetTime(500);
    EXPECT_EQ(s.Current().opacity, 100);  // no key points: the starting values stay
    At(s, 1000)->SetOpacity(40);
    for (double t : {0.0, 1000.0, 5000.0}) {
        s.SetTime(t);
        EXPECT_EQ(s.Current().opacity, 40) << t;
    }
    At(s, 2000)->SetOpacity(80);
    s.SetTime(-50);
    EXPECT_EQ(s.Current().opacity, 40);
    s.SetTime(99999);
    EXPECT_EQ(s.Current().opacity, 80);
    EXPECT_FALSE(s.InsideSlide());
    s.SetTime(1500);
    // 1500 is halfway between 1000 (40) and 2000 (80), giving 60. Before the first point or after
    // the last, the nearest point's values hold.
    EXPECT_FLOAT_EQ(s.Current().opacity, 60);
    EXPECT_TRUE(s.InsideSlide());
}

TEST(KeyPoints, WorkedNumbers) {
    Slide s;
    auto* a = At(s, 0);
    auto* b = At(s, 1000);
    a->SetOpacity(0);
    b->SetOpacity(100);
    a->SetScale(100, 100);
    b->SetScale(200, 200);
    b->SetPosition(100, 0);
    s.SetTime(500);
    EXPECT_FLOAT_EQ(s.Current().opacity, 50);
    EXPECT_FLOAT_EQ(s.Current().scaleX, 150);

    s.perspectiveCorrection = true;  // 1/scale halfway between 1/100 and 1/200
    s.SetTime(500);
    // Worked: 1/100 = 0.01 and 1/200 = 0.005, halfway is 0.0075, and 1/0.0075 = 133.333. The
    // position moves the same fraction as the zoom: (133.333 - 100) / 100 = 1/3 of 100.
    EXPECT_NEAR(s.Current().scaleX, 133.333, 0.001);
    EXPECT_NEAR(s.Current().posX, 100.0 / 3, 0.001);  // pan keeps step with the zoom
    s.perspectiveCorrection = false;

    // Pan eased with a = 0.25 and d = 0.75.
    TSpeedStorage& pan = s.PanSpeed();
    ASSERT_EQ(pan.IntervalCount(), 1);
    // The expected positions match a speed that rises over the first quarter and falls over the
    // last. The peak v solves v × (0.125 + 0.5 + 0.125) = 1, so v = 4/3, and at a quarter the
    // distance is 0.5 × 0.25 × 4/3 = 1/6 of 100; symmetry gives the rest.
    pan.SetInterval(0, 0.25L, 0.75L);
    struct Case {
        double t, x;
    };
    for (Case c : {Case{0, 0}, {250, 100.0 / 6}, {500, 50}, {750, 100 - 100.0 / 6}, {1000, 100}}) {
        s.SetTime(c.t);
        EXPECT_NEAR(s.Current().posX, c.x, 1e-4) << c.t;
    }
}

TEST(KeyPoints, IntervalSpanningThreePointsIgnoresTheMiddleForItsGroup) {
    Slide s;
    At(s, 0)->SetOpacity(0);
    auto* mid = At(s, 500);
    mid->SetPosition(1000, 1000);
    mid->SetOpacity(100);
    At(s, 1000)->SetPosition(100, 0);
    TSpeedStorage& pan = s.PanSpeed();  // created: one interval over all three points
    ASSERT_EQ(pan.IntervalCount(), 1);
    // The interval runs from key time 0 to key time 2, so for the pan group it spans the middle
    // point's time.
    EXPECT_EQ(pan.Interval(0).to, 2);
    pan.SetInterval(0, 0.5L, 0.5L);
    s.SetTime(500);
    // Halfway through a 0.5/0.5 curve is halfway in distance: 50 between 0 and 100.
    EXPECT_NEAR(s.Current().posX, 50, 1e-4);  // the middle point's 1000 plays no part
    EXPECT_FLOAT_EQ(s.Current().opacity, 100);  // while its opacity applies
}

TEST(KeyPoints, EqualTimesShowTheLaterFromTheSharedTime) {
    Slide s;
    At(s, 0)->SetOpacity(0);
    At(s, 1000)->SetOpacity(10);
    At(s, 1000)->SetOpacity(90);
    // Two points share 1000. Approaching it interpolates towards the first (10), and at 1000 the
    // later one (90) shows.
    s.SetTime(999.999);
    EXPECT_NEAR(s.Current().opacity, 10, 0.01);
    s.SetTime(1000);
    EXPECT_FLOAT_EQ(s.Current().opacity, 90);
}

TEST(KeyPoints, MovingAPointReordersAndKeepsCurvesInStep) {
    Slide s;
    auto* a = At(s, 0);
    auto* b = At(s, 1000);
    At(s, 2000);
    TSpeedStorage& zoom = s.ZoomSpeed();
    EXPECT_EQ(zoom.KeyTimes(), (std::vector<int32_t>{0, 1000, 2000}));
    // SetOffset re-sorts the list, and the zoom curve's key times follow.
    a->SetOffset(1500);  // now between the others
    EXPECT_EQ(s.Item(1), a);
    EXPECT_EQ(zoom.KeyTimes(), (std::vector<int32_t>{1000, 1500, 2000}));
    // SlideEnd is 10000, and the offset 1000 gives 11000.
    b->SetOrigin(TKeyOrigin::SlideEnd);  // 10000 + 1000
    EXPECT_EQ(zoom.KeyTimes(), (std::vector<int32_t>{1500, 2000, 11000}));
    s.DeleteKeyPoint(0);
    EXPECT_EQ(zoom.KeyTimes(), (std::vector<int32_t>{2000, 11000}));
    EXPECT_EQ(zoom.IntervalCount(), 1);
    // Times are rounded half to even for the curves.
    At(s, 2500.5);
    // 2500.5 rounds down to the even 2500, and 3501.5 rounds up to the even 3502.
    At(s, 3501.5);
    EXPECT_EQ(zoom.KeyTimes(), (std::vector<int32_t>{2000, 2500, 3502, 11000}));
}

TEST(SpeedCurve, TextRoundTripAndForms) {
    TSpeedStorage c;
    // As the values show, the text holds the count of key times, the times, the count of
    // intervals, each interval as from-index, to-index, a and d, and then the default a and d.
    c.LoadFromText("2;0;1000;1;0;1;0.5;0.5;0;1;");
    EXPECT_EQ(c.KeyTimes(), (std::vector<int32_t>{0, 1000}));
    ASSERT_EQ(c.IntervalCount(), 1);
    EXPECT_EQ(c.Interval(0), (TInterval{0, 1, 0.5L, 0.5L}));
    EXPECT_EQ(c.SaveToText(), "2;0;1000;1;0;1;0.5;0.5;0;1;");

    c.Reset();
    // A reset curve has the single key time 0, no intervals and defaults 0 and 1.
    EXPECT_EQ(c.SaveToText(), "1;0;0;0;1;");

    c.LoadFromText("3;0;10;20;1;0;2;0.1;0.3333333333333333;0.25;1;");
    EXPECT_EQ(c.SaveToText(), "3;0;10;20;1;0;2;0.1;0.3333333333333333;0.25;1;");
    // Without defaults: the present ones stay; an empty interval is dropped with several times.
    c.LoadFromText("2;0;5;2;1;1;0;1;0;1;0.2;0.8;");
    EXPECT_EQ(c.SaveToText(), "2;0;5;1;0;1;0.2;0.8;0.25;1;");
}

TEST(SpeedCurve, MalformedTextResetsOrClamps) {
    for (const char* bad : {"", "2;0;1000", "x;", "2;0;1000;1;0;1;0.5;", "10001;", "-1;",
                            "2;0;1000;1;0;5;0;1;", "2;1000;0;0;", "2;0;1000;1;0;1;nan;1;",
                            "2;0;1000;1;0;1;0;inf;", "2;0;1000;1;1;0;0;1;", "1;0;0;0;1;9;9;"}) {
        TSpeedStorage c;
        // Each bad text follows a good load, so the checks show a reset rather than an untouched
        // start.
        c.LoadFromText("2;0;7;1;0;1;0.5;0.5;");
        c.LoadFromText(bad);
        EXPECT_EQ(c.KeyTimes(), (std::vector<int32_t>{0})) << bad;
        EXPECT_EQ(c.IntervalCount(), 0) << bad;
    }
    TSpeedStorage c;
    // d below a is raised to a, and the defaults -3 and 7 are clamped into 0 to 1.
    c.LoadFromText("2;0;1000;1;0;1;0.9;0.2;-3;7;");
    EXPECT_EQ(c.Interval(0), (TInterval{0, 1, 0.9L, 0.9L}));  // 0 <= a <= d <= 1
    EXPECT_EQ(c.DefaultA(), 0);
    EXPECT_EQ(c.DefaultD(), 1);
}

TEST(SpeedCurve, KeyTimeInsertion) {
    struct Case {
        const char* before;
        int32_t add;
        const char* after;
    };
    // In the last case the new 10 goes after the existing 10, at index 2, so the interval 1→2
    // becomes 1→3 while 0→1 stays.
    for (Case c : std::vector<Case>{
             {"0;0;0;1;", 5, "1;5;0;0;1;"},                    // none: only inserted
             {"1;0;0;0;1;", 5, "2;0;5;1;0;1;0;1;0;1;"},        // one: interval (0, 1)
             {"2;10;20;1;0;1;0.5;0.5;0;1;", 5, "3;5;10;20;1;0;2;0.5;0.5;0;1;"},  // at 0
             {"2;10;20;1;0;1;0.5;0.5;0;1;", 30, "3;10;20;30;1;0;2;0.5;0.5;0;1;"},  // at the end
             {"2;10;20;1;0;1;0.5;0.5;0;1;", 15, "3;10;15;20;1;0;2;0.5;0.5;0;1;"},  // inside
             {"3;0;10;20;2;0;1;0.1;0.9;1;2;0.2;0.8;0;1;", 10,  // after the equal time
              "4;0;10;10;20;2;0;1;0.1;0.9;1;3;0.2;0.8;0;1;"},
         }) {
        TSpeedStorage s;
        s.LoadFromText(c.before);
        s.AddKeyTime(c.add);
        EXPECT_EQ(s.SaveToText(), c.after) << c.before << " + " << c.add;
    }
}

TEST(SpeedCurve, KeyTimeRemoval) {
    struct Case {
        const char* before;
        int32_t remove;
        const char* after;
    };
    // In the "both" case the interval ending at 10 keeps its a of 0.1 and takes the d of 0.7 from
    // the one starting there.
    for (Case c : std::vector<Case>{
             // only an interval ending there: its end moves down (deleted when empty)
             {"3;0;10;20;1;0;2;0.1;0.9;0;1;", 20, "2;0;10;1;0;1;0.1;0.9;0;1;"},
             {"2;0;10;1;0;1;0.1;0.9;0;1;", 10, "1;0;0;0;1;"},
             // only an interval starting there
             {"3;0;10;20;1;0;2;0.1;0.9;0;1;", 0, "2;10;20;1;0;1;0.1;0.9;0;1;"},
             // neither: bounds above shift down
             {"3;0;10;20;1;0;2;0.1;0.9;0;1;", 10, "2;0;20;1;0;1;0.1;0.9;0;1;"},
             // both: the ending one takes the deceleration of the starting one
             {"3;0;10;20;2;0;1;0.1;0.6;1;2;0.3;0.7;0;1;", 10, "2;0;20;1;0;1;0.1;0.7;0;1;"},
             // a later interval follows an ending one down
             {"4;0;10;20;30;2;0;1;0.1;0.9;2;3;0.2;0.8;0;1;", 10, "3;0;20;30;1;1;2;0.2;0.8;0;1;"},
             {"4;0;10;20;30;2;0;2;0.1;0.9;2;3;0.2;0.8;0;1;", 20, "3;0;10;30;1;0;2;0.1;0.8;0;1;"},
             {"2;0;10;1;0;1;0.1;0.9;0;1;", 5, "2;0;10;1;0;1;0.1;0.9;0;1;"},  // absent: nothing
         }) {
        TSpeedStorage s;
        s.LoadFromText(c.before);
        s.RemoveKeyTime(c.remove);
        EXPECT_EQ(s.SaveToText(), c.after) << c.before << " - " << c.remove;
    }
}

TEST(Smoother, ContinuousAndMonotonic) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> u(0, 1);
    for (int run = 0; run < 200; ++run) {
        long double a = u(rng), d = u(rng);
        if (a > d) std::swap(a, d);
        double D = 1 + std::floor(u(rng) * 5000);
        double S = (u(rng) - 0.5) * 1000, E = (u(rng) - 0.5) * 1000;
        // At x = 0 the value is exactly S, not merely close to it.
        double prev = SmoothValue(D, S, E, a, d, 0);
        EXPECT_EQ(prev, S);
        double maxStep = 0;
        const int steps = 2000;
        for (int i = 1; i <= steps; ++i) {
            double x = D * i / steps;
            double v = SmoothValue(D, S, E, a, d, x);
            double step = v - prev;
            EXPECT_GE(step * (E >= S ? 1 : -1), -1e-9) << "not monotonic at " << x;
            maxStep = std::max(maxStep, std::fabs(step));
            prev = v;
        }
        EXPECT_NEAR(prev, E, 1e-9);
        // No jumps: the largest step is bounded by twice the constant speed times the step.
        EXPECT_LE(maxStep, 2 * std::fabs(E - S) / D * (D / steps) * 2 + 1e-9);
    }
}

#include "project/ini_file.h"

TEST(KeyPoints, ReadFromProjectKeys) {
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromMemory(
        "[K]\nOrigin=slideend\nTime=-250.5\nOpacity=40\nAngle=180\nScaleX=0\nScaleY=50\n"
        "Position=10,-20.5\nCenterPos=1,2\nAngleX=90\nZPos=3\nBlur=x\n"
        "[D]\n"
        "[O]\nPanSpeed=2;0;1000;1;0;1;0.25;0.75;0;1;\nZoomSpeed=3;0;1;2;0;0;1;\n"));
    TIniSection* k = ini.FindSection(u"K");
    EXPECT_EQ(ReadKeyOrigin(*k), TKeyOrigin::SlideEnd);
    EXPECT_EQ(ReadKeyOffset(*k), -250.5);
    TKeyValues v = ReadKeyValues(*k);
    EXPECT_EQ(v.opacity, 40);
    // Angles are read in degrees and held in radians: 180 gives pi and AngleX 90 gives pi / 2.
    EXPECT_NEAR(v.angle, 3.14159265, 1e-6);
    // A zero scale is raised to 0.001 rather than kept.
    EXPECT_FLOAT_EQ(v.scaleX, 0.001f);  // floored
    EXPECT_EQ(v.scaleY, 50);
    EXPECT_EQ(v.posX, 10);
    EXPECT_EQ(v.posY, -20.5);
    EXPECT_EQ(v.centreY, 2);
    EXPECT_NEAR(v.angleX, 3.14159265 / 2, 1e-6);
    EXPECT_EQ(v.depth, 3);
    EXPECT_EQ(v.blur, 0);  // unparsable: default
    // An empty section gives the defaults: opacity 100, scale 100 and origin SlideBegin.
    TKeyValues d = ReadKeyValues(*ini.FindSection(u"D"));
    EXPECT_EQ(d.opacity, 100);
    EXPECT_EQ(d.scaleX, 100);
    EXPECT_EQ(ReadKeyOrigin(*ini.FindSection(u"D")), TKeyOrigin::SlideBegin);

    Slide s;
    At(s, 0);
    At(s, 1000);
    s.LoadSpeedCurves(*ini.FindSection(u"O"));
    EXPECT_EQ(s.PanSpeed().Interval(0).a, 0.25L);
    // Three key times for two key points: rebuilt from the key points.
    EXPECT_EQ(s.ZoomSpeed().SaveToText(), "2;0;1000;1;0;1;0;1;0;1;");
    // No rotate curve was stored or requested, so FindSpeed returns none.
    EXPECT_EQ(s.FindSpeed(TKeyPointList::Group::Rotate), nullptr);
}
