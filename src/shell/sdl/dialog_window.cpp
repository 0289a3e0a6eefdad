/*
 * Shows a TDialog in a window of its own and turns SDL events into dialog keys, text, clicks and
 * closes. RunModal either waits on SDL's queue itself or lets the application's loop keep running.
 * In the second case it routes the window's events to Handle through a window proc and, when there
 * is an owner, hooks in front of the owner's input. g_modal is the stack that nested dialogs
 * share, and Handle forwards keys to its innermost entry. The window is made hidden and shown only
 * after its position, modality and canvas are set.
 */
#include "shell/sdl/dialog_window.h"

#include <string.h>

#include <cstdio>

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/log.h"

namespace vix {

namespace {

constexpr uint32_t kPollMs = 10;

// The dialogs running modally, innermost last. Keys belong to the innermost whichever window
// the desktop says has the focus (the owner may keep it, and without a window manager nothing
// moves it).
std::vector<TSdlDialogWindow*> g_modal;

// Used to decide which events belong to the innermost modal dialog whichever window they name.
bool IsKeyboard(uint32_t type) {
    return type == SDL_KEYDOWN || type == SDL_KEYUP || type == SDL_TEXTINPUT || type == SDL_TEXTEDITING;
}

bool IsInput(uint32_t type) {
    switch (type) {
        case SDL_KEYDOWN: case SDL_KEYUP: case SDL_TEXTINPUT: case SDL_TEXTEDITING:
        case SDL_MOUSEMOTION: case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: case SDL_MOUSEWHEEL:
            return true;
        default: return false;
    }
}

// SDL_TEXTEDITING and SDL_MOUSEWHEEL fall to 0 here, so they never match a dialog's id.
uint32_t WindowOf(const SDL_Event& e) {
    switch (e.type) {
        case SDL_WINDOWEVENT: return e.window.windowID;
        case SDL_KEYDOWN: case SDL_KEYUP: return e.key.windowID;
        case SDL_TEXTINPUT: return e.text.windowID;
        case SDL_MOUSEMOTION: return e.motion.windowID;
        case SDL_MOUSEBUTTONDOWN: case SDL_MOUSEBUTTONUP: return e.button.windowID;
        default: return 0;
    }
}

}  // namespace

bool DialogKeyFor(const SDL_Keysym& key, TDialogKey& out) {
    const bool ctrl = (key.mod & KMOD_CTRL) != 0;
    // Ctrl combinations are tried first, so Ctrl+C is Copy rather than nothing. Ctrl with any
    // other key falls through: Ctrl+Tab is still Tab.
    if (ctrl) {
        switch (key.sym) {
            case SDLK_a: out = TDialogKey::SelectAll; return true;
            case SDLK_c: out = TDialogKey::Copy; return true;
            case SDLK_x: out = TDialogKey::Cut; return true;
            case SDLK_v: out = TDialogKey::Paste; return true;
            default: break;
        }
    }
    switch (key.sym) {
        case SDLK_TAB: out = TDialogKey::Tab; return true;
        case SDLK_RETURN: case SDLK_KP_ENTER: out = TDialogKey::Enter; return true;
        case SDLK_ESCAPE: out = TDialogKey::Escape; return true;
        case SDLK_SPACE: out = TDialogKey::Space; return true;
        case SDLK_LEFT: out = TDialogKey::Left; return true;
        case SDLK_RIGHT: out = TDialogKey::Right; return true;
        case SDLK_UP: out = TDialogKey::Up; return true;
        case SDLK_DOWN: out = TDialogKey::Down; return true;
        case SDLK_HOME: out = TDialogKey::Home; return true;
        case SDLK_END: out = TDialogKey::End; return true;
        case SDLK_BACKSPACE: out = TDialogKey::Backspace; return true;
        case SDLK_DELETE: out = TDialogKey::Delete; return true;
        // Shift+Insert pastes, Ctrl+Insert copies, and plain Insert is not a dialog key.
        case SDLK_INSERT:
            if (key.mod & KMOD_SHIFT) { out = TDialogKey::Paste; return true; }
            if (ctrl) { out = TDialogKey::Copy; return true; }
            return false;
        default: return false;
    }
}

TSdlDialogWindow::TSdlDialogWindow(TDialog& dialog, SDL_Window* owner) : m_dialog(dialog), m_owner(owner) {
    m_dialog.clipboardText = [] {
        std::string text;
        // SDL returns its own allocated copy of the clipboard, which must go back through
        // SDL_free.
        if (char* c = SDL_GetClipboardText()) {
            text = c;
            SDL_free(c);
        }
        return text;
    };
    m_dialog.setClipboardText = [](const std::string& text) { SDL_SetClipboardText(text.c_str()); };
}

TSdlDialogWindow::~TSdlDialogWindow() {
    if (m_window) SDL_DestroyWindow(m_window);
    // SDL counts subsystem starts, so only a start this window made is undone.
    if (m_videoStarted) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    // The dialog can outlive the window, so it must not keep callbacks bound to it.
    m_dialog.clipboardText = nullptr;
    m_dialog.setClipboardText = nullptr;
}

bool TSdlDialogWindow::Open() {
    if (m_window) return true;
    if (!m_videoStarted) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            m_failure = SDL_GetError();
            return false;
        }
        m_videoStarted = true;
    }
    const int display = m_owner ? std::max(0, SDL_GetWindowDisplayIndex(m_owner)) : 0;
    float hdpi = 0;
    // A failed query or an implausible reading, NaN included since every comparison fails, falls
    // back to 96.
    if (SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) != 0 || !(hdpi >= 48 && hdpi <= 480)) hdpi = 96;
    m_dialog.Layout(hdpi);
    const int w = m_dialog.PixelWidth(), h = m_dialog.PixelHeight();
    int x = int(SDL_WINDOWPOS_CENTERED_DISPLAY(display)), y = int(SDL_WINDOWPOS_CENTERED_DISPLAY(display));
    if (m_owner) {
        int ox, oy, ow, oh;
        SDL_GetWindowPosition(m_owner, &ox, &oy);
        SDL_GetWindowSize(m_owner, &ow, &oh);
        // Centres on the owner: an owner at (100, 50) sized 800x600 with a 300x200 dialog puts the
        // dialog at (350, 250).
        x = ox + (ow - w) / 2;
        y = oy + (oh - h) / 2;
    }
    // Above a full-screen main window, which would otherwise cover it.
    const uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALWAYS_ON_TOP | (m_owner ? SDL_WINDOW_UTILITY : 0);
    m_window = SDL_CreateWindow(m_dialog.Caption().c_str(), x, y, w, h, flags);
    if (!m_window) {
        m_failure = SDL_GetError();
        return false;
    }
    m_id = SDL_GetWindowID(m_window);
    if (m_owner) SDL_SetWindowModalFor(m_window, m_owner);
    m_canvas = NewSysBitmap(w, h, FormatA8R8G8B8());
    SDL_ShowWindow(m_window);
    SDL_RaiseWindow(m_window);
    SDL_StartTextInput();
    Repaint();
    return true;
}

