// The slide producer's containers, the frame's root item, the slide host's generated pictures,
// and the loader handing lists to an engine side on real threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/log.h"
#include "engine/engine_events.h"
#include "engine/root_item.h"
#include "engine/slide_cache.h"
#include "engine/slide_host.h"
#include "engine/slide_loader.h"
#include "engine/slide_producer.h"
#include "imaging/decor/border.h"
#include "imaging/pixel_format.h"
#include "package/file_accessor.h"
#include "package/load_yield.h"
#include "project/ini_file.h"
#include "show/slide_host.h"
#include "engine/engine_test_util.h"

using namespace vix;
using test::LogCatcher;
using test::MakeSource;

namespace {

// Three slides ending at 1000, 2000, 3000 ms, default transitions of 500 ms, each slide a solid
// colour; the show repeats.
const char* kThree =
    "[Main]\nopt_slidescount=3\nopt_synchpos1=1000\nopt_synchpos2=2000\nopt_synchpos3=3000\n"
    "opt_fx_enable=1\nopt_fx_time=500\nopt_fx_eff1=1\nopt_bstyle=1\nopt_bname=0\n"
    "[Slide1]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=255\n"
    "[Slide2]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=65280\n"
    "[Slide3]\nUsePersonal=1\nPers_Fon=1\nbstyle=1\nbname=16711680\n";

struct Show {
    explicit Show(const std::string& text, int w = 640, int h = 480)
        : source(MakeSource(text)), producer(MakeOwn<TSlideProducer>(*source, MakeRef<TTiming>())) {
        producer->SetOutputGeometry(w, h, TOutputFit::Inside);
    }
    OwnPtr<TVixSource> source;
    OwnPtr<TSlideProducer> producer;
};

}  // namespace

// ---- containers ------------------------------------------------------------------------------

TEST(ProduceContainer, TimingTransitionAndRoundOfEachIndex) {
    Show show(kThree);
    struct Case {
        int32_t index;
        int32_t round;
        double start, end;
        bool effect;
        uint32_t colour;  // the background's, 0x00BBGGRR as the project writes it
    };
    const Case cases[] = {
        {-1, 0, -1073741823.0, 0, false, 255},  // the empty slide: first slide's background
        {0, 0, 0, 1000, true, 255},
        {2, 0, 2000, 3000, true, 16711680},
        {4, 1, 4000, 5000, true, 65280},  // slide 2 of the second round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        OwnPtr<TSlideContainer> made = show.producer->ProduceContainer(c.index);
        ASSERT_TRUE(made);
        EXPECT_EQ(made->index, c.index);
        EXPECT_EQ(made->round, c.round);
        EXPECT_EQ(made->info.start, c.start);
        EXPECT_EQ(made->info.end, c.end);
        EXPECT_EQ(made->HasEffect(), c.effect);
        if (c.effect) {
            EXPECT_EQ(made->filter.duration, 500);
        }
        // The slide keeps to the time line's record.
        EXPECT_EQ(made->Slide()->Start(), c.start);
        EXPECT_EQ(made->Slide()->End(), c.end);
        EXPECT_EQ(made->Slide()->width, 640);
        EXPECT_EQ(made->Slide()->height, 480);
        EXPECT_EQ(made->Slide()->background.colour1, TColor3::FromWindows(c.colour));
        EXPECT_TRUE(made->Slide()->Children().empty());
    }
    EXPECT_FALSE(show.producer->ProduceContainer(-2));
}

TEST(ProduceContainer, SlideOriginTimesComeFromTheClampedTimeLine) {
    // opt_synchpos going backwards: the time line never runs back, the slide follows it.
    Show show("[Main]\nopt_slidescount=2\nopt_synchpos1=3000\nopt_synchpos2=1000\n[Slide1]\n[Slide2]\n");
    for (int32_t i : {0, 1}) {
        OwnPtr<TSlideContainer> c = show.producer->ProduceContainer(i);
        ASSERT_TRUE(c);
        EXPECT_EQ(c->Slide()->Start(), c->info.start);
        EXPECT_EQ(c->Slide()->End(), c->info.end);
        EXPECT_LE(c->info.start, c->info.end);
    }
}

