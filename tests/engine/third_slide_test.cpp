// The overlay layer: the logo's reduction and placement, the panel in the layer (placement,
// clicks to actions, the capture flag) and the panel's auto-hide on a fake clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/nav_skin_fixture.h"
#include "engine/third_slide.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"

using namespace vix;
using test::NavSkinFixture;

namespace {

// Keeps what each DrawImage got.
class ImageDrawer : public TRecordingDrawer {
public:
    // One drawn image as the tests check it: the drawn width is read as axisX.x times the bitmap's
    // width and the drawn height as axisY.y times its height.
    struct Call {
        TImage* image;
        TVec3 origin, axisX, axisY;
        float opacity;
    };
    std::vector<Call> images;
    // Keeps only the image, origin, axes and opacity; the anchor is ignored because no test checks
    // it.
    void DrawImage(TImage* image, TVec3 origin, const ImageDrawParams& params, TVec3 axisY, TVec3 axisX,
                   TVec2 anchor) override {
        images.push_back({image, origin, axisX, axisY, params.opacity});
    }
};

// Only the size of this picture matters to the tests; its pixels are left as the new bitmap has
// them.
OwnPtr<TImage> SolidPicture(int w, int h) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8());
    return ImageFromBitmap(std::move(b), u"logo");
}

// Builds a TThirdSlide from a "[main]" section with fake hooks; `now` is the clock the layer reads
// through the setup's `now` callback, so a test moves time by assigning it before a call.
struct Layer {
    uint32_t now = 0;
    std::string skin = NavSkinFixture::Text();
    std::unique_ptr<TIniFile> project;
    std::unique_ptr<TThirdSlide> layer;

    // Must run before `layer` is used; `project` stays a member, so the section handed to the
    // constructor lives as long as the layer.
    void Make(const std::string& mainText, TRect slide = {0, 0, 960, 600}) {
        project = NavSkinFixture::Parse("[main]\n" + mainText);
        TOverlaySetup s;
        s.slideRect = slide;
        s.now = [this] { return now; };
        s.isPlaying = [] { return true; };
        // "logo.jpg" always opens as a 4000 × 3000 picture; any other name goes to the fixture,
        // and a name it lacks gives nullptr, which the "missing.jpg" case relies on.
        s.openPicture = [](const std::u16string& name) -> OwnPtr<TImage> {
            if (name == u"logo.jpg") return SolidPicture(4000, 3000);
            OwnPtr<TSysBitmap> b = NavSkinFixture::Picture(name);
            return b ? ImageFromBitmap(std::move(b), name) : nullptr;
        };
        // Serves only "skin\\nav.ini", parsed from the member `skin`, so a test can edit `skin`
        // before calling Make.
        s.openText = [this](const std::u16string& name) -> std::unique_ptr<TIniStorage> {
            if (name != u"skin\\nav.ini") return nullptr;
            return NavSkinFixture::Parse(skin);
        };
        layer = std::make_unique<TThirdSlide>(*project->FindSection(u"main"), std::move(s));
    }
};

// Panel options shared by the overlay tests: the nav skin file, a panel at the bottom, a view
// scale of 10 (10 % of the slide height) and four buttons in the order home, backward, forward,
// pause.
const std::string kPanel =
    "opt_fcp=1\nopt_nav_inifile=skin\\nav.ini\nopt_cp=Bottom\nopt_nav_viewscale=10\n"
    "opt_newnavbuttons_count=4\nopt_newnavbutton1=home\nopt_newnavbutton2=backward\n"
    "opt_newnavbutton3=forward\nopt_newnavbutton4=pause\n";

TEST(Logo, ReductionByHalvingThenResampling) {
    // `target` is the drawn height, reducedW × reducedH the bitmap returned, and drawnW the width
    // written back with the aspect kept: 4000 × 108 / 3000 = 144. Halving stops once the width is
    // under twice the drawn width or the height under twice the target: 500 ≥ 288 halves to 250,
    // and 250 < 288 stops. For 575 × 431, drawnW is 144.08, so one halving gives 288 × 216 and 288
    // < 288.16 stops.
    const struct {
        int w, h;
        double target;
        int reducedW, reducedH;
        double drawnW;
    } cases[] = {
        {4000, 3000, 108, 250, 188, 144},  // 2000, 1000, 500, 250 (and 1500, 750, 375, 188)
        {100, 50, 108, 100, 50, 216},       // already small: kept
        {575, 431, 108, 288, 216, 108.0 * 575 / 431},  // once: 288 is just under twice 144.08
    };
    for (const auto& c : cases) {
        OwnPtr<TSysBitmap> source = NewSysBitmap(c.w, c.h, FormatA8R8G8B8());
        double w = 0, h = 0;
        OwnPtr<TSysBitmap> got = ReduceLogo(*source, c.target, w, h);
        ASSERT_NE(got, nullptr) << c.w;
        EXPECT_EQ(got->Width(), c.reducedW) << c.w;
        EXPECT_EQ(got->Height(), c.reducedH) << c.w;
        EXPECT_NEAR(w, c.drawnW, 1e-9) << c.w;
        EXPECT_EQ(h, c.target);
        // Never reduced below the target: at most one more halving would pass it.
        EXPECT_FALSE(got->Width() >= 2 * w && got->Height() >= 2 * h);
    }
}

