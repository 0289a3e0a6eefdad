// The picture callback, the proposed names and formats of a save, and printing onto targets.
#include "app/print_slide.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/strings.h"
#include "imaging/image_export.h"
#include "imaging/jpeg_export.h"
#include "shell/print_target.h"
#include "support/scratch.h"

namespace vix {
namespace {

// Builds a w×h picture of 4-byte pixels whose bytes depend on position and seed, with byte 3 set
// to 255 everywhere, so two patterns match only when size and seed match; pixel (2,1) with seed 7
// gets bytes 13, 5, 3, 255.
OwnPtr<TSysBitmap> Pattern(int w, int h, uint32_t seed) {
    OwnPtr<TSysBitmap> b = NewSysBitmap(w, h, FormatA8R8G8B8());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = b->RowAddress(y) + x * 4;
            p[0] = uint8_t(x * 3 + seed), p[1] = uint8_t(y * 5), p[2] = uint8_t(x ^ y), p[3] = 255;
        }
    return b;
}

// A size mismatch returns false before any row is read; only the first three bytes of each pixel
// are compared, so byte 3 never affects the result.
bool SameRgb(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (std::memcmp(a.RowAddress(y) + x * 4, b.RowAddress(y) + x * 4, 3) != 0) return false;
    return true;
}

// RGB of a PNG file through libpng's simplified reader.
std::vector<uint8_t> PngRgb(const std::string& path, int& w, int& h) {
    // The simplified libpng reader requires a zeroed png_image with its version set before
    // begin_read.
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    // On failure an empty vector is returned and w and h are left untouched; the empty result then
    // compares unequal to any non-empty expected RGB.
    if (!png_image_begin_read_from_file(&img, path.c_str())) return {};
    // Asking for PNG_FORMAT_RGB makes libpng deliver 3 bytes per pixel with no alpha, the same
    // layout RgbOf builds; a row stride of 0 lets libpng work the stride out itself.
    img.format = PNG_FORMAT_RGB;
    std::vector<uint8_t> out(PNG_IMAGE_SIZE(img));
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr)) return {};
    w = int(img.width), h = int(img.height);
    return out;
}

// Emits bytes 2, 1, 0 of each 4-byte pixel, row by row with no padding, which is the order the
// tests expect to equal PngRgb's output.
std::vector<uint8_t> RgbOf(const TBitmap& b) {
    std::vector<uint8_t> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x) {
            const uint8_t* p = b.RowAddress(y) + x * 4;
            out.insert(out.end(), {p[2], p[1], p[0]});
        }
    return out;
}

// A 24-bit bottom-up BMP file of the picture's colours.
std::string BmpOf(const TBitmap& b) {
    // Each BMP row holds 3 bytes per pixel rounded up to a multiple of 4: for w = 40 that is 120
    // bytes, for w = 5 it is 15 rounded to 16; the file size is the 54-byte header plus stride ×
    // h, so 40×30 gives 3654.
    const int w = b.Width(), h = b.Height(), stride = (w * 3 + 3) & ~3;
    const uint32_t size = uint32_t(54 + stride * h);
    std::string f(54, '\0');
    // Writes v little-endian into n bytes starting at offset at.
    auto put = [&](size_t at, uint32_t v, int n) {
        for (int i = 0; i < n; ++i) f[at + size_t(i)] = char(v >> (8 * i));
    };
    f[0] = 'B', f[1] = 'M';
    // Header fields: the file size at 2, pixel data offset 54 at 10, info header size 40 at 14,
    // then width and a positive height, which tells BMP readers the rows are stored bottom-up.
    put(2, size, 4), put(10, 54, 4), put(14, 40, 4), put(18, uint32_t(w), 4), put(22, uint32_t(h), 4);
    put(26, 1, 2), put(28, 24, 2);
    // Rows go out from last to first to match the positive height, and each pixel's first three
    // bytes are copied unchanged, with the padding bytes left zero.
    for (int y = h - 1; y >= 0; --y) {
        std::string row(size_t(stride), '\0');
        for (int x = 0; x < w; ++x) std::memcpy(&row[size_t(x) * 3], b.RowAddress(y) + x * 4, 3);
        f += row;
    }
    return f;
}

