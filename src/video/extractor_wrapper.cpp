/*
 * Couples one clip or file with one TVixVideoExtractor. Open builds an FFmpeg frame source through
 * the accessor, or takes a given one, and starts the extractor's worker. EnsureFrames hands it
 * frame objects once. TakeFrame and ReleaseFrame then lend one decoded frame to the drawer,
 * counting holds so nested draws share it. The held frame goes back to the extractor on the last
 * release or in Cleanup, which also asks the extractor to stop.
 */
#include "video/extractor_wrapper.h"

#include <cmath>

#include "base/log.h"
#include "base/strings.h"
#include "video/ffmpeg_video_source.h"

namespace vix {

// A value of 0 or less, or one beyond the file, falls back to the file's length: 0 or 12000 for a
// 10000 ms file both give 10000.
void TVideoClip2::SetDuration(double ms, double fileMs) {
    m_duration = ms > 0 && ms <= fileMs ? ms : fileMs;
}

void TVideoClip2::SetStartVideoTime(double ms, double fileMs) {
    m_startVideoTime = ms > 0 && ms <= fileMs ? ms : 0;
}

TExtractorWrapper::TExtractorWrapper(std::u16string name, bool loadFromDisk)
    : m_name(std::move(name)), m_loadFromDisk(loadFromDisk) {}

// The held frame is given back before the stop request, so the extractor gets its frame object
// back even while a draw still held it.
void TExtractorWrapper::Cleanup() {
    if (m_extractor) {
        if (m_held) {
            m_extractor->Give(std::move(*m_held));
            m_held.reset();
        }
        m_extractor->RequestStop();
        m_extractor.reset();
    }
    TCommonRefObject::Cleanup();
}

bool TExtractorWrapper::Open(TFileAccessor& accessor) {
    auto source = MakeOwn<TFFmpegVideoSource>();
    // The source's Failure text says why it failed; it is logged with the file's name.
    if (!source->Open(accessor, m_name, m_loadFromDisk)) {
        LogWrite(u"Video: " + m_name + u": " + FromUtf8(source->Failure()));
        return false;
    }
    return Open(OwnPtr<TFrameSource>(std::move(source)));
}

bool TExtractorWrapper::Open(OwnPtr<TFrameSource> source) {
    if (!source) return false;
    auto extractor = MakeRef<TVixVideoExtractor>(std::move(source), m_name);
    // When the worker does not start, the extractor is dropped and the wrapper keeps no source.
    if (!extractor->StartWorker()) {
        LogWrite(u"Video: " + m_name + u": the decoding thread did not start");
        return false;
    }
    m_extractor = std::move(extractor);
    return true;
}

const TFrameSourceInfo& TExtractorWrapper::Info() const {
    // Without an extractor, callers get a static with default fields instead of needing a null
    // check.
    static const TFrameSourceInfo none{};
    return m_extractor ? m_extractor->Info() : none;
}

double TExtractorWrapper::DurationMs() const {
    const TFrameSourceInfo& info = Info();
    if (!m_extractor || !(info.frameRate > 0)) return 0;
    // A frame rate that is 0 or NaN gives 0. Otherwise, 300 frames at 25 per second give 12000 ms.
    return double(info.frameCount) / info.frameRate * 1000.0;
}

void TExtractorWrapper::EnsureFrames(const TFrameFactory& factory) {
    if (m_framesGiven || !m_extractor) return;
    // Set before the factory runs, so a factory that returns null still makes this a one-time
    // step; null frames are just not given.
    m_framesGiven = true;
    for (int i = 0; i < 2; ++i) {
        OwnPtr<TVideoFrame> frame = factory(Info().width, Info().height);
        if (frame) m_extractor->Give(TFrameSlot{std::move(frame), -1});
    }
}

void TExtractorWrapper::Prefetch(double ms) {
    if (m_extractor) m_extractor->Request(ms, 0);
}

TVideoFrame* TExtractorWrapper::TakeFrame(double drawRate, double ms, uint32_t liveWaitMs,
                                          uint32_t exactWaitMs) {
    if (!m_extractor) return nullptr;
    if (!m_held) {
        if (exactWaitMs > 0) m_extractor->Request(ms, exactWaitMs);
        auto taken = m_extractor->Take(drawRate, ms);
        // Only one retry is made: the frame taken after the second request is held whether or not
        // it is lost.
        if (taken && taken->slot.frame->Lost()) {
            m_extractor->Give(std::move(taken->slot));
            m_extractor->Request(ms, liveWaitMs);
            taken = m_extractor->Take(drawRate, ms);
        }
        if (!taken) return nullptr;
        m_held = std::move(taken->slot);
        m_heldExact = taken->exact;
    }
    ++m_holdCount;
    return m_held->frame.get();
}

void TExtractorWrapper::ReleaseFrame() {
    // A release without a hold does nothing; with nested holds only the last one gives the frame
    // back.
    if (m_holdCount <= 0 || --m_holdCount > 0) return;
    if (m_held && m_extractor) m_extractor->Give(std::move(*m_held));
    m_held.reset();
}

TVideoClip2& TExtractorWrapper::AddClip(OwnPtr<TVideoClip2> clip) {
    // The clip keeps a plain back pointer; the wrapper owns the clip, so the pointer lives as long
    // as the clip does.
    clip->wrapper = this;
    m_clips.push_back(std::move(clip));
    return *m_clips.back();
}

TVideoClip2* TExtractorWrapper::FindClip(const std::u16string& guid) const {
    for (const OwnPtr<TVideoClip2>& c : m_clips)
        if (c->guid == guid) return c.get();
    return nullptr;
}

}  // namespace vix
