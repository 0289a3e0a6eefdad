// `vixpack info --slides`, `vixpack check` and picture decoding.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "base/stream.h"
#include "package/package_writer.h"
#include "show_commands.h"
#include "support/scratch.h"
#include "vixpack_cli.h"

namespace vix {
namespace {

// Three slides ending at 3000, 5000 and 9000 ms, with slide 2 having its own 1500 ms effect (class
// 4, type 2) and a loop end action. Two pictures exist beside the project only under shorter tails
// and other letter case. gone.jpg and missing-back.png exist nowhere.
const char kProject[] =
    "[Main]\r\n"
    "opt_slidescount=3\r\n"
    "opt_synchpos1=3000\r\n"
    "opt_synchpos2=5000\r\n"
    "opt_synchpos3=9000\r\n"
    "opt_manualshow=1\r\n"
    "[Slide1]\r\n"
    "object pic:image\r\n"
    "  ImageName=C:\\Users\\ann\\Pictures\\IMG_0001.JPG\r\n"
    "end\r\n"
    "object sep:image\r\n"
    "  ImageName=D:\\show\\sub\\photo.jpeg\r\n"
    "  Processing=Sepia\r\n"
    "end\r\n"
    "[Slide2]\r\n"
    "UsePersonal=1\r\n"
    "Pers_Effect=1\r\n"
    "Effect_Class=4\r\n"
    "Effect_Type=2\r\n"
    "EffectTime=1500\r\n"
    "Pers_EndAction=loop\r\n"
    "object gone:image\r\n"
    "  ImageName=C:\\x\\gone.jpg\r\n"
    "  CustomAspect=4:3\r\n"
    "end\r\n"
    "object m:mask\r\n"
    "  ImageName=PresetedMask: 10:10:1:0:0\r\n"
    "end\r\n"
    "[Slide3]\r\n"
    "UsePersonal=1\r\n"
    "Pers_Fon=1\r\n"
    "bstyle=2\r\n"
    "bname=C:\\bg\\missing-back.png\r\n";

// A 2x1 24-bit bottom-up Windows bitmap: red, green.
std::string TinyBmp() {
    std::string b = "BM";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { b += char(v), b += char(v >> 8); };
    // File header: total size 62 (54 header bytes plus 8 pixel bytes), reserved 0, and pixels
    // starting at offset 54.
    u32(54 + 8), u32(0), u32(54);
    // A 40-byte info header: 2 wide, 1 high (a positive height means bottom-up rows), 1 plane, 24
    // bits, no compression and 8 pixel bytes, followed by the resolution and palette fields.
    u32(40), u32(2), u32(1), u16(1), u16(24), u32(0), u32(8), u32(2835), u32(2835), u32(0), u32(0);
    // Two 3-byte pixels make 6 bytes, padded to the 4-byte row multiple of 8.
    b += std::string("\x00\x00\xff\x00\xff\x00\x00\x00", 8);  // B,G,R pixels, row padded to 8
    return b;
}
// Half a second of 8000 Hz mono 8-bit sound: sample i is i mod 256.
std::string TinyWav() {
    std::string w = "RIFF";
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) w += char(v >> (8 * i)); };
    auto u16 = [&](uint16_t v) { w += char(v), w += char(v >> 8); };
    // The RIFF size counts everything after its first 8 bytes: 4 for 'WAVE', 24 for the fmt chunk,
    // 8 for the data chunk header, plus 4000 samples.
    u32(36 + 4000);
    w += "WAVEfmt ";
    // PCM, 1 channel, 8000 Hz, 8000 bytes per second, 1-byte frames, 8 bits per sample.
    u32(16), u16(1), u16(1), u32(8000), u32(8000), u16(1), u16(8);
    w += "data";
    u32(4000);
    // 8-bit WAV samples are unsigned, so the ramp runs 0..255 and repeats.
    for (int i = 0; i < 4000; ++i) w += char(i & 0xFF);
    return w;
}

