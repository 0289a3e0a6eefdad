// Writes the shows the render benchmarks play:
//   photos.dat  100 slides of distinct 12-megapixel photos, full screen
//   panzoom.dat 10 s at 1280x720: five photos panned, zoomed and turned with eased key points
//   loop.dat    panzoom.dat repeating for ever (for long runs)
//   held.dat    one photo in a 1280x720 window, held at the slide's end (for an idle player)
//   bench_make_shows DIR
#include <cstdio>
#include <string>

#include "package/package_writer.h"
#include "support/photo_jpeg.h"

using namespace vix;

namespace {
std::string Synch(int count, int step) {
    std::string s;
    for (int i = 1; i <= count; ++i) s += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * step) + "\r\n";
    return s;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_make_shows DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const std::string photo = PhotoJpeg(4000, 3000);
    {
        const int n = 100;
        std::string project = "[Main]\r\nopt_slidescount=" + std::to_string(n) + "\r\n" + Synch(n, 3000) +
                              "opt_fx_enable=1\r\nopt_fx_time=800\r\nopt_fx_eff2=1\r\nopt_fx_eff5=1\r\n";
        for (int i = 1; i <= n; ++i)
            project += "[Slide" + std::to_string(i) + "]\r\nobject p:image\r\nImageName=photo" +
                       std::to_string(i) + ".jpg\r\nend\r\n";
        TPackageWriter w(dir + "/photos.dat");
        w.AddData("Project.vix", project, TPackMethod::Deflated);
        for (int i = 1; i <= n; ++i) w.AddData("photo" + std::to_string(i) + ".jpg", photo, TPackMethod::Stored);
        w.Finish(TPackageForm::Separate);
    }
    {
        const int n = 5;
        std::string project = "[Main]\r\nopt_slidescount=" + std::to_string(n) + "\r\n" + Synch(n, 2000) +
                              "opt_fx_enable=1\r\nopt_fx_time=500\r\nopt_fx_eff2=1\r\nopt_scr_full=0\r\n"
                              "opt_scr_width=1280\r\nopt_scr_height=720\r\nopt_repeat=stop\r\n";
        for (int i = 1; i <= n; ++i) {
            project += "[Slide" + std::to_string(i) + "]\r\nobject p:image\r\nImageName=photo" +
                       std::to_string(i) + ".jpg\r\n";
            // From the whole photo to a corner, turning a little: every frame differs.
            project += "object k1:keypoint\r\nTime=0\r\nScaleX=100\r\nScaleY=100\r\nend\r\n";
            project += "object k2:keypoint\r\nTime=2500\r\nScaleX=180\r\nScaleY=180\r\nPosition=30,40\r\n"
                       "Angle=8\r\nend\r\nend\r\n";
        }
        for (const char* name : {"panzoom", "loop"}) {
            std::string text = project;
            if (std::string(name) == "loop") text.replace(text.find("opt_repeat=stop"), 15, "opt_repeat=repeat");
            TPackageWriter w(dir + "/" + name + ".dat");
            w.AddData("Project.vix", text, TPackMethod::Deflated);
            for (int i = 1; i <= n; ++i)
                w.AddData("photo" + std::to_string(i) + ".jpg", photo, TPackMethod::Stored);
            w.Finish(TPackageForm::Separate);
        }
    }
    {
        const std::string project =
            "[Main]\r\nopt_slidescount=1\r\nopt_synchpos1=1000\r\nopt_scr_full=0\r\n"
            "opt_scr_width=1280\r\nopt_scr_height=720\r\n[Slide1]\r\nUsePersonal=1\r\nPers_EndAction=pause\r\n"
            "object p:image\r\nImageName=photo.jpg\r\nend\r\n";
        TPackageWriter w(dir + "/held.dat");
        w.AddData("Project.vix", project, TPackMethod::Deflated);
        w.AddData("photo.jpg", photo, TPackMethod::Stored);
        w.Finish(TPackageForm::Separate);
    }
    std::printf("%s/photos.dat\n%s/panzoom.dat\n%s/loop.dat\n%s/held.dat\n", dir.c_str(), dir.c_str(),
                dir.c_str(), dir.c_str());
    return 0;
}
