// TVixVideoExtractor: decodes frames ahead of need on a worker thread of its own (one nice step
// below normal) into a small pool of frame objects. The drawing side asks for the frame of a
// video time and takes the closest one decoded; the worker decodes the wanted index into the
// slot farthest from it.
//
// Threads: every public call may come from any thread and runs inside the monitor; decoding runs
// outside it, so Take and Give never wait for a decode. Only Request with a wait blocks, for at
// most the time given. The frame source is used by the worker alone once started.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tasks/monitor.h"
#include "video/frame_source.h"
#include "video/video_frame.h"

namespace vix {

struct TFrameSlot {
    OwnPtr<TVideoFrame> frame;
    int32_t index = -1;  // the frame index it holds; -1 none (or lost)
};

class TVixVideoExtractor : public TActiveMonitor {
public:
    static constexpr int32_t kNone = -2;
    // Decode failures in a row that mark the source broken.
    static constexpr int32_t kMaxFailures = 3;

    // Takes the source over; `name` is for the log.
    TVixVideoExtractor(OwnPtr<TFrameSource> source, std::u16string name, bool loop = false);

    // Starts the worker; false when it could not.
    bool StartWorker();
    const TFrameSourceInfo& Info() const { return m_info; }
    bool Loop() const { return m_loop; }

    // The frame index of video time ms (rounded; past the end wrapped or the last frame).
    int32_t FrameAt(double ms) const;

    // Slots whose frame was lost are emptied; the frame for ms becomes wanted unless a slot holds
    // it (before any slot exists the worker decodes it into the source, ready to be copied).
    // With waitMs > 0, blocks until it is decoded, its decode failed, the extractor stops or
    // the time ran out. True when a slot holds it.
    bool Request(double ms, uint32_t waitMs);

    struct TTaken {
        TFrameSlot slot;
        bool exact = false;  // the slot holds FrameAt(ms)
    };
    // The decoded slot closest to FrameAt(ms) (below on a tie), out of the pool; none when
    // nothing is decoded. Asks ahead for the frame after it: FrameAt(ms + 1000 / rate), at least
    // the taken index + 1 (drawRate ≤ 0: that index + 1).
    std::optional<TTaken> Take(double drawRate, double ms);
    // Puts a frame object (new or taken) into the pool.
    void Give(TFrameSlot slot);

    // Three decodes in a row failed: nothing more is decoded, the last good frame stays.
    bool Broken();
    int32_t Wanted();
    int32_t PoolSize();

protected:
    void Cleanup() override;

private:
    void Run();
    bool Holds(int32_t index) const;
    void Want(int32_t index);
    int32_t Clamp(int32_t index) const;

    OwnPtr<TFrameSource> m_source;
    TFrameSourceInfo m_info;
    std::u16string m_name;
    bool m_loop;
    // Inside the monitor:
    std::vector<TFrameSlot> m_pool;
    int32_t m_wanted = kNone;
    int32_t m_failedIndex = kNone;  // not asked again until another frame is wanted
    int32_t m_failures = 0;
    int32_t m_warmed = kNone;  // decoded into the source before there was a slot for it
    bool m_broken = false;
};

}  // namespace vix
