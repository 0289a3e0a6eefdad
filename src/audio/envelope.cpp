/*
 * Turns each envelope's keys into segments over byte positions and steps a gain along them frame
 * by frame. Prepare must run before StepAt, SeekTo and AdvanceFrame, which only read the segments.
 * SeekTo sets the gain for a position, and AdvanceFrame then moves it one frame at a time by the
 * step of the current segment. The list prepares and advances all its envelopes together and
 * multiplies their gains.
 */
#include "audio/envelope.h"

#include <algorithm>

namespace vix {

void TVolumeParams::Prepare(int64_t lengthMs) {
    // The keys are copied, so Prepare can run again. A closing key at lengthMs keeps the level of
    // the last key added, so the final segment reaches the item's end.
    std::vector<TVolumeItem> keys = m_keys;
    if (!keys.empty()) keys.push_back({int32_t(lengthMs), keys.back().level});
    std::stable_sort(keys.begin(), keys.end(),
                     [](const TVolumeItem& a, const TVolumeItem& b) { return a.time < b.time; });
    // Of two keys at one time the later one stays.
    std::vector<TVolumeItem> kept;
    // The sort is stable and keeps insertion order among equal times, so the key that stays is the
    // one added last; the closing key therefore wins over a key added at lengthMs.
    for (size_t i = 0; i < keys.size(); ++i) {
        if (i + 1 < keys.size() && keys[i + 1].time == keys[i].time) continue;
        kept.push_back(keys[i]);
    }
    m_segments.clear();
    m_cursor = 0;
    // The first segment starts at byte 0 from the level of the first key added.
    int32_t prevLevel = FirstLevel();
    int64_t prevPos = 0;
    for (const TVolumeItem& k : kept) {
        TVolumeItem2 s;
        s.position = MixBytesAt(k.time);
        // A key at the same byte as the previous end, such as one at 0 ms, makes an empty flat
        // segment.
        if (s.position == prevPos) {
            s.step = 0;
            s.flat = true;
        } else {
            // Levels are per mille and frames are 4 bytes, so the gain change per frame is
            // (Δlevel/1000)/(Δbytes/4) = Δlevel/(250·Δbytes); e.g. a rise from 0 to 1000 over 10
            // ms (1764 bytes, 441 frames) steps 1/441 per frame.
            s.step = double(k.level - prevLevel) / (double(s.position - prevPos) * 250.0);
            s.flat = k.level == prevLevel;
        }
        s.endGain = k.level / 1000.0;
        m_segments.push_back(s);
        prevLevel = k.level;
        prevPos = s.position;
    }
    if (!m_segments.empty()) m_segments.back().isLast = true;
}

TEnvelopeStep TVolumeParams::StepAt(int64_t pos) {
    TEnvelopeStep r;
    if (pos < 0) {
        SetGain(FirstLevel() / 1000.0);
        return r;
    }
    if (m_segments.empty()) return r;
    const size_t n = m_segments.size();
    // Fast path: the cached pair of segments still brackets pos. The last segment is always
    // reached through the search below.
    if (m_cursor + 1 < n - 1 && m_segments[m_cursor].position < pos &&
        pos <= m_segments[m_cursor + 1].position) {
        r.step = m_segments[m_cursor + 1].step;
        r.flat = m_segments[m_cursor + 1].flat;
        return r;
    }
    // Past the last end the envelope reports finished and stays flat, so its gain no longer moves.
    if (pos > m_segments.back().position) {
        r.finished = m_segments.back().isLast;
        return r;
    }
    // Segment i covers the bytes after the end of segment i−1 up to and including its own end; a
    // position at or before the first end is flat.
    for (size_t i = 0; i < n; ++i) {
        if (m_segments[i].position >= pos) {
            if (i > 0) {
                r.step = m_segments[i].step;
                r.flat = m_segments[i].flat;
                m_cursor = i - 1;
            }
            break;
        }
    }
    return r;
}

void TVolumeParams::SeekTo(int64_t pos) {
    SetGain(0);
    for (const TVolumeItem2& s : m_segments) {
        if (pos < s.position) {
            // Walks back from the segment's end gain by the frames still to go: 882 bytes (220.5
            // frames) before the end of the 1/441 rise gives 1 − 0.5 = 0.5. At or past the last
            // end the gain stays 0.
            SetGain(s.endGain - double(s.position - pos) * s.step / 4.0);
            return;
        }
    }
}

TEnvelopeStep TVolumeParams::AdvanceFrame(int64_t pos) {
    // pos + 1 picks the segment that the next frame falls in, because segments include their end
    // byte.
    const TEnvelopeStep s = StepAt(pos + 1);
    if (!s.flat) SetGain(m_gain + s.step);
    return s;
}

TVolumeParams& TVolumeParamsList::AddEnvelope() {
    m_envelopes.push_back(MakeOwn<TVolumeParams>());
    return *m_envelopes.back();
}

void TVolumeParamsList::Prepare(int64_t lengthMs) {
    // Auto envelopes from an earlier Prepare are removed first, so preparing again does not stack
    // edge fades.
    std::erase_if(m_envelopes, [](const OwnPtr<TVolumeParams>& e) { return e->IsAuto(); });
    for (auto& e : m_envelopes) e->Prepare(lengthMs);
    if (m_autoEdges) {
        auto e = MakeOwn<TVolumeParams>(true);
        e->AddKey(0, 0);
        e->AddKey(10, 1000);
        e->AddKey(int32_t(lengthMs - 10), 1000);
        e->AddKey(int32_t(lengthMs), 0);
        e->Prepare(lengthMs);
        m_envelopes.push_back(std::move(e));
    }
}

bool TVolumeParamsList::AdvanceFrame(int64_t pos) {
    bool finished = true;
    // The call sits to the left of &&, so every envelope advances even after one reports it has
    // not finished; an empty list counts as finished.
    for (auto& e : m_envelopes) finished = e->AdvanceFrame(pos).finished && finished;
    return finished;
}

double TVolumeParamsList::Product(bool& allUnity) const {
    double g = 1.0;
    allUnity = true;
    for (const auto& e : m_envelopes) {
        // Gains within 1% of 1 count as exactly 1 and are left out of the product.
        if (e->Unity()) continue;
        allUnity = false;
        g *= e->Gain();
    }
    return g;
}

void TVolumeParamsList::SeekTo(int64_t pos) {
    for (auto& e : m_envelopes) e->SeekTo(pos);
}

}  // namespace vix