// Each case must give nullptr and one "Logo not shown" line, four in all: a target of 0.108 is
// under a pixel, a 1 × 60000 picture at 108 is 108 / 60000 of a pixel wide, and 0 and NaN targets
// are refused outright.
TEST(Logo, BelowOnePixelGivesNoLogoInsteadOfSpinning) {
    test::LogCatcher log;
    const struct {
        int w, h;
        double target;
    } cases[] = {{400, 300, 0.108}, {1, 60000, 108}, {400, 300, 0}, {400, 300, std::nan("")}};
    for (const auto& c : cases) {
        OwnPtr<TSysBitmap> source = NewSysBitmap(c.w, c.h, FormatA8R8G8B8());
        double w = 0, h = 0;
        EXPECT_EQ(ReduceLogo(*source, c.target, w, h), nullptr) << c.w << " " << c.target;
    }
    EXPECT_EQ(log.Count("Logo not shown"), 4);
}

// The 4000 × 3000 logo on a 1440 × 1080 slide reduces to a 250 × 188 bitmap drawn 144 × 108.
// Position 7 puts its origin at the slide size minus the drawn size, and opacity 40 reaches the
// drawer as given.
TEST(Logo, DrawnAtItsTargetSizeWhereThePositionSays) {
    Layer l;
    l.Make("opt_logo=1\nopt_logo_fn=logo.jpg\nopt_logo_pos=7\nopt_logo_opacity=40\n", {0, 0, 1440, 1080});
    // Index 0: the logo is the first entry of Items().
    ASSERT_EQ(l.layer->LogoIndex(), 0);
    ImageDrawer d;
    l.layer->Draw(d);
    ASSERT_EQ(d.images.size(), 1u);
    const auto& c = d.images[0];
    const TBitmap* b = c.image->GetBitmap();
    EXPECT_EQ(b->Width(), 250);
    EXPECT_EQ(b->Height(), 188);
    EXPECT_NEAR(c.axisX.x * b->Width(), 144, 1e-3);
    EXPECT_NEAR(c.axisY.y * b->Height(), 108, 1e-3);
    EXPECT_EQ(c.origin.x, 1440 - 144);  // right-bottom
    EXPECT_EQ(c.origin.y, 1080 - 108);
    EXPECT_EQ(c.opacity, 40);
}

// Logo off, no file name, a size of zero or below, or a picture openPicture can't find: each
// leaves no logo and no items at all.
TEST(Logo, OptionsThatGiveNoLogo) {
    for (const char* text : {"opt_logo=0\nopt_logo_fn=logo.jpg\n", "opt_logo=1\n",
                             "opt_logo=1\nopt_logo_fn=logo.jpg\nopt_logo_size=0\n",
                             "opt_logo=1\nopt_logo_fn=logo.jpg\nopt_logo_size=-3\n",
                             "opt_logo=1\nopt_logo_fn=missing.jpg\n"}) {
        Layer l;
        l.Make(text);
        EXPECT_EQ(l.layer->LogoIndex(), -1) << text;
        EXPECT_TRUE(l.layer->Items().empty()) << text;
    }
}

// Screen point of a bar pixel's centre: the bar (96 × 20) is drawn 3 times larger at the bottom
// centre of 960 × 600 (height 10 % = 60).
TPoint Screen(int bx, int by) { return {336 + bx * 3 + 1, 540 + by * 3 + 1}; }

