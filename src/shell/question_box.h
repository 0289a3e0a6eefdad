// Yes/no questions to the user, asked before the player does something on the show's behalf
// that the user should agree to (starting a program). The launcher asks through this interface;
// sdl/message_box.h has the desktop box and the scripted one tests use.
#pragma once

#include <string>

namespace vix {

class TQuestionBox {
public:
    virtual ~TQuestionBox() = default;
    // Main thread only (a box blocks until answered). True only for an explicit "Yes": a box
    // that cannot be shown (no display, headless run, another thread) answers "No".
    virtual bool Ask(const std::string& caption, const std::string& text) = 0;
};

}  // namespace vix