void TSdlDialogWindow::Repaint() {
    if (!m_window) return;
    SDL_Surface* surface = SDL_GetWindowSurface(m_window);
    if (!surface) return;
    m_dialog.Paint(*m_canvas);
    const int w = std::min(surface->w, m_canvas->Width()), h = std::min(surface->h, m_canvas->Height());
    // The canvas rows lie apart in memory; copy them one by one in the surface's format.
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    // The copy width is the smaller of surface and canvas, so a surface sized differently from the
    // canvas is never overrun.
    for (int row = 0; row < h; ++row)
        SDL_ConvertPixels(w, 1, SDL_PIXELFORMAT_ARGB8888, m_canvas->RowAddress(row), w * 4,
                          surface->format->format, static_cast<uint8_t*>(surface->pixels) + size_t(row) * surface->pitch,
                          surface->pitch);
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    SDL_UpdateWindowSurface(m_window);
}

void TSdlDialogWindow::Handle(const SDL_Event& e) {
    // A dialog that is not the innermost passes its keys on to the innermost and drops mouse
    // input.
    if (!g_modal.empty() && g_modal.back() != this && IsInput(e.type)) {
        if (IsKeyboard(e.type)) g_modal.back()->Handle(e);
        return;
    }
    bool changed = false;
    switch (e.type) {
        case SDL_WINDOWEVENT:
            // Closing the window acts like Cancel.
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) m_dialog.Command(kDialogCancel);
            changed = e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                      e.window.event == SDL_WINDOWEVENT_SHOWN;
            break;
        case SDL_KEYDOWN: {
            TDialogKey key;
            if (DialogKeyFor(e.key.keysym, key)) changed = m_dialog.KeyDown(key, (e.key.keysym.mod & KMOD_SHIFT) != 0);
            break;
        }
        case SDL_TEXTINPUT: {
            changed = m_dialog.TextInput(e.text.text);
            // SDL's copy of what was typed goes no further.
            SDL_Event& own = const_cast<SDL_Event&>(e);
            ::explicit_bzero(own.text.text, sizeof own.text.text);
            break;
        }
        case SDL_MOUSEMOTION: changed = m_dialog.MouseMove(e.motion.x, e.motion.y); break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) changed = m_dialog.MouseDown(e.button.x, e.button.y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT) changed = m_dialog.MouseUp(e.button.x, e.button.y);
            break;
        default: break;
    }
    // No repaint once the dialog has ended, since the window is about to be hidden.
    if (changed && !m_dialog.Ended()) Repaint();
}

