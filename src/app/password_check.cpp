#include "app/password_check.h"

#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <string>

#include "base/log.h"

namespace vix {

bool PasswordAllows(TIniStorage& project, const TPasswordAsk& ask) {
    if (!ProjectAsksForPassword(project)) return true;
    TSecretText typed;
    const bool confirmed = ask && ask(ReadPasswordTexts(&project), typed);
    std::u16string expected;
    // Without a value to compare with nothing is let through: there is no built-in password.
    const bool known = ExpectedPassword(project, expected);
    const bool allowed = confirmed && known && typed.Equals(expected);
    typed.Wipe();
    std::fill(expected.begin(), expected.end(), u'\0');
    if (!allowed) {
        std::fprintf(stderr, "vixplay: password refused\n");
        LogWrite(confirmed ? "Password check: refused" : "Password check: cancelled");
    } else {
        LogWrite("Password check: accepted");
    }
    return allowed;
}

bool ReadSecretLine(int in, TSecretText& typed) {
    typed.Wipe();
    // A character may arrive in pieces; the pieces wait here until the whole character is in.
    TSecretText pending;
    size_t want = 0;
    for (;;) {
        char c;
        const ssize_t n = ::read(in, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        const unsigned char u = static_cast<unsigned char>(c);
        if (pending.Empty()) {
            if (c == '\r' || c == '\n') return true;
            if (c == 0x03 || c == 0x04 || c == 0x1b) {
                typed.Wipe();
                return false;
            }
            if (c == 0x7f || c == 0x08) {
                // The last character: its lead byte and the continuation bytes after it.
                std::string_view v = typed.View();
                size_t at = v.size();
                while (at > 0 && (static_cast<unsigned char>(v[at - 1]) & 0xc0) == 0x80) --at;
                typed.Erase(at > 0 ? at - 1 : 0, v.size());
                continue;
            }
            if (u < 0x20) continue;
            want = u < 0x80 ? 1 : (u & 0xe0) == 0xc0 ? 2 : (u & 0xf0) == 0xe0 ? 3 : (u & 0xf8) == 0xf0 ? 4 : 0;
            if (want == 0) continue;  // a stray continuation byte
        } else if ((u & 0xc0) != 0x80) {
            pending.Wipe();  // a broken character: dropped
            continue;
        }
        pending.Append(std::string_view(&c, 1));
        c = 0;
        if (pending.Size() == want) {
            typed.Append(pending.View());
            pending.Wipe();
        }
    }
}

bool AskOnTerminal(const TPasswordTexts& texts, TSecretText& typed) {
    if (!::isatty(STDIN_FILENO)) return false;
    termios saved{};
    if (::tcgetattr(STDIN_FILENO, &saved) != 0) return false;
    termios quiet = saved;
    // No echo; keys one by one, so Ctrl-C cancels here instead of ending the program with the
    // terminal left silent.
    quiet.c_lflag &= tcflag_t(~(ECHO | ICANON | ISIG | IEXTEN));
    quiet.c_cc[VMIN] = 1;
    quiet.c_cc[VTIME] = 0;
    // Silent before the prompt shows: what is typed after it never echoes.
    if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) return false;
    std::fprintf(stderr, "%s\n%s ", texts.caption.c_str(), texts.label.c_str());
    std::fflush(stderr);
    const bool ok = ReadSecretLine(STDIN_FILENO, typed);
    ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    std::fprintf(stderr, "\n");
    return ok;
}

}  // namespace vix
