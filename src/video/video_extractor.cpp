/*
 * Fills a pool of frame slots from a TFrameSource on a low-priority worker thread for a drawer
 * that takes and returns them. Callers map a time to a frame index and record it in m_wanted under
 * the monitor. The worker removes the slot farthest from that index, decodes into it with the
 * monitor released, and puts it back. Take hands out the held slot nearest the time and asks for
 * the frame after it; Give returns slots. Failures in a row set m_broken, after which the worker
 * only waits and the slots keep their last frames.
 */
#include "video/video_extractor.h"

#include <chrono>
#include <cmath>
#include <cstdlib>

#include "base/log.h"
#include "tasks/thread_priority.h"
#include "video/video_time.h"

namespace vix {

namespace {

// Enters the monitor for a scope.
class TInside {
public:
    // Enter in the constructor and Leave in the destructor pair up on every return path,
    // exceptions included.
    explicit TInside(TMonitor& m) : m_monitor(m) { m_monitor.Enter(); }
    ~TInside() { m_monitor.Leave(); }
    TInside(const TInside&) = delete;
    TInside& operator=(const TInside&) = delete;

private:
    TMonitor& m_monitor;
};

// Computed in int64, so indexes near the int32 limits cannot overflow.
int64_t Distance(int32_t a, int32_t b) { return std::llabs(int64_t(a) - int64_t(b)); }

}  // namespace

TVixVideoExtractor::TVixVideoExtractor(OwnPtr<TFrameSource> source, std::u16string name, bool loop)
    : m_source(std::move(source)), m_name(std::move(name)), m_loop(loop) {
    // Info is copied once, since it is fixed after the source opens.
    if (m_source) m_info = m_source->Info();
}

bool TVixVideoExtractor::StartWorker() {
    if (!m_source) return false;
    return Start(false, [this](TActiveMonitor&) { Run(); });
}

// Stop comes first, then the join, so the worker has left the source before it is destroyed.
void TVixVideoExtractor::Cleanup() {
    RequestStop();
    TActiveMonitor::Cleanup();  // joins the worker (or leaves it to be joined when it is us)
    m_pool.clear();
    m_source.reset();
}

int32_t TVixVideoExtractor::FrameAt(double ms) const {
    return FrameAtTime(ms, m_info.frameRate, m_info.frameCount, m_loop);
}

// Indexes past the end wrap when looping and stick at the last frame otherwise. For example, with
// a count of 100, index 250 gives 50 when looping and 99 when not. An unknown count passes
// through.
int32_t TVixVideoExtractor::Clamp(int32_t index) const {
    if (index < 0) return 0;
    if (m_info.frameCount <= 0 || index < m_info.frameCount) return index;
    return m_loop ? index % m_info.frameCount : m_info.frameCount - 1;
}

bool TVixVideoExtractor::Holds(int32_t index) const {
    for (const TFrameSlot& s : m_pool)
        if (s.index == index) return true;
    return false;
}

// The index that just failed is not asked for again; any other request lifts that block.
void TVixVideoExtractor::Want(int32_t index) {
    if (index == m_failedIndex) return;
    m_failedIndex = kNone;
    m_wanted = index;
}

bool TVixVideoExtractor::Request(double ms, uint32_t waitMs) {
    TInside inside(*this);
    // Slots whose frame was lost are emptied so their index is decoded again.
    for (TFrameSlot& s : m_pool)
        if (s.frame && s.frame->Lost()) s.index = -1;
    const int32_t n = FrameAt(ms);
    if (!Holds(n)) Want(n);
    if (waitMs > 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        // Waits in slices of the time left until the frame is held, the wish changes, the worker
        // breaks or a stop is requested.
        while (!Holds(n) && m_wanted == n && !m_broken && !StopRequested()) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            WaitFor(uint32_t(left.count()));
        }
    }
    return Holds(n);
}

