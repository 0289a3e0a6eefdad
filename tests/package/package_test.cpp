// Packages written by our writer (or by hand, for damaged ones) read back through TVixUnpack.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "base/stream.h"
#include "base/strings.h"
#include "package/crypt_stream.h"
#include "package/inflate_stream.h"
#include "package/package_writer.h"
#include "package/vix_unpack.h"
#include "support/scratch.h"

namespace vix {
namespace {

// Fixture that gives each test its own scratch folder and helpers that build package bytes by
// hand, so the reader's checks can be reached with layouts the writer would never produce.
class PackageTest : public ::testing::Test {
protected:
    // Tests reuse names such as "h.pkg" or "r.pkg" in their loops, so each case overwrites the
    // file left by the case before.
    std::string Path(const std::string& name) const { return m_dir.File(name); }

    // Fills n bytes with a linear congruential sequence and keeps the top byte of each state, so
    // content is repeatable and each seed gives different data. With seed 1, the first state is
    // 1015568748 and its top byte is 60.
    static std::string Pattern(size_t n, uint32_t seed) {
        std::string s(n, '\0');
        for (size_t i = 0; i < n; ++i) {
            // The arithmetic is unsigned, so it wraps modulo 2^32 with defined results.
            seed = seed * 1664525u + 1013904223u;
            s[i] = char(seed >> 24);
        }
        return s;
    }

    // Writes v as 8 little-endian bytes in two's complement. Le64(4) gives 04 followed by seven
    // zero bytes, and Le64(-1) gives eight 0xFF bytes.
    static std::string Le64(int64_t v) {
        std::string s(8, '\0');
        for (int i = 0; i < 8; ++i) s[size_t(i)] = char(uint64_t(v) >> (8 * i));
        return s;
    }

    // A package assembled by hand: body bytes, then the given directory text deflated, D, ".dne"
    // and (appended) L. D defaults to the directory's real offset.
    static std::string HandMade(const std::string& body, const std::string& dirText, bool appended,
                                std::optional<int64_t> d = {}) {
        // The layout is body, then the raw-deflated directory, then D as 8 bytes, then the 4-byte
        // mark. With body "body", D is 4, which is where the directory starts. Passing d lets a
        // test aim D outside that range.
        std::string out =
            body + DeflateRaw(dirText) + Le64(d.value_or(int64_t(body.size()))) + ".dne";
        // L is the length of everything before it, which is the whole package without L itself. It
        // is what lets the appended form find its start from the file's end.
        if (appended) out += Le64(int64_t(out.size()));
        return out;
    }

    // OpenEntry throws for an unknown name, so a failed lookup ends the check with an exception,
    // not with an empty string.
    static std::string ReadEntry(const TVixUnpack& u, std::u16string_view name) {
        return u.OpenEntry(name)->ReadAll();
    }

