// The music model: play lists, classic keys, Music objects laid out as composites, video
// soundtracks, and the damaged keys that must cost one entry, not the whole show's music.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "audio/music_source.h"
#include "audio_test_util.h"
#include "base/strings.h"
#include "music_test_util.h"

namespace vix {
namespace {

using test::Obj;
using test::ShowText;
using test::SourceOf;

// Each test builds a show from text, wraps it in a TVixMusicSource with a generator seeded at 11,
// and checks the slide infos, the play list and the composite descriptions it produces. A Music
// object with items or a slide's sound comes out as one play-list entry or slide sound whose name
// is a composite description; Parsed reads that back into TCompositeParams so item times,
// durations and envelopes can be compared. Because the seed is fixed, the shuffles give the same
// order on every run. Built declares source and random before music, so both are constructed
// before the music source and destroyed after it.
struct Built {
    OwnPtr<TVixSource> source;
    TRandom random{11};
    OwnPtr<TVixMusicSource> music;
};

// The source is made first because the music source's constructor reads from it and from the
// generator held in the same Built.
Built Build(const std::string& text) {
    Built b;
    b.source = SourceOf(text);
    b.music = MakeOwn<TVixMusicSource>(*b.source, b.random);
    return b;
}

// A one-slide show whose main section holds this Music object.
Built BuildMusic(const std::string& mainKeys, const std::string& music) {
    // The Music object is appended after mainKeys, so it sits in the main section of a single 10 s
    // slide show.
    return Build(ShowText({10000}, mainKeys + Obj("Music", "TMusic", music)));
}

// EXPECT rather than ASSERT: a failed parse is reported, but the test goes on with whatever p
// holds, and the later checks fail in its place.
TCompositeParams Parsed(const std::u16string& description) {
    TCompositeParams p;
    EXPECT_TRUE(p.Parse(description));
    return p;
}

// Keys are compared in order by time and level; lists of different length never match.
bool SameKeys(const TEnvelopeKeys& a, const TEnvelopeKeys& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].time != b[i].time || a[i].level != b[i].level) return false;
    return true;
}

TEST(PlayList, AddAppendAndItemAtAcrossCycles) {
    TPlayList empty;
    // An empty list has no cycles, so any index gives an entry with an empty name, start 0 and
    // length 0.
    TMusicItemInfo none = empty.ItemAt(5);
    EXPECT_TRUE(none.name.empty());
    EXPECT_EQ(none.start, 0);
    EXPECT_EQ(none.length, 0);

    TPlayList list(true);
    list.Append(u"a", 20000);
    list.Append(u"b", 40000);
    // Append places entries back to back: a covers 0 to 20000 and b covers 20000 to 60000, so one
    // cycle is 60000.
    EXPECT_EQ(list.total, 60000);
    EXPECT_EQ(list.items[1].start, 20000);
    // Index 5 of two entries: entry 1 in cycle 2.
    TMusicItemInfo e = list.ItemAt(5);
    // Traced: 5 = 2 × 2 + 1, so this is entry 1 (b) in cycle 2, and its start is 20000 + 2 × 60000
    // = 140000.
    EXPECT_EQ(e.name, u"b");
    EXPECT_EQ(e.start, 20000 + 120000);
    // Add keeps the largest end, not the last.
    list.Add({u"c", 1000, 0, 500});
    EXPECT_EQ(list.total, 60000);
}

TEST(PlayList, RepeatedShufflesAreIndependentPassesOfEveryEntry) {
    TPlayList source(true);
    for (int i = 0; i < 12; ++i) source.Append(FromUtf8(std::to_string(i)), 1000);
    TRandom random(5);
    TPlayList shuffled(true);
    // Seven passes over twelve entries of 1000 ms give 84 entries with a total of 84000, which the
    // next two lines check.
    shuffled.FillShuffled(source, 7, random);
    ASSERT_EQ(shuffled.Count(), 7 * 12);
    EXPECT_EQ(shuffled.total, 7 * 12 * 1000);
    std::set<std::vector<std::u16string>> passes;
    for (int p = 0; p < 7; ++p) {
        std::vector<std::u16string> pass;
        for (int i = 0; i < 12; ++i) pass.push_back(shuffled.items[size_t(p * 12 + i)].name);
        // Every pass must hold all twelve names exactly once: a pass is a permutation, not twelve
        // independent draws.
        EXPECT_EQ(std::set<std::u16string>(pass.begin(), pass.end()).size(), 12u) << "pass " << p;
        passes.insert(pass);
    }
    // Drawn from one generator: the passes differ (12! orders; equal ones would mean a reseed).
    EXPECT_EQ(passes.size(), 7u);
}

