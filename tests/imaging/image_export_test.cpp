#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

#include "base/stream.h"
#include "imaging/image_export.h"
#include "imaging_test_util.h"
#include "support/scratch.h"

namespace vix {
namespace {

// Reads a PNG with libpng's simplified API as 8-bit RGBA.
std::vector<uint8_t> ReadPng(const std::string& path, int& w, int& h) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
    w = int(img.width), h = int(img.height);
    return out;
}

TEST(ImageExport, PngHoldsThePixelsAsRgba) {
    test::TScratchDir dir{"vix-imaging"};
    for (PixelFormat f : {FormatR8G8B8(), FormatA8R8G8B8()}) {
        auto b = test::RandomBitmap(7, 3, f, 51);
        WritePngRgba(*b, dir.File("out.png"));
        int w = 0, h = 0;
        const auto rgba = ReadPng(dir.File("out.png"), w, h);
        ASSERT_EQ(w, 7);
        ASSERT_EQ(h, 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 7; ++x) {
                const uint8_t* p = b->RowAddress(y) + x * f->BytesPerPixel();
                const uint8_t* q = rgba.data() + (y * 7 + x) * 4;
                ASSERT_EQ(q[0], p[2]);
                ASSERT_EQ(q[1], p[1]);
                ASSERT_EQ(q[2], p[0]);
                ASSERT_EQ(q[3], f->BytesPerPixel() == 4 ? p[3] : 255);
            }
    }
    auto b = test::RandomBitmap(2, 2, FormatR8G8B8(), 52);
    EXPECT_THROW(WritePngRgba(*b, dir.File("missing-folder/out.png")), EFileError);
}

TEST(ImageExport, DecodePictureLevel) {
    TStringStream junk("definitely not a picture");
    EXPECT_THROW((void)DecodePictureLevel(junk, u"x.jpg", 0), Exception);
}

}  // namespace
}  // namespace vix
