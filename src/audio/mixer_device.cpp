/*
 * TStepThread runs an optional first routine when it starts, then a step routine after each wait
 * of its period or each wake. TMixerDevice hands out buffers and clocks over one TSoftMixer, and
 * in kCaller mode it keeps lists of them so RunRefills and RunClockPolls can drive them. A
 * TMixerBuffer owns a two-second ring: Prefill fills three quarters of it and starts it playing.
 * Each Refill optionally rerenders queued audio past a 25 ms lead, then writes up to half a second
 * into free space and snapshots the cursor for PlayedMs. A TMixerClock reads time from a silent
 * ring's frame count and slews its tick origin toward that count one millisecond per poll.
 */
#include "audio/mixer_device.h"

#include <algorithm>

#include "base/clock.h"
#include "base/exceptions.h"
#include "base/log.h"

namespace vix {

namespace {

constexpr int32_t kWakeCode = 1;

}  // namespace

TStepThread::TStepThread(std::string name, uint32_t periodMs, std::function<void()> first,
                         std::function<void()> step)
    : m_period(periodMs), m_first(std::move(first)), m_step(std::move(step)) {
    SetName(std::move(name));
}

void TStepThread::Wake() { Queue().Post(kWakeCode, nullptr); }

void TStepThread::OnStart() {
    if (m_first) m_first();
}

// The step is skipped when termination was requested during the wait, so stopping never costs one
// more refill or poll.
void TStepThread::Step() {
    WaitForWork(m_period);
    Queue().Drain();
    if (!Terminated()) m_step();
}

// ---------------------------------------------------------------------------------------------

TMixerDevice::TMixerDevice(TThreads threads) : m_threads(threads) {}

TMixerDevice::~TMixerDevice() = default;

uint32_t TMixerDevice::Now() {
    std::lock_guard g(m_tickLock);
    // Ticks are 32-bit milliseconds. Callers subtract them as unsigned values, so a wrap of the
    // tick still gives the right interval.
    return m_tick ? m_tick() : ProgramMs();
}

void TMixerDevice::SetTick(std::function<uint32_t()> tick) {
    std::lock_guard g(m_tickLock);
    m_tick = std::move(tick);
}

OwnPtr<TWaveOutBuffer> TMixerDevice::CreateBuffer(const TWaveFormat& format) {
    // Only PCM the resampler can convert is accepted, with consistent blockAlign and byteRate, for
    // example 44100 Hz 16-bit stereo: blockAlign 4, byteRate 176400. The minimum of 100 keeps
    // byteRate / 100 in PlayedMs above zero.
    if (!m_available || format.formatTag != kFormatPcm ||
        !TPcmResampler::Supports(format, kMixingFormat) ||
        format.blockAlign != format.channels * format.bitsPerSample / 8 ||
        format.byteRate != format.sampleRate * format.blockAlign || format.byteRate < 100) {
        TraceFailure("SoundBuffer = nil");
        return nullptr;
    }
    return MakeOwn<TMixerBuffer>(*this, format);
}

OwnPtr<TTimerChannel> TMixerDevice::CreateClock() {
    if (!m_available) {
        TraceFailure("SoundBuffer = nil");
        throw Exception("SoundBuffer = nil");
    }
    return MakeOwn<TMixerClock>(*this);
}

void TMixerDevice::Attach(TMixerBuffer* b) {
    std::lock_guard g(m_listLock);
    m_buffers.push_back(b);
}
void TMixerDevice::Detach(TMixerBuffer* b) {
    std::lock_guard g(m_listLock);
    std::erase(m_buffers, b);
}
void TMixerDevice::Attach(TMixerClock* c) {
    std::lock_guard g(m_listLock);
    m_clocks.push_back(c);
}
void TMixerDevice::Detach(TMixerClock* c) {
    std::lock_guard g(m_listLock);
    std::erase(m_clocks, c);
}

void TMixerDevice::RunRefills() {
    std::lock_guard g(m_listLock);
    // The loop indexes and rereads the size on each turn, so a buffer attached during a refill on
    // this thread (the recursive lock allows it) does not invalidate it.
    for (size_t i = 0; i < m_buffers.size(); ++i) m_buffers[i]->Refill();
}

void TMixerDevice::RunClockPolls() {
    std::lock_guard g(m_listLock);
    for (TMixerClock* c : m_clocks) c->Poll();
}

// ---------------------------------------------------------------------------------------------

TMixerBuffer::TMixerBuffer(TMixerDevice& device, const TWaveFormat& format)
    : m_device(device), m_format(format) {
    // The ring is two seconds of the source format. At byteRate 176400 that is 352800 bytes, with
    // chunks of 88200.
    m_size = 2 * int64_t(format.byteRate);
    // Half a second, in whole frames: rounding to single samples would swap left and right.
    m_maxChunk = int64_t(format.byteRate / 2);
    // Example: mono 16-bit at 11025 Hz has byteRate 22050, so half is 11025, aligned down to
    // 11024.
    m_maxChunk -= m_maxChunk % format.blockAlign;
    TraceCall("->", "Mixer.CreateRing");
    m_ring = MakeOwn<TMixRing>(format, m_size, false);
    // The ring is mixed from now on but stays silent until Prefill calls Play.
    m_device.Mixer().Add(m_ring.get());
    TraceCall("<-", "Mixer.CreateRing");
}

TMixerBuffer::~TMixerBuffer() {
    {
        // Setting m_stopped under the buffer lock makes any later Prefill or Refill return at
        // once. The ring is removed from the mixer only after the refill thread has stopped, and
        // Remove waits out a running mix pass before the ring is freed.
        std::lock_guard g(m_bufferLock);
        TraceCall("->", "Ring.Stop");
        m_ring->Stop();
        TraceCall("<-", "Ring.Stop");
        m_stopped = true;
    }
    if (m_refiller) m_refiller->StopAndWait();
    m_refiller.reset();
    if (m_device.Threads() == TMixerDevice::TThreads::kCaller) m_device.Detach(this);
    TraceCall("->", "Ring := nil");
    m_device.Mixer().Remove(m_ring.get());
    m_ring.reset();
    TraceCall("<-", "Ring := nil");
}

float TMixerBuffer::GetVolume() {
    const float cached = m_cachedVolume.load();
    // The cache stays negative until the first SetVolume. After that it returns exactly the value
    // set, not one passed through attenuation and back.
    if (cached >= 0) return cached;
    return AttenuationToVolume(m_ring->Attenuation());
}

void TMixerBuffer::SetVolume(float v) {
    m_cachedVolume.store(v);
    m_ring->SetAttenuation(VolumeToAttenuation(v));
}

size_t TMixerBuffer::InitialFillSize() {
    const int64_t n = m_size * 3 / 4;
    // For a 352800-byte ring this gives 264600, which is already a whole number of 4-byte frames.
    return size_t(n - n % m_format.blockAlign);
}

void TMixerBuffer::Start() {
    {
        std::lock_guard g(m_bufferLock);
        if (m_started) return;
        m_started = true;
    }
    // kCaller mode prefills at once and then relies on RunRefills. Otherwise the thread prefills
    // when it starts and refills every 100 ms.
    if (m_device.Threads() == TMixerDevice::TThreads::kCaller) {
        Prefill();
        m_device.Attach(this);
        return;
    }
    m_refiller = MakeOwn<TStepThread>("refill", 100, [this] { Prefill(); }, [this] { Refill(); });
    m_refiller->Start();
}

void TMixerBuffer::RequestRerender() {
    m_rerenderRequested.store(true);
    // The flag is consumed by the next Refill. Waking the thread runs that refill soon, without
    // waiting out the 100 ms period.
    if (m_refiller) m_refiller->Wake();
}

void TMixerBuffer::FillRegion(int64_t from, int64_t n, const TFillRoutine& routine, bool rewrite,
                              int64_t regionEnd) {
    m_region.resize(size_t(n));
    TraceCall("->", "Ring.Lock");
    // When rewriting, the routine is given the bytes already in the ring so it can change them.
    if (rewrite) m_ring->Read(from, m_region.data(), n);
    TraceCall("<-", "Ring.Lock");
    const int64_t first = std::min(n, m_size - from);
    // The region is split at the ring's end. With size 1000, from 900 and n 300, the routine sees
    // 100 bytes with RegionEnd 1000, then 200 bytes with RegionEnd 200. QueuedBytes uses RegionEnd
    // while the routine runs.
    m_regionEnd.store(regionEnd >= 0 ? regionEnd : from + first);
    if (routine) routine(*this, m_region.data(), size_t(first));
    if (first < n) {
        m_regionEnd.store(regionEnd >= 0 ? regionEnd : n - first);
        if (routine) routine(*this, m_region.data() + first, size_t(n - first));
    }
    TraceCall("->", "Ring.Unlock");
    if (rewrite)
        m_ring->Rewrite(from, m_region.data(), n);
    else
        m_ring->Write(from, m_region.data(), n);
    TraceCall("<-", "Ring.Unlock");
}

void TMixerBuffer::Prefill() {
    std::lock_guard g(m_bufferLock);
    if (m_stopped) return;
    const auto n = int64_t(InitialFillSize());
    // A fresh ring's cursor is 0, so the first fill goes from byte 0, and writing resumes right
    // after it.
    m_writePos = n % m_size;
    // Nothing is queued while the first fill runs.
    FillRegion(0, n, m_firstFill, false, 0);
    TraceCall("->", "Ring.Play");
    m_ring->Play();
    TraceCall("<-", "Ring.Play");
    UpdateClock();
}

void TMixerBuffer::Refill() {
    std::lock_guard g(m_bufferLock);
    if (m_stopped) return;
    const int64_t align = m_format.blockAlign;
    if (m_rerenderRequested.exchange(false)) {
        TraceCall("->", "Ring.GetCurrentPosition");
        const TRingCursors c = m_ring->Cursors();
        TraceCall("<-", "Ring.GetCurrentPosition");
        // Our write cursor is the play cursor: the mixer reads nothing ahead of it.
        const int64_t lead = align * int64_t(m_format.sampleRate / 40);
        const int64_t start = (c.play + lead) % m_size;
        // Only audio still queued past the lead is rewritten; with less queued the region would
        // run through bytes already played.
        if (start != m_writePos && c.queued > lead) {
            // The span runs from the lead to where writing stopped, wrapping around the ring's
            // end.
            const int64_t n = (m_writePos - start + m_size) % m_size;
            FillRegion(start, n, m_rerender, true);
        }
    }
    TraceCall("->", "Ring.GetCurrentPosition");
    const TRingCursors c = m_ring->Cursors();
    TraceCall("<-", "Ring.GetCurrentPosition");
    // A cursor held at an underrun sits on WritePos with nothing queued: all of the ring is free.
    if (c.play != m_writePos || c.queued == 0) {
        // Example: size 1000, writePos 800 and play 200 give 400 free bytes. When play equals
        // writePos with nothing queued, the whole ring is free. With audio queued, that case means
        // the ring is full and nothing is written.
        int64_t free = c.play - m_writePos;
        if (free <= 0) free += m_size;
        int64_t n = std::min(m_maxChunk, free);
        n -= n % align;
        if (n > 0) {
            FillRegion(m_writePos, n, m_regularFill, false);
            m_writePos = (m_writePos + n) % m_size;
        }
    }
    UpdateClock();
}

void TMixerBuffer::UpdateClock() {
    const TRingCursors c = m_ring->Cursors();
    std::lock_guard g(m_clockLock);
    // PlayedMs extrapolates from this pair of cursor snapshot and tick.
    m_lastSampleTick = m_device.Now();
    m_lastCursor = c.play;
    m_lastFrames = c.frames;
}

int64_t TMixerBuffer::PlayedMs() {
    std::lock_guard g(m_clockLock);
    // Before the first snapshot, nothing has played.
    if (m_lastCursor < 0) return 0;
    // Wraps come from the 64-bit frame count, so a long stall loses none.
    const uint64_t bytes = m_lastFrames * m_format.blockAlign;
    const int64_t wraps = int64_t(bytes / uint64_t(m_size));
    const int64_t cursor = int64_t(bytes % uint64_t(m_size));
    const uint32_t since = m_device.Now() - m_lastSampleTick;
    // Each ring pass is 2000 ms, since the ring holds two seconds. cursor*10/(byteRate/100) turns
    // bytes into ms: at 176400 bytes/s, 88200 bytes give 500.
    return wraps * 2000 + int64_t(since) + cursor * 10 / (m_format.byteRate / 100);
}

int64_t TMixerBuffer::QueuedBytes() {
    const TRingCursors c = m_ring->Cursors();
    // Example: size 1000, RegionEnd 200, play 700 gives 500. Equal positions with audio queued
    // mean the whole ring.
    int64_t q = m_regionEnd.load() - c.play;
    if (q < 0) q += m_size;
    if (q == 0 && c.queued > 0) q = m_size;
    return q;
}

// ---------------------------------------------------------------------------------------------

TMixerClock::TMixerClock(TMixerDevice& device) : m_device(device) {
    // Time counts from construction until SetTime moves the origin.
    m_origin = m_device.Now();
    TraceCall("->", "Mixer.CreateRing");
    // kSize is two seconds of the mixing format, 2*44100*4 bytes. The silent ring only counts
    // frames.
    m_ring = MakeOwn<TMixRing>(kMixingFormat, kSize, true);
    m_device.Mixer().Add(m_ring.get());
    TraceCall("<-", "Mixer.CreateRing");
}

TMixerClock::~TMixerClock() {
    if (m_running) Stop();
    TraceCall("->", "Ring := nil");
    m_device.Mixer().Remove(m_ring.get());
    m_ring.reset();
    TraceCall("<-", "Ring := nil");
}

int64_t TMixerClock::BufferClock() {
    if (!m_ring) return 0;
    if (!m_running) return m_savedTime;
    if (m_lastCursor < 0) return m_wrapBase;
    // Mixing-format frames are 4 bytes, and 1764 bytes is 10 ms at 176400 bytes/s, so the last
    // term is in ms.
    const uint64_t bytes = m_lastFrames * 4;
    const int64_t wraps = int64_t(bytes / kSize);
    const int64_t cursor = int64_t(bytes % kSize);
    const uint32_t since = m_device.Now() - m_lastSampleTick;
    return m_wrapBase + wraps * 2000 + int64_t(since) + cursor * 10 / 1764;
}

int64_t TMixerClock::Time() {
    std::lock_guard g(m_lock);
    if (m_waitingForCursor) return m_savedTime;
    // The difference is cast through int32, so a tick that wrapped still gives a signed result.
    return int64_t(int32_t(m_device.Now() - uint32_t(m_origin)));
}

void TMixerClock::SetTime(int64_t ms) {
    std::lock_guard g(m_lock);
    // The buffer clock counts from here; ring passes made before do not count.
    const TRingCursors c = m_ring->Cursors();
    // Whole ring passes already counted are subtracted. Example: 200000 frames are 800000 bytes,
    // which is 2 passes, so wrapBase is ms - 4000 and BufferClock restarts at ms.
    m_wrapBase = ms - int64_t(c.frames * 4 / kSize) * 2000;
    m_savedTime = ms;
    m_origin = int64_t(m_device.Now()) - ms;
}

bool TMixerClock::IsRunning() {
    std::lock_guard g(m_lock);
    return m_running;
}

bool TMixerClock::OnTickOnly() {
    std::lock_guard g(m_lock);
    return m_tickOnly;
}

void TMixerClock::Start() {
    {
        std::lock_guard g(m_lock);
        if (m_running) return;
        m_running = true;
        TraceCall("->", "Ring.Play");
        m_ring->Play();
        TraceCall("<-", "Ring.Play");
        m_pollCount = 0;
    }
    // SetTime runs outside the block because it takes the lock itself.
    SetTime(m_savedTime);
    {
        std::lock_guard g(m_lock);
        PollLocked(false);
        // A clock that already fell back to the tick does not wait for the cursor again.
        m_waitingForCursor = !m_tickOnly;
        m_waitStart = m_device.Now();
    }
    if (m_device.Threads() == TMixerDevice::TThreads::kCaller) {
        m_device.Attach(this);
    } else {
        // Polls run every 10 ms. Each can move the origin by 1 ms, so at most about 100 ms of
        // drift is corrected per second.
        m_poller = MakeOwn<TStepThread>("clock poll", 10, nullptr, [this] { Poll(); });
        m_poller->Start();
    }
}

void TMixerClock::Poll() {
    std::lock_guard g(m_lock);
    if (m_running) PollLocked(m_waitingForCursor);
}

void TMixerClock::PollLocked(bool waiting) {
    const uint32_t now = m_device.Now();
    if (waiting) {
        TraceCall("->", "Ring.GetCurrentPosition");
        const TRingCursors c = m_ring->Cursors();
        TraceCall("<-", "Ring.GetCurrentPosition");
        if (c.frames == 0) {
            // Time froze at savedTime while waiting. The origin makes the tick resume from that
            // value at waitStart.
            if (now - m_waitStart > kCursorPatienceMs) {
                // The device consumes nothing: follow the tick, or the show would stand still.
                LogWrite("audio clock: the device does not move, the clock follows the tick");
                m_tickOnly = true;
                m_waitingForCursor = false;
                m_origin = int64_t(m_waitStart) - m_savedTime;
            }
            return;
        }
        m_waitingForCursor = false;
        m_lastCursor = int64_t(c.frames * 4 % kSize);
        m_lastFrames = c.frames;
        m_lastSampleTick = now;
        // When the cursor first moves, time and buffer clock are re-anchored to savedTime
        // together, and m_offset holds their difference so the slewing starts from zero error.
        m_origin = int64_t(now) - m_savedTime;
        m_offset = BufferClock() - m_savedTime;
    }
    if (m_tickOnly) return;
    const int64_t time = int64_t(int32_t(now - uint32_t(m_origin)));
    const int64_t target = BufferClock() - m_offset;
    if (target > time) m_origin -= 1;
    if (time > target) m_origin += 1;
    // Every tenth poll refreshes the snapshot. In between, BufferClock extrapolates it with the
    // tick.
    if (++m_pollCount % 10 == 0) {
        TraceCall("->", "Ring.GetCurrentPosition");
        const TRingCursors c = m_ring->Cursors();
        TraceCall("<-", "Ring.GetCurrentPosition");
        m_lastSampleTick = now;
        m_lastCursor = int64_t(c.frames * 4 % kSize);
        m_lastFrames = c.frames;
    }
}

void TMixerClock::Stop() {
    {
        std::lock_guard g(m_lock);
        if (!m_running) return;
        // The time is saved before stopping, from whichever source drives the clock.
        m_savedTime = m_tickOnly ? int64_t(int32_t(m_device.Now() - uint32_t(m_origin)))
                                 : BufferClock();
        m_running = false;
        m_waitingForCursor = false;
    }
    // The lock is released here because the poll thread takes it in Poll, and waiting on that
    // thread while holding the lock could never finish.
    if (m_poller) m_poller->StopAndWait();
    m_poller.reset();
    if (m_device.Threads() == TMixerDevice::TThreads::kCaller) m_device.Detach(this);
    std::lock_guard g(m_lock);
    TraceCall("->", "Ring.Stop");
    m_ring->Stop();
    TraceCall("<-", "Ring.Stop");
    TraceCall("->", "Ring.SetCurrentPosition");
    // Resetting the position also zeroes the frame count, which is why SetTime's pass count
    // restarts at the next Start.
    m_ring->SetCurrentPosition(0);
    TraceCall("<-", "Ring.SetCurrentPosition");
    m_lastCursor = -1;
    m_lastFrames = 0;
}

}  // namespace vix
