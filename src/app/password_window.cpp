// The password dialog on screen, for the window player.
#include "app/password_check.h"
#include "shell/sdl/dialog_window.h"
#include "shell/sdl/message_box.h"
#include "shell/vix_dialogs.h"

namespace vix {

TPasswordAsk PasswordAskForWindow(uint32_t ownerId, TKyApplication* app) {
    return [ownerId, app](const TPasswordTexts& texts, TSecretText& typed) {
        // Without a display, the terminal asks instead.
        if (!DisplayAvailable()) return AskOnTerminal(texts, typed);
        TVixPasswordDialog dialog(texts);
        TSdlDialogWindow window(dialog, ownerId ? SDL_GetWindowFromID(ownerId) : nullptr);
        const int result = window.RunModal(app);
        // If the window could not be created, the result of RunModal means nothing and the
        // terminal asks.
        if (!window.Created()) return AskOnTerminal(texts, typed);
        if (result != kDialogOk) return false;
        // The dialog's secret reaches typed only on OK; the answer is whatever Append returns.
        return typed.Append(dialog.Field().Secret().View());
    };
}

}  // namespace vix
