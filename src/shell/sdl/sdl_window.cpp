#include "shell/sdl/sdl_window.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <string>

#include "base/exceptions.h"
#include "base/log.h"
#include "render/soft/picture_slide.h"
#include "shell/sdl/sdl_gl_context.h"

namespace vix {

// ---- video ----------------------------------------------------------------------------------

TSDLVideo::TSDLVideo() {
    // A show keeps playing while another window has the focus.
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The software drawer's frames go to the display server's own framebuffer (shared memory on
    // X11). Otherwise SDL puts a renderer behind the window surface: it makes the window again
    // with OpenGL at the first frame (a window found before is gone) and spends a GL upload on
    // every present.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A display server that is named but busy can refuse a connection for a moment (seen with
    // virtual servers under load): two more tries before giving up.
    const char* x = SDL_getenv("DISPLAY");
    const char* w = SDL_getenv("WAYLAND_DISPLAY");
    const bool named = (x && *x) || (w && *w);
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            LogWrite("SDL video did not start (" + m_failure + "); trying again");
            SDL_Delay(200);
        }
        if (Start()) return;
        if (!named) return;
    }
}

bool TSDLVideo::Start() {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        m_failure = SDL_GetError();
        if (m_failure.empty()) m_failure = "SDL video did not start";
        return false;
    }
    // Without a display SDL falls back to drivers that show nothing; a window there would be an
    // invisible process. They count only when asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    const std::string name = driver ? driver : "";
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if ((name == "offscreen" || name == "dummy") && !(asked && name == asked)) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        m_failure = "no display (SDL found only its " + name + " driver)";
        return false;
    }
    m_started = true;
    m_failure.clear();
    return true;
}

TSDLVideo::~TSDLVideo() {
    if (m_started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TPixelSize TSDLVideo::DisplaySize() {
    SDL_Rect r;
    if (SDL_GetDisplayBounds(0, &r) != 0) return {};
    return {r.w, r.h};
}

double TSDLVideo::DisplayDpi() {
    float vertical = 0;
    if (SDL_GetDisplayDPI(0, nullptr, nullptr, &vertical) != 0 || !(vertical > 0) || !std::isfinite(vertical))
        return 96;
    return vertical;
}

std::vector<TMonitorInfo> TSDLVideo::Monitors() {
    std::vector<TMonitorInfo> list;
    const int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
        SDL_Rect b, u;
        if (SDL_GetDisplayBounds(i, &b) != 0) continue;
        if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
        list.push_back({TRect::FromSize(b.x, b.y, b.w, b.h), TRect::FromSize(u.x, u.y, u.w, u.h)});
    }
    return list;
}

// ---- window ---------------------------------------------------------------------------------

TSDLShowWindow::~TSDLShowWindow() { Destroy(); }

void TSDLShowWindow::Destroy() {
    if (m_window) SDL_DestroyWindow(m_window);
    m_window = nullptr;
    m_id = 0;
    m_visible = false;
    m_gl.store(false);
}

bool TSDLShowWindow::Create(TWindowKind kind, TPixelSize size, const TPlacementSwitches& switches,
                            const std::string& title, bool openGL) {
    const std::vector<TMonitorInfo> monitors = TSDLVideo::Monitors();
    TWindowPlacement place = PlaceShowWindow(kind, size, {}, monitors, switches);
    // Hidden until the first frame: nobody sees an empty window.
    uint32_t flags = SDL_WINDOW_HIDDEN;
    if (openGL) flags |= SDL_WINDOW_OPENGL;
    int x = int(SDL_WINDOWPOS_CENTERED_DISPLAY(place.monitor));
    int y = x;
    if (kind == TWindowKind::FullScreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    } else {
        x = place.outer.left;
        y = place.outer.top;
    }
    if (kind == TWindowKind::Borderless) flags |= SDL_WINDOW_BORDERLESS;
    if (place.border == TBorderStyle::Sizeable) flags |= SDL_WINDOW_RESIZABLE;
    m_window = SDL_CreateWindow(title.c_str(), x, y, place.client.width, place.client.height, flags);
    if (!m_window) {
        m_failure = SDL_GetError();
        if (m_failure.empty()) m_failure = "the window was not made";
        return false;
    }
    m_id = SDL_GetWindowID(m_window);
    if (kind == TWindowKind::Framed) {
        // The frame is known only once the window exists (0 where the window manager does not
        // say); the window is placed again with it.
        TFrameSizes f;
        if (SDL_GetWindowBordersSize(m_window, &f.top, &f.left, &f.bottom, &f.right) != 0) f = {};
        if (f.Width() > 0 || f.Height() > 0) {
            place = PlaceShowWindow(kind, size, f, monitors, switches);
            SDL_SetWindowSize(m_window, place.client.width, place.client.height);
            SDL_SetWindowPosition(m_window, place.outer.left + f.left, place.outer.top + f.top);
        }
    }
    return true;
}

TPixelSize TSDLShowWindow::ClientSize() const {
    if (!m_window) return {};
    TPixelSize s;
    SDL_GetWindowSize(m_window, &s.width, &s.height);
    return s;
}

void TSDLShowWindow::Show() {
    if (!m_window || m_visible) return;
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
    m_visible = true;
}

void TSDLShowWindow::ShowBlack() {
    if (!m_window) return;
    Show();
    // A window surface would take the window from its OpenGL context.
    if (m_gl.load()) return;
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface) return;
    SDL_FillRect(surface, nullptr, SDL_MapRGB(surface->format, 0, 0, 0));
    SDL_UpdateWindowSurface(m_window);
}

