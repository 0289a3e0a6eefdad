// The JPEG and PDF writers checked with independent readers: djpeg for JPEG, poppler's pdfinfo,
// pdfimages and pdftoppm for PDF. The file replacement is checked against a write that fails
// half-way (a file size limit stands in for a full disk).
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "imaging/file_replace.h"
#include "imaging/jpeg_export.h"
#include "imaging/pdf_export.h"
#include "imaging_test_util.h"
#include "support/scratch.h"

namespace vix {
namespace {

// The output of a shell command; empty when it failed.
std::string Capture(const std::string& command) {
    // The command runs through the shell and all of its standard output is read. A non-zero exit
    // status turns even collected output into an empty string, so callers cannot tell a failure
    // from empty output.
    std::FILE* p = ::popen(command.c_str(), "r");
    if (!p) return {};
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return ::pclose(p) == 0 ? out : std::string();
}

// The value of a "Key: value" line of pdfinfo's report, blanks trimmed.
std::string InfoField(const std::string& info, const std::string& key) {
    // A key after the first line is found through its preceding newline. A key on the very first
    // line is accepted only when the report starts with it, tested by rfind at position 0.
    // Otherwise start stays npos and the result is empty.
    const size_t at = info.find("\n" + key + ":");
    const size_t start = at == std::string::npos ? (info.rfind(key + ":", 0) == 0 ? 0 : at) : at + 1;
    if (start == std::string::npos) return {};
    // Example: for "Title: Slideshow\nPages:     1\n" and the key Pages, start is 17 and from is
    // 23. The spaces are skipped and "1" is returned. Only leading blanks are skipped.
    size_t from = start + key.size() + 1;
    while (from < info.size() && info[from] == ' ') ++from;
    const size_t end = info.find('\n', from);
    return info.substr(from, end == std::string::npos ? std::string::npos : end - from);
}

bool HaveTool(const char* name) {
    // command -v exits 0 only when the name resolves, and its output is discarded.
    return test::Run(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// Smooth colour ramps with a few hard edges: what a slide looks like to a JPEG coder.
OwnPtr<TSysBitmap> SlideLike(int w, int h, PixelFormat f) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, f);
    const int bpp = b->BytesPerPixel();
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b->RowAddress(y) + x * bpp;
            // Every fourth 16-pixel band (x 0-15, 64-79, and so on) is a flat bar with R 220 and B
            // 30. These give sharp red/blue edges against the ramps beside them.
            const bool bar = (x / 16) % 4 == 0;
            p[0] = uint8_t(bar ? 30 : x * 255 / std::max(1, w - 1));   // B
            p[1] = uint8_t(y * 255 / std::max(1, h - 1));               // G
            p[2] = uint8_t(bar ? 220 : 128);                             // R
            // x is truncated to 8 bits here.
            if (bpp == 4) p[3] = uint8_t(x);                             // alpha: dropped
        }
    return b;
}

// RGB bytes of the bitmap, the order the readers give.
std::vector<uint8_t> RgbOf(const TBitmap& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.RowAddress(y) + x * b.BytesPerPixel();
            // Bytes 2, 1, 0 undo the stored order, since the last-named component comes first. Any
            // fourth byte is skipped.
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
    return out;
}

std::vector<uint8_t> ReadPngRgb(const std::string& path, int& w, int& h) {
    // This uses libpng's simplified API. The read converts any PNG to 8-bit RGB, and a row stride
    // of 0 means tightly packed rows. On failure the result is empty and w and h are left
    // untouched.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
    w = int(img.width), h = int(img.height);
    return out;
}

// The sampling factors of each component in the frame header (0x11 = not subsampled).
std::vector<int> SamplingFactors(const std::string& jpeg) {
    // The walk starts after the SOI marker. Each segment length counts its own two bytes but not
    // the marker, so the next marker sits at i + 2 + length. A byte other than 0xFF where a marker
    // should be ends the search with an empty result.
    for (size_t i = 2; i + 9 < jpeg.size();) {
        if (uint8_t(jpeg[i]) != 0xff) return {};
        const uint8_t marker = uint8_t(jpeg[i + 1]);
        const size_t length = size_t(uint8_t(jpeg[i + 2])) << 8 | uint8_t(jpeg[i + 3]);
        if (marker == 0xc0 || marker == 0xc1 || marker == 0xc2) {
            std::vector<int> out;
            // Past marker, length, precision, height and width (9 bytes) comes the component
            // count. Each component then takes 3 bytes (id, sampling, table), so its sampling byte
            // is at i + 11 + 3c.
            const int n = uint8_t(jpeg[i + 9]);
            for (int c = 0; c < n && i + 11 + 3 * c < jpeg.size(); ++c)
                out.push_back(uint8_t(jpeg[i + 11 + 3 * c]));
            return out;
        }
        i += 2 + length;
    }
    return {};
}

TEST(JpegExport, DjpegReadsThePictureBackCloseToTheOriginal) {
    if (!HaveTool("djpeg")) GTEST_SKIP() << "djpeg is not installed";
    test::TScratchDir dir{"vix-jpeg"};
    struct Case {
        int w, h;
        PixelFormat f;
    } cases[] = {{1, 1, FormatR8G8B8()}, {17, 9, FormatA8R8G8B8()}, {640, 360, FormatR8G8B8()},
                 {333, 500, FormatA8R8G8B8()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        auto b = SlideLike(c.w, c.h, c.f);
        const std::string path = dir.File("out.jpg");
        WriteJpeg(*b, path);
        const std::string bytes = dir.Read("out.jpg");
        // All three components at 0x11 means no component is subsampled.
        EXPECT_EQ(SamplingFactors(bytes), (std::vector<int>{0x11, 0x11, 0x11}));
        ASSERT_EQ(test::Run("djpeg -pnm -outfile " + dir.File("out.ppm") + " " + path), 0);
        test::Pnm pnm;
        ASSERT_TRUE(test::ReadPnm(dir.File("out.ppm"), pnm));
        ASSERT_EQ(pnm.width, c.w);
        ASSERT_EQ(pnm.height, c.h);
        ASSERT_EQ(pnm.channels, 3);
        const std::vector<uint8_t> want = RgbOf(*b);
        double sum = 0;
        int worst = 0;
        // The mean and the worst absolute difference are taken over every R, G and B byte.
        for (size_t i = 0; i < want.size(); ++i) {
            const int d = std::abs(int(want[i]) - int(pnm.data[i]));
            sum += d;
            worst = std::max(worst, d);
        }
        // Quality 92 without subsampling: a small mean error; the hard red/blue edges are
        // where a subsampled coder would go wrong by far more.
        EXPECT_LT(sum / double(want.size()), 2.0);
        EXPECT_LT(worst, 40);
    }
}

TEST(PdfExport, FitKeepsProportionsTouchesTwoSidesAndCentres) {
    struct Case {
        int w, h;
        double pw, ph;
    } cases[] = {{1920, 1080, 841.89, 595.276}, {1080, 1920, 595.276, 841.89},
                 {800, 600, 841.89, 595.276},   {100, 100, 612, 792},
                 {1, 5000, 792, 612},           {5000, 1, 612, 792}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // Worked example: 1920x1080 on 841.89 x 595.276 can only touch the sides. That gives about
        // 841.89 x 473.6 at y ≈ 60.9.
        const TFitRect r = FitPicture(c.w, c.h, c.pw, c.ph);
        EXPECT_NEAR(r.width / r.height, double(c.w) / c.h, 1e-9 * double(c.w) / c.h);
        EXPECT_LE(r.width, c.pw + 1e-9);
        EXPECT_LE(r.height, c.ph + 1e-9);
        EXPECT_TRUE(std::abs(r.width - c.pw) < 1e-9 || std::abs(r.height - c.ph) < 1e-9);
        // Equal margins on both sides give 2x + width equal to the page width.
        EXPECT_NEAR(r.x * 2 + r.width, c.pw, 1e-9);
        EXPECT_NEAR(r.y * 2 + r.height, c.ph, 1e-9);
    }
    // With a zero width, only the returned width is checked, and it must be 0.
    const TFitRect none = FitPicture(0, 10, 100, 100);
    EXPECT_EQ(none.width, 0);
}

TEST(PdfExport, DefaultPaperFollowsThePapersizeFile) {
    test::TScratchDir dir{"vix-paper"};
    struct Case {
        const char* content;  // nullptr: no file
        double width;
    } cases[] = {{nullptr, 595.276}, {"a4\n", 595.276},   {"letter\n", 612}, {"Letter", 612},
                 {"  letter  \n", 612}, {"legal\n", 595.276}, {"", 595.276}};
    int n = 0;
    for (const Case& c : cases) {
        // Each case gets a new file name, so a file written by an earlier case is never read. A
        // nullptr case names a file that is never created.
        const std::string name = "papersize" + std::to_string(n++);
        if (c.content) dir.Put(name, c.content);
        SCOPED_TRACE(c.content ? c.content : "(no file)");
        EXPECT_EQ(DefaultPaper(dir.File(name)).width, c.width);
    }
}

TEST(PdfExport, PopplerSeesOnePageWithThePictureCentred) {
    if (!HaveTool("pdfinfo") || !HaveTool("pdfimages") || !HaveTool("pdftoppm"))
        GTEST_SKIP() << "poppler-utils is not installed";
    test::TScratchDir dir{"vix-pdf"};
    struct Case {
        int w, h;
        TPaperSize paper;
        int pageWidth, pageHeight;  // points, rounded
        const char* paperName;      // pdfinfo's name for the size
    } cases[] = {{1920, 1080, PaperA4(), 842, 595, "A4"},
                 {600, 800, PaperA4(), 595, 842, "A4"},
                 {640, 480, PaperLetter(), 792, 612, "letter"},
                 {50, 50, PaperLetter(), 612, 792, "letter"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The random frame is seeded from its size.
        auto frame = test::RandomBitmap(c.w, c.h, FormatA8R8G8B8(), uint32_t(c.w * 7 + c.h));
        const std::string pdf = dir.File("page.pdf");
        WritePdfPage(*frame, pdf, c.paper);

        const std::string info = Capture("pdfinfo " + pdf);
        EXPECT_EQ(InfoField(info, "Pages"), "1") << info;
        EXPECT_EQ(InfoField(info, "Title"), "Slideshow") << info;
        double pw = 0, ph = 0;
        char name[32] = {};
        // The "Page size" value reads like "841.89 x 595.276 pts (A4)", and %31[^)] takes the name
        // up to the closing parenthesis. The page orientation follows the picture, so 1920x1080 on
        // A4 gives 842 x 595.
        ASSERT_EQ(std::sscanf(InfoField(info, "Page size").c_str(), "%lf x %lf pts (%31[^)])", &pw, &ph, name), 3)
            << info;
        EXPECT_EQ(std::lround(pw), c.pageWidth);
        EXPECT_EQ(std::lround(ph), c.pageHeight);
        EXPECT_EQ(std::string(name), c.paperName);

        // One image at the frame's size, RGB 8 bits, its pixels the frame's.
        const std::string list = Capture("pdfimages -list " + pdf);
        char kind[32] = {}, color[32] = {};
        int page = 0, num = 0, w = 0, h = 0, comp = 0, bpc = 0;
        // pdfimages -list prints a header line and a dashed rule, so the first image row begins
        // after the second newline.
        const size_t second = list.find('\n', list.find('\n') + 1);
        ASSERT_NE(second, std::string::npos) << list;
        // The fields are page, number, type, width, height, colour space, components and bits per
        // component.
        ASSERT_EQ(std::sscanf(list.c_str() + second + 1, "%d %d %31s %d %d %31s %d %d", &page, &num,
                              kind, &w, &h, color, &comp, &bpc),
                  8)
            << list;
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 3) << list;  // header, rule, one image
        EXPECT_EQ(std::string(kind), "image");
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        EXPECT_EQ(std::string(color), "rgb");
        EXPECT_EQ(bpc, 8);
        // The first image is written as img-000.png.
        ASSERT_EQ(test::Run("pdfimages -png " + pdf + " " + dir.File("img")), 0);
        int iw = 0, ih = 0;
        const std::vector<uint8_t> pixels = ReadPngRgb(dir.File("img-000.png"), iw, ih);
        ASSERT_EQ(iw, c.w);
        ASSERT_EQ(ih, c.h);
        // The pixels must match exactly, so any lossy coding of the embedded image would fail
        // here.
        EXPECT_TRUE(pixels == RgbOf(*frame)) << "the embedded image differs from the frame";
    }
}

TEST(PdfExport, RenderedPageShowsThePictureWhereTheFitPutsIt) {
    if (!HaveTool("pdftoppm")) GTEST_SKIP() << "poppler-utils is not installed";
    test::TScratchDir dir{"vix-pdf"};
    // The frame is all black, so the rendered dark region is the placed picture.
    for (auto [w, h] : {std::pair{400, 300}, std::pair{200, 500}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        OwnPtr<TSysBitmap> dark = NewSysBitmap(w, h, FormatR8G8B8());
        for (int y = 0; y < h; ++y) std::memset(dark->RowAddress(y), 0, size_t(w) * 3);
        const std::string pdf = dir.File("dark.pdf");
        WritePdfPage(*dark, pdf, PaperA4());
        // 72 dpi: one pixel per point.
        ASSERT_EQ(test::Run("pdftoppm -r 72 -singlefile " + pdf + " " + dir.File("dark")), 0);
        test::Pnm pnm;
        ASSERT_TRUE(test::ReadPnm(dir.File("dark.ppm"), pnm));
        // left and top start past the far edge and right and bottom start at -1, so the first dark
        // pixel sets all four bounds.
        int left = pnm.width, right = -1, top = pnm.height, bottom = -1;
        for (int y = 0; y < pnm.height; ++y)
            for (int x = 0; x < pnm.width; ++x)
                if (pnm.data[(size_t(y) * pnm.width + x) * 3] < 128) {
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        const TPaperSize page = OrientedFor(PaperA4(), w, h);
        const TFitRect fit = FitPicture(w, h, page.width, page.height);
        EXPECT_EQ(pnm.width > pnm.height, w > h);
        EXPECT_NEAR(left, fit.x, 1.5);
        // right is the index of the last dark column, so the picture's edge is at right + 1.
        EXPECT_NEAR(right + 1, fit.x + fit.width, 1.5);
        EXPECT_NEAR(top, fit.y, 1.5);  // centred: from the top as from the bottom
        EXPECT_NEAR(bottom + 1, fit.y + fit.height, 1.5);
    }
}

TEST(FileReplace, AFailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
    test::TScratchDir dir{"vix-replace"};
    dir.Put("slide.jpg", "old contents");
    auto big = test::RandomBitmap(300, 300, FormatR8G8B8(), 9);  // noise: tens of kilobytes
    // A file size limit makes write fail half-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        WriteJpeg(*big, dir.File("slide.jpg"));
    } catch (const EFileError& e) {
        threw = true;
        // The writer must report the failure as EFileError carrying the system's EFBIG code.
        EXPECT_EQ(e.Code(), EFBIG);
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_DFL);
    EXPECT_TRUE(threw);
    // The failed write must not have touched the existing file.
    EXPECT_EQ(dir.Read("slide.jpg"), "old contents");
    int files = 0;
    // Any entry besides slide.jpg, such as a temporary from the failed write, raises the count
    // above 1.
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path())) ++files;
    EXPECT_EQ(files, 1) << "a temporary was left behind";

    // Success replaces; a missing folder fails before anything is written.
    WriteFileReplacing(dir.File("slide.jpg"), "new");
    EXPECT_EQ(dir.Read("slide.jpg"), "new");
    // A folder that does not exist must give EFileOpenError.
    EXPECT_THROW(WritePdfPage(*big, dir.File("no/such/folder/x.pdf"), PaperA4()), EFileOpenError);
}

}  // namespace
}  // namespace vix
