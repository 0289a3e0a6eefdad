#include "app/render_mode.h"

#include <sys/stat.h>
#include <time.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/export_mode.h"
#include "app/png_queue.h"
#include "app/show_opening.h"
#include "app/window_player.h"
#include "base/clock.h"
#include "base/log.h"
#include "base/strings.h"
#include "engine/slide_producer.h"
#include "engine/vix_engine.h"
#include "package/show_locator.h"
#include "project/ini_file.h"
#include "render/gl/gl_drawer.h"
#include "render/soft/affinn_drawer.h"
#include "render/soft/picture_slide.h"
#include "shell/application.h"
#include "shell/headless/headless_event_source.h"

namespace vix {

namespace {

constexpr uint32_t kReadyTimeoutMs = 10000;

// Draws into memory: always ready and active, never lost, the render size. The loop's own
// frames are not drawn: nobody sees them, and each image request draws its frame itself.
class TMemoryDrawController : public TDrawController {
public:
    explicit TMemoryDrawController(TPixelSize size) : m_size(size) {}
    uint32_t Status() override { return kDrawReady | kDrawActive; }
    TPixelSize ClientSize() override { return m_size; }
    void Draw(TRootItem&) override {}

private:
    TPixelSize m_size;
};


std::string FrameName(size_t index, int32_t ms, bool byTime) {
    char name[32];
    if (byTime)
        std::snprintf(name, sizeof name, "%08d.png", ms);
    else
        std::snprintf(name, sizeof name, "%06zu.png", index);
    return name;
}

// The drawer of a render: OpenGL when -gl asks for it (and -gdi does not forbid it) and a
// context can be had, else the software drawer; a refused OpenGL drawer is one log line.
OwnPtr<TDeviceDrawer> MakeRenderDrawer(const TRenderRequest& request) {
    if (request.gl && !request.gdi) {
        TGLDrawer::Options options;
        options.allowSoftwareRenderer = true;
        std::string reason;
        if (auto gl = CreateSurfacelessGLDrawer(options, reason))
            return OwnPtr<TDeviceDrawer>(gl.release());
        GlobalLog().Write("OpenGL drawer not used: " + reason);
        std::fprintf(stderr, "vixplay: OpenGL drawer not used: %s\n", reason.c_str());
    }
    return MakeOwn<TAffinnDrawer>();
}

void Nap() {
    timespec ts{0, 1000000L};
    nanosleep(&ts, nullptr);
}

// "-render FILE.png" with one time writes that file (a thumbnailer's output) instead of a folder.
bool SingleFile(const TRenderRequest& request) {
    const std::string& f = request.folder;
    return request.fps <= 0 && request.atMs.size() == 1 && f.size() > 4 &&
           AsciiLower(f.substr(f.size() - 4)) == ".png";
}

// The frames of -render: PNG files in the folder, written on the PNG queue's thread; stdout
// carries each path once written.
class TPngFolderSink : public TFrameSink {
public:
    explicit TPngFolderSink(const TRenderRequest& request) : m_request(request) {}

