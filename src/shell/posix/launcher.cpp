/*
 * Turns a show's command text into child processes in fixed stages. SplitCommands cuts at unquoted
 * commas, ParseCommand yields program, arguments and a check name, and CheckCommand refuses by
 * name lists and by Windows extension or MZ header. The question box then asks about each program,
 * and TChildProcess starts it through the backend with an argument vector. Links take a shorter
 * path through a scheme check and xdg-open, and started children stay in m_children until polling
 * finds them ended.
 */
#include "shell/posix/launcher.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace vix {

namespace {

// Command names a show may never run (the authoring tool's own list, kept as it is).
constexpr std::string_view kProhibitedNames[] = {
    ">",       "at",     "attrib",  "call",    "cmd",    "command", "copy",     "del",
    "deltree", "erase",  "for",     "format",  "fdisk",  "runonce", "move",     "net",
    "runas",   "net1",   "ren",     "rename",  "replace", "rmdir",  "rd",       "recover",
    "regedit", "rundll", "qstart",  "start",   "sys",    "type",    "xcopy",    "regsrv",
    "regedt32", "regsvr32", "rcp",  "ftp",     "tftp"};

// Programs that would run their arguments as a shell command line.
constexpr std::array<std::string_view, 11> kShells = {
    "sh", "bash", "dash", "zsh", "ksh", "mksh", "csh", "tcsh", "fish", "busybox", "env"};

// Script interpreters: their arguments are a program ("python3 -c ...",
// "awk 'BEGIN{system(...)}'").
constexpr std::string_view kInterpreters[] = {
    "python", "pypy",   "ipython", "jython",  "perl",    "ruby",    "irb",     "jruby",
    "node",   "nodejs", "deno",    "bun",     "qjs",     "gjs",     "php",     "php-cgi",
    "lua",    "luajit", "awk",     "gawk",    "mawk",    "nawk",    "tclsh",   "wish",
    "expect", "rscript", "julia",  "guile",   "racket",  "sbcl",    "clisp",   "ocaml",
    "ghci",   "runghc", "groovy",  "java",    "jshell",  "kotlin",  "scala",   "dotnet",
    "mono",   "pwsh",   "powershell", "osascript", "cscript", "wscript", "mshta"};

// Programs whose arguments name another program to start: they would carry any refused command
// past the checks ("nohup python3 -c x", "xterm -e sh").
constexpr std::string_view kCommandRunners[] = {
    "nohup",   "setsid",  "timeout",  "nice",      "ionice",  "stdbuf",  "xargs",
    "sudo",    "su",      "doas",     "pkexec",    "runuser", "chroot",  "unshare",
    "nsenter", "systemd-run", "flatpak-spawn", "strace", "ltrace", "watch", "parallel",
    "xterm",   "x-terminal-emulator", "gnome-terminal", "konsole", "xfce4-terminal",
    "lxterminal", "mate-terminal", "urxvt", "rxvt", "kitty", "alacritty", "terminator",
    "tilix",   "wezterm", "foot"};

// Lower-case extensions that mark a Windows program; CheckCommand compares them with the part
// after the last '.' of the program's file name.
constexpr std::array<std::string_view, 7> kWindowsExtensions = {"exe", "com", "bat", "cmd",
                                                                "scr", "pif", "msi"};

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Blanks at both ends go; an all-blank string gives an empty one.
std::string Trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b])) ++b;
    while (e > b && IsBlank(s[e - 1])) --e;
    return std::string(s.substr(b, e - b));
}

// Only ASCII A-Z changes, so bytes of other encodings pass unchanged whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Either slash ends a folder, so Windows-style paths give their file name too; a trailing slash
// gives an empty name.
std::string_view BaseName(std::string_view path) {
    size_t cut = path.find_last_of("/\\");
    return cut == std::string_view::npos ? path : path.substr(cut + 1);
}

// The name the prohibited list is checked against: first word (blanks inside quotes belong to
// it) without '@', '"' and '|', lower case, no folders, up to its first '.'.
std::string CommandName(std::string_view command) {
    // Any '>' anywhere, even inside quotes or an argument, makes the name ">", which is on the
    // prohibited list.
    if (command.find('>') != std::string_view::npos) return ">";
    std::string word;
    bool quoted = false, started = false;
    for (char c : command) {
        if (c == '"') {
            quoted = !quoted;
            continue;
        }
        if (c == '@' || c == '|') continue;
        if (IsBlank(c) && !quoted) {
            if (started) break;
            continue;
        }
        started = true;
        word += c;
    }
    // Example: @"C:\Tools\Del.EXE" x gives the word C:\Tools\Del.EXE, lower-cased
    // c:\tools\del.exe, base name del.exe and finally del.
    std::string name(BaseName(Lower(word)));
    return name.substr(0, name.find('.'));
}

