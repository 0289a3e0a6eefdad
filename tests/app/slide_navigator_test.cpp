#include "app/slide_navigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/command_line.h"
#include "project/ini_file.h"

namespace vix {
namespace {

TSlideInfo Slide(double start, double end, double transitionIn, const char16_t* id = u"") {
    TSlideInfo s;
    s.start = start;
    s.end = end;
    s.transitionIn = transitionIn;
    s.slideId = id;
    return s;
}

// Slide 0 0..1000 (no transition), slide 1 1000..2500 with a 400 ms transition, slide 2
// 2500..2800 (300 ms, no transition), slide 3 2800..4000 with 200 ms.
TSlideNavigator Four(bool repeats) {
    return TSlideNavigator({Slide(0, 1000, 0, u"intro"), Slide(1000, 2500, 400, u"b"),
                            Slide(2500, 2800, 0, u"short"), Slide(2800, 4000, 200, u"b")},
                           4000, repeats);
}

TEST(SlideNavigator, SlideAtATime) {
    struct Case {
        double time;
        bool repeats;
        int32_t slide;
    };
    // The first record from the empty slide (−1, ending at 0) upwards holding the time; a
    // shared end belongs to the earlier slide.
    const Case cases[] = {{0, false, -1},   {1, false, 0},     {1000, false, 0},
                          {1001, false, 1}, {4000, false, 3},  {4001, false, -1},
                          {-5, false, -1},  {4500, true, 4},   {9100, true, 9},
                          {NAN, true, -1},  {INFINITY, true, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(Four(c.repeats).SlideAtTime(c.time), c.slide)
            << c.time << (c.repeats ? " repeating" : "");
}

// A slide's time: its start, 1 ms later without an incoming transition; below 0 counts as the
// first slide; identifiers name the first slide that has them, and an unknown one the first.
TEST(SlideNavigator, SlideTimesAndIdentifiers) {
    const TSlideNavigator n = Four(false);
    const std::pair<int32_t, double> times[] = {{0, 1}, {1, 1000}, {2, 2501}, {3, 2800}, {-4, 1}};
    for (auto [index, time] : times) EXPECT_EQ(n.SlideTime(index), time) << index;
    EXPECT_EQ(n.SlideOfId(u"b"), 1);
    EXPECT_EQ(n.SlideOfId(u"short"), 2);
    EXPECT_EQ(n.SlideOfId(u"missing"), -1);
    EXPECT_EQ(n.SlideTime(n.SlideOfId(u"missing")), n.SlideTime(0));
    EXPECT_EQ(TSlideNavigator({}, 0, false).SlideTime(3), 0);
}

TEST(SlideNavigator, NextAndPreviousTimes) {
    struct Case {
        const char* what;
        double position;
        bool paused;
        bool repeats;
        double next, previous;
    };
    const Case cases[] = {
        {"within the first slide: previous goes to 0", 500, false, false, 1000, 0},
        {"paused: next lands where slide 1 is fully shown", 500, true, false, 1400, 0},
        {"slide 1 well in: previous is slide 0", 1900, false, false, 2501, 0},
        {"slide 2, a short slide: previous is slide 1 shown", 2600, false, false, 2800, 1400},
        {"slide 3 within 500 ms of slide 2: previous goes back two", 2850, false, false, 2800,
         1400},
        {"last slide, no repeat: next stays on it, previous is slide 2", 3500, false, false, 2800,
         2500},
        {"last slide, repeating: next is the next round's first", 3500, false, true, 4001, 2500},
        {"second round", 5900, false, true, 6501, 4000},
    };
    for (const Case& c : cases) {
        const TSlideNavigator n = Four(c.repeats);
        EXPECT_EQ(n.NextTime(c.position, c.paused), c.next) << c.what;
        EXPECT_EQ(n.PreviousTime(c.position), c.previous) << c.what;
    }
    const TSlideNavigator none({}, 0, true);
    EXPECT_EQ(none.NextTime(100, false), 0);
    EXPECT_EQ(none.PreviousTime(100), 0);
    EXPECT_EQ(Four(false).NextTime(NAN, false), 0);
}

// Built from a show: the starts are the synchronisation points before each slide, and a show
// that closes at its end does not wrap.
TEST(SlideNavigator, FromAShow) {
    auto* ini = new TIniFile;
    ASSERT_TRUE(
        ini->LoadFromMemory("[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2500\n"
                            "opt_synchpos3=4000\nopt_repeat=close\n"));
    TVixSource::Options options;
    options.seed = 1;
    std::unique_ptr<TVixSource, FreeDeleter> source(
        new TVixSource(OwnPtr<TIniStorage>(ini), options));
    TSlideNavigator n = TSlideNavigator::FromSource(*source);
    EXPECT_EQ(n.Count(), 3);
    EXPECT_EQ(n.NextTime(500, false), 1001);
    EXPECT_EQ(n.NextTime(1200, false), 2501);
    EXPECT_EQ(n.NextTime(3000, false), 2501);
    EXPECT_EQ(n.SlideTime(2), 2501);
}

// The command line's "-slide": 1-based; 0, a non-number or nothing means the first slide (time
// 0, nothing to seek); a number past the end means a later round's slide time only for a show
// that repeats.
TEST(SlideNavigator, StartSlideFromTheCommandLine) {
    struct Case {
        const char16_t* line;
        int32_t index;
    };
    const Case cases[] = {
        {u"vixplay show.vix", 0},           {u"vixplay show.vix -slide 1", 0},
        {u"vixplay show.vix -slide 2", 1},  {u"vixplay show.vix -slide 0", 0},
        {u"vixplay show.vix -slide -2", 0}, {u"vixplay show.vix -slide x", 0},
        {u"vixplay show.vix -slide", 0},    {u"vixplay -slide 3 show.vix", 2},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TCommandsStorage, FreeDeleter> commands(TCommandsStorage::FromText(c.line));
        EXPECT_EQ(commands->StartSlide(), c.index)
            << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
    }
}

}  // namespace
}  // namespace vix
