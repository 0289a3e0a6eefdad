// The video-style navigation bar over a generated skin: its layout worked out by hand from the
// skin's numbers at two scales, the time texts, track and volume positions to values, the
// buttons' actions and states, which picture each pixel shows, incremental drawing against a
// fresh bar, and the panel that places it.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/nav_panel.h"
#include "engine/video_nav_bar.h"
#include "engine/video_skin_fixture.h"
#include "project/ini_file.h"

using namespace vix;
using test::NavSkinFixture;
using test::PixelAt;
using test::VideoSkinFixture;

namespace {

// "1:05" is how 65000 ms shows; "0:00 / 1:05" takes the 11 character cells counted in the layout.
constexpr double kTotal = 65000;  // "1:05": 11 character cells

// The bar's callbacks record into the vectors and read `playing` and `total` at each call; `bar`
// is declared last, so every member its callbacks touch exists before it is built.
struct VideoRig {
    bool playing = true;
    double total = kTotal;
    std::vector<std::u16string> clicks;
    std::vector<double> seeks;
    std::vector<int32_t> volumes;
    TSkinPictures pictures{VideoSkinFixture::Picture, u"skin"};
    TVideoNavBar bar{Callbacks()};

    TNavBarCallbacks Callbacks() {
        TNavBarCallbacks c;
        c.isPlaying = [this] { return playing; };
        c.buttonClicked = [this](const std::u16string& name) { clicks.push_back(name); };
        c.seek = [this](double ms) { seeks.push_back(ms); };
        c.volumeChanged = [this](int32_t v) { volumes.push_back(v); };
        c.totalLength = [this] { return total; };
        return c;
    }
    // The order is LoadSkin, SetWidth, SetScale, then Layout, whose result says whether a bar was
    // made.
    bool Load(double scale = 1, int32_t width = 300, const std::string& text = VideoSkinFixture::Text()) {
        auto skin = NavSkinFixture::Parse(text);
        bar.LoadSkin(*skin, pictures);
        bar.SetWidth(width);
        bar.SetScale(scale);
        return bar.Layout();
    }
    // The midpoint of an element's place, rounded down by integer division.
    TPoint Centre(TVideoNavBar::TElement e) const {
        const TRect& r = bar.Place(e);
        return {(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // Press at `down`, move with the left button held to `up`, release there; Mouse takes y before
    // x.
    void Click(TPoint down, TPoint up) {
        bar.Mouse(TCustomNavBar::kLeftButton, 0, TCustomNavBar::kDown, down.y, down.x);
        bar.Mouse(0, TCustomNavBar::kLeftHeld, TCustomNavBar::kMove, up.y, up.x);
        bar.Mouse(TCustomNavBar::kLeftButton, 0, TCustomNavBar::kUp, up.y, up.x);
    }
    // Reads a pixel of the bar's current picture.
    uint32_t At(int x, int y) const { return PixelAt(*bar.Picture(), x, y); }
};

using E = TVideoNavBar;

TEST(VideoNavBar, LayoutFollowsTheSpacingKeysAtEachScale) {
    // Scale 1, 300 wide: fixed parts 3 + 3·10 + 4 + 5 + 11·6 + 6 + 10 + 7 + 30 + 8 = 169, so the
    // track takes 131. Scale 2 doubles every skin size; the width given doubles too.
    const struct {
        // At scale 1 the lefts run 3, then two more 10-wide buttons at 13 and 23, then 4 more to
        // 37, where the 131-wide track starts. The 5 after its end at 168 gives 173, 66 of text
        // plus 6 gives 245, 10 plus 7 gives 262, and 262 + 30 + 8 = 300.
        double scale;
        int32_t width, height;
        int32_t left[E::kElementCount];
        int32_t trackWidth, buttonTop, lineTop;
    } cases[] = {
        {1, 300, 20, {3, 13, 23, 37, 173, 245, 262}, 131, 5, 8},
        {2, 600, 40, {6, 26, 46, 74, 346, 490, 524}, 262, 10, 16},
    };
    for (const auto& c : cases) {
        VideoRig rig;
        ASSERT_TRUE(rig.Load(c.scale, c.width)) << c.scale;
        EXPECT_EQ(rig.bar.Picture()->Width(), c.width);
        EXPECT_EQ(rig.bar.Picture()->Height(), c.height);
        for (int e = 0; e < E::kElementCount; ++e) EXPECT_EQ(rig.bar.Place(E::TElement(e)).left, c.left[e]) << c.scale << " " << e;
        EXPECT_EQ(rig.bar.Place(E::kTrack).Width(), c.trackWidth);
        // The volume control ends the right margin of 8 × scale before the bar's width.
        EXPECT_EQ(rig.bar.Place(E::kVolume).right + int32_t(8 * c.scale), c.width);
        EXPECT_EQ(rig.bar.Place(E::kBackward).top, c.buttonTop);
        EXPECT_EQ(rig.bar.Place(E::kTrack).top, c.lineTop);
    }
    // A height sets the same scale as the factor; a width too small leaves the track empty.
    VideoRig byHeight;
    auto skin = NavSkinFixture::Parse(VideoSkinFixture::Text());
    byHeight.bar.LoadSkin(*skin, byHeight.pictures);
    byHeight.bar.SetWidth(600);
    // A height of 40 on the skin's 20-high bar gives scale 2, just as SetScale(2) does.
    byHeight.bar.SetHeight(40);
    ASSERT_TRUE(byHeight.bar.Layout());
    EXPECT_DOUBLE_EQ(byHeight.bar.Scale(), 2);
    EXPECT_EQ(byHeight.bar.Place(E::kTrack).Width(), 262);
    VideoRig narrow;
    // 100 is less than the 169 of fixed parts, so the track's width stays 0 while the picture
    // keeps the width given.
    ASSERT_TRUE(narrow.Load(1, 100));
    EXPECT_EQ(narrow.bar.Place(E::kTrack).Width(), 0);
    EXPECT_EQ(narrow.bar.Picture()->Width(), 100);
}

// Below an hour both times show m:ss; with an hour or more they show h:mm:ss. The position is
// padded with a space to the total's width, truncated to whole seconds (5999 shows 0:05), and held
// between 0 and the total; NaN counts as 0.
TEST(VideoNavBar, TimeTexts) {
    const struct {
        double position, total;
        const char* text;
    } cases[] = {
        {0, 65000, "0:00 / 1:05"},
        {5999, 725000, " 0:05 / 12:05"},
        {59999, 3599999, " 0:59 / 59:59"},
        {0, 3600000, "0:00:00 / 1:00:00"},
        {3723000, 7200000, "1:02:03 / 2:00:00"},
        {90000, 65000, "1:05 / 1:05"},                  // past the end: the total
        {-5, 65000, "0:00 / 1:05"},
        {std::nan(""), std::nan(""), "0:00 / 0:00"},
        {0, 0, "0:00 / 0:00"},
    };
    for (const auto& c : cases) EXPECT_EQ(BarTimeText(c.position, c.total), c.text) << c.position << " " << c.total;
}

TEST(VideoNavBar, TrackAndVolumePositionsBecomeValues) {
    VideoRig rig;
    ASSERT_TRUE(rig.Load());
    // The track runs from x 37 to 167: its ends are 0 and the total.
    const struct {
        int32_t x;
        double ms;
    } track[] = {{37, 0}, {167, 65000}, {102, 32500}, {0, 0}, {-2147483647, 0}, {2147483647, 65000}, {50, 6500}};
    for (const auto& t : track) EXPECT_DOUBLE_EQ(rig.bar.TimeAt(t.x), t.ms) << t.x;

    // A click seeks; a drag past the end seeks the end, past the start the start.
    rig.Click({102, 10}, {102, 10});
    rig.Click({102, 2}, {900, 30});
    rig.Click({102, 18}, {-50, -3});
    // A drag seeks only when the time changes.
    EXPECT_EQ(rig.seeks, (std::vector<double>{32500, 32500, 65000, 32500, 0}));
    EXPECT_TRUE(rig.clicks.empty());
    EXPECT_DOUBLE_EQ(rig.bar.Position(), 0);

    // The volume control runs from x 262 to 291.
    rig.Click({262, 10}, {262, 10});
    rig.Click({291, 10}, {291, 10});
    rig.Click({277, 10}, {277, 10});
    rig.Click({270, 10}, {999, 10});
    // Volume runs over 29 pixels: 277 gives 15 / 29 of 100, rounded to 52, and 270 gives 8 / 29,
    // rounded to 28; the drag to 999 holds at 100.
    EXPECT_EQ(rig.volumes, (std::vector<int32_t>{0, 100, 52, 28, 100}));
    // Without a length the track seeks nothing.
    VideoRig empty;
    empty.total = 0;
    ASSERT_TRUE(empty.Load());
    empty.Click({102, 10}, {102, 10});
    // With a total of 0 the track seeks nothing at all.
    EXPECT_TRUE(empty.seeks.empty());
}

TEST(VideoNavBar, ButtonsActAndReleaseOutsideDoesNothing) {
    VideoRig rig;
    ASSERT_TRUE(rig.Load());
    const struct {
        E::TElement element;
        const char16_t* name;
        TActionCode action;
    } cases[] = {{E::kBackward, u"backward", action_PrevSlide},
                 {E::kPlayPause, u"pause", action_Pause},
                 {E::kForward, u"forward", action_NextSlide}};
    // Each button reports its name, and NavButtonAction turns the name into the slide action.
    for (const auto& c : cases) {
        rig.clicks.clear();
        rig.Click(rig.Centre(c.element), rig.Centre(c.element));
        ASSERT_EQ(rig.clicks.size(), 1u);
        EXPECT_EQ(rig.clicks[0], c.name);
        EXPECT_EQ(NavButtonAction(rig.clicks[0]).action, c.action);
    }
    rig.clicks.clear();
    // A release on another button, or below the bar at y 40, reports no click.
    rig.Click(rig.Centre(E::kBackward), rig.Centre(E::kForward));
    rig.Click(rig.Centre(E::kForward), {rig.Centre(E::kForward).x, 40});
    EXPECT_TRUE(rig.clicks.empty());

    // The sound button mutes and gives the volume back.
    rig.bar.SetVolume(70);
    rig.Click(rig.Centre(E::kSound), rig.Centre(E::kSound));
    rig.Click(rig.Centre(E::kSound), rig.Centre(E::kSound));
    EXPECT_EQ(rig.volumes, (std::vector<int32_t>{0, 70}));
}

TEST(VideoNavBar, EachPixelShowsItsPicture) {
    VideoRig rig;
    ASSERT_TRUE(rig.Load());
    using F = VideoSkinFixture;
    // Background: fixed ends, stretched middle (row 1 lies above every element).
    EXPECT_EQ(rig.At(0, 1), F::kBackLeft);
    EXPECT_EQ(rig.At(150, 1), F::kBackMiddle);
    EXPECT_EQ(rig.At(299, 1), F::kBackRight);
    // Buttons in their strip pictures; the play/pause button shows "pause" while playing.
    EXPECT_EQ(rig.At(5, 10), F::ButtonColour(0, kStripBackward));
    EXPECT_EQ(rig.At(15, 10), F::ButtonColour(0, kStripPause));
    EXPECT_EQ(rig.At(25, 10), F::ButtonColour(0, kStripForward));
    EXPECT_EQ(rig.At(250, 10), F::ButtonColour(0, kStripSoundOn));
    // The track line, the knob at 0 (x 35..38) and the volume knob at 100 (x 289..292).
    EXPECT_EQ(rig.At(100, 9), F::kLine);
    EXPECT_EQ(rig.At(100, 7), F::kBackMiddle);
    EXPECT_EQ(rig.At(36, 7), F::kKnob);
    EXPECT_EQ(rig.At(290, 7), F::kKnob);
    // Hover, click, paused, muted, the knob moved.
    rig.bar.Mouse(0, 0, TCustomNavBar::kMove, 10, 25);
    EXPECT_EQ(rig.At(25, 10), F::ButtonColour(1, kStripForward));
    rig.bar.Mouse(TCustomNavBar::kLeftButton, 0, TCustomNavBar::kDown, 10, 25);
    EXPECT_EQ(rig.At(25, 10), F::ButtonColour(2, kStripForward));
    rig.bar.Mouse(TCustomNavBar::kLeftButton, 0, TCustomNavBar::kUp, 10, 25);
    EXPECT_EQ(rig.At(25, 10), F::ButtonColour(1, kStripForward));
    rig.playing = false;
    // Stopped at half the total, the button shows "play" and the 4-wide knob moves from around x
    // 37 to around 102.
    rig.bar.Update(32500);
    EXPECT_EQ(rig.At(15, 10), F::ButtonColour(0, kStripPlay));
    EXPECT_EQ(rig.At(101, 7), F::kKnob);
    EXPECT_EQ(rig.At(36, 7), F::kBackMiddle);
    rig.bar.SetVolume(0);
    EXPECT_EQ(rig.At(250, 10), F::ButtonColour(0, kStripSoundOff));
    EXPECT_EQ(rig.At(263, 7), F::kKnob);
}

TEST(VideoNavBar, IncrementalDrawingEqualsAFreshBar) {
    VideoRig rig;
    ASSERT_TRUE(rig.Load(1.5, 480));
    for (double t : {1000.0, 30000.0, 30400.0, 64000.0}) rig.bar.Update(t);
    for (int x = 0; x < 480; x += 7) rig.bar.Mouse(0, 0, TCustomNavBar::kMove, 15, x);
    // The move far outside clears the hover, so this bar and the fresh one show the same state.
    rig.bar.Mouse(0, 0, TCustomNavBar::kMove, 2147483647, 2147483647);
    rig.bar.SetVolume(40);
    rig.playing = false;
    rig.bar.Update(12345);

    VideoRig fresh;
    fresh.playing = false;
    fresh.bar.SetVolume(40);
    // Update before Layout must not fail; the fresh bar gets all its state before the layout and
    // is drawn only once after it.
    fresh.bar.Update(12345);  // before layout: nothing to draw yet
    ASSERT_TRUE(fresh.Load(1.5, 480));
    fresh.bar.Update(12345);
    const TSysBitmap& a = *rig.bar.Picture();
    const TSysBitmap& b = *fresh.bar.Picture();
    ASSERT_EQ(a.Width(), b.Width());
    int differ = 0;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x) differ += PixelAt(a, x, y) != PixelAt(b, x, y);
    EXPECT_EQ(differ, 0);
}

TEST(VideoNavBar, BadSkinsGiveNoBar) {
    const struct {
        std::string from, to;
    } cases[] = {
        {"BarSize=200,20", "BarSize=200"},
        {"BarSize=200,20", "BarSize=200,0"},
        {"BtnSize=10,10", "BtnSize=nan,10"},
        {"BarSize=200,20", "BarSize=1e300,1e300"},
    };
    for (const auto& c : cases) {
        std::string text = VideoSkinFixture::Text();
        text.replace(text.find(c.from), c.from.size(), c.to);
        VideoRig rig;
        bool made = false;
        try {
            // A skin error may be thrown or Layout may return false; both count as no bar made.
            made = rig.Load(1, 300, text);
        } catch (const ENavSkinError&) {
            made = false;
        }
        // A huge bar size is capped; the width given still makes a bar of the slide's width.
        if (c.to.find("1e300") != std::string::npos) {
            EXPECT_FALSE(made && rig.bar.Picture()->Height() > 16384) << c.to;
        } else {
            EXPECT_FALSE(made) << c.to;
        }
    }
    // Missing pictures leave their parts undrawn.
    VideoRig bare;
    // Without a picture source the layout still succeeds, and unpainted parts stay 0.
    bare.pictures = TSkinPictures(nullptr, u"skin");
    ASSERT_TRUE(bare.Load());
    EXPECT_EQ(bare.At(5, 10), 0u);
}

// ---- the panel -------------------------------------------------------------------------------

struct PanelRig {
    std::string skin = VideoSkinFixture::Text();
    std::unique_ptr<TIniFile> project;
    std::vector<int32_t> volumes;

    // Builds a panel over the video skin; the text hook returns the skin for any name, the volume
    // starts at 60, and the total length is given as a plain value.
    std::unique_ptr<TNavPanel> Make(const std::string& main, double dpi = 96, TRect slide = {0, 0, 800, 600}) {
        project = NavSkinFixture::Parse("[main]\nopt_fcp=1\nopt_nav_inifile=skin\\nav.ini\n" + main);
        TNavPanelCallbacks c;
        c.isPlaying = [] { return true; };
        c.totalLength = kTotal;
        c.screenDpi = dpi;
        c.volume = 60;
        c.volumeChanged = [this](int32_t v) { volumes.push_back(v); };
        return TNavPanel::Create(
            *project->FindSection(u"main"), slide,
            [this](const std::u16string&) -> std::unique_ptr<TIniStorage> { return NavSkinFixture::Parse(skin); },
            VideoSkinFixture::Picture, std::move(c));
    }
};

TEST(VideoNavPanel, ScaleFromTheSlideOrTheScreenAndPlacedAtTheBottomCentre) {
    const struct {
        std::string main;
        std::string common;
        double dpi;
        int32_t height;
    } cases[] = {
        {"opt_nav_usevideoscale=1\nopt_nav_viewscale=10\n", "", 96, 60},  // 10 % of 600
        {"opt_nav_usevideoscale=1\n", "DefaultScale=5\n", 96, 30},       // the skin's default
        {"opt_nav_usevideoscale=1\n", "", 96, 60},                       // default 10
        {"", "", 144, 30},                                               // 20 px at 144 dpi
        {"", "", 96, 20},
        {"", "", 0, 20},  // unknown: 96
    };
    // The slide is 800 × 600 at (100, 50). With the video scale on, the height is the view scale's
    // percentage of 600, else the skin's DefaultScale, else 10. Without it, the bar's 20 px scale
    // by dpi / 96 (144 dpi gives 30), and a dpi of 0 counts as 96.
    for (const auto& c : cases) {
        PanelRig rig;
        rig.skin = VideoSkinFixture::Text(c.common);
        auto panel = rig.Make(c.main, c.dpi, {100, 50, 900, 650});
        ASSERT_TRUE(panel) << c.main;
        EXPECT_TRUE(panel->VideoStyle());
        const TRect& s = panel->ScreenRect();
        EXPECT_EQ(s.Height(), c.height) << c.main << c.dpi;
        EXPECT_EQ(s.left, 100);
        EXPECT_EQ(s.Width(), 800);
        EXPECT_EQ(s.bottom, 650);
        EXPECT_EQ(panel->Picture()->Height(), c.height);
    }
}

TEST(VideoNavPanel, TrackClicksSeekInWholeMillisecondsAndButtonsAct) {
    PanelRig rig;
    auto panel = rig.Make("opt_nav_usevideoscale=1\nopt_nav_viewscale=10\n", 96, {0, 0, 600, 600});
    ASSERT_TRUE(panel);
    const TRect s = panel->ScreenRect();  // scale 3: 600 × 60 at y 540
    auto& bar = static_cast<TVideoNavBar&>(panel->Bar());
    EXPECT_EQ(bar.Volume(), 60);
    const TRect track = bar.Place(TVideoNavBar::kTrack);
    // Halfway down the 60-high panel.
    const int32_t y = s.top + 30;
    const int32_t x = s.left + track.left + track.Width() / 3;
    // The panel's Mouse takes the kind, then x and y, then the buttons, unlike the bar's.
    panel->Mouse(TCustomNavBar::kDown, x, y, TCustomNavBar::kLeftButton, 0);
    auto up = panel->Mouse(TCustomNavBar::kUp, x, y, TCustomNavBar::kLeftButton, 0);
    // The first press and release give only action_NavPanelMouse; the next press on the track
    // gives action_Seek with the time rounded to whole milliseconds.
    EXPECT_EQ(up.action.action, action_NavPanelMouse);
    auto down = panel->Mouse(TCustomNavBar::kDown, x, y, TCustomNavBar::kLeftButton, 0);
    EXPECT_EQ(down.action.action, action_Seek);
    EXPECT_EQ(down.action.value, int32_t(std::lround(bar.TimeAt(x - s.left))));
    // A drag far past the track's right end seeks the total of 65000.
    auto drag = panel->Mouse(TCustomNavBar::kMove, 5000, y, 0, TCustomNavBar::kLeftHeld);
    EXPECT_EQ(drag.action.action, action_Seek);
    EXPECT_EQ(drag.action.value, 65000);
    panel->Mouse(TCustomNavBar::kUp, 5000, y, TCustomNavBar::kLeftButton, 0);

    const TRect fwd = bar.Place(TVideoNavBar::kForward);
    const int32_t fx = s.left + (fwd.left + fwd.right) / 2;
    panel->Mouse(TCustomNavBar::kDown, fx, y, TCustomNavBar::kLeftButton, 0);
    EXPECT_EQ(panel->Mouse(TCustomNavBar::kUp, fx, y, TCustomNavBar::kLeftButton, 0).action.action, action_NextSlide);
    const TRect vol = bar.Place(TVideoNavBar::kVolume);
    panel->Mouse(TCustomNavBar::kDown, s.left + vol.left, y, TCustomNavBar::kLeftButton, 0);
    panel->Mouse(TCustomNavBar::kUp, s.left + vol.left, y, TCustomNavBar::kLeftButton, 0);
    // A click at the volume control's left edge reports volume 0.
    EXPECT_EQ(rig.volumes, std::vector<int32_t>{0});
}

// A video-style skin with no BarSize gives no panel.
TEST(VideoNavPanel, SkinWithoutBarSizeGivesNoPanel) {
    PanelRig rig;
    rig.skin = "[Common]\nVideoStyle=1\n";
    EXPECT_FALSE(rig.Make("opt_nav_usevideoscale=1\n"));
}

}  // namespace
