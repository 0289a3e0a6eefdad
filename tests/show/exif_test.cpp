// The EXIF reader against pictures that Pillow writes and reads (II and MM, with and without
// APP0, ASCII and UNICODE comments, 8-bit texts), and on damaged blocks.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "base/stream.h"
#include "base/strings.h"
#include "show/exif.h"
#include "support/scratch.h"
#include "vix_test_paths.h"

namespace vix {
namespace {

// Runs a shell command and returns all it printed. The result is an empty string when the pipe
// cannot be opened or the command exits nonzero, so a failed fixture script yields no expectations
// rather than partial ones.
std::string Output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    return pclose(p) == 0 ? out : std::string();
}

std::string FromHex(const std::string& hex) {
    std::string s;
    // Reads two hex digits at a time; an odd trailing digit is dropped by the i + 1 < size bound.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) s += char(std::stoi(hex.substr(i, 2), nullptr, 16));
    return s;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Collects only what the reader filled in (non-empty texts, nonzero numbers), so the map can be
// compared whole with the fixture map, which lists only the keys a picture has.
std::map<std::string, std::string> Fields(const TExif& e) {
    std::map<std::string, std::string> m;
    const auto text = [&](const char* key, const std::u16string& v) {
        if (!v.empty()) m[key] = ToUtf8(v);
    };
    text("description", e.description);
    text("make", e.make);
    text("model", e.model);
    text("software", e.software);
    text("datetime", e.dateTime);
    text("artist", e.artist);
    text("copyright", e.copyright);
    text("comment", e.userComment);
    if (e.orientation) m["orientation"] = std::to_string(e.orientation);
    char buf[64];
    // Resolutions become six-decimal strings, so they compare as strings.
    if (e.xResolution) std::snprintf(buf, sizeof buf, "%.6f", e.xResolution), m["xres"] = buf;
    if (e.yResolution) std::snprintf(buf, sizeof buf, "%.6f", e.yResolution), m["yres"] = buf;
    return m;
}

class ExifFixtures : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new test::TScratchDir("exif");
        const std::string listing =
            Output("/usr/bin/python3 " VIX_SOURCE_DIR "/tests/show/make_exif.py " + s_dir->Path());
        std::istringstream lines(listing);
        std::string file, key, hex;
        while (lines >> file >> key >> hex) s_expected[file][key] = key == "exif" ? hex : FromHex(hex);
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    static std::string Bytes(const std::string& file) { return ReadFile(s_dir->Path() + "/" + file); }

    static test::TScratchDir* s_dir;
    static std::map<std::string, std::map<std::string, std::string>> s_expected;
};
test::TScratchDir* ExifFixtures::s_dir = nullptr;
std::map<std::string, std::map<std::string, std::string>> ExifFixtures::s_expected;

TEST_F(ExifFixtures, ReadsAsPillowDoes) {
    // Without the script the map is empty, and the loop below would pass without checking
    // anything.
    ASSERT_GE(s_expected.size(), 6u) << "the python3 fixture script (Pillow) did not run";
    // The structured binding copies each entry, so erasing "exif" from want leaves s_expected
    // intact for the checks after the loop.
    for (auto [file, want] : s_expected) {
        const bool hasExif = want["exif"] == "1";
        want.erase("exif");
        TStringStream stream(Bytes(file));
        TExif e;
        EXPECT_EQ(e.Read(stream), hasExif) << file;
        EXPECT_EQ(Fields(e), want) << file;
    }
    // The fixtures cover what they are meant to.
    EXPECT_EQ(s_expected["mm_app0.jpg"]["comment"], "h\u00e9llo \u2713");
    EXPECT_EQ(s_expected["mm_no_app0.jpg"]["artist"], "Caf\u00e9 \u20ac");
}

// Every cut of a picture reads without harm, and what it reads is what the whole picture gives
// (or nothing).
TEST_F(ExifFixtures, CutPicturesReadPartsOrNothing) {
    for (const char* file : {"ii_app0.jpg", "mm_app0.jpg", "mm_no_app0.jpg"}) {
        const std::string bytes = Bytes(file);
        ASSERT_FALSE(bytes.empty());
        TExif whole;
        ASSERT_TRUE(whole.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
        const auto all = Fields(whole);
        // Cuts cover the first 600 bytes, or fewer for a shorter picture.
        for (size_t n = 0; n < std::min<size_t>(bytes.size(), 600); ++n) {
            TExif part;
            part.Read(reinterpret_cast<const uint8_t*>(bytes.data()), n);
            // all.at throws for a key the whole picture lacks, so a cut that reads an extra field
            // fails as well as one that reads a different value. The return of Read on a cut is
            // not checked.
            for (const auto& [key, value] : Fields(part)) ASSERT_EQ(value, all.at(key)) << file << " cut at " << n;
        }
    }
}

// Hand-made blocks: offsets that leave the APP1 block, oversized counts, directories that
// point at themselves.
TEST(Exif, HostileBlocks) {
    // SOI, APP1 of `len`, "Exif\0\0", little-endian TIFF with the given directory bytes.
    const auto picture = [](std::string tiffBody, int lengthAdjust = 0) {
        std::string tiff = std::string("II*\0\x08\0\0\0", 8) + tiffBody;
        // The APP1 length counts its own two bytes plus "Exif\0\0" and the TIFF data. lengthAdjust
        // shrinks the declared block without removing bytes, and the 64 trailing bytes give reads
        // past the block something to land on.
        const size_t len = 2 + 6 + tiff.size() + lengthAdjust;
        std::string s = "\xFF\xD8\xFF\xE1";
        s += char(len >> 8);
        s += char(len & 0xFF);
        return s + std::string("Exif\0\0", 6) + tiff + std::string(64, 'Z');
    };
    const auto le16 = [](int v) { return std::string{char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    const auto le32 = [](uint32_t v) {
        return std::string{char(v & 0xFF), char(v >> 8 & 0xFF), char(v >> 16 & 0xFF), char(v >> 24 & 0xFF)};
    };
    const auto entry = [&](int tag, int type, uint32_t count, uint32_t value) {
        return le16(tag) + le16(type) + le32(count) + le32(value);
    };
    // A description of 8 characters stored right after a one-entry directory (offset 26).
    const std::string oneText = le16(1) + entry(270, 2, 8, 26) + le32(0) + std::string("Harbour\0", 8);
    // For "directory offset outside", the TIFF data starts at 4 + 2 + 6 = 12, so its directory
    // offset sits at bytes 16 to 19. In the -4 case the declared block ends four bytes early,
    // cutting off the end of "Harbour\0": Read still succeeds but yields no description.
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
        std::string description;
    } cases[] = {
        {"plain", picture(oneText), true, "Harbour"},
        {"value past the block's end", picture(oneText, -4), true, ""},
        {"value offset far away", picture(le16(1) + entry(270, 2, 8, 0xFFFFFFF0u) + le32(0)), true, ""},
        {"count overflowing the size", picture(le16(1) + entry(270, 4, 0x40000001u, 26) + le32(0)), true, ""},
        {"entry table past the block", picture(le16(0xFFFF) + entry(270, 2, 8, 26)), false, ""},
        {"directory offset outside", std::string(picture(oneText)).replace(16, 4, le32(0x7FFFFFFF)), false, ""},
        {"unknown type", picture(le16(1) + entry(270, 99, 8, 26) + le32(0) + std::string("Harbour\0", 8)), true, ""},
        {"not a JPEG", "\x89PNG\r\n\x1a\n" + oneText, false, ""},
        {"no APP1 in reach", "\xFF\xD8" + std::string(2100, '\0') + "\xFF\xE1", false, ""},
    };
    for (const Case& c : cases) {
        TExif e;
        EXPECT_EQ(e.Read(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size()), c.ok) << c.what;
        EXPECT_EQ(ToUtf8(e.description), c.description) << c.what;
    }
    // A sub-directory pointer to the first directory itself is followed once, not forever.
    const std::string loop = le16(2) + entry(270, 2, 8, 38) + entry(0x8769, 4, 1, 8) + le32(0) + std::string("Harbour\0", 8);
    TExif e;
    const std::string bytes = picture(loop);
    EXPECT_TRUE(e.Read(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    EXPECT_EQ(ToUtf8(e.description), "Harbour");
}

}  // namespace
}  // namespace vix
