// The classic navigation bar over a generated skin: loading and its errors, the layout worked
// out by hand from the skin's numbers, which texture each pixel shows in each state, the button
// state machine and the actions of the buttons.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine_test_util.h"
#include "engine/nav_bar.h"
#include "engine/nav_skin_fixture.h"

using namespace vix;
using test::NavSkinFixture;
using test::PixelAt;

namespace {

// Replaces only the first occurrence. A missing text fails the test and leaves the text unchanged.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Callbacks given to the bar capture this, so they read and write this Rig's fields for as long as
// the bar holds them.
struct Rig {
    bool playing = true;
    std::vector<std::u16string> clicks;
    int changes = 0;
    // Declared before bar, so these fields exist before the bar's constructor runs.
    TSkinPictures pictures{NavSkinFixture::Picture, u"skin"};
    TNavBar bar;

    explicit Rig(bool background = true, int32_t hue = 0) : bar(Callbacks(background, hue)) {}

    TNavBarCallbacks Callbacks(bool background, int32_t hue) {
        TNavBarCallbacks c;
        c.showBackground = background;
        c.hue = hue;
        c.isPlaying = [this] { return playing; };
        c.buttonClicked = [this](const std::u16string& name) { clicks.push_back(name); };
        c.pictureChanged = [this](const TRect&) { ++changes; };
        return c;
    }
    // Loads the skin, shows the given buttons in order and reports whether the layout succeeded.
    bool Load(const std::string& text = NavSkinFixture::Text(),
              std::vector<std::u16string> visible = {u"home", u"backward", u"forward", u"pause"}) {
        auto skin = NavSkinFixture::Parse(text);
        bar.LoadSkin(*skin, pictures);
        bar.SetVisibleButtons(visible);
        return bar.Layout();
    }
    std::vector<int32_t> States() const {
        std::vector<int32_t> s;
        for (const auto& b : bar.Visible()) s.push_back(b.state);
        return s;
    }
    uint32_t At(int x, int y) const { return PixelAt(*bar.Picture(), x, y); }
};

// The buttons cell is 3 + 5 + 4 * 18 = 80 wide and 2 + 4 + 14 = 20 high, between side cells of 8,
// so the picture is 96 wide. Button i starts at 8 + 3 + 18 i: 11, 29, 47 and 65. The right cell
// starts at 88.
TEST(NavBar, ClassicLayoutFollowsTheSkinNumbers) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    // Buttons cell: offsets 3 + 5 and four buttons of 16 plus a space of 2; height 2 + 4 + 14.
    const int cellWidth = 3 + 5 + 4 * (16 + 2), cellHeight = 2 + 4 + 14;
    ASSERT_NE(rig.bar.Picture(), nullptr);
    EXPECT_EQ(rig.bar.Picture()->Width(), 8 + cellWidth + 8);
    EXPECT_EQ(rig.bar.Picture()->Height(), cellHeight);
    ASSERT_EQ(rig.bar.Visible().size(), 4u);
    for (int i = 0; i < 4; ++i) {
        const TRect& box = rig.bar.Visible()[size_t(i)].box;
        EXPECT_EQ(box.left, 8 + 3 + i * 18) << i;
        EXPECT_EQ(box.top, 2);
        EXPECT_EQ(box.Width(), 16);
        EXPECT_EQ(box.Height(), 14);
    }
    const TRect right = rig.bar.CellAt(3, 1).place;
    EXPECT_EQ(right.left, 8 + cellWidth);
    EXPECT_EQ(right.Height(), cellHeight);
}

