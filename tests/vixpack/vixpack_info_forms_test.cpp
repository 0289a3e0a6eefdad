// `vixpack info` on a bare project and on an application bundle.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "base/stream.h"
#include "package/package_writer.h"
#include "support/scratch.h"
#include "vixpack_cli.h"

namespace vix {
namespace {

namespace fs = std::filesystem;

class VixpackInfoFormsTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(P("Show.app/Contents/Resources"));
        fs::create_directories(P("Empty.app"));
        // The project file's only content is a [Main] section with VixVersion=3.1 and CRLF line
        // ends; ProjectsAndBundles expects that version, zero slides and zero length back for it.
        WriteStringToFile(P("Project.vix"), "[Main]\r\nVixVersion=3.1\r\n");
        // The bundle's package sits at Contents/Resources/slideshow.dat, which is where
        // ProjectsAndBundles expects `info` to find it; Empty.app gets no package, so
        // FailuresAreReported can check the error for that case.
        TPackageWriter w(P("Show.app/Contents/Resources/slideshow.dat"));
        w.SetVersion("3.1");
        w.AddData("Project.vix", "[Main]\r\n", TPackMethod::Stored);
        w.Finish(TPackageForm::Separate);
    }
    std::string P(const std::string& rel) const { return m_dir.File(rel); }
    // Each call gets fresh streams and overwrites out and err, so a check only ever sees what the
    // latest `info` run printed.
    int Run(const std::string& target, std::string& out, std::string& err) {
        std::ostringstream o, e;
        const int code = RunVixpack({"info", target}, o, e);
        out = o.str();
        err = e.str();
        return code;
    }

    test::TScratchDir m_dir{"vixpack-info"};
};

TEST_F(VixpackInfoFormsTest, ProjectsAndBundles) {
    std::string out, err;
    ASSERT_EQ(Run(P("Project.vix"), out, err), 0) << err;
    // The base folder is the canonical scratch directory followed by a slash; with no slides in
    // the project, both the slide count and the length come out as 0.
    EXPECT_EQ(out, "format: project\nversion: 3.1\nbase folder: " +
                       fs::canonical(m_dir.Path()).string() + "/\nslides: 0\nlength_ms: 0\n");

    // A bundle path with and without a trailing slash must lead to the same package, so the path
    // is not simply joined with the resource subpath.
    for (std::string bundle : {P("Show.app"), P("Show.app") + "/"}) {
        ASSERT_EQ(Run(bundle, out, err), 0) << err;
        // The rfind(..., 0) == 0 check only requires that the output begins with these lines, so
        // whatever info follows the version is left free.
        EXPECT_EQ(out.rfind("format: bundle\npackage: " +
                                P("Show.app/Contents/Resources/slideshow.dat") +
                                "\nversion: 3.1\n",
                            0),
                  0u)
            << out;
    }
}

TEST_F(VixpackInfoFormsTest, FailuresAreReported) {
    std::string out, err;
    EXPECT_EQ(Run(P("missing.vix"), out, err), 1);
    EXPECT_NE(err.find("Can`t Load .vix File"), std::string::npos);
    // A bundle without slideshow.dat fails with exit code 1, and the message names the file it
    // looked for.
    EXPECT_EQ(Run(P("Empty.app"), out, err), 1);
    EXPECT_NE(err.find("slideshow.dat"), std::string::npos);
    // The check on out only sees this last run, because Run overwrites out on every call.
    EXPECT_EQ(out, "");
}

TEST_F(VixpackInfoFormsTest, MusicOfAPackageAsThePlayerReadsIt) {
    // A and B cross-faded over 5 s in one track of a Music object.
    const std::string project =
        "[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=10000\r\nopt_syncmode=1\r\n"
        "object Music:TMusic\r\n  object T:TMusicTrack\r\n  end\r\n"
        "  object A:TMusicItem\r\n    FileName=a.ogg\r\n    Duration=30000\r\n  end\r\n"
        "  object B:TMusicItem\r\n    FileName=b.ogg\r\n    Duration=20000\r\n    CrossMode=0\r\n"
        "    Cross=5000\r\n  end\r\nend\r\n[Slide1]\r\n";
    TPackageWriter w(P("music.dat"));
    w.SetVersion("3.1");
    w.AddData("Project.vix", project, TPackMethod::Stored);
    w.Finish(TPackageForm::Separate);
    std::ostringstream o, e;
    ASSERT_EQ(RunVixpack({"info", "--music", P("music.dat")}, o, e), 0) << e.str();
    // The numbers agree with B starting 5000 ms before A's 30000 ms end: B's start is 30000 - 5000
    // = 25000, the background spans 25000 + 20000 = 45000 ms, A's level points fall from 1000 at
    // 25000 to 0 at 30000, and B's rise from 0 to 1000 over its first 5000 ms.
    EXPECT_EQ(o.str(),
              "music\tstructured\tsync=1\trepeat=0\trandom=0\tcut=1\n"
              "background\t0\t0\t45000\tcomposite\n"
              "item\t0\t0\t0\t30000\ta.ogg\t25000:1000,30000:0\n"
              "item\t1\t25000\t0\t20000\tb.ogg\t0:0,5000:1000\n");
    // A package that does not exist makes `info --music` exit with 1.
    EXPECT_EQ(RunVixpack({"info", "--music", P("missing.dat")}, o, e), 1);
}

}  // namespace
}  // namespace vix
