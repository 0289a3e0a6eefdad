#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "base/strings.h"
#include "imaging/decor/button.h"
#include "imaging/imaging_test_util.h"

namespace vix {
namespace {

uint32_t At(const TBitmap& b, int x, int y) {
    uint32_t v;
    std::memcpy(&v, b.RowAddress(y) + size_t(x) * 4, 4);
    return v;
}

// A 40 × 30 theme: 10-pixel sides, 8-pixel top and bottom bands; each part its own picture.
struct TTheme {
    std::string ini;
    std::map<std::u16string, OwnPtr<TSysBitmap>> parts;  // by full name
    std::map<std::u16string, int> loads;

    TButtonPartLoader Loader() {
        return [this](const std::u16string& name) -> OwnPtr<TImage> {
            ++loads[name];
            auto it = parts.find(name);
            return it == parts.end() ? nullptr : ImageFromBitmap(*it->second, name);
        };
    }
};

const char* const kStdRects[9] = {"0,0,10,8",   "10,0,30,8",   "30,0,40,8",  "30,8,40,22", "30,22,40,30",
                                  "10,22,30,30", "0,22,10,30", "0,8,10,22",  "10,8,30,22"};

TTheme MakeTheme(const char* const rects[9] = kStdRects, std::string textParams = "") {
    TTheme t;
    for (int s = 0; s < 3; ++s) {
        t.ini += "[" + ToUtf8(kButtonStateSections[s]) + "]\n";
        for (int p = 0; p < kButtonPartCount; ++p) {
            std::string file = "s" + std::to_string(s) + "p" + std::to_string(p) + ".png";
            t.ini += ToUtf8(kButtonPartNames[p]) + "=" + file + "," + rects[p] + "\n";
            t.parts[u"Btn\\aqua\\" + FromUtf8(file)] =
                test::RandomBitmap(40, 30, FormatA8R8G8B8(), uint32_t(100 + s * 10 + p));
        }
    }
    t.ini += textParams;
    return t;
}

TEST(ButtonIni, EntriesRead) {
    struct Case { const char16_t* text; TBtnIniString want; };
    const Case cases[] = {
        {u"lt.png,1,2,3,4", {u"lt.png", 1, 2, 3, 4}},
        {u"a b.png, 5 ,x,7,-8", {u"a b.png", 5, 0, 7, -8}},
        {u"c.png", {u"c.png", 0, 0, 0, 0}},
        {u",1,2", {u"", 1, 2, 0, 0}},
        {u"d.png,99999999999,2147483647,-2147483648,1.5", {u"d.png", 0, INT32_MAX, INT32_MIN, 0}},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseBtnIniString(c.text), c.want) << ToUtf8(c.text);
}

TEST(ButtonProducer, LoadsTemplateAndTextParams) {
    struct Case {
        const char* name;
        std::string text;
        bool loaded;
        int32_t w, h;
        uint8_t filtering;
        TColor3 colour;
        float offset, minWidth;
    };
    const char* const wide[9] = {"0,0,1,1", "0,0,1,1", "0,0,1,1", "0,0,65536,1", "0,0,1,1",
                                 "0,0,1,30", "0,0,1,1", "0,0,1,1", "0,0,1,1"};
    const char* const zero[9] = {"0,0,1,1", "0,0,1,1", "0,0,1,1", "0,0,0,1", "0,0,1,1",
                                 "0,0,1,30", "0,0,1,1", "0,0,1,1", "0,0,1,1"};
    const Case cases[] = {
        {"defaults", MakeTheme().ini, true, 40, 30, 2, {}, 0, 0},
        {"text params", MakeTheme(kStdRects, "[TextParams]\nColor=10,20,30\nBtnOffset=55.5\nBtnMinWidth=300\n"
                                             "Filtering=bilinear\n").ini,
         true, 40, 30, 1, TColor3{30, 20, 10}, 55.5f, 300},
        {"unknown filtering", MakeTheme(kStdRects, "[TextParams]\nFiltering=Sharp\nBtnOffset=1e300\n").ini,
         true, 40, 30, 2, {}, 0, 0},
        {"template beyond the caps", MakeTheme(wide).ini, false, 0, 0, 2, {}, 0, 0},
        {"template of 0", MakeTheme(zero).ini, false, 0, 0, 2, {}, 0, 0},
        {"no sections", "", false, 0, 0, 2, {}, 0, 0},
    };
    for (const Case& c : cases) {
        TButtonProducer p(u"aqua");
        EXPECT_EQ(p.LoadFromText(c.text, u"Btn\\aqua"), c.loaded) << c.name;
        EXPECT_EQ(p.Loaded(), c.loaded) << c.name;
        if (!c.loaded) continue;
        const TButtonTheme t = p.ThemeInfo();
        EXPECT_EQ(t.templateWidth, c.w) << c.name;
        EXPECT_EQ(t.templateHeight, c.h) << c.name;
        EXPECT_EQ(t.filtering, c.filtering) << c.name;
        EXPECT_EQ(t.captionColour, c.colour) << c.name;
        EXPECT_FLOAT_EQ(t.offset, c.offset) << c.name;
        EXPECT_FLOAT_EQ(t.minWidth, c.minWidth) << c.name;
    }
}

TEST(ButtonProducer, AssemblesByRegions) {
    // Described by regions instead of copies: columns left of 10 and right of W - 10 come from
    // the side parts at their own columns, every column between repeats source column 10; rows
    // follow the template unchanged.
    TTheme t = MakeTheme();
    TButtonProducer p(u"aqua");
    ASSERT_TRUE(p.LoadFromText(t.ini, u"Btn\\aqua"));
    for (int state : {0, 1, 2})
        for (int w : {40, 200, 21}) {
            TButtonPicture pic = p.Picture(state, w, 0, 0, 0, t.Loader());
            ASSERT_TRUE(pic.bitmap);
            ASSERT_FALSE(pic.incorrect);
            ASSERT_EQ(pic.bitmap->Width(), w);
            ASSERT_EQ(pic.bitmap->Height(), 30);
            for (int y = 0; y < 30; ++y)
                for (int x = 0; x < w; ++x) {
                    const int col = x < 10 ? 0 : x >= w - 10 ? 2 : 1, row = y < 8 ? 0 : y >= 22 ? 2 : 1;
                    static constexpr TButtonPart kGrid[3][3] = {{kPartLeftTop, kPartTop, kPartRightTop},
                                                                {kPartLeft, kPartCenter, kPartRight},
                                                                {kPartLeftBottom, kPartBottom, kPartRightBottom}};
                    const int part = kGrid[row][col];
                    const int sx = col == 0 ? x : col == 1 ? 10 : x - (w - 10) + 30;
                    const auto& src = *t.parts[u"Btn\\aqua\\s" + AsciiToU16(std::to_string(state)) + u"p" +
                                               AsciiToU16(std::to_string(part)) + u".png"];
                    ASSERT_EQ(At(*pic.bitmap, x, y), At(src, sx, y)) << state << " w" << w << " " << x << "," << y;
                }
        }
}

TEST(ButtonProducer, HoverUsesItsOwnRectanglesAndTheNormalTemplate) {
    TTheme t = MakeTheme();
    // The hover state's right side is 4 wide and its "Right" would make a 60-wide template.
    std::string& ini = t.ini;
    const size_t hover = ini.find("[HoverState]");
    ini.replace(ini.find("Right=s1p3.png,30,8,40,22", hover), 25, "Right=s1p3.png,56,8,60,22");
    TButtonProducer p(u"aqua");
    ASSERT_TRUE(p.LoadFromText(ini, u"Btn\\aqua"));
    EXPECT_EQ(p.TemplateWidth(), 40);
    TButtonPicture pic = p.Picture(1, 100, 0, 0, 0, t.Loader());
    ASSERT_TRUE(pic.bitmap && !pic.incorrect);
    // The centre ends 4 columns from the right; the right part's source columns 56..59 lie
    // outside the 40-wide part picture, so its copy is clipped away and those columns stay
    // empty in the middle rows.
    const auto& centre = *t.parts[u"Btn\\aqua\\s1p8.png"];
    EXPECT_EQ(At(*pic.bitmap, 95, 15), At(centre, 10, 15));
    for (int x = 96; x < 100; ++x) EXPECT_EQ(At(*pic.bitmap, x, 15), 0u) << x;
}

TEST(ButtonProducer, BrokenPartsGiveTheErrorPicture) {
    TTheme t = MakeTheme();
    t.parts[u"Btn\\aqua\\s0p0.png"] = test::RandomBitmap(40, 31, FormatA8R8G8B8(), 1);  // one row too tall
    t.parts.erase(u"Btn\\aqua\\s2p5.png");                                           // pressed bottom missing
    TButtonProducer p(u"aqua");
    ASSERT_TRUE(p.LoadFromText(t.ini, u"Btn\\aqua"));
    for (int state : {0, 2}) {
        TButtonPicture pic = p.Picture(state, 120, 0, 0, 0, t.Loader());
        ASSERT_TRUE(pic.bitmap);
        EXPECT_TRUE(pic.incorrect);
        EXPECT_EQ(At(*pic.bitmap, 0, 0), 0xFF0000FFu);  // opaque blue ground
    }
    TButtonPicture hover = p.Picture(1, 120, 0, 0, 0, t.Loader());
    ASSERT_TRUE(hover.bitmap);
    EXPECT_FALSE(hover.incorrect);
}

TEST(ButtonProducer, ClipsWhatDoesNotFit) {
    // Narrower than the fixed parts, and rectangles reaching far outside the template: every
    // copy stays inside both bitmaps (the sanitizer build checks) and the size is kept.
    const char* const wild[9] = {"-2147483648,-5,2147483647,8", "10,0,30,8", "30,0,40,8",
                                 "-100000,8,40,22", "30,22,40,30", "10,-2000000000,30,30",
                                 "0,22,10,2147483647", "0,8,10,22", "10,8,30,22"};
    for (const char* const* rects : {kStdRects, wild}) {
        TTheme t = MakeTheme(rects);
        TButtonProducer p(u"aqua");
        ASSERT_TRUE(p.LoadFromText(t.ini, u"Btn\\aqua"));
        for (int w : {1, 5, 19, 20, 64}) {
            TButtonPicture pic = p.Picture(0, w, 0, 0, 0, t.Loader());
            ASSERT_TRUE(pic.bitmap) << w;
            EXPECT_EQ(pic.bitmap->Width(), w);
            EXPECT_EQ(pic.bitmap->Height(), 30);
        }
    }
    // A 5-wide button of the plain theme: the right corners are copied after the left ones,
    // so the top row shows the right corner shifted left by 35 columns.
    TTheme t = MakeTheme();
    TButtonProducer p(u"aqua");
    ASSERT_TRUE(p.LoadFromText(t.ini, u"Btn\\aqua"));
    TButtonPicture pic = p.Picture(0, 5, 0, 0, 0, t.Loader());
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(*pic.bitmap, x, 2), At(*t.parts[u"Btn\\aqua\\s0p2.png"], x + 35, 2));
}

TEST(ButtonProducer, RefusesBadStatesAndWidths) {
    TTheme t = MakeTheme();
    TButtonProducer p(u"aqua");
    ASSERT_TRUE(p.LoadFromText(t.ini, u"Btn\\aqua"));
    for (auto [state, width] : {std::pair{3, 100}, {-1, 100}, {0, 0}, {0, -4}, {0, 65536}, {1, 70000}})
        EXPECT_FALSE(p.Picture(state, width, 0, 0, 0, t.Loader()).bitmap) << state << " " << width;
    EXPECT_TRUE(t.loads.empty());  // refused before any part was asked for
    TButtonProducer unloaded(u"x");
    EXPECT_FALSE(unloaded.Picture(0, 100, 0, 0, 0, t.Loader()).bitmap);
}

TEST(ButtonProducer, ColourAdjustmentAndStops) {
    TTheme t = MakeTheme();
    TButtonProducer p(u"aqua");
    ASSERT_TRUE(p.LoadFromText(t.ini, u"Btn\\aqua"));
    TButtonPicture plain = p.Picture(0, 90, 0, 0, 0, t.Loader());
    TButtonPicture tinted = p.Picture(0, 90, 20, -30, 45, t.Loader());
    ASSERT_TRUE(plain.bitmap && tinted.bitmap);
    AdjustHSL(*plain.bitmap, {0, 0, 90, 30}, 20, -30, 45);
    EXPECT_TRUE(test::SamePixels(*plain.bitmap, *tinted.bitmap));

    // A stop ends each part's copy after its first column; the picture is still whole-sized.
    TButtonPicture stopped = p.Picture(0, 90, 0, 0, 0, t.Loader(), [] { return false; });
    ASSERT_TRUE(stopped.bitmap);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(At(*stopped.bitmap, 50, 15), 0u);  // the centre's second column was never written
}

TEST(ButtonProducerHost, OneProducerPerThemeLoadedOnce) {
    TTheme t = MakeTheme();
    int opens = 0;
    TButtonProducerHost host;
    auto open = [&](const std::u16string& name) -> OwnPtr<TStream> {
        ++opens;
        if (name != u"Btn\\aqua\\btn.ini") return nullptr;
        auto s = MakeOwn<TMemoryStream>();
        s->WriteBuffer(t.ini.data(), t.ini.size());
        s->SetPosition(0);
        return s;
    };
    TButtonProducer* a = host.Producer(u"aqua", u"Btn\\aqua", open);
    ASSERT_TRUE(a);
    EXPECT_EQ(host.Producer(u"aqua", u"Btn\\aqua", open), a);
    EXPECT_EQ(host.Find(u"aqua"), a);
    EXPECT_EQ(opens, 1);
    // Exact names: another spelling is another producer (here without a description).
    EXPECT_FALSE(host.Producer(u"Aqua", u"Btn\\Aqua", open));
    EXPECT_FALSE(host.Producer(u"Aqua", u"Btn\\Aqua", open));
    EXPECT_EQ(opens, 2);  // a theme that did not load is not read again
    EXPECT_EQ(ButtonThemeFolder(u"Btn", u"aqua"), u"Btn\\aqua");
    EXPECT_EQ(ButtonThemeFolder(u"Btn\\", u"aqua"), u"Btn\\aqua");
    EXPECT_EQ(ButtonThemeFolder(u"", u"aqua"), u"aqua");
}

}  // namespace
}  // namespace vix