TEST(ProduceContainer, ShowsWithoutSlidesOrSectionsNeverStallTheCache) {
    LogCatcher log;
    {
        // No slides: only the empty slide, no division by the count.
        Show show("[Main]\nopt_slidescount=0\n");
        EXPECT_TRUE(show.producer->ProduceContainer(-1));
        EXPECT_FALSE(show.producer->ProduceContainer(0));
        TSlideCache cache(*show.producer, 3);
        for (double t : {0.0, 1e9, -5.0}) cache.Update(t);
        EXPECT_EQ(cache.Indexes(), std::vector<int32_t>{-1});
    }
    {
        // Slide 2's section is missing: its stand-in comes after three rounds.
        Show show("[Main]\nopt_slidescount=2\nopt_synchpos1=1000\nopt_synchpos2=2000\n"
                  "opt_bstyle=1\nopt_bname=128\n[Slide1]\n");
        EXPECT_FALSE(show.producer->ProduceContainer(1));
        TSlideCache cache(*show.producer, 1);
        for (int i = 0; i < 3; ++i) cache.Update(1500);
        ASSERT_EQ(cache.Indexes(), std::vector<int32_t>{1});
        std::vector<int32_t> gone;
        cache.onListChanged = [&](std::span<TSlideContainer* const> list) {
            for (TSlideContainer* c : list) gone.push_back(c->index);
            return true;
        };
        cache.Update(1500);
        EXPECT_TRUE(gone.empty()) << "the stand-in is kept, not rebuilt";
        EXPECT_EQ(log.Count("failed to build 3 times"), 1);
    }
}

TEST(ProduceContainer, SlidesWhoseObjectsFailStillBuild) {
    // Objects of unknown classes and nonsense values: skipped, the slide builds.
    Show show("[Main]\nopt_slidescount=1\nopt_synchpos1=1000\n[Slide1]\n"
              "Object1=Nonsense\n[Slide1.Object1]\nClass=NoSuchClass\nWidth=-7\n");
    EXPECT_TRUE(show.producer->ProduceContainer(0));
}

TEST(Dialogs, FoundByNameOrAmongTheCustomDialogs) {
    Show show("[Main]\nopt_slidescount=1\nopt_customdialogscount=2\ncustom_dialog1=Other\n"
              "custom_dialog2=Mine\n[Slide1]\n[dialog_help]\nDialogPause=1\n[dialog_2_]\n");
    OwnPtr<TVixDialog> help = show.producer->Dialog(u"help");
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->pauses);
    EXPECT_EQ(help->name, u"help");
    OwnPtr<TVixDialog> mine = show.producer->Dialog(u"Mine");
    ASSERT_TRUE(mine);
    EXPECT_FALSE(mine->pauses);
    EXPECT_FALSE(show.producer->Dialog(u"Other"));       // custom 1 has no section
    EXPECT_FALSE(show.producer->Dialog(u"opendialog"));  // no section of that name
}

// ---- the root item ---------------------------------------------------------------------------

namespace {
class TOverlay : public TDrawItem {
public:
    void Draw(TDeviceDrawer&) override {}
};

struct RootRig {
    // Slides -1, 0, 1 of a show like kThree; slide 1 may come without an effect.
    explicit RootRig(bool secondHasEffect = true) {
        auto add = [&](int32_t index, TSlideInfo info, bool effect) {
            auto c = MakeOwn<TSlideContainer>(new TVixSlide(nullptr, index), index, 0, info,
                                              MakeRef<TTiming>());
            if (effect) {
                c->filter.effectClass = 1;
                c->filter.duration = info.transitionIn;
            }
            list.push_back(c.get());
            owned.push_back(std::move(c));
        };
        add(-1, {-1073741823.0, 0, 0, 500, 500, u""}, false);
        add(0, {0, 1000, 500, 500, 1500, u""}, true);
        add(1, {1000, 2000, 500, 500, 2500, u""}, secondHasEffect);
    }
    TDrawItem* S(int i) { return owned[size_t(i + 1)]->Slide(); }
    std::vector<OwnPtr<TSlideContainer>> owned;
    std::vector<TSlideContainer*> list;
    TVixRootItem root;
    TOverlay overlay;
};
}  // namespace

