// Locating shows: bare projects with Windows media names, packages behind programs and in
// bundles, the failure texts, chained-show checks, preview redirection and the startup window.
#include <gtest/gtest.h>

#include <filesystem>

#include "base/strings.h"
#include "package/package_writer.h"
#include "package/show_locator.h"
#include "package/vix_unpack.h"
#include "project/ini_file.h"
#include "support/scratch.h"

namespace vix {
namespace {

std::string Opened(TFileAccessor& a, std::u16string_view name) {
    OwnPtr<TStream> s = a.OpenStream(name);
    return s ? s->ReadAll() : std::string("<none>");
}

// A project written on Windows. opt_exefn and the slide picture are Windows paths. The FileMap
// line, which starts with ';', maps one media name to another.
const char kProject[] =
    "[Main]\r\nVixVersion=1.5\r\nopt_exefn=C:\\Users\\ann\\Shows\\show.exe\r\n"
    "[slide1]\r\npicture=C:\\Users\\ann\\Pictures\\IMG_0001.JPG\r\n"
    "[FileMap]\r\n;\"C:\\big\\photo.jpeg\"=\"D:\\show\\sub\\photo.jpeg\"\r\n";

// 300 object lines that are never closed with "end"; the project loader refuses this nesting.
std::string TooDeep() {
    std::string t = "[main]\r\n";
    for (int i = 0; i < 300; ++i) t += "object o" + std::to_string(i) + ":Box\r\n";
    return t;
}

class ShowLocatorTest : public ::testing::Test {
protected:
    // The lower-case file on disk is requested as IMG_0001.JPG. secret.txt lies outside the
    // project folder, to test escapes. The preview redirection is global, so it is cleared before
    // and after each test.
    void SetUp() override {
        m_project = m_dir.File("show");
        m_dir.Put("show/Project.vix", kProject);
        m_dir.Put("show/pictures/img_0001.jpg", "img1");
        m_dir.Put("show/sub/PHOTO.JPEG", "photo");
        m_dir.Put("secret.txt", "secret");
        ClearPreviewRedirection();
    }
    void TearDown() override { ClearPreviewRedirection(); }
    std::string P(const std::string& name) const { return m_dir.File(name); }
    std::string Canonical(const std::string& p) const {
        // The canonical form resolves links in the temp path, so it compares with what the
        // accessor reports.
        return std::filesystem::canonical(p).string();
    }
    // A package made by the package writer.
    void WritePackage(const std::string& path, const std::string& project,
                      const std::string& version = "1.5", bool behindProgram = false) {
        // With an empty project, Project.vix is left out. The scrambled picture proves entries are
        // read through the accessor.
        TPackageWriter w(path);
        w.SetVersion(version);
        if (behindProgram) {
            m_dir.Put("program.bin", std::string("\x7F" "ELF pretend program", 20));
            w.AppendProgram(P("program.bin"));
        }
        if (!project.empty()) w.AddData("Project.vix", project, TPackMethod::Deflated);
        w.AddData("C:\\pics\\a.jpg", "packed", TPackMethod::Scrambled);
        w.Finish(behindProgram ? TPackageForm::Appended : TPackageForm::Separate);
    }

