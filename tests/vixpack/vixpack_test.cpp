// The vixpack commands, run in-process.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "base/stream.h"
#include "package/crypt_stream.h"
#include "package/packed_stream.h"
#include "support/scratch.h"
#include "vixpack_cli.h"

namespace vix {
namespace {

namespace fs = std::filesystem;

struct TResult {
    int code;
    std::string out, err;
};

// Each call gets its own streams, so a result holds only the output of that one command.
TResult Vixpack(std::vector<std::string> args) {
    std::ostringstream out, err;
    int code = RunVixpack(args, out, err);
    return {code, out.str(), err.str()};
}

class VixpackTest : public ::testing::Test {
protected:
    // The picture is 5004 bytes, enough for stored and scrambled data to be checked byte by byte,
    // and the bracketed name in a nested folder tests how names are spelled inside the package.
    void SetUp() override {
        Put("show/Project.vix", "[Main]\r\n");
        Put("show/Pics/A.jpg", std::string(5000, 'a') + "tail");
        Put("show/Pics/Sub/b[1].png", "bee");
    }
    std::string P(const std::string& rel) const { return m_dir.File(rel); }
    void Put(const std::string& rel, const std::string& data) const { m_dir.Put(rel, data); }

    test::TScratchDir m_dir{"vixpack"};
};

TEST_F(VixpackTest, HelpAndUsageErrors) {
    TResult help = Vixpack({"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_NE(help.out.find("vixpack [--key KEY] COMMAND"), std::string::npos);
    // Each case is a malformed command line: no command, an unknown one, a missing output or
    // option value, a missing package or entry name, an unknown method, and a create argument
    // without '='. Each must exit 2 and point the user at --help.
    for (auto args : std::vector<std::vector<std::string>>{{},
                                                           {"frobnicate"},
                                                           {"create"},
                                                           {"create", "-o"},
                                                           {"list"},
                                                           {"extract", "x"},
                                                           {"create", "-o", "x", "--method", "zip"},
                                                           {"create", "-o", "x", "noequals"}}) {
        TResult r = Vixpack(args);
        EXPECT_EQ(r.code, 2) << (args.empty() ? "" : args[0]);
        EXPECT_NE(r.err.find("vixpack --help"), std::string::npos);
    }
}

TEST_F(VixpackTest, CreateListExtractInfo) {
    // --method is given twice: once before --dir and once again before the explicit name=path
    // entry. Listing then shows each entry with its own method, and the test accepts only "stored"
    // or "scramble".
    ASSERT_EQ(
        Vixpack({"create", "-o", P("s.dat"), "--version", "2.1", "--method", "stored", "--dir",
                 P("show"), "--method", "scramble", "Extra\\Name=" + P("show/Pics/A.jpg")})
            .code,
        0);
    TResult list = Vixpack({"list", P("s.dat")});
    ASSERT_EQ(list.code, 0) << list.err;
    // The positions must point at the bytes in the file (checked by reading them directly).
    const std::string file = ReadFileToString(P("s.dat"));
    std::istringstream lines(list.out);
    std::string method, size, pos, name;
    std::vector<std::string> names;
    while (std::getline(lines, method, '\t') && std::getline(lines, size, '\t') &&
           std::getline(lines, pos, '\t') && std::getline(lines, name)) {
        names.push_back(name);
        std::string stored = file.substr(std::stoull(pos), std::stoull(size));
        std::string plain = Vixpack({"extract", P("s.dat"), name}).out;
        if (method == "scramble")
            TCryptStream::Scramble(stored.data(), stored.size(), 0, ScrambleKey());
        else
            EXPECT_EQ(method, "stored");
        EXPECT_EQ(stored, plain) << name;
    }
    // Inside the package, paths use backslashes and the brackets in b[1] are stored as <1>. The
    // explicit Extra\Name entry comes after the entries from the --dir tree.
    EXPECT_EQ(names, (std::vector<std::string>{"Pics\\A.jpg", "Pics\\Sub\\b<1>.png", "Project.vix",
                                               "Extra\\Name"}));
    // The lookup finds the entry despite different letter case and brackets in place of the stored
    // angle brackets.
    EXPECT_EQ(Vixpack({"extract", P("s.dat"), "pics\\sub\\B[1].PNG"}).out, "bee");
    ASSERT_EQ(Vixpack({"extract", P("s.dat"), "Extra\\Name", "-o", P("out.bin")}).code, 0);
    EXPECT_EQ(ReadFileToString(P("out.bin")), ReadFileToString(P("show/Pics/A.jpg")));

    TResult info = Vixpack({"info", P("s.dat")});
    // Only the text before "package start" is compared, so the positions printed after it are not
    // pinned down.
    EXPECT_EQ(info.out.substr(0, info.out.find("package start")),
              "format: separate\nversion: 2.1\nentries: 4\nrelocation: 0\n");
}

// An appended package must start with the exact bytes of the player and keep its 0751 permission
// bits. If 64 bytes are put in front, info must report relocation 64 and extraction must still
// work.
TEST_F(VixpackTest, AppendKeepsTheProgramAndItsModeAndSurvivesAMove) {
    const std::string player =
        "\x7F"
        "ELF pretend player" +
        std::string(3000, '\1');
    Put("player", player);
    ::chmod(P("player").c_str(), 0751);
    ASSERT_EQ(
        Vixpack({"create", "-o", P("show.bin"), "--append", P("player"), "--dir", P("show")}).code,
        0);
    const std::string out = ReadFileToString(P("show.bin"));
    EXPECT_EQ(out.substr(0, player.size()), player);
    struct stat st;
    ASSERT_EQ(::stat(P("show.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_NE(Vixpack({"info", P("show.bin")}).out.find("format: appended\n"), std::string::npos);
    // The player grows by 64 bytes in front of the package.
    Put("grown.bin", std::string(64, 'G') + out);
    TResult info = Vixpack({"info", P("grown.bin")});
    EXPECT_NE(info.out.find("relocation: 64\n"), std::string::npos) << info.out;
    EXPECT_EQ(Vixpack({"extract", P("grown.bin"), "Pics\\A.jpg"}).out,
              std::string(5000, 'a') + "tail");
}

TEST_F(VixpackTest, ScrambleKeyOption) {
    // The key works before the command on create and after the arguments on extract. Without it,
    // extract yields different bytes, and an empty key is a usage error (exit 2).
    ASSERT_EQ(Vixpack({"--key", "k3y", "create", "-o", P("k.dat"), "--method", "scramble",
                       "e=" + P("show/Project.vix")})
                  .code,
              0);
    EXPECT_EQ(Vixpack({"extract", P("k.dat"), "e", "--key", "k3y"}).out, "[Main]\r\n");
    EXPECT_NE(Vixpack({"extract", P("k.dat"), "e"}).out, "[Main]\r\n");
    EXPECT_EQ(Vixpack({"--key", "", "list", P("k.dat")}).code, 2);
}

TEST_F(VixpackTest, FailuresSayWhyAndExitWithOne) {
    Put("program", std::string(100, 'p'));
    // The damaged file is the 100-byte program followed by eight 0xFF bytes and ".dne"; list must
    // report it as a damaged slide show.
    std::string damaged = ReadFileToString(P("program")) + std::string(8, '\xFF') + ".dne";
    Put("damaged", damaged);
    // ok.dat exists only so the missing-entry case has a valid package to search.
    ASSERT_EQ(Vixpack({"create", "-o", P("ok.dat"), "x=" + P("show/Project.vix")}).code, 0);
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"list", P("nothing-here")}, "Slideshow File not Found"},
        {{"info", P("program")}, "Can`t Load Executable"},
        {{"list", P("damaged")}, "Slide-show File Damaged"},
        {{"extract", P("ok.dat"), "y"}, "entry not found: y"},
        {{"create", "-o", P("new.dat"), "x=" + P("missing-file")}, "missing-file"},
        {{"create", "-o", P("new.dat"), "a=" + P("program"), "A=" + P("program")},
         "duplicate entry name: A"},
    };
    for (const Case& c : cases) {
        TResult r = Vixpack(c.args);
        EXPECT_EQ(r.code, 1) << c.err;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
    }
    // A failed create leaves nothing behind.
    EXPECT_FALSE(fs::exists(P("new.dat")));
    // Besides new.dat, no temporary file starting with ".vixpack-" may be left in the scratch
    // directory.
    for (const auto& e : fs::directory_iterator(m_dir.Path()))
        EXPECT_EQ(e.path().filename().string().rfind(".vixpack-", 0), std::string::npos);
}

}  // namespace
}  // namespace vix
