// Back ends without a sound card: the virtual device mixes when its user pumps it (tests, offline
// rendering), the WAV sink mixes at real-time pace into a file.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/mixer_device.h"
#include "base/stream.h"

namespace vix {

class TVirtualDevice : public TMixerDevice {
public:
    // Refills run in Pump unless `threads` is kOwn. The tick is the device's own counter, moved
    // only by AdvanceTick and Advance.
    explicit TVirtualDevice(TThreads threads = TThreads::kCaller);

    // Mixes `frames` frames of 16-bit stereo on the caller's thread; with kCaller every buffer
    // is refilled before each 10 ms of it.
    std::vector<int16_t> Pump(size_t frames);
    void AdvanceTick(uint32_t ms) { m_tick.fetch_add(ms); }
    uint32_t Tick() const { return m_tick.load(); }
    // `ms` in 10 ms steps (a 5 ms step for the rest): pump, move the tick, poll the clocks.
    // Returns the mixed audio.
    std::vector<int16_t> Advance(uint32_t ms);

private:
    std::atomic<uint32_t> m_tick{0};
    uint64_t m_framesMixed = 0;
};

// Mixes 10 ms at a time on its own thread, never ahead of the tick, and writes a 44100 Hz
// 16-bit stereo WAV file (its length fixed when the sink is freed).
class TWavSinkDevice : public TMixerDevice {
public:
    explicit TWavSinkDevice(const std::string& path);
    ~TWavSinkDevice() override;
    uint64_t FramesWritten() const { return m_frames.load(); }

private:
    void Step();
    void WriteHeader();

    OwnPtr<TFileStream> m_file;
    OwnPtr<TStepThread> m_thread;
    uint32_t m_startTick = 0;
    std::atomic<uint64_t> m_frames{0};
    std::vector<int16_t> m_block;
};

}  // namespace vix
