// The window's pixels between the thread that draws and the main thread that shows them. The
// drawing thread stores the changed rectangles of each frame; the main thread takes what waits
// and copies it to the window. Nothing here touches the platform.
//
// Threads: Store and Reshape on the drawing thread, Resize and Flush on the main thread; one lock
// guards the pixels and the waiting rectangles. Neither side waits for the other longer than one copy.
// Units: pixels; 32-bit pixels, top-down, rows of `Width()` pixels.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "base/geometry.h"

namespace vix {

class TPresentBuffer {
public:
    // More waiting rectangles than this merge into their bounding rectangle: a frame that
    // changed everywhere is copied once, not cell by cell.
    static constexpr size_t kMaxRects = 64;

    // Main thread: black pixels of this size, all of them waiting. Sides below 0 count as 0.
    void Resize(int32_t width, int32_t height);
    // Any thread: a new size keeping the pixels that still fit (black elsewhere); nothing new
    // waits, so the window keeps what it shows until the next frame is stored.
    void Reshape(int32_t width, int32_t height);

    // Drawing thread: copies the rectangles (window coordinates) from a frame whose pixel (0, 0)
    // lies at `origin` in the window; what falls outside the frame or the buffer is left out.
    // True when nothing was waiting before: the caller wakes the main thread once per batch.
    bool Store(const uint32_t* pixels, int32_t width, int32_t height, size_t stride, TPoint origin,
               std::span<const TRect> rects);

    // Main thread: hands the waiting rectangles (every pixel when `all`) to `copy` under the
    // lock, then nothing waits. `copy` gets the buffer's pixels, its stride in pixels and the
    // rectangles; it is not called when nothing waits, and must not call the buffer back.
    using CopyFn =
        std::function<void(const uint32_t* pixels, size_t stride, std::span<const TRect> rects)>;
    void Flush(bool all, const CopyFn& copy);

    int32_t Width() const;
    int32_t Height() const;
    // Test view: the waiting rectangles.
    std::vector<TRect> Waiting() const;

private:
    void AddWaiting(const TRect& r);

    mutable std::mutex m_lock;
    int32_t m_width = 0, m_height = 0;
    std::vector<uint32_t> m_pixels;
    std::vector<TRect> m_waiting;
};

}  // namespace vix
