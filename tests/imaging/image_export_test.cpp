/*
 * Checks the PNG writers by reading their files back three ways: libpng's simplified RGBA reader,
 * libpng's plain reader with no transformations, and zlib inflation of the IDAT chunks to see each
 * row's filter byte. It also checks that a write replaces the whole target file and leaves no
 * temporary file behind when it fails. Finally it checks that DecodePictureLevel throws on data
 * that is not a picture.
 */
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/image_export.h"
#include "imaging_test_util.h"
#include "support/scratch.h"

namespace vix {
namespace {

// Reads a PNG with libpng's simplified API as 8-bit RGBA.
std::vector<uint8_t> ReadPng(const std::string& path, int& w, int& h) {
    // The simplified API needs a zeroed struct with its version set before begin_read. On any
    // failure the function returns an empty vector and leaves w and h untouched.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    // The format is set after the header is read, so libpng converts to 8-bit RGBA. PNG_IMAGE_SIZE
    // then gives 4 bytes per pixel.
    img.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
    // A row stride of 0 means the rows are packed.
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
                // Bitmap memory holds B, G, R (and A), so PNG red comes from p[2]. A 24-bit source
                // must come back with alpha 255.
                ASSERT_EQ(q[0], p[2]);
                ASSERT_EQ(q[1], p[1]);
                ASSERT_EQ(q[2], p[0]);
                ASSERT_EQ(q[3], f->BytesPerPixel() == 4 ? p[3] : 255);
            }
    }
    auto b = test::RandomBitmap(2, 2, FormatR8G8B8(), 52);
    EXPECT_THROW(WritePngRgba(*b, dir.File("missing-folder/out.png")), EFileError);
}

// Reads a PNG with libpng's reader as stored: no transformations, so the header says what the
// writer really wrote.
struct StoredPng {
    png_uint_32 width = 0, height = 0;
    // colorType starts at -1 so that a header that was never read cannot pass as colour type 0.
    int bitDepth = 0, colorType = -1;
    std::vector<uint8_t> pixels;  // rows top-down as stored
};

bool ReadStoredPng(const std::string& path, StoredPng& out) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    bool ok = false;
    // libpng longjmps back here on a read error, and ok then stays false.
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_read_info(png, info);
        int interlace, compression, filter;
        png_get_IHDR(png, info, &out.width, &out.height, &out.bitDepth, &out.colorType, &interlace,
                     &compression, &filter);
        const size_t rowBytes = png_get_rowbytes(png, info);
        out.pixels.resize(rowBytes * out.height);
        // With no transformations, rowbytes is the stored row: width times 3 for 8-bit RGB.
        for (png_uint_32 y = 0; y < out.height; ++y)
            png_read_row(png, out.pixels.data() + y * rowBytes, nullptr);
        png_read_end(png, nullptr);
        // Success also requires the absence of a tRNS chunk, so an RGB writer that emits
        // transparency fails the read.
        ok = png_get_valid(png, info, PNG_INFO_tRNS) == 0;  // no transparency chunk either
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return ok;
}

// The filter type byte of each row, read from the inflated image data: what the writer chose.
std::vector<int> RowFilters(const std::string& path, size_t rowBytes, size_t rows) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    std::string idat;
    // After the 8-byte signature, each chunk is a 4-byte big-endian length, a 4-byte type, the
    // data and a 4-byte CRC, hence the 12. All IDAT data is joined into one zlib stream.
    for (size_t at = 8; at + 12 <= file.size();) {
        const auto* p = reinterpret_cast<const uint8_t*>(file.data() + at);
        const size_t length = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
        if (file.compare(at + 4, 4, "IDAT") == 0) idat.append(file, at + 8, length);
        at += 12 + length;
    }
    // Each inflated row is one filter byte followed by rowBytes of pixels; 7×3 RGB gives 22 bytes
    // per row. A failed inflate, or a size other than expected, returns an empty list.
    std::vector<uint8_t> raw(rows * (rowBytes + 1));
    uLongf size = uLongf(raw.size());
    if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef*>(idat.data()),
                   uLong(idat.size())) != Z_OK ||
        size != raw.size())
        return {};
    std::vector<int> filters;
    for (size_t y = 0; y < rows; ++y) filters.push_back(raw[y * (rowBytes + 1)]);
    return filters;
}

