// Text pictures from "Text: " names: stored glyphs and installed fonts give the same picture,
// damaged entries fall back to installed fonts, a stopped picture is not cached, and the
// placeholder painter writes its lines yellow on blue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "base/strings.h"
#include "package/file_accessor.h"
#include "package/load_yield.h"
#include "text/text_layout.h"
#include "text/text_picture.h"
#include "text/text_producer.h"

namespace vix {
namespace {

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// The entries a package would carry for a key: its stored text and the glyph caches it names,
// made by our vectoriser into the package's font cache (one per package: a font's cache holds
// the glyphs of every text).
void StoreText(TMemoryFileSource& source, const std::u16string& key, TFontCache& fonts) {
    TTextParams p;
    std::vector<std::u16string> lines;
    ASSERT_TRUE(ParseTextKey(key, p, lines));
    OwnPtr<TCachedVectorText> text = Vectorise({p.fontName, p.style, kVectoriseSize}, lines, fonts);
    ASSERT_TRUE(text);
    source.entries[VectorTextName(key)] = Bytes(text->Write());
    for (const auto& line : text->lines)
        for (const TGlyphPointer& g : line) {
            RefPtr<TGlyphCache> cache = fonts.Find(g.fontKey);
            ASSERT_TRUE(cache);
            source.entries[kGlyphCachePrefix + g.fontKey] = Bytes(cache->Save());
        }
}

std::function<OwnPtr<TStream>(std::u16string_view)> Opener(TMemoryFileSource& s) {
    return [&s](std::u16string_view name) { return s.OpenFile(name); };
}

std::vector<uint8_t> Pixels(TImage& image) {
    TBitmap* b = image.GetBitmap();
    std::vector<uint8_t> out;
    for (int y = 0; y < b->Height(); ++y)
        out.insert(out.end(), b->RowAddress(y), b->RowAddress(y) + 4 * b->Width());
    return out;
}

std::u16string Key(std::vector<std::u16string> lines, uint8_t style = 0, uint8_t align = 1,
                   double scale = 0.5) {
    TTextParams p;
    p.fontName = u"DejaVu Sans";
    p.style = style;
    p.alignment = align;
    p.scale = scale;
    p.red = 200, p.green = 10, p.blue = 30, p.alpha = 255;
    return BuildTextKey(p, lines);
}

TEST(TextPicture, StoredGlyphsGiveTheInstalledFontsPicture) {
    struct Case {
        std::u16string key;
        size_t lines;
    } cases[] = {
        {Key({u"Hello", u"World"}), 2},
        {Key({u"Quick fox"}, kStyleUnderline | kStyleBold, 2, 0.3), 1},
        {Key({u"a", u"wide line", u""}, kStyleStrikeOut, 0, 1.25), 3},
    };
    for (const Case& c : cases) {
        PackageFontCache().SetIdentity(u"stored " + c.key);
        TMemoryFileSource package;
        TFontCache fonts;
        StoreText(package, c.key, fonts);
        TTextPicture stored = MakeTextPicture(c.key, Opener(package), {});
        TMemoryFileSource empty;
        TTextPicture installed = MakeTextPicture(c.key, Opener(empty), {});
        ASSERT_TRUE(stored.image && installed.image) << ToUtf8(c.key);
        EXPECT_TRUE(stored.source.package);
        EXPECT_FALSE(installed.source.package);
        EXPECT_EQ(installed.source.family, "DejaVu Sans");
        EXPECT_EQ(Pixels(*stored.image), Pixels(*installed.image)) << ToUtf8(c.key);
        EXPECT_EQ(stored.image->Params().name, c.key);

        // The line rectangles travel with the picture, inside it.
        TRectListTag* tag = stored.image->Store()->FindTag<TRectListTag>();
        ASSERT_TRUE(tag);
        ASSERT_EQ(tag->rects.size(), c.lines);
        const TImageParams& size = stored.image->Params();
        for (const TRect& r : tag->rects) {
            EXPECT_GE(r.left, 0);
            EXPECT_LE(r.right, size.width);
        }
        // Ink is the text colour; the rest is clear.
        const std::vector<uint8_t> px = Pixels(*stored.image);
        size_t ink = 0;
        for (size_t i = 0; i < px.size(); i += 4) {
            if (px[i + 3] == 0) continue;
            ++ink;
            // Straight alpha: within the blend's rounding where ink overlaps (a glyph under an
            // underline), and within the rounding of a faint pixel's colour.
            const int slack = 255 / px[i + 3] + 1;
            ASSERT_NEAR(px[i + 2], 200, slack);
            ASSERT_NEAR(px[i + 1], 10, slack);
            ASSERT_NEAR(px[i], 30, slack);
        }
        EXPECT_GT(ink, 0u);

        // The measure at scale 1 matches the picture made at scale 1.
        TTextMeasure m;
        ASSERT_TRUE(MeasureTextKey(c.key, Opener(package), m));
        TTextParams p;
        std::vector<std::u16string> lines;
        ASSERT_TRUE(ParseTextKey(c.key, p, lines));
        p.scale = 1;
        TTextPicture one = MakeTextPicture(BuildTextKey(p, lines), Opener(package), {});
        ASSERT_TRUE(one.image);
        EXPECT_EQ(m.width, float(one.image->Params().width));
        EXPECT_EQ(m.height, float(one.image->Params().height));
        EXPECT_FLOAT_EQ(m.emPixels, 96.0f);
    }
}

// Damage in stored entries: the text is made from installed fonts instead, the same picture.
TEST(TextPicture, DamagedEntriesFallBackToInstalledFonts) {
    const std::u16string key = Key({u"Damage"});
    TMemoryFileSource empty;
    TTextPicture want = MakeTextPicture(key, Opener(empty), {});
    ASSERT_TRUE(want.image);
    const char* what[] = {"glyph cache missing", "glyph cache cut", "stored text cut", "glyph missing"};
    for (int k = 0; k < 4; ++k) {
        PackageFontCache().SetIdentity(u"damage " + AsciiToU16(what[k]));
        TMemoryFileSource package;
        TFontCache fonts;
        StoreText(package, key, fonts);
        auto cacheEntry = std::find_if(package.entries.begin(), package.entries.end(), [](const auto& e) {
            return e.first.rfind(kGlyphCachePrefix, 0) == 0;
        });
        ASSERT_NE(cacheEntry, package.entries.end());
        if (k == 0) package.entries.erase(cacheEntry);
        if (k == 1) cacheEntry->second.resize(cacheEntry->second.size() / 2);
        if (k == 2) {
            std::string& t = package.entries[VectorTextName(key)];
            t.resize(t.size() - 3);
        }
        if (k == 3) {
            // A cache of the right key holding no glyph.
            auto blank = MakeRef<TGlyphCache>(cacheEntry->first.substr(std::u16string(kGlyphCachePrefix).size()));
            cacheEntry->second = Bytes(blank->Save());
        }
        TTextPicture got = MakeTextPicture(key, Opener(package), {});
        ASSERT_TRUE(got.image) << what[k];
        EXPECT_FALSE(got.source.package) << what[k];
        EXPECT_EQ(Pixels(*got.image), Pixels(*want.image)) << what[k];
    }
}

// A glyph cache is read once per identity, however many texts name it.
TEST(TextPicture, GlyphCachesAreReadOncePerIdentity) {
    PackageFontCache().SetIdentity(u"{once}");
    TMemoryFileSource package;
    const std::u16string a = Key({u"One"}), b = Key({u"Two"});
    TFontCache fonts;
    StoreText(package, a, fonts);
    StoreText(package, b, fonts);
    ASSERT_TRUE(MakeTextPicture(a, Opener(package), {}).source.package);
    ASSERT_TRUE(MakeTextPicture(b, Opener(package), {}).source.package);
    for (const auto& [name, count] : package.opened)
        if (name.rfind(kGlyphCachePrefix, 0) == 0) { EXPECT_EQ(count, 1) << ToUtf8(name); }
}

TEST(TextPicture, StoppedPictureIsNotCached) {
    auto source = MakeRef<TMemoryFileSource>();
    TFileAccessor accessor(source.get());
    TTextPictureMaker maker(accessor);
    OwnPtr<TCallbackHandle> provider = RegisterImageProvider(
        source.get(), [&maker](TFileSource&, const std::u16string& name) { return maker(name); });
    const std::u16string key = Key({u"Stop", u"here"});
    SetLoadYieldMode(int32_t(TLoadYieldMode::Stop));
    OwnPtr<TPackageImage> stopped = accessor.OpenImage(key);
    SetLoadYieldMode(int32_t(TLoadYieldMode::Off));
    EXPECT_FALSE(stopped);
    OwnPtr<TPackageImage> whole = accessor.OpenImage(key);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->Store()->FindTag<TRectListTag>()->rects.size(), 2u);
    // Names that are not texts pass to the package (and here to the placeholder).
    EXPECT_FALSE(maker(u"Shadow: x"));
}

TEST(TextPicture, PlaceholderIsYellowOnBlue) {
    const TPlaceholderText text = PlaceholderText(kImageNotFoundText, u"C:\\Photos\\missing.jpg");
    OwnPtr<TImage> p = PaintPlaceholder(text);
    ASSERT_TRUE(p);
    const std::vector<uint8_t> px = Pixels(*p);
    size_t yellow = 0, blue = 0;
    for (size_t i = 0; i < px.size(); i += 4) {
        ASSERT_EQ(px[i + 3], 255);                       // opaque everywhere
        ASSERT_NEAR(px[i + 0] + px[i + 1], 255, 1) << i;  // between blue and yellow
        ASSERT_EQ(px[i + 1], px[i + 2]);
        yellow += px[i + 1] == 255;
        blue += px[i] == 255;
    }
    EXPECT_GT(yellow, 100u);
    EXPECT_GT(blue, yellow);
    // Four lines at a quarter of the size texts are made at: a line is a quarter of the
    // font's line height, so the picture is about one font line high.
    OwnPtr<TSimpleVectorText> probe = TSimpleVectorText::Make({u"Arial", 0, kVectoriseSize}, {u"x"});
    ASSERT_TRUE(probe);
    const int32_t line = probe->metrics.ascent + probe->metrics.descent;
    EXPECT_NEAR(p->Params().height, line, line * 0.2);
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

// Sizes meet the picture caps before anything is painted: such keys give no picture.
TEST(TextPicture, KeysPastThePictureCapsGiveNone) {
    const auto key = [](const char16_t* scale) {
        return std::u16string(u"Text: Arial:") + scale + u":0:0::1:0:0:0:0:255:\"W\"";
    };
    for (const char16_t* scale : {u"1e30", u"100000", u"3e38"}) {
        TTextPicture p = MakeTextPicture(key(scale), {}, {});
        EXPECT_FALSE(p.image) << ToUtf8(scale);
        EXPECT_FALSE(p.stopped);
    }
    // Past a single float's range a scale is not finite: it reads 1.
    TTextPicture one = MakeTextPicture(key(u"1"), {}, {}), huge = MakeTextPicture(key(u"1e300"), {}, {});
    ASSERT_TRUE(one.image && huge.image);
    EXPECT_EQ(huge.image->Params().width, one.image->Params().width);
    // And a stopped picture is reported as such, without a picture.
    TTextPicture stopped = MakeTextPicture(u"Text: Arial:1:0:0::1:0:0:0:0:255:\"W\"", {}, [] { return false; });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_FALSE(stopped.image);
}

}  // namespace
}  // namespace vix