TEST(MusicSource, ClassicKeys) {
    struct Case {
        const char* what;
        std::string text;
        int slideInfos;
        std::vector<std::u16string> sounds;  // per slide
        std::vector<double> lengths;
        int playListCount;
    };
    // Two entries back to back, a of 30 s and b of 20 s; this is why b's start is 30000 further
    // down.
    const std::string useMusic = "opt_usemusic=1\nopt_music_count=2\nopt_music1=a.mp3\nopt_lengthlist1=30000\n"
                                 "opt_music2=b.mp3\nopt_lengthlist2=20000\n";
    // The first case has no opt_usemusic, so even a slide with a Sound key gives no slide infos
    // and an empty list; the other cases show which single keys are dropped or cut.
    const std::vector<Case> cases = {
        {"no music keys: nothing read", ShowText({10000, 10000}, "", {"Sound=x.wav\nSoundLength=5000\n"}), 0, {}, {}, 0},
        {"'@' is no sound, a long sound is cut at the slide end",
         ShowText({10000, 10000}, useMusic, {"Sound=@\nSoundLength=5000\n", "Sound=s.wav\nSoundLength=30000\n"}), 2,
         {u"", u"s.wav"}, {0, 10000}, 2},
        {"played fully: not cut",
         ShowText({10000}, useMusic + "opt_fullyplaysound=1\n", {"Sound=s.wav\nSoundLength=30000\n"}), 1, {u"s.wav"},
         {30000}, 2},
        {"a sound without its length is skipped, the rest plays",
         ShowText({10000, 10000}, useMusic, {"Sound=s.wav\n", "Sound=t.wav\nSoundLength=4000\n"}), 2, {u"", u"t.wav"},
         {0, 4000}, 2},
    };
    for (const Case& c : cases) {
        Built b = Build(c.text);
        ASSERT_EQ(b.music->SlideInfoCount(), c.slideInfos) << c.what;
        for (int i = 0; i < c.slideInfos; ++i) {
            EXPECT_EQ(b.music->SlideInfo(i).sound, c.sounds[size_t(i)]) << c.what;
            EXPECT_EQ(b.music->SlideInfo(i).soundLength, c.lengths[size_t(i)]) << c.what;
        }
        EXPECT_EQ(b.music->PlayList().Count(), c.playListCount) << c.what;
    }
    // With two 10 s slides the next slide wraps from 1 back to 0, and slide 1 starts at the length
    // of slide 0.
    Built b = Build(ShowText({10000, 10000}, useMusic));
    EXPECT_EQ(b.music->PlayList().items[1].start, 30000);
    EXPECT_TRUE(b.music->PlayList().repeat);
    EXPECT_EQ(b.music->SlideInfo(0).nextSlide, 1);
    EXPECT_EQ(b.music->SlideInfo(1).nextSlide, 0);
    EXPECT_EQ(b.music->SlideInfo(1).slideStart, 10000);
}

TEST(MusicSource, PersonalListsSkipDamagedEntriesAndOnlyWithoutSync) {
    const std::string slide = "UsePersonal=1\nMusicAction=2\nMusicCount=3\nSubMusic1=p.mp3\nSubMusicLength1=9000\n"
                              "SubMusic2=\nSubMusicLength2=9000\nSubMusic3=q.mp3\n";
    Built b = Build(ShowText({10000}, "opt_usemusic=1\n", {slide}));
    // The log is opened only after b is built, so it sees one build and each warning must appear
    // exactly once.
    test::AudioLog log;
    Built logged = Build(ShowText({10000}, "opt_usemusic=1\n", {slide}));
    ASSERT_TRUE(b.music->SlideInfo(0).personalPlayList);
    const TPlayList& list = *b.music->SlideInfo(0).personalPlayList;
    // Of the three entries only the first survives: entry 2 has an empty name and entry 3 has no
    // length, and each costs one entry, not the list.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.items[0].name, u"p.mp3");
    EXPECT_EQ(log.Count("unknown name"), 1);
    EXPECT_EQ(log.Count("incorrect music time"), 1);

    // With opt_syncmode=1 the same slide keys produce no personal list at all.
    Built synced = Build(ShowText({10000}, "opt_usemusic=1\nopt_syncmode=1\n", {slide}));
    EXPECT_FALSE(synced.music->SlideInfo(0).personalPlayList);
}

