// Windows bitmaps written by a small independent writer here, from known pixels, decoded back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/stream.h"
#include "imaging/decoders.h"
#include "imaging/image_store.h"
#include "imaging_test_util.h"

namespace vix {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

// Both helpers write little-endian values into a string that must already be long enough, since
// nothing here grows it.
void Put16(std::string& s, size_t at, uint16_t v) { s[at] = char(v), s[at + 1] = char(v >> 8); }
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = char(v >> (8 * i));
}

struct BmpSpec {
    int width, height;  // height < 0: top-down
    int bits;
    // 0 means plain rows; the cases below use 1 for RLE8 and 3 for bit-field masks.
    int compression = 0;
    std::vector<Rgb> palette = {};
    std::vector<uint32_t> masks = {};  // written after the 40-byte header
};

// Assembles a file from per-row payload bytes (file row order).
std::string Assemble(const BmpSpec& s, const std::string& data) {
    const size_t paletteBytes = s.palette.size() * 4, maskBytes = s.masks.size() * 4;
    // Pixel data starts after the 14-byte file header, the 40-byte info header, the masks and then
    // the palette, at 4 bytes per palette entry.
    const size_t offset = 14 + 40 + maskBytes + paletteBytes;
    std::string f(offset, '\0');
    f[0] = 'B', f[1] = 'M';
    // Offset 2 holds the total file size and offset 10 the data offset; the failure cases patch
    // both.
    Put32(f, 2, uint32_t(offset + data.size()));
    Put32(f, 10, uint32_t(offset));
    Put32(f, 14, 40);
    Put32(f, 18, uint32_t(s.width));
    Put32(f, 22, uint32_t(s.height));
    Put16(f, 26, 1);
    Put16(f, 28, uint16_t(s.bits));
    Put32(f, 30, uint32_t(s.compression));
    Put32(f, 34, uint32_t(data.size()));
    // Offset 46 is the used-colour count; the other info fields stay zero from the string's
    // initial fill.
    Put32(f, 46, uint32_t(s.palette.size()));
    size_t at = 54;
    for (uint32_t m : s.masks) Put32(f, at, m), at += 4;
    for (const Rgb& c : s.palette) {
        // Palette entries are stored blue, green, red, and the fourth byte stays zero.
        f[at] = char(c.b), f[at + 1] = char(c.g), f[at + 2] = char(c.r);
        at += 4;
    }
    return f + data;
}

// Packs picture rows (top-down values per pixel) into file rows.
std::string PackRows(const BmpSpec& s, const std::vector<std::vector<uint32_t>>& rows) {
    const int h = std::abs(s.height);
    // Rows are padded to a multiple of 4 bytes. For example, 7 pixels at 24 bits is 168 bits,
    // which rounds up to 192 bits, a stride of 24.
    const size_t stride = ((size_t(s.bits) * s.width + 31) / 32) * 4;
    std::string data(stride * h, '\0');
    for (int m = 0; m < h; ++m) {
        // A positive height stores the picture bottom-up, so file row m takes picture row h - 1 -
        // m; a negative height keeps top-down order.
        const auto& row = rows[size_t(s.height > 0 ? h - 1 - m : m)];
        char* out = data.data() + stride * m;
        for (int x = 0; x < s.width; ++x) {
            const uint32_t v = row[size_t(x)];
            switch (s.bits) {
                // Pixels smaller than a byte are OR-ed in with the leftmost pixel in the high
                // bits, which relies on the data starting zero-filled.
                case 1: out[x / 8] = char(out[x / 8] | (v << (7 - x % 8))); break;
                case 4: out[x / 2] = char(out[x / 2] | (v << (x % 2 ? 0 : 4))); break;
                case 8: out[x] = char(v); break;
                case 16: out[2 * x] = char(v), out[2 * x + 1] = char(v >> 8); break;
                case 24: for (int i = 0; i < 3; ++i) out[3 * x + i] = char(v >> (8 * i)); break;
                case 32: for (int i = 0; i < 4; ++i) out[4 * x + i] = char(v >> (8 * i)); break;
            }
        }
    }
    return data;
}

