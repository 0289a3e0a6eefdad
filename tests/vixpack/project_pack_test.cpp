// Which files a project refers to, kind by kind: each case is a small project with the files it
// names (some of them missing), and the names that must be packed and reported.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "project_pack.h"
#include "support/scratch.h"

using namespace vix;

namespace {

// One small project per case. Its main and slide text go into a one-slide project, and its onDisk
// files are created with placeholder content. The packed and missing sets are compared by name
// with the plan's files and problems.
struct Case {
    const char* what;
    std::string main;    // lines after "[Main]" and the slide count
    std::string slide;   // the one slide's lines
    std::vector<std::string> onDisk;  // files made below the project folder ('/' paths)
    std::set<std::string> packed;     // names, as the project writes them
    std::set<std::string> missing;
};

// Builds one object block. A body may itself hold Obj results, which is how the cases nest items
// at several depths.
std::string Obj(const std::string& name, const std::string& cls, const std::string& body) {
    return "object " + name + ":" + cls + "\n" + body + "end\n";
}

}  // namespace

TEST(ProjectPack, EveryReferenceKindIsCollected) {
    // In the button theme case, btn.ini's parts resolve inside its folder. 'l.png' and 'L.PNG'
    // count as one, while '..\\x.png' and 'C:\\abs.png' leave the folder and are reported missing
    // rather than packed.
    const Case cases[] = {
        {"object pictures, generated names through their sources",
         "", Obj("a", "MainImage", "ImageName=pics\\a.jpg\n") + Obj("g", "Image", "ImageName=Sepia: pics\\b.jpg\n") +
                 Obj("m", "Mask", "ImageName=PresetedMask: 3\n"),
         {"pics/a.jpg", "pics/b.jpg"}, {"pics\\a.jpg", "pics\\b.jpg"}, {}},
        {"backgrounds: the main one and a slide's own, picture style only",
         "opt_bstyle=2\nopt_bname=main.jpg\n", "UsePersonal=1\nPers_Fon=1\nbstyle=2\nbname=own.jpg\n",
         {"main.jpg", "own.jpg"}, {"main.jpg", "own.jpg"}, {}},
        {"a solid background names no file",
         "opt_bstyle=1\nopt_bname=255\n", "", {}, {}, {}},
        {"the logo, only when shown",
         "opt_logo=1\nopt_logo_fn=logo.png\n", "", {}, {}, {"logo.png"}},
        {"a hidden logo is not packed",
         "opt_logo=0\nopt_logo_fn=logo.png\n", "", {}, {}, {}},
        {"classic music and slide sounds, with a personal play list",
         "opt_usemusic=1\nopt_music_count=2\nopt_music1=m1.mp3\nopt_music2=m2.ogg\n",
         "Sound=s.wav\nUsePersonal=1\nMusicAction=2\nMusicCount=1\nSubMusic1=sub.mp3\n",
         {"m1.mp3", "m2.ogg", "s.wav", "sub.mp3"}, {"m1.mp3", "m2.ogg", "s.wav", "sub.mp3"}, {}},
        {"classic music keys are not read when the show has no music",
         "opt_usemusic=0\nopt_music_count=1\nopt_music1=m1.mp3\n", "Sound=s.wav\n", {}, {}, {}},
        {"\"@\" is no slide sound", "opt_usemusic=1\n", "Sound=@\n", {}, {}, {}},
        {"structured music: items at any depth and the slide's comment; 'error' is no file",
         Obj("Music", "TMusic", Obj("t", "TMusicTrack", Obj("i", "TMusicItem", "FileName=deep.ogg\n")) +
                                    Obj("j", "TMusicItem", "FileName=Error\n")) +
             "opt_usemusic=1\nopt_music_count=1\nopt_music1=ignored.mp3\n",
         Obj("Music", "TMusic", Obj("c", "TSoundComment", "FileName=talk.wav\n")),
         {"deep.ogg", "talk.wav"}, {"deep.ogg", "talk.wav"}, {}},
        {"videos: objects at any depth and clip definitions; LoadFromDisk ones stay on disk",
         Obj("Boss", "VideoBoss", Obj("c1", "videoclip", "FileName=clip.mp4\n") +
                                      Obj("c2", "videoclip", "FileName=far.avi\nLoadFromDisk=1\n")),
         Obj("box", "Box", Obj("v", "Video", "FileName=inner.wmv\n")) + Obj("mv", "MainVideo", "FileName=main.mov\n"),
         {"clip.mp4", "main.mov"}, {"clip.mp4", "main.mov"}, {"inner.wmv"}},
        {"button themes: btn.ini and its parts, inside the theme folder only",
         "PathToButtons=Btn\n", Obj("b", "Button", "Theme=Glass\n") + Obj("b2", "Button", "Theme=GLASS\n"),
         {"Btn/Glass/btn.ini", "Btn/Glass/l.png", "Btn/Glass/sub/r.png"},
         {"Btn\\Glass\\btn.ini", "Btn\\Glass\\l.png", "Btn\\Glass\\sub\\r.png"},
         {"..\\x.png", "C:\\abs.png"}},
        {"a theme without btn.ini is missing", "PathToButtons=Btn\n", Obj("b", "Button", "Theme=Gone\n"),
         {}, {}, {"Btn\\Gone\\btn.ini"}},
        {"the navigation skin and its flnm_ pictures beside it",
         "opt_nav_inifile=Skins\\Bar\\bar.ini\n", "", {"Skins/Bar/bar.ini", "Skins/Bar/home.png", "Skins/Bar/bg.png"},
         {"Skins\\Bar\\bar.ini", "Skins\\Bar\\home.png", "Skins\\Bar\\bg.png"}, {"..\\..\\up.png"}},
        {"names differing in letter case are one entry; the project is never a reference",
         "opt_bstyle=2\nopt_bname=PICS\\A.JPG\n", Obj("a", "Image", "ImageName=pics\\a.jpg\n") +
                                                     Obj("p", "Image", "ImageName=project.VIX\n"),
         {"pics/a.jpg"}, {"PICS\\A.JPG"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh scratch folder per case keeps one case's files out of the next.
        test::TScratchDir dir("pack");
        // Placeholders come first, so for Btn/Glass/btn.ini and Skins/Bar/bar.ini the Puts below
        // overwrite the 'data' text with the real support text.
        for (const std::string& f : c.onDisk) dir.Put(f, "data");
        // The support files' own text.
        dir.Put("Btn/Glass/btn.ini",
                "[NormalState]\nLeft=l.png,0,0,1,1\nRight=sub\\r.png,1,0,2,1\nTop=..\\x.png,0,0,1,1\n"
                "[HoverState]\nLeft=L.PNG,0,0,1,1\nCenter=C:\\abs.png,0,0,1,1\n");
        dir.Put("Skins/Bar/bar.ini", "[Common]\nflnm_back=bg.png\n[Action-home]\nflnm_BtnTextureNormal=home.png\n"
                                     "flnm_BgTextureNormal=..\\..\\up.png\nBounds=0,0,1,1\n");
        // The support files are written every time and then removed unless the case lists them, so
        // a case without them sees no theme or skin folder at all.
        if (std::find(c.onDisk.begin(), c.onDisk.end(), "Btn/Glass/btn.ini") == c.onDisk.end())
            std::filesystem::remove_all(dir.File("Btn"));
        if (std::find(c.onDisk.begin(), c.onDisk.end(), "Skins/Bar/bar.ini") == c.onDisk.end())
            std::filesystem::remove_all(dir.File("Skins"));
        // Written last, as a one-slide project with one sync position. The case's main lines
        // follow the fixed ones, and its slide lines follow '[Slide1]'.
        dir.Put("project.vix", "[Main]\nopt_slidescount=1\nopt_synchpos1=1000\n" + c.main + "[Slide1]\n" + c.slide);

        const TProjectPackPlan plan = PlanProjectPackage(dir.File("project.vix"));
        std::set<std::string> packed, missing;
        for (const TPackRef& f : plan.files) {
            packed.insert(f.name);
            // rfind at position 0 is a prefix test: each packed path must lie inside the canonical
            // scratch folder. The trailing '/' stops a sibling folder that shares the prefix from
            // passing.
            EXPECT_EQ(f.path.rfind(std::filesystem::canonical(dir.Path()).string() + "/", 0), 0u) << f.path;
        }
        // Problems carry the names of references that could not be found.
        for (const TPackRef& p : plan.problems) missing.insert(p.name);
        EXPECT_EQ(packed, c.packed);
        EXPECT_EQ(missing, c.missing);
    }
}

TEST(ProjectPack, CompressedFormatsAreStoredTheRestDeflated) {
    // Already-compressed pictures, sounds and videos are stored, whatever their letter case or
    // folder.
    for (const char* stored : {"a.JPG", "C:\\x\\b.jpeg", "m.ogg", "m.Mp3", "v.avi", "v.mp4", "v.wmv", "v.mov"})
        EXPECT_TRUE(StoreUncompressed(stored)) << stored;
    // Only a real final extension counts, so a bare 'jpg' and 'x.jpg.txt' are deflated.
    for (const char* deflated : {"a.bmp", "a.kygfx", "s.wav", "btn.ini", "Project.vix", "jpg", "x.jpg.txt"})
        EXPECT_FALSE(StoreUncompressed(deflated)) << deflated;
}