// Tracks and items are siblings in the Music object's text; each item belongs to the track written
// before it.
std::string Track(const std::string& name, bool random = false) {
    return Obj(name, "TMusicTrack", random ? "IsRandom=1\n" : "");
}
std::string Item(const std::string& name, const std::string& keys) { return Obj(name, "TMusicItem", keys); }

TEST(MusicSource, TracksMixOnOneTimeLineAndCrossFadesOverlap) {
    struct Case {
        const char* what;
        std::string music;
        int duration;
        std::vector<int> timeLines;
    };
    // Worked cases: a crossfade of 5000 starts B at 30000 − 5000 = 25000 and ends it at 45000; in
    // cross mode 1 a pause of 2000 starts B at 10000 + 2000 = 12000; an item at volume 0 keeps its
    // 10 s but only B is written, at 10000.
    const std::vector<Case> cases = {
        {"two tracks of 40 s and 70 s",
         Track("T1") + Item("A", "FileName=a.ogg\nDuration=40000\n") + Track("T2") +
             Item("B", "FileName=b.ogg\nDuration=70000\n"),
         70000, {0, 0}},
        {"B cross-faded over A's last 5 s",
         Track("T") + Item("A", "FileName=a.ogg\nDuration=30000\n") +
             Item("B", "FileName=b.ogg\nDuration=20000\nCrossMode=0\nCross=5000\n"),
         45000, {0, 25000}},
        {"a pause in cross mode 1 moves the item on",
         Item("A", "FileName=a.ogg\nDuration=10000\n") +
             Item("B", "FileName=b.ogg\nDuration=10000\nCrossMode=1\nPause=2000\n"),
         22000, {0, 12000}},
        {"a silent item keeps its place but is not written",
         Item("A", "FileName=a.ogg\nDuration=10000\nVolume=0\n") + Item("B", "FileName=b.ogg\nDuration=10000\n"),
         20000, {10000}},
    };
    for (const Case& c : cases) {
        Built b = BuildMusic("", c.music);
        ASSERT_EQ(b.music->PlayList().Count(), 1) << c.what;
        EXPECT_EQ(b.music->PlayList().total, c.duration) << c.what;
        // The single play-list entry's name is the composite description, and it is parsed back to
        // check the layout.
        TCompositeParams p = Parsed(b.music->PlayList().items[0].name);
        EXPECT_EQ(p.duration, c.duration) << c.what;
        ASSERT_EQ(p.items.size(), c.timeLines.size()) << c.what;
        for (size_t i = 0; i < p.items.size(); ++i) EXPECT_EQ(p.items[i].timeLine, c.timeLines[i]) << c.what;
    }

    // The cross-fade envelopes: A 1000 -> 0 over its last 5 s, B 0 -> 1000 over its first 5 s.
    Built b = BuildMusic("",
                        Track("T") + Item("A", "FileName=a.ogg\nDuration=30000\n") +
                            Item("B", "FileName=b.ogg\nDuration=20000\nCrossMode=0\nCross=5000\n"));
    TCompositeParams p = Parsed(b.music->PlayList().items[0].name);
    ASSERT_EQ(p.items[0].envelopes.size(), 1u);
    // A fades out over the last 5 s of its 30 s: from 25000 to 30000.
    EXPECT_TRUE(SameKeys(p.items[0].envelopes[0], {{25000, 1000}, {30000, 0}}));
    ASSERT_EQ(p.items[1].envelopes.size(), 1u);
    // B's keys are in its own time: B starts at 25000 on the time line, but its fade-in runs from
    // 0 to 5000.
    EXPECT_TRUE(SameKeys(p.items[1].envelopes[0], {{0, 0}, {5000, 1000}}));
}

TEST(MusicSource, FadesVolumeAndVolumeParamsBecomeEnvelopes) {
    Built b = BuildMusic("",
                        Item("A", "FileName=a.ogg\nDuration=10000\nFadeIn=1000\nFadeOut=2000\nVolume=50\n") +
                            Item("B", "FileName=b.ogg\nDuration=4000\nVolume=80\nVolumeParams=44100:32768,x,88200:65536\n"));
    TCompositeParams p = Parsed(b.music->PlayList().items[0].name);
    ASSERT_EQ(p.items.size(), 2u);
    ASSERT_EQ(p.items[0].envelopes.size(), 1u);
    // Volume 50 becomes level 500. The fade-in reaches it at 1000, and the 2000 fade-out starts at
    // 10000 − 2000 = 8000.
    EXPECT_TRUE(SameKeys(p.items[0].envelopes[0], {{0, 0}, {1000, 500}, {8000, 500}, {10000, 0}}));
    ASSERT_EQ(p.items[1].envelopes.size(), 2u);
    EXPECT_TRUE(SameKeys(p.items[1].envelopes[0], {{0, 800}, {4000, 800}}));
    // The volume params become a second envelope. 44100 and 88200 map to 1000 and 2000, 32768 and
    // 65536 map to 500 and 1000, and the malformed "x" pair is dropped.
    EXPECT_TRUE(SameKeys(p.items[1].envelopes[1], {{1000, 500}, {2000, 1000}}));
}