// The 24-bit view of a decoded picture, through the store as the renderer would ask for it.
std::vector<Rgb> Decode(const std::string& file, const char16_t* name = u"p.bmp") {
    TStringStream s(file);
    RefPtr<TBitmapStore> store = LoadImageStore(s, name);
    // A file that fails to load yields an empty vector, which the failure checks test for.
    if (!store) return {};
    TBitmap* b = store->GetMipLevel(0, FormatR8G8B8(), &TSysBitmap::Class);
    std::vector<Rgb> out;
    for (int y = 0; y < b->Height(); ++y)
        for (int x = 0; x < b->Width(); ++x) {
            const uint8_t* p = b->RowAddress(y) + x * 3;
            // In memory the bytes run blue, green, red, so they are reversed into Rgb.
            out.push_back({p[2], p[1], p[0]});
        }
    return out;
}

// EXPECT_EQ on vectors of Rgb needs this equality.
bool operator==(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

TEST(BmpDecoder, PalettedAndDirectDepths) {
    std::mt19937 rng(31);
    for (int bits : {1, 4, 8, 16, 24, 32}) {
        for (int height : {5, -5}) {
            SCOPED_TRACE("bits " + std::to_string(bits) + " height " + std::to_string(height));
            // A width of 7 leaves padding at the end of every row for each depth except 32 bits.
            BmpSpec s{7, height, bits};
            if (bits <= 8) {
                for (int i = 0; i < (1 << bits); ++i)
                    s.palette.push_back({uint8_t(rng()), uint8_t(rng()), uint8_t(rng())});
            }
            std::vector<std::vector<uint32_t>> rows(5, std::vector<uint32_t>(7));
            std::vector<Rgb> want;
            for (auto& row : rows)
                for (auto& v : row) {
                    v = uint32_t(rng());
                    // Each value is masked to what its depth can hold: a palette index, 15 bits
                    // for 5-5-5, or 24 bits.
                    if (bits <= 8) v &= (1u << bits) - 1;
                    if (bits == 16) v &= 0x7FFF;
                    if (bits == 24) v &= 0xFFFFFF;
                    Rgb c;
                    if (bits <= 8) c = s.palette[v];
                    else if (bits == 16)  // 5-5-5, blue low; widened by x8 as the player does
                        c = {uint8_t(((v >> 10) & 31) * 8), uint8_t(((v >> 5) & 31) * 8),
                             uint8_t((v & 31) * 8)};
                    else
                        c = {uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
                    want.push_back(c);
                }
            // Both row orders must decode to the same top-down picture.
            EXPECT_EQ(Decode(Assemble(s, PackRows(s, rows))), want);
        }
    }
}

TEST(BmpDecoder, SixteenBitFieldsKeepRedRed) {
    struct Case {
        uint32_t green;
        uint16_t red;
        Rgb expect;
    } cases[] = {{0x7E0, 0xF800, {248, 0, 0}}, {0x3E0, 0x7C00, {248, 0, 0}}};
    for (const auto& c : cases) {
        // The first mask is red, chosen to match green: 0x7E0 pairs with red 0xF800 (5-6-5) and
        // 0x3E0 with 0x7C00 (5-5-5). A full 5-bit field widens to 31 x 8 = 248.
        BmpSpec s{2, 1, 16, 3, {}, {c.green == 0x7E0 ? 0xF800u : 0x7C00u, c.green, 0x1F}};
        // a pure red pixel, then a pure blue one
        const auto file = Assemble(s, PackRows(s, {{c.red, 0x1F}}));
        EXPECT_EQ(Decode(file), (std::vector<Rgb>{c.expect, {0, 0, 248}}));
        TStringStream st(file);
        auto bmp = DecodeBmp(st);
        ASSERT_TRUE(bmp);
        // Each mask set is expected to give its matching 16-bit format.
        EXPECT_EQ(bmp->Format(), c.green == 0x7E0 ? FormatR5G6B5() : FormatX1R5G5B5());
    }
    // Masks of 4 bits each match neither layout, so the file does not load and Decode returns
    // nothing.
    BmpSpec odd{2, 1, 16, 3, {}, {0xF00, 0xF0, 0xF}};
    EXPECT_TRUE(Decode(Assemble(odd, PackRows(odd, {{1, 2}}))).empty());
}

TEST(BmpDecoder, Rle8) {
    // The picture is 6 x 4 at 8 bits with compression 1 (RLE8); red equals the index, so every
    // palette entry differs.
    BmpSpec s{6, 4, 8, 1};
    for (int i = 0; i < 256; ++i) s.palette.push_back({uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    // file rows bottom-up: row 0 = run of 6 x 9; row 1 = absolute 3 (1 2 3, padded) + run 3 x 4;
    // row 2: delta right 2 (skipped pixels are index 0), two 7s, end of line; row 3 run 6 x 5.
    const std::string data{
        6, 9, 0, 0,                 // row 0
        0, 3, 1, 2, 3, 0, 3, 4, 0, 0,  // row 1
        0, 2, 2, 0,                 // delta to column 2 of row 2
        2, 7, 0, 0,                 // two 7s, end of line
        6, 5, 0, 1,                 // row 3, end of picture
    };
    auto c = [&](int i) { return s.palette[size_t(i)]; };
    const std::vector<Rgb> want = {
        c(5), c(5), c(5), c(5), c(5), c(5),  // picture row 0 = file row 3
        c(0), c(0), c(7), c(7), c(0), c(0),  // file row 2
        c(1), c(2), c(3), c(4), c(4), c(4),  // file row 1
        c(9), c(9), c(9), c(9), c(9), c(9),  // file row 0
    };
    EXPECT_EQ(Decode(Assemble(s, data)), want);
}

TEST(BmpDecoder, BadFilesFailQuietly) {
    BmpSpec good{4, 3, 24};
    const std::string file = Assemble(good, PackRows(good, std::vector<std::vector<uint32_t>>(
                                                             3, std::vector<uint32_t>(4, 0x123456))));
    // A valid 4 x 3 picture at 24 bits; each case below either alters it or builds its own failing
    // file.
    ASSERT_FALSE(Decode(file).empty());
    // Copies the file with one 32-bit field overwritten, so each such case changes a single header
    // value.
    auto patched = [&](size_t at, uint32_t v) {
        std::string f = file;
        Put32(f, at, v);
        return f;
    };
    // A 4 x 2 RLE8 picture with an all-zero palette, shared by the three RLE cases.
    BmpSpec rle{4, 2, 8, 1, std::vector<Rgb>(256)};
    BmpSpec oddFields{2, 1, 16, 3, {}, {0xF00, 0xF0, 0xF}};
    const struct {
        const char* what;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"truncated rows", file.substr(0, file.size() - 5), kTruncatedData},
        {"short header", file.substr(0, 30), kTruncatedData},
        {"file size beyond the data", patched(2, uint32_t(file.size() + 1)), kTruncatedData},
        {"zero width", patched(18, 0), kBadHeader},
        {"huge width", patched(18, 70000), kSizeOverLimit},
        {"too many pixels", [&] { std::string f = patched(18, 65535); Put32(f, 22, 65535); return f; }(), kSizeOverLimit},
        {"width times bits past 32 bits", patched(18, 0x7FFFFFFF), kSizeOverLimit},
        {"most negative height", patched(22, 0x80000000u), kSizeOverLimit},
        {"data offset past the end", patched(10, 0xFFFFFFF0u), kTruncatedData},
        {"bad compression", patched(30, 7), kUnsupportedCompression},
        {"two bits a pixel", patched(28, 2), kUnsupportedBitDepth},
        {"odd bit fields", Assemble(oddFields, PackRows(oddFields, {{1, 2}})), kUnsupportedBitFields},
        {"RLE run past the picture", Assemble(rle, std::string{9, 1, 0, 1}), kDamagedData},
        {"RLE absolute run past the data", Assemble(rle, std::string{0, 8, 1, 2}), kTruncatedData},
        {"RLE delta past the picture", Assemble(rle, std::string{0, 2, 0, 9, 1, 1}), kDamagedData},
        {"RLE picture far larger than its codes", [&] {
             // The header claims 60000 x 4000 pixels while the codes are two bytes, and the
             // expected reason is kSizeOverLimit.
             BmpSpec big{60000, 4000, 8, 1, std::vector<Rgb>(256)};
             return Assemble(big, std::string{0, 1});
         }(), kSizeOverLimit},
        {"not a bitmap", std::string("GIF89a and more bytes than a header needs........................"), kNotThisFormat},
    };
    for (const auto& c : cases) {
        TStringStream s(c.bytes);
        // Each failing decode must leave the stream where it started, which the last check
        // confirms.
        s.SetPosition(0);
        auto result = DecodeBmp(s);
        EXPECT_FALSE(result) << c.what;
        // A failed result still carries a reason, compared by content with the named constant.
        EXPECT_STREQ(result.Reason(), c.reason) << c.what;
        EXPECT_EQ(s.Position(), 0) << c.what;
    }
}

}  // namespace
}  // namespace vix
