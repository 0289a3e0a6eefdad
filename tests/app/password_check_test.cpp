/*
 * Checks the project password gate, the dialog wording read from the project, reading a hidden
 * line from a terminal, and TSecretText, the fixed-capacity buffer that holds what is typed.
 * PasswordAllows reads opt_usepass and opt_pass from the project. When asking is on, it calls a
 * TPasswordAsk with the dialog texts and a TSecretText to fill, then compares the result.
 * ReadSecretLine reads bytes from a file descriptor into a TSecretText until Enter, applying
 * Backspace and dropping control and stray bytes.
 */
#include "app/password_check.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace vix {
namespace {

// An asker that answers as a user would, and records that it was asked.
struct TScriptedUser {
    bool confirms = true;
    std::string types;
    int asked = 0;
    std::string caption;
    // The returned callable holds this, so the TScriptedUser must outlive it. Each call counts
    // itself, keeps the caption it was shown, appends the scripted text and answers with confirms.
    TPasswordAsk Ask() {
        return [this](const TPasswordTexts& texts, TSecretText& typed) {
            ++asked;
            caption = texts.caption;
            typed.Append(types);
            return confirms;
        };
    }
};

// The comparison is byte-exact: a change of case, a trailing space, a missing letter or a
// differently cased umlaut all fail, and Cancel fails even with the right text. The user is asked
// only when opt_usepass is 1.
TEST(PasswordCheck, AllowsOnlyTheExactPasswordConfirmedWithOk) {
    struct Case {
        const char* project;
        bool confirms;
        const char* types;
        bool allowed;
        bool asked;
    } cases[] = {
        {"[Main]\nopt_pass=Secret\n", true, "wrong", true, false},  // no opt_usepass: not asked
        {"[Main]\nopt_usepass=0\nopt_pass=Secret\n", true, "", true, false},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", true, "Secret", true, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", true, "secret", false, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", true, "SECRET", false, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", true, "Secret ", false, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", true, "Secre", false, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", true, "", false, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Secret\n", false, "Secret", false, true},  // Cancel
        {"[Main]\nopt_usepass=1\nopt_pass=Gr\xc3\xbc\xc3\x9f" "e\n", true, "Gr\xc3\xbc\xc3\x9f" "e", true, true},
        {"[Main]\nopt_usepass=1\nopt_pass=Gr\xc3\xbc\xc3\x9f" "e\n", true, "Gr\xc3\x9c\xc3\x9f" "e", false, true},
        // No expected value: nothing typed gets through, not even nothing.
        {"[Main]\nopt_usepass=1\n", true, "", false, true},
        {"[Main]\nopt_usepass=1\n", true, "password", false, true},
        {"[Main]\nopt_usepass=1\n", true, "0", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.project) + " typed '" + c.types + "'");
        TIniFile project;
        ASSERT_TRUE(project.LoadFromMemory(c.project));
        TScriptedUser user;
        user.confirms = c.confirms;
        user.types = c.types;
        EXPECT_EQ(PasswordAllows(project, user.Ask()), c.allowed);
        EXPECT_EQ(user.asked, c.asked ? 1 : 0);  // one attempt
    }
    // Nobody to ask: refused.
    TIniFile project;
    ASSERT_TRUE(project.LoadFromMemory("[Main]\nopt_usepass=1\nopt_pass=x\n"));
    // An empty TPasswordAsk means there is no way to ask, and the gate refuses.
    EXPECT_FALSE(PasswordAllows(project, TPasswordAsk()));
}