// Mouse takes button, shift, type, then y before x, so (9, 19) is x 19, y 9, inside the home box
// that runs from x 11 to 26.
TEST(NavBar, EachPixelShowsTheTextureOfItsState) {
    Rig rig;
    ASSERT_TRUE(rig.Load());
    // Cells, outside the buttons.
    EXPECT_EQ(rig.At(2, 10), NavSkinFixture::kCellColour[0]);
    EXPECT_EQ(rig.At(9, 0), NavSkinFixture::kCellColour[1]);
    EXPECT_EQ(rig.At(rig.bar.Picture()->Width() - 1, 19), NavSkinFixture::kCellColour[2]);
    // Per button: background at the box corner, face centred (8 × 6 in 16 × 14: from +4, +4).
    const int y = 2;
    for (int b = 0; b < 4; ++b) {
        const int x = 11 + 18 * b;
        EXPECT_EQ(rig.At(x, y), NavSkinFixture::kBackColour[0]) << b;
        EXPECT_EQ(rig.At(x + 4, y + 4), NavSkinFixture::FaceColour(b, 0)) << b;
        EXPECT_EQ(rig.At(x + 3, y + 4), NavSkinFixture::kBackColour[0]) << b;
    }
    // Hover on "home".
    rig.bar.Mouse(0, 0, TCustomNavBar::kMove, 9, 19);
    EXPECT_EQ(rig.At(11, 2), NavSkinFixture::kBackColour[1]);
    EXPECT_EQ(rig.At(15, 6), NavSkinFixture::FaceColour(0, 1));
    EXPECT_EQ(rig.At(29, 2), NavSkinFixture::kBackColour[0]);
    // Pressed: its background, and its face one pixel right and down.
    rig.bar.Mouse(TCustomNavBar::kLeftButton, 0, TCustomNavBar::kDown, 9, 19);
    // The 8 by 6 face moves from (15, 6) to (16, 7), so (15, 6) now shows background and (23, 12)
    // is its last pixel.
    EXPECT_EQ(rig.At(11, 2), NavSkinFixture::kBackColour[2]);
    EXPECT_EQ(rig.At(15, 6), NavSkinFixture::kBackColour[2]);
    EXPECT_EQ(rig.At(16, 7), NavSkinFixture::FaceColour(0, 2));
    EXPECT_EQ(rig.At(23, 12), NavSkinFixture::FaceColour(0, 2));
    // Paused: the pause button shows its play face.
    rig.playing = false;
    // Update redraws from isPlaying; the pause button, the fourth at x 65, switches to its play
    // face.
    rig.bar.Update(0);
    EXPECT_EQ(rig.At(11 + 54 + 4, 6), NavSkinFixture::PlayColour(0));
    EXPECT_EQ(rig.At(11 + 36 + 4, 6), NavSkinFixture::FaceColour(2, 0));  // no play face: unchanged
    rig.playing = true;
    rig.bar.Update(0);
    EXPECT_EQ(rig.At(11 + 54 + 4, 6), NavSkinFixture::FaceColour(3, 0));
}

// Without background the cells stay at 0, while the buttons still draw.
TEST(NavBar, WithoutBackgroundOnlyButtonsDraw) {
    Rig rig(false);
    ASSERT_TRUE(rig.Load());
    EXPECT_EQ(rig.At(2, 10), 0u);
    EXPECT_EQ(rig.At(11, 2), NavSkinFixture::kBackColour[0]);
}

