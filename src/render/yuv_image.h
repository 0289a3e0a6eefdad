// A video frame in Y, U, V planes (4:2:0, 8 bits, limited range BT.601), the form in which
// decoders hand frames to a drawer that converts on the GPU. Only a drawer that can draw them
// makes them (TDeviceDrawer::CreateVideoFrame); the software drawer makes none and gets video as
// ordinary 32-bit pictures.
//
// Threads: a decoder thread locks, fills, unlocks and commits; the drawing thread uploads what
// was committed at its next DrawVideoFrame. The drawer may suspend a frame (while its device is
// re-created): LockPlanes then waits, at most about 1 s, and fails when the suspension outlasts
// that. The object belongs to whoever created it through the drawer and is freed before the
// drawer goes.
#pragma once

#include <cstdint>

#include "base/object.h"

namespace vix {

struct TYUVPlanes {
    uint8_t* rows[3] = {};     // Y, U, V: first row of each plane
    int32_t strides[3] = {};   // bytes from one row to the next
};

class TYUVImage : public TCommonObject {
public:
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }
    // Chroma planes are (Width() + 1) / 2 × (Height() + 1) / 2.
    int32_t ChromaWidth() const { return (m_width + 1) / 2; }
    int32_t ChromaHeight() const { return (m_height + 1) / 2; }

    // Decoder thread. False (planes untouched) while the frame is suspended past the wait.
    virtual bool LockPlanes(TYUVPlanes& planes) = 0;
    virtual void UnlockPlanes() = 0;
    // Decoder thread, after UnlockPlanes: the planes hold a whole frame from now on.
    virtual void Commit() = 0;
    // Set by the drawer when the frame's GPU copy was lost and the planes must be written again;
    // the decoder clears it by committing a new frame.
    virtual bool Lost() const = 0;

protected:
    TYUVImage(int32_t width, int32_t height) : m_width(width), m_height(height) {}

private:
    int32_t m_width;
    int32_t m_height;
};

}  // namespace vix
