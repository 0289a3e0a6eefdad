// The sound output the channels need from the platform: a device, one streaming buffer per
// playing instance, and the audio clock the show follows. The streaming logic lives in the
// mixer device (mixer_device.h); back ends only say who runs the mixer and on which tick.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "audio/media_info.h"
#include "base/object.h"

namespace vix {

class TWaveOutBuffer;

// Called on the buffer's refill thread with a region of the ring to write (or to rewrite in
// place, for the re-render).
using TFillRoutine = std::function<void(TWaveOutBuffer& buffer, uint8_t* region, size_t length)>;

class TWaveOutBuffer : public TCommonObject {
public:
    virtual float GetVolume() = 0;
    virtual void SetVolume(float v) = 0;
    // Prefills and starts playing; the refill runs from then on.
    virtual void Start() = 0;
    // Any thread: the queued audio not yet played is handed to the re-render routine soon.
    virtual void RequestRerender() = 0;
    virtual size_t InitialFillSize() = 0;
    virtual int64_t QueuedBytes() = 0;
    virtual int64_t PlayedMs() = 0;

    // Set before Start.
    void SetFillRoutines(TFillRoutine first, TFillRoutine rerender, TFillRoutine regular) {
        m_firstFill = std::move(first), m_rerender = std::move(rerender);
        m_regularFill = std::move(regular);
    }

protected:
    TFillRoutine m_firstFill, m_rerender, m_regularFill;
};

class TTimerChannel : public TCommonObject {
public:
    virtual int64_t Time() = 0;
    virtual void SetTime(int64_t ms) = 0;
    virtual bool IsRunning() = 0;
    virtual void Start() = 0;
    virtual void Stop() = 0;
};

class TWaveOutDevice : public TCommonObject {
public:
    virtual bool IsAvailable() = 0;
    // None when the format cannot be played.
    virtual OwnPtr<TWaveOutBuffer> CreateBuffer(const TWaveFormat& format) = 0;
    // Throws when the clock's ring cannot be made.
    virtual OwnPtr<TTimerChannel> CreateClock() = 0;
    // The millisecond tick the clocks and the channel killer use (wrapping, 32-bit).
    virtual uint32_t Now() = 0;
};

// Volume 0..1 to hundredths of a decibel (−10000..0; halving is −600) and back.
int32_t VolumeToAttenuation(float v);
float AttenuationToVolume(int32_t att);

// One trace line around a platform call: "-> Name [file:line]", "<- Name [file:line]", and
// failures with "!!! " in front.
// (The builtins give the caller's place with every compiler we build with.)
void TraceCall(std::string_view arrow, std::string_view name, const char* file = __builtin_FILE(),
               int line = __builtin_LINE());
void TraceFailure(std::string_view text, const char* file = __builtin_FILE(),
                  int line = __builtin_LINE());

}  // namespace vix
