// Picture containers made by an independent python3 script (zlib from python's standard
// library).
#include <gtest/gtest.h>

#include <cstring>

#include "base/stream.h"
#include "imaging/decoders.h"
#include "imaging/image_store.h"
#include "vix_test_paths.h"
#include "imaging_test_util.h"
#include "support/scratch.h"

namespace vix {
namespace {

class GfxImage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new test::TScratchDir("vix-imaging");
        ASSERT_EQ(test::Run("python3 " VIX_SOURCE_DIR "/tests/imaging/make_kygf.py " + dir->Path()), 0);
    }
    static void TearDownTestSuite() { delete dir; }
    static RefPtr<TBitmapStore> Load(const std::string& name, const char16_t* as = u"pic.kygfx") {
        return LoadImageStore(MakeOwn<TFileStream>(dir->File(name), TFileMode::OpenRead), as);
    }
    static test::TScratchDir* dir;
};
test::TScratchDir* GfxImage::dir = nullptr;

TEST_F(GfxImage, DecodesTheContainedBitmap) {
    const std::string want = ReadFileToString(dir->File("good.bgr"));
    // also reached through ".bmp", the extension such files usually carry
    for (const char16_t* name : {u"pic.kygfx", u"C:\\shows\\PIC.BMP", u"noextension"}) {
        RefPtr<TBitmapStore> store = Load("good.kygfx", name);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Params().width, 7);
        EXPECT_EQ(store->Params().format, FormatA8R8G8B8());
        TBitmap* b = store->GetMipLevel(0, FormatR8G8B8());
        ASSERT_EQ(b->Width(), 7);
        ASSERT_EQ(b->Height(), 5);
        for (int y = 0; y < 5; ++y)
            EXPECT_EQ(std::memcmp(b->RowAddress(y), want.data() + y * 21, 21), 0) << y;
        EXPECT_EQ(store->GetMipLevel(1)->Width(), 4);
    }
}

TEST_F(GfxImage, QuarterTurnsTurnTheContainedBitmap) {
    const std::string want = ReadFileToString(dir->File("good.bgr"));  // 7 × 5, B G R
    for (int orientation : {6, 8}) {
        SCOPED_TRACE(orientation);
        RefPtr<TBitmapStore> store =
            LoadImageStore(MakeOwn<TFileStream>(dir->File("good.kygfx"), TFileMode::OpenRead),
                           u"pic.kygfx", RotationLookupForOrientation(orientation));
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Params().width, 5);
        TBitmap* b = store->GetMipLevel(0, FormatR8G8B8());
        ASSERT_EQ(b->Width(), 5);
        ASSERT_EQ(b->Height(), 7);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 5; ++x) {
                // Clockwise (6): row y of the turn is column y of the picture, read upwards.
                const int sx = orientation == 6 ? y : 6 - y;
                const int sy = orientation == 6 ? 4 - x : x;
                ASSERT_EQ(std::memcmp(b->RowAddress(y) + x * 3, want.data() + sy * 21 + sx * 3, 3), 0)
                    << x << "," << y;
            }
    }
}

TEST_F(GfxImage, DamagedPayloadGivesGreen) {
    struct Case {
        const char* file;
        int w, h;
    } cases[] = {{"badzlib.kygfx", 7, 5},
                 {"truncated.kygfx", 7, 5},
                 {"bomb.kygfx", 2, 2},  // inflation stops at what the picture can need
                 {"othersize.kygfx", 3, 4}};
    for (const auto& c : cases) {
        RefPtr<TBitmapStore> store = Load(c.file);
        ASSERT_TRUE(store) << c.file;
        TBitmap* b = store->GetMipLevel(0, FormatA8R8G8B8());
        ASSERT_EQ(b->Width(), c.w);
        ASSERT_EQ(b->Height(), c.h);
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                uint32_t v;
                std::memcpy(&v, b->RowAddress(y) + x * 4, 4);
                ASSERT_EQ(v, 0xFF00FF00u) << c.file;
            }
    }
}

TEST_F(GfxImage, BadHeadersAreNotPicturesAndSayWhy) {
    const struct {
        const char* file;
        const char* reason;
    } cases[] = {
        {"nowidth.kygfx", kBadHeader},       {"textwidth.kygfx", kBadHeader},
        {"hugewidth.kygfx", kSizeOverLimit}, {"toomany.kygfx", kSizeOverLimit},
        {"shortfield.kygfx", kTruncatedData}, {"good.bgr", kNotThisFormat},
    };
    for (const auto& c : cases) {
        TFileStream s(dir->File(c.file), TFileMode::OpenRead);
        EXPECT_FALSE(LoadImageStore(s, u"x.kygfx")) << c.file;
        EXPECT_EQ(s.Position(), 0) << c.file;
        auto direct = DecodeGfxImage(s, u"x.kygfx", {});
        EXPECT_FALSE(direct) << c.file;
        EXPECT_STREQ(direct.Reason(), c.reason) << c.file;
        EXPECT_EQ(s.Position(), 0) << c.file;
    }
}

}  // namespace
}  // namespace vix