// The 96 × 20 bar drawn three times larger is 288 × 60; centred on the 960-wide slide its left is
// (960 − 288) / 2 = 336, and its top is 600 − 60 = 540.
TEST(Overlay, PanelPlacedAndClicksBecomeActions) {
    Layer l;
    l.Make(kPanel);
    ASSERT_NE(l.layer->Panel(), nullptr);
    const TRect& r = l.layer->Panel()->ScreenRect();
    EXPECT_EQ(r.left, 336);
    EXPECT_EQ(r.top, 540);
    EXPECT_EQ(r.Width(), 288);
    EXPECT_EQ(r.Height(), 60);

    // `value` is the action's argument and is checked only when there is an action. Bar pixels
    // without a button still give action_NavPanelMouse and are taken; by −40 maps to screen y 421,
    // above the panel's top at 540, so that point gives nothing and is not taken.
    const struct {
        const char* what;
        int bx, by;
        uint8_t action;
        int32_t value;
        bool taken;
    } cases[] = {
        {"home", 19, 9, action_GotoSlide, 0, true},
        {"forward", 55, 9, action_NextSlide, -1, true},
        {"backward", 37, 9, action_PrevSlide, -1, true},
        {"pause", 73, 9, action_Pause, -1, true},
        {"bar without a button", 2, 9, action_NavPanelMouse, -1, true},
        {"outside", 2, -40, action_None, -1, false},
    };
    // Three calls at one point: a move, the press, then the release, whose result carries the
    // action.
    for (const auto& c : cases) {
        const TPoint p = Screen(c.bx, c.by);
        l.layer->HitTest(0, p.x, 0, 0, p.y);
        l.layer->HitTest(16, p.x, 1, 1, p.y);
        TThirdSlide::HitResult up = l.layer->HitTest(0, p.x, 2, 1, p.y);
        EXPECT_EQ(up.action.action, c.action) << c.what;
        if (c.action != action_None) {
            EXPECT_EQ(up.action.value, c.value) << c.what;
        }
        EXPECT_EQ(up.taken, c.taken) << c.what;
        // The hover kind follows the last point: over the panel kHoverPanel, elsewhere
        // kHoverShown.
        EXPECT_EQ(l.layer->HoverKind(), c.taken ? TThirdSlide::kHoverPanel : TThirdSlide::kHoverShown) << c.what;
    }
    // Pressed on "home", released outside: nothing.
    const TPoint home = Screen(19, 9);
    l.layer->HitTest(16, home.x, 1, 1, home.y);
    // The release at (10, 10) lies outside the panel, so the press on "home" gives no action.
    EXPECT_EQ(l.layer->HitTest(0, 10, 2, 1, 10).action.action, action_None);
}

// With capture on, Draw leaves the panel out but still draws the logo, so the one image captured
// is the logo item's own image.
TEST(Overlay, CaptureLeavesThePanelOut) {
    Layer l;
    l.Make(kPanel + "opt_logo=1\nopt_logo_fn=logo.jpg\n");
    ImageDrawer shown, captured;
    l.layer->Draw(shown);
    l.layer->SetCapture(true);
    l.layer->Draw(captured);
    ASSERT_EQ(shown.images.size(), 2u);
    ASSERT_EQ(captured.images.size(), 1u);
    EXPECT_EQ(captured.images[0].image, l.layer->Items()[size_t(l.layer->LogoIndex())].image.get());
}

TEST(Overlay, SkinErrorsAreLoggedVerbatimAndTheShowKeepsItsLogo) {
    test::LogCatcher log;
    Layer l;
    l.skin = NavSkinFixture::Text();
    // 8 is the length of "Cell=2,1"; a Cell field with one parameter makes the skin fail to load.
    l.skin.replace(l.skin.find("Cell=2,1"), 8, "Cell=2");
    l.Make(kPanel + "opt_logo=1\nopt_logo_fn=logo.jpg\n");
    // A broken skin costs only the panel: the logo still loads, and the skin's message is logged
    // once, word for word.
    EXPECT_EQ(l.layer->Panel(), nullptr);
    EXPECT_EQ(l.layer->LogoIndex(), 0);
    EXPECT_EQ(log.Count("Incorrect number of parameters in field \"Cell\""), 1);
    for (const char* bad : {"opt_nav_viewscale=0\n", "opt_nav_viewscale=-1\n"}) {
        Layer z;
        std::string text = kPanel;
        // 21 is the length of "opt_nav_viewscale=10\n"; a view scale of zero or below gives no
        // panel.
        text.replace(text.find("opt_nav_viewscale=10\n"), 21, bad);
        z.Make(text);
        EXPECT_EQ(z.layer->Panel(), nullptr) << bad;
    }
}

