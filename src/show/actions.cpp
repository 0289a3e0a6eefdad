/*
 * Turns action texts and mouse option words into action records, and reads the main section's
 * run-on-exit settings. Keywords and prefixes are matched on an ASCII-lowercased copy of the text.
 * Arguments are cut from the original text, so a web address or file name keeps its case.
 */
#include "show/actions.h"

#include <utility>

#include "base/strings.h"
#include "project/ini_items.h"

namespace vix {

namespace {
// Only A to Z are folded. Every other character, including non-ASCII letters, stays as it is.
std::u16string Lower(std::u16string_view s) {
    std::u16string r(s);
    for (char16_t& c : r)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return r;
}
}  // namespace

TVixActionInfo ParseActionText(std::u16string_view text) {
    static constexpr std::pair<std::u16string_view, uint8_t> kWords[] = {
        {u"exit", action_Exit},           {u"nextslide", action_NextSlide},
        {u"prevslide", action_PrevSlide}, {u"help", action_Help},
        {u"gotofirstslide", action_GotoSlide}, {u"pause", action_Pause},
        {u"print", action_Print},         {u"stop", action_Stop},
        {u"closedialog", action_CloseDialog}, {u"saveslide", action_SaveSlide},
        {u"changeprinter", action_ChangePrinter},
    };
    // Longer prefixes first: "runpresentationandreturn(" also starts with "runpresentation".
    static constexpr std::pair<std::u16string_view, uint8_t> kQuoted[] = {
        {u"runpresentationandreturn(", action_RunPresentationAndReturn},
        {u"runpresentation(", action_RunPresentation},
        {u"runappandexit(", action_RunAppAndExit},
        {u"runapp(", action_RunApp},
        {u"openwebsite(", action_OpenWebSite},
        {u"writeemail(", action_WriteEmail},
        {u"opendialog(", action_OpenDialog},
    };
    const std::u16string lower = Lower(text);
    TVixActionInfo r;
    // Whole-text keywords are tried first. "gotofirstslide" also lands here, with value 0, the
    // first slide.
    for (auto [word, code] : kWords) {
        if (lower == word) {
            r.action = code;
            if (code == action_GotoSlide) r.value = 0;
            return r;
        }
    }
    constexpr std::u16string_view kGoto = u"gotoslide(";
    if (lower.starts_with(kGoto)) {
        r.action = action_GotoSlide;
        // Between the "(" and the last character; a text too short gives an empty argument.
        size_t len = text.size() > kGoto.size() ? text.size() - kGoto.size() - 1 : 0;
        std::u16string arg(text.substr(kGoto.size(), len));
        auto n = ParseInt64(arg);
        // An argument that is not a number, or does not fit 32 bits, keeps value -1 and is stored
        // as text instead.
        if (n && *n >= INT32_MIN && *n <= INT32_MAX) {
            r.value = int32_t(*n);
        } else {
            r.text = arg;
        }
        return r;
    }
    // For openwebsite("ab"), 17 characters long, `from` is 13 and two characters are taken, giving
    // "ab". The quotes are dropped by position, not checked.
    for (auto [prefix, code] : kQuoted) {
        if (!lower.starts_with(prefix)) continue;
        r.action = code;
        // The prefix and one quote dropped in front, two characters (quote and ")") behind;
        // a text too short for that gives an empty argument.
        size_t from = prefix.size() + 1;
        if (text.size() >= from + 2) r.text = std::u16string(text.substr(from, text.size() - from - 2));
        return r;
    }
    // A text that matches nothing returns the default record: action_None, value -1 and empty
    // text.
    return r;
}

TVixActionInfo ParseMouseOption(std::u16string_view text) {
    TVixActionInfo r;
    // The comparison is exact, case included, against the original text. Unknown words give
    // action_None.
    if (text == u"Exit") r.action = action_Exit;
    else if (text == u"Next slide") r.action = action_NextSlide;
    else if (text == u"Prev. slide") r.action = action_PrevSlide;
    else if (text == u"Help") r.action = action_Help;
    else if (text == u"Pause") r.action = action_Pause;
    else if (text == u"Go to first") {
        r.action = action_GotoSlide;
        r.value = 0;
    }
    return r;
}

TVixActionInfo ActionOnClose(TIniSection& main, bool closeByShow, bool endedAtLastSlide) {
    TVixActionInfo r;
    // Every early return below gives action_None.
    if (!closeByShow) return r;
    // While the last-slide condition is on (it defaults to true), a show that stopped anywhere
    // else starts nothing.
    if (main.ReadBool(u"opt_runapponexitiflastslide", true) && !endedAtLastSlide) return r;
    std::u16string target = main.ReadString(u"opt_runapponexitfn", u"");
    if (target.empty()) return r;
    // Value 1 runs an application and 2 a presentation. Any other value means nothing runs, even
    // when a file name is set.
    switch (main.ReadInteger(u"opt_runapponexit", 0)) {
    case 1: r.action = action_RunApp; break;
    case 2: r.action = action_RunPresentation; break;
    default: return r;
    }
    r.text = std::move(target);
    return r;
}

}  // namespace vix
