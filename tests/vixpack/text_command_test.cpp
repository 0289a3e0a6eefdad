// vixpack text --font: the fonts it reports and the picture it writes; vixpack text SHOW and
// vixpack picture on a package with texts.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <set>

#include "base/strings.h"
#include "show/text_key.h"
#include "support/scratch.h"
#include "text/text_layout.h"
#include "text/text_picture.h"
#include "vix_test_paths.h"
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

namespace vix {
namespace {

std::string ReadBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

// A package of three slides: slide 2 holds two texts drawn from installed fonts (one with
// macros), slide 3 one text whose glyphs the package carries ("VectTxt2: " and its glyph
// caches, made by our vectoriser, and an "ExeGUID").
class ShowTexts : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string project =
            "[Main]\r\nopt_slidescount=3\r\nopt_synchpos1=3000\r\nopt_synchpos2=5000\r\nopt_synchpos3=9000\r\n"
            "[Slide1]\r\n"
            "[Slide2]\r\n"
            "object plain:text\r\n  Text=\"Hello^&World\"\r\n  FontName=DejaVu Sans\r\n  BlackBoxSize=300,120\r\nend\r\n"
            "object count:text\r\n  Text=Slide <%SlideIndex%> of <%SlidesCount%>\r\n  BlackBoxSize=400,50\r\nend\r\n"
            "[Slide3]\r\n"
            "object stored:text\r\n  Text=Stored\r\n  FontName=Package Only Font\r\n  BlackBoxSize=200,60\r\nend\r\n";
        WriteBytes(P("Project.vix"), project);
        // The key slide 3's text asks for, and the entries it finds.
        TTextParams params;
        params.fontName = u"Package Only Font";
        storedName = ToUtf8(VectorTextName(BuildTextKey(params, {u"Stored"})));
        TFontCache fonts;
        // The author's font is not installed here: the glyphs come from a stand-in, stored
        // under the author's name.
        OwnPtr<TCachedVectorText> text = Vectorise({u"Package Only Font", 0, kVectoriseSize}, {u"Stored"}, fonts);
        ASSERT_TRUE(text);
        WriteBytes(P("stored.bin"), Bytes(text->Write()));
        std::vector<std::string> args = {"create", "-o", P("show.dat"), "Project.vix=" + P("Project.vix"),
                                         storedName + "=" + P("stored.bin"), "ExeGUID=" + P("guid.txt")};
        WriteBytes(P("guid.txt"), "{7E1C0A52-0000-4000-8000-000000000001}");
        int k = 0;
        std::set<std::u16string> keys;
        for (const auto& line : text->lines)
            for (const TGlyphPointer& g : line) {
                if (!keys.insert(g.fontKey).second) continue;
                const std::string file = P("cache" + std::to_string(k++) + ".bin");
                WriteBytes(file, Bytes(fonts.Find(g.fontKey)->Save()));
                args.push_back(ToUtf8(kGlyphCachePrefix + g.fontKey) + "=" + file);
            }
        TRun r = Vixpack(args);
        ASSERT_EQ(r.code, 0) << r.err;
    }
    std::string P(const std::string& name) const { return dir.Path() + "/" + name; }

    test::TScratchDir dir{"showtexts"};
    std::string storedName;
};

