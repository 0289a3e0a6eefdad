// A dialog in a small window of its own: centred over the main window (or the display), modal
// for it, kept above it, drawn with SDL_UpdateWindowSurface, typed text from SDL_TEXTINPUT.
// Main thread only.
#pragma once

#include <SDL.h>

#include <string>

#include "shell/application.h"
#include "shell/dialog.h"

namespace vix {

// The key a dialog understands for an SDL key press (Ctrl+A/C/X/V included); false for others.
bool DialogKeyFor(const SDL_Keysym& key, TDialogKey& out);

class TSdlDialogWindow {
public:
    // owner: the main window, or null before there is one.
    TSdlDialogWindow(TDialog& dialog, SDL_Window* owner);
    ~TSdlDialogWindow();
    TSdlDialogWindow(const TSdlDialogWindow&) = delete;
    TSdlDialogWindow& operator=(const TSdlDialogWindow&) = delete;

    // Shows the window and runs until the dialog ends; returns its command (kDialogCancel when
    // the window cannot be made or the program is asked to close). Without app the window waits
    // for SDL's events itself; with it, the application's loop keeps running (notifications,
    // timers) and the owner's input is ignored meanwhile.
    int RunModal(TKyApplication* app);

    // Makes and shows the window (RunModal does when it was not done); false with Failure().
    bool Open();
    bool Created() const { return m_window != nullptr; }
    uint32_t Id() const { return m_id; }
    const std::string& Failure() const { return m_failure; }
    // Repaints at once (after the dialog changed from outside its input).
    void Repaint();

private:
    void Handle(const SDL_Event& e);

    TDialog& m_dialog;
    SDL_Window* m_owner;
    SDL_Window* m_window = nullptr;
    uint32_t m_id = 0;
    bool m_videoStarted = false;
    bool m_closeAsked = false;
    OwnPtr<TSysBitmap> m_canvas;
    std::string m_failure;
};

// An error box of our own over owner (null: centred on the display) with an OK button. It runs in
// app's loop like any dialog here, so notifications and timers go on while it waits; returns
// false when its window cannot be made (the text has gone to the log and stderr either way).
bool RunErrorDialog(TKyApplication& app, SDL_Window* owner, const std::string& caption, const std::string& text);

}  // namespace vix
