// The device over our mixer: streaming buffers that keep their rings filled from a refill
// thread, and the audio clock over a silent ring. Back ends derive from TMixerDevice and decide
// who calls Mix and what the tick is.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "audio/mixer.h"
#include "audio/wave_out.h"
#include "base/threads.h"
#include "tasks/vix_thread.h"

namespace vix {

class TMixerBuffer;
class TMixerClock;

// A worker whose body is a routine run after each wait (or each wake).
class TStepThread : public TVixThread {
public:
    TStepThread(std::string name, uint32_t periodMs, std::function<void()> first,
                std::function<void()> step);
    // Any thread: runs the step soon.
    void Wake();

protected:
    void OnStart() override;
    void Step() override;

private:
    uint32_t m_period;
    std::function<void()> m_first, m_step;
};

class TMixerDevice : public TWaveOutDevice {
public:
    // Who runs the refills and the clock polls: their own threads, or the caller (RunRefills
    // and RunClockPolls; a virtual device's pump does it).
    enum class TThreads : uint8_t { kOwn, kCaller };

    explicit TMixerDevice(TThreads threads = TThreads::kOwn);
    ~TMixerDevice() override;

    bool IsAvailable() override { return m_available; }
    OwnPtr<TWaveOutBuffer> CreateBuffer(const TWaveFormat& format) override;
    OwnPtr<TTimerChannel> CreateClock() override;
    uint32_t Now() override;

    // Replaces the tick (tests); nullptr goes back to the program clock.
    void SetTick(std::function<uint32_t()> tick);
    TSoftMixer& Mixer() { return m_mixer; }
    TThreads Threads() const { return m_threads; }

    // kCaller: one refill of every started buffer, one poll of every running clock.
    void RunRefills();
    void RunClockPolls();

protected:
    void SetAvailable(bool available) { m_available = available; }

private:
    friend class TMixerBuffer;
    friend class TMixerClock;
    void Attach(TMixerBuffer* b);
    void Detach(TMixerBuffer* b);
    void Attach(TMixerClock* c);
    void Detach(TMixerClock* c);

    TThreads m_threads;
    bool m_available = true;
    TSoftMixer m_mixer;
    std::mutex m_tickLock;
    std::function<uint32_t()> m_tick;
    std::recursive_mutex m_listLock;
    std::vector<TMixerBuffer*> m_buffers;  // started, kCaller
    std::vector<TMixerClock*> m_clocks;    // running, kCaller
};

class TMixerBuffer : public TWaveOutBuffer {
public:
    // The format must be one the resampler reads (checked by CreateBuffer).
    TMixerBuffer(TMixerDevice& device, const TWaveFormat& format);
    ~TMixerBuffer() override;

    float GetVolume() override;
    void SetVolume(float v) override;
    void Start() override;
    void RequestRerender() override;
    size_t InitialFillSize() override;
    int64_t QueuedBytes() override;
    int64_t PlayedMs() override;

    int64_t Size() const { return m_size; }
    int64_t MaxChunk() const { return m_maxChunk; }
    TMixRing& Ring() { return *m_ring; }
    int32_t Attenuation() { return m_ring->Attenuation(); }

    void Prefill();
    void Refill();

private:
    // Hands [from, from + n) of the ring (wrapping) to `routine` in one or two parts.
    // RegionEnd is the end of each part, unless `regionEnd` is given.
    void FillRegion(int64_t from, int64_t n, const TFillRoutine& routine, bool rewrite,
                    int64_t regionEnd = -1);
    void UpdateClock();

    TMixerDevice& m_device;
    TWaveFormat m_format;
    OwnPtr<TMixRing> m_ring;
    int64_t m_size;
    int64_t m_maxChunk;
    int64_t m_writePos = 0;
    std::atomic<int64_t> m_regionEnd{0};
    std::atomic<bool> m_rerenderRequested{false};
    bool m_stopped = false;
    bool m_started = false;
    OwnPtr<TStepThread> m_refiller;
    std::atomic<float> m_cachedVolume{-1.0f};
    std::vector<uint8_t> m_region;
    TCriticalSection m_bufferLock;
    // The position clock.
    std::mutex m_clockLock;
    int64_t m_lastCursor = -1;
    uint64_t m_lastFrames = 0;
    uint32_t m_lastSampleTick = 0;
};

class TMixerClock : public TTimerChannel {
public:
    static constexpr int64_t kSize = 2 * 176400;
    // With the ring running, a cursor that has not moved after this long is given up on: the
    // clock runs on the tick alone.
    static constexpr uint32_t kCursorPatienceMs = 500;

    explicit TMixerClock(TMixerDevice& device);
    ~TMixerClock() override;

    int64_t Time() override;
    void SetTime(int64_t ms) override;
    bool IsRunning() override;
    void Start() override;
    void Stop() override;

    void Poll();
    bool OnTickOnly();

private:
    void PollLocked(bool waiting);
    int64_t BufferClock();

    TMixerDevice& m_device;
    OwnPtr<TMixRing> m_ring;
    TCriticalSection m_lock;
    bool m_running = false;
    bool m_waitingForCursor = false;
    bool m_tickOnly = false;
    uint32_t m_waitStart = 0;
    int64_t m_savedTime = 0;
    int64_t m_origin = 0;
    int64_t m_offset = 0;
    int64_t m_wrapBase = 0;  // the time the frame count started from
    int64_t m_lastCursor = -1;
    uint64_t m_lastFrames = 0;
    uint32_t m_lastSampleTick = 0;
    int m_pollCount = 0;
    OwnPtr<TStepThread> m_poller;
};

}  // namespace vix