// Turning the hue by 180 makes red nearly cyan: red stays below 16, green and blue above 230. A
// disabled button shows a grey background, whose equal channels no hue can change.
TEST(NavBar, HueTurnsRedTowardsCyanAndGreyStaysGrey) {
    Rig rig(true, 180);
    ASSERT_TRUE(rig.Load());
    const uint32_t red = rig.At(11, 2);  // the red normal background turned half way round
    EXPECT_LT((red >> 16) & 0xFF, 16u);
    EXPECT_GT((red >> 8) & 0xFF, 230u);
    EXPECT_GT(red & 0xFF, 230u);
    rig.bar.SetDisabled(u"home", true);
    const uint32_t grey = rig.At(11, 2);  // grey has no hue to turn
    EXPECT_EQ((grey >> 16) & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
}

// GrayNormal in the first object greys only home's normal state; its hover state keeps its colour.
TEST(NavBar, GreyFlagDrawsTheNormalStateInGrey) {
    Rig rig;
    ASSERT_TRUE(rig.Load(Replace(NavSkinFixture::Text(), "[Object1]\n", "[Object1]\nGrayNormal=1\n")));
    const uint32_t p = rig.At(11, 2);
    EXPECT_EQ((p >> 16) & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(p & 0xFF, (p >> 8) & 0xFF);
    EXPECT_EQ(rig.At(29, 2), NavSkinFixture::kBackColour[0]);  // the others keep their colour
    rig.bar.Mouse(0, 0, TCustomNavBar::kMove, 9, 19);
    EXPECT_EQ(rig.At(11, 2), NavSkinFixture::kBackColour[1]);
}

// Event types 0, 1 and 2 move, press and release, as the cases use them. The x values 19, 37 and
// 55 are the centres of the first three buttons, and 28 falls in the gap between home, which ends
// at 26, and backward, which starts at 29. A click is reported only when the left button goes down
// and comes up on the same enabled button; after that it stays in hover.
TEST(NavBar, ButtonStateMachine) {
    constexpr int N = kNavNormal, H = kNavHover, P = kNavPressed, D = kNavDisabled;
    constexpr int L = TCustomNavBar::kLeftButton, R = 4;
    constexpr uint8_t held = TCustomNavBar::kLeftHeld;
    struct Event {
        int type, x, y, button;
        uint8_t shift;
    };
    const int home = 19, back = 37, fwd = 55, outside = 500;
    const struct Case {
        const char* what;
        std::vector<Event> events;
        std::vector<int32_t> states;
        std::vector<std::u16string> clicks;
        const char16_t* disabled = nullptr;
    } cases[] = {
        {"hover", {{0, home, 9, 0, 0}}, {H, N, N, N}, {}},
        {"click", {{0, home, 9, 0, 0}, {1, home, 9, L, 0}, {2, home, 9, L, 0}}, {H, N, N, N}, {u"home"}},
        {"held while tracking", {{1, fwd, 9, L, 0}, {0, fwd, 9, 0, held}}, {N, N, P, N}, {}},
        {"dragged onto another button", {{1, home, 9, L, 0}, {0, back, 9, 0, held}}, {N, H, N, N}, {}},
        {"released on another button", {{1, home, 9, L, 0}, {0, back, 9, 0, held}, {2, back, 9, L, 0}},
         {N, H, N, N}, {}},
        {"released outside", {{1, home, 9, L, 0}, {0, outside, 9, 0, held}, {2, outside, 9, L, 0}},
         {N, N, N, N}, {}},
        {"back onto the pressed one", {{1, home, 9, L, 0}, {0, outside, 9, 0, held}, {0, home, 9, 0, held}},
         {P, N, N, N}, {}},
        {"held move from outside", {{0, home, 9, 0, held}}, {N, N, N, N}, {}},
        {"down outside, up inside", {{1, outside, 9, L, 0}, {2, home, 9, L, 0}}, {H, N, N, N}, {}},
        {"right button", {{1, home, 9, R, 0}, {2, home, 9, R, 0}}, {N, N, N, N}, {}},
        {"leaving resets", {{0, home, 9, 0, 0}, {0, outside, 9, 0, 0}}, {N, N, N, N}, {}},
        {"between buttons", {{0, 28, 9, 0, 0}}, {N, N, N, N}, {}},
        {"disabled never changes", {{0, fwd, 9, 0, 0}, {1, fwd, 9, L, 0}, {2, fwd, 9, L, 0}}, {N, N, D, N}, {},
         u"forward"},
    };
    for (const Case& c : cases) {
        Rig rig;
        ASSERT_TRUE(rig.Load());
        if (c.disabled) rig.bar.SetDisabled(c.disabled, true);
        // Mouse takes y before x.
        for (const Event& e : c.events) rig.bar.Mouse(e.button, e.shift, e.type, e.y, e.x);
        EXPECT_EQ(rig.States(), c.states) << c.what;
        EXPECT_EQ(rig.clicks, c.clicks) << c.what;
    }
}

// Names match regardless of case, so "HOME" acts like "home", and a name with no action gives
// action_None. Only home carries a value, slide 0; the rest carry -1.
TEST(NavBar, ButtonActions) {
    const struct {
        std::u16string_view name;
        uint8_t action;
        int32_t value;
    } cases[] = {{u"home", action_GotoSlide, 0},   {u"forward", action_NextSlide, -1},
                 {u"backward", action_PrevSlide, -1}, {u"pause", action_Pause, -1},
                 {u"print", action_Print, -1},      {u"help", action_Help, -1},
                 {u"exit", action_Exit, -1},        {u"HOME", action_GotoSlide, 0},
                 {u"sound", action_None, -1}};
    for (const auto& c : cases) {
        TVixActionInfo a = NavButtonAction(c.name);
        EXPECT_EQ(a.action, c.action) << ToUtf8(c.name);
        EXPECT_EQ(a.value, c.value) << ToUtf8(c.name);
    }
}

// Visible buttons keep the show's order and take the skin's spelling, so "Home" becomes "home".
// "print", which the skin lacks, is skipped and logged once.
TEST(NavBar, VisibleButtonsFollowTheShowAndSkipWhatTheSkinLacks) {
    test::LogCatcher log;
    Rig rig;
    ASSERT_TRUE(rig.Load(NavSkinFixture::Text(), {u"forward", u"print", u"Home"}));
    ASSERT_EQ(rig.bar.Visible().size(), 2u);
    EXPECT_EQ(rig.bar.Visible()[0].name, u"forward");
    EXPECT_EQ(rig.bar.Visible()[1].name, u"home");
    EXPECT_EQ(log.Count("print"), 1);
    // Available: the skin's action sections in file order.
    EXPECT_EQ(rig.bar.Available(), (std::vector<std::u16string>{u"home", u"backward", u"forward", u"pause"}));
}

// Each case breaks one field and expects LoadSkin to raise with exactly this text. Renaming the
// cell section counts as a cell missing its Bounds.
TEST(NavBar, SkinErrorsCarryTheirTexts) {
    const std::string base = NavSkinFixture::Text();
    const struct {
        std::string from, to, message;
    } cases[] = {
        {"BtnTextureNormalBounds=0,0,8,6", "BtnTextureNormalBounds=0,0,8",
         "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But VIX found only 3 values."},
        {"BgTextureHoverBounds=16,0,16,14", "BgTextureHoverBounds=16,0",
         "Bounds should contains 4 values. For example: BtnTextureNormalBounds=0,0,20,20. But VIX found only 2 values."},
        {"Cell=2,1", "Cell=2", "Incorrect number of parameters in field \"Cell\""},
        {"Cell=2,1", "Cell=2,1,1", "Incorrect number of parameters in field \"Cell\""},
        {"Bounds=12,0,8,20", "Bounds=12,0,8", "Incorrect number of parameters in field \"Bounds\" in [Cell(3:1)]"},
        {"[Cell(3:1)]", "[Other]", "Incorrect number of parameters in field \"Bounds\" in [Cell(3:1)]"},
    };
    for (const auto& c : cases) {
        Rig rig;
        auto skin = NavSkinFixture::Parse(Replace(base, c.from, c.to));
        try {
            rig.bar.LoadSkin(*skin, rig.pictures);
            ADD_FAILURE() << "no error for " << c.to;
        } catch (const ENavSkinError& e) {
            EXPECT_EQ(e.Message(), c.message);
        }
    }
}

// Bounds are left, top, width and height, clipped to the part picture, which the expected clips
// show is 20 by 20. For example, -5,-5,10,10 gives right and bottom 5, then left and top are
// clipped to 0. Clipped, empty and unreadable bounds each log one line.
TEST(NavBar, CapsAndBadGeometryGiveNoBarOrAnUndrawnPart) {
    const std::string base = NavSkinFixture::Text();
    // Grids outside 1..64 and a buttons cell outside the grid: no bar, before any allocation.
    for (const auto& [from, to] : std::vector<std::pair<std::string, std::string>>{
             {"ColsCount=3", "ColsCount=65"}, {"RowsCount=1", "RowsCount=100000000"},
             {"ColsCount=3", "ColsCount=0"},  {"Cell=2,1", "Cell=4,1"},
             {"Cell=2,1", "Cell=2,-1"}}) {
        Rig rig;
        auto skin = NavSkinFixture::Parse(Replace(base, from, to));
        EXPECT_THROW(rig.bar.LoadSkin(*skin, rig.pictures), ENavSkinError) << to;
    }
    // Bounds outside their picture are clipped; negative or empty ones draw nothing.
    const struct {
        std::string bounds;
        TRect clipped;
    } clips[] = {{"0,0,8,400", {0, 0, 8, 20}},
                 {"-5,-5,10,10", {0, 0, 5, 5}},
                 {"0,0,99999999999,5", {0, 0, 20, 5}},
                 {"30,30,5,5", {}},
                 {"0,0,-8,20", {}},
                 {"a,b,c,d", {}}};
    for (const auto& c : clips) {
        test::LogCatcher log;
        Rig rig;
        ASSERT_TRUE(rig.Load(Replace(base, "Bounds=0,0,8,20", "Bounds=" + c.bounds))) << c.bounds;
        const TRect got = rig.bar.CellAt(1, 1).texture.bounds;
        EXPECT_EQ(got.left, c.clipped.left) << c.bounds;
        EXPECT_EQ(got.top, c.clipped.top) << c.bounds;
        EXPECT_EQ(got.right, c.clipped.right) << c.bounds;
        EXPECT_EQ(got.bottom, c.clipped.bottom) << c.bounds;
        EXPECT_EQ(log.Count("Navigation skin"), 1) << c.bounds;
    }
    // A missing picture: that part is not drawn, one log line however often it is named.
    {
        test::LogCatcher log;
        Rig rig;
        // The missing picture leaves that cell undrawn at 0 and is logged once, however many times
        // it is named.
        ASSERT_TRUE(rig.Load(Replace(base, "flnm_Texture=cells.bmp\n[Cell(2:1)]", "flnm_Texture=none.bmp\n[Cell(2:1)]")));
        EXPECT_EQ(rig.At(2, 10), 0u);
        EXPECT_EQ(log.Count("none.bmp"), 1);
    }
    // "Count" above 32 is capped; objects past the buttons are ignored.
    {
        Rig rig;
        // A count of 2000000000 is capped, so the skin still loads and lays out.
        EXPECT_TRUE(rig.Load(Replace(base, "Count=4", "Count=2000000000")));
    }
}

}  // namespace
