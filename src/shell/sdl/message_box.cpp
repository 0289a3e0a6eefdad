#include "shell/sdl/message_box.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vix {

static const char* KindText(MessageBoxKind kind) {
    switch (kind) {
    case MessageBoxKind::Error: return "error";
    case MessageBoxKind::Warning: return "warning";
    default: return "information";
    }
}

void WriteMessageToStderr(MessageBoxKind kind, const std::string& caption, const std::string& text) {
    std::string line = "vixplay " + std::string(KindText(kind)) + ": ";
    if (!caption.empty()) line += caption + ": ";
    line += text;
    // Show texts use CR (and CRLF) as line breaks.
    for (char& c : line)
        if (c == '\r') c = '\n';
    std::fprintf(stderr, "%s\n", line.c_str());
}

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
    if (m_headless || !IsMainThread() || !DisplayAvailable()) return;
    uint32_t flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                     : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                       : SDL_MESSAGEBOX_INFORMATION;
    SDL_ShowSimpleMessageBox(flags, caption.c_str(), text.c_str(), nullptr);
}

void THeadlessMessageBoxes::Show(MessageBoxKind kind, const std::string& caption,
                                 const std::string& text) {
    WriteMessageToStderr(kind, caption, text);
    std::lock_guard lock(m_lock);
    m_shown.push_back({kind, caption, text});
}

std::vector<THeadlessMessageBoxes::Entry> THeadlessMessageBoxes::Shown() {
    std::lock_guard lock(m_lock);
    return m_shown;
}

}  // namespace vix