    int Begin(TPixelSize, TVixSource&, std::vector<int32_t>& times) override {
        m_times = times;
        return 0;
    }
    bool Frame(size_t index, OwnPtr<TBitmap> image) override {
        const bool byTime = m_request.fps <= 0;
        const std::string file =
            SingleFile(m_request)
                ? m_request.folder
                : (std::filesystem::path(m_request.folder) / FrameName(index, m_times[index], byTime)).string();
        m_queue.Push(std::move(image), file);
        return !m_queue.Failed();
    }
    int Finish(int rc) override {
        try {
            m_queue.Finish();
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vixplay: render: %s\n", e.what());
            rc = 1;
        }
        return rc;
    }

private:
    const TRenderRequest& m_request;
    std::vector<int32_t> m_times;
    TPngWriteQueue m_queue{[](const std::string& p) {
        std::fprintf(stdout, "%s\n", p.c_str());
        std::fflush(stdout);
    }};
};

}  // namespace

int RenderShow(TProgramContext& ctx, const TRenderRequest& request, TFrameSink* sink) {
    std::unique_ptr<TPngFolderSink> pngSink;
    // The show first: nothing is made on disk for a show that cannot be opened.
    OwnPtr<TVixShowLocator> show = LocateShowOrSay(ctx);
    if (!show) return 1;

    // The size: asked for, else a window's own size, else full HD.
    TIniSection* main = show->Project()->FindSection(u"Main");
    TPixelSize size{request.width, request.height};
    if (size.width <= 0 || size.height <= 0) {
        size = {1920, 1080};
        if (main && main->ReadInteger(u"opt_scr_full", 1) != 1) {
            double w = main->ReadFloat(u"opt_scr_width", 640), h = main->ReadFloat(u"opt_scr_height", 480);
            if (w >= 1 && h >= 1 && w <= kMaxRenderSide && h <= kMaxRenderSide)
                size = {int32_t(std::lround(w)), int32_t(std::lround(h))};
        }
        if (request.box > 0) {
            // The show's shape in a square box.
            const double scale = double(request.box) / std::max(size.width, size.height);
            size = {std::max(1, int32_t(std::lround(size.width * scale))),
                    std::max(1, int32_t(std::lround(size.height * scale)))};
        }
    }

    if (sink) {
        sink->AdjustSize(size);
    } else if (SingleFile(request)) {
        pngSink = std::make_unique<TPngFolderSink>(request);
        sink = pngSink.get();
    } else {
        std::error_code ec;
        std::filesystem::create_directories(request.folder, ec);
        if (ec || !std::filesystem::is_directory(request.folder)) {
            std::fprintf(stderr, "vixplay: cannot make the folder %s: %s\n", request.folder.c_str(),
                         ec ? ec.message().c_str() : "not a folder");
            return 1;
        }
        pngSink = std::make_unique<TPngFolderSink>(request);
        sink = pngSink.get();
    }

    THeadlessEventSource events;
    TKyApplication app(events);

    TEngineSetup setup;
    setup.allocator = [&](TAllocation& a) {
        OwnPtr<TDeviceDrawer> d = MakeRenderDrawer(request);
        // Surfaces are made once, for the slide's rectangle the engine will ask for.
        TRect slide = main ? TOutputGeometry::Compute(size.width, size.height, TShowScreen::Read(*main),
                                                      TOutputFit::Inside).slideRect
                           : TRect{};
        AttachToMemory(*d, size.width, size.height, slide);
        a.drawController = MakeOwn<TMemoryDrawController>(size);
        a.drawer = std::move(d);
        return true;
    };
    setup.display = [size] { return size; };
    setup.requestedSize = size;
    // Frames are exact: a video's drawing waits for the frame of its time (bounded).
    setup.exactVideoWaitMs = 10000;
    if (ctx.services) setup.objectFactories = ctx.services->objectFactories;
    setup.sourceOptions.seed = request.seed.value_or(0);
    auto engine = MakeOwn<TVixEngine>(app, std::move(setup));
    engine->stopPointsEnabled = false;  // stop points do not hold a render

    OwnPtr<TBitmap> image;
    std::string failure;
    engine->OnEvent = [&](TCustomVixEngine&, TVixEventData& d) {
        if (d.kind == notify_Image && d.ownedObject) {
            image.reset(static_cast<TBitmap*>(d.ownedObject.release()));
        } else if (d.kind == notify_Failed) {
            auto* text = dynamic_cast<TStrValue*>(d.object);
            failure = text ? ToUtf8(text->text) : "the engine stopped";
        }
    };

    OwnPtr<TFileAccessor> accessor = show->Accessor()->Clone();
    OwnPtr<TIniFile> project = show->TakeProject();
    const bool byTime = request.fps <= 0;
    engine->OpenShow(std::move(accessor), OwnPtr<TIniStorage>(project.release()),
                     byTime ? (request.atMs.empty() ? 0 : std::max(0.0, request.atMs.front())) : request.fromMs);

    // The times, in order (the engine's thread has not started: its options are ours to read).
    std::vector<int32_t> times;
    auto whole = [](double ms) { return int32_t(std::clamp(std::nearbyint(ms), 0.0, 2147483647.0)); };
    if (byTime) {
        for (double t : request.atMs) {
            if (t == kFirstHeldFrame) {
                // The first slide once its transition in is over.
                const TSlideInfo first = engine->Options()->GetSlideInfo(0);
                t = first.start + first.transitionIn;
            }
            times.push_back(whole(t));
        }
    } else {
        const double to = request.toMs.value_or(engine->Options()->TotalTime());
        for (int64_t k = 0; k <= 10000000; ++k) {
            double t = request.fromMs + double(k) * 1000.0 / request.fps;
            if (t > to + 1e-6) break;
            times.push_back(whole(t));
        }
    }
    if (const int begun = sink->Begin(size, *engine->Options(), times); begun != 0) return begun;
    app.AddPendingObject(engine.get());
    if (!engine->Start()) {
        std::fprintf(stderr, "vixplay: render: the engine thread did not start\n");
        return 1;
    }

    int rc = 0;
    auto waitFor = [&](const std::function<bool()>& done) {
        const uint32_t began = ProgramMs();
        while (!done()) {
            app.ProcessMessages();
            if (!failure.empty() || !engine->Running()) return false;
            if (ProgramMs() - began > kReadyTimeoutMs) return false;
            Nap();
        }
        return true;
    };

    for (size_t i = 0; i < times.size() && rc == 0; ++i) {
        const int32_t t = times[i];
        if (!sink->BeforeFrame(i)) break;
        // The show moves on to t and the frame comes once its slides are ready: one request per
        // frame, no seek (a seek per frame cost a loop round trip each).
        image = nullptr;
        engine->RequestImageAt(t);
        const bool ready = waitFor([&] { return image != nullptr; });
        if (!ready) {
            if (!failure.empty())
                std::fprintf(stderr, "vixplay: render: %s\n", failure.c_str());
            else
                std::fprintf(stderr, "render: timed out at %d ms\n", t);
            rc = 1;
            break;
        }
        if (!sink->Frame(i, std::move(image))) break;
    }
    rc = sink->Finish(rc);
    engine->Stop();
    app.ProcessMessages();
    app.RemovePendingObject(engine.get());
    engine = nullptr;
    return rc;
}

int PlayShow(TProgramContext& ctx) {
    if (ctx.commands && WantsExport(*ctx.commands)) return ExportShow(ctx);
    TRenderSwitches render = ParseRenderSwitches(*ctx.commands);
    if (!render.error.empty()) {
        std::fprintf(stderr, "vixplay: %s\n%s", render.error.c_str(), UsageText("vixplay").c_str());
        return 2;
    }
    if (render.request) return RenderShow(ctx, *render.request);
    return PlayInWindow(ctx);
}

}  // namespace vix