    test::TScratchDir m_dir{"vixpkg"};
};

// The exact text the reader gives for a file that ends in the mark but is inconsistent. An empty
// text instead means that no package was found.
const std::u16string kDamaged = kPackageDamagedText;

TEST_F(PackageTest, EveryMethodAndFormRoundTripsAlsoWhenMoved) {
    // In the appended form this fake program comes first. The entries cover a Windows path with
    // brackets, an empty entry, and entries large enough to span many read buffers.
    const std::string program = "#!/bin/sh\necho a fake player\n" + Pattern(5000, 1);
    const std::vector<std::pair<std::string, std::string>> content = {
        {"Project.vix", "[Main]\r\nSlides=3\r\n"},
        {"C:\\Users\\Ann\\Pictures\\IMG_0001[2].JPG", Pattern(100000, 2)},
        {"empty", ""},
        {"Music\\Song.mp3", Pattern(300000, 3)},
    };
    for (TPackMethod method :
         {TPackMethod::Stored, TPackMethod::Deflated, TPackMethod::Scrambled}) {
        for (TPackageForm form : {TPackageForm::Separate, TPackageForm::Appended}) {
            // Combines method and form into one number so that a failure names the pair it came
            // from.
            SCOPED_TRACE(int(method) * 10 + int(form));
            const std::string pkg = Path("show.pkg");
            {
                // The block ends the writer before any reader opens the file.
                TPackageWriter w(pkg);
                w.SetVersion("7.5 beta");
                if (form == TPackageForm::Appended) {
                    WriteStringToFile(Path("player"), program);
                    w.AppendProgram(Path("player"));
                }
                for (const auto& [name, data] : content) w.AddData(name, data, method);
                w.Finish(form);
            }
            // Bytes inserted in front: only the appended form can notice (its start moves).
            for (int64_t moved : {int64_t(0), int64_t(100)}) {
                // A separate package records no start of its own, so a shift would only corrupt
                // it; only the unshifted case is run for it.
                if (moved && form == TPackageForm::Separate) continue;
                const std::string file = Path("moved.pkg");
                // Prepends `moved` 'x' bytes, as if the package had been glued behind other data.
                WriteStringToFile(file, std::string(size_t(moved), 'x') + ReadFileToString(pkg));
                TVixUnpack u(file);
                ASSERT_TRUE(u.IsOpen()) << ToUtf8(u.ErrorText());
                EXPECT_EQ(u.Form(), form);
                EXPECT_EQ(u.PackageVersion(), u"7.5 beta");
                // The delta must equal the number of bytes put in front: 0 or 100.
                EXPECT_EQ(u.RelocationDelta(), moved);
                for (const auto& [name, data] : content) {
                    EXPECT_EQ(ReadEntry(u, FromUtf8(name)), data) << name;
                    TVixUnpack::TEntryInfo info;
                    ASSERT_TRUE(u.FindEntry(FromUtf8(name), info));
                    // The method stored in the directory is the enum's integer value.
                    EXPECT_EQ(info.method, int32_t(method));
                }
                std::u16string version;
                // The version must also be readable through the separate probe, on the same
                // shifted file.
                EXPECT_TRUE(ProbePackageVersion(file, version));
                EXPECT_EQ(version, u"7.5 beta");
            }
        }
    }
}

// Lookups ignore case, including é/É, and treat '<' and '>' as equal to the '[' and ']' written in
// the name.
TEST_F(PackageTest, NamesAreFoundWithBracketsAndAnyCase) {
    const std::string pkg = Path("names.pkg");
    TPackageWriter w(pkg);
    w.AddData("Project.vix", "p", TPackMethod::Stored);
    w.AddData("D:\\Shows\\[Summer]\\Beach.JPG", "b", TPackMethod::Deflated);
    w.AddData("caf\xC3\xA9.ogg", "c", TPackMethod::Scrambled);
    w.Finish(TPackageForm::Separate);
    TVixUnpack u(pkg);
    ASSERT_TRUE(u.IsOpen());
    struct Case {
        std::u16string name;
        std::string data;
    } cases[] = {{u"project.vix", "p"},
                 {u"PROJECT.VIX", "p"},
                 {u"d:\\shows\\[summer]\\beach.jpg", "b"},
                 {u"D:\\Shows\\<Summer>\\Beach.JPG", "b"},
                 {u"CAF\u00C9.OGG", "c"}};
    for (const Case& c : cases) EXPECT_EQ(ReadEntry(u, c.name), c.data) << ToUtf8(c.name);
    TVixUnpack::TEntryInfo info;
    // There is no prefix match: "Project" does not find "Project.vix".
    EXPECT_FALSE(u.FindEntry(u"Project", info));
    // The protection section carries package data and is not an entry.
    EXPECT_FALSE(u.FindEntry(u"$protection$", info));
    EXPECT_THROW(u.OpenEntry(u"missing"), EPackageEntryError);
}

// The writer rejects names that the section-header directory cannot hold: empty names, leading or
// trailing whitespace, line breaks, '<'/'>' (which stand for brackets), the reserved section in
// any case, and invalid UTF-8. "a[1]" is accepted.
TEST_F(PackageTest, WriterRefusesNamesTheDirectoryCannotCarry) {
    TPackageWriter w(Path("refused.pkg"));
    w.AddData("a[1]", "x", TPackMethod::Stored);
    for (const char* bad :
         {"", " lead", "trail\t", "two\r\nlines", "A<1>", "$PROTECTION$", "bad\xFF"})
        EXPECT_THROW(w.AddData(bad, "x", TPackMethod::Stored), EPackageWriteError) << bad;
    EXPECT_THROW(w.SetVersion("1\n2"), EPackageWriteError);
}

TEST_F(PackageTest, DirectoryKeysDecidePresenceMethodAndPlace) {
    const std::string body = "0123456789ABCDEFGHIJ";
    // Each section is an entry: _ps is its offset, _sz its size and _pm its method. The text
    // starts with a UTF-8 BOM and has a blank line. _pm=7 and _pm=x both read back as plain bytes.
    // A section without a valid _sz does not count as an entry.
    const std::string dir =
        "\xEF\xBB\xBF[stored]\r\n_ps=0\r\n_sz=4\r\n\r\n"
        "[seven]\r\n_ps=4\r\n_sz=3\r\n_pm=7\r\n"
        "[badpm]\r\n_ps=4\r\n_sz=2\r\n_pm=x\r\n"
        "[nosize]\r\n_ps=0\r\n"
        "[badsize]\r\n_ps=0\r\n_sz=4x\r\n"
        "[negative]\r\n_ps=-1\r\n_sz=4\r\n"
        "[beyond]\r\n_ps=18\r\n_sz=3000\r\n"
        "[$protection$]\r\nvixversion=hand\r\n";
    const std::string pkg = Path("keys.pkg");
    WriteStringToFile(pkg, HandMade(body, dir, false));
    TVixUnpack u(pkg);
    ASSERT_TRUE(u.IsOpen());
    EXPECT_EQ(ReadEntry(u, u"stored"), "0123");
    // Bytes 4..6 of the body, unchanged.
    EXPECT_EQ(ReadEntry(u, u"seven"), "456");
    EXPECT_EQ(ReadEntry(u, u"badpm"), "45");
    TVixUnpack::TEntryInfo info;
    EXPECT_FALSE(u.FindEntry(u"nosize", info));
    EXPECT_FALSE(u.FindEntry(u"badsize", info));
    // Present but outside the file: a clear error when opened, never a read elsewhere.
    EXPECT_THROW(u.OpenEntry(u"negative"), EStreamError);
    EXPECT_THROW(u.OpenEntry(u"beyond"), EStreamError);
    // Without strucpos in the protection section, no shift is applied.
    EXPECT_EQ(u.RelocationDelta(), 0);  // no "strucpos": no shift
}

TEST_F(PackageTest, StrucposDecidesTheRelocation) {
    // The body has the entry at 10; "_ps" says 0 and strucpos says how far it moved.
    const std::string body = std::string(10, '-') + "payload";
    // Builds a directory with the given strucpos line appended; an empty string leaves strucpos
    // out.
    auto dir = [](const std::string& strucpos) {
        return "[e]\r\n_ps=0\r\n_sz=7\r\n[$protection$]\r\nvixversion=1\r\n" + strucpos;
    };
    struct Case {
        std::string strucpos;
        bool opens;
        int64_t delta;
    } cases[] = {{"strucpos=7\r\n", true, 10},   // dir at 17, written at 7: moved by 10
                 {"strucpos=17\r\n", true, 0},   // as written
                 {"strucpos=18\r\n", false, 0},  // beyond the directory: damaged
                 {"strucpos=abc\r\n", false, 0},
                 {"", true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.strucpos);
        WriteStringToFile(Path("r.pkg"), HandMade(body, dir(c.strucpos), false));
        TVixUnpack u(Path("r.pkg"));
        ASSERT_EQ(u.IsOpen(), c.opens);
        if (!c.opens) {
            EXPECT_EQ(u.ErrorText(), kDamaged);
            continue;
        }
        EXPECT_EQ(u.RelocationDelta(), c.delta);
        // Only the shifted case reads the payload; with a delta of 0, _ps=0 would land on the
        // dashes.
        if (c.delta == 10) { EXPECT_EQ(ReadEntry(u, u"e"), "payload"); }
    }
}

TEST_F(PackageTest, HostileContainersAreRejectedWithTheirTexts) {
    const std::string okDir = "[$protection$]\r\nvixversion=1\r\n";
    const std::string good = HandMade("body", okDir, false);
    const std::string goodApp = HandMade("body", okDir, true);
    // D is 4, but the four 0xFF bytes at offset 4 are not a deflate stream.
    std::string noInflate = "body" + std::string("\xFF\xFF\xFF\xFF", 4) + Le64(4) + ".dne";
    // The text is 67108865 spaces, one byte over 64 MiB; the case name calls this past the cap.
    std::string bomb = "body" + DeflateRaw(std::string((64 << 20) + 1, ' ')) + Le64(4) + ".dne";
    struct Case {
        const char* what;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"empty", "", u""},
        {"mark only", ".dne", u""},
        {"11 bytes", "1234567.dne", u""},
        {"no mark", "MZ\x90\0 just a program, no package at its end", u""},
        {"D negative", "body" + DeflateRaw(okDir) + Le64(-1) + ".dne", kDamaged},
        {"D past the directory end", "body" + DeflateRaw(okDir) + Le64(1000) + ".dne", kDamaged},
        {"L negative", good + Le64(-5), kDamaged},
        {"L longer than the file", good + Le64(1 << 30), kDamaged},
        {"stray mark in a program", "MZ program" + std::string(8, '\x7F') + ".dne" + Le64(3),
         kDamaged},
        {"directory not deflate", noInflate, kDamaged},
        {"directory inflates past the cap", bomb, kDamaged},
        {"directory truncated", "body" + DeflateRaw(okDir).substr(0, 10) + Le64(4) + ".dne",
         kDamaged},
        {"directory not UTF-8 after its mark",
         HandMade("", "\xEF\xBB\xBF[a]\r\n_ps=\xC3\x28\r\n", false), kDamaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteStringToFile(Path("h.pkg"), c.bytes);
        TVixUnpack u(Path("h.pkg"));
        EXPECT_FALSE(u.IsOpen());
        EXPECT_EQ(u.ErrorText(), c.text);
        std::u16string version;
        // The probe must refuse every one of these files as well.
        EXPECT_FALSE(ProbePackageVersion(Path("h.pkg"), version));
    }
    TVixUnpack missing(Path("does-not-exist"));
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(missing.ErrorText(), u"Slideshow File not Found");
    WriteStringToFile(Path("ok.pkg"), goodApp);
    // The same hand-made layout opens when it is whole, so the failures above come from the damage
    // alone.
    EXPECT_TRUE(TVixUnpack(Path("ok.pkg")).IsOpen());
}

// The directory is sound, so opening the package succeeds; the damage is reported only when an
// entry is opened.
TEST_F(PackageTest, DamagedEntriesRaiseWhenRead) {
    const std::string data = Pattern(200000, 8);
    const std::string deflated = DeflateRaw(data);
    // (The inflate cap itself is covered with the stream layers.)
    const std::string body = deflated;
    // "cut" holds half of a valid deflate stream; "garbage" starts one byte into that stream.
    const std::string dir =
        "[cut]\r\n_ps=0\r\n_sz=" + std::to_string(deflated.size() / 2) + "\r\n_pm=1\r\n" +
        "[garbage]\r\n_ps=1\r\n_sz=1000\r\n_pm=1\r\n";  // mid-stream bytes: not deflate
    WriteStringToFile(Path("d.pkg"), HandMade(body, dir, true));
    TVixUnpack u(Path("d.pkg"));
    ASSERT_TRUE(u.IsOpen());
    EXPECT_THROW(u.OpenEntry(u"cut"), EZDecompressionError);
    EXPECT_THROW(u.OpenEntry(u"garbage"), EZDecompressionError);
}

TEST_F(PackageTest, EntriesBeyondFourGigabytesAreRead) {
    // A sparse file: the entry and the directory lie past 2^32.
    const int64_t at = (int64_t(1) << 32) + 12345;
    const std::string payload = "far away";
    const std::string dirText = "[far]\r\n_ps=" + std::to_string(at) + "\r\n_sz=8\r\n" +
                                "[$protection$]\r\nstrucpos=" + std::to_string(at + 8) + "\r\n";
    // D is at + 8, right after the 8-byte payload, and strucpos gives the same offset, so the
    // delta is 0.
    const std::string tail = DeflateRaw(dirText) + Le64(at + 8) + ".dne";
    {
        TFileStream f(Path("big.pkg"), TFileMode::Create);
        // Seeking past the end leaves a gap that the filesystem can store sparsely.
        f.SetPosition(at);
        f.WriteBuffer(payload.data(), payload.size());
        f.WriteBuffer(tail.data(), tail.size());
    }
    TVixUnpack u(Path("big.pkg"));
    ASSERT_TRUE(u.IsOpen()) << ToUtf8(u.ErrorText());
    EXPECT_EQ(u.RelocationDelta(), 0);
    // The upper-case name also checks case-insensitive lookup at this offset.
    EXPECT_EQ(ReadEntry(u, u"FAR"), payload);
}

TEST_F(PackageTest, ReadHandlesAreIndependent) {
    const std::string a = Pattern(70000, 11), b = Pattern(70000, 12);
    TPackageWriter w(Path("two.pkg"));
    w.AddData("a", a, TPackMethod::Stored);
    w.AddData("b", b, TPackMethod::Scrambled);
    w.Finish(TPackageForm::Separate);
    TVixUnpack u(Path("two.pkg"));
    auto sa = u.OpenEntry(u"a");
    auto sb = u.OpenEntry(u"b");
    std::string ra, rb;
    char buf[1000];
    // Interleaved reads: each stream keeps its own position.
    for (;;) {
        // The two requests differ, 999 and 1000 bytes, so the two positions drift apart and any
        // shared position would mix up the data.
        int32_t ga = sa->Read(buf, 999);
        // A negative result is clamped to 0 before appending.
        ra.append(buf, size_t(std::max(ga, 0)));
        int32_t gb = sb->Read(buf, 1000);
        rb.append(buf, size_t(std::max(gb, 0)));
        // The loop ends only when both streams report nothing left.
        if (ga <= 0 && gb <= 0) break;
    }
    EXPECT_EQ(ra, a);
    EXPECT_EQ(rb, b);
}

}  // namespace
}  // namespace vix
