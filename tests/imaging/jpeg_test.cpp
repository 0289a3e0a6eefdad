// JPEG levels compared with djpeg (libjpeg-turbo-progs) run with the same settings; pictures
// made by cjpeg from generated PPM files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "base/stream.h"
#include "imaging/decoders.h"
#include "imaging/image_store.h"
#include "imaging_test_util.h"
#include "support/scratch.h"

namespace vix {
namespace {

using test::Pnm;

// Builds a binary P6 picture in memory, a header and then w*h RGB byte triplets row by row, and
// writes it in one go. The generator is seeded from the caller, so the same seed always gives the
// same bytes.
void WritePpm(const std::string& path, int w, int h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::string data = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // smooth colour fields with some noise, so every block has detail
            data += char(128 + 100 * std::sin(x * 0.21 + y * 0.05) + int(rng() % 20));
            data += char(128 + 90 * std::cos(y * 0.17) + int(rng() % 20));
            // max(1, w - 1) keeps the 1x1 case from dividing by zero, and & 255 wraps the ramp: at
            // x = 63 of 64 and y = 1 the sum is 258, which stores 2.
            data += char((x * 255 / std::max(1, w - 1) + y * 3) & 255);
        }
    WriteStringToFile(path, data);
}

// Each test gets its own scratch folder. Make reuses in.ppm and out.jpg, so a returned path holds
// only the latest picture.
class Jpeg : public ::testing::Test {
protected:
    test::TScratchDir dir{"vix-imaging"};

