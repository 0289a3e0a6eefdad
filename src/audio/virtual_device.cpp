/*
 * Supplies two mixer back ends without a sound card. TVirtualDevice mixes only when pumped and
 * moves its own tick, running refills and clock polls on the caller's thread with kCaller.
 * TWavSinkDevice mixes 441-frame blocks on a step thread paced by program milliseconds and writes
 * them after a WAV header, which the destructor rewrites with the final length.
 */
#include "audio/virtual_device.h"

#include <algorithm>

#include "audio/wav_header.h"
#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

TVirtualDevice::TVirtualDevice(TThreads threads) : TMixerDevice(threads) {
    SetTick([this] { return m_tick.load(); });
}

std::vector<int16_t> TVirtualDevice::Pump(size_t frames) {
    std::vector<int16_t> out(frames * 2);
    for (size_t done = 0; done < frames;) {
        if (Threads() == TThreads::kCaller) RunRefills();
        // Mixes in chunks of at most 441 frames, 10 ms at 44100 Hz, so a kCaller refill comes
        // before each.
        const size_t n = std::min<size_t>(frames - done, 441);
        Mixer().Mix(out.data() + done * 2, n);
        done += n;
    }
    m_framesMixed += frames;
    return out;
}

std::vector<int16_t> TVirtualDevice::Advance(uint32_t ms) {
    std::vector<int16_t> all;
    for (uint32_t done = 0; done < ms;) {
        const uint32_t step = std::min<uint32_t>(10, ms - done);
        // Frames due by the end of this step, counted from the first pump, so 5 ms steps add up.
        const uint64_t due = uint64_t(done + step) * 441 / 10;
        // Advance(15) pumps 441 frames, then 661 − 441 = 220.
        const uint64_t have = uint64_t(done) * 441 / 10;
        std::vector<int16_t> part = Pump(size_t(due - have));
        all.insert(all.end(), part.begin(), part.end());
        // The tick moves only after the step's audio is mixed, and the clocks are polled after
        // that.
        AdvanceTick(step);
        if (Threads() == TThreads::kCaller) RunClockPolls();
        done += step;
    }
    return all;
}

// ---------------------------------------------------------------------------------------------

TWavSinkDevice::TWavSinkDevice(const std::string& path) : TMixerDevice(TThreads::kOwn) {
    try {
        m_file = MakeOwn<TFileStream>(path, TFileMode::Create);
    } catch (const Exception& e) {
        LogWrite("WAV sink: cannot write " + path + ": " + e.Message());
        // On a failed open the device stays unavailable and no thread is started.
        SetAvailable(false);
        return;
    }
    WriteHeader();
    m_block.resize(441 * 2);
    m_startTick = ProgramMs();
    m_thread = MakeOwn<TStepThread>("wav sink", 5, nullptr, [this] { Step(); });
    m_thread->Start();
}

TWavSinkDevice::~TWavSinkDevice() {
    if (m_thread) m_thread->StopAndWait();
    m_thread.reset();
    // The thread is stopped first, so the final header is not written while blocks are still
    // appended.
    if (m_file) WriteHeader();
}

void TWavSinkDevice::Step() {
    // Mix every 10 ms block whose time has come, so the file keeps real-time pace.
    const uint64_t due = uint64_t(ProgramMs() - m_startTick) * 441 / 10;
    while (m_frames.load() + 441 <= due) {
        Mixer().Mix(m_block.data(), 441);
        // Block bytes = 441 frames × 2 samples × 2 bytes = 1764.
        m_file->WriteBuffer(m_block.data(), m_block.size() * 2);
        m_frames.fetch_add(441);
    }
}

void TWavSinkDevice::WriteHeader() {
    // Data bytes are 4 per stereo frame, capped so that 36 + data still fits in 32 bits.
    const auto data = uint32_t(std::min<uint64_t>(m_frames.load() * 4, 0xFFFFFF00u));
    const std::array<uint8_t, 44> h = WavHeader(2, 44100, data);
    const int64_t end = m_file->Position();
    m_file->SetPosition(0);
    m_file->WriteBuffer(h.data(), h.size());
    // At construction the file is empty, so the position stays at 44, just after the header.
    if (end > 44) m_file->SetPosition(end);
}

}  // namespace vix