bool TSDLShowWindow::FullScreen() const {
    return m_window && (SDL_GetWindowFlags(m_window) & SDL_WINDOW_FULLSCREEN) != 0;
}

bool TSDLShowWindow::ToggleFullScreen() {
    if (!m_window) return false;
    if (SDL_SetWindowFullscreen(m_window, FullScreen() ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        m_failure = SDL_GetError();
        return false;
    }
    return true;
}

void TSDLShowWindow::Update(TPresentBuffer& buffer, bool all) {
    if (!m_window || !m_visible || m_gl.load()) return;
    // The surface is asked for each time: SDL replaces it when the window changes size.
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface) {
        LogWrite(std::string("Window surface: ") + SDL_GetError());
        return;
    }
    std::vector<SDL_Rect> shown;
    buffer.Flush(all, [&](const uint32_t* pixels, size_t stride, std::span<const TRect> rects) {
        const TRect bounds{0, 0, surface->w, surface->h};
        if (SDL_MUSTLOCK(surface) && SDL_LockSurface(surface) != 0) return;
        const int bpp = surface->format->BytesPerPixel;
        for (const TRect& r : rects) {
            TRect d = r.Intersect(bounds);
            if (d.IsEmpty()) continue;
            auto* target = static_cast<uint8_t*>(surface->pixels) +
                           size_t(d.top) * size_t(surface->pitch) + size_t(d.left) * size_t(bpp);
            SDL_ConvertPixels(d.Width(), d.Height(), SDL_PIXELFORMAT_ARGB8888,
                              pixels + size_t(d.top) * stride + size_t(d.left), int(stride * 4),
                              surface->format->format, target, surface->pitch);
            shown.push_back({d.left, d.top, d.Width(), d.Height()});
        }
        if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    });
    if (!shown.empty()) SDL_UpdateWindowSurfaceRects(m_window, shown.data(), int(shown.size()));
}

// ---- allocator ------------------------------------------------------------------------------

uint32_t TSDLDrawController::Status() {
    uint32_t status = kDrawReady | kDrawActive;
    if (m_reinitialised) {
        status |= kDrawReinitialised | kDrawRepaint;
        m_reinitialised = false;
    }
    const TPixelSize now = m_windowSize.Load();
    if (now.width > 0 && now.height > 0 && now != m_size) status |= kDrawDeviceLost;
    return status;
}

uint32_t TSDLGLDrawController::Status() {
    uint32_t status = kDrawReady | kDrawActive;
    if (m_reinitialised) {
        status |= kDrawReinitialised | kDrawRepaint;
        m_reinitialised = false;
    }
    if (m_repaint.exchange(false)) status |= kDrawRepaint;
    if (!m_failure.empty()) status |= kDrawDeviceLost;
    const TPixelSize now = m_windowSize.Load();
    if (now.width > 0 && now.height > 0 && now != m_size) status |= kDrawDeviceLost;
    return status;
}

void TSDLGLDrawController::Draw(TRootItem& root) {
    try {
        m_drawer.DrawItem(root);
        // A back buffer the window's size could not be had: software draws instead.
        if (!m_drawer.ready && m_failure.empty())
            m_failure = "no back buffer at " + std::to_string(m_size.width) + "x" +
                        std::to_string(m_size.height);
    } catch (const EDeviceLost& e) {
        // The drawer makes its device again at its next frame; that frame is drawn whole.
        LogWrite(std::string("OpenGL drawer: ") + e.what() + "; drawing the frame again");
        m_repaint.store(true);
    } catch (const EDeviceError& e) {
        m_failure = e.what();
        if (m_failure.empty()) m_failure = "a device error";
    }
}

TSDLWindowAllocator::TSDLWindowAllocator(TPostingEventList& application, int32_t presentEvent,
                                         std::string title, TPlacementSwitches switches)
    : m_application(application),
      m_presentEvent(presentEvent),
      m_title(std::move(title)),
      m_switches(switches) {}

