/*
 * Checks the stores behind images. Mip levels are halved lazily and cached, and format conversions
 * are made once and handed out again. A wrapper exposes its direct bitmap, and a cloned image
 * handle shares the store. It also checks that orientation turns the delivered levels without
 * touching the source, how a name's extension is found, and how that extension chooses among
 * registered loaders.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "base/exceptions.h"
#include "base/strings.h"
#include "imaging/halve.h"
#include "imaging/image_store.h"
#include "imaging_test_util.h"

namespace vix {
namespace {

TEST(ImageStore, LevelsAreHalvedCachedAndConvertedOnce) {
    auto src = test::RandomBitmap(5, 3, FormatR8G8B8(), 21);
    // The clone is kept because src is moved into the image.
    auto keep = src->Clone();
    OwnPtr<TImage> img = ImageFromBitmap(std::move(src), u"pic");
    ASSERT_TRUE(img);
    EXPECT_EQ(img->Params().width, 5);
    TBitmap* l1 = img->GetMipLevel(1);
    // The level sizes halve with rounding up: 5×3 becomes 3×2, and width 5→3→2→1 gives level 3 a
    // width of 1.
    EXPECT_EQ(l1->Width(), 3);
    EXPECT_EQ(l1->Height(), 2);
    OwnPtr<TSysBitmap> ref = NewSysBitmap(3, 2, FormatR8G8B8());
    HalveBitmapReference(*keep, *ref);
    EXPECT_TRUE(test::SamePixels(*l1, *ref));
    EXPECT_EQ(img->GetMipLevel(3)->Width(), 1);

    TBitmap* c1 = img->GetMipLevel(0, FormatA8R8G8B8(), &TSysBitmap::Class);
    EXPECT_EQ(c1->Format(), FormatA8R8G8B8());
    // The second request returns the same pointer, so the conversion is cached, not redone.
    EXPECT_EQ(img->GetMipLevel(0, FormatA8R8G8B8(), &TSysBitmap::Class), c1);
    // Level 0 asked for without a format is the image's own bitmap.
    EXPECT_EQ(img->GetMipLevel(0), img->GetBitmap());
    // The direct bitmap behind the wrapper is handed out for a direct class.
    TBitmap* d = img->GetMipLevel(0, nullptr, &TDirectBitmap::Class);
    EXPECT_EQ(d->GetClass(), &TDirectBitmap::Class);
    EXPECT_EQ(d->RowAddress(0), img->GetBitmap()->RowAddress(0));
    // A handle clone shares the store.
    OwnPtr<TImage> other = img->Clone();
    EXPECT_EQ(other->Store(), img->Store());
}

TEST(ImageStore, OrientationTurnsDeliveredLevels) {
    struct Case {
        int orientation;
        int w, h;
    } cases[] = {{1, 4, 3}, {3, 4, 3}, {6, 3, 4}, {8, 3, 4}};
    for (const auto& c : cases) {
        auto src = test::RandomBitmap(4, 3, FormatR8G8B8(), 22);
        auto keep = src->Clone();
        auto wrapper = MakeOwn<TSysDirectWrapper>(MakeOwn<TDirectBitmap>(4, 3, FormatR8G8B8()));
        wrapper->CopyRect({0, 0, 4, 3}, *src, {0, 0});
        // This reference outlives the move of the wrapper into the store, so the source pixels can
        // be checked after turning.
        const TSysBitmap& given = *wrapper;
        auto store = MakeRef<TWrapperBitmapStore>(std::move(wrapper), u"x",
                                                  RotationLookupForOrientation(c.orientation));
        EXPECT_EQ(store->Params().width, c.w);
        EXPECT_EQ(store->Params().height, c.h);
        TBitmap* l0 = store->GetMipLevel(0);
        ASSERT_EQ(l0->Width(), c.w);
        // Pixel (0,0) of the turned picture comes from the corner the turn brings there.
        const int sx = c.orientation == 3 ? 3 : c.orientation == 8 ? 3 : 0;
        const int sy = c.orientation == 3 ? 2 : c.orientation == 6 ? 2 : 0;
        EXPECT_EQ(std::memcmp(l0->RowAddress(0), keep->RowAddress(sy) + sx * 3, 3), 0)
            << c.orientation;
        // The source bitmap is untouched by the half turn (it is not the level's to change).
        EXPECT_TRUE(test::SamePixels(given, *keep));
    }
}

TEST(ImageStore, ExtensionOfTheFileNamePart) {
    struct Case {
        const char16_t *name, *ext;
    } cases[] = {
        {u"a.jpg", u".jpg"},       {u"C:\\x.y\\photo", u""}, {u"dir.v2/photo", u""},
        {u"dir.v2/p.PNG", u".PNG"}, {u"noext", u""},         {u"a.b.c", u".c"},
    };
    for (const auto& c : cases) EXPECT_EQ(ImageExtension(c.name), c.ext) << ToUtf8(c.name);
}

TEST(ImageStore, ExtensionSelectsTheDecoders) {
    // The counter is static so that the capture-less lambda can convert to a plain function
    // without capturing it.
    static int calls;
    calls = 0;
    RegisterImageLoader(
        [](TStream&, const std::u16string&, const TRotationLookup&) -> RefPtr<TBitmapStore> {
            ++calls;
            return nullptr;
        },
        {"*.vixtest", "vixtest2"});
    TStringStream s("not a picture");
    EXPECT_FALSE(LoadImageStore(s, u"a.VIXTEST"));
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(LoadImageStore(s, u"b.vixtest2"));
    EXPECT_EQ(calls, 2);
    // A .jpg name does not reach this loader.
    EXPECT_FALSE(LoadImageStore(s, u"c.jpg"));
    EXPECT_EQ(calls, 2);
    // The name part "none" has no extension, so every loader is tried, this one included.
    EXPECT_FALSE(LoadImageStore(s, u"folder.vixtest/none"));  // no extension: all
    EXPECT_EQ(calls, 3);
    // The stream is back at 0 after the failed attempts.
    EXPECT_EQ(s.Position(), 0);
    // An owned stream is freed even when nothing decodes it (ASan reports a leak otherwise).
    EXPECT_FALSE(LoadImageStore(MakeOwn<TStringStream>("x"), u"d.png"));
    // A missing file gives an empty result rather than an exception.
    EXPECT_FALSE(LoadImageFile("/nonexistent/picture.jpg"));
}

}  // namespace
}  // namespace vix