    test::TScratchDir m_dir{"locator"};
    std::string m_project;
};

TEST_F(ShowLocatorTest, BareProjectOpensWindowsNamedMediaBesideIt) {
    OwnPtr<TVixShowLocator> l = LocateProjectFile(m_project + "/Project.vix");
    ASSERT_TRUE(l);
    ASSERT_TRUE(l->Project());
    EXPECT_EQ(l->Version(), u"1.5");
    TFileAccessor& a = *l->Accessor();
    EXPECT_EQ(Opened(a, u"C:\\Users\\ann\\Pictures\\IMG_0001.JPG"), "img1");
    EXPECT_EQ(Opened(a, u"D:\\show\\sub\\photo.jpeg"), "photo");
    // The file map sends C:\big\photo.jpeg to D:\show\sub\photo.jpeg, which resolves to
    // sub/PHOTO.JPEG; the lookup ignores case.
    EXPECT_EQ(Opened(a, u"c:\\BIG\\photo.jpeg"), "photo");  // through the file map
    // Relative escapes in either slash style, and an absolute path outside the project, all return
    // no stream.
    for (std::u16string bad : {std::u16string(u"..\\secret.txt"), std::u16string(u"../secret.txt"),
                               FromUtf8(P("secret.txt"))})
        EXPECT_EQ(Opened(a, bad), "<none>") << ToUtf8(bad);
    // The Windows folder of "opt_exefn" does not exist: the project's own folder is the base.
    EXPECT_EQ(a.BaseFolder(), Canonical(m_project) + "/");
    // The drive and leading folders are dropped; the trailing folder and file name are matched
    // without regard to case inside the base folder.
    OwnPtr<TStream> beside = a.OpenDiskFile(u"E:\\music\\Pictures\\img_0001.JPG");
    ASSERT_TRUE(beside);
    EXPECT_EQ(beside->ReadAll(), "img1");
}

TEST_F(ShowLocatorTest, BaseFolderFollowsExeNameOnlyInsideTheProject) {
    std::filesystem::create_directories(m_project + "/out");
    const struct {
        std::string exe;
        std::string base;
    } cases[] = {
        {m_project + "/out/show.exe", Canonical(m_project + "/out") + "/"},
        {m_dir.Path() + "/show.exe", Canonical(m_project) + "/"},  // outside the project
        {"", Canonical(m_project) + "/"},
    };
    for (const auto& c : cases) {
        // Rewrites p2.vix for each case, so each locator sees only its own opt_exefn.
        m_dir.Put("show/p2.vix", "[main]\r\nopt_exefn=" + c.exe + "\r\n");
        OwnPtr<TVixShowLocator> l = LocateProjectFile(m_project + "/p2.vix");
        ASSERT_TRUE(l) << c.exe;
        EXPECT_EQ(l->Accessor()->BaseFolder(), c.base) << c.exe;
    }
}

TEST_F(ShowLocatorTest, BareProjectFailures) {
    m_dir.Put("deep.vix", TooDeep());
    EXPECT_FALSE(LocateProjectFile(P("missing.vix")));
    EXPECT_FALSE(LocateProjectFile(P("deep.vix")));
    // A folder is refused like a missing file.
    EXPECT_FALSE(LocateProjectFile(m_dir.Path()));  // a folder
    EXPECT_FALSE(LocateProjectFile(""));
    EXPECT_EQ(std::u16string(kCantLoadVixText), u"Can`t Load .vix File");
}

TEST_F(ShowLocatorTest, PackagesBehindProgramsAndAsFiles) {
    WritePackage(P("show.exe"), kProject, "1.5", true);
    WritePackage(P("slideshow.dat"), kProject);
    for (const char* name : {"show.exe", "slideshow.dat"}) {
        // Preset to "stale" so the test shows a success clears the error text.
        std::u16string error = u"stale";
        OwnPtr<TVixShowLocator> l = LocateExecutableShow(P(name), error);
        ASSERT_TRUE(l) << name << " " << ToUtf8(error);
        EXPECT_EQ(error, u"");
        EXPECT_EQ(l->ProjectEntry(), u"Project.vix");
        EXPECT_EQ(l->Version(), u"1.5");
        EXPECT_EQ(Opened(*l->Accessor(), u"c:\\PICS\\a.jpg"), "packed");
        // For a package the base folder is the folder that holds the package file.
        EXPECT_EQ(l->Accessor()->BaseFolder(), Canonical(m_dir.Path()) + "/");
    }
}

TEST_F(ShowLocatorTest, EveryFailureHasItsText) {
    WritePackage(P("noproject.dat"), "");
    WritePackage(P("badproject.dat"), TooDeep());
    WritePackage(P("damaged.dat"), kProject);
    {
        // Spoil the directory of a written package.
        TVixUnpack u(P("damaged.dat"));
        ASSERT_TRUE(u.IsOpen());
        std::string bytes = ReadFileToString(P("damaged.dat"));
        // Overwrites the first 8 bytes of the directory with 0xFF, so it no longer inflates while
        // D and the mark stay intact.
        for (int64_t i = 0; i < 8; ++i) bytes[size_t(u.DirectoryPosition() + i)] = '\xFF';
        WriteStringToFile(P("damaged.dat"), bytes);
    }
    m_dir.Put("plain.exe", "MZ not a show at all");
    const struct {
        const char* file;
        std::u16string text;
    } cases[] = {
        {"missing.exe", kPackageNotFoundText},
        {"plain.exe", u""},  // no end mark: the viewer shows "Can`t Load Executable"
        {"damaged.dat", kPackageDamagedText},
        {"noproject.dat", kExecutableOpenErrorText},
        {"badproject.dat", kExecutableOpenErrorText},
    };
    for (const auto& c : cases) {
        std::u16string error = u"stale";
        EXPECT_FALSE(LocateExecutableShow(P(c.file), error)) << c.file;
        EXPECT_EQ(error, c.text) << c.file;
    }
    EXPECT_EQ(std::u16string(kExecutableOpenErrorText), u"Executable SlideShow Open Error");
    // The test program itself carries no show.
    std::u16string error = u"stale";
    // The empty path stands for the running test program itself.
    EXPECT_FALSE(LocateExecutableShow("", error));
    EXPECT_EQ(error, u"");
}

TEST_F(ShowLocatorTest, ChainedShowTexts) {
    WritePackage(P("same.dat"), kProject, "1.5");
    WritePackage(P("newer.dat"), kProject, "2.0");
    m_dir.Put("plain.exe", "MZ");
    std::filesystem::create_directories(P("Bundle.app/Contents/Resources"));
    WritePackage(P("Bundle.app/Contents/Resources/slideshow.dat"), kProject, "1.5");
    const struct {
        std::string target;
        std::u16string text;
    } cases[] = {
        {P("same.dat"), u""},
        {P("Bundle.app"), u""},
        {P("newer.dat"), u"VixShow ExeFile Version Mismatch:\r" + FromUtf8(P("newer.dat"))},
        {P("plain.exe"),
         u"Not VixShow Executable File or File Corrupted:\r" + FromUtf8(P("plain.exe"))},
        {P("gone.exe"), u"VixShow File not Found:\r" + FromUtf8(P("gone.exe"))},
        {m_project + "/Project.vix", u""},  // the preview being played
    };
    // The third argument names the project being previewed; targeting it returns no error.
    for (const auto& c : cases)
        EXPECT_EQ(CheckChainedShow(c.target, u"1.5", m_project + "/Project.vix"), c.text)
            << c.target;
}

TEST_F(ShowLocatorTest, BundlesAndPreviewRedirection) {
    std::filesystem::create_directories(P("Empty.app"));
    std::filesystem::create_directories(P("Show.APP/Contents/Resources"));
    m_dir.Put("Show.APP/Contents/Resources/slideshow.dat", "x");
    // Bundle names match without regard to case, with or without a trailing slash. A bundle
    // without the data file, and a plain file, come back unchanged.
    EXPECT_EQ(ResolveBundleFile(P("Show.APP")), P("Show.APP/Contents/Resources/slideshow.dat"));
    EXPECT_EQ(ResolveBundleFile(P("Show.APP/")), P("Show.APP/Contents/Resources/slideshow.dat"));
    EXPECT_EQ(ResolveBundleFile(P("Empty.app")), P("Empty.app"));
    EXPECT_EQ(ResolveBundleFile(P("show.exe")), P("show.exe"));

    // Maps a Windows program name to the previewed project. The lookup below ignores case, and the
    // chained check passes even with version "9".
    SetPreviewRedirection(u"C:\\Users\\ann\\Shows\\Show.exe", m_project + "/Project.vix");
    std::u16string error;
    OwnPtr<TVixShowLocator> l = LocateExecutableShow("c:\\users\\ANN\\shows\\show.EXE", error);
    ASSERT_TRUE(l);
    EXPECT_EQ(Opened(*l->Accessor(), u"D:\\show\\sub\\photo.jpeg"), "photo");
    EXPECT_EQ(CheckChainedShow("C:\\Users\\ann\\Shows\\show.exe", u"9", m_project + "/Project.vix"),
              u"");
}

TEST_F(ShowLocatorTest, StartupWindowIsAOneSlideShowWithoutMusic) {
    const std::string project =
        "[main]\r\nopt_slidescount=7\r\nopt_startupwidth=800\r\nopt_lockf1=0\r\n"
        "opt_customdialogscount=1\r\ncustom_dialog0=About\r\n"
        "object music1:Music\r\n  file=a.mp3\r\nend\r\n"
        "object logo:Picture\r\nend\r\n"
        "[slide1]\r\nx=1\r\n[slide2]\r\nx=2\r\n"
        "[dialog_startup]\r\nbutton=Start\r\n"
        "[dialog_help]\r\nh=1\r\n[dialog_1_]\r\nd=1\r\n"
        "[FileMap]\r\n;a=b\r\n";
    m_dir.Put("show/s.vix", project);
    // The startup option rebuilds the project: slide1 takes dialog_startup's keys, other slides
    // and that section are dropped, and the Music object is removed.
    OwnPtr<TVixShowLocator> l = LocateProjectFile(m_project + "/s.vix", {.startup = true});
    ASSERT_TRUE(l);
    TIniFile& p = *l->Project();
    EXPECT_EQ(p.ReadString(u"slide1", u"button", u""), u"Start");
    EXPECT_FALSE(p.SectionExists(u"slide2"));
    EXPECT_TRUE(p.SectionExists(u"dialog_help"));
    EXPECT_TRUE(p.SectionExists(u"dialog_1_"));
    EXPECT_TRUE(p.SectionExists(u"FileMap"));
    EXPECT_FALSE(p.SectionExists(u"dialog_startup"));
    TIniSection* main = p.FindSection(u"main");
    ASSERT_TRUE(main);
    const struct {
        const char16_t* ident;
        const char16_t* value;
    } values[] = {
        {u"opt_slidescount", u"1"},        {u"opt_scr_width", u"800"},
        {u"opt_scr_height", u"480"},       {u"opt_scr_caption", u"Startup Window"},
        {u"opt_lockf1", u"0"},             {u"opt_repeat", u"stop"},
        {u"custom_dialog0", u"About"},     {u"opt_runapponexitiflastslide", u"1"},
    };
    for (const auto& v : values) EXPECT_EQ(main->ReadString(v.ident, u"?"), v.value) << ToUtf8(v.ident);
    int objects = 0;
    for (TIniObject* o = main->FirstObject(); o; o = main->NextObject(o)) {
        EXPECT_NE(o->GetClassName(), u"Music");
        ++objects;
    }
    // Only the Picture object is left.
    EXPECT_EQ(objects, 1);

    // Without the three sections the project passes through unchanged.
    m_dir.Put("show/plain.vix", "[main]\r\nopt_slidescount=3\r\n[slide1]\r\n");
    l = LocateProjectFile(m_project + "/plain.vix", {.startup = true});
    ASSERT_TRUE(l);
    // The slide count stays 3 rather than being forced to 1.
    EXPECT_EQ(l->Project()->ReadString(u"main", u"opt_slidescount", u""), u"3");
}

}  // namespace
}  // namespace vix