int TSdlDialogWindow::RunModal(TKyApplication* app) {
    if (!Open()) {
        LogWrite("The dialog window cannot be made: " + m_failure);
        return kDialogCancel;
    }
    if (!app) {
        // Without an application, events for other windows are dropped except keys, which go to
        // this dialog. The 100 ms timeout lets the loop notice a dialog ended from outside.
        while (!m_dialog.Ended()) {
            SDL_Event e;
            if (!SDL_WaitEventTimeout(&e, 100)) continue;
            if (e.type == SDL_QUIT) m_dialog.Command(kDialogCancel);
            else if (WindowOf(e) == m_id || IsKeyboard(e.type)) Handle(e);
        }
    } else {
        TPrivateHookManager& hooks = app->Hooks();
        hooks.SetWindowProc(m_id, [this](const TWindowMessage& msg) -> intptr_t {
            if (msg.native) Handle(*static_cast<const SDL_Event*>(msg.native));
            return 0;
        });
        // The owner's keys and clicks wait: the dialog is modal for it.
        std::vector<TPrivateHookManager::THookId> muted;
        if (m_owner)
            for (uint32_t type : {SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT, SDL_TEXTEDITING, SDL_MOUSEMOTION,
                                  SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP, SDL_MOUSEWHEEL})
                muted.push_back(hooks.AddBefore(SDL_GetWindowID(m_owner), type, [](const TWindowMessage& msg, intptr_t&) {
                    // The hook returns true for every input type, which keeps the owner's input
                    // from reaching it while the dialog runs; keys still reach the innermost
                    // dialog.
                    if (msg.native && IsKeyboard(msg.message) && !g_modal.empty())
                        g_modal.back()->Handle(*static_cast<const SDL_Event*>(msg.native));
                    return IsInput(msg.message);
                }));
        // Pushed only after the hooks exist and popped before they are removed, so the stack
        // matches the hooks that read it.
        g_modal.push_back(this);
        while (!m_dialog.Ended()) {
            app->ProcessMessages();
            // A close request ends the dialog with Cancel, so the program is not held open.
            if (app->IsTerminated()) m_dialog.End(kDialogCancel);
            app->Timer().Tick();
            SDL_Delay(kPollMs);
        }
        g_modal.pop_back();
        for (auto id : muted) hooks.Remove(id);
        hooks.RemoveWindow(m_id);
    }
    SDL_StopTextInput();
    // Only hidden here; the destructor destroys the window.
    SDL_HideWindow(m_window);
    return m_dialog.Result();
}

bool RunErrorDialog(TKyApplication& app, SDL_Window* owner, const std::string& caption, const std::string& text) {
    // The text goes to stderr first, so it is seen even when no window can be made.
    std::fprintf(stderr, "vixplay error: %s: %s\n", caption.c_str(), text.c_str());
    TDialog dialog(caption, 260, 64);
    dialog.Add(TDialogItemKind::Static, {8, 8, 252, 38}, text);
    TDialogItem& ok = dialog.Add(TDialogItemKind::Button, {200, 44, 252, 58}, "OK", kDialogOk);
    // Making OK the default and giving it focus lets Enter dismiss the box.
    ok.isDefault = true;
    dialog.SetFocus(&ok);
    TSdlDialogWindow window(dialog, owner);
    if (!window.Open()) {
        LogWrite("The error box cannot be made: " + window.Failure());
        return false;
    }
    window.RunModal(&app);
    return true;
}

}  // namespace vix
