// `vixpack check` and `vixpack picture` on a show with button themes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "package/package_writer.h"
#include "support/scratch.h"
#include "vixpack_cli.h"

namespace vix {
namespace {

// A w × h 24-bit bottom-up Windows bitmap of one grey.
std::string GreyBmp(int w, int h, uint8_t grey) {
    // Each row is padded to a multiple of 4 bytes: a width of 40 gives 120 bytes, already aligned,
    // while a width of 37 would give 111 bytes padded to 112.
    const int stride = (w * 3 + 3) / 4 * 4;
    std::string b = "BM";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { b += char(v), b += char(v >> 8); };
    // File header: the total size is the 54 header bytes (14 for the file header, 40 for the info
    // header) plus the pixel rows, then a reserved zero and the offset of the pixels, 54.
    u32(uint32_t(54 + stride * h)), u32(0), u32(54);
    // Info header: its own size of 40, the width, a positive height (rows stored bottom-up), one
    // plane, 24 bits, no compression, an image size of 0, 2835 pixels per metre each way, and no
    // palette counts.
    u32(40), u32(uint32_t(w)), u32(uint32_t(h)), u16(1), u16(24), u32(0), u32(0), u32(2835), u32(2835), u32(0), u32(0);
    for (int y = 0; y < h; ++y) {
        // Every row is the same grey, so the bottom-up order cannot change the picture.
        b += std::string(size_t(w * 3), char(grey));
        b += std::string(size_t(stride - w * 3), '\0');
    }
    return b;
}

// A 40 × 30 theme; the pressed state's centre names a picture the show lacks.
std::string ThemeIni() {
    std::string ini;
    // The nine rectangles tile the whole 40 × 30 theme: corners of 10 × 8, edges between them, and
    // a centre spanning 10..30 by 8..22.
    const char* const rects[9][2] = {{"LeftTop", "0,0,10,8"},      {"Top", "10,0,30,8"},     {"RightTop", "30,0,40,8"},
                                     {"Right", "30,8,40,22"},      {"RightBottom", "30,22,40,30"},
                                     {"Bottom", "10,22,30,30"},    {"LeftBottom", "0,22,10,30"},
                                     {"Left", "0,8,10,22"},        {"Center", "10,8,30,22"}};
    for (const char* state : {"NormalState", "HoverState", "ClickState"}) {
        ini += std::string("[") + state + "]\r\n";
        for (auto& r : rects) {
            // Only the pressed state's centre names gone.bmp, which SetUp never packs, so exactly
            // one part picture is missing.
            const bool gone = std::string(state) == "ClickState" && std::string(r[0]) == "Center";
            ini += std::string(r[0]) + "=" + (gone ? "gone.bmp," : "part.bmp,") + r[1] + "\r\n";
        }
    }
    return ini;
}

// The buttons name their themes as "AQUA" and "Glass", while the package holds only Btn\aqua
// entries; the expected check output depends on that difference in case.
const char kProject[] =
    "[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=3000\r\nPathToButtons=Btn\r\n"
    "[Slide1]\r\n"
    "object a:button\r\n  Theme=AQUA\r\n  Text=OK\r\nend\r\n"
    "object b:button\r\n  Theme=Glass\r\n  Text=Next\r\nend\r\n";

class ButtonCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fresh package is built for each test in its own scratch directory; the bitmap is
        // stored uncompressed and the text entries are deflated.
        TPackageWriter w(P("show.dat"));
        w.AddData("Project.vix", kProject, TPackMethod::Deflated);
        w.AddData("Btn\\aqua\\btn.ini", ThemeIni(), TPackMethod::Deflated);
        w.AddData("Btn\\aqua\\part.bmp", GreyBmp(40, 30, 0x80), TPackMethod::Stored);
        w.Finish(TPackageForm::Separate);
    }
    std::string P(const std::string& rel) const { return m_dir.File(rel); }
    // Captures standard output and standard error into the fixture's fields so that assertions and
    // failure messages can read them after the call.
    int Run(const std::vector<std::string>& args) {
        std::ostringstream o, e;
        int code = RunVixpack(args, o, e);
        out = o.str();
        err = e.str();
        return code;
    }
    test::TScratchDir m_dir{"vixpack-buttons"};
    std::string out, err;
};

TEST_F(ButtonCommandTest, CheckListsMissingThemeFilesAndParts) {
    // An exit code of 1 goes with two missing entries being listed.
    EXPECT_EQ(Run({"check", P("show.dat")}), 1) << err;
    // "Glass" has no description (its buttons use "aqua"); "aqua" lacks one part picture.
    EXPECT_EQ(out, "Btn\\AQUA\\gone.bmp\nBtn\\Glass\\btn.ini\nmissing: 2\n");
}

TEST_F(ButtonCommandTest, PictureMakesTheButton) {
    const std::string png = P("b.png");
    // The height of 30 in the expected output matches the 30-row theme parts.
    ASSERT_EQ(Run({"picture", P("show.dat"), "Button: aqua:1:200:0:0:0", "-o", png}), 0) << err;
    EXPECT_EQ(out, "size: 200 x 30\n");
    // The PNG's own header says so too (IHDR width and height, big-endian).
    std::ifstream f(png, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_GE(bytes.size(), 24u);
    auto be32 = [&](size_t at) {
        return uint32_t(uint8_t(bytes[at])) << 24 | uint32_t(uint8_t(bytes[at + 1])) << 16 |
               uint32_t(uint8_t(bytes[at + 2])) << 8 | uint8_t(bytes[at + 3]);
    };
    // A PNG starts with an 8-byte signature and the IHDR chunk's 4-byte length, so the chunk type
    // sits at 12 and the width and height at 16 and 20.
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    EXPECT_EQ(be32(16), 200u);
    EXPECT_EQ(be32(20), 30u);
    // A state the themes do not have gives no button: the accessor's placeholder shows.
    Run({"picture", P("show.dat"), "Button: aqua:5:200:0:0:0", "-o", P("c.png")});
    EXPECT_EQ(out.find("size: 200 x 30"), std::string::npos) << out;
}

}  // namespace
}  // namespace vix
