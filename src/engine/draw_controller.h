// The engine's side of drawing. TDrawController is what the window side gives the engine for one
// window: its status, its client size and a way to draw a frame. TVixDrawController owns that
// controller and the drawer, asks the window side (the allocator callback) to make or replace
// them, and hands each frame's root item on. TControllerAllocator is the window side's base.
//
// Threads: the engine thread calls everything here, except the first Allocate, which runs on the
// main thread during the first open, before the engine thread starts. The window side forwards
// window work to the main thread itself.
#pragma once

#include <cstdint>
#include <functional>

#include "base/geometry.h"
#include "base/object.h"
#include "render/draw_interface.h"

namespace vix {

struct TPixelSize {
    int32_t width = 0;
    int32_t height = 0;
    bool operator==(const TPixelSize&) const = default;
};

// Status bits of a draw controller.
enum : uint32_t {
    kDrawReady = 1,          // frames can be drawn
    kDrawReinitialised = 2,  // the device was (re)initialised since the last poll
    kDrawRepaint = 4,        // the window needs a full repaint
    kDrawActive = 8,         // the window is the active window
    kDrawDeviceLost = 16,    // the device must be re-allocated (TVixDrawController does it)
};

// One window's draw controller, made by the allocator. Engine thread for every operation.
class TDrawController : public TCommonObject {
public:
    // The status bits; reading them clears kDrawReinitialised.
    virtual uint32_t Status() = 0;
    // The window's client area in pixels.
    virtual TPixelSize ClientSize() = 0;
    // Draws the frame with the drawer's DrawItem when ready, otherwise asks for the drawer to be
    // attached again. root is borrowed for the call.
    virtual void Draw(TRootItem& root) = 0;
};

enum class TWindowKind : int32_t { FullScreen = 0, Framed = 1, Borderless = 2 };

class TVixDrawController;

// What the allocator callback gets. The slots belong to the TVixDrawController; the callback
// creates or replaces the draw controller and the drawer in them (freeing what it replaces), and
// may lower accelerationAllowed and change size.
struct TAllocation {
    TVixDrawController& owner;
    OwnPtr<TDrawController>& drawController;
    OwnPtr<TDeviceDrawer>& drawer;
    bool reallocation;  // false for the allocation of an open, true after a lost device
    bool& accelerationAllowed;
    TWindowKind windowKind;
    TPixelSize& size;  // the requested size in pixels
};
// True on success. A failure leaves the device lost; the next poll tries again.
using TAllocatorCallback = std::function<bool(TAllocation& request)>;
// The primary screen's size in pixels, asked for full-screen windows.
using TDisplayQuery = std::function<TPixelSize()>;

class TVixDrawController : public TCommonObject {
public:
    // Without a draw controller: the output size.
    static constexpr TPixelSize kDefaultOutputSize{640, 480};
    // Re-allocations one poll tries while the device stays lost: an allocator that succeeds
    // without curing the loss must not hold the engine thread forever.
    static constexpr int kMaxReallocationsPerPoll = 3;

    // allocator must be set (an assertion otherwise). display may be empty: full-screen
    // requests then keep their size.
    TVixDrawController(TAllocatorCallback allocator, TDisplayQuery display);

    // Stores the request (a full-screen window takes the primary screen's size) and calls the
    // allocator. Returns what the allocator answered.
    bool Allocate(TWindowKind kind, TPixelSize size, bool accelerationAllowed);
    // The draw controller's client size, or kDefaultOutputSize without one.
    TPixelSize OutputSize();
    // The draw controller's status; a lost device is re-allocated here (at most
    // kMaxReallocationsPerPoll calls). 0 without a draw controller.
    uint32_t Poll();
    // Hands root (borrowed) to the draw controller; nothing without one.
    void Draw(TRootItem& root);

    TWindowKind WindowKind() const { return m_windowKind; }
    TPixelSize RequestedSize() const { return m_size; }
    bool AccelerationAllowed() const { return m_accelerationAllowed; }
    TDrawController* Controller() const { return m_controller.get(); }
    TDeviceDrawer* Drawer() const { return m_drawer.get(); }

protected:
    // Frees the draw controller before the drawer it draws with.
    void Cleanup() override;

private:
    bool CallAllocator(bool reallocation);

    TAllocatorCallback m_allocator;
    TDisplayQuery m_display;
    TWindowKind m_windowKind = TWindowKind::Framed;
    OwnPtr<TDeviceDrawer> m_drawer;
    OwnPtr<TDrawController> m_controller;
    bool m_accelerationAllowed = false;
    TPixelSize m_size;
};

// The window an allocator places; the shell implements it over its own window.
class TAllocatorWindow {
public:
    virtual ~TAllocatorWindow() = default;
    // Screen pixels.
    virtual TRect Bounds() const = 0;
    virtual TPixelSize ClientSize() const = 0;
    virtual void SetBounds(const TRect& bounds) = 0;
    virtual void SetVisible(bool visible) = 0;
};

// The window side's base: makes draw controllers and drawers for the engine and places the
// window. It keeps the window out of sight until the first frame is ready.
class TControllerAllocator : public TCommonObject {
public:
    // Engine thread (main thread for the first allocation): the allocator callback's work.
    virtual bool Allocate(TAllocation& request) = 0;
    // Thread of the caller: the window's target rectangle (screen pixels). Nothing happens
    // when it did not change; otherwise the window is re-placed, shown unless kept hidden.
    virtual void Place(const TRect& target) = 0;
    // Thread of the caller. show: the window takes the target rectangle; otherwise it keeps its
    // top-left corner and takes only the target size.
    virtual void Replace(bool show) = 0;
    // The viewer's first frame: stop keeping the window hidden.
    virtual void SetKeepHidden(bool keepHidden) = 0;
    virtual TAllocatorWindow& Window() = 0;

    // A callback for TVixDrawController that calls Allocate; the allocator must outlive it.
    TAllocatorCallback Callback() {
        return [this](TAllocation& request) { return Allocate(request); };
    }
};

}  // namespace vix
