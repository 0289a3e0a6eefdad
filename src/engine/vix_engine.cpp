/*
 * Runs a show on the engine thread. The main thread's Request calls post events; HandleEvent turns
 * them into a pending open or seek, pause changes, mouse hit tests, dialogs and image captures.
 * Each MainLoop round drains the queue, applies a pending request, drives the slide loader and
 * polls the draw controller, then starts or stops the show clock through SetActive. A running
 * clock takes the show time from the music player; the round stops at stop points or loops back,
 * fires run-app points, draws a frame when the slides cover the time and posts the position. The
 * slide list arrives inline or as event_SlideList, and m_drawerLock keeps the loader thread's
 * preparation off a drawer that the allocator is replacing.
 */
#include "engine/vix_engine.h"

#include <time.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"
#include "base/strings.h"
#include "package/load_yield.h"
#include "show/input_mapping.h"
#include "package/file_accessor.h"
#include "project/ini_file.h"
#include "imaging/image_store.h"

namespace vix {

namespace {
// MainLoop sleeps 3 ms when the previous round ended less than this long ago, and 1 ms otherwise.
constexpr double kFirstFrameGapMs = 17;
// A position is posted only when the time has moved more than this far from the last one posted.
constexpr double kReportStepMs = 20;
// The loader never gets an output side below this, even from a smaller draw window.
constexpr int32_t kMinOutputSide = 10;

// A time as the whole milliseconds a notification carries: rounded, clamped to 32 bits, NaN 0.
int32_t WholeMs(double v) {
    // NaN gives 0 and out-of-range values the nearest int32 limit; rounding follows the current
    // rounding mode, to nearest by default, so 1234.6 gives 1235.
    if (std::isnan(v)) return 0;
    v = std::nearbyint(v);
    if (v >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (v <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

std::string Ms(double v) { return std::to_string(WholeMs(v)); }

void SleepMs(uint32_t ms) {
    timespec ts{time_t(ms / 1000), long(ms % 1000) * 1000000L};
    // nanosleep writes the time still left into ts when interrupted, so the loop sleeps out the
    // remainder.
    while (nanosleep(&ts, &ts) != 0) {
    }
}
}  // namespace

TVixEngine::TVixEngine(TPostingEventList& application, TEngineSetup setup)
    : TCustomVixEngine(application), m_setup(std::move(setup)) {
    VIX_ASSERT(bool(m_setup.allocator), "TVixEngine needs an allocator");
    // The drawer is replaced only under the drawer lock, so the loader never prepares with a
    // drawer that is being freed.
    TAllocatorCallback allocator = [this](TAllocation& request) {
        // Allocation takes the drawer lock exclusively, while OnSlidePrepared holds it shared on
        // the loader's thread.
        std::unique_lock lock(m_drawerLock);
        return m_setup.allocator(request);
    };
    m_drawController = MakeOwn<TVixDrawController>(allocator, m_setup.display);
    m_root.border = true;
}

TVixEngine::~TVixEngine() = default;

void TVixEngine::Cleanup() {
    TCustomVixEngine::Cleanup();  // the thread ends first
    // The loader closes while the draw controller still exists, so its slides can give back drawer
    // resources; the overlay does the same before the controller goes, and the options go last,
    // after everything that reads them.
    CloseLoader(true, true);
    m_slides.clear();
    m_root.items.clear();
    FreeOverlay();
    m_drawController = nullptr;
    m_options = nullptr;
    m_pending = nullptr;
    m_inProgress = nullptr;
}

void TVixEngine::Step() {
    try {
        MainLoop();
    } catch (const std::exception& e) {
        // The message is kept for OnStop, which posts it as notify_Failed.
        m_failure = e.what();
        throw;  // the thread ends and reports it
    }
}

void TVixEngine::OnStop() {
    // The loader may be blocked sending to this queue: it must go before the queue stops.
    CloseLoader(false, false);
    // A thread that died leaves a frozen show: the main thread says so and closes.
    if (!m_failure.empty())
        PostNotification(notify_Failed, {}, MakePayload<TStrValue>(FromUtf8(m_failure)));
    TCustomVixEngine::OnStop();
}

void TVixEngine::Sleep(uint32_t ms) {
    // A sleep callback in the setup replaces the real sleep.
    if (m_setup.sleep)
        m_setup.sleep(ms);
    else
        SleepMs(ms);
}

TDeviceDrawer* TVixEngine::Drawer() const {
    return m_drawController ? m_drawController->Drawer() : nullptr;
}

double TVixEngine::CurrentTime() const {
    // Without a loader the current time is m_timeBase.
    return m_loader ? m_loader->Timing().CurrentTime() : m_timeBase;
}

// ---- requests (main thread) ------------------------------------------------------------------

int32_t TVixEngine::RequestOpen(OwnPtr<TFileAccessor> accessor, OwnPtr<TIniStorage> project,
                                int32_t ms) {
    auto params = MakePayload<TOpenParams>();
    auto& p = static_cast<TOpenParams&>(*params);
    // The number returned lets the caller match later notify_Position posts, whose first value is
    // the number of the request shown.
    p.requestNumber = NextRequestNumber();
    p.accessor = std::move(accessor);
    p.project = std::move(project);
    p.position = ms;
    int32_t number = p.requestNumber;
    Queue().Post(event_Open, std::move(params));
    return number;
}

// A seek is an open without accessor or project; HandleEvent then only updates the pending
// position and number.
int32_t TVixEngine::RequestSeek(int32_t ms) { return RequestOpen(nullptr, nullptr, ms); }

void TVixEngine::RequestPause(bool paused) {
    Queue().Post(event_SetMode, MakePayload<TModeData>(paused));
}

void TVixEngine::RequestImage() { Queue().Post(event_GetImage, nullptr); }

void TVixEngine::RequestImageAt(int32_t ms) { Queue().Post(event_GetImageAt, MakePayload<TImageAtData>(ms)); }

void TVixEngine::RequestDialog(const std::u16string& name) {
    Queue().Post(event_Help, MakePayload<TStrValue>(name));
}

void TVixEngine::RequestCloseDialog() { Queue().Post(event_CloseDialog, nullptr); }

void TVixEngine::RequestMouse(OwnPtr<TMouseData> mouse) {
    // Ownership of the mouse data passes to the queued payload.
    Queue().Post(event_Mouse, PayloadPtr(mouse.release()));
}

// ---- opening ---------------------------------------------------------------------------------

void TVixEngine::OpenShow(OwnPtr<TFileAccessor> accessor, OwnPtr<TIniStorage> project, double x) {
    VIX_ASSERT(project != nullptr, "TVixEngine.OpenShow without a project");
    // The previous options stay alive until OpenFromPosition has closed the old loader, which
    // still reads them.
    OwnPtr<TVixSource> previous = std::move(m_options);
    // Ownership of the accessor moves into the new source.
    OwnPtr<TCommonObject> keep(accessor.release());
    m_options = MakeOwn<TVixSource>(std::move(project), m_setup.sourceOptions, std::move(keep));
    m_slides.clear();
    // While playing, the music of the previous show plays on until the next pause: its player
    // takes the previous options over (unless it already plays an older show of its own).
    if (!m_paused && m_player && previous && !m_player->OwnsSource()) m_player->TakeSource(std::move(previous));
    OpenFromPosition(false, x);
    // The old loader was closed above; options nobody plays may go now.
    previous = nullptr;
}

void TVixEngine::NewPlayer() {
    m_player = nullptr;  // the old player's audio device closes before the new one opens
    m_player = MakeOwn<TVixMusicPlayer>(m_options.get(), false, m_setup.music);
    // With inline music, MainLoop steps the player instead of its own thread; either way it starts
    // stopped.
    if (!m_setup.inlineMusic) m_player->Start();
    m_player->PostRun(false);
}

void TVixEngine::OpenFromPosition(bool reopen, double x) {
    const uint32_t began = ProgramMs();
    m_endNotified = false;
    LogWrite(std::string(reopen ? "Reopen from new position>>>>>>>> " : "Open from new position>>>>>>>> ") + Ms(x));
    // A stopped show is made inactive first; while playing, CloseLoader keeps the player so its
    // music plays on.
    if (m_paused) SetActive(false);
    CloseLoader(true, m_paused);
    // With no options the old loader is gone and no new one is made.
    if (!m_options) return;

    TSlideLoaderSetup ls;
    ls.screenSize = [this] {
        // Without a display callback the screen counts as 1920 × 1080.
        TPixelSize s = m_setup.display ? m_setup.display() : TPixelSize{1920, 1080};
        return TPoint{s.width, s.height};
    };
    // Inline, each slide list is taken at once on this thread; otherwise the loader posts it to
    // this queue as event_SlideList.
    if (m_setup.inlineLoader) {
        ls.deliver = [this](TSlideData& data) {
            TakeSlideList(data);
            return true;
        };
    } else {
        ls.engineQueue = &Queue();
        ls.listEvent = event_SlideList;
    }
    ls.onPrepared = [this](TSlideContainer& c) { OnSlidePrepared(c); };
    ls.exactVideoWaitMs = m_setup.exactVideoWaitMs;
    ls.objectFactories = m_setup.objectFactories;
    m_loader = MakeOwn<TVixSlideLoader>(*m_options, kCacheDepth, std::move(ls));
    m_loaderThreadStarted = false;

    // A stopped show gets a fresh player for the new options; a playing one keeps its player
    // unless it has none.
    if (m_paused || !m_player) NewPlayer();

    // The draw window is allocated only on a first open, at the requested size or, when that has
    // no area, at the loader's output size; a reopen keeps the window and takes its new size.
    if (!reopen) {
        TPixelSize want = m_setup.requestedSize;
        if (want.width <= 0 || want.height <= 0) {
            TPoint o = m_loader->OutputSize();
            want = {o.x, o.y};
        }
        m_drawController->Allocate(m_loader->DrawWindowKind(), want, m_loader->Acceleration());
    }
    TPixelSize out = m_drawController->OutputSize();
    // Output sides below kMinOutputSide are raised to it; MainLoop applies the same rule when it
    // checks whether a reinitialised device needs a reopen.
    m_loader->SetOutputSize(std::max(out.width, kMinOutputSide), std::max(out.height, kMinOutputSide));
    m_loader->SetCover(m_setup.cover);
    NewOverlay();

    // Only a stopped show sets its time here; run-app and stop points are computed from x, and
    // m_lastReported is reset so the next position is posted at once.
    if (m_paused) {
        m_timeBase = x;
        m_loader->Timing().SetCurrentTime(x);
        m_loader->Timing().SetCandidateTime(x);
        m_lastReported = kNoPosition;
        ComputeNextRunApp(x);
        ComputeNextStop(x);
        m_held = false;
    }
    LogWrite("Loader Inited To Time : " + std::to_string(ProgramMs() - began));
}

void TVixEngine::CloseLoader(bool freeLoader, bool freePlayer) {
    if (m_loader) {
        m_loader->Terminate();
        // The loader may be blocked sending its list to this very queue: take lists meanwhile,
        // and nothing else (the rest would act on slides being torn down).
        while (m_loader->Running()) {
            // Only event_SlideList is taken while waiting, with a 3 ms sleep per round.
            Queue().DrainOnly(event_SlideList);
            Sleep(3);
        }
    }
    // The player goes only when asked; freeing the loader also empties the root, whose items point
    // at the loader's slides.
    if (freePlayer) m_player = nullptr;
    if (freeLoader && m_loader) {
        // Release what the drawer holds for the slides before they go with the loader's cache.
        if (TDeviceDrawer* d = Drawer())
            for (TSlideContainer* c : m_slides) c->Slide()->ReleaseResources(*d);
        m_slides.clear();
        m_root.items.clear();
        m_root.transition = nullptr;
        m_loader = nullptr;
    }
}

// ---- the clock -------------------------------------------------------------------------------

void TVixEngine::SetActive(bool active) {
    if (!active) {
        // Stopping resets the smoother, pauses the music, takes the time base from the loader's
        // clock and sets load yielding to mode 0.
        m_smoother.SetReset(true);
        m_active = false;
        if (m_player) m_player->PostRun(false);
        if (m_loader) m_timeBase = m_loader->Timing().CurrentTime();
        SetLoadYieldMode(0);
        // The music of a previous show stops here; the current show gets its own.
        if (m_player && m_player->OwnsSource() && m_options) NewPlayer();
        return;
    }
    // Starting prepares each slide at its offset into the slide, m_timeBase minus the slide's
    // start: a time base of 12500 and a slide starting at 10000 give 2500.
    TDeviceDrawer* drawer = Drawer();
    for (TSlideContainer* c : m_slides) {
        if (drawer) c->Slide()->PrepareResources(*drawer);
        double offset = m_timeBase - c->info.start;
        c->Slide()->PrepareResourcesAt(drawer, offset);
        LogWrite("PreloadEx Time: " + Ms(offset));
    }
    // The player gets the current stop time before it runs.
    if (m_player && m_player->StopTime() != m_stop.stopTime) m_player->SetStopTime(m_stop.stopTime);
    if (m_player) m_player->PostRun(true);
    m_active = true;
    // Without a player the clock is the time base itself.
    double clock = m_player ? m_player->Position() : m_timeBase;
    m_timeBase = m_smoother.Next(clock - m_timeBase);
    SetLoadYieldMode(2);
    m_smoother.SetReset(false);
}

bool TVixEngine::IsMusicReady() {
    if (!m_player) return false;
    // While stopped, the player is seeked to the loader's current time and the stop time whenever
    // either differs, so the music is ready to start where the show stands.
    if (!m_active && m_loader) {
        double current = m_loader->Timing().CurrentTime();
        if (m_player->Position() != current || m_player->StopTime() != m_stop.stopTime)
            m_player->Seek(m_stop.stopTime, current);
    }
    bool ready = m_player->Ready();
    if (m_active && !ready) LogWrite("TVixEngine.IsMusicReady: False");
    return ready;
}

double TVixEngine::ShowTime() {
    // Stopped, the show time stays at m_timeBase; running, it follows the player's position
    // through the smoother.
    if (!m_active) return m_timeBase;
    double clock = m_player ? m_player->Position() : 0;
    return m_smoother.Next(clock - m_timeBase);
}

void TVixEngine::ComputeNextStop(double x) {
    // With stop points disabled or no show, m_stop is left as it was.
    if (!stopPointsEnabled.load() || !m_options) return;
    TVixSource& o = *m_options;
    const int32_t count = o.SlideCount();
    const bool repeats = o.RepeatMode() == TRepeatMode::Repeat;
    // Recomputing from the stop just reached starts at the stop slide itself; its end is not after
    // x, so the search moves on to the next slide with an end action.
    int32_t from = (x == m_stop.stopTime && m_stop.hasStop) ? m_stop.stopSlide : o.SlideAtTime(x);
    from = std::max(from, 0);
    // At most one round of slides is looked at, repeating or not.
    int64_t last = repeats ? int64_t(from) + count - 1 : int64_t(count) - 1;
    last = std::min<int64_t>(last, std::numeric_limits<int32_t>::max() - 1);
    TRepStopInfo s = m_stop;
    s.hasStop = false;
    for (int64_t i = from; i <= last && count > 0; ++i) {
        TSlideInfo r = o.GetSlideInfo(int32_t(i));
        // Slides ending at or before x, or with no end action, are passed over; the first that
        // ends later and has an action becomes the stop.
        if (!(r.end > x)) continue;
        double loop = 0;
        TEndAction a = o.GetEndAction(int32_t(i), &loop);
        if (a == TEndAction::None) continue;
        s.hasStop = true;
        s.stopSlide = int32_t(i);
        s.stopTime = r.end;
        // A loop without length would never get back before its stop: it pauses instead.
        s.loopLength = a == TEndAction::Loop && loop > 0 ? loop : 0;
        m_stop = s;
        return;
    }
    // With no stop found, hasStop stays false so MainLoop sets no barrier, but stopTime still goes
    // to the player: the show's total time when not repeating, kNever when repeating.
    s.loopLength = 0;
    if (!repeats) {
        s.stopSlide = count - 1;
        s.stopTime = o.TotalTime();
    } else {
        s.stopSlide = TRepStopInfo::kNoSlide;
        s.stopTime = TRepStopInfo::kNever;
    }
    m_stop = s;
}

void TVixEngine::ComputeNextRunApp(double x) {
    if (!stopPointsEnabled.load() || !m_options) return;
    TVixSource& o = *m_options;
    const int32_t count = o.SlideCount();
    const TRepStopInfo old = m_stop;
    m_stop.runAppSlide = TRepStopInfo::kNoSlide;
    m_stop.runAppTime = TRepStopInfo::kNever;
    m_stop.runAppFile.clear();
    if (count <= 0) return;  // no slides: no run-app point, never a modulo of 0
    // Right after a run-app point fired at x, the search starts at the slide after it, so the same
    // point does not fire again.
    int32_t from = x == old.runAppTime && old.runAppSlide != TRepStopInfo::kNoSlide
                       ? old.runAppSlide + 1
                       : o.SlideAtTime(x);
    from = std::max(from, 0);
    const int64_t end = std::min<int64_t>(int64_t(from) + count, std::numeric_limits<int32_t>::max());
    for (int64_t i = from; i < end; ++i) {
        // The application name is looked up by the slide within the round, i modulo count, while
        // times come from the running index i.
        std::u16string app = o.GetSlideRunApp(int32_t(i % count));
        if (app.empty()) continue;
        TSlideInfo r = o.GetSlideInfo(int32_t(i));
        // A run-app point lies 1 ms after its slide's start and must be later than x: a slide
        // starting at 5000 gives 5001.
        if (!(r.start + 1 > x)) continue;
        m_stop.runAppSlide = int32_t(i);
        m_stop.runAppTime = r.start + 1;
        m_stop.runAppFile = app;
        return;
    }
}

bool TVixEngine::EndCheck() {
    // A repeating show never ends.
    if (!m_options || !m_loader || m_options->RepeatMode() == TRepeatMode::Repeat) return false;
    const double total = m_options->TotalTime();
    const double current = m_loader->Timing().CurrentTime();
    // At the end counts as the end: a clock clamped there last round would otherwise run on.
    if (!(current >= total)) return false;
    // The clock is pinned at the total, and the end is posted once per open or seek, with its end
    // flag set.
    m_loader->Timing().SetCurrentTime(total);
    if (!m_endNotified) {
        m_endNotified = true;
        PostPosition(total, true);
    }
    return true;
}

// ---- slides ----------------------------------------------------------------------------------

bool TVixEngine::SlidesReady() const {
    // A running show needs no check; a stopped one needs the full cache loaded and the time within
    // the first slide's start plus transition-in through the last slide's endPlusNext.
    if (m_active) return true;
    if (int32_t(m_slides.size()) < kCacheDepth || !m_loader) return false;
    double t = m_loader->Timing().CurrentTime();
    const TSlideInfo& first = m_slides.front()->info;
    const TSlideInfo& last = m_slides.back()->info;
    return t >= first.start + first.transitionIn && t <= last.endPlusNext;
}

bool TVixEngine::SlidesReadyForFrame() const {
    if (m_active) return true;
    if (!m_loader) return false;
    double t = m_loader->Timing().CurrentTime();
    // Near a show's ends fewer slides may be loaded: one slide must hold the time within its shown
    // span, two must both cover it, three use the full check, and any other count is not ready.
    switch (m_slides.size()) {
        case 1: {
            const TSlideInfo& a = m_slides[0]->info;
            return t >= a.start + a.transitionIn && t <= a.end;
        }
        case 2: {
            const TSlideInfo& a = m_slides[0]->info;
            const TSlideInfo& b = m_slides[1]->info;
            return t >= a.start + a.transitionIn && t <= a.endPlusNext && t >= b.start && t <= b.end;
        }
        case 3:
            return SlidesReady();
        default:
            return false;
    }
}

void TVixEngine::TakeSlideList(TSlideData& data) {
    // At most TSlideData::kMax containers are taken; a negative count gives an empty list.
    std::vector<TSlideContainer*> next(data.containers, data.containers + std::clamp(data.count, 0, TSlideData::kMax));
    // Slides leaving the list give back what the drawer keeps for them before the loader may
    // free them (it waits for this hand-over to return).
    if (TDeviceDrawer* d = Drawer())
        for (TSlideContainer* old : m_slides)
            if (std::find(next.begin(), next.end(), old) == next.end()) old->Slide()->ReleaseResources(*d);
    m_slides = std::move(next);
    // The root may still point at a leaving slide: it is rebuilt before the next frame.
    m_root.items.clear();
    m_root.transition = nullptr;
    std::string line = ">>>>>>>>>>>>> slide list synched : ";
    for (TSlideContainer* c : m_slides) line += "  " + Ms(c->info.start) + "-" + Ms(c->info.endPlusNext);
    LogWrite(line);
}

void TVixEngine::OnSlidePrepared(TSlideContainer& container) {
    // The shared lock is taken here on the loader's thread, so preparation never meets a drawer
    // that the allocator is replacing.
    std::shared_lock lock(m_drawerLock);
    TDeviceDrawer* drawer = Drawer();
    if (drawer) {
        if (m_active) LogWrite("preload from callback.............");
        // Pictures at the level drawn and the transition's set-up, here on the loader's thread.
        container.Slide()->PrepareResources(*drawer);
        if (container.HasEffect()) drawer->PrepareTransition(container.filter);
    }
    // Preparation at offset 0 runs even without a drawer, which it then gets as null.
    container.Slide()->PrepareResourcesAt(drawer, 0);
}

// ---- the overlay -----------------------------------------------------------------------------

void TVixEngine::FreeOverlay() {
    if (!m_overlay) return;
    // Overlay resources go back to the drawer before the overlay is freed, and dialogOpen is
    // cleared with it.
    if (TDeviceDrawer* d = Drawer()) m_overlay->ReleaseResources(*d);
    m_root.items.clear();  // may still point at the overlay
    m_overlay = nullptr;
    m_dialogProducer = nullptr;
    dialogOpen = false;
}

TDrawItem* TVixEngine::OverlaySlot() const {
    // An overlay with nothing to draw leaves the slot empty, so the drawers skip it.
    return m_overlay && m_overlay->HasContent() ? m_overlay.get() : nullptr;
}

void TVixEngine::PublishDialogState() { dialogOpen = m_overlay && m_overlay->DialogCount() > 0; }

void TVixEngine::ShowDialog(const std::u16string& name) {
    // Dialogs need both the overlay and its producer, which exist only after NewOverlay succeeded.
    if (!m_overlay || !m_dialogProducer) {
        LogWrite("Dialog not shown (no show open): " + ToUtf8(name));
        return;
    }
    OwnPtr<TVixDialog> dialog = m_dialogProducer->Dialog(name);
    if (!dialog) {
        LogWrite("Dialog not found: " + ToUtf8(name));
        return;
    }
    LogWrite("Dialog: " + ToUtf8(name));
    m_overlay->OpenDialog(std::move(dialog));
    PublishDialogState();
}

void TVixEngine::NewOverlay() {
    FreeOverlay();
    // There is no overlay without options, their main section and a loader.
    if (!m_options || !m_options->MainSection() || !m_loader) return;
    // The picture and text callbacks are given only when the source's accessor is a TFileAccessor;
    // they keep its raw pointer, and the source owns it.
    auto* accessor = dynamic_cast<TFileAccessor*>(m_options->Accessor());
    TOverlaySetup setup;
    setup.slideRect = m_loader->SlideRect();
    setup.now = m_overlayClock;
    // The overlay sees the show as playing when it is neither paused nor held at a stop.
    setup.isPlaying = [this] { return !m_paused && !m_held.load(); };
    setup.screenDpi = m_setup.screenDpi;
    setup.totalLength = m_options->TotalTime();
    // The player's volume 0..1 becomes 0..100, or 100 without a player; volumeChanged maps it
    // back.
    setup.volume = [this] { return m_player ? int32_t(std::lround(std::clamp(m_player->GetVolume(), 0.0f, 1.0f) * 100)) : 100; };
    setup.volumeChanged = [this](int32_t v) {
        if (m_player) m_player->SetVolume(float(std::clamp(v, 0, 100)) / 100);
    };
    if (accessor) {
        setup.openPicture = [accessor](const std::u16string& name) -> OwnPtr<TImage> {
            OwnPtr<TStream> stream = accessor->OpenStream(name);
            return stream ? LoadImage(std::move(stream), name) : nullptr;
        };
        setup.openText = [accessor](const std::u16string& name) -> std::unique_ptr<TIniStorage> {
            OwnPtr<TStream> stream = accessor->OpenStream(name);
            if (!stream) return nullptr;
            auto file = std::make_unique<TIniFile>(ToUtf8(name));
            // A stream that does not load as an ini file gives null, like a missing one.
            if (!file->LoadFromStream(*stream)) return nullptr;
            return file;
        };
    }
    try {
        m_overlay = std::make_unique<TThirdSlide>(*m_options->MainSection(), std::move(setup));
        m_dialogProducer = MakeOwn<TSlideProducer>(*m_options, MakeRef<TTiming>());
        m_dialogProducer->SetObjectFactories(m_setup.objectFactories);
        TPoint out = m_loader->OutputSize();
        // Dialogs are laid out at the loader's output size with the same cover or inside fit as
        // the slides.
        m_dialogProducer->SetOutputGeometry(out.x, out.y, m_setup.cover ? TOutputFit::Cover : TOutputFit::Inside);
    } catch (const std::exception& e) {
        // Show data never stops a show: it plays without its overlay.
        LogWrite(std::string("Overlay not made: ") + e.what());
        m_overlay = nullptr;
        m_dialogProducer = nullptr;
    }
}

// ---- drawing ---------------------------------------------------------------------------------

void TVixEngine::ApplyFrameSettings(TDeviceDrawer& drawer) {
    // Each drawn frame takes the slide rectangle, fill colour and sharpening from the current
    // loader and options.
    drawer.SetContentRect(m_loader->SlideRect());
    m_root.borderColour = TColor3::FromWindows(m_options->ScreenFillColor());
    m_root.sharpenAmount = m_options->UnsharpAmount();
    m_root.sharpenThreshold = m_options->UnsharpThreshold();
}

std::span<TSlideContainer* const> TVixEngine::FrameSlides() const {
    // The cache holds slides past the last of a show that does not repeat (the clock needs a
    // full list); at its end, where the next index starts, they must not be shown.
    if (!m_options || m_options->RepeatMode() == TRepeatMode::Repeat) return m_slides;
    const int32_t count = m_options->SlideCount();
    size_t n = 0;
    while (n < m_slides.size() && m_slides[n]->index < count) ++n;
    // Example: with 10 slides and cached indexes 9, 10 and 11, the span holds one slide, index 9.
    return std::span<TSlideContainer* const>(m_slides.data(), n);
}

void TVixEngine::DrawFrame(bool force) {
    if (!m_loader) return;
    const double t = m_loader->Timing().CurrentTime();
    try {
        if (m_overlay) {
            // The overlay moves to the frame time before the root is built, so dialogs and the bar
            // match the slides.
            m_overlay->SetTime(t);
            PublishDialogState();
        }
        // When Build fails, no frame is drawn and no first-frame notice is sent.
        if (!m_root.Build(t, FrameSlides(), OverlaySlot())) return;
        // Without force, an unchanged root is not drawn again; force comes from the repaint or
        // reinitialised status.
        if (!force && !m_root.NeedsRedraw()) return;
        // The last mouse is tested again at each drawn frame, so hover follows content that moves
        // under a still mouse.
        HitTestLastMouse();
        if (TDeviceDrawer* d = Drawer()) ApplyFrameSettings(*d);
        m_drawController->Draw(m_root);
        // Both change flags are cleared after drawing, so the next round draws only on new
        // changes.
        m_root.changed = m_root.changed2 = false;
        // notify_FirstFrame carries the slide rectangle as left, top, right, bottom, and is sent
        // once until the draw device is reinitialised.
        if (!m_firstFrameNotified) {
            m_firstFrameNotified = true;
            TRect r = m_loader->SlideRect();
            const int32_t rect[] = {r.left, r.top, r.right, r.bottom};
            PostNotification(notify_FirstFrame, rect);
        }
    } catch (const std::exception& e) {
        LogWrite(std::string("Frame not drawn: ") + e.what());
    }
}

void TVixEngine::RenderImage() {
    TDeviceDrawer* drawer = Drawer();
    if (!drawer || !m_loader || !m_root.Build(m_loader->Timing().CurrentTime(), FrameSlides(), OverlaySlot())) {
        LogWrite("********************* Image not Assigned");
        return;
    }
    OwnPtr<TBitmap> image;
    // Capture mode and the overlay's capture state are set around the draw and undone after it,
    // also when drawing throws.
    drawer->captureMode = true;
    // Printed, saved and rendered frames have the logo, never the navigation bar.
    if (m_overlay) {
        m_overlay->SetCapture(true);
        m_overlay->changed = true;
    }
    try {
        ApplyFrameSettings(*drawer);
        drawer->DrawItem(m_root);
        image = drawer->Snapshot();
    } catch (const std::exception& e) {
        LogWrite(std::string("Image not drawn: ") + e.what());
        image = nullptr;
    }
    drawer->captureMode = false;
    if (m_overlay) {
        m_overlay->SetCapture(false);
        m_overlay->changed = true;
    }
    // The next frame on screen is drawn whole again.
    m_root.changed = true;
    if (!image) {
        LogWrite("********************* Image not Assigned");
        return;
    }
    LogWrite("********************* Image " + std::to_string(image->Width()));
    // Ownership of the image passes to the notification.
    PostNotification(notify_Image, {}, PayloadPtr(image.release()));
}

bool TVixEngine::HitTestLastMouse() {
    hover = THoverKind::None;
    if (!m_loader) return false;
    double t = m_loader->Timing().CurrentTime();
    // Slides are hit only when start < t, so at time 0 a slide starting at 0 would miss; 0.1 lets
    // it take the mouse.
    if (t == 0) t = 0.1;
    TVixActionInfo result;
    // The overlay is asked first; what it takes never reaches the slides.
    if (m_overlay) {
        TThirdSlide::HitResult r = m_overlay->HitTest(m_lastMouse.shift, m_lastMouse.x, m_lastMouse.eventType,
                                                      m_lastMouse.button, m_lastMouse.y);
        if (m_overlay->HoverKind() == TThirdSlide::kHoverPanel) hover = THoverKind::NavPanel;
        if (r.taken) {
            PerformAction(r.action);
            return r.action.action != action_None;
        }
    }
    // Slides are asked from the last in the list to the first, and only those whose span (start,
    // endPlusNext] holds t; the first action found wins.
    for (size_t k = m_slides.size(); k-- > 0;) {
        TSlideContainer& c = *m_slides[k];
        if (!(c.info.start < t && t <= c.info.endPlusNext)) continue;
        TSlideMouseResult r = HandleSlideMouse(*c.Slide(), m_lastMouse.shift, m_lastMouse.x, m_lastMouse.y,
                                               m_lastMouse.eventType, m_lastMouse.button);
        // hover becomes Other over any object with an action, even when no action fires.
        if (r.object && !r.object->action.empty()) hover = THoverKind::Other;
        if (r.action.action != action_None) {
            result = r.action;
            break;
        }
    }
    PerformAction(result);
    return result.action != action_None;
}

void TVixEngine::PerformAction(const TVixActionInfo& a) {
    // Actions the engine handles itself, or that need nothing, return here; a close with no dialog
    // open falls through to the main thread.
    switch (a.action) {
        case action_None:
        case action_NavPanelMouse:
            return;
        case action_Help:
            ShowDialog(u"help");
            return;
        case action_OpenDialog:
            ShowDialog(a.text);
            return;
        case action_CloseDialog:
            // With a dialog open it closes; without one the window decides (a start window ends).
            if (m_overlay && m_overlay->DialogCount() > 0) {
                m_overlay->CloseDialog();
                return;
            }
            break;
        case action_PrevSlide:
        case action_NextSlide:
        case action_GotoSlide:
        case action_RunPresentation:
        case action_RunPresentationAndReturn:
            // Navigation first lets a pausing dialog go, so the show can move on.
            if (m_overlay) m_overlay->ClosePausingDialogs();
            break;
        default:
            break;
    }
    // Everything else goes to the main thread as notify_Action with the action code and value,
    // plus the text as a payload when there is any.
    const int32_t ints[] = {int32_t(a.action), a.value};
    if (a.text.empty())
        PostNotification(notify_Action, ints);
    else
        PostNotification(notify_Action, ints, MakePayload<TStrValue>(a.text));
}

// ---- events ----------------------------------------------------------------------------------

void TVixEngine::HandleEvent(TThreadEventList&, int32_t code, bool& handled, TCommonObject* payload) {
    handled = true;
    switch (code) {
        case event_Mouse: {
            auto* m = dynamic_cast<TMouseData*>(payload);
            if (!m) return;
            m_lastMouse.shift = m->shift;
            m_lastMouse.x = m->x;
            m_lastMouse.y = m->y;
            m_lastMouse.button = m->button;
            m_lastMouse.eventType = m->eventType;
            bool acted = HitTestLastMouse();
            // Later re-tests (each frame) see a plain move.
            m_lastMouse.button = TMouseData::kNoButton;
            m_lastMouse.eventType = TMouseData::kMove;
            // The action attached to the mouse event acts only when the hit test did nothing.
            if (!acted && m->actionKind != action_None)
                PerformAction({m->actionKind, m->actionValue, m->actionText});
            return;
        }
        case event_GetImage:
            RenderImage();
            return;
        case event_GetImageAt: {
            auto* at = dynamic_cast<TImageAtData*>(payload);
            if (!at || !m_loader) return;
            // The clock stands (a frame at a time is a still show); the time moves there.
            m_paused = true;
            if (m_active) SetActive(false);
            // MainLoop renders and clears m_imageAt once a frame for this time is ready, so the
            // image shows the requested time.
            m_imageAt = at->ms;
            m_timeBase = at->ms;
            m_loader->Timing().SetCurrentTime(at->ms);
            m_loader->Timing().SetCandidateTime(at->ms);
            m_frameReady = false;
            return;
        }
        case event_CloseDialog:
            if (m_overlay && m_overlay->DialogCount() > 0) m_overlay->CloseDialog();
            else LogWrite("CloseDialog: no dialog open");
            return;
        case event_Help: {
            auto* name = dynamic_cast<TStrValue*>(payload);
            ShowDialog(name && !name->text.empty() ? name->text : std::u16string(u"help"));
            return;
        }
        case event_SlideList:
            if (auto* d = dynamic_cast<TSlideData*>(payload)) TakeSlideList(*d);
            return;
        case event_Open: {
            auto* p = dynamic_cast<TOpenParams*>(payload);
            if (!p) return;
            // A new request keeps the pause state of the one it replaces, or the current state
            // when none is waiting.
            bool keepPaused = m_pending ? m_pending->paused : m_paused;
            if (p->project) {
                LogWrite("TVixEngine: OpenShow Async");
                m_pending = MakeOwn<TOpenParams>();
                // An open replaces any waiting request whole; a seek keeps a waiting open's show
                // and only changes its position and number, so several seeks before the next round
                // collapse into one.
                m_pending->TakeFrom(*p);
            } else {
                LogWrite("TVixEngine: SetPosition Async");
                if (!m_pending) m_pending = MakeOwn<TOpenParams>();
                m_pending->requestNumber = p->requestNumber;
                m_pending->position = p->position;
            }
            m_pending->paused = keepPaused;
            LogWrite(std::string("TVixEngine: Current Pause Status: ") + (m_paused ? "True" : "False"));
            LogWrite(std::string("TVixEngine: Async Pause Status: ") + (keepPaused ? "True" : "False"));
            return;
        }
        case event_SetMode: {
            auto* m = dynamic_cast<TModeData*>(payload);
            if (!m) return;
            // A pause change while a request waits or is being processed goes to that request,
            // which ProcessAsyncOpen applies last; otherwise it acts at once.
            TOpenParams* request = m_pending ? m_pending.get() : m_inProgress.get();
            if (request) {
                request->paused = m->paused;
                LogWrite(std::string("TVixEngine: SetPauseEvent Async: ") + (m->paused ? "True" : "False"));
            } else {
                LogWrite(std::string("TVixEngine: Before Pause Status: ") + (m_paused ? "True" : "False"));
                m_paused = m->paused;
                LogWrite(std::string("TVixEngine: SetPauseEvent Direct: ") + (m_paused ? "True" : "False"));
            }
            return;
        }
        default:
            VIX_ASSERT(false, "TVixEngine: unknown event code " + std::to_string(code));
    }
}

void TVixEngine::ProcessAsyncOpen() {
    LogWrite("TVixEngine: Begin ProcessAsyncOpen");
    // m_inProgress holds the request while it runs, so a pause set on it is not lost.
    m_inProgress = std::move(m_pending);
    TOpenParams& r = *m_inProgress;
    if (r.project) {
        LogWrite("TVixEngine: Process AsyncEvent Open");
        OpenShow(std::move(r.accessor), std::move(r.project), r.position);
    } else if (m_loader) {
        LogWrite("TVixEngine: Process AsyncEvent SetPosition");
        // A seek stops the clock, moves both times, recomputes the run-app and stop points from
        // the new position, and clears a held stop and the end notice.
        SetActive(false);
        m_timeBase = r.position;
        m_loader->Timing().SetCurrentTime(r.position);
        m_loader->Timing().SetCandidateTime(r.position);
        m_lastReported = kNoPosition;
        ComputeNextRunApp(r.position);
        ComputeNextStop(r.position);
        m_held = false;
        m_endNotified = false;
    }
    // Positions posted from now on carry this request's number.
    m_shownRequest = r.requestNumber;
    m_shownRequestPublic = r.requestNumber;
    // m_frameReady stays false until MainLoop has a full slide list for the new time.
    m_frameReady = false;
    LogWrite(std::string("TVixEngine: Process AsyncEvent Curren Pause Status: ") + (m_paused ? "True" : "False"));
    // The requested pause state applies only after the open or seek, which therefore ran with the
    // previous one.
    m_paused = r.paused;
    LogWrite(std::string("TVixEngine: Process AsyncEvent New Pause Status: ") + (m_paused ? "True" : "False"));
    m_inProgress = nullptr;
}

// ---- the loop --------------------------------------------------------------------------------

void TVixEngine::PostPosition(double position, bool atEnd) {
    // Four values: the request number, the position, the total time, and 1 at the end.
    const int32_t ints[] = {m_shownRequest, WholeMs(position),
                            m_options ? WholeMs(m_options->TotalTime()) : 0, atEnd ? 1 : 0};
    PostNotification(notify_Position, ints);
}

void TVixEngine::ReportPosition() {
    double current = CurrentTime();
    if (std::isnan(current)) return;
    // Example: with 1000 ms last posted, 1015 is not posted and 1021 is; after an open or seek
    // m_lastReported is kNoPosition and the next time is posted at once.
    if (m_lastReported != kNoPosition && std::fabs(current - m_lastReported) <= kReportStepMs) return;
    m_lastReported = WholeMs(current);
    PostPosition(current, false);
}

void TVixEngine::MainLoop() {
    // 1. The volume belongs to the overlay, which does not set one yet.
    // 2.
    if (Queue().IsClosed()) return;
    Queue().Drain();
    if (m_setup.inlineMusic && m_player) {
        // With inline music, the player and its loader each advance one step per round here.
        m_player->StepOnce();
        m_player->Loader().StepOnce();
    }
    // 3.
    if (m_pending) ProcessAsyncOpen();
    // 4.
    if (m_loader) {
        // exchange starts the loader thread only on the first round after a loader was made.
        if (m_setup.inlineLoader)
            m_loader->UpdateOnce();
        else if (!m_loaderThreadStarted.exchange(true))
            m_loader->Start();
    }
    // 5.
    const uint32_t status = m_drawController->Poll();
    // 6.
    bool want = false;
    // The clock may run only when not paused or held, with the draw device ready, the slides
    // covering the time and the music ready; IsMusicReady also seeks a stopped player into place.
    if (!m_paused && !m_held.load() && (status & kDrawReady) && SlidesReady()) want = IsMusicReady();
    // A pausing dialog holds the show clock while it is up.
    if (m_overlay && m_overlay->HasPausingDialog()) want = false;
    // 7.
    if (!m_options || (m_options->PauseWhenInactive() && !(status & kDrawActive))) want = false;
    // 8. Checked while stopped too: an ended show would otherwise start its clock every other
    // round only to find the end again.
    if (EndCheck()) want = false;
    // 9.
    if (!want) {
        if (m_active) LogWrite("TVixEngine.MainLoop: SetActive(False) - Stop by not NewActive");
        // This runs on every round in which the clock may not run, even when already stopped, and
        // each time refreshes the time base from the loader.
        SetActive(false);
    }
    // 10.
    if (status & kDrawReinitialised) {
        // A reinitialised device drops all slide resources; the first frame is announced again and
        // the clock stays stopped this round.
        m_firstFrameNotified = false;
        want = false;
        if (m_active) LogWrite("TVixEngine.MainLoop: SetActive(False) - Stop by Reinited");
        SetActive(false);
        TDeviceDrawer* d = Drawer();
        if (d)
            for (TSlideContainer* c : m_slides) c->Slide()->ReleaseResources(*d);
        if (m_loader) {
            TPixelSize out = m_drawController->OutputSize();
            TPoint have = m_loader->OutputSize();
            // The loader reopens at the current time only when the clamped output size changed.
            if (std::max(out.width, kMinOutputSide) != have.x || std::max(out.height, kMinOutputSide) != have.y)
                OpenFromPosition(true, CurrentTime());
        }
        d = Drawer();
        // Resources are prepared again for every slide in the list except the first.
        if (d)
            for (size_t i = 1; i < m_slides.size(); ++i) m_slides[i]->Slide()->PrepareResources(*d);
        LogWrite("DrawDevice Reinited (Slides:" + std::to_string(m_slides.size()) + ")");
    }
    // 11.
    if (want && !m_active) {
        LogWrite("TVixEngine.MainLoop: SetActive(True) - Start by NewActive");
        SetActive(true);
    }
    // 12.
    if (Terminated()) return;
    if (!(status & kDrawReady) || !m_loader) {
        // 13.
        Sleep(5);
    } else {
        // 14.
        TTiming& timing = m_loader->Timing();
        const double t = ShowTime();
        timing.SetCandidateTime(t);
        // A running show that reaches its stop point stops here; with a loop length it jumps back,
        // otherwise the clock is held at the stop and the next stop is computed.
        if (m_active && m_stop.hasStop && t >= m_stop.stopTime) {
            LogWrite("TVixEngine.MainLoop: SetActive(False) - Stop by Barrier");
            SetActive(false);
            if (m_stop.loopLength > 0) {
                // Back by whole loop lengths until before the stop, in one step.
                double k = std::floor((t - m_stop.stopTime) / m_stop.loopLength) + 1;
                // Example: stop 10000, loop 2000 and t 10500 give k 1, so the time goes to 8500; t
                // exactly 10000 also gives k 1, so the clock never stays on the stop.
                timing.SetCurrentTime(t - k * m_stop.loopLength);
            } else {
                // m_held keeps the clock stopped in later rounds until an open or seek clears it.
                m_held = true;
                timing.SetCurrentTime(m_stop.stopTime);
                ComputeNextStop(m_stop.stopTime);
            }
            // The time base and the player follow the new clock time, with the player keeping the
            // stop time.
            m_timeBase = timing.CurrentTime();
            if (m_player) m_player->Seek(m_stop.stopTime, timing.CurrentTime());
        } else {
            timing.SetCurrentTime(t);
        }
        // 15.
        EndCheck();
        // The next run-app point is found before the action is posted, so each point fires once.
        if (m_active && timing.CurrentTime() >= m_stop.runAppTime) {
            TVixActionInfo run{action_RunApp, -1, m_stop.runAppFile};
            ComputeNextRunApp(m_stop.runAppTime);
            if (!run.text.empty()) PerformAction(run);
        }
        if (!m_slides.empty()) {
            bool ready = SlidesReadyForFrame();
            if (ready) DrawFrame((status & (kDrawRepaint | kDrawReinitialised)) != 0);
            else if (status & kDrawRepaint) {
                if (Drawer()) {
                    m_root.items = {nullptr};
                    m_root.transition = nullptr;
                    m_drawController->Draw(m_root);
                    m_root.items.clear();
                }
            }
            // A frame for the shown request also needs the next slide when it starts at this
            // very moment: at a slide's start the root shows the new slide, so a list that
            // stops before it would give another frame than a list that has it.
            if (ready && m_options) {
                const int32_t next = m_slides.back()->index + 1;
                // Example: with slide 4 last in the list and slide 5 starting at the current time,
                // the frame is not ready until slide 5 is in the list.
                ready = !(m_options->GetSlideInfo(next).start <= timing.CurrentTime());
            }
            m_frameReady = ready;
            // A pending image at a time is rendered on the first ready frame and then cleared.
            if (ready && m_imageAt != kNoPosition) {
                m_imageAt = kNoPosition;
                RenderImage();
            }
        }
        const uint32_t now = ProgramMs();
        // The tick is taken after sleeping, so the gap measured in the next round covers only the
        // work in between.
        Sleep(now - m_lastFrameTick < kFirstFrameGapMs ? 3 : 1);
        m_lastFrameTick = ProgramMs();
    }
    // 16.
    ReportPosition();
}

}  // namespace vix