// The program's file name without folders and version tail: "/usr/bin/python3.11" -> "python",
// "lua5.4" -> "lua", "php-cgi8.2" -> "php-cgi".
std::string BareProgramName(std::string_view program) {
    // Trailing digits, dots, dashes and underscores go one by one: perl5.36-x86_64 stops at
    // perl5.36-x, which InterpreterFamily then catches by its perl prefix.
    std::string name = Lower(std::string(BaseName(program)));
    while (!name.empty() && (std::isdigit(static_cast<unsigned char>(name.back())) ||
                             name.back() == '.' || name.back() == '-' || name.back() == '_'))
        name.pop_back();
    return name;
}

template <size_t N>
bool Listed(const std::string_view (&list)[N], const std::string& name) {
    return std::find(std::begin(list), std::end(list), name) != std::end(list);
}

// Families whose every member runs scripts ("python3-dbg", "pythonw", "perl5.36-x86_64",
// "lualatex", "nodemon").
bool InterpreterFamily(const std::string& name) {
    // A prefix test, so any name beginning with one of these stems is refused, whatever follows
    // it.
    for (std::string_view stem : {"python", "pypy", "perl", "ruby", "php", "lua", "node"})
        if (name.starts_with(stem)) return true;
    return false;
}

// Arguments as the user reads them: quoted, control characters shown as escapes.
std::string Visible(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Quote and backslash get a backslash, so a quote inside an argument cannot look like the
        // end of it on screen.
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

bool StartsWithMZ(const std::string& path) {
    // O_NONBLOCK keeps the open from hanging on a FIFO; any open or read failure, or a file
    // shorter than two bytes, counts as not MZ.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    char magic[2] = {};
    bool mz = ::read(fd, magic, 2) == 2 && magic[0] == 'M' && magic[1] == 'Z';
    ::close(fd);
    return mz;
}

std::string Resolve(const std::string& program, const std::string& folder) {
    // Absolute paths and an empty folder pass through; otherwise the folder is prefixed, e.g.
    // bin/tool with /opt/show gives /opt/show/bin/tool.
    if (program.empty() || program[0] == '/' || folder.empty()) return program;
    return folder + "/" + program;
}

}  // namespace

std::vector<std::string> TLauncher::SplitCommands(std::string_view text) {
    std::vector<std::string> out;
    std::string cur;
    bool quoted = false;
    for (char c : text) {
        // Quotes stay in the pieces for ParseCommand; only their open or closed state matters
        // here.
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) {
            out.push_back(std::move(cur));
            cur.clear();
            continue;
        }
        cur += c;
    }
    // The last piece is always pushed, so empty text gives one empty command and a,,b gives an
    // empty middle one, both later refused as empty.
    out.push_back(std::move(cur));
    return out;
}

