// Where video frames come from: a source decodes frame n of a clip on demand and keeps it as
// 8-bit 4:2:0 planes in limited range, the one form every drawer path starts from.
//
// Threads: a source is used by one thread at a time (the extractor's worker, or a test); the
// caller serialises. Info() is fixed once the source is open and may be read from any thread.
#pragma once

#include <cstdint>

#include "base/object.h"

namespace vix {

struct TFrameSourceInfo {
    int32_t width = 0;   // pixels
    int32_t height = 0;
    int32_t aspectKind = 0;       // 0 square pixels, 1 shown at 4:3, 2 shown at 16:9
    bool interlaced = false;
    bool topFieldFirst = false;   // the field order of an interlaced source
    double frameRate = 25;        // frames per second, always in (0, 1000]
    int32_t frameCount = 0;       // 0 when unknown
};

// The current frame's planes: Y is width × height, U and V (width + 1) / 2 × (height + 1) / 2.
// Valid until the source decodes again or goes.
struct TVideoPicture {
    const uint8_t* rows[3] = {};
    int32_t strides[3] = {};
    int32_t width = 0;
    int32_t height = 0;
};

class TFrameSource : public TCommonObject {
public:
    const TFrameSourceInfo& Info() const { return m_info; }

    // Makes frame n (0-based, by presentation time) the current picture; an index past the end
    // gives the last frame. False when nothing could be decoded: the previous picture stays.
    virtual bool GoToFrame(int32_t n) = 0;
    // Index of the current picture, -1 before the first one.
    virtual int32_t CurrentFrame() const = 0;
    // Null before the first decoded frame.
    virtual const TVideoPicture* Picture() const = 0;

protected:
    TFrameSourceInfo m_info;
};

}  // namespace vix
