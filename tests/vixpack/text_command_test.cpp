// vixpack text --font: the fonts it reports and the picture it writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "support/scratch.h"
#include "vixpack_cli.h"

namespace vix {
namespace {

struct TRun {
    int code;
    std::string out, err;
};

TRun Vixpack(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = RunVixpack(args, out, err);
    return {code, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// Width and height from a PNG's header.
std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    unsigned char h[24] = {};
    f.read(reinterpret_cast<char*>(h), 24);
    if (std::string(reinterpret_cast<char*>(h + 1), 3) != "PNG") return {0, 0};
    auto be = [&](int o) { return int(h[o]) << 24 | int(h[o + 1]) << 16 | int(h[o + 2]) << 8 | int(h[o + 3]); };
    return {be(16), be(20)};
}

TEST(VixpackText, ReportsTheFontsAndWritesThePicture) {
    test::TScratchDir dir{"vixpack-text"};
    const std::string png = dir.File("h.png");
    TRun r = Vixpack({"text", "--font", "Arial", "Hello^&World", "-o", png});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto lines = Lines(r.out);
    ASSERT_EQ(lines.size(), 2u) << r.out;
    EXPECT_EQ(lines[0].rfind("font: Arial -> Liberation Sans (", 0), 0u) << lines[0];
    EXPECT_NE(lines[0].find("LiberationSans-Regular.ttf) alias"), std::string::npos) << lines[0];
    int w = 0, h = 0;
    ASSERT_EQ(std::sscanf(lines[1].c_str(), "size: %d x %d", &w, &h), 2) << lines[1];
    EXPECT_EQ(PngSize(png), std::make_pair(w, h));
    // Two lines of 96 pixels per em: about two line heights, and wider than tall per line.
    EXPECT_GT(h, 2 * 96);
    EXPECT_LT(h, 2 * 130);
    EXPECT_GT(w, 150);

    // A family that is installed under its own name, a fallback for another script, a style.
    r = Vixpack({"text", "--font", "DejaVu Sans", "--style", "Bold", "A \xE0\xA4\x95", "-o", png});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto more = Lines(r.out);
    ASSERT_EQ(more.size(), 3u) << r.out;
    EXPECT_NE(more[0].find("-> DejaVu Sans ("), std::string::npos);
    EXPECT_NE(more[0].find("DejaVuSans-Bold.ttf) installed"), std::string::npos) << more[0];
    EXPECT_NE(more[1].find("-> Lohit Devanagari ("), std::string::npos) << more[1];
    EXPECT_NE(more[1].find(") fallback"), std::string::npos) << more[1];

    // An unknown family is drawn by a substitute.
    r = Vixpack({"text", "--font", "No Such Family Qzx", "x", "-o", png});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find(") substitute\n"), std::string::npos) << r.out;
}

TEST(VixpackText, UsageErrors) {
    for (auto args : std::vector<std::vector<std::string>>{{"text"},
                                                           {"text", "--font", "Arial", "x"},
                                                           {"text", "--font", "Arial", "-o", "x.png"},
                                                           {"text", "x", "--slide", "0"},
                                                           {"text", "x", "--slide", "1", "--font", "Arial"},
                                                           {"text", "--font", "Arial", "a", "b", "-o", "x.png"}}) {
        TRun r = Vixpack(args);
        EXPECT_EQ(r.code, 2) << args.size();
        EXPECT_NE(r.err.find("vixpack --help"), std::string::npos);
    }
}

}  // namespace
}  // namespace vix
