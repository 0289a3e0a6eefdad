/*
 * Checks three parts of a button: the picture key that names one look of a themed button, the
 * width formula, and a TVixButton loaded from an in-memory slide file through TSimpleSlideHost.
 * The loading tests put themes and pictures into the host first. They then read back which theme
 * was used, the width and height, each look's key and picture, the caption colours, opacities and
 * the shadow request.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "base/strings.h"
#include "project/ini_file.h"
#include "render/recording_drawer.h"
#include "show/button_key.h"
#include "show/object_kinds.h"
#include "show/shadow.h"

using namespace vix;

namespace {

// Building then parsing must give back the same fields for any name, including colons, an empty
// name and characters beyond the basic plane. The expected text below shows the layout: Button:
// name:look:width, then hue, saturation and lightness.
TEST(ButtonKey, BuiltThenParsedBack) {
    const TButtonKey keys[] = {
        {u"aqua", 1, 200, 0, 0, 0},
        {u"Glass Blue", 2, 1, -180, -100, 100},
        {u"odd:name:", 0, INT32_MAX, INT32_MIN, 7, -7},  // ':' in a theme name
        {u"", 0, 0, 0, 0, 0},
        {u"\u00c4\u00f6 \U0001F600", 1, 65535, 360, 50, -50},
    };
    for (const TButtonKey& k : keys) {
        const std::u16string name = BuildButtonKey(k);
        TButtonKey back;
        ASSERT_TRUE(ParseButtonKey(name, back)) << ToUtf8(name);
        EXPECT_EQ(back, k) << ToUtf8(name);
    }
    EXPECT_EQ(BuildButtonKey({u"aqua", 1, 200, 3, -4, 5}), u"Button: aqua:1:200:3:-4:5");
}

TEST(ButtonKey, DamagedNames) {
    struct Case { const char16_t* name; bool ok; TButtonKey want; };
    // A field that is not a plain integer (one with a space, a decimal point or a value past 32
    // bits) reads as 0 without failing the parse. A missing field, a missing space after the colon
    // or a different prefix makes the parse fail.
    const Case cases[] = {
        {u"Button: aqua:x:200:0:0:0", true, {u"aqua", 0, 200, 0, 0, 0}},             // unreadable: 0
        {u"Button: aqua:1:99999999999:0:0:0", true, {u"aqua", 1, 0, 0, 0, 0}},       // beyond 32 bits
        {u"Button: aqua:1: 200:0:0:1.5", true, {u"aqua", 1, 0, 0, 0, 0}},
        {u"Button: :1:2:3:4:5", true, {u"", 1, 2, 3, 4, 5}},
        {u"Button: aqua:1:200:0:0", false, {}},                                       // a field short
        {u"Button:aqua:1:200:0:0:0", false, {}},
        {u"Text: aqua:1:200:0:0:0", false, {}},
        {u"", false, {}},
    };
    for (const Case& c : cases) {
        TButtonKey k;
        EXPECT_EQ(ParseButtonKey(c.name, k), c.ok) << ToUtf8(c.name);
        if (c.ok) { EXPECT_EQ(k, c.want) << ToUtf8(c.name); }
    }
}

TEST(ButtonWidth, Formula) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::nan("");
    struct Case { int32_t H; double aspect, minWidth, offset, inset; int32_t want; };
    // The inset, minimum width and offset are percents of H: inset 40 of 30 is 12, offset 100 adds
    // 30, and minimum 500 is 150. The width is (H − inset) · aspect plus the offset, rounded half
    // to even. It is then raised to at least the minimum and H, capped at 65535, and never below
    // 1.
    const Case cases[] = {
        {30, 0, 0, 100, 40, 30},        // no caption: the offset alone, at least H
        {30, 4, 0, 100, 40, 102},       // (30 - 12) · 4 + 30
        {30, 4, 500, 100, 40, 150},     // the minimum width wins
        {25, 3, 0, 0, 40, 45},          // 15 · 3
        {30, 0.1, 0, 0, 40, 30},        // never narrower than high
        {5, 10, 0, 0, 50, 30},          // inset 2.5 rounds to even 2: (5 - 2) · 10
        {7, 1, 0, 50, 40, 8},           // inset 2.8 → 3; 4 + 3.5 rounds to even 8
        {30, inf, nan, 100, 40, 30},    // non-finite terms count 0
        {60000, 1000, 0, 0, 40, 65535}, // capped
        {0, 0, 0, 0, 40, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ButtonWidth(c.H, c.aspect, c.minWidth, c.offset, c.inset), c.want)
            << c.H << " " << c.aspect << " " << c.minWidth << " " << c.offset << " " << c.inset;
}

// Wraps one slide holding a single button named b, with the body lines placed before end, on an
// 800 by 600 host. Load builds a fresh slide on each call, loads it, advances it to time 0 and
// returns the first child as the button.
struct ButtonFixture {
    explicit ButtonFixture(const std::string& body) : host(800, 600) {
        EXPECT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\nobject b:button\n" +
                                       body + "end\n"));
    }
    TVixButton& Load() {
        slide = std::make_unique<TVixSlide>(&host, 0);
        slide->Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
        slide->Advance(0);
        return *dynamic_cast<TVixButton*>(slide->Children()[0]);
    }
    TIniFile ini;
    TSimpleSlideHost host;
    std::unique_ptr<TVixSlide> slide;
};

// Uses a 40 by 30 template, so a loaded button is 30 high and the 40 percent caption inset is 12.
// The offset only counts when hasOffset is set; without it the width still adds 30, a full H.
TButtonTheme Theme(float offset = 0, bool hasOffset = false, float minWidth = 0) {
    TButtonTheme t;
    t.templateWidth = 40;
    t.templateHeight = 30;
    t.filtering = 1;
    t.captionColour = {10, 20, 30};
    t.offset = offset;
    t.hasOffset = hasOffset;
    t.minWidth = minWidth;
    return t;
}

TEST(ButtonObject, ThemeFallbackAndWidth) {
    struct Case {
        const char* name;
        std::string body;
        std::map<std::u16string, TButtonTheme> themes;
        const char16_t* used;  // null: no theme
        int32_t width;
    };
    // The caption box is 120 × 40: aspect 3, so the caption part is (30 - 12) · 3 = 54.
    const std::string caption = "BlackBoxSize=120,40\n";
    // The caption part 54 plus the default 30 gives 84. The theme's offset of 20 gives 54 + 6 =
    // 60, and BtnOffsetX=0 leaves 54. A theme minimum of 400 gives 120, and BtnMinWidth=0 removes
    // it again. A missing theme falls back to aqua; with no aqua either, the button has no theme.
    const Case cases[] = {
        {"own theme", "Theme=glass\n" + caption, {{u"glass", Theme()}, {u"aqua", Theme()}}, u"glass", 84},
        {"missing theme: aqua", "Theme=gone\n" + caption, {{u"aqua", Theme()}}, u"aqua", 84},
        {"no theme at all", "Theme=gone\n" + caption, {}, nullptr, 0},
        {"theme's offset", "Theme=glass\n" + caption, {{u"glass", Theme(20, true)}}, u"glass", 60},
        {"own offset over the theme's", "Theme=glass\nBtnOffsetX=0\n" + caption, {{u"glass", Theme(20, true)}},
         u"glass", 54},
        {"theme's minimum", "Theme=glass\n" + caption, {{u"glass", Theme(0, false, 400)}}, u"glass", 120},
        {"own minimum over the theme's", "Theme=glass\nBtnMinWidth=0\n" + caption,
         {{u"glass", Theme(0, false, 400)}}, u"glass", 84},
    };
    for (const Case& c : cases) {
        ButtonFixture f("Hue=10\nSaturation=-20\nLightness=30\n" + c.body);
        f.host.themes = c.themes;
        TVixButton& b = f.Load();
        if (!c.used) {
            EXPECT_TRUE(b.usedTheme.empty()) << c.name;
            EXPECT_EQ(b.LookKey(0), u"") << c.name;
            // With no theme, no picture whose name starts with the button prefix may have been
            // asked of the host.
            for (const std::u16string& n : f.host.asked) EXPECT_NE(n.rfind(u"Button: ", 0), 0u) << c.name;
            continue;
        }
        EXPECT_EQ(b.usedTheme, c.used) << c.name;
        EXPECT_EQ(b.width, c.width) << c.name;
        EXPECT_EQ(b.height, 30) << c.name;
        // Looks 0 to 2 each get their own key, carrying the button's hue, saturation and
        // lightness, and each key is asked of the host.
        for (int look = 0; look < 3; ++look) {
            const std::u16string want =
                BuildButtonKey({c.used, look, c.width, 10, -20, 30});
            EXPECT_EQ(b.LookKey(look), want) << c.name;
            EXPECT_NE(std::find(f.host.asked.begin(), f.host.asked.end(), want), f.host.asked.end()) << c.name;
        }
    }
}

TEST(ButtonObject, TakesTheThemesLooks) {
    ButtonFixture f("Theme=glass\nBlackBoxSize=60,30\nBtnOpacity=50\nTextColorHover=1,2,3\n");
    f.host.themes[u"glass"] = Theme();
    for (int look = 0; look < 3; ++look)
        f.host.pictures[BuildButtonKey({u"glass", look, 66, 0, 0, 0})] = [look] {
            return MakeSolidImage(66, 30, 0xFF000000u | uint32_t(look));
        };
    TVixButton& b = f.Load();
    EXPECT_EQ(b.width, 66);  // caption aspect 2: (30 - 12) · 2 + 30
    EXPECT_EQ(b.filtering, 1);
    ASSERT_TRUE(b.caption);
    EXPECT_EQ(b.caption->colour, (TColor3{10, 20, 30}));
    EXPECT_EQ(b.caption->clickColour, (TColor3{10, 20, 30}));
    // The caption and click colours come from the theme. The hover colour is the button's own,
    // packed as red + green·256 + blue·65536.
    EXPECT_EQ(b.caption->hoverColour, TColor3::FromWindows(1 + 2 * 256 + 3 * 65536));  // its own
    for (int look = 0; look < 3; ++look) EXPECT_TRUE(b.LookPicture(look)) << look;
    // BtnOpacity=50 halves the picture's opacity.
    EXPECT_FLOAT_EQ(b.ImageOpacity(), b.Opacity() * 0.5f);
    EXPECT_FLOAT_EQ(b.caption->ImageOpacity(), b.caption->Opacity());  // "TxtOpacity" apart
}

TEST(ButtonObject, CastsItsPicturesShapeMeasuredOnThreeTimesItsHeight) {
    struct Host : TSimpleSlideHost {
        Host() : TSimpleSlideHost(800, 600) {}
        // Records each shadow request and returns a 10 by 10 image so the slide can finish
        // preparing its resources.
        OwnPtr<TImage> OpenShadow(const TShadowParams& p, const TShadowLook&) override {
            asked.push_back(p);
            return MakeSolidImage(10, 10, 0x80000000u);
        }
        std::vector<TShadowParams> asked;
    } host;
    host.themes[u"glass"] = Theme();
    const std::u16string key = BuildButtonKey({u"glass", 0, 66, 0, 0, 0});
    host.pictures[key] = [key] { return ImageFromBitmap(NewSysBitmap(66, 30, FormatA8R8G8B8()), key); };
    TIniFile ini;
    ASSERT_TRUE(ini.LoadFromMemory("[Main]\nopt_slidescount=1\nopt_synchpos1=10000\n[Slide1]\n"
                                   "object b:button\nTheme=glass\nBlackBoxSize=60,30\nShadowEnable=1\n"
                                   "end\n"));
    TVixSlide slide(&host, 0);
    slide.Load(*ini.FindSection(u"Main"), *ini.FindSection(u"Slide1"), 0, 0, 0);
    slide.Advance(0);
    TRecordingDrawer drawer;
    // Preparing resources is the step that asks for the shadow, and the single request is keyed by
    // the look-0 picture's name.
    slide.PrepareResources(drawer);
    ASSERT_EQ(host.asked.size(), 1u);
    EXPECT_EQ(host.asked[0].pictureName, key);
    auto& button = *dynamic_cast<TVixButton*>(slide.Children()[0]);
    ASSERT_TRUE(button.CastShadow());
    EXPECT_FLOAT_EQ(button.CastShadow()->measure, 90);  // 3 × the template's 30
    slide.ReleaseResources(drawer);
}

}  // namespace