TEST(RootItem, BuildsTheFrameForEachMoment) {
    struct Case {
        const char* what;
        double t;
        bool secondHasEffect;
        int from;  // index into the rig's slides (-1, 0, 1), or 9 for none
        bool drawn;
        std::vector<int> items;  // slide indexes, the overlay last
        int transitionOf;        // whose filter runs, 9 for none
        bool hold, inTransition;
    };
    const Case cases[] = {
        {"before the first start", -1073741824.0, true, -1, false, {}, 9, false, false},
        {"inside the first transition", 200, true, -1, true, {-1, 0}, 0, false, true},
        {"hold with the next staged", 700, true, -1, true, {0, 1}, 1, true, false},
        {"next slide without effect", 700, false, -1, true, {0}, 9, false, false},
        {"its start passes without a transition", 1200, false, -1, true, {0}, 9, false, false},
        {"the last slide alone", 1600, true, -1, true, {1}, 9, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RootRig rig(c.secondHasEffect);
        EXPECT_EQ(rig.root.Build(c.t, rig.list, &rig.overlay), c.drawn);
        std::vector<TDrawItem*> want;
        for (int i : c.items) want.push_back(rig.S(i));
        if (c.drawn) want.push_back(&rig.overlay);  // the overlay's slot comes last
        EXPECT_EQ(rig.root.items, want);
        TVixFilter* filter = c.transitionOf == 9 ? nullptr : &rig.owned[size_t(c.transitionOf + 1)]->filter;
        EXPECT_EQ(rig.root.transition, filter);
        EXPECT_EQ(rig.root.hold, c.hold);
        EXPECT_EQ(rig.root.InTransition(), c.inTransition);
    }
}

TEST(RootItem, TransitionProgressAndChangedFlag) {
    RootRig rig;
    ASSERT_TRUE(rig.root.Build(200, rig.list, nullptr));
    EXPECT_TRUE(rig.root.changed);
    EXPECT_DOUBLE_EQ(rig.root.transition->Progress(), 0.4);
    rig.root.changed = false;
    // Same moment again: the same items and progress, nothing changed at the root.
    rig.root.Build(200, rig.list, nullptr);
    EXPECT_FALSE(rig.root.changed);
    rig.root.Build(300, rig.list, nullptr);
    EXPECT_TRUE(rig.root.changed);
    EXPECT_DOUBLE_EQ(rig.root.transition->Progress(), 0.6);
    rig.root.changed = false;
    // Held: the staged transition does not change the frame by itself.
    rig.root.Build(700, rig.list, nullptr);
    EXPECT_TRUE(rig.root.changed);  // the items differ from the last frame
    rig.root.changed = false;
    rig.root.Build(710, rig.list, nullptr);
    EXPECT_FALSE(rig.root.changed);
    EXPECT_EQ(rig.root.PreviousItems(), rig.root.items);
    // Slides leaving the list leave the frame.
    EXPECT_FALSE(rig.root.Build(710, {}, nullptr));
    EXPECT_TRUE(rig.root.changed);
    EXPECT_TRUE(rig.root.items.empty());
}

// ---- the slide host --------------------------------------------------------------------------

namespace {
// An accessor whose source has one picture, "base" (a 24-bit colour ramp), from a provider
// registered before the host's.
struct HostRig {
    HostRig() : source(MakeRef<TMappedFileSource>("")), accessor(MakeOwn<TFileAccessor>(source.get())) {
        baseProvider = RegisterImageProvider(source.get(), [](TFileSource&, const std::u16string& n) {
            if (n != u"base") return OwnPtr<TImage>();
            OwnPtr<TSysBitmap> bmp = NewSysBitmap(4, 2, FormatR8G8B8());
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    uint8_t* p = bmp->RowAddress(y) + x * 3;
                    p[0] = uint8_t(40 * x);       // blue
                    p[1] = uint8_t(100 + 20 * y);  // green
                    p[2] = 200;                    // red
                }
            return ImageFromBitmap(std::move(bmp), u"base");
        });
        host = std::make_unique<TAccessorSlideHost>(accessor.get());
    }
    static uint32_t Pixel(TImage& image, int x, int y) {
        OwnPtr<TBitmap> argb = image.GetBitmap()->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
        return reinterpret_cast<uint32_t*>(static_cast<TSysBitmap&>(*argb).RowAddress(y))[x];
    }
    RefPtr<TMappedFileSource> source;
    OwnPtr<TFileAccessor> accessor;
    OwnPtr<TCallbackHandle> baseProvider;
    std::unique_ptr<TAccessorSlideHost> host;
};
}  // namespace

