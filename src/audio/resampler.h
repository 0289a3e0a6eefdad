// Rate and channel conversion of PCM by quadratic interpolation through the last three input
// frames. The state carries over between calls, so a stream cut into any pieces gives the same
// output as one long call.
#pragma once

#include <cstddef>
#include <cstdint>

#include "audio/media_info.h"
#include "base/object.h"

namespace vix {

class TPcmResampler : public TCommonObject {
public:
    // Input: 1, 2 or 6 channels (6 only at 16 bits) of 8- or 16-bit PCM at any rate; output: 1
    // or 2 channels of 8- or 16-bit PCM at any rate.
    static bool Supports(const TWaveFormat& in, const TWaveFormat& out);

    // Formats must be supported (checked by the caller).
    TPcmResampler(const TWaveFormat& in, const TWaveFormat& out);

    const TWaveFormat& InFormat() const { return m_in; }
    const TWaveFormat& OutFormat() const { return m_out; }

    // Output frames that consuming `inFrames` whole input frames would give (a dry run of the
    // same stepping; the state does not change).
    uint64_t OutputFrames(uint64_t inFrames) const;

    // Produces at most `maxOut` output frames into `out`, reading input frames from `in` only as
    // needed. Returns the frames written; `consumed` gets the input frames read. Output that an
    // earlier call left owing for its last input frame comes first.
    size_t Run(const uint8_t* in, size_t inFrames, uint8_t* out, size_t maxOut, size_t& consumed);

    // Converts every whole input frame of `inBytes`; `out` must hold OutputFrames × out frame
    // size. Returns the bytes written.
    size_t Convert(const uint8_t* in, size_t inBytes, uint8_t* out);

    // Forgets the remembered frames and the position (a new stream).
    void Reset();

private:
    void ReadFrame(const uint8_t* p);
    void WriteFrame(uint8_t* p) const;

    TWaveFormat m_in;
    TWaveFormat m_out;
    // The last three frames, oldest first, as left and right values.
    int32_t m_l[3] = {0, 0, 0};
    int32_t m_r[3] = {0, 0, 0};
    // (output position − input frames read) × output rate: exact, so nothing drifts over hours.
    int64_t m_phase = 0;
};

}  // namespace vix