namespace vix {
namespace {

// Two threads make stored texts while a third keeps changing the package's identity: every
// picture is whole and right (a cache dropped half-way sends the text to installed fonts, which
// draw the same glyphs here). Built with ThreadSanitizer too.
TEST(TextPicture, ThreadsAndAnIdentityChange) {
    TMemoryFileSource package;
    TFontCache fonts;
    const std::u16string keys[2] = {Key({u"Thread one"}), Key({u"Thread two", u"second"}, kStyleItalic)};
    for (const std::u16string& k : keys) StoreText(package, k, fonts);
    std::vector<uint8_t> want[2];
    for (int t = 0; t < 2; ++t) {
        TMemoryFileSource empty;
        want[t] = Pixels(*MakeTextPicture(keys[t], Opener(empty), {}).image);
    }
    // The source's counters are not for threads: each maker opens through a copy.
    const auto entries = package.entries;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    auto maker = [&](int t) {
        auto own = MakeRef<TMemoryFileSource>();
        own->entries = entries;
        for (int i = 0; i < 8; ++i) {
            TTextPicture p = MakeTextPicture(keys[t], Opener(*own), {});
            if (!p.image || Pixels(*p.image) != want[t]) ++wrong;
        }
    };
    std::thread identity([&] {
        for (int i = 0; !done; ++i) {
            PackageFontCache().SetIdentity(i % 2 ? u"{thread A}" : u"{thread B}");
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::thread a(maker, 0), b(maker, 1);
    a.join();
    b.join();
    done = true;
    identity.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace vix
