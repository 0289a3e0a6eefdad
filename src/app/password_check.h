// The password step of opening a show: ask once, compare exactly, refuse on anything else.
#pragma once

#include <cstdint>
#include <functional>

#include "project/ini_file.h"
#include "shell/dialog_texts.h"
#include "shell/secret_text.h"

namespace vix {

// One way of asking: fills typed and returns true for OK, false for Cancel (or no way to ask).
using TPasswordAsk = std::function<bool(const TPasswordTexts& texts, TSecretText& typed)>;

// Allowed when the project asks for no password, or when ask ends with OK and the typed text
// equals "opt_pass" exactly. Without "opt_pass" nothing typed is accepted. The typed text is
// wiped before returning. A refusal writes "password refused" on stderr; neither the text nor
// the expected value is ever logged.
bool PasswordAllows(TIniStorage& project, const TPasswordAsk& ask);

// Asks on the terminal without echo when stdin is one (Enter ends, Ctrl-C, Ctrl-D or Esc
// cancel, Backspace deletes); false without a terminal.
bool AskOnTerminal(const TPasswordTexts& texts, TSecretText& typed);

// How the window player asks: the password dialog in a window of its own when a display with
// input is there (modal for the window ownerId when given, app's loop running when given), else
// the terminal.
class TKyApplication;
TPasswordAsk PasswordAskForWindow(uint32_t ownerId = 0, TKyApplication* app = nullptr);

// The reading loop of AskOnTerminal over any descriptor, for tests: bytes from in until Enter.
// False on cancel or end of input.
bool ReadSecretLine(int in, TSecretText& typed);

}  // namespace vix
