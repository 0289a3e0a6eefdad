#include "app/slide_navigator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "app/command_line.h"
#include "project/ini_file.h"

namespace vix {
namespace {

// Slides 0..1000, 1000..2500, 2500..4000.
TSlideNavigator Three(bool repeats) {
    return TSlideNavigator({0, 1000, 2500}, {1000, 2500, 4000}, 4000, repeats);
}

// Which slide a position belongs to: a slide starts at its start; a slide held at its end owns
// that end, which is also the next slide's start.
TEST(SlideNavigator, SlideAtAPosition) {
    struct Case {
        double position;
        bool held;
        bool repeats;
        int32_t slide;
    };
    const Case cases[] = {
        {0, false, false, 0},    {999, false, false, 0},  {1000, false, false, 1},
        {1000, true, false, 0},  {2500, true, false, 1},  {2501, true, false, 2},
        {3999, false, false, 2}, {4000, false, false, 2}, {9000, false, false, 2},
        {-5, false, false, 0},   {NAN, false, false, 0},  {INFINITY, false, false, 0},
        {4000, false, true, 0},  {5200, false, true, 1},  {5000, true, true, 0},
        {4000, true, false, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Three(c.repeats).SlideAt(c.position, c.held), c.slide)
            << c.position << (c.held ? " held" : "") << (c.repeats ? " repeating" : "");
    EXPECT_EQ(TSlideNavigator({}, {}, 0, false).SlideAt(10, false), -1);
}

// Where next, previous and go-to lead: always a slide's start; nowhere past the last slide of a
// show that does not repeat, round to the first (or last) of one that does.
TEST(SlideNavigator, SeekTargets) {
    struct Case {
        const char* what;
        double position;
        bool held;
        bool repeats;
        std::optional<double> next, previous;
    };
    const Case cases[] = {
        {"first slide", 500, false, false, 1000, 0},
        {"held at the first slide's end", 1000, true, false, 1000, 0},
        {"second slide's start", 1000, false, false, 2500, 0},
        {"last slide", 3000, false, false, std::nullopt, 1000},
        {"last slide, repeating", 3000, false, true, 0, 1000},
        {"first slide, repeating", 100, false, true, 1000, 2500},
        {"second round", 4000 + 1200, false, true, 2500, 0},
    };
    for (const Case& c : cases) {
        TSlideNavigator n = Three(c.repeats);
        EXPECT_EQ(n.Next(c.position, c.held), c.next) << c.what;
        EXPECT_EQ(n.Previous(c.position, c.held), c.previous) << c.what;
    }
    TSlideNavigator n = Three(false);
    const std::pair<int32_t, double> gotos[] = {{1, 0}, {2, 1000}, {3, 2500},        {4, 2500},
                                                {0, 0}, {-7, 0},   {INT32_MAX, 2500}};
    for (auto [number, start] : gotos) EXPECT_EQ(n.GoTo(number), start) << number;
    EXPECT_EQ(TSlideNavigator({}, {}, 0, false).GoTo(1), std::nullopt);
    EXPECT_EQ(TSlideNavigator({}, {}, 0, true).Next(0, false), std::nullopt);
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
    EXPECT_EQ(n.Next(500, false), 1000);
    EXPECT_EQ(n.Next(1200, false), 2500);
    EXPECT_EQ(n.Next(3000, false), std::nullopt);
    EXPECT_EQ(n.GoTo(3), 2500);
}

// Where the first open starts for the command line's "-slide": 1-based, and 0, a non-number or
// nothing means the first slide; a number past the end means the last.
TEST(SlideNavigator, StartPositionFromTheCommandLine) {
    struct Case {
        const char16_t* line;
        double position;
    };
    const Case cases[] = {
        {u"vixplay show.vix", 0},
        {u"vixplay show.vix -slide 1", 0},
        {u"vixplay show.vix -slide 2", 1000},
        {u"vixplay show.vix -slide 3", 2500},
        {u"vixplay show.vix -slide 4", 2500},
        {u"vixplay show.vix -slide 2147483647", 2500},
        {u"vixplay show.vix -slide 0", 0},
        {u"vixplay show.vix -slide -2", 0},
        {u"vixplay show.vix -slide x", 0},
        {u"vixplay show.vix -slide", 0},
        {u"vixplay -slide 3 show.vix", 2500},
    };
    for (const Case& c : cases) {
        std::unique_ptr<TCommandsStorage, FreeDeleter> commands(TCommandsStorage::FromText(c.line));
        for (bool repeats : {false, true})
            EXPECT_EQ(Three(repeats).StartPosition(commands->StartSlide()), c.position)
                << std::string(c.line, c.line + std::char_traits<char16_t>::length(c.line));
    }
    EXPECT_EQ(TSlideNavigator({}, {}, 0, false).StartPosition(2), 0);
}

}  // namespace
}  // namespace vix
