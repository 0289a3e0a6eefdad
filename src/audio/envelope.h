// Volume envelopes: levels in per mille at times in ms, turned into per-frame gain steps over
// byte positions of the mixing format (4 bytes a frame).
#pragma once

#include <cstdint>
#include <vector>

#include "base/object.h"

namespace vix {

// The byte position of `ms` in the mixing format, in whole frames (64 bits: 32 would overflow
// after 12 s).
inline int64_t MixBytesAt(int64_t ms) { return ms * 176400 / 4000 * 4; }

struct TVolumeItem {
    int32_t time = 0;   // ms from the item start
    int32_t level = 0;  // per mille
};

// The end of one prepared segment.
struct TVolumeItem2 {
    int64_t position = 0;  // bytes
    double step = 0;       // gain change per frame over the segment
    bool isLast = false;
    double endGain = 0;
    bool flat = true;
};

struct TEnvelopeStep {
    double step = 0;
    bool flat = true;
    bool finished = false;
};

class TVolumeParams : public TCommonObject {
public:
    explicit TVolumeParams(bool isAuto = false) : m_isAuto(isAuto) {}

    void AddKey(int32_t time, int32_t level) { m_keys.push_back({time, level}); }
    size_t KeyCount() const { return m_keys.size(); }
    int32_t FirstLevel() const { return m_keys.empty() ? 1000 : m_keys.front().level; }
    const std::vector<TVolumeItem>& Keys() const { return m_keys; }

    // Builds the segments for an item of `lengthMs`.
    void Prepare(int64_t lengthMs);
    TEnvelopeStep StepAt(int64_t pos);
    void SeekTo(int64_t pos);
    // One frame on: the gain moves by the step of the segment holding pos + 1.
    TEnvelopeStep AdvanceFrame(int64_t pos);

    double Gain() const { return m_gain; }
    void SetGain(double g) { m_gain = g, m_unity = g > 0.99 && g < 1.01; }
    bool Unity() const { return m_unity; }
    bool IsAuto() const { return m_isAuto; }
    const std::vector<TVolumeItem2>& Segments() const { return m_segments; }

private:
    std::vector<TVolumeItem> m_keys;
    std::vector<TVolumeItem2> m_segments;
    double m_gain = 1.0;
    bool m_unity = true;
    bool m_isAuto;
    size_t m_cursor = 0;
};

class TVolumeParamsList : public TCommonObject {
public:
    explicit TVolumeParamsList(bool autoEdges) : m_autoEdges(autoEdges) {}

    TVolumeParams& AddEnvelope();
    // Prepares every envelope for `lengthMs`; with auto edges an envelope fading in over the first
    // 10 ms and out over the last 10 ms joins them.
    void Prepare(int64_t lengthMs);
    // True when every envelope has finished.
    bool AdvanceFrame(int64_t pos);
    // The product of the gains that are not unity; allUnity when all are (then 1).
    double Product(bool& allUnity) const;
    void SeekTo(int64_t pos);
    size_t Count() const { return m_envelopes.size(); }
    TVolumeParams& At(size_t i) { return *m_envelopes[i]; }

private:
    std::vector<OwnPtr<TVolumeParams>> m_envelopes;
    bool m_autoEdges;
};

}  // namespace vix