TEST(SlideHost, GeneratedPicturesByPrefix) {
    LogCatcher log;
    HostRig rig;
    OwnPtr<TImage> gray = rig.host->OpenImage(u"Gray: base", 0, 0);
    ASSERT_TRUE(gray);
    for (int x = 0; x < 4; ++x) {
        uint32_t p = HostRig::Pixel(*gray, x, 1);
        EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
        EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF);
    }
    OwnPtr<TImage> sepia = rig.host->OpenImage(u"Sepia: base", 0, 0);
    ASSERT_TRUE(sepia);
    uint32_t s = HostRig::Pixel(*sepia, 0, 0);
    EXPECT_GT((s >> 16) & 0xFF, s & 0xFF) << "sepia is warmer than grey";
    OwnPtr<TImage> mask = rig.host->OpenImage(u"Mask: base", 0, 0);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->GetBitmap()->BytesPerPixel(), 4);
    // An aspect the picture already has and a border too thin for its height leave its pixels.
    for (const char16_t* name : {u"Aspect:16:9:base", u"Aspect:0:3:base", u"Aspect:-4:-3:base",
                                 u"PictureWithBorder: 2:0:0:0:255:0:0:0:0:0:0:1:base"}) {
        OwnPtr<TImage> same = rig.host->OpenImage(name, 0, 0);
        ASSERT_TRUE(same);
        EXPECT_EQ(same->GetBitmap()->Width(), 4);
        EXPECT_EQ(HostRig::Pixel(*same, 3, 1), 0xFFC87878u)
            << "the base picture's pixel";
    }
    // Keys their generators refuse, and names that are not ours, give nothing (the accessor
    // then shows its placeholder or looks in the package).
    for (const char16_t* name : {u"Button: b", u"Shadow: s", u"PresetedMask: 1:1:5:0:0",
                                 u"base", u"Unknown: base"}) {
        EXPECT_FALSE(rig.host->DerivedImage(name));
    }
    EXPECT_EQ(log.Count("Shadow not made"), 1);
    EXPECT_EQ(log.Count("Preset mask not made"), 1);
    EXPECT_EQ(log.Count("Button name not readable"), 1);
    // Texts have their generator: even a key of one field makes a picture.
    EXPECT_TRUE(rig.host->DerivedImage(u"Text: t"));
}

TEST(SlideHost, EndlessNestingStops) {
    LogCatcher log;
    HostRig rig;
    std::u16string deep = u"base", tooDeep;
    for (int i = 0; i < TAccessorSlideHost::kMaxNesting; ++i) deep = u"Gray: " + deep;
    tooDeep = u"base";
    for (int i = 0; i <= TAccessorSlideHost::kMaxNesting; ++i) tooDeep = u"Sepia: " + tooDeep;
    OwnPtr<TImage> ok = rig.host->OpenImage(deep, 0, 0);
    ASSERT_TRUE(ok);
    uint32_t p = HostRig::Pixel(*ok, 2, 0);
    EXPECT_EQ(p & 0xFF, (p >> 16) & 0xFF) << "the deepest allowed chain still reaches the picture";
    EXPECT_TRUE(rig.host->OpenImage(tooDeep, 0, 0));  // the accessor's placeholder at the bottom
    EXPECT_EQ(log.Count("nested too deep"), 1);
}

TEST(SlideHost, DecorationSlots) {
    HostRig rig;
    // A preset mask at its size: 255 inside the ellipse, 0 in the corners.
    OwnPtr<TImage> mask = rig.host->OpenImage(u"PresetedMask: 100:50:1:0:0", 0, 0);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->GetBitmap()->Width(), 100);
    EXPECT_EQ(HostRig::Pixel(*mask, 50, 25), 0xFFFFFFFFu);
    EXPECT_EQ(HostRig::Pixel(*mask, 0, 0), 0xFF000000u);
    // 4:3 of the 4 × 2 picture: its centre 3 × 2.
    OwnPtr<TImage> cut = rig.host->OpenImage(u"Aspect:4:3:base", 0, 0);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->GetBitmap()->Width(), 3);
    EXPECT_EQ(HostRig::Pixel(*cut, 2, 1), 0xFFC87850u);
    // A border of 50 % of the height (one pixel) in opaque blue; the source stays with it.
    OwnPtr<TImage> framed =
        rig.host->OpenImage(u"PictureWithBorder: 50:255:0:0:255:0:0:0:0:-1:-1:1:base", 0, 0);
    ASSERT_TRUE(framed);
    EXPECT_EQ(framed->GetBitmap()->Width(), 6);
    EXPECT_EQ(framed->GetBitmap()->Height(), 4);
    EXPECT_EQ(HostRig::Pixel(*framed, 0, 0), 0xFF0000FFu);
    EXPECT_EQ(HostRig::Pixel(*framed, 4, 2), 0xFFC87878u);
    TSourcePictureTag* tag = framed->Store()->FindTag<TSourcePictureTag>();
    ASSERT_TRUE(tag && tag->source);
    EXPECT_EQ(tag->source->Params().width, 4);
}

