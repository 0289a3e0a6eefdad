#include "app/cursor_state.h"

#include <cmath>
#include <cstdlib>

namespace vix {

namespace {
constexpr int32_t kMoveThreshold = 4;
// A day: longer delays are a show's mistake, not a wish to wait weeks.
constexpr double kMaxDelayMs = 86400000.0;
}  // namespace

TCursorState::TCursorState(int32_t mode, double hideSeconds, bool hideAtStart, uint32_t now)
    : m_lastActive(now) {
    if (mode == 1) {
        m_forever = true;
        m_hidden = true;
    } else if (mode == 2) {
        const double ms = hideSeconds * 1000.0;
        m_delay = ms >= 1 ? uint32_t(std::min(ms, kMaxDelayMs)) : 0;  // also NaN
        m_hidden = hideAtStart;
    }
}

TCursorState TCursorState::Read(TIniSection& main, uint32_t now) {
    return TCursorState(main.ReadInteger(u"opt_hidecursor", 0),
                        main.ReadFloat(u"opt_hc2_hideinterval", 0),
                        main.ReadBool(u"opt_hc2_hideonstartup", false), now);
}

void TCursorState::Moved(int32_t x, int32_t y, uint32_t now) {
    if (!m_placed) {
        // The first report only says where the mouse is.
        m_placed = true;
        m_x = x;
        m_y = y;
        return;
    }
    if (std::abs(int64_t(x) - m_x) <= kMoveThreshold && std::abs(int64_t(y) - m_y) <= kMoveThreshold)
        return;
    m_x = x;
    m_y = y;
    m_lastActive = now;
    if (!m_forever) m_hidden = false;
}

void TCursorState::Tick(uint32_t now) {
    if (m_hidden || m_delay == 0) return;
    if (now - m_lastActive > m_delay) m_hidden = true;
}

TCursorShape TCursorState::Shape(THoverKind hover) const {
    // Over the navigation panel the cursor stays, so the bar can be used.
    if (m_hidden && hover != THoverKind::NavPanel) return TCursorShape::None;
    return hover == THoverKind::Other ? TCursorShape::Hand : TCursorShape::Arrow;
}

}  // namespace vix
