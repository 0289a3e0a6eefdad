// The engine: plays one show on its own thread. Each loop round decides whether the show clock
// runs, advances the show time, stops at stop points, fires run-app points, draws a frame when
// something changed and reports the position to the main thread. Requests (open, seek, pause,
// mouse, help, image) arrive as events in its queue; results go back as notifications.
//
// Threads: constructed, OpenShow'd (the first show) and freed on the main thread; everything else
// runs on the engine thread, except the request helpers (main thread) and the atomics read by the
// main window (held, hover, stop points enabled). The slide loader sends its lists into the
// engine's queue and calls the on-prepared hook on its own thread.
// Units: times in milliseconds.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

#include "engine/custom_vix_engine.h"
#include "engine/draw_controller.h"
#include "engine/frame_interpolator.h"
#include "engine/root_item.h"
#include "audio/music_player.h"
#include "engine/slide_loader.h"
#include "engine/third_slide.h"
#include "show/actions.h"

namespace vix {

// The next stop point and run-app point ahead of the show time.
struct TRepStopInfo {
    static constexpr double kNever = 3.4e38;
    static constexpr int32_t kNoSlide = 0x7FFFFFFE;

    bool hasStop = false;
    int32_t stopSlide = kNoSlide;
    double stopTime = kNever;
    double loopLength = 0;  // 0: the slide pauses at its end
    int32_t runAppSlide = kNoSlide;
    double runAppTime = kNever;
    std::u16string runAppFile;
};

// What the object under the mouse is, for the main window's cursor.
enum class THoverKind : int32_t { None = 0, Button = 1, NavPanel = 2, Other = 3 };

// What the engine needs from the program.
struct TEngineSetup {
    TAllocatorCallback allocator;  // the window side's (required)
    TDisplayQuery display;         // the primary screen's size
    double screenDpi = 96;         // its vertical DPI, read on the main thread (96 when unknown)
    // Sleeps the engine thread; tests replace it. Default: nanosleep.
    std::function<void(uint32_t ms)> sleep;
    TVixSource::Options sourceOptions;  // seed, screen-saver start
    bool cover = false;                  // the "cover" switch
    TPixelSize requestedSize;            // the window's requested size (0: the show's own)
    // How long drawing waits for a video's exact frame (ms; 0 live: the nearest one shows).
    uint32_t exactVideoWaitMs = 0;
    // How the objects of every slide and dialog are made (the program's services give theirs).
    TObjectFactoryChain objectFactories = VideoObjectFactories();
    // Tests: the loader's rounds run inside the loop round on the engine's thread instead of on
    // a thread of their own, so a round is one deterministic step.
    bool inlineLoader = false;
    // The sound player of the music (none: silent, on the tick; the render mode opens no audio
    // device) and the seed of shuffled music.
    TMusicPlayerSetup music;
    // Tests: the music player's and its loader's steps run inside the loop round instead of on
    // threads of their own.
    bool inlineMusic = false;
};

class TVixEngine : public TCustomVixEngine {
public:
    static constexpr int32_t kCacheDepth = 3;
    static constexpr int32_t kNoPosition = int32_t(0x80000001);

    TVixEngine(TPostingEventList& application, TEngineSetup setup);
    ~TVixEngine() override;

    // Main thread, before the thread starts: opens the first show at x (ms). The project and the
    // accessor are taken over (the accessor may be null: a project without media).
    void OpenShow(OwnPtr<TFileAccessor> accessor, OwnPtr<TIniStorage> project, double x);

    // Main thread: requests. An open carries a project; a seek does not. Returns the request
    // number its position reports carry.
    int32_t RequestOpen(OwnPtr<TFileAccessor> accessor, OwnPtr<TIniStorage> project, int32_t ms);
    int32_t RequestSeek(int32_t ms);
    void RequestPause(bool paused);
    void RequestImage();
    // Renders: the paused show moves straight to `ms` (the slide cache follows it as in play,
    // nothing is re-opened or re-seeked) and the frame of that time is sent once its slides are
    // ready, in the same loop round when they already are.
    void RequestImageAt(int32_t ms);
    void RequestMouse(OwnPtr<TMouseData> mouse);
    // A dialog by name ("help" for F1), and closing the top dialog (Esc while one is open).
    void RequestDialog(const std::u16string& name);
    void RequestHelp() { RequestDialog(u"help"); }
    void RequestCloseDialog();

    // One round of the loop (the thread calls it until terminated; tests call it directly).
    void MainLoop();