TEST(SlideHost, ShadowRequestsCarryTheirLook) {
    HostRig rig;
    TShadowParams params;
    params.width = 40, params.height = 40, params.size = 30, params.opacity = 59;
    params.colour = {0, 0, 255};  // red in the key
    // Asked with a look: its colour, opacity and blur (size 2 → factor 3, padding 8).
    TShadowLook look{0, 100, 2, TColor3{255, 0, 0}};
    OwnPtr<TImage> requested = rig.host->OpenShadow(params, look);
    ASSERT_TRUE(requested);
    EXPECT_EQ(requested->GetBitmap()->Width(), 40 + 2 * 8);
    EXPECT_EQ(HostRig::Pixel(*requested, 28, 28), 0xFF0000FFu);
    // Another key asked by name alone: the key's own look (red, 59 %, size 30 → padding 78).
    params.width = 400, params.height = 400;
    OwnPtr<TImage> named = rig.host->OpenImage(ShadowKey(params), 0, 0);
    ASSERT_TRUE(named);
    EXPECT_EQ(named->GetBitmap()->Width(), 400 + 2 * 78);
    EXPECT_EQ(HostRig::Pixel(*named, 278, 278) >> 24, 150u);
    EXPECT_EQ(HostRig::Pixel(*named, 278, 278) & 0xFFFFFF, 0xFF0000u);
    // A picture's shadow takes the picture's alpha (the opaque base picture: solid).
    TShadowParams pic;
    pic.width = 4, pic.height = 2, pic.pictureName = u"base";
    OwnPtr<TImage> fromPicture = rig.host->OpenShadow(pic, TShadowLook{0, 100, 0, {}});
    ASSERT_TRUE(fromPicture);
    EXPECT_EQ(fromPicture->GetBitmap()->Width(), 4 + 2 * 3);
}

TEST(SlideHost, AMaskWhosePictureIsMissingIsOpaqueAndLoggedOnce) {
    LogCatcher log;
    HostRig rig;
    // Missing: the placeholder's mask, opaque everywhere, and one line however often asked.
    for (int round = 0; round < 2; ++round) {
        OwnPtr<TImage> mask = rig.host->DerivedImage(u"Mask: gone.png");
        ASSERT_TRUE(mask);
        const TBitmap& b = *mask->GetBitmap();
        for (auto [x, y] : {std::pair{0, 0}, std::pair{b.Width() - 1, b.Height() - 1},
                            std::pair{b.Width() / 2, b.Height() / 2}})
            EXPECT_EQ(HostRig::Pixel(*mask, x, y) >> 24, 255u) << x << "," << y;
    }
    EXPECT_EQ(log.Count("Mask picture missing or unreadable"), 1);
    EXPECT_EQ(log.Count("gone.png"), 1);
    // Pictures that are there, from a provider or generated, say nothing.
    EXPECT_TRUE(rig.host->DerivedImage(u"Mask: base"));
    EXPECT_TRUE(rig.host->DerivedImage(u"Mask: PresetedMask: 40:30:1:0:0"));
    EXPECT_EQ(log.Count("Mask picture missing or unreadable"), 1);
}

TEST(SlideHost, StoppedShadowsAndMasksAreNotCached) {
    // A stop mid-way leaves a generated picture half made: nothing is handed out, and the next
    // request makes it whole.
    TShadowParams params;
    params.width = 300, params.height = 200, params.size = 20, params.opacity = 100;
    const std::u16string names[] = {ShadowKey(params), u"PresetedMask: 300:200:1:0:0"};
    for (const std::u16string& name : names) {
        HostRig rig;
        SetLoadYieldMode(int32_t(TLoadYieldMode::Stop));
        OwnPtr<TImage> stopped = rig.host->OpenImage(name, 0, 0);
        SetLoadYieldMode(int32_t(TLoadYieldMode::Off));
        EXPECT_FALSE(stopped);
        OwnPtr<TImage> whole = rig.host->OpenImage(name, 0, 0);
        ASSERT_TRUE(whole);
        // The shadow's and the oval's middles are fully covered once made whole.
        const TBitmap& b = *whole->GetBitmap();
        EXPECT_EQ(HostRig::Pixel(*whole, b.Width() / 2, b.Height() / 2) >> 24, 255u);
    }
}

TEST(SlideHost, NameAskedAgainWhileMakingItGivesNothing) {
    LogCatcher log;
    HostRig rig;
    // A package picture whose opening asks for the generated name being made.
    bool answered = true;
    auto loop = RegisterImageProvider(rig.source.get(), [&](TFileSource&, const std::u16string& n) {
        if (n != u"loop") return OwnPtr<TImage>();
        answered = bool(rig.host->DerivedImage(u"Gray: loop"));
        return rig.host->OpenImage(u"base", 0, 0);
    });
    EXPECT_TRUE(rig.host->DerivedImage(u"Gray: loop"));
    EXPECT_FALSE(answered);
    EXPECT_EQ(log.Count("asks for itself"), 1);
}
