/*
 * Shows messages and yes/no questions so that every text first becomes one stderr line and a
 * desktop box appears only when not headless, on the main thread, and with a display. The headless
 * and scripted variants show nothing; they record each call in a vector under a mutex, and Shown
 * and Asked hand out copies. A question that cannot be shown, or whose box fails, is answered No.
 */
#include "shell/sdl/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace vix {

// Any kind other than Error and Warning prints as "information".
static const char* KindText(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Error: return "error";
    case MessageBoxKind::Warning: return "warning";
    default: return "information";
    }
}

// Example: Warning, caption "Load", text "a\r\nb" gives "vixplay warning: Load: a\n\nb", because a
// CRLF turns into two newlines. An empty caption leaves out its "caption: " part.
void WriteMessageToStderr(MessageBoxKind kind, const std::string& caption, const std::string& text) {
    std::string line = "vixplay " + std::string(KindText(kind)) + ": ";
    if (!caption.empty()) line += caption + ": ";
    line += text;
    // Show texts use CR (and CRLF) as line breaks.
    for (char& c : line)
        if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s\n", line.c_str());
}

// A forced "dummy" or "offscreen" driver gives false even when DISPLAY is set. An environment
// variable set to an empty value counts as unset.
bool DisplayAvailable() {
    if (const char* driver = std::getenv("SDL_VIDEODRIVER")) {
        if (std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0)
            return false;
    }
    const char* x = std::getenv("DISPLAY");
    const char* w = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (w && *w);
}

void TSDLMessageBoxes::Show(MessageBoxKind kind, const std::string& caption,
                            const std::string& text) {
    WriteMessageToStderr(kind, caption, text);
    // The stderr line is already written, so skipping the box loses nothing.
    // SDL_ShowSimpleMessageBox blocks until the user closes the box.
    if (m_headless || !IsMainThread() || !DisplayAvailable()) return;
    uint32_t flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                     : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                       : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
}

void THeadlessMessageBoxes::Show(MessageBoxKind kind, const std::string& caption,
                                 const std::string& text) {
    WriteMessageToStderr(kind, caption, text);
    // Only the vector append is locked; the stderr write happens outside the lock.
    std::lock_guard lock(m_lock);
    m_shown.push_back({kind, caption, text});
}

std::vector<THeadlessMessageBoxes::Entry> THeadlessMessageBoxes::Shown() {
    std::lock_guard lock(m_lock);
    // Returns a copy taken under the lock, so the caller can read it while other threads keep
    // recording.
    return m_shown;
}

bool TSDLQuestionBox::Ask(const std::string& caption, const std::string& text) {
    WriteMessageToStderr(MessageBoxKind::Information, caption, text);
    if (m_headless || !IsMainThread() || !DisplayAvailable()) {
        WriteMessageToStderr(MessageBoxKind::Information, caption, "no one to ask: answered No");
        return false;
    }
    // The button ids that SDL reports back in pressed.
    enum : int { kNo = 0, kYes = 1 };
    // No is listed first and carries both the Return and Escape defaults.
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, kNo,
         "No"},
        {0, kYes, "Yes"},
    };
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_WARNING;
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = int(std::size(buttons));
    box.buttons = buttons;
    int pressed = kNo;
    // A nonzero result means the box could not be shown, and this is treated as a No.
    if (SDL_ShowMessageBox(&box, &pressed) != 0) {
        WriteMessageToStderr(MessageBoxKind::Warning, caption,
                             std::string("the question could not be shown (") + SDL_GetError() +
                                 "): answered No");
        return false;
    }
    // Any id other than kYes counts as No.
    return pressed == kYes;
}

bool TScriptedQuestionBox::Ask(const std::string& caption, const std::string& text) {
    std::lock_guard lock(m_lock);
    m_asked.push_back({caption, text});
    // The answer is fixed at construction and does not depend on the question.
    return m_answer;
}

std::vector<TScriptedQuestionBox::Question> TScriptedQuestionBox::Asked() {
    std::lock_guard lock(m_lock);
    return m_asked;
}

}  // namespace vix