std::optional<TVixVideoExtractor::TTaken> TVixVideoExtractor::Take(double drawRate, double ms) {
    TInside inside(*this);
    const int32_t n = FrameAt(ms);
    // Nearest held index to n, the lower one on a tie. For example, n = 10 with 8 and 12 held
    // takes 8.
    int best = -1;
    for (int i = 0; i < int(m_pool.size()); ++i) {
        const int32_t idx = m_pool[size_t(i)].index;
        if (idx < 0) continue;
        if (best < 0) {
            best = i;
            continue;
        }
        const int32_t bestIdx = m_pool[size_t(best)].index;
        const int64_t d = Distance(idx, n), bd = Distance(bestIdx, n);
        if (d < bd || (d == bd && idx < bestIdx)) best = i;
    }
    if (best < 0) {
        if (!Holds(n)) Want(n);
        return std::nullopt;
    }
    TTaken taken;
    taken.slot = std::move(m_pool[size_t(best)]);
    m_pool.erase(m_pool.begin() + best);
    taken.exact = taken.slot.index == n;
    // The next wish is at least one past the taken index, or the frame one draw interval later
    // when that is further on.
    int32_t next = taken.slot.index + 1;
    if (drawRate > 0 && std::isfinite(drawRate))
        next = std::max(next, FrameAt(ms + 1000.0 / drawRate));
    next = Clamp(next);
    if (next != taken.slot.index && !Holds(next)) Want(next);
    return taken;
}

void TVixVideoExtractor::Give(TFrameSlot slot) {
    // A slot without a frame object is dropped.
    if (!slot.frame) return;
    TInside inside(*this);
    m_pool.push_back(std::move(slot));
}

bool TVixVideoExtractor::Broken() {
    TInside inside(*this);
    return m_broken;
}

int32_t TVixVideoExtractor::Wanted() {
    TInside inside(*this);
    return m_wanted;
}

int32_t TVixVideoExtractor::PoolSize() {
    TInside inside(*this);
    return int32_t(m_pool.size());
}

void TVixVideoExtractor::Run() {
    LowerCurrentThreadPriority(1);  // where permitted; drawing and sound come first
    TInside inside(*this);
    while (!StopRequested()) {
        if (m_broken || m_wanted < 0) {
            Wait();
            continue;
        }
        if (m_pool.empty()) {
            // The frame objects come with the first draw. Meanwhile the wanted frame is decoded
            // into the source already, so that the draw finds it a copy away.
            if (m_wanted == m_warmed || m_wanted == m_failedIndex) {
                Wait();
                continue;
            }
            const int32_t n = m_warmed = m_wanted;
            // The decode runs with the monitor released, so callers are not blocked meanwhile.
            Leave();
            try {
                m_source->GoToFrame(n);
            } catch (...) {
                // Decoded again, and counted, once there is a slot for it.
            }
            Enter();
            continue;
        }
        // A wanted frame already held needs no decode.
        if (Holds(m_wanted)) {
            m_wanted = kNone;
            continue;
        }
        // The slot farthest from the wanted frame (an empty one first; above it on a tie).
        const int32_t n = m_wanted;
        // An empty slot wins at once; otherwise the farthest index, the higher one on a tie. For
        // example, n = 10 with 4 and 16 held picks 16.
        size_t pick = 0;
        for (size_t i = 1; i < m_pool.size(); ++i) {
            const int32_t a = m_pool[i].index, b = m_pool[pick].index;
            if (b < 0) break;
            if (a < 0) {
                pick = i;
                break;
            }
            const int64_t da = Distance(a, n), db = Distance(b, n);
            if (da > db || (da == db && a > b)) pick = i;
        }
        // The slot leaves the pool during the decode, so Take cannot hand it out half written.
        TFrameSlot slot = std::move(m_pool[pick]);
        m_pool.erase(m_pool.begin() + ptrdiff_t(pick));
        Leave();
        bool ok = false;
        try {
            ok = m_source->GoToFrame(n);
            const TVideoPicture* picture = ok ? m_source->Picture() : nullptr;
            ok = picture && slot.frame->Deliver(*picture);
        } catch (...) {
            ok = false;
        }
        Enter();
        if (ok) {
            slot.index = n;
            m_failures = 0;
        } else {
            // The slot keeps what it held; the index is not asked for again at once.
            m_failedIndex = n;
            // Any success resets m_failures, so only kMaxFailures failures in a row break the
            // extractor.
            if (++m_failures >= kMaxFailures && !m_broken) {
                m_broken = true;
                LogWrite(u"Video: " + m_name + u": frames no longer decode; the last one stays");
            }
        }
        m_pool.push_back(std::move(slot));
        // Cleared only if no new wish arrived during the decode.
        if (m_wanted == n) m_wanted = kNone;
    }
}

}  // namespace vix
