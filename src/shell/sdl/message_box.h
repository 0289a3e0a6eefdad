// Message boxes for the user. Every message also goes to stderr; a box is shown only on the main
// thread with a display, so headless runs never block on one.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "base/exceptions.h"
#include "shell/question_box.h"

namespace vix {

// The program's services hand these to the report code as its message sink.
class TMessageBoxes : public TMessageSink {
public:
    // Any thread; returns once the user closed the box (at once when none is shown).
    void Show(MessageBoxKind kind, const std::string& caption,
              const std::string& text) override = 0;
};

// True when a desktop display is reachable: DISPLAY or WAYLAND_DISPLAY set, and SDL's video
// driver not forced to "dummy" or "offscreen".
bool DisplayAvailable();

class TSDLMessageBoxes : public TMessageBoxes {
public:
    // headless: never show a box (the program's render mode, tests).
    explicit TSDLMessageBoxes(bool headless = false) : m_headless(headless) {}
    void Show(MessageBoxKind kind, const std::string& caption, const std::string& text) override;

private:
    bool m_headless;
};

// Records instead of showing (still writes stderr). Thread-safe.
class THeadlessMessageBoxes : public TMessageBoxes {
public:
    struct Entry {
        MessageBoxKind kind;
        std::string caption;
        std::string text;
    };
    void Show(MessageBoxKind kind, const std::string& caption, const std::string& text) override;
    std::vector<Entry> Shown();

private:
    std::mutex m_lock;
    std::vector<Entry> m_shown;
};

// The desktop's yes/no box. The question always goes to stderr too; without a box to show
// (headless, no display, not the main thread) the answer is "No" at once. "No" is also the
// answer to Enter and Esc, so a stray key press never agrees.
class TSDLQuestionBox : public TQuestionBox {
public:
    explicit TSDLQuestionBox(bool headless = false) : m_headless(headless) {}
    bool Ask(const std::string& caption, const std::string& text) override;

private:
    bool m_headless;
};

// Answers every question with `answer` and records the questions. Thread-safe.
class TScriptedQuestionBox : public TQuestionBox {
public:
    struct Question {
        std::string caption;
        std::string text;
    };
    explicit TScriptedQuestionBox(bool answer) : m_answer(answer) {}
    bool Ask(const std::string& caption, const std::string& text) override;
    std::vector<Question> Asked();

private:
    bool m_answer;
    std::mutex m_lock;
    std::vector<Question> m_asked;
};

// One line "caption: text" on stderr.
void WriteMessageToStderr(MessageBoxKind kind, const std::string& caption, const std::string& text);

}  // namespace vix