TLaunchCommand TLauncher::ParseCommand(std::string_view command) {
    TLaunchCommand cmd;
    // The check name comes from the raw text, while program keeps characters such as '@' that
    // CommandName skips: @cmd /c x has program @cmd but name cmd.
    cmd.name = CommandName(command);
    std::string text = Trim(command);
    size_t rest;
    if (!text.empty() && text[0] == '"') {
        size_t close = text.find('"', 1);
        // An unclosed quote makes the rest of the text the program and leaves no arguments.
        if (close == std::string::npos) close = text.size();
        cmd.program = Trim(std::string_view(text).substr(1, close - 1));
        rest = std::min(close + 1, text.size());
    } else {
        size_t blank = 0;
        while (blank < text.size() && !IsBlank(text[blank])) ++blank;
        cmd.program = text.substr(0, blank);
        rest = blank;
    }
    // Each blank-separated word is one argument; quotes group words and are dropped.
    std::string word;
    bool quoted = false, inWord = false;
    for (char c : std::string_view(text).substr(rest)) {
        if (c == '"') {
            quoted = !quoted;
            // A quote alone still opens a word, so "" yields an empty argument, and a b"c d"
            // yields a and bc d.
            inWord = true;
        } else if (IsBlank(c) && !quoted) {
            if (inWord) cmd.params.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) cmd.params.push_back(std::move(word));
    return cmd;
}

std::string TLauncher::CheckCommand(const TLaunchCommand& command,
                                    const std::string& programFolder) {
    // Checks run in this order and the first that fails gives the reason; an empty program is
    // caught before any list lookup.
    if (command.program.empty()) return "Empty command.";
    if (std::find(std::begin(kProhibitedNames), std::end(kProhibitedNames), command.name) !=
        std::end(kProhibitedNames))
        return kProhibited;
    if (std::find(kShells.begin(), kShells.end(), command.name) != kShells.end())
        return "\"" + command.program +
               "\" is a command shell; commands from a show never run through a shell.";
    // Both forms are tested because they cut differently: for python3.11 the name is python3 and
    // the bare name is python.
    const std::string bare = BareProgramName(command.program);
    if (Listed(kInterpreters, bare) || Listed(kInterpreters, command.name) ||
        InterpreterFamily(bare) || InterpreterFamily(command.name))
        return "\"" + command.program +
               "\" is a script interpreter; a show never runs scripts through one.";
    if (Listed(kCommandRunners, bare) || Listed(kCommandRunners, command.name))
        return "\"" + command.program +
               "\" starts other programs; a show may only start a program directly.";
    std::string file(BaseName(command.program));
    size_t dot = file.find_last_of('.');
    std::string ext = dot == std::string::npos ? "" : Lower(file.substr(dot + 1));
    bool windows = std::find(kWindowsExtensions.begin(), kWindowsExtensions.end(), ext) !=
                   kWindowsExtensions.end();
    // Without a Windows extension, a program given with a folder is also checked for the two-byte
    // MZ header of DOS and Windows executables; a bare name found via PATH is not read.
    if (!windows && command.program.find('/') != std::string::npos)
        windows = StartsWithMZ(Resolve(command.program, programFolder));
    if (windows)
        return "\"" + command.program + "\" is a Windows program; it cannot run here.";
    return {};
}

std::string TLauncher::QuestionText(const TLaunchCommand& command,
                                    const std::string& programFolder) {
    // Each value is shown through Visible, so quotes, backslashes and line breaks inside it cannot
    // change the layout of the question.
    std::string text = "The show wants to start the program\n  " + Visible(command.program) + "\n";
    if (command.program.find('/') == std::string::npos) {
        text += "looked up in PATH";
        if (!programFolder.empty()) text += ", then in " + Visible(programFolder);
        text += "\n";
    } else if (command.program[0] != '/' && !programFolder.empty()) {
        text += "in " + Visible(programFolder) + "\n";
    }
    if (command.params.empty()) {
        text += "without arguments.\n";
    } else {
        text += "with " + std::to_string(command.params.size()) +
                (command.params.size() == 1 ? " argument:\n" : " arguments:\n");
        for (const std::string& p : command.params) text += "  " + Visible(p) + "\n";
    }
    return text + "\nStart it?";
}

TLaunchResult TLauncher::Refuse(std::string reason) {
    LogWrite("Launcher: " + reason);
    return TLaunchResult{false, std::move(reason)};
}

TLaunchResult TLauncher::OpenUrl(std::string_view url) {
    // -nolaunch is checked first, before the link is looked at.
    if (m_noLaunch) return Refuse(kTurnedOff);
    std::string link = Trim(url);
    std::string lower = Lower(link);
    bool allowed = false;
    for (std::string_view scheme : {"http://", "https://", "mailto:"})
        allowed |= lower.size() > scheme.size() && lower.compare(0, scheme.size(), scheme) == 0;
    if (!allowed) return Refuse("Only http, https and mailto links are opened: \"" + link + "\"");
    ReapFinished();
    auto child = MakeOwn<TChildProcess>(m_backend);
    // The link is the single argument to xdg-open, which is found through PATH and started in the
    // current folder.
    if (!child->Start({"xdg-open", link}, {}, true))
        return Refuse("Cannot start xdg-open: " + std::string(std::strerror(child->Error())));
    m_children.push_back(std::move(child));
    return TLaunchResult{true, {}};
}

TLaunchResult TLauncher::RunCommandText(std::string_view text, const std::string& programFolder) {
    if (m_noLaunch) return Refuse(kTurnedOff);
    std::vector<TLaunchCommand> commands;
    for (const std::string& c : SplitCommands(text)) {
        TLaunchCommand cmd = ParseCommand(c);
        std::string why = CheckCommand(cmd, programFolder);
        if (!why.empty()) return Refuse(why);
        commands.push_back(std::move(cmd));
    }
    ReapFinished();
    TLaunchResult result{true, {}};
    for (const TLaunchCommand& cmd : commands) {
        // A declined or failed command does not stop the rest; result then holds the reason of the
        // last such command, with ok false.
        if (!m_questions.Ask(kQuestionCaption, QuestionText(cmd, programFolder))) {
            result = Refuse(std::string(kDeclined) + " (\"" + cmd.program + "\")");
            continue;
        }
        std::vector<std::string> argv{cmd.program};
        argv.insert(argv.end(), cmd.params.begin(), cmd.params.end());
        bool bare = cmd.program.find('/') == std::string::npos;
        auto child = MakeOwn<TChildProcess>(m_backend);
        bool started;
        // A bare name goes to PATH first, with the folder as working folder; only when no file was
        // found (ENOENT) is it retried as folder/name without a PATH search.
        if (bare) {
            started = child->Start(argv, programFolder, true);
            if (!started && child->Error() == ENOENT && !programFolder.empty()) {
                argv[0] = Resolve(cmd.program, programFolder);
                started = child->Start(argv, programFolder, false);
            }
        } else {
            // A program with a '/' is never searched for; a relative one is taken from
            // programFolder.
            argv[0] = Resolve(cmd.program, programFolder);
            started = child->Start(argv, programFolder, false);
        }
        if (!started) {
            result = Refuse("Cannot start \"" + cmd.program +
                            "\": " + std::strerror(child->Error()));
            continue;
        }
        m_children.push_back(std::move(child));
    }
    return result;
}

void TLauncher::ReapFinished() {
    // Poll is true for a process that ended (its exit code is then collected) or never ran, so
    // only running children stay.
    std::erase_if(m_children, [](const OwnPtr<TChildProcess>& c) { return c->Poll(); });
}

}  // namespace vix
