/*
 * Keeps each sound as a byte ring in its own format with a play cursor and a count of queued
 * bytes. Write and Rewrite put audio in, and MixInto takes frames from the cursor through the
 * resampler, scales them by the gain and adds them to a 32-bit accumulator. TSoftMixer::Mix runs
 * its ring list in passes and clips the sums to 16 bits. The mixer lock is held for a whole pass,
 * and each ring takes its own lock inside it, so Remove waits for any pass that is reading the
 * ring.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vix {

// A silent ring allocates no bytes. The scratch holds one pass of stereo output, two samples per
// frame.
TMixRing::TMixRing(const TWaveFormat& format, int64_t size, bool silent)
    : m_format(format),
      m_size(size),
      m_silent(silent),
      m_data(silent ? 0 : size_t(size)),
      m_resampler(format, kMixingFormat),
      m_scratch(TSoftMixer::kPassFrames * 2) {}

TRingCursors TMixRing::Cursors() {
    std::lock_guard g(m_lock);
    // A silent ring reports the whole ring as queued, so it never looks underrun.
    return TRingCursors{m_play, m_frames, m_silent ? m_size : m_queued};
}

// With size 1000, offset 900 and n 200, the loop copies 100 bytes to 900 and 100 bytes to 0. The
// queued count is capped at the ring size.
void TMixRing::Write(int64_t offset, const uint8_t* data, int64_t n) {
    std::lock_guard g(m_lock);
    if (m_silent) return;
    for (int64_t done = 0; done < n;) {
        const int64_t at = (offset + done) % m_size;
        const int64_t part = std::min(n - done, m_size - at);
        std::memcpy(m_data.data() + at, data + done, size_t(part));
        done += part;
    }
    m_queued = std::min(m_size, m_queued + n);
}

void TMixRing::Read(int64_t offset, uint8_t* data, int64_t n) {
    std::lock_guard g(m_lock);
    for (int64_t done = 0; done < n;) {
        const int64_t at = (offset + done) % m_size;
        const int64_t part = std::min(n - done, m_size - at);
        if (m_silent)
            std::memset(data + done, 0, size_t(part));
        else
            std::memcpy(data + done, m_data.data() + at, size_t(part));
        done += part;
    }
}

void TMixRing::Rewrite(int64_t offset, const uint8_t* data, int64_t n) {
    std::lock_guard g(m_lock);
    if (m_silent || n <= 0) return;
    offset %= m_size;
    // Byte i lies (ahead + i) mod Size past the cursor; only those still queued are written.
    // When the cursor has passed the region's start meanwhile, its first bytes were played.
    const int64_t ahead = (offset - m_play + m_size) % m_size;
    // The queued bytes, as indexes into the region: this pass of the ring and the next.
    for (int64_t pass = 0; pass < 2; ++pass) {
        // Example: size 1000, play 500, queued 300, offset 400, n 400 gives ahead 900. Pass 0 ends
        // at -600 and writes nothing. Pass 1 writes indexes 100..400, which are ring bytes
        // 500..800, exactly the queued span. Indexes 0..99 were already played.
        const int64_t from = std::max<int64_t>(0, pass * m_size - ahead);
        const int64_t end = std::min(n, pass * m_size - ahead + m_queued);
        for (int64_t done = from; done < end;) {
            const int64_t at = (offset + done) % m_size;
            const int64_t part = std::min(end - done, m_size - at);
            std::memcpy(m_data.data() + at, data + done, size_t(part));
            done += part;
        }
    }
}

void TMixRing::Play() {
    std::lock_guard g(m_lock);
    m_playing = true;
}

void TMixRing::Stop() {
    std::lock_guard g(m_lock);
    m_playing = false;
}

bool TMixRing::Playing() {
    std::lock_guard g(m_lock);
    return m_playing;
}

void TMixRing::SetCurrentPosition(int64_t offset) {
    std::lock_guard g(m_lock);
    // The offset is wrapped into [0, size) even when negative, then aligned down. For example,
    // size 1000, offset -6 and blockAlign 4 give 994 and then 992.
    m_play = ((offset % m_size) + m_size) % m_size;
    m_play -= m_play % m_format.blockAlign;
    m_frames = 0;
    m_queued = 0;
    m_resampler.Reset();
}

void TMixRing::SetAttenuation(int32_t att) {
    att = std::clamp(att, -10000, 0);
    std::lock_guard g(m_lock);
    m_att = att;
    // Hundredths of a decibel turn into amplitude as 10^(att/2000), so -600 gives about 0.501.
    // -10000 is an exact 0, which mutes the ring.
    m_gain = att <= -10000 ? 0.0 : std::pow(10.0, double(att) / 2000.0);
}

int32_t TMixRing::Attenuation() {
    std::lock_guard g(m_lock);
    return m_att;
}

void TMixRing::MixInto(int32_t* acc, size_t frames) {
    std::lock_guard g(m_lock);
    if (!m_playing) return;
    const int64_t align = m_format.blockAlign;
    if (m_silent) {
        // Here frames are mixing-format frames, which is the silent ring's own format.
        m_frames += frames;
        m_play = (m_play + int64_t(frames) * align) % m_size;
        return;
    }
    size_t made = 0;
    while (made < frames) {
        // Only what was written is read: at an underrun the rest stays silent and the cursor
        // waits for new audio.
        const int64_t contiguous = std::min(m_queued, m_size - m_play) / align;
        size_t used = 0;
        const size_t now = m_resampler.Run(m_data.data() + m_play, size_t(contiguous),
                                           reinterpret_cast<uint8_t*>(m_scratch.data() + made * 2),
                                           frames - made, used);
        made += now;
        m_frames += used;
        m_play = (m_play + int64_t(used) * align) % m_size;
        m_queued -= int64_t(used) * align;
        // Neither output nor consumed input means an underrun or a resampler that needs more, so
        // the pass ends short.
        if (now == 0 && used == 0) break;
    }
    // The cursor has already advanced by now, so a muted ring still consumes its audio.
    if (m_gain == 1.0) {
        for (size_t i = 0; i < made * 2; ++i) acc[i] += m_scratch[i];
    } else if (m_gain > 0.0) {
        for (size_t i = 0; i < made * 2; ++i) acc[i] += int32_t(std::lrint(m_scratch[i] * m_gain));
    }
}

void TSoftMixer::Add(TMixRing* ring) {
    std::lock_guard g(m_lock);
    m_rings.push_back(ring);
}

void TSoftMixer::Remove(TMixRing* ring) {
    std::lock_guard g(m_lock);
    std::erase(m_rings, ring);
}

void TSoftMixer::Mix(int16_t* out, size_t frames) {
    std::lock_guard g(m_lock);
    while (frames > 0) {
        // For example, 2500 frames run as passes of 1024, 1024 and 452 frames, each filling 2*n
        // accumulator samples.
        const size_t n = std::min(frames, kPassFrames);
        std::fill(m_acc, m_acc + n * 2, 0);
        for (TMixRing* r : m_rings) r->MixInto(m_acc, n);
        for (size_t i = 0; i < n * 2; ++i) out[i] = int16_t(std::clamp(m_acc[i], -32768, 32767));
        out += n * 2;
        frames -= n;
    }
}

}  // namespace vix
