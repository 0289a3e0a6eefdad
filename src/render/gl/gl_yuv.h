// T3DYUV: the OpenGL drawer's video frame. The decoder writes Y, U and V planes into memory of the
// frame's own; the drawing thread copies what was committed into three one-channel textures at
// the next draw, and the shader converts to RGB (limited-range BT.601).
//
// Threads: LockPlanes, UnlockPlanes and Commit on the decoder's thread; Upload, Suspend, Resume
// and the GL names on the drawing thread. One mutex per frame guards the planes and the flags;
// the registry (shared by the drawer and its frames) hands the names of freed frames to the
// drawing thread, so a frame may be freed on any thread.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "render/yuv_image.h"

namespace vix {

class T3DYUV;

// The drawer's list of live frames and the texture names waiting for deletion.
class TYUVRegistry {
public:
    void Add(T3DYUV* frame);
    // Called by a frame going away: its names are deleted at the drawer's next Collect.
    void Remove(T3DYUV* frame, const uint32_t (&names)[3]);
    // Drawing thread: the names of freed frames.
    std::vector<uint32_t> TakeDeadNames();
    // Drawing thread: every live frame (suspend, resume, forget on a lost device).
    template <typename F>
    void ForEach(F f) {
        std::lock_guard lock(m_lock);
        for (T3DYUV* frame : m_frames) f(*frame);
    }
    // The drawer goes: frames still alive forget it (their names went with its context).
    void Detach();
    size_t Count();

private:
    std::mutex m_lock;
    std::vector<T3DYUV*> m_frames;
    std::vector<uint32_t> m_dead;
};

class T3DYUV : public TYUVImage {
public:
    // How long LockPlanes waits for a suspension to end.
    static constexpr int kSuspendWaitMs = 1000;

    T3DYUV(int32_t width, int32_t height, std::shared_ptr<TYUVRegistry> registry);
    ~T3DYUV() override;

    bool LockPlanes(TYUVPlanes& planes) override;
    void UnlockPlanes() override;
    void Commit() override;
    bool Lost() const override;

    // Drawing thread, context current: makes the textures when missing and copies the last
    // committed planes into them when they changed. False while nothing was committed.
    bool Upload();
    const uint32_t* Textures() const { return m_textures; }
    // Drawing thread: the device is going. Waits (at most kSuspendWaitMs) for the decoder's
    // lock to be returned; locks are refused until Resume.
    void Suspend();
    void Resume();
    // The GL names are gone with their context: they are made again, and the decoder is told
    // (Lost) to write the planes again.
    void ForgetTextures();

private:
    std::shared_ptr<TYUVRegistry> m_registry;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<uint8_t> m_planes[3];
    int32_t m_locks = 0;
    bool m_suspended = false;
    bool m_lost = false;
    uint64_t m_committed = 0;  // frames committed by the decoder
    uint64_t m_uploaded = 0;   // the commit the textures hold
    uint32_t m_textures[3] = {};
};

}  // namespace vix
