// The show's window: an SDL window, its draw controller and the allocator that makes both for
// the engine. The software drawer draws into memory at the window's client size; each present
// copies the changed rectangles into a present buffer and posts once to the application, and the
// main thread copies them to the window surface. The OpenGL drawer draws in the window's own GL
// context on the engine thread and swaps there; the present buffer then stays unused.
//
// Threads: TSDLVideo, TSDLShowWindow (every SDL call) and the window's creation in the first
// allocation run on the main thread. The draw controller and later allocations (a lost device)
// run on the engine thread and never call SDL: they draw, store into the present buffer and post.
#pragma once

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/draw_controller.h"
#include "render/gl/gl_drawer.h"
#include "render/soft/affinn_drawer.h"
#include "shell/present_buffer.h"
#include "shell/window_placement.h"
#include "tasks/event_list.h"

namespace vix {

// SDL's video subsystem for the lifetime of the object. Main thread.
class TSDLVideo {
public:
    TSDLVideo();
    ~TSDLVideo();
    TSDLVideo(const TSDLVideo&) = delete;
    TSDLVideo& operator=(const TSDLVideo&) = delete;
    bool Started() const { return m_started; }
    // Why it did not start (SDL's reason).
    const std::string& Failure() const { return m_failure; }
    // The primary display's size; {0, 0} when unknown.
    static TPixelSize DisplaySize();
    // The primary display's vertical dots per inch; 96 when unknown.
    static double DisplayDpi();
    // Every display's bounds and usable bounds, the primary one first.
    static std::vector<TMonitorInfo> Monitors();

private:
    bool Start();

    bool m_started = false;
    std::string m_failure;
};

// One SDL window showing a present buffer. Main thread only.
class TSDLShowWindow {
public:
    TSDLShowWindow() = default;
    ~TSDLShowWindow();
    TSDLShowWindow(const TSDLShowWindow&) = delete;
    TSDLShowWindow& operator=(const TSDLShowWindow&) = delete;

    // Makes the window, hidden: full screen on the desktop's mode of the chosen monitor, else
    // framed or borderless at the show's size placed by PlaceShowWindow (the frame is measured
    // once the window exists). openGL: made for an OpenGL context. False with the reason in
    // Failure().
    bool Create(TWindowKind kind, TPixelSize size, const TPlacementSwitches& switches,
                const std::string& title, bool openGL = false);
    void Destroy();
    bool Exists() const { return m_window != nullptr; }
    SDL_Window* Handle() const { return m_window; }
    // The OpenGL drawer swaps into the window itself: Update and ShowBlack leave its pixels alone.
    // Any thread (the engine's allocator drops OpenGL after a device error).
    void SetDrawnByGL(bool gl) { m_gl.store(gl); }
    bool DrawnByGL() const { return m_gl.load(); }
    uint32_t Id() const { return m_id; }
    TPixelSize ClientSize() const;
    const std::string& Failure() const { return m_failure; }