TEST(Overlay, AutoHideOnAFakeClock) {
    Layer l;
    // The panel rests after 2 s without movement, fades out over 1000 ms and fades in over 500 ms.
    l.Make(kPanel + "opt_hidenavbar=1\nopt_nav_hideinterval=2\nopt_nav_hidefadeout=1000\nopt_nav_fadein=500\n");
    // Sets the clock, lets the layer advance with SetTime and reads the panel's opacity.
    auto at = [&](uint32_t ms) {
        l.now = ms;
        l.layer->SetTime(0);
        return l.layer->PanelOpacity();
    };
    // Sends a pointer move at the given time.
    auto move = [&](uint32_t ms, int x, int y) {
        l.now = ms;
        l.layer->HitTest(0, x, 0, 0, y);
    };
    move(0, 10, 10);
    EXPECT_EQ(at(1000), 100);
    EXPECT_EQ(at(2000), 100);  // rests only after more than 2 s
    EXPECT_EQ(at(2001), 100);  // the fade-out starts
    // 2501 is 500 ms into the 1000 ms fade-out, so the panel is half visible; at 3001 it is gone
    // and nothing is hovered.
    EXPECT_NEAR(at(2501), 50, 0.01);
    EXPECT_EQ(at(3001), 0);
    EXPECT_EQ(l.layer->HoverKind(), TThirdSlide::kHoverNone);
    // Distances are counted from the last accepted point (10, 10) as |dx| + |dy|: 3 + 2 = 5 is not
    // a movement, while 4 + 2 = 6 below is.
    move(3100, 13, 12);  // 5 pixels: no movement
    EXPECT_EQ(at(3200), 0);
    move(3300, 14, 12);  // 6 pixels
    EXPECT_EQ(at(3300), 0);  // the fade-in starts
    // Half of the 500 ms fade-in gives 50; at 3800 the panel is full, and it rests again only
    // after 3300 + 2000 = 5300.
    EXPECT_NEAR(at(3550), 50, 0.01);
    EXPECT_EQ(at(3800), 100);
    EXPECT_EQ(at(5300), 100);
    EXPECT_EQ(at(5301), 100);
    EXPECT_LT(at(5400), 100);
    // Turning back half way continues from the opacity shown.
    EXPECT_NEAR(at(5600), 100 - 29.9, 0.01);
    move(5600, 30, 30);
    EXPECT_NEAR(at(5600), 100 - 29.9, 0.01);
    EXPECT_NEAR(at(5700), 100 - 29.9 + 20, 0.01);

    // Over the panel the rest starts again each frame.
    Layer over;
    // The pointer rests on a bar pixel with no button; stepping the clock to 6000 in 500 ms steps
    // keeps the panel at full opacity, because the rest restarts on every frame while the pointer
    // is over the panel.
    over.Make(kPanel + "opt_hidenavbar=1\nopt_nav_hideinterval=2\n");
    const TPoint p = Screen(2, 9);
    over.now = 0;
    over.layer->HitTest(0, p.x, 0, 0, p.y);
    for (uint32_t t = 0; t <= 6000; t += 500) {
        over.now = t;
        over.layer->SetTime(0);
    }
    EXPECT_EQ(over.layer->PanelOpacity(), 100);
}

TEST(Overlay, FadesOfLengthZeroSwitchAtOnce) {
    Layer l;
    // Fades of length zero and a panel hidden from the start.
    l.Make(kPanel + "opt_hidenavbar=1\nopt_nav_hideinterval=1\nopt_nav_hidefadeout=0\nopt_nav_fadein=0\n"
                    "opt_nav_hideonstartup=1\n");
    l.now = 0;
    l.layer->SetTime(0);
    EXPECT_EQ(l.layer->PanelOpacity(), 0);  // hidden at start
    l.layer->HitTest(0, 5, 0, 0, 5);
    l.now = 10;
    // The move from (5, 5) to (50, 5) is 45 pixels, a movement, so the panel appears at once at
    // 10.
    l.layer->HitTest(0, 50, 0, 0, 5);
    l.layer->SetTime(0);
    EXPECT_EQ(l.layer->PanelOpacity(), 100);
    // 1011 is more than the 1 s interval after the movement at 10, so the panel disappears at
    // once; a zero-length fade must not divide zero by zero.
    l.now = 1011;
    l.layer->SetTime(0);
    EXPECT_EQ(l.layer->PanelOpacity(), 0);
    EXPECT_FALSE(std::isnan(l.layer->PanelOpacity()));
}

}  // namespace