// A show in memory: slide 1 has a JPEG main picture, slide 2 a BMP one, slide 3 none.
struct TShowFixture {
    test::TScratchDir dir{"vix-print"};
    RefPtr<TMemoryFileSource> source = MakeRef<TMemoryFileSource>();
    OwnPtr<TFileAccessor> accessor;
    OwnPtr<TSysBitmap> bmpPicture = Pattern(40, 30, 7);
    std::string jpegBytes = EncodeJpeg(*Pattern(32, 16, 3));
    TShowFixture() {
        // The JPEG entry has an upper-case extension and the BMP entry sits under a backslash
        // folder; the naming cases below depend on both.
        source->entries[u"photo.JPG"] = jpegBytes;
        source->entries[u"sub\\art.bmp"] = BmpOf(*bmpPicture);
        // The accessor is built only after the entries are filled and is given source.get(), so
        // the fixture keeps the source as a member beside it.
        accessor = MakeOwn<TFileAccessor>(source.get());
    }
    // slide indexes the three names: 0 is the JPEG, 1 the BMP and 2 empty. withFrame adds a newly
    // made 64×36 pattern with seed 9, so tests compare against Pattern(64, 36, 9) and not against
    // the same object.
    TCallBackClass Callback(int slide, bool withFrame) {
        return TCallBackClass(accessor.get(), {u"photo.JPG", u"sub\\art.bmp", u""},
                              withFrame ? OwnPtr<TBitmap>(Pattern(64, 36, 9).release()) : nullptr, slide);
    }
};

TEST(PrintSlide, SlidePictureNamesFollowTheSlideSections) {
    TIniFile project;
    ASSERT_TRUE(project.LoadFromMemory("[Main]\nopt_slidescount=3\n[slide1]\npicture=a.jpg\n[slide3]\npicture=C:\\x\\c.png\n"));
    // The list length follows opt_slidescount, and slide2, which has no section, yields an empty
    // name.
    EXPECT_EQ(SlidePictureNames(project), (std::vector<std::u16string>{u"a.jpg", u"", u"C:\\x\\c.png"}));
}