// The names in a folder, for checking that no temporary file stays behind.
std::vector<std::string> FolderNames(const std::string& folder) {
    // Sorting makes the comparison with an expected list independent of directory order.
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(ImageExport, RgbPngHoldsThePixelsWithoutAlpha) {
    test::TScratchDir dir{"vix-imaging"};
    struct Case {
        int w, h;
        PixelFormat format;
        TPngRowFilter filter;
    };
    // The cases cover 1×1, a wide 301-pixel row and a tall 2×40 picture with both filters. The
    // A8R8G8B8 sources must lose their alpha in the output.
    for (const Case& c : std::vector<Case>{
             {7, 3, FormatR8G8B8(), TPngRowFilter::Sub},
             {7, 3, FormatR8G8B8(), TPngRowFilter::Up},
             {1, 1, FormatA8R8G8B8(), TPngRowFilter::Sub},
             {301, 5, FormatA8R8G8B8(), TPngRowFilter::Up},
             {2, 40, FormatA8R8G8B8(), TPngRowFilter::Sub},
         }) {
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h) + " " +
                                 c.format->Name() +
                                 (c.filter == TPngRowFilter::Sub ? " sub" : " up");
        auto b = test::RandomBitmap(c.w, c.h, c.format, uint32_t(c.w * 31 + c.h));
        const std::string path = dir.File("frame.png");
        WritePngRgb(*b, path, c.filter);
        StoredPng png;
        ASSERT_TRUE(ReadStoredPng(path, png)) << what;
        EXPECT_EQ(png.bitDepth, 8) << what;
        EXPECT_EQ(png.colorType, PNG_COLOR_TYPE_RGB) << what;
        ASSERT_EQ(png.width, png_uint_32(c.w)) << what;
        ASSERT_EQ(png.height, png_uint_32(c.h)) << what;
        const int bpp = c.format->BytesPerPixel();
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                const uint8_t* p = b->RowAddress(y) + x * bpp;  // memory B, G, R(, A)
                const uint8_t* q = png.pixels.data() + (size_t(y) * c.w + x) * 3;
                ASSERT_TRUE(q[0] == p[2] && q[1] == p[1] && q[2] == p[0])
                    << what << " at " << x << "," << y;
            }
        // Every row after the first (which has no row above it) uses the cheap filter asked for.
        const auto filters = RowFilters(path, size_t(c.w) * 3, size_t(c.h));
        ASSERT_EQ(filters.size(), size_t(c.h)) << what;
        // In PNG, filter type 1 is Sub and 2 is Up.
        const int want = c.filter == TPngRowFilter::Sub ? 1 : 2;
        for (size_t y = 1; y < filters.size(); ++y)
            EXPECT_EQ(filters[y], want) << what << " row " << y;
        // Only frame.png may remain, which shows that no temporary file was left next to it.
        EXPECT_EQ(FolderNames(dir.Path()), std::vector<std::string>{"frame.png"}) << what;
    }
}

TEST(ImageExport, PngWritersReplaceWholeFilesAndLeaveNothingOnFailure) {
    test::TScratchDir dir{"vix-imaging"};
    auto small = test::RandomBitmap(2, 2, FormatR8G8B8(), 7);
    auto large = test::RandomBitmap(64, 64, FormatR8G8B8(), 8);
    const std::string path = dir.File("out.png");
    // The unary plus turns each capture-less lambda into a plain function pointer, so both have
    // one type in the initializer list.
    for (auto write : {+[](const TBitmap&b, const std::string&p) { WritePngRgb(b, p); },
                       +[](const TBitmap&b, const std::string&p) { WritePngRgba(b, p); }}) {
        write(*large, path);
        // Reading back a width of 2 shows that the smaller picture replaced the larger file.
        write(*small, path);  // over an existing, larger file
        StoredPng png;
        ASSERT_TRUE(ReadStoredPng(path, png));
        EXPECT_EQ(png.width, 2u);
        // The target is a folder: the rename fails and the temporary file goes.
        std::filesystem::create_directory(dir.File("taken.png"));
        EXPECT_THROW(write(*small, dir.File("taken.png")), EFileError);
        EXPECT_THROW(write(*small, dir.File("missing-folder/out.png")), EFileError);
        // After both failed writes, only the earlier file and the folder remain.
        EXPECT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"out.png", "taken.png"}));
    }
}

TEST(ImageExport, DecodePictureLevel) {
    // Text with a .jpg name must throw an Exception.
    TStringStream junk("definitely not a picture");
    EXPECT_THROW((void)DecodePictureLevel(junk, u"x.jpg", 0), Exception);
}

}  // namespace
}  // namespace vix