TEST(PasswordCheck, DialogTextsComeFromTheProjectWithDefaults) {
    TIniFile plain;
    ASSERT_TRUE(plain.LoadFromMemory("[Main]\nopt_usepass=1\n"));
    // Missing keys fall back to English defaults. ReadPrintTexts also accepts a null project and
    // then gives all defaults.
    const TPasswordTexts p = ReadPasswordTexts(&plain);
    EXPECT_EQ(p.caption, "Password required");
    EXPECT_EQ(p.label, "Enter password:");
    EXPECT_EQ(p.ok, "OK");
    EXPECT_EQ(p.cancel, "Cancel");
    const TPrintTexts q = ReadPrintTexts(nullptr);
    EXPECT_EQ(q.caption, "Print");
    EXPECT_EQ(q.print, "Print");
    EXPECT_EQ(q.save, "Save");
    EXPECT_EQ(q.mainImage, "Only Main Image");
    EXPECT_EQ(q.changePrinter, "Change Printer");

    // The print buttons are read from opt_lng_print_button5, 6 and 7, and the change-printer text
    // from opt_lng_print_label. ProjectCanRestore reads CanRestore: 1 gives true and an absent key
    // gives false.
    TIniFile worded;
    ASSERT_TRUE(worded.LoadFromMemory(
        "[Main]\nopt_lng_password_caption=Kennwort\nopt_lng_password_label=Bitte\t eingeben:\n"
        "opt_lng_button_ok=Ja\nopt_lng_button_cancel=\nopt_lng_print_caption=Drucken\n"
        "opt_lng_print_button5=Los\nopt_lng_print_button6=Sichern\n"
        "opt_lng_print_button7=Nur Hauptbild\nopt_lng_print_label=Drucker w\xc3\xa4hlen\n"
        "CanRestore=1\n"));
    const TPasswordTexts wp = ReadPasswordTexts(&worded);
    EXPECT_EQ(wp.caption, "Kennwort");
    EXPECT_EQ(wp.label, "Bitte eingeben:");  // the tab, a control character, is dropped
    EXPECT_EQ(wp.ok, "Ja");
    EXPECT_EQ(wp.cancel, "");  // given empty: the author's choice
    const TPrintTexts wq = ReadPrintTexts(&worded);
    EXPECT_EQ(wq.caption, "Drucken");
    EXPECT_EQ(wq.print, "Los");
    EXPECT_EQ(wq.save, "Sichern");
    EXPECT_EQ(wq.mainImage, "Nur Hauptbild");
    EXPECT_EQ(wq.changePrinter, "Drucker w\xc3\xa4hlen");
    EXPECT_TRUE(ProjectCanRestore(&worded));
    EXPECT_FALSE(ProjectCanRestore(&plain));
}

// Enter is LF or CR. DEL (0x7f) erases one whole UTF-8 character. Ctrl-C, Esc, Ctrl-D, or the end
// of input before Enter make the read fail, and the typed text is then not checked.
TEST(PasswordCheck, TerminalLineReading) {
    struct Case {
        std::string input;
        bool ok;
        std::string typed;
    } cases[] = {
        {"abc\n", true, "abc"},
        {"abc\r", true, "abc"},
        {"\n", true, ""},
        {"abd\x7f" "c\n", true, "abc"},
        {"\x7f\x7f" "a\n", true, "a"},
        {"a\xc3\xa4\x7f\n", true, "a"},  // Backspace takes the whole two-byte character
        {"\xe2\x82\xac\n", true, "\xe2\x82\xac"},
        {"a\x80" "b\n", true, "ab"},     // a stray continuation byte is dropped
        {"a\x01" "b\n", true, "ab"},     // control characters too
        {"abc\x03", false, ""},          // Ctrl-C
        {"abc\x1b", false, ""},          // Esc
        {"abc\x04", false, ""},          // Ctrl-D
        {"abc", false, ""},              // the input ends before Enter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        // The whole input is written and the write end closed before reading, so the reader sees
        // end of input after the last byte instead of waiting.
        ASSERT_EQ(::write(fds[1], c.input.data(), c.input.size()), ssize_t(c.input.size()));
        ::close(fds[1]);
        TSecretText typed;
        EXPECT_EQ(ReadSecretLine(fds[0], typed), c.ok);
        ::close(fds[0]);
        if (c.ok) { EXPECT_EQ(std::string(typed.View()), c.typed); }
    }
}

// An Append or Insert that would pass kCapacity returns false and leaves the text unchanged, while
// filling exactly to kCapacity succeeds. Equals compares with UTF-16 text, case-sensitively.
TEST(SecretText, EditsInPlaceAndRefusesWhatDoesNotFit) {
    TSecretText s;
    EXPECT_TRUE(s.Append("ac"));
    EXPECT_TRUE(s.Insert(1, "b"));
    EXPECT_EQ(s.View(), "abc");
    s.Erase(0, 1);
    EXPECT_EQ(s.View(), "bc");
    EXPECT_TRUE(s.Equals(u"bc"));
    EXPECT_FALSE(s.Equals(u"BC"));
    EXPECT_FALSE(s.Append(std::string(TSecretText::kCapacity, 'x')));
    EXPECT_EQ(s.View(), "bc");
    EXPECT_TRUE(s.Append(std::string(TSecretText::kCapacity - 2, 'x')));
    EXPECT_EQ(s.Size(), TSecretText::kCapacity);
    s.Wipe();
    EXPECT_TRUE(s.Empty());
}

}  // namespace
}  // namespace vix