TEST(MusicSource, RandomTracksReorderOnlyTheirOwnItems) {
    std::string music = Track("Fixed");
    for (int i = 0; i < 3; ++i) music += Item("F" + std::to_string(i), "FileName=f" + std::to_string(i) + ".ogg\nDuration=1000\n");
    music += Track("Shuffled", true);
    // More items than the old 256-key table held.
    for (int i = 0; i < 300; ++i) music += Item("S" + std::to_string(i), "FileName=s" + std::to_string(i) + ".ogg\nDuration=1000\n");
    Built b = BuildMusic("", music);
    TCompositeParams p = Parsed(b.music->PlayList().items[0].name);
    // 3 fixed items followed by 300 shuffled ones, all in one composite.
    ASSERT_EQ(p.items.size(), 303u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p.items[size_t(i)].fileName, FromUtf8("f" + std::to_string(i) + ".ogg"));
    std::set<std::u16string> names;
    int inPlace = 0;
    for (int i = 0; i < 300; ++i) {
        names.insert(p.items[size_t(3 + i)].fileName);
        inPlace += p.items[size_t(3 + i)].fileName == FromUtf8("s" + std::to_string(i) + ".ogg");
        // The slots keep their times, i × 1000, while the files move between them: a shuffle
        // reorders files, not timing.
        EXPECT_EQ(p.items[size_t(3 + i)].timeLine, i * 1000);
    }
    EXPECT_EQ(names.size(), 300u);
    // A random order of 300 leaves about one file in place on average, so 20 is a loose bound that
    // only an unshuffled track would exceed.
    EXPECT_LT(inPlace, 20);

    // With opt_disablemusicrandom=1 the random track keeps the order it was written in.
    Built off = BuildMusic("opt_disablemusicrandom=1\n", music);
    TCompositeParams q = Parsed(off.music->PlayList().items[0].name);
    for (int i = 0; i < 300; ++i) EXPECT_EQ(q.items[size_t(3 + i)].fileName, FromUtf8("s" + std::to_string(i) + ".ogg"));
}

TEST(MusicSource, SoundCommentsAndVideoSoundtracksShareTheSlideComposite) {
    const std::string boss = Obj("Boss", "VideoBoss",
                                 Obj("Clip", "videoclip",
                                     "ClipGUID=G1\nFileName=clip.mp4\nStartVIXTime=500\nStartVideoTime=1000.4\n"
                                     "Duration=3000\n"));
    const std::string comment = Obj("Music", "TMusic",
                                    Obj("SoundComment", "TSoundComment",
                                        "FileName=talk.wav\nDuration=30000\nPause=1000\nFadeOut=2000\n"));
    const std::string errorComment =
        Obj("Music", "TMusic", Obj("SoundComment", "TSoundComment", "FileName=ERROR\nDuration=3000\n"));
    const std::string video = Obj("V", "Video", "ClipGUID=G1\n");
    const std::string ownVideo = Obj("W", "mainvideo", "FileName=own.mp4\nDuration=99999\nLoadFromDisk=1\n");
    // Slide 3 and slide 4 both reference clip G1 through the Boss object. Slide 5 holds only a
    // mute object.
    Built b = Build(ShowText({10000, 10000, 10000, 10000, 10000}, "opt_syncmode=1\n" + boss + Obj("Music", "TMusic", ""),
                             {comment, errorComment + ownVideo, video, video, Obj("M", "mute", "") }));

    // Slide 1: the comment cut at the slide's end, its fade-out ending there.
    TCompositeParams s1 = Parsed(b.music->SlideInfo(0).sound);
    EXPECT_EQ(b.music->SlideInfo(0).soundLength, 10000);
    ASSERT_EQ(s1.items.size(), 1u);
    // The comment's 1000 ms pause becomes its timeLine, and its 30 s duration is cut to 10000.
    EXPECT_EQ(s1.items[0].timeLine, 1000);
    EXPECT_EQ(s1.items[0].duration, 10000);
    EXPECT_TRUE(SameKeys(s1.items[0].envelopes[0], {{8000, 1000}, {10000, 0}}));

    // Slide 2: an "error" comment is none, and the video soundtrack survives it; its length is
    // the slide's window from its start.
    TCompositeParams s2 = Parsed(b.music->SlideInfo(1).sound);
    ASSERT_EQ(s2.items.size(), 1u);
    // A mainvideo with LoadFromDisk=1 gets a file name prefixed with "LoadFromDisk:", and its
    // 99999 duration is cut to the slide's 10000.
    EXPECT_EQ(s2.items[0].fileName, u"LoadFromDisk:own.mp4");
    EXPECT_EQ(s2.items[0].duration, 10000);

    // The clip of slides 3 and 4 sounds on slide 3 only.
    TCompositeParams s3 = Parsed(b.music->SlideInfo(2).sound);
    ASSERT_EQ(s3.items.size(), 1u);
    EXPECT_EQ(s3.items[0].fileName, u"clip.mp4");
    // StartVIXTime 500 becomes the timeLine and StartVideoTime 1000.4 comes out as a beginTime of
    // 1000; the composite lasts 500 + 3000 = 3500.
    EXPECT_EQ(s3.items[0].timeLine, 500);
    EXPECT_EQ(s3.items[0].beginTime, 1000);
    EXPECT_EQ(s3.duration, 3500);
    EXPECT_TRUE(b.music->SlideInfo(3).sound.empty());
    EXPECT_TRUE(b.music->SlideInfo(4).sound.empty());
}