class ShowCommandsTest : public ::testing::Test {
protected:
    // The bare project sits beside pictures named in another case and folder. The package holds
    // the same project as Project.vix, with entries under the full Windows names, a scrambled
    // bitmap and a deflated sound.
    void SetUp() override {
        m_dir.Put("Show.vix", kProject);
        m_dir.Put("pictures/img_0001.jpg", "x");
        m_dir.Put("sub/PHOTO.JPEG", "x");
        m_dir.Put("tiny.bmp", TinyBmp());
        TPackageWriter w(P("show.dat"));
        w.AddData("Project.vix", kProject, TPackMethod::Deflated);
        w.AddData("C:\\Users\\ann\\Pictures\\IMG_0001.JPG", "x", TPackMethod::Stored);
        w.AddData("D:\\show\\sub\\photo.jpeg", "x", TPackMethod::Stored);
        w.AddData("pic.bmp", TinyBmp(), TPackMethod::Scrambled);
        m_dir.Put("tiny.wav", TinyWav());
        w.AddData("C:\\Music\\Tiny.WAV", TinyWav(), TPackMethod::Deflated);
        w.Finish(TPackageForm::Separate);
    }
    std::string P(const std::string& rel) const { return m_dir.File(rel); }
    // Runs the tool in-process and keeps its standard output and error in out and err for the
    // checks.
    int Run(const std::vector<std::string>& args) {
        std::ostringstream o, e;
        int code = RunVixpack(args, o, e);
        out = o.str();
        err = e.str();
        return code;
    }
    test::TScratchDir m_dir{"vixpack-show"};
    std::string out, err;
};

TEST_F(ShowCommandsTest, InfoListsTheTimeLine) {
    ASSERT_EQ(Run({"info", "--slides", P("show.dat")}), 0) << err;
    // Each slide line gives the index, start and end in ms, effect time, class and type, and end
    // action. Slides without their own settings show zeros and 'pause'. length_ms is the last
    // slide's end.
    EXPECT_NE(out.find("slides: 3\nlength_ms: 9000\n"
                       "slide: 1 0 3000 0 0 0 pause\n"
                       "slide: 2 3000 5000 1500 4 2 loop\n"
                       "slide: 3 5000 9000 0 0 0 pause\n"),
              std::string::npos)
        << out;
    ASSERT_EQ(Run({"info", P("Show.vix")}), 0) << err;
    EXPECT_NE(out.find("slides: 3\nlength_ms: 9000\n"), std::string::npos);
    EXPECT_EQ(out.find("slide: 1"), std::string::npos);  // only with --slides
}

TEST_F(ShowCommandsTest, CheckReportsExactlyTheMissingPictures) {
    // Only the two pictures found nowhere are listed, in project order, followed by the count.
    // Anything missing makes the exit code 1.
    const std::string expect = "C:\\x\\gone.jpg\nC:\\bg\\missing-back.png\nmissing: 2\n";
    // A bare project: Windows names found beside it, by shorter tails and any letter case.
    EXPECT_EQ(Run({"check", P("Show.vix")}), 1) << err;
    EXPECT_EQ(out, expect);
    // The same show packaged: the entries answer.
    EXPECT_EQ(Run({"check", P("show.dat")}), 1) << err;
    EXPECT_EQ(out, expect);
    EXPECT_EQ(Run({"check", P("nothing.dat")}), 1);
    EXPECT_NE(err.find("nothing.dat"), std::string::npos);
}

TEST_F(ShowCommandsTest, GeneratedNamesAreCheckedThroughTheirSources) {
    struct Case {
        std::u16string name;
        std::vector<std::u16string> sources;
    };
    // Generated names carry effect prefixes and numeric parameters before the source name. A
    // preset mask has no source file at all.
    for (const Case& c : std::vector<Case>{
             {u"a.jpg", {u"a.jpg"}},
             {u"Sepia: Gray: b.jpg", {u"b.jpg"}},
             {u"Aspect:16:9:Gray: c:\\x.jpg", {u"c:\\x.jpg"}},
             {u"PictureWithBorder: 2.5:30:20:10:40:1:2:3:4:-1:-1:1:C:\\d.jpg", {u"C:\\d.jpg"}},
             {u"Mask: PresetedMask: 10:10:1:0:0", {}},
             {u"Mask: m.png", {u"m.png"}},
         })
        EXPECT_EQ(SourceNames(c.name), c.sources);
}

TEST_F(ShowCommandsTest, DecodeWritesPng) {
    ASSERT_EQ(Run({"decode", P("tiny.bmp"), "-o", P("tiny.png")}), 0) << err;
    std::string png = ReadFileToString(P("tiny.png"));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");
    // Width and height are big-endian 32-bit values at bytes 16 to 23, inside the IHDR chunk.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x02\0\0\0\x01", 8));  // 2 x 1
    // The scrambled entry decodes to the same PNG bytes as the loose file.
    ASSERT_EQ(Run({"extract", P("show.dat"), "pic.bmp", "--decode", "-o", P("e.png")}), 0) << err;
    EXPECT_EQ(ReadFileToString(P("e.png")), png);
    // Exit code 1 marks input that cannot be decoded. Exit code 2 marks a usage error, such as a
    // missing -o or a bad --level value.
    EXPECT_EQ(Run({"decode", P("Show.vix"), "-o", P("bad.png")}), 1);  // not a picture
    EXPECT_EQ(Run({"extract", P("show.dat"), "pic.bmp", "--decode"}), 2);  // needs -o
    EXPECT_EQ(Run({"decode", P("tiny.bmp"), "--level", "x", "-o", P("t.png")}), 2);
}