    // Read by the main window from its thread.
    std::atomic<bool> stopPointsEnabled{true};
    std::atomic<THoverKind> hover{THoverKind::None};
    // A dialog of the overlay is open: the window's Esc closes it and other keys wait.
    std::atomic<bool> dialogOpen{false};
    bool HeldAtStop() const { return m_held.load(); }
    void ClearHeld() { m_held.store(false); }
    // Any thread: the request number shown and whether a frame for it was drawn or the slides
    // for one are ready (render mode waits on it).
    int32_t ShownRequest() const { return m_shownRequestPublic.load(); }
    bool FrameReadyForShown() const { return m_frameReady.load(); }

    // Engine thread (tests).
    bool Active() const { return m_active; }
    bool Paused() const { return m_paused; }
    double CurrentTime() const;
    double TimeBase() const { return m_timeBase; }
    const TRepStopInfo& Stops() const { return m_stop; }
    TVixSource* Options() const { return m_options.get(); }
    TVixSlideLoader* Loader() const { return m_loader.get(); }
    TVixDrawController& DrawController() { return *m_drawController; }
    const std::vector<TSlideContainer*>& ActiveSlides() const { return m_slides; }
    TVixRootItem& Root() { return m_root; }
    TVixMusicPlayer* Player() const { return m_player.get(); }
    bool EndNotified() const { return m_endNotified; }
    // The overlay layer of the open show (logo, navigation panel), or null.
    TThirdSlide* Overlay() const { return m_overlay.get(); }
    // Program milliseconds for the overlay's fades; tests replace it. Set before the first open.
    void SetOverlayClock(std::function<uint32_t()> now) { m_overlayClock = std::move(now); }

protected:
    void Step() override;
    void HandleEvent(TThreadEventList& queue, int32_t code, bool& handled,
                     TCommonObject* payload) override;
    void OnStop() override;
    void Cleanup() override;

private:
    void Sleep(uint32_t ms);
    void OpenFromPosition(bool reopen, double x);
    void CloseLoader(bool freeLoader, bool freePlayer);
    void NewPlayer();
    void SetActive(bool active);
    bool IsMusicReady();
    double ShowTime();
    void ComputeNextStop(double x);
    void ComputeNextRunApp(double x);
    bool EndCheck();
    bool SlidesReady() const;
    bool SlidesReadyForFrame() const;
    // The slide rectangle as the drawer's content, the show's border colour and sharpening.
    void ApplyFrameSettings(TDeviceDrawer& drawer);
    // The slides a frame may show, in index order.
    std::span<TSlideContainer* const> FrameSlides() const;
    void DrawFrame(bool force);
    void RenderImage();
    // True when it produced (and performed) an action.
    bool HitTestLastMouse();
    void PerformAction(const TVixActionInfo& action);
    // A new overlay for the open show; the old one gives back what the drawer keeps for it.
    void NewOverlay();
    void FreeOverlay();
    // Opens the named dialog (help: "help") in the overlay, or logs why not.
    void ShowDialog(const std::u16string& name);
    void PublishDialogState();
    TDrawItem* OverlaySlot() const;
    void ProcessAsyncOpen();
    void TakeSlideList(TSlideData& data);
    void OnSlidePrepared(TSlideContainer& container);
    void ReportPosition();
    void PostPosition(double position, bool atEnd);
    TDeviceDrawer* Drawer() const;

    TEngineSetup m_setup;
    OwnPtr<TVixSource> m_options;
    bool m_paused = true;
    TFrameInterpolator m_smoother;
    int32_t m_shownRequest = 0;
    int32_t m_imageAt = kNoPosition;  // the time of a frame asked for by RequestImageAt
    OwnPtr<TOpenParams> m_pending;
    OwnPtr<TOpenParams> m_inProgress;
    OwnPtr<TVixDrawController> m_drawController;
    // Held shared while the loader prepares a slide with the drawer, exclusively while the
    // allocator replaces the drawer.
    std::shared_mutex m_drawerLock;
    TVixRootItem m_root;
    std::atomic<bool> m_active{false};  // also read by the loader's on-prepared hook
    double m_timeBase = 0;
    OwnPtr<TVixMusicPlayer> m_player;
    OwnPtr<TVixSlideLoader> m_loader;
    std::vector<TSlideContainer*> m_slides;
    bool m_firstFrameNotified = false;
    int32_t m_lastReported = kNoPosition;
    TMouseData m_lastMouse;
    TRepStopInfo m_stop;
    std::atomic<bool> m_held{false};
    bool m_endNotified = false;
    uint32_t m_lastFrameTick = 0;
    std::atomic<bool> m_loaderThreadStarted{false};
    std::atomic<int32_t> m_shownRequestPublic{0};
    std::atomic<bool> m_frameReady{false};
    std::string m_failure;  // why Step threw (engine thread)
    std::unique_ptr<TThirdSlide> m_overlay;
    // Dialogs are built here on the engine thread, apart from the loader's producer.
    OwnPtr<TSlideProducer> m_dialogProducer;
    std::function<uint32_t()> m_overlayClock;
};

}  // namespace vix
