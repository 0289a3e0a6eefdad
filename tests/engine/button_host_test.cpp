/*
 * Tests that a slide host builds button pictures from a theme folder: each theme names nine parts
 * of one part picture and the host stretches them to the asked size. Every Show keeps its own
 * memory file source, accessor and host, so two shows may use the same theme name with different
 * pictures. Part pixels encode their own coordinates, so output pixels can be traced back to a
 * source position. Malformed button names give nothing and log a line each, and a load stopped by
 * the yield mode is not kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/strings.h"
#include "engine/engine_test_util.h"
#include "engine/slide_host.h"
#include "package/file_accessor.h"
#include "package/load_yield.h"

using namespace vix;
using test::LogCatcher;

namespace {

// A 24-bit BMP whose pixels come from colour(x, y) (0xRRGGBB).
template <class F>
std::string Bmp(int w, int h, F colour) {
    // Each BMP row is padded to a multiple of 4 bytes: a width of 40 gives 120 bytes, a width of 5
    // would give 15 rounded up to 16.
    const int stride = (w * 3 + 3) / 4 * 4;
    // 54 bytes of headers, a 14-byte file header followed by a 40-byte info header, then the rows.
    std::string b(size_t(54 + stride * h), '\0');
    auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    b[0] = 'B', b[1] = 'M';
    put32(2, uint32_t(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    // One plane, 24 bits per pixel.
    b[26] = 1, b[28] = 24;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            // With a positive height, BMP rows run bottom-up, so picture row y sits at row h - 1 -
            // y.
            char* p = &b[size_t(54 + (h - 1 - y) * stride + x * 3)];
            // The bytes go blue, green, red within each pixel.
            p[0] = char(c), p[1] = char(c >> 8), p[2] = char(c >> 16);
        }
    return b;
}

// Both states cut the 40 by 30 picture into corners of 10 by 8, edges and a 20 by 14 centre. The
// hover state's Bottom part names a picture that does not exist.
const char kIni[] =
    "[NormalState]\nLeftTop=p.bmp,0,0,10,8\nTop=p.bmp,10,0,30,8\nRightTop=p.bmp,30,0,40,8\n"
    "Right=p.bmp,30,8,40,22\nRightBottom=p.bmp,30,22,40,30\nBottom=p.bmp,10,22,30,30\n"
    "LeftBottom=p.bmp,0,22,10,30\nLeft=p.bmp,0,8,10,22\nCenter=p.bmp,10,8,30,22\n"
    "[HoverState]\nLeftTop=p.bmp,0,0,10,8\nTop=p.bmp,10,0,30,8\nRightTop=p.bmp,30,0,40,8\n"
    "Right=p.bmp,30,8,40,22\nRightBottom=p.bmp,30,22,40,30\nBottom=gone.bmp,10,22,30,30\n"
    "LeftBottom=p.bmp,0,22,10,30\nLeft=p.bmp,0,8,10,22\nCenter=p.bmp,10,8,30,22\n"
    "[TextParams]\nColor=255,0,0\nFiltering=Nearest\n";

// One show with an "aqua" theme below "Btn" whose part picture has the given base colour.
struct Show {
    explicit Show(uint32_t base) : source(MakeRef<TMemoryFileSource>()) {
        source->entries[u"Btn\\aqua\\btn.ini"] = kIni;
        // Each pixel's value is base + x + 40 * y, so an output pixel tells which source pixel it
        // came from.
        source->entries[u"Btn\\aqua\\p.bmp"] = Bmp(40, 30, [base](int x, int y) { return base + uint32_t(x + y * 40); });
        accessor = MakeOwn<TFileAccessor>(source.get());
        host = std::make_unique<TAccessorSlideHost>(accessor.get());
        host->SetButtonsFolder(u"Btn");
    }
    // The image is converted to A8R8G8B8 first, so a pixel is 4 bytes at x * 4 in its row.
    uint32_t Pixel(TImage& image, int x, int y) {
        OwnPtr<TBitmap> argb = image.GetBitmap()->CloneAs(FormatA8R8G8B8(), &TSysBitmap::Class);
        uint32_t v;
        std::memcpy(&v, argb->RowAddress(y) + size_t(x) * 4, 4);
        return v;
    }
    RefPtr<TMemoryFileSource> source;
    OwnPtr<TFileAccessor> accessor;
    std::unique_ptr<TAccessorSlideHost> host;
};

TEST(ButtonHost, ThemesAndPictures) {
    LogCatcher log;
    Show show(0x100000);
    TButtonTheme t;
    ASSERT_TRUE(show.host->ButtonTheme(u"aqua", t));
    EXPECT_EQ(t.templateWidth, 40);
    EXPECT_EQ(t.templateHeight, 30);
    EXPECT_EQ(t.filtering, 0);
    // The file gives 255,0,0; the theme is expected to hold those components in reverse order.
    EXPECT_EQ(t.captionColour, (TColor3{0, 0, 255}));
    EXPECT_FALSE(show.host->ButtonTheme(u"gone", t));

    OwnPtr<TImage> b = show.host->OpenImage(u"Button: aqua:0:200:0:0:0", 0, 0);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetBitmap()->Width(), 200);
    EXPECT_EQ(b->GetBitmap()->Height(), 30);
    // Output x 100 lies in the stretched centre, and the expected value is source pixel (10, 15),
    // the centre part's first column at that row.
    EXPECT_EQ(show.Pixel(*b, 100, 15), 0xFF000000u | (0x100000 + 10 + 15 * 40));  // the centre column
    // The last 10 output columns are the right corner unstretched, so x 195 maps to source x 30 +
    // 5 = 35.
    EXPECT_EQ(show.Pixel(*b, 195, 3), 0xFF000000u | (0x100000 + 35 + 3 * 40));    // the right corner

    // A missing part gives the error picture, blue behind yellow.
    OwnPtr<TImage> hover = show.host->OpenImage(u"Button: aqua:1:200:0:0:0", 0, 0);
    ASSERT_TRUE(hover);
    // 0xFF0000FF is opaque blue, the background of the error picture.
    EXPECT_EQ(show.Pixel(*hover, 0, 0), 0xFF0000FFu);

    // Names that give nothing, each logged once.
    for (const char16_t* name : {u"Button: aqua:3:200:0:0:0", u"Button: aqua:-1:200:0:0:0", u"Button: aqua:0:0:0:0:0",
                                 u"Button: aqua:0:70000:0:0:0", u"Button: gone:0:100:0:0:0", u"Button: b"})
        EXPECT_FALSE(show.host->DerivedImage(name)) << ToUtf8(name);
    // States 3 and -1 are out of range, width 0 and 70000 are not usable sizes, "gone" is an
    // unknown theme and "Button: b" cannot be read: 2, 2, 1 and 1 lines.
    EXPECT_EQ(log.Count("Button state outside 0-2"), 2);
    EXPECT_EQ(log.Count("Button size not usable"), 2);
    EXPECT_EQ(log.Count("Button theme not found"), 1);
    EXPECT_EQ(log.Count("Button name not readable"), 1);
}

TEST(ButtonHost, EachShowHasItsOwnParts) {
    // Two shows, one theme name, different part pictures: neither sees the other's.
    Show red(0xFF0000), green(0x00FF00);
    OwnPtr<TImage> a = red.host->OpenImage(u"Button: aqua:0:60:0:0:0", 0, 0);
    OwnPtr<TImage> b = green.host->OpenImage(u"Button: aqua:0:60:0:0:0", 0, 0);
    ASSERT_TRUE(a && b);
    // Pixel (0, 0) is source pixel (0, 0), so it shows exactly each show's base colour.
    EXPECT_EQ(red.Pixel(*a, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(green.Pixel(*b, 0, 0), 0xFF00FF00u);
    // The parts went through each show's own picture cache and are let go after assembly.
    EXPECT_EQ(ImageHandleUsers(red.source->SourceNumber(), u"Btn\\aqua\\p.bmp"), 0);
}

// With the yield mode at Stop, the open is abandoned and gives no image. The next request must not
// find a half-made button left in a cache.
TEST(ButtonHost, StoppedButtonIsNotCached) {
    Show show(0x203040);
    SetLoadYieldMode(int32_t(TLoadYieldMode::Stop));
    OwnPtr<TImage> stopped = show.host->OpenImage(u"Button: aqua:0:90:0:0:0", 0, 0);
    SetLoadYieldMode(int32_t(TLoadYieldMode::Off));
    // The stopped request gives nothing ...
    EXPECT_FALSE(stopped);
    // ... and makes the button whole when asked again.
    OwnPtr<TImage> whole = show.host->OpenImage(u"Button: aqua:0:90:0:0:0", 0, 0);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->GetBitmap()->Width(), 90);
    // The expected value is source pixel (10, 15), as in the 200-wide button.
    EXPECT_EQ(show.Pixel(*whole, 50, 15), 0xFF000000u | (0x203040 + 10 + 15 * 40));
}

}  // namespace