    // Shows the window and copies the whole buffer to it.
    void Show();
    // Shows the window black, for when no frame came in time.
    void ShowBlack();
    bool Visible() const { return m_visible; }
    // Between full screen on the desktop's mode and the window it was. The new size arrives as a
    // size-changed window event. False with the reason in Failure().
    bool ToggleFullScreen();
    bool FullScreen() const;
    // Copies the waiting rectangles of `buffer` (all of them when `all`) to the window surface.
    void Update(TPresentBuffer& buffer, bool all);

private:
    SDL_Window* m_window = nullptr;
    uint32_t m_id = 0;
    bool m_visible = false;
    std::atomic<bool> m_gl{false};
    std::string m_failure;
};

// The window's client size as the main thread last saw it, read by the engine thread.
class TSharedPixelSize {
public:
    void Store(TPixelSize s) {
        m_packed.store((uint64_t(uint32_t(s.width)) << 32) | uint32_t(s.height),
                       std::memory_order_release);
    }
    TPixelSize Load() const {
        const uint64_t v = m_packed.load(std::memory_order_acquire);
        return {int32_t(uint32_t(v >> 32)), int32_t(uint32_t(v))};
    }

private:
    std::atomic<uint64_t> m_packed{0};
};

// The engine's controller of the window: always ready and active, frames drawn by the software
// drawer at the size it was made with. When the window's size changes the device counts as
// lost, so the engine's controller asks for a drawer of the new size; that controller's first
// status says it was reinitialised, and the engine reopens the show at the new size. Engine
// thread.
class TSDLDrawController : public TDrawController {
public:
    TSDLDrawController(TDeviceDrawer& drawer, TPixelSize size, const TSharedPixelSize& windowSize,
                       bool reinitialised)
        : m_drawer(drawer), m_size(size), m_windowSize(windowSize), m_reinitialised(reinitialised) {}
    uint32_t Status() override;
    TPixelSize ClientSize() override { return m_size; }
    void Draw(TRootItem& root) override { m_drawer.DrawItem(root); }

private:
    TDeviceDrawer& m_drawer;  // the allocation's drawer, freed after this controller
    TPixelSize m_size;
    const TSharedPixelSize& m_windowSize;
    bool m_reinitialised;
};

// The controller over the OpenGL drawer. A size change counts as a lost device as above (the
// allocator then only re-attaches the drawer at the new size). A lost context is the drawer's to
// restore at its next frame: the frame is asked again. A device error ends the OpenGL drawer:
// the device counts as lost and the allocator replaces it with the software drawer. Engine
// thread, except RequestRepaint's flag, which the main thread raises.
class TSDLGLDrawController : public TDrawController {
public:
    TSDLGLDrawController(TGLDrawer& drawer, TPixelSize size, const TSharedPixelSize& windowSize,
                         std::atomic<bool>& repaint, std::string& failure, bool reinitialised)
        : m_drawer(drawer),
          m_size(size),
          m_windowSize(windowSize),
          m_repaint(repaint),
          m_failure(failure),
          m_reinitialised(reinitialised) {}
    uint32_t Status() override;
    TPixelSize ClientSize() override { return m_size; }
    void Draw(TRootItem& root) override;

private:
    TGLDrawer& m_drawer;
    TPixelSize m_size;
    const TSharedPixelSize& m_windowSize;
    std::atomic<bool>& m_repaint;
    std::string& m_failure;  // the allocator's: why the OpenGL drawer must go
    bool m_reinitialised;
};

// Makes the window (first allocation, main thread) and the drawer: the OpenGL drawer in the
// window's context when acceleration is allowed, "-gdi" is not given and a device is there (a
// software rasteriser only with "-gl"; without "-gl" and without a render node OpenGL is not
// tried); otherwise, or when it fails, the software drawer at the
// window's client size presenting into the present buffer. The allocator, the window and the
// buffer must outlive the engine.
class TSDLWindowAllocator {
public:
    // `application`: where a present posts `presentEvent` (no payload) when the buffer was idle.
    TSDLWindowAllocator(TPostingEventList& application, int32_t presentEvent, std::string title,
                        TPlacementSwitches switches = {});

    // Before the first allocation: gl ("-gl") lets OpenGL draw on a software rasteriser; gdi
    // ("-gdi") never tries OpenGL (and wins).
    void SetDrawerChoice(bool gl, bool gdi) {
        m_forceGL = gl;
        m_gdi = gdi;
    }
    // Whether the current drawer is the OpenGL drawer (engine thread, or before it runs).
    bool DrawsWithGL() const { return m_glDrawer != nullptr; }
    // Main thread: the window shows again what was drawn in it (shown, exposed, resized). The
    // OpenGL drawer's next frame is drawn whole; the software drawer's buffer is copied again.
    void RequestRepaint();

    bool Allocate(TAllocation& request);
    TAllocatorCallback Callback() {
        return [this](TAllocation& request) { return Allocate(request); };
    }

    TSDLShowWindow& Window() { return m_window; }
    TPresentBuffer& Buffer() { return m_buffer; }
    // Why the window could not be made (empty while it could).
    const std::string& Failure() const { return m_failure; }
    int32_t PresentEvent() const { return m_presentEvent; }
    // Main thread, on a size-changed window event: the engine's next poll re-allocates at it.
    void ClientSizeChanged(TPixelSize size) { m_windowSize.Store(size); }

private:
    TPostingEventList& m_application;
    int32_t m_presentEvent;
    std::string m_title;
    TPlacementSwitches m_switches;
    TSDLShowWindow m_window;
    TPresentBuffer m_buffer;
    TPixelSize m_size;  // the drawer's size; engine thread after the first allocation
    TSharedPixelSize m_windowSize;
    std::string m_failure;

    // The window's OpenGL drawer and its context, made on the main thread; null otherwise.
    std::unique_ptr<TGLDrawer> MakeGLDrawer(std::string& reason);
    // A GPU's render node exists (/dev/dri/renderD*).
    static bool HasRenderNode();
    bool m_forceGL = false;
    bool m_gdi = false;
    TGLDrawer* m_glDrawer = nullptr;  // the drawer slot's, while it holds the OpenGL drawer
    std::atomic<bool> m_repaint{false};
    std::string m_glFailure;  // engine thread: set by the GL controller on a device error
};

}  // namespace vix