TEST_F(ShowTexts, ListsEveryTextWithItsSourceAndPicture) {
    TRun r = Vixpack({"text", P("show.dat"), "-o", dir.Path()});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> lines = Lines(r.out);
    const auto at = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) - lines.begin();
    };
    ASSERT_LT(at("Slide 3 of 3"), lines.size()) << r.out;
    EXPECT_LT(at("Slide 1 of 3"), at("Slide 2 of 3"));
    EXPECT_LT(at("Slide 2 of 3"), at("text: plain"));
    EXPECT_LT(at("  expanded: Hello^&World"), lines.size()) << r.out;
    EXPECT_LT(at("  expanded: Slide 2 of 3"), lines.size()) << r.out;
    EXPECT_LT(at("  glyphs: installed: DejaVu Sans"), lines.size()) << r.out;
    EXPECT_LT(at("Slide 3 of 3"), at("text: stored"));
    EXPECT_EQ(lines[size_t(at("text: stored")) + 3], "  glyphs: package") << r.out;
    // Each picture written has the size printed for it.
    int pictures = 0;
    for (size_t i = 2; i < lines.size(); ++i) {
        if (lines[i].rfind("  png: ", 0) != 0) continue;
        ++pictures;
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(lines[i - 2].c_str(), "  size: %d x %d", &w, &h), 2) << lines[i - 2];
        EXPECT_EQ(PngSize(lines[i].substr(7)), std::make_pair(w, h));
    }
    EXPECT_EQ(pictures, 3);

    TRun one = Vixpack({"text", P("show.dat"), "--slide", "2"});
    ASSERT_EQ(one.code, 0) << one.err;
    EXPECT_EQ(one.out.find("Slide 1 of 3"), std::string::npos);
    EXPECT_EQ(one.out.rfind("Slide 2 of 3\n", 0), 0u) << one.out;
    EXPECT_EQ(Vixpack({"text", P("show.dat"), "--slide", "4"}).code, 1);
    // Text names are made, not looked for: the check finds nothing missing.
    TRun check = Vixpack({"check", P("show.dat")});
    EXPECT_EQ(check.out, "missing: 0\n");
}

TEST_F(ShowTexts, PictureOfAMissingNameIsThePlaceholder) {
    TRun r = Vixpack({"picture", P("show.dat"), "C:\\Photos\\missing.jpg", "-o", P("missing.png")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Read back by Pillow: yellow lines on blue.
    const std::string counts = [&] {
        std::string out;
        FILE* p = popen(("/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + P("missing.png") +
                         "').convert('RGB'); c = im.getcolors(1 << 20); "
                         "print(sum(n for n, v in c if v == (255, 255, 0)), sum(n for n, v in c if v == (0, 0, 255)))\"")
                            .c_str(),
                        "r");
        char buf[256] = {};
        if (p && fgets(buf, sizeof buf, p)) out = buf;
        if (p) pclose(p);
        return out;
    }();
    int yellow = 0, blue = 0;
    ASSERT_EQ(std::sscanf(counts.c_str(), "%d %d", &yellow, &blue), 2) << counts;
    EXPECT_GT(yellow, 50);
    EXPECT_GT(blue, yellow);
    // A text name works as any other name.
    TRun text = Vixpack({"picture", P("show.dat"), "Text: Arial:1:0:0::1:0:0:0:0:255:\"H<i>\"", "-o", P("t.png")});
    EXPECT_EQ(text.code, 0) << text.err;
    EXPECT_EQ(Vixpack({"picture", P("show.dat"), "x.jpg"}).code, 2);
}

// The package's glyphs draw the same bytes whether or not any font is installed.
TEST_F(ShowTexts, PackageGlyphsDoNotDependOnInstalledFonts) {
    WriteBytes(P("empty.conf"), "<?xml version=\"1.0\"?>\n<fontconfig></fontconfig>\n");
    TTextParams params;
    params.fontName = u"Package Only Font";
    params.scale = 0.75;
    params.red = 40;
    std::string key = ToUtf8(BuildTextKey(params, {u"Stored"}));
    const auto run = [&](const std::string& env, const std::string& png) {
        const std::string command = env + " " VIX_BINARY_DIR "/tools/vixpack/vixpack picture '" + P("show.dat") +
                                    "' '" + key + "' -o '" + png + "' > /dev/null 2>&1";
        return std::system(command.c_str());
    };
    ASSERT_EQ(run("", P("with.png")), 0);
    ASSERT_EQ(run("FONTCONFIG_FILE='" + P("empty.conf") + "' XDG_CACHE_HOME='" + P("cache") + "'", P("without.png")), 0);
    const std::string with = ReadBytes(P("with.png")), without = ReadBytes(P("without.png"));
    ASSERT_FALSE(with.empty());
    EXPECT_EQ(with, without);
    // Without fonts a text the package lacks cannot be drawn: the placeholder's plain
    // background stands in.
    params.fontName = u"DejaVu Sans";
    key = ToUtf8(BuildTextKey(params, {u"Not stored"}));
    ASSERT_EQ(run("FONTCONFIG_FILE='" + P("empty.conf") + "' XDG_CACHE_HOME='" + P("cache") + "'", P("none.png")), 0);
    EXPECT_EQ(PngSize(P("none.png")), std::make_pair(320, 80));
}

}  // namespace
}  // namespace vix