TEST(PrintSlide, CallbackModes) {
    TShowFixture show;
    struct Case {
        const char* what;
        int slide;
        bool frame;
        TPictureMode mode;
        bool got;
        std::u16string fileName;
    } cases[] = {
        {"JPEG main file: its own bytes", 0, true, TPictureMode::MainFile, true, u"photo.JPG"},
        {"BMP main file: converted, named .png", 1, true, TPictureMode::MainFile, true, u"sub\\art.png"},
        {"no picture value", 2, true, TPictureMode::MainFile, false, u""},
        {"main picture decoded", 1, true, TPictureMode::MainPicture, true, u"sub\\art.bmp"},
        {"no slide", -1, true, TPictureMode::MainPicture, false, u""},
        {"the frame", 2, true, TPictureMode::Frame, true, u""},
        {"no frame", 0, false, TPictureMode::Frame, false, u"photo.JPG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Even a failed Get reports the requested slide index, -1 included; for the "no frame"
        // case the file name is still the slide's picture name, while the frame of slide 2 has an
        // empty one.
        TCallBackClass cb = show.Callback(c.slide, c.frame);
        TPictureResult r;
        EXPECT_EQ(cb.Get(c.mode, r), c.got);
        EXPECT_EQ(r.slideIndex, c.slide);
        EXPECT_EQ(ToUtf8(r.fileName), ToUtf8(c.fileName));
    }
    // After the table, the payloads themselves: main-file bytes must equal the stored JPEG
    // exactly, and the decoded BMP must match its source pattern.
    TPictureResult r;
    TCallBackClass cb = show.Callback(0, true);
    ASSERT_TRUE(cb.Get(TPictureMode::MainFile, r));
    EXPECT_TRUE(r.bytes == show.jpegBytes);
    TCallBackClass cb2 = show.Callback(1, true);
    ASSERT_TRUE(cb2.Get(TPictureMode::MainPicture, r));
    // SameRgb ignores byte 3, which the 24-bit BMP cannot carry.
    EXPECT_TRUE(SameRgb(*r.bitmap, *show.bmpPicture));
}

TEST(PrintSlide, SavesWriteTheEntryBytesOrAPngOfThePicture) {
    TShowFixture show;
    // The JPEG main picture: byte for byte.
    TCallBackClass jpeg = show.Callback(0, true);
    // One plan is reused for every section; each PlanSave call fills it again.
    TSavePlan plan;
    ASSERT_TRUE(PlanSave(jpeg, true, plan));
    EXPECT_TRUE(plan.mainPicture);
    EXPECT_EQ(plan.proposedName, "photo.JPG");
    // WriteSavedPicture returns the path it wrote; for a JPEG main picture it is the given path
    // unchanged.
    EXPECT_EQ(WriteSavedPicture(show.dir.File(plan.proposedName), plan.picture), show.dir.File("photo.JPG"));
    EXPECT_TRUE(show.dir.Read("photo.JPG") == show.jpegBytes);

    // Another main picture: a PNG of its pixels, named after it.
    TCallBackClass png = show.Callback(1, true);
    ASSERT_TRUE(PlanSave(png, true, plan));
    // The folder "sub\" is dropped and the extension becomes .png because the picture is written
    // as PNG.
    EXPECT_EQ(plan.proposedName, "art.png");
    WriteSavedPicture(show.dir.File("art.png"), plan.picture);
    int w = 0, h = 0;
    EXPECT_EQ(PngRgb(show.dir.File("art.png"), w, h), RgbOf(*show.bmpPicture));

    // The box ticked on a slide without a picture, or not ticked: the frame as SlideN.png.
    for (auto [slide, ticked] : {std::pair{2, true}, std::pair{0, false}}) {
        TCallBackClass cb = show.Callback(slide, true);
        // Slide 2 ticked has no main picture, and slide 0 unticked ignores its JPEG, so both fall
        // back to the frame, named Slide3.png and Slide1.png from slide + 1.
        ASSERT_TRUE(PlanSave(cb, ticked, plan));
        EXPECT_FALSE(plan.mainPicture);
        EXPECT_EQ(plan.proposedName, "Slide" + std::to_string(slide + 1) + ".png");
        const std::string written = WriteSavedPicture(show.dir.File(plan.proposedName), plan.picture);
        EXPECT_EQ(PngRgb(written, w, h), RgbOf(*Pattern(64, 36, 9)));
    }
    // No frame and nothing else: nothing to save.
    TCallBackClass none = show.Callback(2, false);
    // Slide 2 without a frame has neither picture nor frame, so no plan is made.
    EXPECT_FALSE(PlanSave(none, true, plan));
}

TEST(PrintSlide, TheBoxTickedWithoutAPicturePrintsTheFrame) {
    TShowFixture show;
    struct Case {
        int slide;
        bool ticked;
        int width;  // of the picture printed
    } cases[] = {{1, true, 40}, {2, true, 64}, {1, false, 64}, {0, true, 32}};
    for (const Case& c : cases) {
        TCallBackClass cb = show.Callback(c.slide, true);
        TPictureResult r;
        // Expected widths: 40 is the decoded BMP (slide 1 ticked), 32 the decoded JPEG (slide 0
        // ticked), and 64 the frame (slide 2 ticked without a picture, or slide 1 unticked).
        ASSERT_TRUE(PictureToPrint(cb, c.ticked, r));
        EXPECT_EQ(r.bitmap->Width(), c.width) << c.slide << " " << c.ticked;
    }
}

TEST(PrintSlide, ProposedNamesKeepOnlyASafeLastPart) {
    struct Case {
        std::u16string picture;
        int slide;
        bool frame;
        const char* name;
    } cases[] = {
        {u"C:\\..\\..\\x.jpg", 0, false, "x.jpg"},
        {u"../../etc/passwd", 4, false, "passwd"},
        {u"a/b\\c.png", 0, false, "c.png"},
        {u"..hidden.jpg", 1, false, "hidden.jpg"},
        {u"...", 2, false, "Slide3"},
        {u"dir\\", 6, false, "Slide7"},
        {u"", 0, false, "Slide1"},
        {u"a\u0007b\u0085c.jpg", 0, false, "abc.jpg"},
        {u"\u00e9t\u00e9.jpg", 0, false, "\xc3\xa9t\xc3\xa9.jpg"},
        {u"photo.jpg", 1, true, "Slide2.png"},
    };
    // The last part is cut at both / and \, leading dots are dropped, an empty or all-dot part
    // falls back to SlideN with N = slide + 1, control characters U+0007 and U+0085 vanish,
    // accented letters stay as UTF-8, and a frame always gets SlideN.png.
    for (const Case& c : cases) EXPECT_EQ(ProposedSaveName(c.picture, c.slide, c.frame), c.name) << ToUtf8(c.picture);
}

TEST(PrintSlide, TheTypedExtensionChoosesTheFormat) {
    struct Case {
        const char* typed;
        TSaveFormat format;
        const char* written;
    } cases[] = {
        {"/t/a.jpg", TSaveFormat::Jpeg, "/t/a.jpg"},   {"/t/a.JPEG", TSaveFormat::Jpeg, "/t/a.JPEG"},
        {"/t/a.jpe", TSaveFormat::Jpeg, "/t/a.jpe"},   {"/t/a.jfif", TSaveFormat::Jpeg, "/t/a.jfif"},
        {"/t/a.png", TSaveFormat::Png, "/t/a.png"},    {"/t/a.PNG", TSaveFormat::Png, "/t/a.PNG"},
        {"/t/a.bmp", TSaveFormat::Png, "/t/a.bmp.png"}, {"/t/a", TSaveFormat::Png, "/t/a.png"},
        {"/t.jpg/a", TSaveFormat::Png, "/t.jpg/a.png"},
    };
    // SaveFormatFor may change path: jpg, jpeg, jpe and jfif keep it as JPEG, png keeps it as PNG,
    // the case of the extension is ignored, and anything else, no extension included, becomes PNG
    // with ".png" appended; only the last part counts, so "/t.jpg/a" gets "/t.jpg/a.png".
    for (const Case& c : cases) {
        std::string path = c.typed;
        EXPECT_EQ(SaveFormatFor(path), c.format) << c.typed;
        EXPECT_EQ(path, c.written);
    }
}

TEST(PrintSlide, PicturesFolderFromUserDirs) {
    test::TScratchDir dir{"vix-dirs"};
    // Writing the .keep file makes home/Bilder exist, the only folder named in the cases that is
    // really there.
    dir.Put("home/Bilder/.keep", "");
    const std::string home = dir.File("home");
    struct Case {
        const char* dirs;  // nullptr: no file
        std::string folder;
    } cases[] = {
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/x\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", home + "/Bilder"},
        {"XDG_PICTURES_DIR=\"$HOME/Missing\"\n", home},
        {"XDG_PICTURES_DIR=\"relative\"\n", home},
        {nullptr, home},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "dirs" + std::to_string(n++);
        if (c.dirs) dir.Put(name, c.dirs);
        // Each case uses its own file name, so an earlier file never answers for a later case; the
        // case with no text writes no file. $HOME is replaced by the given home, and a missing or
        // relative target falls back to home.
        EXPECT_EQ(PicturesFolderFrom(dir.File(name), home), c.folder) << (c.dirs ? c.dirs : "none");
    }
}

TEST(PrintSlide, PrintingGoesStartWriteFinishAndAbortsOnFailure) {
    struct Case {
        int w, h;
        bool fail;
        std::vector<std::string> calls;  // "write" lines without their size
    } cases[] = {
        {1920, 1080, false, {"start Slideshow landscape", "write", "finish"}},
        {600, 800, false, {"start Slideshow portrait", "write", "finish"}},
        {500, 500, false, {"start Slideshow portrait", "write", "finish"}},
        {64, 36, true, {"start Slideshow landscape", "write", "abort"}},
    };
    for (const Case& c : cases) {
        // The recording target logs each call as text; "write" lines carry a size, which is cut
        // off below so the expected lists stay fixed.
        TRecordingPrintTarget target;
        target.failWrite = c.fail;
        std::string error;
        // Orientation follows the picture: 1920×1080 prints landscape, while 600×800 and the
        // square 500×500 print portrait. A failed write leads to abort instead of finish, a false
        // result and a non-empty error.
        EXPECT_EQ(PrintPicture(*Pattern(c.w, c.h, 1), target, error), !c.fail);
        std::vector<std::string> calls;
        for (const std::string& call : target.calls) calls.push_back(call.rfind("write", 0) == 0 ? "write" : call);
        EXPECT_EQ(calls, c.calls);
        EXPECT_EQ(error.empty(), !c.fail);
        if (!c.fail) { EXPECT_EQ(target.document.rfind("%PDF-", 0), 0u); }
    }
    // The file form: a PDF appears; a folder that is not there gives the reason.
    test::TScratchDir dir{"vix-printfile"};
    // The file target writes a real PDF on A4 paper; a folder that does not exist makes the print
    // fail with an error naming the path.
    TFilePrintTarget file(dir.File("out.pdf"), PaperA4());
    std::string error;
    EXPECT_TRUE(PrintPicture(*Pattern(64, 36, 1), file, error)) << error;
    EXPECT_EQ(dir.Read("out.pdf").rfind("%PDF-", 0), 0u);
    TFilePrintTarget missing(dir.File("no/out.pdf"), PaperA4());
    EXPECT_FALSE(PrintPicture(*Pattern(64, 36, 1), missing, error));
    EXPECT_NE(error.find("no/out.pdf"), std::string::npos) << error;
}

}  // namespace
}  // namespace vix
