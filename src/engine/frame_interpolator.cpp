#include "engine/frame_interpolator.h"

namespace vix {

double TFrameInterpolator::Next(double x) {
    if (m_resetMode || m_warmUp > 0) {
        if (!m_resetMode) --m_warmUp;
        m_output = x;
    } else {
        // Past a full ring only the comparison with kRingSize matters: stop counting there so a
        // long show never overflows the count.
        if (m_sampleCount <= kRingSize) ++m_sampleCount;
        if (m_sampleCount > kRingSize) m_stepSum -= m_steps[size_t(m_ringIndex)];
        const double step = x - m_lastInput;
        m_stepSum += step;
        m_steps[size_t(m_ringIndex)] = step;
        m_ringIndex = (m_ringIndex + 1) % kRingSize;
        if (m_sampleCount <= kRingSize) {
            m_output = x;
        } else {
            m_output += m_stepSum / kRingSize;
            m_output += (x - m_output) / kErrorShare;
        }
    }
    m_lastInput = x;
    if (m_leaveReset) {
        m_leaveReset = false;
        m_resetMode = false;
    }
    return m_output;
}

void TFrameInterpolator::SetReset(bool on) {
    if (on) {
        m_resetMode = true;
        m_leaveReset = false;
    } else if (m_resetMode) {
        m_leaveReset = true;
    }
}

}  // namespace vix
