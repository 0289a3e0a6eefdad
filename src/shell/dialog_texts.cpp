/*
 * Reads the project's settings for the password and print dialogs from its Main ini section. Each
 * text is overwritten only when its key exists, so whatever the text structs start with survives a
 * missing key or project. Values read are reduced to one line by dropping control characters. The
 * password flag and value come from opt_usepass and opt_pass, and CanRestore is read as a flag.
 */
#include "shell/dialog_texts.h"

#include "base/strings.h"

namespace vix {

namespace {

constexpr char16_t kMain[] = u"Main";

// Drops C0 controls, DEL and the C1 range, so line breaks vanish and the lines they separated run
// together.
std::string OneLine(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (char16_t c : text)
        if (c >= 0x20 && c != 0x7f && !(c >= 0x80 && c < 0xa0)) out += c;
    return ToUtf8(out);
}

// Leaves text unchanged when there is no section or the key is absent.
void Read(TIniSection* main, const char16_t* key, std::string& text) {
    if (!main || !main->FindIdent(key)) return;
    text = OneLine(main->ReadString(key, u""));
}

}  // namespace

TPasswordTexts ReadPasswordTexts(TIniStorage* project) {
    TPasswordTexts t;
    TIniSection* main = project ? project->FindSection(kMain) : nullptr;
    Read(main, u"opt_lng_password_caption", t.caption);
    Read(main, u"opt_lng_password_label", t.label);
    Read(main, u"opt_lng_button_ok", t.ok);
    Read(main, u"opt_lng_button_cancel", t.cancel);
    return t;
}

TPrintTexts ReadPrintTexts(TIniStorage* project) {
    TPrintTexts t;
    TIniSection* main = project ? project->FindSection(kMain) : nullptr;
    Read(main, u"opt_lng_print_caption", t.caption);
    Read(main, u"opt_lng_print_button5", t.print);
    Read(main, u"opt_lng_print_button6", t.save);
    Read(main, u"opt_lng_print_button7", t.mainImage);
    Read(main, u"opt_lng_print_label", t.changePrinter);
    return t;
}

bool ProjectAsksForPassword(TIniStorage& project) {
    TIniSection* main = project.FindSection(kMain);
    return main && main->ReadBool(u"opt_usepass", false);
}

// Returns false with out empty when opt_pass is absent; a key that is present but empty returns
// true with an empty password.
bool ExpectedPassword(TIniStorage& project, std::u16string& out) {
    out.clear();
    TIniSection* main = project.FindSection(kMain);
    if (!main || !main->FindIdent(u"opt_pass")) return false;
    out = main->ReadString(u"opt_pass", u"");
    return true;
}

bool ProjectCanRestore(TIniStorage* project) {
    TIniSection* main = project ? project->FindSection(kMain) : nullptr;
    return main && main->ReadBool(u"CanRestore", false);
}

}  // namespace vix