// Sounds go to a 16-bit WAV (8-bit samples widened), whole or from a time on, from a file or a
// packed entry alike.
TEST_F(ShowCommandsTest, DecodeWritesSoundsAsWav) {
    auto samples = [](const std::string& wav) {
        std::vector<int16_t> v((wav.size() - 44) / 2);
        if (!v.empty()) std::memcpy(v.data(), wav.data() + 44, v.size() * 2);
        return v;
    };
    ASSERT_EQ(Run({"decode", P("tiny.wav"), "-o", P("t.wav")}), 0) << err;
    const std::string wav = ReadFileToString(P("t.wav"));
    // 4000 samples widened to 2 bytes each give 8000 data bytes.
    ASSERT_EQ(wav.size(), 44u + 8000);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    // fmt fields: PCM, 1 channel, 8000 Hz, 16000 bytes per second, 2-byte frames, 16 bits.
    EXPECT_EQ(wav.substr(20, 16), std::string("\1\0\1\0\x40\x1f\0\0\x80\x3e\0\0\2\0\x10\0", 16));
    const std::vector<int16_t> all = samples(wav);
    // Widening maps an unsigned v to (v - 128) * 256: 0 becomes -32768, 128 becomes 0, and 255
    // becomes 32512.
    for (size_t i : {0, 1, 128, 255, 3999}) EXPECT_EQ(all[i], ((int(i) & 0xFF) - 128) * 256) << i;
    // The entry name is matched in any letter case.
    ASSERT_EQ(Run({"extract", P("show.dat"), "c:\\music\\tiny.wav", "--decode", "-o", P("e.wav")}), 0) << err;
    EXPECT_EQ(ReadFileToString(P("e.wav")), wav);
    for (const char* from : {"0", "250", "499", "500", "9000"}) {
        SCOPED_TRACE(from);
        // There are 8 samples per ms, so --from 250 skips 2000. The cap at 4000 makes both 500 and
        // 9000 give an empty sound.
        const size_t skip = std::min<size_t>(4000, size_t(std::stoi(from)) * 8);
        const std::vector<int16_t> rest(all.begin() + ptrdiff_t(skip), all.end());
        ASSERT_EQ(Run({"decode", P("tiny.wav"), "--from", from, "-o", P("f.wav")}), 0) << err;
        EXPECT_EQ(samples(ReadFileToString(P("f.wav"))), rest);
        ASSERT_EQ(Run({"extract", P("show.dat"), "C:\\Music\\Tiny.WAV", "--decode", "--from", from, "-o", P("g.wav")}), 0) << err;
        EXPECT_EQ(samples(ReadFileToString(P("g.wav"))), rest);
    }
    // --from applies only to sounds, may not be negative, and needs --decode with extract. Each
    // misuse exits 2.
    EXPECT_EQ(Run({"decode", P("tiny.bmp"), "--from", "10", "-o", P("t.png")}), 2);  // not a sound
    EXPECT_EQ(Run({"decode", P("tiny.wav"), "--from", "-5", "-o", P("t.wav")}), 2);
    EXPECT_EQ(Run({"extract", P("show.dat"), "pic.bmp", "--from", "10", "-o", P("x")}), 2);  // needs --decode
}

