/*
 * Checks the text keys that name derived pictures: shadows, preset masks, bordered pictures and
 * aspect crops. Each key is built from its parameters, parsed back and compared field by field,
 * and unreadable fields read as fixed defaults. Also checks how a shadow's size is reduced by
 * halving and normalised to a common area.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "show/decor_keys.h"
#include "show/object_kinds.h"

namespace vix {
namespace {

TShadowParams Shadow(int w, int h, float size, TColor3 c, float opacity, int contour, uint8_t a1,
                     uint8_t a2, uint8_t kind, int level, std::u16string name) {
    TShadowParams p;
    p.width = w, p.height = h, p.size = size, p.colour = c, p.opacity = opacity;
    p.contour = contour, p.firstAlpha = a1, p.lastAlpha = a2, p.fillKind = kind, p.level = level;
    p.pictureName = std::move(name);
    return p;
}

TEST(DecorKeys, ShadowKeysReadBack) {
    // The cases cover the edges: a 65535 width, tiny and negative sizes, a level below 0, and
    // picture names with colons and spaces. Those names survive because the name is the last
    // field. Rebuilding from the parsed values must give the same text, so the number formatting
    // has to be stable.
    const TShadowParams cases[] = {
        Shadow(400, 100, 16, {0, 0, 0}, 59, 0, 255, 255, 8, 0, kNoShadowPicture),
        Shadow(1, 1, 0.125f, {1, 2, 3}, 12.5f, 9, 0, 128, 0, 3, u"pic:with:colons.png"),
        Shadow(65535, 7, 1e-4f, {255, 255, 255}, 100, -1, 17, 3, 7, 0, u"Gray: \u00e9t\u00e9.jpg"),
        Shadow(-3, 0, -2.5f, {9, 8, 7}, 0, 10, 1, 2, 5, -2, u""),
    };
    for (const TShadowParams& p : cases) {
        std::u16string key = ShadowKey(p);
        auto back = ParseShadowKey(key);
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->SameLook(p)) << std::string(key.begin(), key.end());
        EXPECT_EQ(back->pictureName, p.pictureName);
        EXPECT_EQ(ShadowKey(*back), key);
    }
    // The documented layout of one key.
    EXPECT_EQ(ShadowKey(cases[0]), u"Shadow: 400:100:16:0:8:255:255:0:0:0:59:0:N\\A");
    EXPECT_EQ(ShadowKey(cases[1]).substr(0, 28), u"Shadow: 1:1:0.125:9:0:0:128:");
}

TEST(DecorKeys, UnreadableShadowFields) {
    // Each field is read on its own: x and nine read 0, and 1e3 reads as 1000. An unreadable kind
    // reads 8. The alphas are held to 0..255, so 300 gives 255 and -4 gives 0. A non-finite
    // opacity reads 0.
    auto p = ParseShadowKey(u"Shadow: 10:x:1e3:nine:kind:300:-4:1:2:3:inf:0:pic");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->width, 10);
    EXPECT_EQ(p->height, 0);
    EXPECT_EQ(p->size, 1000);
    EXPECT_EQ(p->contour, 0);
    EXPECT_EQ(p->fillKind, 8);  // an unreadable kind is the plain fill
    EXPECT_EQ(p->firstAlpha, 255);
    EXPECT_EQ(p->lastAlpha, 0);
    EXPECT_EQ(p->opacity, 0);  // not finite
    EXPECT_EQ(p->pictureName, u"pic");
    // A short key: the missing fields read as 0 (the kind as 8), no name.
    auto s = ParseShadowKey(u"Shadow: 5:6");
    ASSERT_TRUE(s);
    EXPECT_EQ(s->width, 5);
    EXPECT_EQ(s->height, 6);
    EXPECT_EQ(s->fillKind, 8);
    EXPECT_EQ(s->pictureName, u"");
    // The space after the colon is required; without it the text is not a shadow key.
    EXPECT_FALSE(ParseShadowKey(u"Shadow:5:6"));
    // Kinds past 8 are 8.
    EXPECT_EQ(ParseShadowKey(u"Shadow: 1:1:1:0:12:0:0:0:0:0:0:0:N\\A")->fillKind, 8);
}

TEST(DecorKeys, ReductionAndNormalisation) {
    struct Case { int w, h, rw, rh, k; };
    // Sides are halved by a right shift k times until the area is at most 700000. 836² = 698896
    // stays as it is, 837² = 700569 halves once to 418, and 2000² needs two halvings. 40000 by 10
    // is halved twice even though its area is already under the limit, so area is not the only
    // test.
    const Case cases[] = {
        {2000, 2000, 500, 500, 2}, {836, 836, 836, 836, 0}, {837, 837, 418, 418, 1},
        {40000, 10, 10000, 2, 2},  {1, 1, 1, 1, 0},         {0, 0, 0, 0, 0},
        {INT32_MAX, INT32_MAX, INT32_MAX >> 22, INT32_MAX >> 22, 22},
    };
    for (const Case& c : cases) {
        int32_t k = -1;
        TPoint r = ReduceShadowSize(c.w, c.h, k);
        EXPECT_EQ(r.x, c.rw) << c.w << "x" << c.h;
        EXPECT_EQ(r.y, c.rh) << c.w << "x" << c.h;
        EXPECT_EQ(k, c.k) << c.w << "x" << c.h;
        EXPECT_LE(int64_t(r.x) * r.y, 700000);
    }
    // Boxes of one aspect share a size of about 40000 pixels.
    for (auto [w, h] : {std::pair{400, 100}, {800, 200}, {40, 10}}) {
        int32_t nw = w, nh = h;
        // Keeps the aspect and scales to about 40000 pixels, so 800 by 200 and 40 by 10 both
        // become 400 by 100. For 100000 by 1, √(40000·100000) ≈ 63245.6 rounds to 63246, and the
        // height stays 1.
        EXPECT_TRUE(NormaliseShadowRect(nw, nh));
        EXPECT_EQ(nw, 400);
        EXPECT_EQ(nh, 100);
    }
    int32_t w = 100000, h = 1;
    EXPECT_TRUE(NormaliseShadowRect(w, h));
    EXPECT_EQ(w, 63246);
    EXPECT_EQ(h, 1);
    for (auto [bw, bh] : {std::pair{100, 0}, {0, 100}, {-5, 10}}) {
        int32_t a = bw, b = bh;
        EXPECT_FALSE(NormaliseShadowRect(a, b));
    }
}

TEST(DecorKeys, PresetMaskKeysReadBack) {
    const TPresetMaskParams cases[] = {
        {1, 0, 0, 100, 50}, {0, 50, 12.5f, 200, 100}, {0, 100, 100, 1, 1}, {7, 0.1f, 33.3f, -4, 0},
    };
    for (const TPresetMaskParams& p : cases) {
        std::u16string key = PresetMaskKey(p);
        auto back = ParsePresetMaskKey(key);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->shape, p.shape);
        EXPECT_EQ(back->softness, p.softness);
        EXPECT_EQ(back->corner, p.corner);
        EXPECT_EQ(back->width, p.width);
        EXPECT_EQ(back->height, p.height);
    }
    // The key puts width and height first, then shape, softness and corner. Unreadable numbers and
    // nan read 0.
    EXPECT_EQ(PresetMaskKey(cases[0]), u"PresetedMask: 100:50:1:0:0");
    auto bad = ParsePresetMaskKey(u"PresetedMask: abc:50:x:nan:");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->width, 0);
    EXPECT_EQ(bad->height, 50);
    EXPECT_EQ(bad->softness, 0);
}

TEST(DecorKeys, BorderKeysReadBack) {
    TBorderParams a;
    a.borderEnabled = true;
    a.borderColour = 0x80FF2010u;
    TBorderParams b;
    b.borderWidth = 0;
    b.cropLeft = 10.5f, b.cropTop = 1, b.cropRight = 2.25f, b.cropBottom = 99;
    b.cropLeftOfWidth = 3, b.cropRightOfWidth = 4.125f;
    for (const TBorderParams& p : {a, b}) {
        // The names include colons, text shaped like another key, and an empty name. The name is
        // the last field, so each comes back whole.
        for (std::u16string name : {u"p.jpg", u"Aspect:4:3:x:y.jpg", u""}) {
            std::u16string key = BorderName(p, name);
            auto back = ParseBorderKey(key);
            ASSERT_TRUE(back);
            const TBorderParams& q = back->params;
            EXPECT_EQ(q.borderEnabled, p.borderEnabled);
            EXPECT_EQ(q.borderWidth, p.borderWidth);
            EXPECT_EQ(q.borderColour, p.borderColour);
            EXPECT_EQ(q.cropLeft, p.cropLeft);
            EXPECT_EQ(q.cropTop, p.cropTop);
            EXPECT_EQ(q.cropRight, p.cropRight);
            EXPECT_EQ(q.cropBottom, p.cropBottom);
            EXPECT_EQ(q.cropLeftOfWidth, p.cropLeftOfWidth);
            EXPECT_EQ(q.cropRightOfWidth, p.cropRightOfWidth);
            EXPECT_EQ(back->pictureName, name);
            EXPECT_EQ(BorderName(q, back->pictureName), key);
        }
    }
    // The flag is set only by a readable non-zero number.
    for (auto [flag, on] : {std::pair{u"1", true}, {u"2", true}, {u"0", false}, {u"x", false}}) {
        std::u16string key = u"PictureWithBorder: 3.4:255:255:255:255:0:0:0:0:-1:-1:" +
                             std::u16string(flag) + u":p.jpg";
        EXPECT_EQ(ParseBorderKey(key)->params.borderEnabled, on);
    }
}

TEST(DecorKeys, AspectKeysReadBack) {
    struct Case { std::u16string key; int a, b; double aspect; std::u16string name; };
    // Aspect keys have no space after the colon. Aspect() is a over b, and gives 0 when b is 0. An
    // unreadable number reads 0, a missing field reads 0 and leaves an empty name, and the name
    // may hold colons and spaces.
    const Case cases[] = {
        {AspectName(u"4:3", u"p.jpg"), 4, 3, 4.0 / 3, u"p.jpg"},
        {u"Aspect:16:0:q.png", 16, 0, 0, u"q.png"},
        {u"Aspect:x:9:Gray: a:b.png", 0, 9, 0, u"Gray: a:b.png"},
        {u"Aspect:4", 4, 0, 0, u""},
    };
    for (const Case& c : cases) {
        auto k = ParseAspectKey(c.key);
        ASSERT_TRUE(k);
        EXPECT_EQ(k->a, c.a);
        EXPECT_EQ(k->b, c.b);
        EXPECT_DOUBLE_EQ(k->Aspect(), c.aspect);
        EXPECT_EQ(k->pictureName, c.name);
    }
}

}  // namespace
}  // namespace vix
