// The mouse cursor over the show: hidden at once, after a quiet spell, or never, as the show
// asks; shown again when the mouse really moves; a hand over an object that does something.
//
// Threads: main thread. Units: window pixels, program milliseconds.
#pragma once

#include <cstdint>

#include "engine/vix_engine.h"
#include "project/ini_file.h"

namespace vix {

enum class TCursorShape : uint8_t { Arrow, Hand, None };

class TCursorState {
public:
    // "opt_hidecursor": 1 hidden for good, 2 hidden after "opt_hc2_hideinterval" seconds without
    // a move (and at once with "opt_hc2_hideonstartup"), anything else shown.
    TCursorState(int32_t mode, double hideSeconds, bool hideAtStart, uint32_t now);
    static TCursorState Read(TIniSection& main, uint32_t now);

    // A mouse move: more than 4 pixels from the last active place counts as activity.
    void Moved(int32_t x, int32_t y, uint32_t now);
    // The timer's tick: hides after the quiet spell.
    void Tick(uint32_t now);
    bool Hidden() const { return m_hidden; }
    // The shape for what the engine says lies under the mouse.
    TCursorShape Shape(THoverKind hover) const;

private:
    bool m_forever = false;
    uint32_t m_delay = 0;  // 0: never hidden by time
    bool m_hidden = false;
    bool m_placed = false;
    int32_t m_x = 0, m_y = 0;
    uint32_t m_lastActive = 0;
};

}  // namespace vix
