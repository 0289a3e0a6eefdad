/*
 * Checks how TVixSource turns an INI project into a slideshow: the timeline built from each
 * slide's synchronisation position, the records for indices before and past the show, the slide
 * found for a time, and the clamping of bad counts and backward times. It also covers own and
 * default transitions, the random order kept across reopening, the screen-saver overrides written
 * into the main section, and end actions. Each test builds its source through Show, which loads
 * the text into a TIniFile and gives it to the source with a fixed seed unless one is passed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

#include "project/ini_file.h"
#include "show/vix_source.h"

using namespace vix;

namespace {
struct Show {
    explicit Show(const std::string& text, TVixSource::Options opt = {}) {
        // A zero seed becomes 42, so default transition choices repeat from run to run.
        if (!opt.seed) opt.seed = 42;
        // The INI file goes to the source through OwnPtr, which makes the source its owner.
        auto* ini = new TIniFile;
        EXPECT_TRUE(ini->LoadFromMemory(text));
        source.reset(new TVixSource(OwnPtr<TIniStorage>(ini), opt));
    }
    TVixSource* operator->() { return source.get(); }
    std::unique_ptr<TVixSource, FreeDeleter> source;
};

// Slides end at 3000, 3500 and 9000; transitions default to 1000 from family 1, and slide 3 has
// its own class 7, variant 'b', 2500 long, ending in a loop.
const char* kThreeSlides =
    "[Main]\n"
    "opt_slidescount=3\n"
    "opt_synchpos1=3000\n"
    "opt_synchpos2=3500\n"
    "opt_synchpos3=9000\n"
    "opt_fx_enable=1\n"
    "opt_fx_time=1000\n"
    "opt_fx_eff1=12345678\n"
    "[Slide1]\n"
    "picture=C:\\Users\\ann\\Pics\\Beach.JPG\n"
    "[Slide2]\n"
    "slideid=second\n"
    "[Slide3]\n"
    "UsePersonal=1\n"
    "Pers_Effect=1\n"
    "Effect_Class=7\n"
    "Effect_Type=b\n"
    "EffectTime=2500\n"
    "Pers_EndAction=loop\n";
}  // namespace

TEST(VixSource, Timeline) {
    Show s(kThreeSlides);
    ASSERT_EQ(s->SlideCount(), 3);
    EXPECT_EQ(s->TotalTime(), 9000);
    const auto& t = s->Timeline();
    EXPECT_EQ(t[0].start, 0);
    EXPECT_EQ(t[0].end, 3000);
    EXPECT_EQ(t[0].transitionIn, 1000);
    // Slide 2 lasts 3500 - 3000 = 500, so its incoming 1000 shrinks to 500; its next transition is
    // slide 3's 2500, and endPlusNext is 3500 + 2500 = 6000.
    EXPECT_EQ(t[1].start, 3000);
    EXPECT_EQ(t[1].transitionIn, 500);  // cut to the slide's interval
    EXPECT_EQ(t[1].nextTransition, 2500);
    EXPECT_EQ(t[1].endPlusNext, 6000);
    EXPECT_EQ(t[2].transitionIn, 2500);
    EXPECT_EQ(t[0].slideId, u"Beach");
    EXPECT_EQ(t[1].slideId, u"second");
}

TEST(VixSource, RecordsBeforeAndPastTheShow) {
    Show s(kThreeSlides);
    int32_t loop = 0;
    // Index 5 is slide 2 in the second pass, so its times are slide 2's shifted by the total 9000.
    TSlideInfo r = s->GetSlideInfo(3 + 2, &loop);
    TSlideInfo base = s->GetSlideInfo(2);
    EXPECT_EQ(loop, 1);
    EXPECT_EQ(r.start, base.start + 9000);
    EXPECT_EQ(r.end, base.end + 9000);
    EXPECT_EQ(r.endPlusNext, base.endPlusNext + 9000);
    EXPECT_EQ(r.transitionIn, base.transitionIn);

    // Index -1 is the record just before the show: it ends at 0, takes slide 0's 1000 as its next
    // transition, and so has endPlusNext 0 + 1000.
    r = s->GetSlideInfo(-1, &loop);
    EXPECT_EQ(loop, -1);
    EXPECT_EQ(r.start, -1073741823.0);
    EXPECT_EQ(r.end, 0);
    EXPECT_EQ(r.nextTransition, 1000);
    EXPECT_EQ(r.endPlusNext, 1000);
    // Further back, a record ends where the -1 record starts.
    r = s->GetSlideInfo(-7);
    EXPECT_EQ(r.start, -2147483647.0);
    EXPECT_EQ(r.end, -1073741823.0);
    EXPECT_EQ(r.endPlusNext, -1073741823.0);
}

TEST(VixSource, SlideAtTime) {
    Show s(kThreeSlides);
    struct Case {
        double t;
        int32_t index;
    };
    // A time belongs to the slide whose start it passes and whose end it does not: 3000 is still
    // slide 0, and 9000 * 4 + 3200 is pass 4, slide 1, so 4 * 3 + 1 = 13.
    for (Case c : {Case{-5, -1}, {0, -1}, {1, 0}, {3000, 0}, {3000.5, 1}, {8999, 2}, {9000, 2},
                   {9001, 3}, {9000 * 4 + 3200, 13}})
        EXPECT_EQ(s->SlideAtTime(c.t), c.index) << c.t;

    // Every synchronisation point 0: no record matches a positive time, and the search ends.
    Show zero("[Main]\nopt_slidescount=4\n");
    EXPECT_EQ(zero->SlideAtTime(100), -1);
    Show stop("[Main]\nopt_slidescount=1\nopt_synchpos1=100\nopt_repeat=stop\n");
    EXPECT_EQ(stop->SlideAtTime(150), -1);
}

TEST(VixSource, BadCountsAndTimes) {
    // No count, or a negative one, leaves zero slides, and every query answers with a zero or
    // empty value.
    for (const char* text : {"[Main]\n", "[Main]\nopt_slidescount=-5\n"}) {
        Show s(text);
        EXPECT_EQ(s->SlideCount(), 0);
        EXPECT_EQ(s->GetTransition(0).effectClass, 0);
        EXPECT_EQ(s->TransitionDuration(3), 0);
        EXPECT_EQ(s->GetSlideInfo(4).end, 0);  // the record before the show
        EXPECT_EQ(s->SlideAtTime(10), -1);
        EXPECT_EQ(s->GetEndAction(0), TEndAction::None);
    }
    Show big("[Main]\nopt_slidescount=99999999\n");
    EXPECT_EQ(big->SlideCount(), TVixSource::kMaxSlides);

    // The second position falls back to 2000 and is clamped to the first end, giving slide 2 no
    // length.
    Show back("[Main]\nopt_slidescount=3\nopt_synchpos1=5000\nopt_synchpos2=2000\nopt_synchpos3=7000\n");
    EXPECT_EQ(back->Timeline()[1].start, 5000);
    EXPECT_EQ(back->Timeline()[1].end, 5000);  // clamped to the previous end
    EXPECT_EQ(back->Timeline()[2].start, 5000);
}

TEST(VixSource, OwnTransitions) {
    std::string text = std::string(kThreeSlides) +
                       "[Slide1]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=0\n"
                       "[Slide2]\nUsePersonal=1\nPers_Effect=1\nEffect_Class=-1\nEffectTime=250\n";
    Show s(text);
    TTransition t0 = s->GetTransition(0);
    EXPECT_EQ(t0.effectClass, 0);  // no transition, defaults notwithstanding
    EXPECT_EQ(t0.duration, 0);
    TTransition t1 = s->GetTransition(1);
    EXPECT_EQ(t1.effectClass, 1);  // a default family...
    EXPECT_EQ(t1.duration, 250);   // ...with the slide's own time
    TTransition t2 = s->GetTransition(2);
    EXPECT_EQ(t2.effectClass, 7);
    EXPECT_EQ(t2.effectType, 10);  // 'b'
    EXPECT_EQ(t2.duration, 2500);
    // 5 modulo 3 is 2, slide 3's own transition.
    EXPECT_EQ(s->GetTransition(5).effectClass, 7);  // taken modulo the slide count
    EXPECT_GE(t2.params.randomSeed, 0);
    EXPECT_LT(t2.params.randomSeed, 4096 * 4096);
}

TEST(VixSource, DefaultChoiceAlternatesOddAndEvenPositions) {
    // Families 3 and 9 each have an eight-character list; forty draws must use both and switch
    // between odd and even positions every time.
    Show s("[Main]\nopt_slidescount=1\nopt_synchpos1=100000\nopt_fx_enable=1\nopt_fx_time=500\n"
           "opt_fx_eff3=12345678\nopt_fx_eff9=ABCDEFGH\n");
    std::set<int32_t> classes;
    int prevParity = -1;
    for (int i = 0; i < 40; ++i) {
        TTransition t = s->GetTransition(0);
        classes.insert(t.effectClass);
        ASSERT_TRUE(t.effectClass == 3 || t.effectClass == 9);
        // Position in the family's list: variant - 1 (digits) or variant - 9 (letters).
        int pos = t.effectClass == 3 ? t.effectType - 1 : t.effectType - 9;
        if (prevParity >= 0) { EXPECT_NE(pos % 2, prevParity) << i; }
        prevParity = pos % 2;
    }
    EXPECT_EQ(classes.size(), 2u);

    // The same seed replays the same choices.
    Show a("[Main]\nopt_slidescount=1\nopt_synchpos1=1\nopt_fx_enable=1\nopt_fx_time=5\nopt_fx_eff1=1234\nopt_fx_eff2=56\n");
    Show b("[Main]\nopt_slidescount=1\nopt_synchpos1=1\nopt_fx_enable=1\nopt_fx_time=5\nopt_fx_eff1=1234\nopt_fx_eff2=56\n");
    for (int i = 0; i < 10; ++i) {
        TTransition x = a->GetTransition(0), y = b->GetTransition(0);
        EXPECT_EQ(x.effectClass, y.effectClass);
        EXPECT_EQ(x.effectType, y.effectType);
        EXPECT_EQ(x.params.randomSeed, y.params.randomSeed);
    }
}

TEST(VixSource, EnabledWithoutFamiliesGivesNoDefaults) {
    Show s("[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\n"
           "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_smoothline=250\n");
    // Enabling without any opt_fx_eff family leaves transitions off, so slide 2 gets neither a
    // class nor an incoming time.
    EXPECT_FALSE(s->TransitionsEnabled());
    EXPECT_EQ(s->GetTransition(1).effectClass, 0);
    EXPECT_EQ(s->Timeline()[1].transitionIn, 0);
    Show off("[Main]\nopt_fx_smoothline=250\nopt_fx_swapdepth=9\n");
    EXPECT_FLOAT_EQ(off->DefaultParams().smoothLine, 0.25f);  // always read
    EXPECT_EQ(off->DefaultParams().swapDepth, 0);             // only with opt_fx_enable
    Show on(kThreeSlides);
    // kThreeSlides sets none of these, so 4, 50 and true come from enabling alone.
    EXPECT_EQ(on->DefaultParams().swapDepth, 4);
    EXPECT_EQ(on->DefaultParams().centreX, 50);
    EXPECT_TRUE(on->DefaultParams().rollVariants);
}

TEST(VixSource, RandomOrderIsKeptWhenReopened) {
    // Kept orders outlive a source, so they are cleared before and after to keep other tests
    // apart.
    TVixSource::ResetRandomOrders();
    // Twelve slides are shuffled while fifteen sections exist, so sections past the count keep
    // their places.
    std::string text = "[Main]\nProjectFilePath=/shows/a.vix\nopt_random=1\nopt_slidescount=12\n";
    for (int i = 1; i <= 15; ++i)
        text += "[Slide" + std::to_string(i) + "]\nslideid=s" + std::to_string(i) + "\n";
    std::vector<std::u16string> first, again;
    {
        Show s(text, {false, 7});
        for (int i = 0; i < 12; ++i) first.push_back(s->Timeline()[size_t(i)].slideId);
    }
    {
        Show s(text, {false, 99});  // another seed: the kept order wins
        for (int i = 0; i < 12; ++i) again.push_back(s->Timeline()[size_t(i)].slideId);
        // Beyond the list: identity entries.
        ASSERT_NE(s->SlideSection(14), nullptr);
        EXPECT_EQ(s->SlideSection(14)->ReadString(u"slideid", u""), u"s15");
    }
    EXPECT_EQ(first, again);
    std::vector<std::u16string> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());  // a permutation
    // Seed 7 fixes the order, so this check gives the same answer on every run.
    EXPECT_NE(first[0] + first[1] + first[2] + first[3], u"s1s2s3s4");  // shuffled
    TVixSource::ResetRandomOrders();
}

TEST(VixSource, ScreenSaverOverridesTheProject) {
    // In screen-saver mode the project's stop, windowed and visible-cursor settings are
    // overwritten in the main section.
    Show s("[Main]\nopt_repeat=stop\nopt_scr_full=0\nopt_hidecursor=0\n", {true, 1});
    EXPECT_EQ(s->RepeatMode(), TRepeatMode::Repeat);
    TIniSection* m = s->MainSection();
    EXPECT_EQ(m->ReadString(u"opt_scr_full", u""), u"1");
    EXPECT_EQ(m->ReadString(u"opt_hidecursor", u""), u"1");
    EXPECT_EQ(m->ReadString(u"opt_ssaver", u""), u"1");
    EXPECT_EQ(m->ReadString(u"opt_fcp", u""), u"0");
    Show n("[Main]\nopt_repeat=close\n");
    EXPECT_EQ(n->RepeatMode(), TRepeatMode::Close);
    EXPECT_EQ(n->MainSection()->ReadString(u"opt_ssaver", u""), u"0");
}

TEST(VixSource, EndActionsAndRunApp) {
    std::string text = std::string(kThreeSlides) + "opt_manualshow=1\n" +
                       "[Slide1]\nUsePersonal=1\nPers_EndAction=pause\nPers_RunApp=1\nRunAppFN=notes.txt\n"
                       "[Slide2]\nUsePersonal=1\nPers_EndAction=Loop\n";
    Show s(text);
    double len = -1;
    EXPECT_EQ(s->GetEndAction(0), TEndAction::Pause);
    EXPECT_EQ(s->GetEndAction(1), TEndAction::None);  // compared exactly
    EXPECT_EQ(s->GetEndAction(2, &len), TEndAction::Loop);
    // Slide 3 runs 9000 - 3500 = 5500, less its own 2500 transition, leaving 3000.
    EXPECT_EQ(len, 9000 - 3500 - 2500);  // the slide's time without its incoming transition
    EXPECT_EQ(s->GetSlideRunApp(0), u"notes.txt");
    // Slide 2 sets no run flag, so it has no program.
    EXPECT_EQ(s->GetSlideRunApp(1), u"");
}
