// One decoder and one time line per clip or per file of a slide: the wrapper opens the frame
// source through the accessor, owns the extractor, makes its frame objects on the first draw and
// holds the frame being drawn. A clip definition (TVideoClip2) has a wrapper of its own, shared
// by every video object on any slide that names the clip.
//
// Threads: opened on the thread that builds the slide (the loader); TakeFrame, ReleaseFrame and
// EnsureFrames on the drawing thread; Prefetch from either. The hold count is the drawing
// thread's alone.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/object.h"
#include "video/video_extractor.h"

namespace vix {

class TFileAccessor;
class TExtractorWrapper;

// A clip definition of the project ("videoclip" objects), by its ClipGUID.
class TVideoClip2 : public TCommonObject {
public:
    std::u16string guid;
    std::u16string fileName;
    bool loadFromDisk = false;
    std::u16string caption;
    bool mute = false;
    std::u16string masterId;
    double startVixTime = 0;   // ms of slide time where it starts
    int32_t startSlideIdx = 0;
    double clipSlideStart = 0;  // ms: where slide StartSlideIdx starts (0 without one)
    TExtractorWrapper* wrapper = nullptr;  // not owned

    double Duration() const { return m_duration; }
    double StartVideoTime() const { return m_startVideoTime; }
    // Kept when 0 < ms ≤ the file's length, else the file's length.
    void SetDuration(double ms, double fileMs);
    // Kept when 0 < ms ≤ the file's length, else 0.
    void SetStartVideoTime(double ms, double fileMs);

private:
    double m_duration = 0;
    double m_startVideoTime = 0;
};

class TExtractorWrapper : public TCommonRefObject {
public:
    using TFrameFactory = std::function<OwnPtr<TVideoFrame>(int32_t width, int32_t height)>;

    TExtractorWrapper(std::u16string name, bool loadFromDisk);

    const std::u16string& Name() const { return m_name; }
    bool LoadFromDisk() const { return m_loadFromDisk; }

    // Opens the file and starts the extractor. On failure one log line names the file and why
    // (the codec when FFmpeg cannot decode it); the wrapper then has no source.
    bool Open(TFileAccessor& accessor);
    // For tests and tools: a source made elsewhere.
    bool Open(OwnPtr<TFrameSource> source);
    bool HasSource() const { return m_extractor != nullptr; }
    TVixVideoExtractor* Extractor() const { return m_extractor.get(); }
    const TFrameSourceInfo& Info() const;
    // frame count / rate × 1000; 0 without a source.
    double DurationMs() const;

    // Drawing thread: the first call makes two frame objects and gives them to the extractor.
    void EnsureFrames(const TFrameFactory& factory);
    bool FramesGiven() const { return m_framesGiven; }
    // Asks for the frame of ms without waiting (preparing a slide).
    void Prefetch(double ms);

    // Drawing thread: holds the frame for ms (the one already held while held). A lost frame is
    // given back and requested again waiting up to liveWaitMs; with exactWaitMs > 0 an inexact
    // one is too (render mode). Null when nothing is decoded yet.
    TVideoFrame* TakeFrame(double drawRate, double ms, uint32_t liveWaitMs, uint32_t exactWaitMs = 0);
    // The held frame's index, -1 when none is held.
    int32_t HeldIndex() const { return m_held ? m_held->index : -1; }
    bool HeldExact() const { return m_heldExact; }
    // Drawing thread: ends one hold; the frame goes back to the pool with the last one.
    void ReleaseFrame();

    // Clip definitions played by this wrapper (owned); added on the thread that builds slides,
    // before any video object uses them.
    TVideoClip2& AddClip(OwnPtr<TVideoClip2> clip);
    TVideoClip2* FindClip(const std::u16string& guid) const;

protected:
    void Cleanup() override;

private:
    std::u16string m_name;
    bool m_loadFromDisk;
    RefPtr<TVixVideoExtractor> m_extractor;
    std::optional<TFrameSlot> m_held;
    bool m_heldExact = false;
    int32_t m_holdCount = 0;
    bool m_framesGiven = false;
    std::vector<OwnPtr<TVideoClip2>> m_clips;
};

}  // namespace vix