// --mix: the sound as the player mixes it, 44100 Hz 16-bit stereo. The 8000 Hz source lands on
// every 441st output frame (80 input frames), one input frame late.
TEST_F(ShowCommandsTest, DecodeMixWritesTheMixingFormat) {
    ASSERT_EQ(Run({"decode", P("tiny.wav"), "-o", P("t.wav")}), 0) << err;
    const std::string plain = ReadFileToString(P("t.wav"));
    std::vector<int16_t> src((plain.size() - 44) / 2);
    std::memcpy(src.data(), plain.data() + 44, src.size() * 2);
    ASSERT_EQ(Run({"decode", P("tiny.wav"), "--mix", "-o", P("m.wav")}), 0) << err;
    const std::string wav = ReadFileToString(P("m.wav"));
    // PCM, 2 channels, 44100 Hz, 176400 bytes per second, 4-byte frames, 16 bits.
    EXPECT_EQ(wav.substr(20, 16), std::string("\1\0\2\0\x44\xac\0\0\x10\xb1\2\0\4\0\x10\0", 16));
    std::vector<int16_t> mixed((wav.size() - 44) / 2);
    std::memcpy(mixed.data(), wav.data() + 44, mixed.size() * 2);
    // 22050 frames is 0.5 s at 44100 Hz, the same length as the source.
    ASSERT_EQ(mixed.size() / 2, 22050u);  // 4000 frames at 8000 Hz, 0.5 s
    // The mono source is copied to both channels.
    for (size_t m = 0; m < mixed.size() / 2; ++m) ASSERT_EQ(mixed[2 * m], mixed[2 * m + 1]) << m;
    // 44100/8000 = 441/80, so output frame 441·j lines up with input frame 80·j. The test expects
    // the sample before it, input 80·j - 1; for example, j = 1 gives input 79.
    for (size_t j = 1; j < 50; ++j) ASSERT_EQ(mixed[2 * 441 * j], src[80 * j - 1]) << j;
    ASSERT_EQ(Run({"extract", P("show.dat"), "c:\\music\\tiny.wav", "--decode", "--mix", "-o", P("e.wav")}), 0) << err;
    EXPECT_EQ(ReadFileToString(P("e.wav")), wav);
    // From a time on: the mixed output from there.
    ASSERT_EQ(Run({"decode", P("tiny.wav"), "--mix", "--from", "250", "-o", P("f.wav")}), 0) << err;
    const std::string from = ReadFileToString(P("f.wav"));
    // From 250 ms, the remaining 0.25 s is 11025 frames of 4 bytes each.
    EXPECT_EQ((from.size() - 44) / 4, 11025u);
    EXPECT_EQ(Run({"decode", P("tiny.bmp"), "--mix", "-o", P("t.png")}), 2);  // not a sound
    EXPECT_EQ(Run({"extract", P("show.dat"), "pic.bmp", "--mix", "-o", P("x")}), 2);  // needs --decode
}

TEST_F(ShowCommandsTest, CheckNamesTheMissingLogoSkinAndSkinPictures) {
    // The skin names bg.bmp twice and Face.bmp once through flnm_ keys. The second case finds
    // BG.bmp in another case but not Face.bmp, which is reported as skin\Face.bmp.
    const std::string skin =
        "[Common]\r\nColsCount=1\r\nRowsCount=1\r\n[CellWithObjects]\r\nCell=1,1\r\n"
        "[Cell(1:1)]\r\nBounds=0,0,1,1\r\nflnm_Texture=bg.bmp\r\n"
        "[Action-home]\r\nActionType=home\r\nBgTextureNormalBounds=0,0,2,1\r\n"
        "flnm_BgTextureNormal=bg.bmp\r\nBtnTextureNormalBounds=0,0,2,1\r\n"
        "flnm_BtnTextureNormal=Face.bmp\r\n";
    // This main section asks for the logo and the navigation skin. The last case drops opt_logo
    // and opt_fcp, and then needs neither file.
    const std::string main = "[Main]\r\nopt_slidescount=1\r\nopt_logo=1\r\nopt_logo_fn=logo.bmp\r\n"
                             "opt_fcp=1\r\nopt_nav_inifile=skin\\nav.ini\r\n";
    struct Case {
        const char* what;
        std::string project;
        std::vector<std::string> files;  // entries present
        std::string expect;
    };
    const Case cases[] = {
        {"all there", main + "[Slide1]\r\n", {"logo.bmp", "skin\\nav.ini", "skin\\bg.bmp", "skin\\face.bmp"},
         "missing: 0\n"},
        {"the logo and one skin picture (any letter case found)", main + "[Slide1]\r\n",
         {"skin\\nav.ini", "skin\\BG.bmp"}, "logo.bmp\nskin\\Face.bmp\nmissing: 2\n"},
        {"the skin itself", main + "[Slide1]\r\n", {"logo.bmp"}, "skin\\nav.ini\nmissing: 1\n"},
        {"no bar and no logo asked: nothing needed",
         "[Main]\r\nopt_slidescount=1\r\nopt_logo_fn=logo.bmp\r\nopt_nav_inifile=skin\\nav.ini\r\n[Slide1]\r\n",
         {}, "missing: 0\n"},
    };
    for (const Case& c : cases) {
        // The case's index, taken from the pointer difference, gives each case its own package
        // file.
        const std::string package = P(std::string("overlay-") + std::to_string(&c - cases) + ".dat");
        TPackageWriter w(package);
        w.AddData("Project.vix", c.project, TPackMethod::Deflated);
        for (const std::string& f : c.files)
            w.AddData(f, f.find(".ini") != std::string::npos ? skin : TinyBmp(), TPackMethod::Stored);
        w.Finish(TPackageForm::Separate);
        EXPECT_EQ(Run({"check", package}), c.expect == "missing: 0\n" ? 0 : 1) << c.what << err;
        EXPECT_EQ(out, c.expect) << c.what;
    }
}

}  // namespace
}  // namespace vix