TEST(MusicSource, PlayedFullyASoundRunsUpToTheNextSlideWithOne) {
    const auto comment = [](const std::string& file) {
        return Obj("Music", "TMusic", Obj("SoundComment", "TSoundComment", "FileName=" + file + "\nDuration=60000\n"));
    };
    Built b = Build(ShowText({10000, 10000, 10000, 10000}, "opt_fullyplaysound=1\n" + Obj("Music", "TMusic", ""),
                             {comment("a.wav"), "", comment("b.wav"), ""}));
    // Slide 1's 60 s comment runs on through the silent slide 2 and stops at slide 3's start,
    // 20000 into the show; slide 3's runs to the end of the 40 s show.
    EXPECT_EQ(b.music->SlideInfo(0).soundLength, 20000);  // up to slide 3's start
    EXPECT_EQ(b.music->SlideInfo(2).soundLength, 20000);  // to the show's end
}

TEST(Composite, BuiltWrittenAndParsedBackAlike) {
    TCompositeParams p;
    p.duration = 45000;
    p.mainVolume.push_back({{0, 1000}, {45000, 500}});
    // The backslash and slash in the name must survive the trip through the description text.
    TCompositeItem& a = p.AddItem(u"Music\\a/b.ogg", 0);
    a.beginTime = 1500;
    a.duration = 30000;
    a.AddEnvelope() = {{25000, 1000}, {30000, 0}};
    TCompositeItem& b = p.AddItem(u"b.mp3", 25000);
    b.duration = 0;
    b.AddEnvelope() = {{0, 0}, {5000, 1000}};
    b.AddVolumeParams(u"44100:32768", 0);
    // The description is a single line, so it can stand as a play-list name or a slide's sound.
    const std::u16string text = p.Description();
    EXPECT_TRUE(TCompositeParams::IsDescription(text));
    EXPECT_EQ(text.find(u'\n'), std::u16string::npos);
    TCompositeParams q = Parsed(text);
    EXPECT_EQ(q.duration, p.duration);
    ASSERT_EQ(q.mainVolume.size(), 1u);
    EXPECT_TRUE(SameKeys(q.mainVolume[0], p.mainVolume[0]));
    ASSERT_EQ(q.items.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(q.items[i].fileName, p.items[i].fileName);
        EXPECT_EQ(q.items[i].timeLine, p.items[i].timeLine);
        EXPECT_EQ(q.items[i].beginTime, p.items[i].beginTime);
        EXPECT_EQ(q.items[i].duration, p.items[i].duration);
        ASSERT_EQ(q.items[i].envelopes.size(), p.items[i].envelopes.size());
        for (size_t e = 0; e < q.items[i].envelopes.size(); ++e)
            EXPECT_TRUE(SameKeys(q.items[i].envelopes[e], p.items[i].envelopes[e]));
    }
    // AddVolumeParams adds a second envelope after the one set through AddEnvelope, and it reads
    // back as the single key {1000, 500}.
    EXPECT_TRUE(SameKeys(q.items[1].envelopes[1], {{1000, 500}}));
}

}  // namespace
}  // namespace vix