void TSDLWindowAllocator::RequestRepaint() {
    if (m_window.DrawnByGL())
        m_repaint.store(true);
    else
        m_window.Update(m_buffer, true);
}

bool TSDLWindowAllocator::HasRenderNode() {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", error))
        if (entry.path().filename().string().starts_with("renderD")) return true;
    return false;
}

std::unique_ptr<TGLDrawer> TSDLWindowAllocator::MakeGLDrawer(std::string& reason) {
    std::unique_ptr<TSdlGLContext> context = TSdlGLContext::Create(m_window.Handle(), reason);
    if (!context) return nullptr;
    TGLDrawer::Options options;
    options.allowSoftwareRenderer = m_forceGL;
    return TGLDrawer::Create(std::move(context), options, reason);
}

bool TSDLWindowAllocator::Allocate(TAllocation& request) {
    std::unique_ptr<TGLDrawer> gl;
    if (!m_window.Exists()) {
        // Only the first allocation makes the window, on the main thread before the engine's
        // thread runs; a later one (a lost device) reuses it without calling SDL.
        if (request.reallocation || !m_failure.empty()) return false;
        bool tryGL = request.accelerationAllowed && !m_gdi;
        std::string reason;
        if (tryGL && !m_forceGL && !HasRenderNode()) {
            // Without a render node only a software rasteriser could draw, and it would be
            // refused after loading it (over a second at start): not tried at all.
            LogWrite("OpenGL drawer not used: no graphics device (no render node in /dev/dri)");
            tryGL = false;
        }
        if (tryGL) {
            if (m_window.Create(request.windowKind, request.size, m_switches, m_title, true))
                gl = MakeGLDrawer(reason);
            else
                reason = m_window.Failure();
            if (!gl) {
                // One line, and the show goes on in software. A window that had a context is
                // made again without one: its pixels are the window surface's from now on.
                LogWrite("OpenGL drawer not used: " + reason);
                if (m_forceGL) std::fprintf(stderr, "vixplay: OpenGL drawer not used: %s\n", reason.c_str());
                m_window.Destroy();
            }
        }
        if (!gl) {
            request.accelerationAllowed = false;
            if (!m_window.Create(request.windowKind, request.size, m_switches, m_title)) {
                m_failure = m_window.Failure();
                return false;
            }
        }
        m_window.SetDrawnByGL(gl != nullptr);
        m_size = m_window.ClientSize();
        m_windowSize.Store(m_size);
        m_buffer.Resize(m_size.width, m_size.height);
    } else if (const TPixelSize now = m_windowSize.Load();
               request.reallocation && now.width > 0 && now.height > 0 && now != m_size) {
        // The window changed size: the shown pixels stay until the first frame at the new size.
        m_size = now;
        m_buffer.Reshape(m_size.width, m_size.height);
    }
    request.size = m_size;
    const TRect output{0, 0, m_size.width, m_size.height};
    if (gl) {
        AttachToMemory(*gl, m_size.width, m_size.height);
        m_glDrawer = gl.get();
        request.drawController = MakeOwn<TSDLGLDrawController>(*gl, m_size, m_windowSize, m_repaint,
                                                              m_glFailure, false);
        request.drawer = OwnPtr<TDeviceDrawer>(gl.release());
        return true;
    }
    if (m_glDrawer && request.drawer.get() == m_glDrawer) {
        if (m_glFailure.empty()) {
            // A new size: the same drawer re-attached, its textures kept.
            m_glDrawer->AttachWindow(nullptr, output, false);
            request.drawController = MakeOwn<TSDLGLDrawController>(
                *m_glDrawer, m_size, m_windowSize, m_repaint, m_glFailure, request.reallocation);
            return true;
        }
        LogWrite("OpenGL drawer failed: " + m_glFailure + "; drawing in software from now on");
        request.accelerationAllowed = false;
        m_glDrawer = nullptr;
        // The controller goes before the drawer it borrows.
        request.drawController.reset();
        request.drawer.reset();
        m_window.SetDrawnByGL(false);
    }
    request.accelerationAllowed = false;
    auto drawer = MakeOwn<TAffinnDrawer>();
    AttachToMemory(*drawer, m_size.width, m_size.height);
    drawer->onPresent = [this](const TFrameBuffer& frame, const std::vector<TRect>& rects) {
        // Engine thread: the pixels are copied out here; SDL is left to the main thread.
        if (m_buffer.Store(frame.pixels.data(), frame.width, frame.height, size_t(frame.width),
                           {frame.originX, frame.originY}, rects))
            m_application.Post(m_presentEvent, nullptr);
    };
    // The controller first: it borrows the drawer, which its slot frees after it.
    request.drawController =
        MakeOwn<TSDLDrawController>(*drawer, m_size, m_windowSize, request.reallocation);
    request.drawer = std::move(drawer);
    return true;
}

}  // namespace vix
