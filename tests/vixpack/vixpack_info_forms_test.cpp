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
        WriteStringToFile(P("Project.vix"), "[Main]\r\nVixVersion=3.1\r\n");
        TPackageWriter w(P("Show.app/Contents/Resources/slideshow.dat"));
        w.SetVersion("3.1");
        w.AddData("Project.vix", "[Main]\r\n", TPackMethod::Stored);
        w.Finish(TPackageForm::Separate);
    }
    std::string P(const std::string& rel) const { return m_dir.File(rel); }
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
    EXPECT_EQ(out, "format: project\nversion: 3.1\nbase folder: " +
                       fs::canonical(m_dir.Path()).string() + "/\nslides: 0\nlength_ms: 0\n");

    for (std::string bundle : {P("Show.app"), P("Show.app") + "/"}) {
        ASSERT_EQ(Run(bundle, out, err), 0) << err;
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
    EXPECT_EQ(Run(P("Empty.app"), out, err), 1);
    EXPECT_NE(err.find("slideshow.dat"), std::string::npos);
    EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace vix
