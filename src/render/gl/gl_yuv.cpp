/*
 * Holds video frames whose Y, U and V planes a decoder writes into memory of their own, which the
 * drawing thread copies into three one-channel GL textures. The registry keeps, under its own
 * mutex, the live frames and the texture names of destroyed frames, so only the drawing thread
 * deletes GL names. Each frame's mutex and condition variable let LockPlanes/UnlockPlanes work
 * alongside Suspend/Resume. Commit raises a counter that Upload compares with the commit its
 * textures hold, so an unchanged frame is not copied again. After context loss, ForgetTextures
 * zeroes the names and sets Lost so the decoder writes again.
 */
#include "render/gl/gl_yuv.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <iterator>

namespace vix {

// ---- registry ------------------------------------------------------------------------------

void TYUVRegistry::Add(T3DYUV* frame) {
    std::lock_guard lock(m_lock);
    m_frames.push_back(frame);
}

void TYUVRegistry::Remove(T3DYUV* frame, const uint32_t (&names)[3]) {
    std::lock_guard lock(m_lock);
    std::erase(m_frames, frame);
    // Zero names are skipped, so a frame that never uploaded queues nothing.
    for (uint32_t n : names)
        if (n) m_dead.push_back(n);
}

std::vector<uint32_t> TYUVRegistry::TakeDeadNames() {
    std::lock_guard lock(m_lock);
    std::vector<uint32_t> names;
    // The swap hands out the whole list and leaves m_dead empty under the lock, so each name is
    // returned only once.
    names.swap(m_dead);
    return names;
}

void TYUVRegistry::Detach() {
    std::lock_guard lock(m_lock);
    // Names are zeroed, so a later destructor of these frames queues nothing. m_dead is dropped
    // too, because its names belonged to the same context.
    for (T3DYUV* frame : m_frames) frame->ForgetTextures();
    m_frames.clear();
    m_dead.clear();
}

size_t TYUVRegistry::Count() {
    std::lock_guard lock(m_lock);
    return m_frames.size();
}

// ---- frame ---------------------------------------------------------------------------------

T3DYUV::T3DYUV(int32_t width, int32_t height, std::shared_ptr<TYUVRegistry> registry)
    : TYUVImage(width, height), m_registry(std::move(registry)) {
    // Planes start at limited-range black: luma 16, chroma 128.
    m_planes[0].assign(size_t(width) * size_t(height), 16);
    for (int p = 1; p < 3; ++p) m_planes[p].assign(size_t(ChromaWidth()) * size_t(ChromaHeight()), 128);
    // The registry keeps this raw pointer until the destructor's Remove.
    m_registry->Add(this);
}

T3DYUV::~T3DYUV() {
    uint32_t names[3];
    {
        std::lock_guard lock(m_lock);
        // Names are copied under the frame lock and Remove runs after it is released. ForEach and
        // Detach take the registry lock and then a frame's lock, so holding both here in the other
        // order is avoided.
        std::copy(std::begin(m_textures), std::end(m_textures), names);
    }
    m_registry->Remove(this, names);
}

bool T3DYUV::LockPlanes(TYUVPlanes& planes) {
    std::unique_lock lock(m_lock);
    // Waits up to kSuspendWaitMs for Resume. If the frame is still suspended, it returns false and
    // the decoder gets no planes.
    if (!m_changed.wait_for(lock, std::chrono::milliseconds(kSuspendWaitMs),
                            [this] { return !m_suspended; }))
        return false;
    ++m_locks;
    const int32_t widths[3] = {Width(), ChromaWidth(), ChromaWidth()};
    for (int p = 0; p < 3; ++p) {
        planes.rows[p] = m_planes[p].data();
        // Planes are packed without padding, so each stride is just the plane's width.
        planes.strides[p] = widths[p];
    }
    return true;
}

void T3DYUV::UnlockPlanes() {
    {
        std::lock_guard lock(m_lock);
        // Keeps the count from going below zero on an unmatched unlock.
        if (m_locks > 0) --m_locks;
    }
    // Wakes a Suspend that is waiting for m_locks to reach 0.
    m_changed.notify_all();
}

void T3DYUV::Commit() {
    std::lock_guard lock(m_lock);
    ++m_committed;
    // New planes after ForgetTextures make the frame current again.
    m_lost = false;
}

bool T3DYUV::Lost() const {
    std::lock_guard lock(m_lock);
    return m_lost;
}

bool T3DYUV::Upload() {
    std::lock_guard lock(m_lock);
    // Returns false before the first Commit and while suspended, so the GL calls below never run
    // during a device change.
    if (m_committed == 0 || m_suspended) return false;
    const int32_t widths[3] = {Width(), ChromaWidth(), ChromaWidth()};
    const int32_t heights[3] = {Height(), ChromaHeight(), ChromaHeight()};
    // All three names are made together below, so the first name tells for all.
    const bool made = m_textures[0] != 0;
    // For example, m_committed 5 and m_uploaded 5 means the textures already hold this commit, so
    // no copy is made.
    if (made && m_uploaded == m_committed) return true;
    // Chroma rows of odd width, such as 3 bytes, are not multiples of 4, so byte alignment is
    // needed. It is set back to the GL default of 4 afterwards.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (int p = 0; p < 3; ++p) {
        if (!made) {
            glGenTextures(1, &m_textures[p]);
            glBindTexture(GL_TEXTURE_2D, m_textures[p]);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            // Luma is sampled smoothly; chroma is read texel by texel in the shader.
            const GLint filter = p == 0 ? GL_LINEAR : GL_NEAREST;
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, widths[p], heights[p], 0, GL_RED,
                         GL_UNSIGNED_BYTE, m_planes[p].data());
        } else {
            glBindTexture(GL_TEXTURE_2D, m_textures[p]);
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, widths[p], heights[p], GL_RED, GL_UNSIGNED_BYTE,
                            m_planes[p].data());
        }
    }
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Records which commit the textures now hold.
    m_uploaded = m_committed;
    return true;
}

void T3DYUV::Suspend() {
    std::unique_lock lock(m_lock);
    // Set before waiting, so new LockPlanes calls block while current holders finish.
    m_suspended = true;
    // A decoder still writing gets its time to finish; past that the device goes anyway.
    m_changed.wait_for(lock, std::chrono::milliseconds(kSuspendWaitMs),
                       [this] { return m_locks == 0; });
}

void T3DYUV::Resume() {
    {
        std::lock_guard lock(m_lock);
        m_suspended = false;
    }
    m_changed.notify_all();
}

void T3DYUV::ForgetTextures() {
    std::lock_guard lock(m_lock);
    for (uint32_t& t : m_textures) t = 0;
    // Zero names make the next Upload take the creation branch. m_uploaded 0 forces a copy even if
    // the commit count is unchanged.
    m_uploaded = 0;
    m_lost = true;
}

}  // namespace vix
