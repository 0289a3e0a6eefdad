/*
 * Keeps one locked copy of the window's pixels plus a list of rectangles still waiting to be
 * shown. Store copies the changed rectangles of a frame into the pixels and records them as
 * waiting; Flush hands the pixels and the waiting list to a copy callback and then empties the
 * list. Resize starts over with every pixel waiting, while Reshape keeps the pixels that overlap
 * and clips what waits. AddWaiting takes no lock, so only the locked methods call it.
 */
#include "shell/present_buffer.h"

#include <algorithm>
#include <cstring>

namespace vix {

void TPresentBuffer::Resize(int32_t width, int32_t height) {
    std::lock_guard lock(m_lock);
    m_width = std::max(width, 0);
    m_height = std::max(height, 0);
    m_pixels.assign(size_t(m_width) * size_t(m_height), 0xFF000000u);
    // Clearing first means the whole buffer waits as one rectangle rather than being merged into
    // old ones.
    m_waiting.clear();
    AddWaiting({0, 0, m_width, m_height});
}

void TPresentBuffer::Reshape(int32_t width, int32_t height) {
    std::lock_guard lock(m_lock);
    width = std::max(width, 0);
    height = std::max(height, 0);
    std::vector<uint32_t> pixels(size_t(width) * size_t(height), 0xFF000000u);
    // Only the overlap is copied: going from 100x50 to 80x60 copies 80 pixels from each of the
    // first 50 rows, and the rest stays black.
    const int32_t w = std::min(width, m_width), h = std::min(height, m_height);
    for (int32_t y = 0; y < h; ++y)
        std::copy_n(m_pixels.begin() + ptrdiff_t(size_t(y) * size_t(m_width)), w,
                    pixels.begin() + ptrdiff_t(size_t(y) * size_t(width)));
    m_pixels = std::move(pixels);
    m_width = width;
    m_height = height;
    const TRect bounds{0, 0, width, height};
    std::vector<TRect> kept;
    // Waiting rectangles are clipped to the new size, and any that fall wholly outside are
    // dropped: a rectangle spanning x 70..100 becomes 70..80 when the width shrinks to 80.
    for (const TRect& r : m_waiting)
        if (TRect c = r.Intersect(bounds); !c.IsEmpty()) kept.push_back(c);
    m_waiting = std::move(kept);
}

void TPresentBuffer::AddWaiting(const TRect& r) {
    if (r.IsEmpty()) return;
    // The list never grows past kMaxRects: a 65th rectangle merges with the 64 already waiting
    // into their single bounding rectangle.
    if (m_waiting.size() >= kMaxRects) {
        TRect all = r;
        for (const TRect& w : m_waiting) all = all.Union(w);
        m_waiting.assign(1, all);
        return;
    }
    m_waiting.push_back(r);
}

bool TPresentBuffer::Store(const uint32_t* pixels, int32_t width, int32_t height, size_t stride,
                           TPoint origin, std::span<const TRect> rects) {
    std::lock_guard lock(m_lock);
    // This is read before the input is checked, so bad input returns false and nothing waits
    // because of it.
    const bool wasIdle = m_waiting.empty();
    if (!pixels || width <= 0 || height <= 0) return false;
    const TRect frame = TRect::FromSize(origin.x, origin.y, width, height);
    const TRect mine{0, 0, m_width, m_height};
    for (const TRect& r : rects) {
        // Clipping to both the frame and the buffer keeps both memcpy ranges in bounds. With
        // origin (10, 20), a row y = 25 at d.left = 15 reads source row 5, column 5.
        TRect d = r.Intersect(frame).Intersect(mine);
        if (d.IsEmpty()) continue;
        for (int y = d.top; y < d.bottom; ++y)
            std::memcpy(m_pixels.data() + size_t(y) * size_t(m_width) + size_t(d.left),
                        pixels + size_t(y - origin.y) * stride + size_t(d.left - origin.x),
                        size_t(d.Width()) * 4);
        AddWaiting(d);
    }
    // True only when this call moves the buffer from nothing waiting to something waiting.
    return wasIdle && !m_waiting.empty();
}

void TPresentBuffer::Flush(bool all, const CopyFn& copy) {
    std::lock_guard lock(m_lock);
    if (all) {
        m_waiting.clear();
        AddWaiting({0, 0, m_width, m_height});
    }
    // The callback runs under the lock. An empty buffer flushed with `all` adds no rectangle,
    // because AddWaiting ignores empty ones, so copy is not called.
    if (!m_waiting.empty() && copy) copy(m_pixels.data(), size_t(m_width), m_waiting);
    m_waiting.clear();
}

int32_t TPresentBuffer::Width() const {
    std::lock_guard lock(m_lock);
    return m_width;
}

int32_t TPresentBuffer::Height() const {
    std::lock_guard lock(m_lock);
    return m_height;
}

std::vector<TRect> TPresentBuffer::Waiting() const {
    std::lock_guard lock(m_lock);
    return m_waiting;
}

}  // namespace vix
