// Walks a show of many distinct 24-megapixel photos, one slide each, through the slide loader and
// an engine side that takes each list and lets go of the slides leaving it, with the software
// drawer preparing each slide's picture at the level a 1920x1080 output draws it.
//
//   bench_slide_walk [--slides N] [--keep DIR]
//   /usr/bin/time -v bench_slide_walk        (the peak RSS is the figure that matters)
//
// Prints the time per slide and the peak RSS the process saw.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "base/strings.h"
#include "engine/engine_events.h"
#include "engine/slide_loader.h"
#include "package/package_writer.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "support/photo_jpeg.h"

using namespace vix;
namespace fs = std::filesystem;

namespace {

// The engine's side of the hand-over.
class TEngineSide : public TVixThread {
public:
    explicit TEngineSide(TDeviceDrawer& drawer) : m_drawer(drawer) {}
    ~TEngineSide() override { Stop(); }
    std::atomic<int32_t> firstIndex{-2};
    std::atomic<int32_t> count{0};

protected:
    void HandleEvent(TThreadEventList&, int32_t code, bool& handled, TCommonObject* payload) override {
        if (code != event_SlideList) return;
        handled = true;
        auto& d = static_cast<TSlideData&>(*payload);
        std::vector<TSlideContainer*> next(d.containers, d.containers + d.count);
        for (TSlideContainer* old : m_list)
            if (std::find(next.begin(), next.end(), old) == next.end())
                old->Slide()->ReleaseResources(m_drawer);
        m_list = next;
        count = int32_t(next.size());
        firstIndex = next.empty() ? -2 : next.front()->index;
    }
    void Step() override {
        Queue().Drain();
        WaitForWork(5);
    }
    void OnStop() override {
        m_list.clear();
        TVixThread::OnStop();
    }

private:
    TDeviceDrawer& m_drawer;
    std::vector<TSlideContainer*> m_list;
};

long PeakRssKb() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
    int slides = 200;
    std::string keep;
    bool removeAfter = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--slides") && i + 1 < argc) slides = std::max(1, std::atoi(argv[++i]));
        else if (!std::strcmp(argv[i], "--keep") && i + 1 < argc) keep = argv[++i];
        else if (!std::strcmp(argv[i], "--remove")) removeAfter = true;
        else if (!std::strcmp(argv[i], "--keep-after")) {}
        else {
            std::fprintf(stderr, "usage: bench_slide_walk [--slides N] [--keep DIR]\n");
            return 2;
        }
    }
    fs::path dir = keep.empty() ? fs::temp_directory_path() / ("vix_slide_walk_" + std::to_string(getpid())) : fs::path(keep);
    fs::create_directories(dir);
    const fs::path pkg = dir / "photos.dat";

    // The package: every slide its own photo (the same bytes under distinct names: each is
    // opened, decoded and cached on its own).
    if (!fs::exists(pkg)) {
        std::fprintf(stderr, "writing %d photos into %s\n", slides, pkg.c_str());
        std::string project = "[Main]\r\nopt_slidescount=" + std::to_string(slides) + "\r\n";
        for (int i = 1; i <= slides; ++i) project += "opt_synchpos" + std::to_string(i) + "=" + std::to_string(i * 1000) + "\r\n";
        project += "opt_fx_enable=1\r\nopt_fx_time=300\r\nopt_fx_eff3=1\r\n";
        for (int i = 1; i <= slides; ++i)
            project += "[Slide" + std::to_string(i) + "]\r\nobject p:image\r\nImageName=photo" + std::to_string(i) +
                       ".jpg\r\nSize=6000,4000\r\nend\r\n";
        TPackageWriter writer(pkg.string());
        writer.AddData("Project.vix", project, TPackMethod::Deflated);
        const std::string& jpeg = Jpeg24Mpx();
        for (int i = 1; i <= slides; ++i) writer.AddData("photo" + std::to_string(i) + ".jpg", jpeg, TPackMethod::Stored);
        writer.Finish(TPackageForm::Separate);
        // The walk starts in a fresh process: making the photo held memory the walk must not be
        // charged with.
        std::vector<std::string> args = {argv[0], "--slides", std::to_string(slides), "--keep", dir.string(),
                                         keep.empty() ? "--remove" : "--keep-after"};
        std::vector<char*> cargs;
        for (auto& a : args) cargs.push_back(a.data());
        cargs.push_back(nullptr);
        execv("/proc/self/exe", cargs.data());
        std::perror("execv");
        return 1;
    }
    const long rssBefore = PeakRssKb();

    std::u16string why;
    OwnPtr<TVixShowLocator> show = LocateExecutableShow(pkg.string(), why);
    if (!show || !show->Project()) {
        std::fprintf(stderr, "cannot open %s: %s\n", pkg.c_str(), ToUtf8(why).c_str());
        return 1;
    }
    TVixSource source(OwnPtr<TIniStorage>(show->TakeProject().release()), {false, 1},
                      OwnPtr<TCommonObject>(show->Accessor()->Clone().release()));

    TAffinnDrawer drawer;
    AttachToMemory(drawer, 1920, 1080);
    TEngineSide engine(drawer);
    TSlideLoaderSetup setup;
    setup.engineQueue = &engine.Queue();
    setup.screenSize = [] { return TPoint{1920, 1080}; };
    setup.onPrepared = [&](TSlideContainer& c) {
        c.Slide()->PrepareResources(drawer);
        if (c.HasEffect()) drawer.PrepareTransition(c.filter);
    };
    auto loader = MakeOwn<TVixSlideLoader>(source, 3, setup);
    engine.Start();
    loader->Start();

    auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < slides; ++i) {
        loader->Timing().SetCurrentTime(i * 1000.0 + 500);
        // Until the slide shown and the two after it are there.
        while (!(engine.firstIndex.load() == i && engine.count.load() == 3))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    loader->Stop();
    engine.Stop();
    loader = nullptr;
    std::printf("slides: %d\nms per slide: %.1f\npeak RSS before the walk: %ld MB\npeak RSS: %ld MB\n",
                slides, seconds * 1000 / slides, rssBefore / 1024, PeakRssKb() / 1024);
    if (keep.empty() || removeAfter) fs::remove_all(dir);
    return 0;
}