    // The seed is w * 7 + h, so 64x48 gives 496. The quality is fixed at 85 and the case's cjpeg
    // options are added after it. A failed cjpeg is only an EXPECT, so the path is still returned
    // and the load that follows fails.
    std::string Make(int w, int h, const std::string& cjpegArgs) {
        const std::string ppm = dir.File("in.ppm"), jpg = dir.File("out.jpg");
        WritePpm(ppm, w, h, uint32_t(w * 7 + h));
        EXPECT_EQ(test::Run("cjpeg -quality 85 " + cjpegArgs + " -outfile " + jpg + " " + ppm), 0);
        return jpg;
    }
    // Our level against djpeg's output at the same scale; greyscale output is expanded.
    void CompareLevels(const std::string& jpg, bool grey) {
        RefPtr<TBitmapStore> store =
            LoadImageStore(MakeOwn<TFileStream>(jpg, TFileMode::OpenRead), u"x.JPG");
        ASSERT_TRUE(store);
        // The store reports the file's own format, Y8 or B8G8R8, but every decoded level is
        // checked below as R8G8B8.
        EXPECT_EQ(store->Params().format, grey ? FormatY8() : FormatB8G8R8());
        for (int level = 0; level <= 3; ++level) {
            SCOPED_TRACE("level " + std::to_string(level));
            const std::string ref = dir.File("ref.pnm");
            // Level n is compared with djpeg at scale 1/(1 << n), so levels 0 to 3 map to 1/1
            // through 1/8. ref.pnm is overwritten for each level.
            ASSERT_EQ(test::Run("djpeg -dct fast -nosmooth -scale 1/" + std::to_string(1 << level) +
                                " -pnm -outfile " + ref + " " + jpg),
                      0);
            Pnm p;
            ASSERT_TRUE(test::ReadPnm(ref, p));
            ASSERT_EQ(p.channels, grey ? 1 : 3);
            TBitmap* b = store->GetMipLevel(level);
            ASSERT_EQ(b->Format(), FormatR8G8B8());
            ASSERT_EQ(b->Width(), p.width);
            ASSERT_EQ(b->Height(), p.height);
            int bad = 0;
            for (int y = 0; y < p.height; ++y)
                for (int x = 0; x < p.width; ++x) {
                    // By the naming rule the last-named component is stored first, so byte 2 of an
                    // R8G8B8 pixel is R and byte 0 is B.
                    const uint8_t* o = b->RowAddress(y) + x * 3;
                    const uint8_t* r = p.data.data() + (size_t(y) * p.width + x) * p.channels;
                    // A greyscale PGM has one byte per pixel, which stands for all three colour
                    // channels.
                    const uint8_t R = r[0], G = grey ? r[0] : r[1], B = grey ? r[0] : r[2];
                    // Mismatches are counted, not asserted one by one, so a failure reports how
                    // many pixels differ.
                    bad += o[2] != R || o[1] != G || o[0] != B;
                }
            EXPECT_EQ(bad, 0);
        }
    }
};

// The sizes are not multiples of the block grid that each sampling implies. The cases also cover a
// single pixel, progressive and greyscale coding, and a restart marker after every block row.
TEST_F(Jpeg, LevelsMatchDjpeg) {
    struct Case {
        int w, h;
        const char* args;
        bool grey;
    } cases[] = {
        {64, 48, "-sample 2x2", false},  {37, 23, "-sample 2x2", false},
        {41, 17, "-sample 2x1", false},  {29, 31, "-sample 1x1", false},
        {1, 1, "", false},               {50, 35, "-progressive", false},
        {45, 21, "-grayscale", true},    {33, 64, "-grayscale -progressive", true},
        {130, 9, "-restart 1 -sample 2x2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.args);
        CompareLevels(Make(c.w, c.h, c.args), c.grey);
    }
}

// Orientations 3, 6 and 8 are the EXIF half turn and the two quarter turns. Each stored level must
// equal the unturned decode of the same level, moved by the mapping below.
TEST_F(Jpeg, OrientationTurnsEveryDecodedLevel) {
    const std::string jpg = Make(37, 22, "-sample 2x2");
    const std::string data = ReadFileToString(jpg);
    for (int orientation : {3, 6, 8}) {
        SCOPED_TRACE(orientation);
        // Each orientation loads from a fresh stream over the same bytes.
        TStringStream s(data);
        RefPtr<TBitmapStore> store =
            LoadImageStore(s, u"x.jpg", RotationLookupForOrientation(orientation));
        ASSERT_TRUE(store);
        // The quarter turns swap the sides, so the 37x22 picture is stored 22 wide.
        const bool quarter = orientation != 3;
        EXPECT_EQ(store->Params().width, quarter ? 22 : 37);
        for (int level = 0; level <= 3; ++level) {
            // The unturned level is decoded straight from the buffer to serve as the reference.
            auto plain = DecodeJpegLevel(reinterpret_cast<const uint8_t*>(data.data()), data.size(),
                                         level);
            TBitmap* b = store->GetMipLevel(level);
            const int w = plain->Width(), h = plain->Height();
            ASSERT_EQ(b->Width(), quarter ? h : w);
            for (int y = 0; y < b->Height(); ++y)
                for (int x = 0; x < b->Width(); ++x) {
                    int sx, sy;  // where the turn takes the pixel from
                    if (orientation == 3) sx = w - 1 - x, sy = h - 1 - y;
                    else if (orientation == 6) sx = y, sy = h - 1 - x;
                    else sx = w - 1 - y, sy = x;
                    ASSERT_EQ(std::memcmp(b->RowAddress(y) + x * 3, plain->RowAddress(sy) + sx * 3, 3), 0);
                }
        }
        // Deeper levels are halved from the turned level 3.
        EXPECT_EQ(store->GetMipLevel(4)->Width(), (store->GetMipLevel(3)->Width() + 1) / 2);
    }
}

// Every refused input must leave the stream at position 0. Both LoadImageStore and DecodeJpegImage
// are then run on the same stream from the same start.
TEST_F(Jpeg, CorruptDataFailsWithoutEndingTheProcess) {
    const std::string data = ReadFileToString(Make(40, 30, "-sample 2x2"));
    // A header the decoder cannot use: no store, and the reason.
    const struct {
        std::string bytes;
        const char* reason;
    } cases[] = {
        {data.substr(0, 3), kNotThisFormat},
        {data.substr(0, 40), kBadHeader},
        {std::string("\xFF\xD8\xFF\xC0garbage", 11), kBadHeader},
        {std::string("GIF89a") + data, kNotThisFormat},
    };
    for (const auto& c : cases) {
        TStringStream s(c.bytes);
        EXPECT_FALSE(LoadImageStore(s, u"a.jpg"));
        EXPECT_EQ(s.Position(), 0);
        auto direct = DecodeJpegImage(s, u"a.jpg", {});
        EXPECT_FALSE(direct);
        // The input length is streamed on failure to tell the cases apart.
        EXPECT_STREQ(direct.Reason(), c.reason) << c.bytes.size();
        EXPECT_EQ(s.Position(), 0);
    }
    // Damage after the header: either decoded with libjpeg's recovery or a decode error.
    std::mt19937 rng(5);
    for (int i = 0; i < 30; ++i) {
        std::string d = data;
        // Only bytes from offset 200 onward are overwritten, eight per round, and the same index
        // may be hit twice.
        for (int k = 0; k < 8; ++k) d[200 + rng() % (d.size() - 200)] = char(rng());
        // Every third round also cuts the file in half.
        if (i % 3 == 0) d.resize(d.size() / 2);
        TStringStream s(d);
        RefPtr<TBitmapStore> store = LoadImageStore(s, u"a.jpg");
        // Refusing the file at load is an accepted outcome.
        if (!store) continue;
        for (int level = 0; level <= 3; ++level) {
            // A level may throw EJPEG. Any other exception, or a crash, fails the test.
            try {
                TBitmap* b = store->GetMipLevel(level);
                EXPECT_GT(b->Width(), 0);
            } catch (const EJPEG&) {
            }
        }
    }
}

TEST_F(Jpeg, HeaderClaimingFarMorePixelsThanTheDataRefused) {
    std::string data = ReadFileToString(Make(16, 16, "-sample 1x1"));
    // Patch the frame header (SOF0) to 60000 x 60000 (over the pixel cap), then to 16000 x 16000
    // (under the cap, but far more than a few hundred bytes can code).
    const size_t sof = data.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    data[sof + 5] = char(0xEA), data[sof + 6] = char(0x60);
    data[sof + 7] = char(0xEA), data[sof + 8] = char(0x60);
    TStringStream s(data);
    EXPECT_FALSE(LoadImageStore(s, u"a.jpg"));
    // The same stream s is used again, which relies on the failed load having left it at position
    // 0. The size cap must be reported before any scan data is read.
    EXPECT_STREQ(DecodeJpegImage(s, u"a.jpg", {}).Reason(), kSizeOverLimit);
    data[sof + 5] = char(0x3E), data[sof + 6] = char(0x80);
    data[sof + 7] = char(0x3E), data[sof + 8] = char(0x80);
    TStringStream s2(data);
    EXPECT_FALSE(LoadImageStore(s2, u"a.jpg"));
    // 16000 x 16000 passes the cap, so the refusal has to come from running out of coded data.
    EXPECT_STREQ(DecodeJpegImage(s2, u"a.jpg", {}).Reason(), kTruncatedData);
}

TEST_F(Jpeg, UserAbortEndsQuietly) {
    const std::string data = ReadFileToString(Make(64, 64, "-sample 2x2"));
    // This callback answers false to every progress report, which is a request to stop.
    TProgressCallback stop = [](double) { return false; };
    auto b = DecodeJpegLevel(reinterpret_cast<const uint8_t*>(data.data()), data.size(), 0, &stop);
    ASSERT_TRUE(b);
    // Stopping neither throws nor returns null: a full-width level 0 bitmap still comes back.
    EXPECT_EQ(b->Width(), 64);
}

}  // namespace
}  // namespace vix
